// The per-command undo log: what it keeps while a command runs, and the swap
// that undoes or redoes a step.
#include "host/db/undo.h"

#include <algorithm>

#include "host/db/db_internal.h"
#include "host/db/undo_log.h"

namespace {

// The slot's entry in the current step, or nullptr.
UndoEntry* loggedEntry(UndoLog& log, std::uint32_t slot) {
  if (slot >= log.logged.size() || log.logged[slot].stamp != log.stamp) return nullptr;
  return &log.current.entries[log.logged[slot].entry];
}

// A new entry for a slot that has none in the current step. The table is
// made once as large as the drawing's slots and a sixteenth more, its pages
// made resident on a few threads: zeroed by this one, the 100 MB main job's
// 6.8 MB took 7.5 ms of its MOVE.
UndoEntry& newEntry(UndoLog& log, const AcDbDatabase& db, std::uint32_t slot) {
  if (slot >= log.logged.size()) {
    const std::size_t slots = std::max<std::size_t>(slot + 1, db.slotCount());
    log.logged.reserve(slots + slots / 16 + 64);
    populateLargeArrays({{log.logged.data(), log.logged.capacity() * sizeof(UndoLog::Logged)}});
    log.logged.resize(log.logged.capacity());
  }
  log.logged[slot] = {log.stamp, static_cast<std::uint32_t>(log.current.entries.size())};
  UndoEntry& e = log.current.entries.emplace_back();
  e.slot = slot;
  return e;
}

}  // namespace

void dbUndoNoteWrite(AcDbObject& obj) {
  AcDbDatabase* db = obj.database();
  if (db == nullptr) return;
  UndoLog& log = dbUndoLog(*db);
  if (!log.recording) return;
  // Copied at the first change; an object the command added needs none. The
  // entry is made at that change, not here: a MOVE write-opens every block
  // reference and changes few, and the step keeps only what changed.
  const UndoEntry* at = loggedEntry(log, obj.objectId().slot());
  HostUndoCopy::setPending(obj, at == nullptr || (!at->added && !at->copied));
}

void dbUndoBeforeChange(AcDbObject& obj) {
  HostUndoCopy::setPending(obj, false);
  UndoLog& log = dbUndoLog(*obj.database());
  if (!log.recording) return;
  UndoEntry* at = loggedEntry(log, obj.objectId().slot());
  UndoEntry& e = at != nullptr ? *at : newEntry(log, *obj.database(), obj.objectId().slot());
  e.copied = true;
  e.other = HostUndoCopy::copy(obj);
  if (e.xDataKept && e.other) {
    // setXData ran first: the copy takes the XData and flags from before it.
    HostUndoCopy::swapXData(*e.other, e);
  }
  e.xDataKept = false;
  e.xData.reset();
}

void dbUndoBeforeXDataChange(AcDbObject& obj) {
  UndoLog& log = dbUndoLog(*obj.database());
  if (!log.recording) return;
  UndoEntry* at = loggedEntry(log, obj.objectId().slot());
  UndoEntry& e = at != nullptr ? *at : newEntry(log, *obj.database(), obj.objectId().slot());
  if (e.copied || e.xDataKept) return;
  e.xDataKept = true;
  if (!obj.xDataEntries().empty()) e.xData = std::make_unique<XDataEntries>(obj.xDataEntries());
  e.modified = obj.isModified();
  e.bodyModified = obj.isBodyModified();
}

void dbUndoNoteAdd(AcDbDatabase& db, std::uint32_t slot) {
  UndoLog& log = dbUndoLog(db);
  if (!log.recording || loggedEntry(log, slot) != nullptr) return;
  newEntry(log, db, slot).added = true;
}

