// The empty drawing that a new database starts from.
#pragma once

#include <string_view>

namespace dxf {

// A complete, empty AC1015 drawing: the tables every release-15 reader
// expects (layer 0; linetypes ByBlock, ByLayer, Continuous; text and
// dimension style Standard; application ACAD; model and paper space with
// their layouts) and the root dictionary.
std::string_view newDrawingTemplate();

}  // namespace dxf
