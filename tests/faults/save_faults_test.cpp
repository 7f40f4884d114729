// The atomic save under failing file-system calls, injected through
// DxfFileOps: every failure leaves the earlier target and no temporary file;
// short writes still give the complete file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/db/database.h"
#include "host/db/entity.h"
#include "host/dxf/document.h"
#include "host/dxf/drawing_io.h"
#include "tests/faults/fault_support.h"

namespace {

// The injection state: plain globals, because DxfFileOps holds plain function pointers.
struct Injection {
  long failAt = 0;           // fail the failAt-th call (1-based), 0: none
  bool persistent = false;   // and every call after it
  long calls = 0;
  long hits = 0;
  long maxWrite = 0;         // > 0: no write passes more than this many bytes
  long failWritesAfter = -1; // >= 0: writes fail once this many bytes went through
  long written = 0;
  std::vector<std::string> log;  // "open", "write", "fsync", ... in order
  // How the kernel copy from the source file behaves.
  enum class Copy { kPass, kUnsupported, kShort, kSourceEnds, kSourceChanges } copy = Copy::kPass;
  long copied = 0;           // bytes the copy passed
  std::string sourcePath;    // for kSourceChanges: written into during the copy
};
Injection gInjection;

bool fires(const char* what) {
  gInjection.log.push_back(what);
  long n = ++gInjection.calls;
  bool fail = gInjection.failAt > 0 &&
              (n == gInjection.failAt || (gInjection.persistent && n > gInjection.failAt));
  if (fail) {
    ++gInjection.hits;
    errno = EIO;
  }
  return fail;
}

const DxfFileOps kInjecting = {
    [](const char* path, int flags, int mode) {
      return fires("open") ? -1 : dxfDefaultFileOps().open(path, flags, mode);
    },
    [](int fd, const void* buf, unsigned long len) -> long {
      if (fires("write")) return -1;
      if (gInjection.failWritesAfter >= 0 && gInjection.written >= gInjection.failWritesAfter) {
        errno = ENOSPC;
        return -1;
      }
      if (gInjection.maxWrite > 0 && len > static_cast<unsigned long>(gInjection.maxWrite))
        len = static_cast<unsigned long>(gInjection.maxWrite);
      if (gInjection.failWritesAfter >= 0)
        len = std::min<unsigned long>(len, gInjection.failWritesAfter - gInjection.written);
      long n = dxfDefaultFileOps().write(fd, buf, len);
      if (n > 0) gInjection.written += n;
      return n;
    },
    [](int fd) { return fires("fsync") ? -1 : dxfDefaultFileOps().fsync(fd); },
    [](int fd) {
      if (fires("close")) {
        dxfDefaultFileOps().close(fd);  // the descriptor is gone either way, as on Linux
        return -1;
      }
      return dxfDefaultFileOps().close(fd);
    },
    [](const char* from, const char* to) {
      return fires("rename") ? -1 : dxfDefaultFileOps().rename(from, to);
    },
    [](const char* path) { return fires("unlink") ? -1 : dxfDefaultFileOps().unlink(path); },
    [](int from, std::uint64_t at, int to, unsigned long len) -> long {
      if (fires("copy")) return -1;
      using Copy = Injection::Copy;
      switch (gInjection.copy) {
        case Copy::kUnsupported: return errno = EXDEV, -1;
        case Copy::kSourceEnds: return 0;
        case Copy::kShort: len = std::min(len, 4096ul); break;
        case Copy::kSourceChanges: {
          int fd = ::open(gInjection.sourcePath.c_str(), O_WRONLY);
          if (fd >= 0) ::pwrite(fd, "X", 1, 10), ::close(fd);
          break;
        }
        case Copy::kPass: break;
      }
      long n = dxfDefaultFileOps().copyRange(from, at, to, len);
      if (n > 0) gInjection.copied += n;
      return n;
    },
};

class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    DxfReadResult read = dxfReadDrawingFromBytes(linesDrawing(2000), "in.dxf");
    ASSERT_TRUE(read.db) << read.error->message();
    db = std::move(read.db);
    newBytes = dxfWriteDrawingToBytes(*db);
    target = dir.file("drawing.dxf");
    writeWholeFile(target, oldBytes);
    gInjection = Injection{};
    dxfSetFileOps(&kInjecting);
  }
  void TearDown() override {
    dxfSetFileOps(nullptr);
    db.reset();
  }
  // The earlier target and the source, untouched, and nothing else in the folder.
  void expectEarlierFileAndSource() {
    EXPECT_EQ(readWholeFile(target), oldBytes);
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"drawing.dxf", "source.dxf"}));
  }
  // The earlier file, untouched, and nothing else in the folder.
  void expectEarlierFileOnly(const std::string& context) {
    EXPECT_EQ(readWholeFile(target), oldBytes) << context;
    EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"drawing.dxf"}) << context;
  }

  ScratchDir dir;
  std::unique_ptr<AcDbDatabase> db;
  std::string oldBytes = "the earlier drawing\n";
  std::string newBytes, target;
};

