/*
 * Maps a record's stored values to the ones the database holds, and writes changed values back
 * through a RecordEditor. The number lookups return nothing both for a missing tag and for one
 * that does not parse, so the caller supplies the default. The patch functions read the stored
 * value as a reader would and leave the tag alone when that gives the current value.
 */
#include "host/dxf/fields.h"

#include <strings.h>

namespace dxf {

// The range is checked before the cast to short: 65537 would otherwise narrow to 1 and pass as an
// index colour.
AcCmColor entityColorFromFile(std::optional<long long> stored) {
  AcCmColor c;
  if (stored && *stored >= 0 && *stored <= 256) c.setColorIndex(static_cast<short>(*stored));
  return c;
}

AcCmColor layerColorFromFile(long long stored) {
  AcCmColor c;
  // The sign is dropped, so -3 and 3 both give index 3, while 0 and 256 fall to the default.
  long long index = stored < 0 ? -stored : stored;
  if (index >= 1 && index <= 255)
    c.setColorIndex(static_cast<short>(index));
  else
    c.setColorIndex(7);  // a layer always has an index colour; 7 is the platform's default
  return c;
}

std::string blockNameFromFile(std::string_view stored) {
  std::string name(stored);
  if (strcasecmp(name.c_str(), "$MODEL_SPACE") == 0) return "*Model_Space";
  if (strcasecmp(name.c_str(), "$PAPER_SPACE") == 0) return "*Paper_Space";
  return name;
}

namespace {
bool isWorldZ(const AcGeVector3d& n) { return n.x == 0.0 && n.y == 0.0 && n.z == 1.0; }
}  // namespace

AcGePoint3d ocsToWorld(const AcGeVector3d& normal, const AcGePoint3d& p) {
  if (isWorldZ(normal)) return p;
  AcGePoint3d q = p;
  return q.transformBy(AcGeMatrix3d::planeToWorld(normal));
}

AcGePoint3d worldToOcs(const AcGeVector3d& normal, const AcGePoint3d& p) {
  if (isWorldZ(normal)) return p;
  AcGePoint3d q = p;
  return q.transformBy(AcGeMatrix3d::planeToWorld(normal).inverse());
}

bool samePoint(const AcGePoint3d& a, const AcGePoint3d& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool sameVector(const AcGeVector3d& a, const AcGeVector3d& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

std::optional<double> findDouble(const RecordEditor& r, int code) {
  std::size_t i = r.find(code);
  double d;
  if (i == npos || !r.number(i, d)) return std::nullopt;
  return d;
}

std::optional<long long> findInteger(const RecordEditor& r, int code) {
  std::size_t i = r.find(code);
  long long v;
  if (i == npos || !r.integer(i, v)) return std::nullopt;
  return v;
}

std::optional<std::string_view> findText(const RecordEditor& r, int code) {
  std::size_t i = r.find(code);
  if (i == npos) return std::nullopt;
  return r.text(i);
}

std::optional<AcGePoint3d> findPoint(const RecordEditor& r, int code) {
  std::optional<double> x = findDouble(r, code);
  if (!x) return std::nullopt;
  return AcGePoint3d(*x, findDouble(r, code + 10).value_or(0.0),
                     findDouble(r, code + 20).value_or(0.0));
}

AcGeVector3d findNormal(const RecordEditor& r) {
  std::optional<AcGePoint3d> n = findPoint(r, 210);
  if (!n) return AcGeVector3d(0, 0, 1);
  // A missing 230 counts as 1.0 here, where findPoint gives 0: a record holding only 210 = 0
  // yields (0, 0, 1), not a zero vector.
  return AcGeVector3d(n->x, n->y, findDouble(r, 230).value_or(1.0));
}

void patchText(RecordEditor& r, int code, std::string_view current, std::string_view absent,
               std::size_t insertAt) {
  std::size_t i = r.find(code);
  if (i != npos) {
    if (r.text(i) != current) r.replace(i, TagValue::ofText(current));
  } else if (current != absent) {
    r.insertBefore(insertAt, code, TagValue::ofText(current));
  }
}

// The stored value is multiplied as a reader does it, not current divided: with kDegToRad a stored
// 90 gives the same double again, while a division could round differently and rewrite an
// untouched tag. A tag that is present but not a number matches neither branch and stays.
void patchDouble(RecordEditor& r, int code, double current, double absent, std::size_t insertAt,
                 double scale) {
  std::size_t i = r.find(code);
  double stored;
  if (i != npos && r.number(i, stored)) {
    if (stored * scale != current) r.replace(i, TagValue::ofDouble(current / scale));
  } else if (i == npos && current != absent) {
    r.insertBefore(insertAt, code, TagValue::ofDouble(current / scale));
  }
}

void patchInteger(RecordEditor& r, int code, long long current, long long absent,
                  std::size_t insertAt) {
  std::size_t i = r.find(code);
  long long stored;
  if (i != npos && r.integer(i, stored)) {
    if (stored != current) r.replace(i, TagValue::ofInteger(current));
  } else if (i == npos && current != absent) {
    r.insertBefore(insertAt, code, TagValue::ofInteger(current));
  }
}

AcGeVector3d readerNormal(const RecordEditor& r) {
  AcGeVector3d n = findNormal(r);
  return n.length() == 0.0 ? AcGeVector3d(0, 0, 1) : n.normal();
}

// Comparing through readerNormal lets a stored (0, 0, 2) count as (0, 0, 1) and keep its text.
void patchNormal(RecordEditor& r, const AcGeVector3d& current) {
  if (sameVector(readerNormal(r), current)) return;
  std::size_t ix = r.find(210), iy = r.find(220), iz = r.find(230);
  if (ix != npos && iy != npos && iz != npos) {
    r.replace(ix, TagValue::ofDouble(current.x));
    r.replace(iy, TagValue::ofDouble(current.y));
    r.replace(iz, TagValue::ofDouble(current.z));
    return;
  }
  // An incomplete set is taken out and written again whole. The indices found above are used after
  // the removals, so remove must not shift positions, and insertions at one place must keep call
  // order.
  for (std::size_t i : {ix, iy, iz})
    if (i != npos) r.remove(i);
  std::size_t at = ix != npos ? ix : r.defEnd();
  r.insertBefore(at, 210, TagValue::ofDouble(current.x));
  r.insertBefore(at, 220, TagValue::ofDouble(current.y));
  r.insertBefore(at, 230, TagValue::ofDouble(current.z));
}

}  // namespace dxf
