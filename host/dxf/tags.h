// The bottom layer: the file as a stream of (group code, value) tags over one
// byte buffer. A tag is a few offsets into that buffer, never a copy, so the
// exact bytes (padding, line ends, value text) stay available to the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/dxf/group_codes.h"
#include "host/host_api.h"

namespace dxf {

enum class Encoding : unsigned char {
  kAscii,
  kBinary1,  // binary, one-byte group codes (255 escapes a two-byte code): R12 and older
  kBinary2,  // binary, two-byte little-endian group codes
};

// "AutoCAD Binary DXF" CR LF SUB NUL: the first 22 bytes of a binary file.
inline constexpr std::string_view kBinarySentinel{"AutoCAD Binary DXF\r\n\x1a\0", 22};

struct Tag {
  int code = 0;
  std::size_t begin = 0;       // first byte of the code (line)
  std::size_t valueBegin = 0;  // first byte of the value (line)
  std::size_t valueEnd = 0;    // ASCII: before the line end; binary: after the value (before a NUL)
  std::size_t end = 0;         // one past the tag (its line end or terminator included)
};

// Where a tag could not be read, and what was expected there.
struct ScanError {
  std::size_t offset = 0;  // byte offset of the fault
  long line = 0;           // ASCII: 1-based line; 0 for binary
  std::string expected;
};

// Reads tags one after another from [pos, end) of the buffer. With `check`
// every value is validated against its code's kind (the reader's first pass);
// without it the bytes are trusted (a re-scan of a record already checked).
struct TagScanner {
  std::string_view bytes;
  Encoding encoding = Encoding::kAscii;
  std::size_t pos = 0;
  std::size_t end = 0;
  long line = 1;  // ASCII: line of the next code line
  bool check = true;
  // ASCII: short tags read at once; off, every tag takes the general path
  // (for tests that hold the two alike).
  bool shortPath = true;
};

// True and the next tag; false at the end of the range (error.expected empty)
// or on a fault (error filled, the scanner stays at the faulty tag).
HOST_API bool nextTag(TagScanner& s, Tag& tag, ScanError& error);

// The detected encoding of a whole file, and where its first tag starts.
Encoding detectEncoding(std::string_view bytes, std::size_t& firstTag);

// Value access. Text is the value as stored: ASCII without its line end,
// binary without its NUL. Numbers accept the stored text with surrounding
// blanks; false when the value is not a number of that kind.
std::string_view tagText(std::string_view bytes, const Tag& t);
std::string_view trimBlanks(std::string_view s);
bool tagDouble(std::string_view bytes, Encoding enc, const Tag& t, double& out);
bool tagInteger(std::string_view bytes, Encoding enc, const Tag& t, long long& out);
// ASCII: the code line exactly as stored, line end included.
std::string_view codeLine(std::string_view bytes, const Tag& t);

HOST_API bool parseDouble(std::string_view text, double& out);  // finite values only
bool parseInteger(std::string_view text, long long& out);
// Hex handle text (blanks trimmed) to its value; 0 when it is not a handle.
HOST_API std::uint64_t parseHandle(std::string_view text);

// Every tag of [begin, end), trusted (already checked), into `out`: the
// tags nextTag gives there unchecked, found from the line ends at once.
HOST_API void scanTrusted(std::string_view bytes, Encoding enc, std::size_t begin, std::size_t end,
                          std::vector<Tag>& out);

}  // namespace dxf