// Fails the first, second, ... file-system call of one save until a save
// meets no fault; each failed save must report and leave the earlier file.
TEST_F(SaveFaults, EveryFailingCallLeavesTheEarlierFile) {
  for (long n = 1;; ++n) {
    gInjection = Injection{};
    gInjection.failAt = n;
    std::optional<DxfWriteError> error = dxfWriteDrawing(*db, target);
    std::string context = "call " + std::to_string(n) + " (" +
                          (n <= static_cast<long>(gInjection.log.size()) ? gInjection.log[n - 1] : "none") + ")";
    if (gInjection.hits == 0) {
      ASSERT_FALSE(error) << context;
      EXPECT_EQ(readWholeFile(target), newBytes);
      EXPECT_GE(n, 5) << "a save needs at least open, write, fsync, close and rename";
      break;
    }
    // A failed unlink of the temporary file after a successful rename is
    // not a failed save; any other failing call must be reported.
    if (!error) {
      EXPECT_EQ(gInjection.log[n - 1], "unlink") << context;
      EXPECT_EQ(readWholeFile(target), newBytes) << context;
      writeWholeFile(target, oldBytes);
      continue;
    }
    EXPECT_EQ(error->path, target) << context;
    EXPECT_FALSE(error->message.empty()) << context;
    if (gInjection.log[n - 1] == "unlink") continue;  // the cleanup itself failed
    expectEarlierFileOnly(context);
    ASSERT_LT(n, 100000) << "the save never got through";
  }
}

// With every call failing from the N-th on, even the cleanup cannot run; the
// target must still be the earlier file.
TEST_F(SaveFaults, PersistentFailureNeverTouchesTheTarget) {
  ASSERT_FALSE(dxfWriteDrawing(*db, target));
  const long callsOfASave = gInjection.calls;
  writeWholeFile(target, oldBytes);
  for (long n = 1; n <= callsOfASave; ++n) {
    gInjection = Injection{};
    gInjection.failAt = n;
    gInjection.persistent = true;
    std::optional<DxfWriteError> error = dxfWriteDrawing(*db, target);
    ASSERT_TRUE(error) << "call " << n;
    EXPECT_EQ(readWholeFile(target), oldBytes) << "call " << n;
    for (const std::string& name : folderEntries(dir.path))
      if (name != "drawing.dxf") std::remove(dir.file(name).c_str());
  }
}

TEST_F(SaveFaults, WriteFailingPartWayLeavesTheEarlierFile) {
  for (long after : {0L, 1L, 4096L, static_cast<long>(newBytes.size()) - 1}) {
    gInjection = Injection{};
    gInjection.failWritesAfter = after;
    std::optional<DxfWriteError> error = dxfWriteDrawing(*db, target);
    ASSERT_TRUE(error) << "disk full after " << after << " bytes";
    expectEarlierFileOnly("disk full after " + std::to_string(after) + " bytes");
  }
}

