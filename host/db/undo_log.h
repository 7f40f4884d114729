// Private to host/db: the undo log a database keeps (see host/db/undo.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/db/database.h"
#include "host/db/object.h"

// One object's part in a step: the other state of its slot (before the
// command while the step is done, after it once undone). An added object
// has none: undoing it erases it and takes it out of its owner's list.
struct UndoEntry {
  std::uint32_t slot = 0;
  bool added = false;
  bool erasedAfter = false;  // an added object: whether it was erased at the end
  std::unique_ptr<AcDbObject> other;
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
  std::unordered_set<std::uint32_t> logged;  // slots with an entry in `current`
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

 private:
  template <class T>
  static std::unique_ptr<AcDbObject> copyAs(const AcDbObject& obj) {
    return std::unique_ptr<AcDbObject>(new T(static_cast<const T&>(obj)));
  }
};
