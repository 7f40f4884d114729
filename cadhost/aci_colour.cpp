#include "cadhost/aci_colour.h"

#include <cstdio>

namespace {

// HSV with hue in degrees, saturation and value in 0..1; channels truncated,
// as the usual published palette has them (ACI 20 = 255,63,0).
Rgb fromHsv(double hue, double sat, double val) {
  double h = hue / 60.0;
  int sector = static_cast<int>(h) % 6;
  double f = h - static_cast<int>(h);
  double p = val * (1.0 - sat);
  double q = val * (1.0 - sat * f);
  double t = val * (1.0 - sat * (1.0 - f));
  double r = 0, g = 0, b = 0;
  switch (sector) {
    case 0:
      r = val;
      g = t;
      b = p;
      break;
    case 1:
      r = q;
      g = val;
      b = p;
      break;
    case 2:
      r = p;
      g = val;
      b = t;
      break;
    case 3:
      r = p;
      g = q;
      b = val;
      break;
    case 4:
      r = t;
      g = p;
      b = val;
      break;
    default:
      r = val;
      g = p;
      b = q;
      break;
  }
  auto channel = [](double v) { return static_cast<std::uint8_t>(v * 255.0 + 1e-9); };
  return {channel(r), channel(g), channel(b)};
}

}  // namespace

Rgb aciColour(int index) {
  static const Rgb kStandard[10] = {
      {0, 0, 0},        // 0: by block, not a colour of its own
      {255, 0, 0},      // 1 red
      {255, 255, 0},    // 2 yellow
      {0, 255, 0},      // 3 green
      {0, 255, 255},    // 4 cyan
      {0, 0, 255},      // 5 blue
      {255, 0, 255},    // 6 magenta
      {0, 0, 0},        // 7 white on screen: black on paper
      {128, 128, 128},  // 8 dark grey
      {192, 192, 192},  // 9 light grey
  };
  if (index < 1 || index > 255) return {0, 0, 0};
  if (index <= 9) return kStandard[index];
  if (index >= 250) {
    // Six greys from 20% to white.
    auto v = static_cast<std::uint8_t>(51.0 + (index - 250) * 40.8);
    return {v, v, v};
  }
  static const double kValue[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
  int hueStep = (index - 10) / 10;
  int shade = index % 10;
  return fromHsv(hueStep * 15.0, shade % 2 ? 0.5 : 1.0, kValue[shade / 2]);
}

std::string svgColour(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}
