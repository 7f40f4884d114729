// Hooks shared between the host's own parts (database, ADS calls, editor).
// Not part of the module API: modules never include this file.
#pragma once

#include "host/accounting.h"
#include "host/db/object.h"

struct resbuf;

// Counters behind hostCounters().
void hostCountOpen(long delta);
void hostCountResbuf(long delta);
void hostCountSelectionSet(long delta);

// Counts one call of that kind; true when an armed fault makes this call fail.
bool hostFaultFires(HostFaultKind kind);

// Records an acdbEntUpd request.
void hostRecordEntUpd(AcDbObjectId id);

// A new, counted result-buffer node with rbnext null and the value zeroed
// (in host/ads); released by acutRelRb.
resbuf* hostNewRb(short restype);

// Drops what the ADS layer remembers of a database that is going away (the
// previous selection set, set members), so that a later database at the same
// address does not inherit it (in host/ads; the database's destructor calls it).
void hostForgetDatabase(AcDbDatabase* db);
