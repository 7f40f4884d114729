// Resource accounting and fault injection at the host boundary.
//
// The counters are always on: objects open right now (each open counts until
// its close), live result-buffer nodes, live selection sets. Tests of module
// operations expect all three back at zero.
//
// Fault injection fails the N-th call of one kind with eHostFaultInjected (or
// RTERROR for the ADS calls), transiently (that call only) or persistently
// (that call and every later one), so that a test can walk every
// "stop at the first failure" path with one loop over N = 1, 2, ...
#pragma once

#include <vector>

#include "host/db/object.h"
#include "host/host_api.h"

struct HOST_API HostCounters {
  long openObjects = 0;
  long liveResbufs = 0;
  long liveSelectionSets = 0;
};
HOST_API HostCounters hostCounters();

enum class HostFaultKind {
  kOpen,         // acdbOpenAcDbObject / acdbOpenAcDbEntity / iterator getEntity
  kUpgradeOpen,  // AcDbObject::upgradeOpen
  kSelection,    // acedSSGet
  kXDataRead,    // acdbEntGetX
};

// Arms a fault: the n-th call (1-based) of that kind from now on fails; with
// persistent, so does every later one. Re-arming replaces the earlier fault.
HOST_API void hostArmFault(HostFaultKind kind, long n, bool persistent = false);
HOST_API void hostDisarmFaults();
// How many armed failures were delivered since the last arm.
HOST_API long hostFaultHits();

// Every acdbEntUpd request, in order (the ids it named).
HOST_API const std::vector<AcDbObjectId>& hostEntUpdLog();
HOST_API void hostClearEntUpdLog();
