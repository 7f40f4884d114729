// The kernel's tolerances.
#include "host/ge/ge.h"

// The platform's default-constructed tolerance is tighter than the global one;
// the module only ever passes the global one.
AcGeTol::AcGeTol() : mEqualPoint(1e-12), mEqualVector(1e-12) {}

namespace {
AcGeTol makeGlobalTol() {
  AcGeTol tol;
  tol.setEqualPoint(1e-10);
  tol.setEqualVector(1e-10);
  return tol;
}
}  // namespace

AcGeTol AcGeContext::gTol = makeGlobalTol();
