// Which ends of two lightweight polyline pieces face each other across a gap.
#pragma once

#include "host/arx.h"

// Which end of a polyline piece faces the gap: vertex 0, the last vertex, or none.
enum class GapEnd { kNone, kStart, kEnd };

struct FacingEnds {
  GapEnd first = GapEnd::kNone;
  GapEnd second = GapEnd::kNone;
  // The second piece lies wholly along the first's straight run at its gap
  // end: there is nothing to splice, the second is only absorbed.
  bool covered = false;
};

// An end of a piece may face the gap when its end segment's line holds the
// gap point (the moved block's old insertion point); a piece with neither end
// so (or with fewer than two vertices) has none, and then `first` or `second`
// is kNone. Of the ends that may, the pair that faces each other is chosen
// by the pieces' own geometry, not by the side of the gap the point lies on
// (the block's base point may lie off its outline, or a mirror may put the
// outline on its other side): the two end segments run towards each other
// along their line, and the splice's bridge, from the first's vertex inside
// its gap vertex to the second's, runs the first's way; of such pairs the one
// whose gap vertices are nearest. When no pair qualifies, the nearest pair.
// Ties go to the first's end before its start, then to the second's start.
FacingEnds findFacingEnds(const AcDbPolyline* first, const AcDbPolyline* second,
                          const AcGePoint2d& gapPoint);
