// The save cadhost ships (dxfWriteFilesTogether with the drawing copied from
// its source file, the plot and the report beside it) under failing
// file-system calls, injected through the DxfFileOps seam: after every run
// each target holds its old bytes or its new ones, and any file left beside
// them is named in the message.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/db/database.h"
#include "host/db/entity.h"
#include "host/dxf/document.h"
#include "host/dxf/drawing_io.h"
#include "host/dxf/save.h"
#include "tests/faults/fault_support.h"

namespace {

// The injection state: plain globals, because DxfFileOps holds plain function
// pointers; under a lock, as a large output is written on a thread of its own.
struct Injection {
  long failAt = 0;          // fail the failAt-th call (1-based), 0: none
  bool persistent = false;  // and every call after it
  long calls = 0;
  long hits = 0;
  std::vector<std::string> log;  // "open", "writev", "copy", ... in order
  std::set<std::string> failed;  // the kinds of call that were failed
  long maxWrite = 0;             // > 0: no write passes more than this many bytes
  long failWritesAfter = -1;     // >= 0: writes fail once this many bytes went through
  long written = 0;
  // How the kernel copy from the source file behaves.
  enum class Copy { kPass, kUnsupported, kShort, kSourceEnds } copy = Copy::kPass;
  long copied = 0;  // bytes the copy passed
  // Written into at the first copy or read of it, as another program might.
  std::string changeSource;
  bool changed = false;
};
Injection gInjection;
std::mutex gInjectionLock;

bool fires(const char* what) {
  std::lock_guard<std::mutex> lock(gInjectionLock);
  gInjection.log.push_back(what);
  long n = ++gInjection.calls;
  bool fail = gInjection.failAt > 0 &&
              (n == gInjection.failAt || (gInjection.persistent && n > gInjection.failAt));
  if (fail) {
    ++gInjection.hits;
    gInjection.failed.insert(what);
    errno = EIO;
  }
  return fail;
}

// Another program's edit of the source: a byte in place, and a modification
// time a second on, so that it shows whatever the clock's tick.
void changeTheSource() {
  if (gInjection.changeSource.empty() || gInjection.changed) return;
  gInjection.changed = true;
  int fd = ::open(gInjection.changeSource.c_str(), O_WRONLY);
  if (fd < 0) return;
  (void)!::pwrite(fd, "X", 1, 4000);
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += 1;
  times[1] = times[0];
  ::futimens(fd, times);
  ::close(fd);
}

const DxfFileOps& real() { return dxfDefaultFileOps(); }

const DxfFileOps kInjecting = {
    [](const char* path, int flags, int mode) {
      return fires("open") ? -1 : real().open(path, flags, mode);
    },
    [](int fd, const struct iovec* parts, int count) -> long {
      if (fires("writev")) return -1;
      std::lock_guard<std::mutex> lock(gInjectionLock);
      if (gInjection.failWritesAfter >= 0 && gInjection.written >= gInjection.failWritesAfter) {
        errno = ENOSPC;
        return -1;
      }
      long most = gInjection.maxWrite > 0 ? gInjection.maxWrite : -1;
      if (gInjection.failWritesAfter >= 0) {
        long left = gInjection.failWritesAfter - gInjection.written;
        most = most < 0 ? left : std::min(most, left);
      }
      std::vector<struct iovec> cut(parts, parts + count);
      for (struct iovec& part : cut) {
        if (most < 0) break;
        part.iov_len = std::min<std::size_t>(part.iov_len, static_cast<std::size_t>(most));
        most -= static_cast<long>(part.iov_len);
      }
      long n = real().writev(fd, cut.data(), count);
      if (n > 0) gInjection.written += n;
      return n;
    },
    [](int from, std::uint64_t at, int to, unsigned long len) -> long {
      changeTheSource();
      if (fires("copy")) return -1;
      using Copy = Injection::Copy;
      switch (gInjection.copy) {
        case Copy::kUnsupported: return errno = EXDEV, -1;
        case Copy::kSourceEnds: return 0;
        case Copy::kShort: len = std::min(len, 4096ul); break;
        case Copy::kPass: break;
      }
      long n = real().copyRange(from, at, to, len);
      if (n > 0) gInjection.copied += n;
      return n;
    },
    [](int fd, void* into, unsigned long length, std::uint64_t offset) -> long {
      changeTheSource();
      return fires("read") ? -1 : real().readAt(fd, into, length, offset);
    },
    [](int fd) { return fires("fsync") ? -1 : real().fsync(fd); },
    [](int fd) {
      if (fires("close")) {
        real().close(fd);  // the descriptor is gone either way, as on Linux
        return -1;
      }
      return real().close(fd);
    },
    [](const char* from, const char* to) { return fires("link") ? -1 : real().link(from, to); },
    [](const char* from, const char* to) { return fires("rename") ? -1 : real().rename(from, to); },
    [](const char* path) { return fires("unlink") ? -1 : real().unlink(path); },
    [](const char* folder) { return fires("syncFolder") ? -1 : real().syncFolder(folder); },
};

class SaveFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    gInjection = Injection{};
    dxfSetFileOps(&kInjecting);
  }
  void TearDown() override {
    dxfSetFileOps(nullptr);
    db.reset();
  }
  // The drawing read from source.dxf, as it now is.
  void readSource() {
    db.reset();
    DxfReadResult read = dxfReadDrawing(source);
    ASSERT_TRUE(read.db) << read.error->message();
    db = std::move(read.db);
  }
  // Gives the LINEs with these handles colour 3.
  void recolour(std::initializer_list<std::uint64_t> handles) {
    for (std::uint64_t h : handles) {
      AcDbEntity* e = nullptr;
      ASSERT_EQ(acdbOpenAcDbEntity(e, db->getAcDbObjectId(AcDbHandle(h)), AcDb::kForWrite),
                Acad::eOk);
      EXPECT_EQ(e->setColorIndex(3), Acad::eOk);
      e->close();
    }
  }

  ScratchDir dir;
  std::string source = dir.file("source.dxf");
  std::unique_ptr<AcDbDatabase> db;
};

