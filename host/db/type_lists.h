// Private to the database's files: the lists of slots that let a selection of
// the whole drawing by DXF type, or by the application of its XData, cost what
// its result costs (dbEntitiesOfType, dbObjectsWithXData in db_internal.h).
// addObject notes each object in them; type_lists.cpp answers from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/db/db_internal.h"
#include "host/db/huge_pages.h"

// Slots in the order they were noted; `sorted` while that is handle order
// too, as it is for a drawing read from a file.
struct SlotList {
  SlotArray<std::uint32_t> slots;
  bool sorted = true;
};

// Symbol names and DXF types compare without regard to ASCII case.
std::string upperKey(std::string_view s);

// Appends a slot to a list, noting when that breaks handle order.
void noteSlot(const HostObjectAccess::DbImpl& impl, SlotList& list, std::uint32_t slot);
// The list of entities of a DXF type, as an entity's dxfName() spells it.
SlotList& typeListFor(HostObjectAccess::DbImpl& impl, const char* type);