// write() may take fewer bytes than asked without an error; the file must still be whole.
TEST_F(SaveFaults, ShortWritesStillGiveTheCompleteFile) {
  gInjection.maxWrite = 7;
  ASSERT_FALSE(dxfWriteDrawing(*db, target));
  EXPECT_EQ(readWholeFile(target), newBytes);
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"drawing.dxf"});
}

// The temporary file sits beside the target, and is flushed before it is renamed over it.
TEST_F(SaveFaults, FlushesBeforeTheRename) {
  ASSERT_FALSE(dxfWriteDrawing(*db, target));
  const std::vector<std::string>& log = gInjection.log;
  auto at = [&](const char* what) { return std::find(log.begin(), log.end(), what) - log.begin(); };
  ASSERT_LT(at("rename"), static_cast<long>(log.size()));
  EXPECT_LT(at("fsync"), at("rename"));
  EXPECT_LT(at("close"), at("rename"));
  EXPECT_LT(at("write"), at("fsync"));
}

TEST_F(SaveFaults, FolderThatCannotHoldFilesIsAnError) {
  dxfSetFileOps(nullptr);
  // Tests may run as root, whom permissions do not stop: a folder that is a
  // regular file cannot hold the temporary file for anyone.
  for (const std::string& bad : {target + "/inside.dxf", dir.file("missing/drawing.dxf")}) {
    std::optional<DxfWriteError> error = dxfWriteDrawing(*db, bad);
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(error->path, bad);
    expectEarlierFileOnly(bad);
  }
}

// A drawing read from a file is saved by having the kernel copy its
// unchanged runs from that file. Whatever the copy does, the saved file is
// the complete drawing; if the source changes under the save, the save fails
// and the target keeps its earlier content. Each case runs on a small file,
// whose bytes are copied into memory, and on one large enough to be mapped.
class SaveFromSourceFile : public SaveFaults, public ::testing::WithParamInterface<long> {
 protected:
  void SetUp() override {
    SaveFaults::SetUp();
    sourceBytes = linesDrawing(GetParam());
    source = dir.file("source.dxf");
    writeWholeFile(source, sourceBytes);
    DxfReadResult read = dxfReadDrawing(source);
    ASSERT_TRUE(read.db) << read.error->message();
    db = std::move(read.db);
    mapped = db->sourceDocument()->bytes.mapped();
    gInjection.sourcePath = source;
    // File times tick with the kernel's coarse clock (a few milliseconds):
    // a change made within the same tick as the read would not show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string source, sourceBytes;
  bool mapped = false;
};

INSTANTIATE_TEST_SUITE_P(CopiedAndMapped, SaveFromSourceFile, ::testing::Values(4000L, 50000L));

TEST_P(SaveFromSourceFile, LargeFilesAreMapped) {
  EXPECT_EQ(mapped, sourceBytes.size() >= dxf::kMapMinBytes) << sourceBytes.size();
}

TEST_P(SaveFromSourceFile, EveryCopyOutcomeGivesTheCompleteDrawing) {
  using Copy = Injection::Copy;
  struct Case {
    Copy copy;
    bool copies;  // some bytes pass through the kernel copy
  } cases[] = {{Copy::kPass, true}, {Copy::kShort, true}, {Copy::kUnsupported, false}, {Copy::kSourceEnds, false}};
  for (const Case& c : cases) {
    gInjection = Injection{};
    gInjection.copy = c.copy;
    ASSERT_FALSE(dxfWriteDrawing(*db, target)) << static_cast<int>(c.copy);
    EXPECT_EQ(readWholeFile(target), sourceBytes) << static_cast<int>(c.copy);
    EXPECT_EQ(gInjection.copied > 0, c.copies) << static_cast<int>(c.copy);
    if (c.copy == Copy::kPass) {
      EXPECT_LT(gInjection.written, gInjection.copied);
    }
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"drawing.dxf", "source.dxf"}));
  }
}

