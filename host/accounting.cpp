// Counters, fault injection and the acdbEntUpd log. One thread (the host's
// command thread) calls all of this, so plain globals are enough.
#include "host/accounting.h"

#include "host/host_internal.h"

namespace {

HostCounters gCounters;

// One armed fault: the n-th call of `kind` from the arming on fails, and with
// `persistent` every later one too. `calls` counts the calls of that kind since.
struct ArmedFault {
  bool armed = false;
  HostFaultKind kind = HostFaultKind::kOpen;
  long n = 0;
  bool persistent = false;
  long calls = 0;
};

ArmedFault gFault;
long gFaultHits = 0;

std::vector<AcDbObjectId>& entUpdLog() {
  static std::vector<AcDbObjectId> log;
  return log;
}

}  // namespace

HostCounters hostCounters() { return gCounters; }

void hostCountOpen(long delta) { gCounters.openObjects += delta; }
void hostCountResbuf(long delta) { gCounters.liveResbufs += delta; }
void hostCountSelectionSet(long delta) { gCounters.liveSelectionSets += delta; }

void hostArmFault(HostFaultKind kind, long n, bool persistent) {
  gFault = ArmedFault{true, kind, n, persistent, 0};
  gFaultHits = 0;
}

void hostDisarmFaults() { gFault = ArmedFault{}; }

long hostFaultHits() { return gFaultHits; }

bool hostFaultFires(HostFaultKind kind) {
  if (!gFault.armed || gFault.kind != kind) return false;
  ++gFault.calls;
  bool fires = gFault.persistent ? gFault.calls >= gFault.n : gFault.calls == gFault.n;
  if (fires) ++gFaultHits;
  return fires;
}

const std::vector<AcDbObjectId>& hostEntUpdLog() { return entUpdLog(); }
void hostClearEntUpdLog() { entUpdLog().clear(); }
void hostRecordEntUpd(AcDbObjectId id) { entUpdLog().push_back(id); }
