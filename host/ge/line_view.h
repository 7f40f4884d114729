// A linear entity seen through its public face, for the curves that meet it.
// Internal to host/ge.
#pragma once

#include "host/ge/ge.h"

namespace ge_detail {

// X = origin + t delta; a segment runs over t in [0, 1], a line over all t.
struct LineView {
  AcGePoint2d origin;
  AcGeVector2d delta;
  bool bounded;
};

// A segment keeps its own end, so its delta is end - start exactly; an
// unbounded line only needs a direction, and a degenerate one has none (0, 0).
inline LineView lineView(const AcGeLinearEnt2d& line) {
  if (const auto* seg = dynamic_cast<const AcGeLineSeg2d*>(&line)) {
    return {seg->startPoint(), seg->endPoint() - seg->startPoint(), true};
  }
  return {line.pointOnLine(), line.direction(), line.isBounded()};
}

}  // namespace ge_detail