namespace {

// Puts the other state of one entry in place, noting in the journal what
// that changed.
void swapEntry(AcDbDatabase& db, UndoEntry& e, bool undoing) {
  std::unique_ptr<AcDbObject>& live = dbSlotObject(db, e.slot);
  if (!live) return;
  HostChangeJournal& j = db.journal();
  AcDbObjectId id = live->objectId();
  if (e.added) {
    bool& erased = HostObjectAccess::erased(*live);
    AcDbObject* owner = dbObjectOf(live->ownerId());
    if (undoing) {
      e.erasedAfter = erased;
      erased = true;
      if (owner != nullptr) HostUndoCopy::unlistEntity(*owner, e.slot);
      if (!e.erasedAfter) j.erased.push_back(id);
    } else {
      erased = e.erasedAfter;
      if (owner != nullptr) HostUndoCopy::relistEntity(*owner, e.slot);
      if (!erased) j.added.push_back(id);
    }
    dbNoteChange(*live);
    return;
  }
  if (e.xDataKept) {
    HostUndoCopy::swapXData(*live, e);
    j.modified.push_back(id);
    dbNoteChange(*live);
    for (const XDataEntry& x : live->xDataEntries()) dbXDataAppAdded(*live, x.app);
    return;
  }
  // Unchanged, or of a class the log could not copy: left as it is.
  if (!e.other) return;
  bool wasErased = live->isErased();
  HostUndoCopy::keepEntityList(*live, *e.other);
  std::swap(live, e.other);
  bool nowErased = live->isErased();
  if (nowErased && !wasErased)
    j.erased.push_back(id);
  else if (!nowErased && wasErased)
    j.unerased.push_back(id);
  else
    j.modified.push_back(id);
  dbNoteChange(*live);
  // The index by application drops an object whose XData is gone; it may be back.
  for (const XDataEntry& x : live->xDataEntries()) dbXDataAppAdded(*live, x.app);
}

void applyStep(AcDbDatabase& db, UndoStep& step, bool undoing) {
  if (undoing) {
    for (auto it = step.entries.rbegin(); it != step.entries.rend(); ++it) swapEntry(db, *it, true);
  } else {
    for (UndoEntry& e : step.entries) swapEntry(db, e, false);
  }
  dbSetHandseedExactly(db, undoing ? step.handseedBefore : step.handseedAfter);
  db.setUcsState(undoing ? step.ucsBefore : step.ucsAfter);
}

}  // namespace

void hostUndoBeginCommand(AcDbDatabase& db, const std::string& command) {
  UndoLog& log = dbUndoLog(db);
  if (log.recording) return;  // a command run from inside another belongs to it
  log.redo.clear();
  log.recording = true;
  log.current = UndoStep{};
  log.current.command = command;
  log.current.handseedBefore = db.handseed().value();
  log.current.ucsBefore = db.ucsState();
  ++log.stamp;
}

void hostUndoEndCommand(AcDbDatabase& db) {
  UndoLog& log = dbUndoLog(db);
  if (!log.recording) return;
  log.recording = false;
  log.current.handseedAfter = db.handseed().value();
  log.current.ucsAfter = db.ucsState();
  log.done.push_back(std::move(log.current));
  log.current = UndoStep{};
  ++log.stamp;
}

std::vector<std::string> hostUndo(AcDbDatabase& db, int count) {
  UndoLog& log = dbUndoLog(db);
  std::vector<std::string> names;
  std::vector<UndoStep> undone;
  for (int i = 0; i < count && !log.done.empty(); ++i) {
    UndoStep step = std::move(log.done.back());
    log.done.pop_back();
    applyStep(db, step, true);
    names.push_back(step.command);
    undone.push_back(std::move(step));
  }
  if (!undone.empty()) log.redo.push_back(std::move(undone));
  return names;
}

std::vector<std::string> hostRedo(AcDbDatabase& db) {
  UndoLog& log = dbUndoLog(db);
  std::vector<std::string> names;
  if (log.redo.empty()) return names;
  std::vector<UndoStep> steps = std::move(log.redo.back());
  log.redo.pop_back();
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    applyStep(db, *it, false);
    names.push_back(it->command);
    log.done.push_back(std::move(*it));
  }
  return names;
}

HostUndoSize hostUndoSize(AcDbDatabase& db) {
  UndoLog& log = dbUndoLog(db);
  HostUndoSize size;
  size.steps = log.done.size();
  auto count = [&size](const UndoStep& s) {
    size.objects += s.entries.size();
    for (const UndoEntry& e : s.entries) size.copies += e.other ? 1 : 0;
  };
  for (const UndoStep& s : log.done) count(s);
  for (const std::vector<UndoStep>& r : log.redo) {
    size.redoSteps += r.size();
    for (const UndoStep& s : r) count(s);
  }
  return size;
}