// A copy in memory still holds the drawing and is written from; a mapped
// file's bytes are gone with the change, and the save says so and writes nothing.
TEST_P(SaveFromSourceFile, SourceChangedBeforeTheSave) {
  std::string changed = sourceBytes;
  changed[10] = 'X';
  writeWholeFile(source, changed);
  std::optional<DxfWriteError> error = dxfWriteDrawing(*db, target);
  long pieces = 0;
  bool whole = dxfWriteDrawingPieces(*db, [&](const DxfPiece&) { ++pieces; });
  EXPECT_EQ(gInjection.copied, 0);
  if (mapped) {
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("changed on disk"), std::string::npos) << error->message;
    expectEarlierFileAndSource();
    EXPECT_FALSE(whole);
    EXPECT_EQ(pieces, 0);
  } else {
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(readWholeFile(target), sourceBytes);
    EXPECT_TRUE(whole);
  }
}

TEST_P(SaveFromSourceFile, SourceChangedDuringTheSaveFailsIt) {
  gInjection.copy = Injection::Copy::kSourceChanges;
  std::optional<DxfWriteError> error = dxfWriteDrawing(*db, target);
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("changed"), std::string::npos) << error->message;
  expectEarlierFileAndSource();
}

// The piece interface a host program writes with: runs name the source file,
// and a change while they are handed over is reported.
TEST_P(SaveFromSourceFile, PiecesNameTheSourceAndReportItsChange) {
  std::string whole;
  long fromSource = 0;
  auto collect = [&](const DxfPiece& p) {
    whole += p.bytes;
    if (p.sourceFd >= 0) {
      ++fromSource;
      EXPECT_EQ(sourceBytes.substr(p.sourceOffset, p.bytes.size()), p.bytes);
    }
  };
  EXPECT_TRUE(dxfWriteDrawingPieces(*db, collect));
  EXPECT_EQ(whole, sourceBytes);
  EXPECT_GT(fromSource, 0);

  whole.clear();
  bool changed = false;
  EXPECT_FALSE(dxfWriteDrawingPieces(*db, [&](const DxfPiece& p) {
    collect(p);
    if (p.sourceFd >= 0 && !changed) {
      changed = true;
      std::string edited = sourceBytes;
      edited[10] = 'X';
      writeWholeFile(source, edited);
    }
  }));
  EXPECT_TRUE(changed);
}

// Saving over the file it was read from replaces its name. The first save
// copies from the file as read; by the second its old inode has been
// unlinked (its change time moved, its bytes still those read), so the
// drawing comes from memory: the copy, or the mapping of that inode.
TEST_P(SaveFromSourceFile, SavingOverTheSourceTwiceGivesTheDrawingBothTimes) {
  for (int round = 0; round < 2; ++round) {
    gInjection = Injection{};
    std::optional<DxfWriteError> error = dxfWriteDrawing(*db, source);
    ASSERT_FALSE(error) << round << ": " << error->message;
    EXPECT_EQ(readWholeFile(source), sourceBytes) << round;
    EXPECT_EQ(gInjection.copied > 0, round == 0) << round;
  }
}

// Changed records are written from the file's bytes long after the reader
// let them go: the save is the one of the same drawing read from memory.
TEST_P(SaveFromSourceFile, EditedRecordsAreWrittenFromTheFileAsRead) {
  DxfReadResult copy = dxfReadDrawingFromBytes(sourceBytes, "copy.dxf");
  ASSERT_TRUE(copy.db);
  for (AcDbDatabase* d : {db.get(), copy.db.get()}) {
    for (std::uint64_t h : {0x100ull, 0x100ull + GetParam() / 2, 0x100ull + GetParam() - 1}) {
      AcDbObjectId id = d->getAcDbObjectId(AcDbHandle(h));
      AcDbEntity* e = nullptr;
      ASSERT_EQ(acdbOpenAcDbEntity(e, id, AcDb::kForWrite), Acad::eOk);
      EXPECT_EQ(e->setColorIndex(3), Acad::eOk);
      e->close();
    }
  }
  ASSERT_FALSE(dxfWriteDrawing(*db, target));
  std::string saved = readWholeFile(target);
  EXPECT_NE(saved, sourceBytes);
  EXPECT_TRUE(saved == dxfWriteDrawingToBytes(*copy.db));
}

}  // namespace
