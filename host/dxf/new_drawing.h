// The empty drawing that a new database starts from, built into the host
// from new_drawing.dxf.
#pragma once

#include <string_view>

namespace dxf {

// A complete, empty AC1015 drawing: the tables every release-15 reader
// expects (layer 0; linetypes ByBlock, ByLayer, Continuous; text and
// dimension style Standard; application ACAD; model and paper space with
// their layouts) and the root dictionary. Handles below 40 are its own;
// $HANDSEED starts new objects at 40.
extern const std::string_view kNewDrawingTemplate;
inline std::string_view newDrawingTemplate() { return kNewDrawingTemplate; }

}  // namespace dxf
