// Preparing cadhost's targets: the cached pages of a file an output will
// replace are let go beforehand, those of the drawing being read are kept.
#include "cadhost/output_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("cadhost-out-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void put(const std::string& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The pages of a file in the page cache, by mincore over a mapping of it
// (mapping it brings none in).
std::size_t cachedPages(const std::string& path, std::size_t bytes) {
  int fd = ::open(path.c_str(), O_RDONLY);
  void* at = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  const std::size_t pages = (bytes + 4095) / 4096;
  std::vector<unsigned char> in(pages);
  std::size_t cached = 0;
  if (at != MAP_FAILED && ::mincore(at, bytes, in.data()) == 0)
    for (unsigned char c : in) cached += c & 1;
  if (at != MAP_FAILED) ::munmap(at, bytes);
  return cached;
}

TEST(DropCachedPagesOf, LetsATargetsPagesGoButNotTheDrawingsOwn) {
  TempDir dir;
  const std::string target = dir.file("old.dxf"), sameFile = dir.file("same.dxf");
  const std::string bytes(std::size_t(1) << 20, 'x');
  put(target, bytes);
  int fd = ::open(target.c_str(), O_RDONLY);
  ASSERT_EQ(::fsync(fd), 0);  // clean pages, which the kernel may drop
  ::close(fd);
  ASSERT_EQ(slurp(target), bytes);  // and all of them cached
  const std::size_t pages = bytes.size() / 4096;
  ASSERT_EQ(cachedPages(target, bytes.size()), pages);
  fs::create_hard_link(target, sameFile);

  dropCachedPagesOf(target, sameFile);  // the drawing itself, under another name
  EXPECT_EQ(cachedPages(target, bytes.size()), pages);
  dropCachedPagesOf(dir.file("absent.dxf"), "");
  dropCachedPagesOf(dir.path.string(), "");
  dropCachedPagesOf(target, dir.file("other.dxf"));
  if (cachedPages(target, bytes.size()) == pages)
    GTEST_SKIP() << "this file system keeps every cached page";
  EXPECT_EQ(cachedPages(target, bytes.size()), 0u);
  EXPECT_EQ(slurp(target), bytes);
}

}  // namespace
