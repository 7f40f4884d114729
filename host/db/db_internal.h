// Private to host/db: the hooks between objects and their database, and the
// host-side read that walks geometry without the open rules. Not installed,
// not part of the module API.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/database.h"
#include "host/db/object.h"

class AcDbSymbolTableRecord;
class ObjectArena;
struct BlockBoxCache;

// The only code that touches an object's open state directly.
struct HostObjectAccess {
  using DbImpl = AcDbDatabase::Impl;
  static std::uint16_t& readers(AcDbObject& o) { return o.mReaders; }
  static bool& writer(AcDbObject& o) { return o.mWriter; }
  static bool& erased(AcDbObject& o) { return o.mErased; }
  static bool& modified(AcDbObject& o) { return o.mModified; }
  static bool& bodyChanged(AcDbObject& o) { return o.mBodyChanged; }
  static bool& bodyModified(AcDbObject& o) { return o.mBodyModified; }
  static void place(AcDbObject& o, AcDbObjectId id, AcDbObjectId owner, AcDbHandle h) {
    o.mId = id;
    o.mOwnerSlot = owner.isNull() ? AcDbObject::kNoOwner : owner.slot();
    o.mHandle = h;
  }
  static DbImpl* impl(AcDbDatabase& db) { return db.mImpl.get(); }
  // The object's XData list, made in its drawing's memory for XData.
  static XDataEntries& xDataToWrite(AcDbObject& o);
};

// Room for this many objects in the per-slot tables and the handle map, so
// that loading a large drawing neither regrows nor rehashes them.
void dbReserve(AcDbDatabase& db, std::size_t objects);
// Room for this many more entities in a block's list, e.g. the model space's
// before a drawing's ENTITIES section is read.
void dbReserveEntities(AcDbObjectId block, std::size_t entities);

// The arena of the objects the drawing reads (host/db/object_arena.h): the
// reader opens an ArenaScope of it on each thread that makes them.
ObjectArena& dbObjectArena(AcDbDatabase& db);

// While a drawing is read into the database, objects are added and closed
// without being journalled, and each leaves its write-open unmodified: what
// was read is the drawing's starting state, not a change to it.
void dbSetReading(AcDbDatabase& db, bool reading);
// A reader that boxes the entities it reads for the spatial index (a drawing
// that commands will edit) first makes room for `slots` boxes, then hands
// over the box of each entity it added to the model space, from any thread:
// boxes of different slots may be set on several threads at once, while no
// other thread uses the index. Reading ends with dbSetReading; entities that
// were not boxed then are boxed when the index is first asked.
void dbIndexWhileReading(AcDbDatabase& db, std::size_t slots);
void dbSetReadBox(AcDbDatabase& db, std::uint32_t slot, const HostRect& box);
// The box the index holds for an entity that its own geometry boxes (a line;
// a circle or polyline in the world plane; with `blocks`, a block reference
// without attributes of a definition cached there); false for any other
// entity. It changes nothing shared: entities not yet added may be boxed on
// several threads at once.
bool dbOwnIndexBox(const AcDbEntity& ent, const BlockBoxCache* blocks, HostRect& box);
// Whether moving every entity of the list by d keeps all it reaches finite:
// its box (as the index boxes it, or its extents where d has a z part) and a
// block reference's position, moved. An entity that cannot be read or has no
// extents is taken as it is.
bool dbShiftKeepsFinite(const std::vector<AcDbObjectId>& ids, const AcGeVector3d& d);
// Asks the cache for what adding an object under `handle` will read first:
// a reader that knows the next objects calls it a few objects ahead.
void dbPrefetchAdd(const AcDbDatabase& db, const AcDbObject* obj, std::uint64_t handle);
// Asks the cache for the object of an id that will soon be opened or read:
// a caller going through a list of ids calls it a few ids ahead.
void dbPrefetchObject(AcDbObjectId id);

// Whether the database is alive (constructed and not yet destroyed).
bool dbIsLive(const AcDbDatabase* db);

// What the database does when a write-open ends (journal, spatial index) and
// when an object is erased or unerased.
void dbWriteOpenEnded(AcDbObject& obj);
void dbEraseChanged(AcDbObject& obj, bool erased);

