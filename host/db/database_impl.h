// Private to the database's own files: the state of a database, which
// database.cpp (the objects, adding them, the journal), handle_map.cpp,
// symbol_tables.cpp, type_lists.cpp and spatial_index.cpp share. The rest of
// host/db reaches a database through db_internal.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/db/database.h"
#include "host/db/db_internal.h"
#include "host/db/handle_map.h"
#include "host/db/huge_pages.h"
#include "host/db/object_arena.h"
#include "host/db/spatial_index.h"
#include "host/db/symbol_names.h"
#include "host/db/type_lists.h"
#include "host/db/undo_log.h"

struct AcDbDatabase::Impl {
  // First, so that it is freed last, after every object in it has been destroyed.
  ObjectArena arena;
  XDataArena xDataArena{arena};
  SlotArray<std::unique_ptr<AcDbObject>> objects;
  SlotArray<std::uint64_t> handles;  // by slot, so sorting by handle touches no object
  HandleTable byHandle;
  std::uint64_t handseed = 1;
  AcDbObjectId modelSpace;
  AcDbObjectId paperSpace;
  std::vector<AcDbObjectId> blocks, layers, linetypes, regapps;
  SymbolNames blockNames, layerNames, linetypeNames, regappNames;  // the tables' names, hashed
  bool extNames = true;
  HostChangeJournal journal;
  // Which slots journal.modified lists: a slot is listed when its stamp is
  // the current round. The host program clears the journal between
  // commands; a list of another length than we left it starts a new round.
  SlotArray<std::uint32_t> modifiedStamp;  // by slot
  std::uint32_t journalRound = 1;
  std::size_t journalListed = 0;
  bool reading = false;  // a drawing is being read in: see dbSetReading
  // The type lists the last entities went to: a drawing has a few entity
  // types, and these spare a key and a hash per entity.
  struct RecentType {
    std::string type;
    // The last text it was asked by, nearly always the class's own literal:
    // the same pointer is the same text while the database lives, as the
    // others lie in its objects, which live as long and keep their names.
    const char* spelled = nullptr;
    SlotList* list = nullptr;
  };
  RecentType recentTypes[4];
  unsigned nextRecentType = 0;
  // The last application regAppId found, and the name it was asked by.
  AcDbObjectId lastRegApp;
  std::string lastRegAppAsked;
  XDataAppName lastShared;    // what dbSharedName gave last
  AcDbObjectId lastXDataApp;  // the record dbXDataAppName found last
  std::string lastApp;        // the application list dbXDataAppAdded used last
  SlotList* lastAppList = nullptr;
  std::shared_ptr<dxf::Document> source;
  ModelSpaceIndexPtr index = newModelSpaceIndex();   // see spatial_index.cpp
  std::unordered_map<std::string, SlotList> byType;  // upper-case DXF type: entity slots
  std::unordered_map<std::string, SlotList>
      byApp;  // upper-case application: slots that had its XData
  UndoLog undo;
};

using DbImpl = HostObjectAccess::DbImpl;

inline DbImpl& implOf(AcDbDatabase& db) { return *HostObjectAccess::impl(db); }
