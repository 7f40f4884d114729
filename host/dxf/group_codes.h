// Group codes: which codes a drawing may use and what kind of value each
// carries. The kind decides how a binary file stores the value and how the
// reader checks an ASCII one.
#pragma once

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
ValueKind valueKindOf(int code);

inline bool isNumericKind(ValueKind k) { return k != ValueKind::kString && k != ValueKind::kBinary; }
inline bool isIntegerKind(ValueKind k) {
  return k == ValueKind::kInt16 || k == ValueKind::kInt32 || k == ValueKind::kInt64 ||
         k == ValueKind::kBool;
}

}  // namespace dxf