// The three targets of a run: the drawing and the plot replace files, the
// report is new. The plot, last, needs no backup; the drawing has one.
struct Target {
  std::string name;
  std::optional<std::string> oldBytes;  // none: absent before the save
  std::string newBytes;
};

// Every file-system call of the save failed in turn, once and from there on,
// with and without the source file changing during the save; from a small
// source, copied into memory, and from one large enough to be mapped, whose
// bytes the change reaches through the mapping.
class SaveFaultLoop : public SaveFaults, public ::testing::WithParamInterface<long> {};

INSTANTIATE_TEST_SUITE_P(CopiedAndMapped, SaveFaultLoop, ::testing::Values(2000L, 40000L));

TEST_P(SaveFaultLoop, EveryFailingCallLeavesEachTargetOldOrNewAndNamesWhatIsLeft) {
  const std::string sourceBytes = linesDrawing(GetParam());
  writeWholeFile(source, sourceBytes);
  // Changed records, so that the save writes, copies long unchanged runs
  // by the kernel and reads short ones a window at a time.
  auto prepared = [&] {
    readSource();
    recolour({0x100 + 300, 0x100 + 350, 0x100 + 1700});
  };
  prepared();
  EXPECT_EQ(db->sourceDocument()->bytes.mapped(), sourceBytes.size() >= dxf::kMapMinBytes);
  std::vector<Target> targets = {
      {"out.dxf", std::string("the earlier drawing\n"), dxfWriteDrawingToBytes(*db)},
      {"report.json", std::nullopt, "{\"report\": 1}\n"},
      {"plot.svg", std::string("<svg>earlier</svg>\n"), "<svg>new</svg>\n"}};
  auto outputs = [&] {
    return std::vector<DxfOutput>{dxfDrawingOutput(*db, dir.file("out.dxf")),
                                  {dir.file("report.json"), targets[1].newBytes},
                                  {dir.file("plot.svg"), targets[2].newBytes}};
  };
  auto reset = [&] {
    for (const std::string& name : folderEntries(dir.path))
      if (name != "source.dxf") std::remove(dir.file(name).c_str());
    for (const Target& t : targets)
      if (t.oldBytes) writeWholeFile(dir.file(t.name), *t.oldBytes);
  };

  // A run without faults gives the number of calls to fail.
  reset();
  ASSERT_FALSE(dxfWriteFilesTogether(outputs()));
  const long callsOfASave = gInjection.calls;
  const std::vector<std::string> cleanLog = gInjection.log;

  std::set<std::string> failedKinds;
  long runs = 0;
  for (bool changing : {false, true}) {
    for (bool persistent : {false, true}) {
      for (long n = 1; n <= callsOfASave + 1; ++n) {
        writeWholeFile(source, sourceBytes);
        prepared();
        reset();
        gInjection = Injection{};
        gInjection.failAt = n;
        gInjection.persistent = persistent;
        if (changing) gInjection.changeSource = source;
        std::vector<std::string> warnings;
        std::optional<DxfWriteError> error = dxfWriteFilesTogether(outputs(), &warnings);
        ++runs;
        const std::string context = std::string(changing ? "source changing, " : "") +
                                    (persistent ? "failing from call " : "failing call ") +
                                    std::to_string(n) + " (" +
                                    (n <= callsOfASave ? cleanLog[n - 1] : "none") + ")" +
                                    (error ? ": " + error->message : "");
        failedKinds.insert(gInjection.failed.begin(), gInjection.failed.end());
        std::string said = error ? error->message : "";
        for (const std::string& w : warnings) said += "\n" + w;
        if (changing && gInjection.changed) {
          EXPECT_TRUE(error) << context << ": the change went unnoticed";
        }
        if (gInjection.hits == 0 && !changing) {
          EXPECT_FALSE(error) << context;
          EXPECT_TRUE(warnings.empty()) << context;
        }
        for (const Target& t : targets) {
          const std::string path = dir.file(t.name);
          struct stat st;
          const bool present = ::stat(path.c_str(), &st) == 0;
          const std::string now = present ? readWholeFile(path) : "";
          const bool isOld = t.oldBytes ? present && now == *t.oldBytes : !present;
          const bool isNew = present && now == t.newBytes;
          EXPECT_TRUE(isOld || isNew) << context << ": " << t.name << " is neither old nor new";
          if (!error) {
            EXPECT_TRUE(isNew) << context << ": a save that succeeded left " << t.name << " old";
          } else if (isNew) {
            EXPECT_NE(said.find(path), std::string::npos)
                << context << ": " << t.name << " changed unannounced";
          }
        }
        for (const std::string& name : folderEntries(dir.path)) {
          if (name == "source.dxf" || name == "out.dxf" || name == "report.json" ||
              name == "plot.svg")
            continue;
          EXPECT_NE(said.find(dir.file(name)), std::string::npos)
              << context << ": " << name << " left unnamed";
        }
      }
    }
  }
  // Every kind of call the save makes was failed at least once.
  for (const char* kind : {"open", "writev", "copy", "read", "fsync", "close", "link", "rename",
                           "unlink", "syncFolder"}) {
    EXPECT_TRUE(failedKinds.count(kind)) << kind << " never failed in " << runs << " runs";
  }
}

