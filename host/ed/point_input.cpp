// Points typed at the command line.
#include <charconv>
#include <cmath>

#include "host/ads/ads.h"
#include "host/ed/ed_internal.h"

// Reads typed coordinates into points and carries points and vectors from the UCS to world.
// parsePoint splits the text at commas, has parseNumber check each field, and adds a relative
// answer to the base its caller passes. The point kept here is one static that callers read and
// overwrite through the reference.
AcGePoint3d& lastPoint() {
  static AcGePoint3d point;
  return point;
}

// One coordinate: the whole field must be a finite number.
bool parseNumber(std::string_view field, double& value) {
  if (!field.empty() && field[0] == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size() && std::isfinite(value);
}

bool parsePoint(std::string_view text, const AcGePoint3d& from, AcGePoint3d& out) {
  bool relative = !text.empty() && text[0] == '@';
  if (relative) text.remove_prefix(1);
  double v[3] = {0.0, 0.0, 0.0};
  int n = 0;
  for (;;) {
    std::size_t comma = text.find(',');
    // The count is tested first, so a fourth field fails before anything is written past v[2].
    if (n == 3 || !parseNumber(text.substr(0, comma), v[n])) return false;
    ++n;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (n < 2) return false;
  AcGePoint3d p(v[0], v[1], v[2]);
  // From (1,2,5), "@3,4" gives (4,6,5): the omitted z counts as 0.
  out = relative ? from + p.asVector() : p;
  return true;
}

AcGeVector3d ucsVectorToWorld(const AcGeVector3d& v) {
  ads_point in = {v.x, v.y, v.z}, out = {v.x, v.y, v.z};
  // With true the input is a displacement, so the UCS origin is not added.
  acdbUcs2Wcs(in, out, true);
  return AcGeVector3d(out[0], out[1], out[2]);
}

AcGePoint3d ucsPointToWorld(const AcGePoint3d& p) {
  ads_point in = {p.x, p.y, p.z}, out = {p.x, p.y, p.z};
  acdbUcs2Wcs(in, out, false);
  return AcGePoint3d(out[0], out[1], out[2]);
}
