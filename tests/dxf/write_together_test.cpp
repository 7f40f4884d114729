// Writing files together through the one writer and its file-system seam:
// every file or none, pieces gathered and copied in order, faults undone.
#include "host/dxf/file_writer.h"
#include "host/dxf/save.h"
#include "tests/support/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::slurp;

namespace {

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("dxf-together-" + std::to_string(::getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string file(const char* name) const { return (path / name).string(); }
};

void put(const std::string& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Every file in the folder with its content.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = slurp(e.path().string());
  return out;
}

// Fails the n-th file-system call of any kind, counted from the arming.
long gCalls = 0;
long gFailAt = 0;
bool fails() { return ++gCalls == gFailAt; }
int fOpen(const char* p, int f, int m) {
  return fails() ? (errno = EACCES, -1) : dxfDefaultFileOps().open(p, f, m);
}
long fWritev(int fd, const struct iovec* parts, int count) {
  return fails() ? (errno = ENOSPC, -1) : dxfDefaultFileOps().writev(fd, parts, count);
}
int fFsync(int fd) { return fails() ? (errno = EIO, -1) : dxfDefaultFileOps().fsync(fd); }
int fClose(int fd) {
  int r = dxfDefaultFileOps().close(fd);  // the descriptor is gone either way
  return fails() ? (errno = EIO, -1) : r;
}
int fRename(const char* a, const char* b) {
  return fails() ? (errno = EXDEV, -1) : dxfDefaultFileOps().rename(a, b);
}
int fUnlink(const char* p) { return dxfDefaultFileOps().unlink(p); }  // the undo must work
int fLink(const char* a, const char* b) {
  return fails() ? (errno = EPERM, -1) : dxfDefaultFileOps().link(a, b);
}
long fCopyRange(int from, std::uint64_t at, int to, unsigned long n) {
  return fails() ? (errno = EIO, -1) : dxfDefaultFileOps().copyRange(from, at, to, n);
}
// A failed read of the source is made good from memory: no step that can fail.
long fReadAt(int fd, void* into, unsigned long n, std::uint64_t at) {
  return dxfDefaultFileOps().readAt(fd, into, n, at);
}
const DxfFileOps kFaulty = {fOpen,  fWritev, fCopyRange, fReadAt, fFsync,
                            fClose, fLink,   fRename,    fUnlink, dxfDefaultFileOps().syncFolder};

// The outputs written through `ops`, the default ones restored after.
std::optional<DxfWriteError> writtenWith(const DxfFileOps& ops,
                                         const std::vector<DxfOutput>& outputs) {
  dxfSetFileOps(&ops);
  std::optional<DxfWriteError> err = dxfWriteFilesTogether(outputs);
  dxfSetFileOps(nullptr);
  return err;
}

TEST(WriteOutputsTogether, WritesEveryFileAndLeavesNothingElse) {
  TempDir dir;
  put(dir.file("a.dxf"), "old a");
  std::vector<DxfOutput> outs = {{dir.file("a.dxf"), "new a"},
                                 {dir.file("b.svg"), "new b"},
                                 {dir.file("c.json"), std::string(100000, 'x')}};
  ASSERT_FALSE(dxfWriteFilesTogether(outs).has_value());
  EXPECT_EQ(listing(dir.path),
            (std::map<std::string, std::string>{
                {"a.dxf", "new a"}, {"b.svg", "new b"}, {"c.json", std::string(100000, 'x')}}));
}

TEST(WriteOutputsTogether, AnyFailedStepChangesNothing) {
  TempDir dir;
  put(dir.file("a.dxf"), "old a");
  put(dir.file("c.json"), "old c");
  const std::map<std::string, std::string> before = listing(dir.path);
  std::vector<DxfOutput> outs = {
      {dir.file("a.dxf"), "new a"}, {dir.file("b.svg"), "new b"}, {dir.file("c.json"), "new c"}};
  dxfSetFileOps(&kFaulty);
  long failures = 0;
  for (gFailAt = 1;; ++gFailAt) {
    gCalls = 0;
    std::optional<DxfWriteError> err = dxfWriteFilesTogether(outs);
    if (!err) break;  // this run met no fault: every step has been failed once
    ++failures;
    EXPECT_FALSE(err->message.empty());
    EXPECT_EQ(listing(dir.path), before) << "failing call " << gFailAt << ": " << err->message;
  }
  dxfSetFileOps(nullptr);
  // 3 x (open, write, fsync, close), 1 link (a.dxf; the last needs none), 3 renames
  EXPECT_EQ(failures, 16);
  EXPECT_EQ(slurp(dir.file("b.svg")), "new b");
}

TEST(WriteOutputsTogether, RefusesAFolderAndAMissingFolder) {
  TempDir dir;
  put(dir.file("a.dxf"), "old a");
  fs::create_directories(dir.path / "sub");
  for (const std::string& bad : {dir.file("sub"), dir.file("missing/x.svg")}) {
    std::optional<DxfWriteError> err =
        dxfWriteFilesTogether({{dir.file("a.dxf"), "new a"}, {bad, "x"}});
    ASSERT_TRUE(err.has_value()) << bad;
    EXPECT_EQ(err->path, bad);
    EXPECT_EQ(slurp(dir.file("a.dxf")), "old a");
  }
}

// A streamed output: pieces of every size, some above the write buffer, in
// order; a producer that throws fails the save, which leaves every target as it was.
TEST(WriteOutputsTogether, StreamsProducedPiecesAndUndoesAThrowingProducer) {
  TempDir dir;
  put(dir.file("a.dxf"), "old a");
  std::string expected;
  auto pieces = [&expected](const DxfPut& out) {
    expected.clear();
    for (std::size_t n : {std::size_t(3), std::size_t(0), std::size_t(5) << 20, std::size_t(700000),
                          std::size_t(700000), std::size_t(1) << 20, std::size_t(1)}) {
      std::string piece(n, static_cast<char>('a' + expected.size() % 26));
      expected += piece;
      out(piece);
    }
  };
  ASSERT_FALSE(dxfWriteFilesTogether({{dir.file("a.dxf"), "", pieces}, {dir.file("b.svg"), "b"}}));
  EXPECT_EQ(slurp(dir.file("a.dxf")), expected);

  // A piece that stands in another open file is copied from there; one
  // whose file ends early is finished from memory.
  std::string run(200000, 'r');
  for (std::size_t i = 0; i < run.size(); i += 997) run[i] = static_cast<char>('0' + i % 10);
  put(dir.file("source.dxf"), "head" + run);
  int fd = ::open(dir.file("source.dxf").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto copied = [&](const DxfPut& out) {
    out("<");
    out(DxfPiece(run, fd, 4));
    out(DxfPiece(run + "tail", fd, 4));  // four bytes beyond the file's end
    out(">");
  };
  ASSERT_FALSE(dxfWriteFilesTogether({{dir.file("c.dxf"), "", copied}}));
  ::close(fd);
  EXPECT_EQ(slurp(dir.file("c.dxf")), "<" + run + run + "tail>");

  const std::map<std::string, std::string> before = listing(dir.path);
  auto throwing = [](const DxfPut& out) {
    out("half");
    throw std::runtime_error("out of memory");
  };
  std::optional<DxfWriteError> thrown =
      dxfWriteFilesTogether({{dir.file("new.svg"), "n"}, {dir.file("a.dxf"), "", throwing}});
  ASSERT_TRUE(thrown.has_value());
  EXPECT_EQ(thrown->path, dir.file("a.dxf"));
  EXPECT_NE(thrown->message.find("out of memory"), std::string::npos) << thrown->message;
  EXPECT_EQ(listing(dir.path), before);
}

// Short runs of an open source file are copied from windows of it read a
// few pages at a time, not one read each: forward, back, across a window's
// end, and up to and past the file's end (finished from memory), as also when
// the reads fail.
long gReads = 0;
bool gReadsFail = false;
long fCountedRead(int fd, void* into, unsigned long length, std::uint64_t offset) {
  ++gReads;
  if (gReadsFail) return (errno = EIO, -1);
  return dxfDefaultFileOps().readAt(fd, into, length, offset);
}

TEST(WriteOutputsTogether, ShortRunsOfASourceFileAreReadAWindowAtATime) {
  TempDir dir;
  std::string file(600000, ' ');
  for (std::size_t i = 0; i < file.size(); ++i)
    file[i] = static_cast<char>('a' + (i * 13 + i / 1000) % 26);
  put(dir.file("source.dxf"), file);
  int fd = ::open(dir.file("source.dxf").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  auto produce = [&](std::string& expected) {
    return [&](const DxfPut& out) {
      expected.clear();
      auto run = [&](std::size_t at, std::size_t n, const std::string& beyond = "") {
        std::string bytes = file.substr(at, n) + beyond;  // as the file's mapping shows it
        out(DxfPiece(bytes, fd, at, false));
        expected += bytes;
      };
      for (std::size_t at = 0; at + 1300 < file.size(); at += 1300) {
        run(at, 1200);
        std::string inserted = "<" + std::to_string(at) + ">";
        out(inserted);
        expected += inserted;
      }
      run(100, 5000);                               // back to the start
      run(dxf::FileWriter::kWindowBytes - 10, 40);  // across where a window would end
      run(file.size() - 7, 7);                      // the last bytes
      run(file.size() - 3, 3, "past");              // the file ends early
    };
  };
  for (bool fail : {false, true}) {
    gReads = 0;
    gReadsFail = fail;
    DxfFileOps ops = dxfDefaultFileOps();
    ops.readAt = fCountedRead;
    std::string expected;
    std::optional<DxfWriteError> err =
        writtenWith(ops, {{dir.file("a.dxf"), "", produce(expected)}});
    ASSERT_FALSE(err.has_value()) << err->message;
    EXPECT_TRUE(slurp(dir.file("a.dxf")) == expected) << (fail ? "reads failing" : "reads working");
    EXPECT_GT(gReads, 0);
    if (!fail) {
      EXPECT_LE(gReads, static_cast<long>(file.size() / dxf::FileWriter::kWindowBytes) + 8);
    }
  }
  gReadsFail = false;
  ::close(fd);
}

// Pieces are gathered into few writes: lasting ones from where they lie,
// others copied first, however the writes fall short and however many
// pieces there are.
long gMostPerWrite = 0;  // 0: no limit
long fShortWritev(int fd, const struct iovec* parts, int count) {
  std::vector<struct iovec> cut(parts, parts + count);
  long left = gMostPerWrite;
  for (int i = 0; i < count && gMostPerWrite > 0; ++i) {
    cut[i].iov_len = std::min<long>(left, static_cast<long>(cut[i].iov_len));
    left -= static_cast<long>(cut[i].iov_len);
  }
  return dxfDefaultFileOps().writev(fd, cut.data(), count);
}

TEST(WriteOutputsTogether, GathersLastingAndPassingPiecesInOrder) {
  TempDir dir;
  std::string whole(24 << 20, ' ');
  for (std::size_t i = 0; i < whole.size(); ++i)
    whole[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  auto produce = [&whole](std::string& expected) {
    return [&whole, &expected](const DxfPut& out) {
      expected.clear();
      std::size_t at = 0;
      for (int k = 0; at < whole.size(); ++k) {
        // Pieces short enough to be copied, long enough to be written from where they lie, and
        // huge.
        std::size_t n = k % 5 == 0     ? 1
                        : k % 5 == 1   ? dxf::FileWriter::kMinLastingPart + 3000
                        : k % 500 == 7 ? (std::size_t(3) << 20)
                                       : 900;
        n = std::min(n, whole.size() - at);
        out(DxfPiece(std::string_view(whole).substr(at, n), -1, 0, true));  // lasting, and runs on
        expected.append(whole, at, n);
        at += n;
        if (k % 3 == 0) {
          std::string passing = "<" + std::to_string(k) + ">";  // gone after the call
          out(passing);
          expected += passing;
        }
        if (k == 2000) {
          std::string big((std::size_t(1) << 20) + 5, 'B');
          out(big);
          expected += big;
        }
      }
    };
  };
  for (long most : {0L, 4093L, 70000L}) {
    gMostPerWrite = most;
    DxfFileOps ops = dxfDefaultFileOps();
    ops.writev = fShortWritev;
    std::string expected;
    std::optional<DxfWriteError> err =
        writtenWith(ops, {{dir.file("a.dxf"), "", produce(expected)}});
    ASSERT_FALSE(err.has_value()) << err->message;
    EXPECT_TRUE(slurp(dir.file("a.dxf")) == expected) << "at most " << most << " bytes a write";
  }
  gMostPerWrite = 0;
}

// Lasting and passing pieces in turn until a gathered write is nearly full,
// then a passing one that fills it: its bytes must be in that write.
TEST(WriteOutputsTogether, APassingPieceThatEndsAGatheredWriteIsInIt) {
  TempDir dir;
  // Lasting pieces long enough to be written from where they lie.
  const std::size_t n = dxf::FileWriter::kMinLastingPart;
  std::string lasting(3 * n, ' ');
  for (std::size_t i = 0; i < lasting.size(); ++i) lasting[i] = static_cast<char>('a' + i % 26);
  std::string expected;
  auto produce = [&](const DxfPut& out) {
    expected.clear();
    for (int round = 0; round < 3; ++round) {
      std::size_t queued = 0;
      for (int k = 0; queued + n + 16 < dxf::FileWriter::kMaxQueued; ++k) {
        // Every other lasting piece from elsewhere, so that none runs on from the one before.
        std::string_view l = std::string_view(lasting).substr((k % 2) * 2 * n, n);
        out(DxfPiece(l, -1, 0, true));
        std::string passing = "<" + std::to_string(k) + ">";
        out(passing);
        expected.append(l).append(passing);
        queued += l.size() + passing.size();
      }
      std::string filling(dxf::FileWriter::kMaxQueued - queued + 100,
                          static_cast<char>('A' + round));
      out(filling);
      expected += filling;
    }
  };
  ASSERT_FALSE(dxfWriteFilesTogether({{dir.file("a.dxf"), "", produce}}));
  EXPECT_TRUE(slurp(dir.file("a.dxf")) == expected);
}

// A large output is written on a thread of its own while the next pieces are
// gathered: a write failing there, or the producer throwing meanwhile, still
// changes nothing.
TEST(WriteOutputsTogether, AFailureWhileWritingBehindChangesNothing) {
  TempDir dir;
  put(dir.file("a.dxf"), "earlier");
  const std::map<std::string, std::string> before = listing(dir.path);
  const std::string piece(4096, 'p');
  auto produce = [&piece](int throwAt) {
    return [&piece, throwAt](const DxfPut& out) {
      for (int k = 0; k < 8192; ++k) {  // 32 MB in 4 KB pieces: several gathered writes
        if (k == throwAt) throw std::runtime_error("the producer gave up");
        out(DxfPiece(piece, -1, 0, true));
      }
    };
  };
  DxfFileOps ops = dxfDefaultFileOps();
  ops.writev = fWritev;
  dxfSetFileOps(&ops);
  gCalls = 0;
  gFailAt = 3;
  std::optional<DxfWriteError> err = dxfWriteFilesTogether({{dir.file("a.dxf"), "", produce(-1)}});
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->message.find("cannot write"), std::string::npos) << err->message;
  EXPECT_EQ(listing(dir.path), before);

  gCalls = 0;
  gFailAt = 0;
  err = dxfWriteFilesTogether({{dir.file("a.dxf"), "", produce(5000)}});
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->message.find("the producer gave up"), std::string::npos) << err->message;
  EXPECT_EQ(listing(dir.path), before);
  dxfSetFileOps(nullptr);

  ASSERT_FALSE(dxfWriteFilesTogether({{dir.file("a.dxf"), "", produce(-1)}}));
  EXPECT_EQ(slurp(dir.file("a.dxf")).size(), std::size_t(8192) * 4096);
}

}  // namespace