// The database's indexes, so that selections of the whole drawing by type or
// by XData cost what their result costs. Each answers a superset: callers
// test every object again. Both lists are in handle order.
// Entities whose DXF type is `type` (letter case ignored), erased ones and
// those inside block definitions included.
std::vector<AcDbObjectId> dbEntitiesOfType(AcDbDatabase& db, std::string_view type);
// Objects that carry XData of the application (letter case ignored).
std::vector<AcDbObjectId> dbObjectsWithXData(AcDbDatabase& db, std::string_view app);
// The shared name (XDataAppName) of a spelling, as hostInternName gives it;
// the one asked last is kept, since a command tags many objects in a row.
XDataAppName dbSharedName(AcDbDatabase& db, const char* spelled);
// The shared name of the registered application that `asked` names (letter
// case ignored), spelled as its record is; false when none is registered.
// XData is filed under it. A command's writes nearly all name the one named
// before, which is then checked against its record and not looked up.
bool dbXDataAppName(AcDbDatabase& db, const char* asked, XDataAppName& name);
// setXData tells the index of an application new on an object.
void dbXDataAppAdded(AcDbObject& obj, std::string_view app);
// Sorts ids of one database into handle order.
void dbSortByHandle(const AcDbDatabase& db, std::vector<AcDbObjectId>& ids);

// The undo log (host/db/undo.h): the log itself, the hooks that fill it at
// a write-open and an add while a command runs, and what an undo needs of
// the database: the owner of an object's slot, the notice that an object
// changed (for the spatial index) and the handle seed set as it was.
struct UndoLog;
UndoLog& dbUndoLog(AcDbDatabase& db);
// A write-open while a command is logged: the object is kept as it was only
// once the open changes it (dbUndoBeforeChange, from assertWriteEnabled), and
// only its XData while setXData is all that changed it.
void dbUndoNoteWrite(AcDbObject& obj);
void dbUndoBeforeChange(AcDbObject& obj);
void dbUndoBeforeXDataChange(AcDbObject& obj);
void dbUndoNoteAdd(AcDbDatabase& db, std::uint32_t slot);
std::unique_ptr<AcDbObject>& dbSlotObject(AcDbDatabase& db, std::uint32_t slot);
void dbNoteChange(AcDbObject& obj);
void dbSetHandseedExactly(AcDbDatabase& db, std::uint64_t handseed);

// Looks an object up by id: nullptr for a null id, a dead database or a slot
// out of range. No open, no check of the erased flag.
AcDbObject* dbObjectOf(AcDbObjectId id);

// Reads an object's state without opening it: the host's own geometry walks
// (extents, window tests, the spatial index) use it so they neither count as
// opens nor meet injected faults. The object reads as read-enabled meanwhile.
class HostPeek {
 public:
  explicit HostPeek(const AcDbObject* obj);
  ~HostPeek();
  HostPeek(const HostPeek&) = delete;
  HostPeek& operator=(const HostPeek&) = delete;

 private:
  AcDbObject* mObj;
};

// Stops the process with a message: the platform asserts where this host calls it.
[[noreturn]] void hostFatal(const char* what);

// A record of a database's symbol table was given a new name: the table's
// look-up by name finds it under that name from now on.
void dbSymbolRenamed(AcDbSymbolTableRecord& rec);

// Symbol-table names compare without regard to ASCII letter case.
bool sameSymbolName(std::string_view a, const char* b);

// The layer record that an entity's layer names in the entity's database
// (letter case ignored), or nullptr when it has none. Read without the open
// rules: the open rules themselves and the selections ask it.
const AcDbLayerTableRecord* dbLayerOf(const AcDbEntity& ent);
// Whether a write to the entity is refused because its layer is locked.
bool dbOnLockedLayer(const AcDbObject& obj);

// The drawing's current UCS as transforms: UCS to world, world to UCS.
AcGeMatrix3d hostUcsToWorld(const AcDbDatabase& db);
AcGeMatrix3d hostWorldToUcs(const AcDbDatabase& db);
// Whether the current UCS is exactly the world.
bool hostUcsIsWorld(const AcDbDatabase& db);
// The window tests of an entity carried by xf first (the world into a UCS):
// whether it meets (crossing) or lies inside the x-y rectangle.
bool dbEntityInRect(const AcDbEntity& ent, const AcGeMatrix3d& xf, const HostRect& rect,
                    bool crossing, const AcGeTol& tol);
