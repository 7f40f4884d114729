// Private to host/db: the boxes the model-space index holds. Each contains
// its entity's x-y shadow and may be a little larger, since a selection then
// judges the entity's own geometry. Lines, circles, plain polylines and
// block references are boxed directly, without building their pieces; any
// other entity by its extents.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "host/db/entity.h"

// The boxes of block definitions in their own coordinates, with their
// origins, by definition slot, kept for as long as no definition changes
// (one refresh of the index).
struct BlockBox {
  AcDbExtents local;  // empty: nothing to draw
  AcGePoint3d origin;
};
struct BlockBoxCache {
  std::unordered_map<std::uint32_t, BlockBox> local;
};

// False when the entity has no extents. The entity must be readable.
bool indexBoxOf(const AcDbEntity& ent, BlockBoxCache& blocks, HostRect& box);

// Adds the definition's box to the cache when it is not there yet.
void cacheBlockBox(AcDbObjectId def, BlockBoxCache& blocks);

// The box of an entity whose box reads that entity alone and the cache (a
// line; a circle or polyline in the world plane; a block reference without
// attributes whose definition is cached), as indexBoxOf gives it. It changes
// nothing shared, so entities may be boxed on several threads at once. kAsk
// for any other entity, which indexBoxOf boxes; for a block reference whose
// definition is not cached, `uncached` is set to that definition.
enum class OwnBox : unsigned char { kBoxed, kNone, kAsk };
OwnBox ownIndexBoxOf(const AcDbEntity& ent, const BlockBoxCache& blocks, HostRect& box,
                     AcDbObjectId& uncached);
