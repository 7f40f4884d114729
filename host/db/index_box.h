// Private to host/db: the boxes the model-space index holds. Each contains
// its entity's x-y shadow and may be a little larger, since a selection then
// judges the entity's own geometry. Lines, circles, plain polylines and
// block references are boxed directly, without building their pieces; any
// other entity by its extents.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "host/db/entity.h"

// The boxes of block definitions in their own coordinates, by definition
// slot, kept for as long as no definition changes (one refresh of the index).
struct BlockBoxCache {
  std::unordered_map<std::uint32_t, AcDbExtents> local;  // empty extents: nothing to draw
};

// False when the entity has no extents. The entity must be readable.
bool indexBoxOf(const AcDbEntity& ent, BlockBoxCache& blocks, HostRect& box);
