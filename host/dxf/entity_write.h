// Typed views, writing side: a changed object's record patched, and a new
// object rendered whole.
#pragma once

#include <cstdint>
#include <string>

#include "host/db/database.h"
#include "host/dxf/record_edit.h"

namespace dxf {

// Patches the values the typed view owns. `ownRecord` is false for the BLOCK
// of a block table record read from a BLOCK_RECORD entry: it keeps its own handle.
// The object must be readable (the writer peeks at it). Without `body` only
// the handle and the XData are patched: the caller knows no other value changed.
void patchObjectRecord(RecordEditor& r, const AcDbObject& obj, bool ownRecord, bool body = true);

// A whole record for an object that has no source: modelled entities (an
// INSERT with its attributes and SEQEND) and APPID records. False for a kind
// the writer cannot render; nothing is appended then. `seqendHandle` is the
// handle reserved for the SEQEND that ends a new INSERT's attributes.
bool renderNewObject(std::string& out, const TagStyle& style, const Document& doc,
                     const AcDbObject& obj, std::uint64_t ownerHandle, std::uint64_t seqendHandle);

}  // namespace dxf