// The case that lost data: the drawing's target replaced, the report's
// rename failing for good, so that the drawing's old content cannot be put
// back. Its second name is kept and named, and nothing claims it is as it was.
TEST_F(SaveFaults, ABackupThatCannotBePutBackIsKeptAndNamed) {
  writeWholeFile(source, linesDrawing(50));
  readSource();
  const std::string out = dir.file("out.dxf"), plot = dir.file("plot.svg");
  writeWholeFile(out, "the earlier drawing\n");
  ASSERT_FALSE(dxfWriteFilesTogether({dxfDrawingOutput(*db, out), {plot, "<svg/>"}}));
  const long callsOfASave = gInjection.calls;
  const long firstRename =
      std::find(gInjection.log.begin(), gInjection.log.end(), "rename") - gInjection.log.begin();
  const long renameOfPlot =
      std::find(gInjection.log.begin() + firstRename + 1, gInjection.log.end(), "rename") -
      gInjection.log.begin();
  ASSERT_LT(renameOfPlot, callsOfASave);

  writeWholeFile(out, "the earlier drawing\n");
  std::remove(plot.c_str());
  gInjection = Injection{};
  gInjection.failAt = renameOfPlot + 1;
  gInjection.persistent = true;
  std::optional<DxfWriteError> error =
      dxfWriteFilesTogether({dxfDrawingOutput(*db, out), {plot, "<svg/>"}});
  ASSERT_TRUE(error);
  EXPECT_EQ(error->path, plot);
  EXPECT_EQ(readWholeFile(out), dxfWriteDrawingToBytes(*db));
  std::vector<std::string> left;
  for (const std::string& name : folderEntries(dir.path))
    if (name != "source.dxf" && name != "out.dxf") left.push_back(name);
  ASSERT_EQ(left.size(), 2u) << error->message;  // the backup and the plot's temporary
  for (const std::string& name : left) {
    EXPECT_NE(error->message.find(dir.file(name)), std::string::npos) << error->message;
    if (name.find("before-save") != std::string::npos) {
      EXPECT_EQ(readWholeFile(dir.file(name)), "the earlier drawing\n");
    }
  }
  EXPECT_NE(error->message.find(out + " holds its new content"), std::string::npos)
      << error->message;
}

