// Helpers shared by the DXF tests: the shared corpus and reading files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/accounting.h"
#include "host/dxf/drawing_io.h"
#include "host/dxf/tags.h"
#include "tests/support/files.h"

namespace dxf_test {

inline std::filesystem::path corpusDir() {
  return std::filesystem::path(LINMEND_SOURCE_DIR) / ".." / "shared" / "corpus";
}

using test_support::slurp;

// Every .dxf file of the corpus, sorted; empty when the corpus is absent.
inline std::vector<std::string> corpusFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  if (!std::filesystem::is_directory(corpusDir(), ec)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(corpusDir(), ec)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (e.is_regular_file() && ext == ".dxf")
      files.push_back(std::filesystem::relative(e.path(), corpusDir()).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Calls f(bytes) for each ASCII drawing of the corpus, under a trace naming
// its file; false when the corpus is absent.
template <class F>
bool forEachAsciiCorpusDrawing(F&& f) {
  const std::vector<std::string> files = corpusFiles();
  for (const std::string& file : files) {
    std::string bytes = slurp(corpusDir() / file);
    if (bytes.compare(0, dxf::kBinarySentinel.size(), dxf::kBinarySentinel) == 0) continue;
    SCOPED_TRACE(file);
    f(bytes);
  }
  return !files.empty();
}

// Reads DXF text that the test expects to be valid.
inline std::unique_ptr<AcDbDatabase> readOk(std::string_view text,
                                            const std::string& name = "t.dxf") {
  DxfReadResult r = dxfReadDrawingFromBytes(text, name);
  EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->message() : "");
  return std::move(r.db);
}

// The first line where two texts differ, for readable failures.
inline std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "identical";
  long line = 1 + static_cast<long>(std::count(a.begin(), a.begin() + static_cast<long>(i), '\n'));
  return "first difference at byte " + std::to_string(i) + " (line " + std::to_string(line) +
         "): " + std::string(a.substr(i, 40)) + " | " + std::string(b.substr(i, 40));
}

}  // namespace dxf_test
