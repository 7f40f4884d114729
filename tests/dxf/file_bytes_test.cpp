// A drawing file's bytes, read into memory or mapped: a reader sees the
// file with a NUL after it, however much of the memory behind it was let go.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/dxf/file_bytes.h"
#include "host/dxf/tags.h"

namespace {

// The kilobytes of the mapping that holds `at` that are resident, from
// /proc/self/smaps; -1 when it is not found.
long residentKb(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  auto address = reinterpret_cast<std::uintptr_t>(at);
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
      inside = from <= address && address < to;
      continue;
    }
    long kb = 0;
    if (inside && std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1) return kb;
  }
  return -1;
}

std::string patterned(std::size_t size) {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('0' + (i * 7919 + i / 4096) % 64);
  return s;
}

TEST(FileBytes, ReadOrMappedTheBytesAreTheFileAfterAnyRelease) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("file-bytes-" + std::to_string(::getpid())))
          .string();
  // Below the mapping size, at it, and ending on a page's end and inside one.
  for (std::size_t size :
       {dxf::kMapMinBytes - 1, dxf::kMapMinBytes, dxf::kMapMinBytes + 3 * page + 123}) {
    const std::string content = patterned(size);
    {
      std::ofstream out(path, std::ios::binary);
      out << content;
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    dxf::FileBytes bytes;
    ASSERT_TRUE(bytes.readAll(fd, size));
    ::close(fd);
    const bool mapped = size >= dxf::kMapMinBytes;
    EXPECT_EQ(bytes.mapped(), mapped) << size;
    ASSERT_EQ(bytes.size(), size);
    EXPECT_TRUE(std::string_view(bytes) == content) << size;
    EXPECT_EQ(bytes.data()[size], '\0') << size;
    if (mapped) {
      EXPECT_GT(residentKb(bytes.data()), long(size / 2048)) << size;  // read through once
    }

    // Let go of everything but a page at each end: the middle comes back
    // from the file, and a copy in memory keeps every byte.
    bytes.release(page / 2, size - page / 2);
    if (mapped) {
      EXPECT_LT(residentKb(bytes.data()), long(4 * page / 1024)) << size;
    }
    EXPECT_TRUE(std::string_view(bytes) == content) << size;
    bytes.release(0, size);
    EXPECT_TRUE(std::string_view(bytes) == content) << size;
    EXPECT_EQ(bytes.data()[size], '\0') << size;

    // A copy of a mapping no longer follows the file.
    bytes.keepCopy();
    EXPECT_FALSE(bytes.mapped());
    {
      std::ofstream out(path, std::ios::binary);
      out << std::string(size, 'x');
    }
    EXPECT_TRUE(std::string_view(bytes) == content) << size;
  }
  std::filesystem::remove(path);
}

// A pipe has no size to trust: its bytes are refused past a line of
// kMaxStreamLine (binary DXF, which has no lines, aside), and a file of the
// same bytes is read whole.
TEST(FileBytes, APipeIsBoundedByLineLength) {
  const std::string sentinel(dxf::kBinarySentinel);
  struct Case {
    const char* name;
    std::string bytes;
    bool readFromPipe;
  };
  const std::vector<Case> cases = {
      {"a line one byte too long", std::string(dxf::kMaxStreamLine + 1, 'x'), false},
      {"a line of the longest length", std::string(dxf::kMaxStreamLine, 'x') + "\n", true},
      {"short lines", "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n", true},
      {"binary DXF without line ends", sentinel + std::string(dxf::kMaxStreamLine + 4096, '\0'),
       true},
  };
  // The reader closes its end early: the writer then sees EPIPE, not a signal.
  struct IgnorePipeSignal {
    void (*old)(int) = ::signal(SIGPIPE, SIG_IGN);
    ~IgnorePipeSignal() { ::signal(SIGPIPE, old); }
  } ignore;
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < c.bytes.size()) {
        ssize_t n = ::write(fds[1], c.bytes.data() + done, c.bytes.size() - done);
        if (n <= 0) break;  // the reader gave up and closed its end
        done += static_cast<std::size_t>(n);
      }
      ::close(fds[1]);
    });
    dxf::FileBytes bytes;
    errno = 0;
    bool read = bytes.readAll(fds[0], 0, true);
    int err = errno;
    ::close(fds[0]);
    writer.join();
    EXPECT_EQ(read, c.readFromPipe) << c.name;
    if (read)
      EXPECT_EQ(bytes.size(), c.bytes.size()) << c.name;
    else
      EXPECT_EQ(err, EFBIG) << c.name;
  }
}

}  // namespace
