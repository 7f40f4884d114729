// What the ADS files share with each other and with the host's command line
// (host/ed). Not part of the module API.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/ads/ads.h"
#include "host/db/database.h"

// What a result-buffer node of that restype holds in resval.
enum class RbValueKind {
  kNone,
  kString,
  kBinary,
  kPoint2d,
  kPoint3d,
  kReal,
  kShort,
  kLong,
  kName,
  kUnknown
};
RbValueKind rbValueKind(int restype);

// Appends a counted node to the chain ending at tail (tail may be null for an
// empty chain: head is set). Returns the new node.
resbuf* rbAppend(resbuf*& head, resbuf*& tail, short restype);
resbuf* rbAppendString(resbuf*& head, resbuf*& tail, short restype, const char* text);
resbuf* rbAppendPoint(resbuf*& head, resbuf*& tail, short restype, double x, double y, double z);

// Entity names of the current drawing. The id for a name, or kNull when the
// name is not one of the current drawing's (stale, foreign, a set's name).
AcDbObjectId adsNameToId(const ads_name name);
// Writes the name of an object of the current drawing; false (name untouched)
// for a null id or one of another database.
bool adsNameFromId(AcDbObjectId id, ads_name name);

// The host's wildcard rules: # digit, @ letter, . neither letter nor digit,
// * any run, ? one character, ~ at the start negates, [..] and [~..] sets
// with ranges, ',' separates alternatives, ` takes the next character as is.
// Letter case is ignored.
bool wcMatch(std::string_view text, std::string_view pattern);

// The object behind an id of the current drawing without an open, or nullptr.
// For the host's own reads of state that the open rules do not guard.
AcDbObject* peekObject(AcDbObjectId id);
// Whether the block table record is model space or a paper-space layout.
bool isLayoutBlock(AcDbDatabase& db, AcDbObjectId btrId);
// The entity behind the id when it is a main entity (one of model space or a
// paper-space layout, not one inside a block definition or an attribute).
AcDbEntity* peekMainEntity(AcDbObjectId id);
// As peekMainEntity, and not erased.
AcDbEntity* peekLiveEntity(AcDbObjectId id);

// Whether the entity's layer is frozen (or, unless frozenOnly, off): what is
// not drawn cannot be picked by a window, a crossing or "A".
bool onUndrawnLayer(const AcDbEntity& entity, bool frozenOnly);

// Selections without a set and without touching the previous selection set;
// each in the order its mode defines. The corners of selectInRect are in the
// current UCS, in any order; the rectangle is taken in the UCS's x-y plane.
std::vector<AcDbObjectId> selectAllEntities(AcDbDatabase& db);
std::vector<AcDbObjectId> selectInRect(AcDbDatabase& db, const AcGePoint2d& p1,
                                       const AcGePoint2d& p2, bool crossing);
std::vector<AcDbObjectId> selectPrevious(AcDbDatabase& db);
std::vector<AcDbObjectId> selectLast(AcDbDatabase& db);

// Replaces the previous selection set with a copy of these ids.
void setPreviousSelection(AcDbDatabase& db, const std::vector<AcDbObjectId>& ids);

// A filter list as a tree: the list itself is an implicit AND of its items.
struct FilterNode {
  enum Kind { kAnd, kOr, kXor, kNot, kTest, kXData };
  Kind kind = kAnd;
  short code = 0;                    // kTest: the group code tested
  std::string text;                  // kTest: a string value (a wildcard pattern)
  long number = 0;                   // kTest: an integer value (62 and the other integer groups)
  double point[3] = {0, 0, 0};       // kTest: a real (point[0]) or a point value
  std::string relation;              // kTest: the -4 relational operator before it, "" for equality
  std::vector<std::string> apps;     // kXData: application name patterns, all required
  std::vector<FilterNode> children;  // kAnd, kOr, kXor, kNot
};
// The entity's definition groups as acdbEntGet gives them (-1 first), read in
// place; a counted chain that the caller releases.
resbuf* entityDefinitionData(const AcDbEntity& entity);

// True and the tree when the list is well formed; false for unbalanced or
// misplaced -4 groups and wrong operand counts (<XOR two, <NOT one).
bool compileFilter(const resbuf* list, FilterNode& root);
// Whether the entity passes the filter.
bool filterAccepts(const FilterNode& filter, const AcDbEntity& entity);
