/*
 * Finds the kind of value a group code carries by testing inclusive ranges that do not overlap, so
 * the order of the tests does not affect the result.
 */
#include "host/dxf/group_codes.h"

namespace dxf {

ValueKind valueKindOf(int code) {
  if (code >= 10 && code <= 59) return ValueKind::kDouble;
  if (code >= 60 && code <= 79) return ValueKind::kInt16;
  if (code >= 90 && code <= 99) return ValueKind::kInt32;
  if (code >= 110 && code <= 149) return ValueKind::kDouble;
  if (code >= 160 && code <= 169) return ValueKind::kInt64;
  if (code >= 170 && code <= 179) return ValueKind::kInt16;
  if (code >= 210 && code <= 239) return ValueKind::kDouble;
  if (code >= 270 && code <= 289) return ValueKind::kInt16;
  if (code >= 290 && code <= 299) return ValueKind::kBool;
  if (code >= 310 && code <= 319) return ValueKind::kBinary;
  if (code >= 370 && code <= 389) return ValueKind::kInt16;
  if (code >= 400 && code <= 409) return ValueKind::kInt16;
  if (code >= 420 && code <= 429) return ValueKind::kInt32;
  if (code >= 440 && code <= 459) return ValueKind::kInt32;
  if (code >= 460 && code <= 469) return ValueKind::kDouble;
  // Alone among 1000 to 1009 this code is not text: 1003 or 1005 passes every test and reaches the
  // last return.
  if (code == 1004) return ValueKind::kBinary;
  if (code >= 1010 && code <= 1059) return ValueKind::kDouble;
  if (code >= 1060 && code <= 1070) return ValueKind::kInt16;
  if (code == 1071) return ValueKind::kInt32;
  // Codes in the gaps between ranges end here, such as 5, 85, 105 and 330, as do negative codes
  // and those above 1071.
  return ValueKind::kString;
}

}  // namespace dxf
