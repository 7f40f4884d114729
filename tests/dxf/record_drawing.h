// Small drawings written inline for the tests of the kinds the host carries
// as records: tags as "code value" pairs, one section of entities.
#pragma once

#include <string>

namespace dxf_test {

// Tags from "code value" pairs separated by ';'.
inline std::string tags(const std::string& pairs) {
  std::string out;
  std::size_t pos = 0;
  while (pos < pairs.size()) {
    std::size_t end = pairs.find(';', pos);
    if (end == std::string::npos) end = pairs.size();
    std::string pair = pairs.substr(pos, end - pos);
    std::size_t space = pair.find(' ');
    out += pair.substr(0, space) + "\n" + pair.substr(space + 1) + "\n";
    pos = end + 1;
  }
  return out;
}

// A drawing of one section of entities, and of blocks when given.
inline std::string drawing(const std::string& entities, const std::string& blocks = "") {
  std::string out;
  if (!blocks.empty()) out += "  0\nSECTION\n  2\nBLOCKS\n" + blocks + "  0\nENDSEC\n";
  return out + "  0\nSECTION\n  2\nENTITIES\n" + entities + "  0\nENDSEC\n  0\nEOF\n";
}

}  // namespace dxf_test
