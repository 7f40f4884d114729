// The mapping between a record's stored values and the database's, shared by
// the reader and the writer: the writer keeps a stored value whenever the
// reader would map it to the value now in memory, so a record a command
// touched without changing a value keeps that value's bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/db/entity.h"
#include "host/dxf/record_edit.h"

namespace dxf {

inline constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
inline constexpr double kRadToDeg = 180.0 / 3.14159265358979323846;

// Group 62 of an entity: 0 by block, 256 by layer, 1..255 an index colour;
// absent or anything else reads as by layer.
AcCmColor entityColorFromFile(std::optional<long long> stored);
// A layer's group 62: the index colour, negative when the layer is off.
AcCmColor layerColorFromFile(long long stored);

// R12 names its layout blocks $MODEL_SPACE and $PAPER_SPACE.
std::string blockNameFromFile(std::string_view stored);

// OCS to world by the arbitrary-axis rule of `normal`, and back. The
// common normal (0, 0, 1) is the identity, exactly.
AcGePoint3d ocsToWorld(const AcGeVector3d& normal, const AcGePoint3d& p);
AcGePoint3d worldToOcs(const AcGeVector3d& normal, const AcGePoint3d& p);

bool samePoint(const AcGePoint3d& a, const AcGePoint3d& b);  // bit for bit, not by tolerance
bool sameVector(const AcGeVector3d& a, const AcGeVector3d& b);

// Reading a record's first value of a code (outside application groups).
std::optional<double> findDouble(const RecordEditor& r, int code);
std::optional<long long> findInteger(const RecordEditor& r, int code);
std::optional<std::string_view> findText(const RecordEditor& r, int code);
// A point from x at `code`, y at code + 10, z at code + 20 (missing ones read as 0).
std::optional<AcGePoint3d> findPoint(const RecordEditor& r, int code);
AcGeVector3d findNormal(const RecordEditor& r);  // 210/220/230, (0, 0, 1) when absent
// The normal as the database holds it: unit length, (0, 0, 1) for a zero one.
AcGeVector3d readerNormal(const RecordEditor& r);

// Patching one owned value. `insertAt` is where a missing tag goes.
void patchText(RecordEditor& r, int code, std::string_view current, std::string_view absent,
               std::size_t insertAt);
// Stored value v reads as v * scale.
void patchDouble(RecordEditor& r, int code, double current, double absent, std::size_t insertAt,
                 double scale = 1.0);
void patchInteger(RecordEditor& r, int code, long long current, long long absent,
                  std::size_t insertAt);
// A point whose stored value s reads as toMemory(s); written as toFile(current).
template <class ToMemory, class ToFile>
void patchPoint(RecordEditor& r, int code, const AcGePoint3d& current, std::size_t insertAt,
                ToMemory toMemory, ToFile toFile);
void patchNormal(RecordEditor& r, const AcGeVector3d& current);

// Where a missing tag goes: after tag i when there is one, else at `fallback`.
inline std::size_t after(std::size_t i, std::size_t fallback) {
  return i == npos ? fallback : i + 1;
}
inline std::size_t before(std::size_t i, std::size_t fallback) { return i == npos ? fallback : i; }

// --- template definition ---------------------------------------------------

template <class ToMemory, class ToFile>
void patchPoint(RecordEditor& r, int code, const AcGePoint3d& current, std::size_t insertAt,
                ToMemory toMemory, ToFile toFile) {
  std::size_t ix = r.find(code), iy = r.find(code + 10), iz = r.find(code + 20);
  if (ix != npos) {
    std::optional<AcGePoint3d> stored = findPoint(r, code);
    if (stored && samePoint(toMemory(*stored), current)) return;
  }
  AcGePoint3d f = toFile(current);
  if (ix == npos || iy == npos) {
    if (ix != npos) r.remove(ix);
    if (iy != npos) r.remove(iy);
    if (iz != npos) r.remove(iz);
    r.insertBefore(ix != npos ? ix : insertAt, code, TagValue::ofDouble(f.x));
    r.insertBefore(ix != npos ? ix : insertAt, code + 10, TagValue::ofDouble(f.y));
    r.insertBefore(ix != npos ? ix : insertAt, code + 20, TagValue::ofDouble(f.z));
    return;
  }
  // A coordinate whose text already reads as the new value keeps its text.
  auto replaceIfDifferent = [&r](std::size_t i, double value) {
    double stored;
    if (!r.number(i, stored) || stored != value) r.replace(i, TagValue::ofDouble(value));
  };
  replaceIfDifferent(ix, f.x);
  replaceIfDifferent(iy, f.y);
  if (iz != npos)
    replaceIfDifferent(iz, f.z);
  else if (f.z != 0.0)
    r.insertBefore(iy + 1, code + 20, TagValue::ofDouble(f.z));
}

}  // namespace dxf
