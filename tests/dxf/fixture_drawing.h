// The tests' drawing, tests/dxf/road.dxf, built into them: a small
// release-2000 drawing in the platform's own layout (padded codes, LF): a
// block BOX, two LINEs around an INSERT of it, a CIRCLE on a flipped plane
// and an LWPOLYLINE with a bulge.
#pragma once

#include <string_view>

namespace dxf_test {

extern const std::string_view kRoadDrawing;

}  // namespace dxf_test
