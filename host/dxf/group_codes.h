// Group codes: which codes a drawing may use and what kind of value each
// carries. The kind decides how a binary file stores the value and how the
// reader checks an ASCII one.
#pragma once

#include <array>

namespace dxf {

enum class ValueKind : unsigned char {
  kString,  // text; in binary NUL-terminated
  kDouble,  // 8 bytes in binary
  kInt16,
  kInt32,
  kInt64,
  kBool,    // 290-299: one byte in binary
  kBinary,  // 310-319, 1004: hex text in ASCII, length byte + bytes in binary
};

// Codes from -5 (persistent reactors) to 1071 (XData long) are group codes.
constexpr int kMinGroupCode = -5;
constexpr int kMaxGroupCode = 1071;
inline bool isGroupCode(long code) { return code >= kMinGroupCode && code <= kMaxGroupCode; }

// The value kind of a code. Codes the reference leaves unassigned read as text,
// which is how the platform's own readers treat them.
constexpr ValueKind valueKindByRange(int code) {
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
  if (code == 1004) return ValueKind::kBinary;
  if (code >= 1010 && code <= 1059) return ValueKind::kDouble;
  if (code >= 1060 && code <= 1070) return ValueKind::kInt16;
  if (code == 1071) return ValueKind::kInt32;
  return ValueKind::kString;
}

// The same as a table: every tag of a file asks.
inline constexpr auto kValueKinds = [] {
  std::array<ValueKind, kMaxGroupCode - kMinGroupCode + 1> t{};
  for (int c = kMinGroupCode; c <= kMaxGroupCode; ++c) t[c - kMinGroupCode] = valueKindByRange(c);
  return t;
}();

inline ValueKind valueKindOf(int code) {
  return isGroupCode(code) ? kValueKinds[code - kMinGroupCode] : ValueKind::kString;
}

inline bool isNumericKind(ValueKind k) {
  return k != ValueKind::kString && k != ValueKind::kBinary;
}
inline bool isIntegerKind(ValueKind k) {
  return k == ValueKind::kInt16 || k == ValueKind::kInt32 || k == ValueKind::kInt64 ||
         k == ValueKind::kBool;
}

}  // namespace dxf
