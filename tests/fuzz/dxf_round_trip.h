// The property both DXF fuzz targets check on one input.
#pragma once

#include <string_view>

// Reads the bytes as a drawing. A drawing that reads must write back
// byte-identical (nothing changed it), and one that does not must say where
// and what was expected. Either way no object may stay open. Aborts when any
// of that fails.
void checkDxfRoundTrip(std::string_view bytes);
