// Colour index (ACI) to the colour a plot on white paper draws.
#pragma once

#include <cstdint>
#include <string>

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// 1..9 are the standard colours (7, white on a dark screen, is drawn black
// on white paper); 10..249 are 24 hues in steps of 15 degrees, five
// brightnesses, each full and half saturated; 250..255 are greys. An index
// outside 1..255 (by layer, by block, or invalid) gives black.
Rgb aciColour(int index);

// "#RRGGBB".
std::string svgColour(Rgb c);
