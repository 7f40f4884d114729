// Private to the database's files: what addObject asks of the symbol tables
// (BLOCK_RECORD, LAYER, LTYPE, APPID) when it adds a record. The look-ups by
// name and the XData application names are in symbol_tables.cpp.
#pragma once

#include <vector>

#include "host/db/db_internal.h"
#include "host/db/symbol_names.h"

// The table a symbol table record belongs to, by its class, and its names.
std::vector<AcDbObjectId>* tableFor(HostObjectAccess::DbImpl& impl, const AcDbObject* obj,
                                    SymbolNames*& names);

// The first live record of the table (in the order added) with the name,
// letter case ignored.
AcDbObjectId findByName(const AcDbDatabase& db, const SymbolNames& names, const char* name);
