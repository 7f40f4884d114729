// Private to host/db: the undo log a database keeps (see host/db/undo.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/db/database.h"
#include "host/db/huge_pages.h"
#include "host/db/object.h"

// One object's part in a step: the other state of its slot (before the
// command while the step is done, after it once undone). An added object
// has none: undoing it erases it and takes it out of its owner's list. A
// write-open that changed only the object's XData keeps only that, with the
// modified flags the writer goes by; one that changed nothing keeps nothing.
// 32 bytes: a MOVE's first snapshot makes one for every block reference.
struct UndoEntry {
  std::uint32_t slot = 0;
  bool added = false;
  bool erasedAfter = false;  // an added object: whether it was erased at the end
  bool copied = false;       // `other` was made (null for a class the log cannot copy)
  bool xDataKept = false;    // no copy: the XData and flags here are the other state's
  bool modified = false, bodyModified = false;
  std::unique_ptr<AcDbObject> other;
  std::unique_ptr<XDataEntries> xData;  // null: none
};

struct UndoStep {
  std::string command;
  std::vector<UndoEntry> entries;  // in the order the objects were first changed
  std::uint64_t handseedBefore = 0, handseedAfter = 0;
  // The current UCS is drawing state kept outside any object (a header value).
  HostUcsState ucsBefore, ucsAfter;
};

struct UndoLog {
  std::vector<UndoStep> done;
  std::vector<std::vector<UndoStep>> redo;  // per undo command, its steps latest first
  bool recording = false;
  UndoStep current;
  // By slot: where its entry stands in `current`, valid while `stamp` is the
  // current command's. A flat table, not a hash map, for a MOVE logs every
  // block reference: bench WholeMove at 10^6 objects took 133 ms hashed, 79 flat.
  struct Logged {
    std::uint32_t stamp = 0, entry = 0;
  };
  SlotArray<Logged> logged;
  std::uint32_t stamp = 0;  // the current command's, counted from 1
};

// Makes copies of objects for the log and puts them back (undo_copy.cpp).
struct HostUndoCopy {
  // A closed copy of the object's state; nullptr for a class the host does
  // not know how to copy.
  static std::unique_ptr<AcDbObject> copy(const AcDbObject& obj);
  // A block table record's entities stay with the record in the database:
  // a model space lists every entity of the drawing.
  static void keepEntityList(AcDbObject& from, AcDbObject& to);
  // Removes an entity's slot from the list of the block table record that
  // owns it, or appends it again.
  static void unlistEntity(AcDbObject& owner, std::uint32_t slot);
  static void relistEntity(AcDbObject& owner, std::uint32_t slot);
  // The entry's kept XData and modified flags and the object's change places.
  static void swapXData(AcDbObject& obj, UndoEntry& e);
  static void setPending(AcDbObject& obj, bool pending) { obj.mUndoPending = pending; }

 private:
  template <class T>
  static std::unique_ptr<AcDbObject> copyAs(const AcDbObject& obj) {
    return std::unique_ptr<AcDbObject>(new T(static_cast<const T&>(obj)));
  }
};