// Disk full at any point of the drawing's bytes: the target stays as it was.
TEST_F(SaveFaults, WriteFailingPartWayLeavesTheEarlierFile) {
  writeWholeFile(source, linesDrawing(2000));
  readSource();
  recolour({0x100 + 300, 0x100 + 1700});
  const std::string target = dir.file("drawing.dxf"), newBytes = dxfWriteDrawingToBytes(*db);
  for (long after : {0L, 1L, 4096L, static_cast<long>(newBytes.size()) - 1}) {
    writeWholeFile(target, "the earlier drawing\n");
    gInjection = Injection{};
    gInjection.failWritesAfter = after;
    gInjection.copy = Injection::Copy::kUnsupported;  // every byte written
    std::optional<DxfWriteError> error = dxfWriteDrawing(*db, target);
    ASSERT_TRUE(error) << "disk full after " << after << " bytes";
    EXPECT_EQ(readWholeFile(target), "the earlier drawing\n") << after;
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"drawing.dxf", "source.dxf"}))
        << after;
  }
}

// write() may take fewer bytes than asked without an error; the file must
// still be whole. The temporary file is flushed and closed before it is
// renamed over the target, and the folder is flushed after.
TEST_F(SaveFaults, ShortWritesGiveTheCompleteFileFlushedInOrder) {
  writeWholeFile(source, linesDrawing(2000));
  readSource();
  recolour({0x100 + 300});
  const std::string target = dir.file("drawing.dxf");
  gInjection.maxWrite = 7;
  gInjection.copy = Injection::Copy::kUnsupported;
  ASSERT_FALSE(dxfWriteDrawing(*db, target));
  EXPECT_EQ(readWholeFile(target), dxfWriteDrawingToBytes(*db));
  EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"drawing.dxf", "source.dxf"}));
  const std::vector<std::string>& log = gInjection.log;
  auto last = [&](const char* what) {
    return std::find(log.rbegin(), log.rend(), what).base() - log.begin() - 1;
  };
  auto first = [&](const char* what) {
    return std::find(log.begin(), log.end(), what) - log.begin();
  };
  ASSERT_LT(first("rename"), static_cast<long>(log.size()));
  EXPECT_LT(last("writev"), first("fsync"));
  EXPECT_LT(first("fsync"), first("close"));
  EXPECT_LT(first("close"), first("rename"));
  EXPECT_LT(first("rename"), first("syncFolder"));
}

// A drawing read from a file is saved by having the kernel copy its
// unchanged runs from that file. Whatever the copy does, the saved file is
// the complete drawing; if the source changes, the save fails (a mapped
// file) or writes the copy it holds. Each case runs on a small file, whose
// bytes are copied into memory, and on one large enough to be mapped.
class SaveFromSourceFile : public SaveFaults, public ::testing::WithParamInterface<long> {
 protected:
  void SetUp() override {
    SaveFaults::SetUp();
    sourceBytes = linesDrawing(GetParam());
    writeWholeFile(source, sourceBytes);
    readSource();
    mapped = db->sourceDocument()->bytes.mapped();
    target = dir.file("drawing.dxf");
    writeWholeFile(target, "the earlier drawing\n");
    // File times tick with the kernel's coarse clock (a few milliseconds):
    // a change made within the same tick as the read would not show.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  void expectEarlierFileAndSource() {
    EXPECT_EQ(readWholeFile(target), "the earlier drawing\n");
    EXPECT_EQ(folderEntries(dir.path), (std::vector<std::string>{"drawing.dxf", "source.dxf"}));
  }
  std::string sourceBytes, target;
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
  } cases[] = {{Copy::kPass, true},
               {Copy::kShort, true},
               {Copy::kUnsupported, false},
               {Copy::kSourceEnds, false}};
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
  EXPECT_EQ(gInjection.copied, 0);
  if (mapped) {
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("changed on disk"), std::string::npos) << error->message;
    expectEarlierFileAndSource();
  } else {
    ASSERT_FALSE(error) << error->message;
    EXPECT_EQ(readWholeFile(target), sourceBytes);
  }
}

TEST_P(SaveFromSourceFile, SourceChangedDuringTheSaveFailsIt) {
  gInjection.changeSource = source;
  std::optional<DxfWriteError> error = dxfWriteDrawing(*db, target);
  ASSERT_TRUE(gInjection.changed);
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("changed on disk"), std::string::npos) << error->message;
  expectEarlierFileAndSource();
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
