// The atomic save through the file-system seam, and new drawings.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "dxf_test_support.h"
#include "fixture_drawing.h"
#include "host/ads/ads.h"
#include "host/db/database.h"
#include "host/dxf/file_writer.h"
#include "host/dxf/save.h"

namespace {

namespace fs = std::filesystem;

// File operations that fail at one chosen step.
enum class Step { kNone, kOpen, kWrite, kPartialWrite, kFsync, kClose, kRename };
// Every fake below reads this, and it outlives a test, so TearDown sets it back to kNone even when
// an ASSERT has left a test early.
Step gFailAt = Step::kNone;
// Counts the calls of fakeWritev so that kPartialWrite can tell the first from the later ones. It
// must be zeroed before each save.
long gWrites = 0;

// The comma expression sets errno and then yields -1, which is how the system call itself reports
// a failure. The other fakes do the same.
int fakeOpen(const char* p, int f, int m) {
  if (gFailAt == Step::kOpen) return errno = EACCES, -1;
  return dxfDefaultFileOps().open(p, f, m);
}
long fakeWritev(int fd, const struct iovec* parts, int count) {
  ++gWrites;
  if (gFailAt == Step::kWrite) return errno = ENOSPC, -1;
  if (gFailAt == Step::kPartialWrite) {
    // A short count is not an error in itself, so the saver meets the full disk only when it calls
    // again for the rest.
    if (gWrites > 1) return errno = ENOSPC, -1;
    struct iovec half = parts[0];  // half of the first part, then the disk is full
    half.iov_len /= 2;
    return dxfDefaultFileOps().writev(fd, &half, 1);
  }
  return dxfDefaultFileOps().writev(fd, parts, count);
}
int fakeFsync(int fd) {
  if (gFailAt == Step::kFsync) return errno = EIO, -1;
  return dxfDefaultFileOps().fsync(fd);
}
// The real close runs first even when a failure is to be reported, or the loop over the steps
// would leak a descriptor.
int fakeClose(int fd) {
  int r = dxfDefaultFileOps().close(fd);
  if (gFailAt == Step::kClose) return errno = EIO, -1;
  return r;
}
// The failure comes before anything is renamed, so the finished temporary is still in the folder
// for the saver to remove.
int fakeRename(const char* a, const char* b) {
  if (gFailAt == Step::kRename) return errno = EXDEV, -1;
  return dxfDefaultFileOps().rename(a, b);
}
// Filled by position, so the entries must keep the order of the fields of DxfFileOps. Operations
// without a fake are the default ones.
const DxfFileOps kFakeOps{fakeOpen,
                          fakeWritev,
                          dxfDefaultFileOps().copyRange,
                          dxfDefaultFileOps().readAt,
                          fakeFsync,
                          fakeClose,
                          dxfDefaultFileOps().link,
                          fakeRename,
                          dxfDefaultFileOps().unlink,
                          dxfDefaultFileOps().syncFolder};

class AtomicSave : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("dxf_save_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    target = dir / "drawing.dxf";
    // The unnamed stream is destroyed at the end of this statement, so the text is on file before
    // a save starts.
    std::ofstream(target) << "the earlier file\n";
    dxfSetFileOps(&kFakeOps);
  }
  void TearDown() override {
    dxfSetFileOps(nullptr);
    gFailAt = Step::kNone;
    fs::remove_all(dir);
  }
  // A directory iterator gives names in no set order. The callers compare with a list of one name,
  // where that does not matter.
  std::vector<std::string> filesInDir() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path dir, target;
};

TEST_F(AtomicSave, EveryFailingStepLeavesTheTargetAndNoTemporary) {
  auto db = dxf_test::readOk(dxf_test::kRoadDrawing);
  ASSERT_TRUE(db);
  for (Step step : {Step::kOpen, Step::kWrite, Step::kPartialWrite, Step::kFsync, Step::kClose,
                    Step::kRename}) {
    SCOPED_TRACE(static_cast<int>(step));
    gFailAt = step;
    // Without this the count left by the kWrite round would make the first write of the
    // kPartialWrite round number 2 or more, and it would fail at once instead of writing half.
    gWrites = 0;
    std::optional<DxfWriteError> err = dxfWriteDrawing(*db, target.string());
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->path, target.string());
    EXPECT_FALSE(err->message.empty());
    EXPECT_EQ(dxf_test::slurp(target), "the earlier file\n");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"drawing.dxf"});
  }
  // The same database and the same operations now succeed, which shows that the errors above came
  // from the chosen step alone.
  gFailAt = Step::kNone;
  ASSERT_FALSE(dxfWriteDrawing(*db, target.string()));
  EXPECT_EQ(dxf_test::slurp(target), std::string(dxf_test::kRoadDrawing));
  EXPECT_EQ(filesInDir(), std::vector<std::string>{"drawing.dxf"});
}

TEST_F(AtomicSave, UnwritableFolderIsAnError) {
  auto db = dxf_test::readOk(dxf_test::kRoadDrawing);
  ASSERT_TRUE(db);
  // No step is set to fail here: the error comes from the real open, as the folder "missing" was
  // not created.
  std::optional<DxfWriteError> err = dxfWriteDrawing(*db, (dir / "missing" / "x.dxf").string());
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->message.find("No such file"), std::string::npos) << err->message;
}

// A new drawing: written whole as AC1015, read back by this reader and by the
// independent one, with entities and an application added by commands.
class NewDrawing : public ::testing::Test {};

// The disk's writes are started step by step over what was written, each
// byte once and in order, however the writes and copies fall.
std::vector<std::pair<std::uint64_t, std::uint64_t>> gStarted;
void recordStart(int, std::uint64_t from, std::uint64_t length) {
  gStarted.emplace_back(from, length);
}
// Moves no bytes and only reports a count, at most 3 << 20 (3145728) a call, so the copying loop
// has to go on from a short count.
long fakeCopy(int, std::uint64_t, int, unsigned long length) {
  // The kernel may copy less than asked.
  return static_cast<long>(std::min<unsigned long>(length, 3 << 20));
}

TEST(WriteBack, StartsEveryFullStepOnceAndInOrder) {
  const std::size_t kStep = kDxfWriteBackStep;
  struct Case {
    std::vector<std::size_t> writes;  // 0: a copy of 20 steps and a half instead
  };
  // The first case adds up to exactly one step, reached only by its last single byte. The last
  // case crosses a step in the middle of a write, as do the 7 bytes after an unaligned copy if
  // they reach one.
  for (const Case& c : std::vector<Case>{{{1, kStep - 2, 1}},
                                         {{kStep * 3 + 5}},
                                         {{100, 0, 7}},
                                         {{kStep / 3, kStep / 3, kStep / 3, kStep / 3, kStep}}}) {
    gStarted.clear();
    DxfWriteBack wb;
    wb.fd = 7;
    wb.start = recordStart;
    for (std::size_t n : c.writes) {
      if (n == 0) {
        std::size_t copied = dxfCopyFromSource(fakeCopy, 3, 0, 7, kStep * 20 + kStep / 2, &wb);
        EXPECT_EQ(copied, kStep * 20 + kStep / 2);
      } else {
        wb.wrote(n);
      }
    }
    // Each start must begin where the one before ended, so a gap, an overlap or a swapped order
    // fails at the first range concerned.
    std::uint64_t next = 0;
    for (auto [from, length] : gStarted) {
      EXPECT_EQ(from, next);
      EXPECT_GE(length, kStep);
      next = from + length;
    }
    EXPECT_EQ(next, wb.started);
    // Less than a step may be left waiting: after kStep * 3 + 5 bytes, more than kStep * 2 + 5
    // must have been started.
    EXPECT_LT(wb.written - wb.started, kStep) << "a full step was never started";
  }
  // Without a file nothing is started.
  gStarted.clear();
  DxfWriteBack none;
  none.start = recordStart;
  none.wrote(kStep * 4);
  EXPECT_TRUE(gStarted.empty());
}

TEST_F(NewDrawing, HasTheDefaultTablesAndTakesNewRecords) {
  std::unique_ptr<AcDbDatabase> db = dxfNewDrawing();
  ASSERT_TRUE(db);
  EXPECT_FALSE(db->modelSpaceId().isNull());
  EXPECT_FALSE(db->paperSpaceId().isNull());
  EXPECT_FALSE(db->layerId("0").isNull());
  EXPECT_FALSE(db->regAppId("ACAD").isNull());
  for (const char* lt : {"ByBlock", "ByLayer", "Continuous"})
    EXPECT_FALSE(db->linetypeId(lt).isNull()) << lt;
  // Taken before anything is added, and used again at the end as the drawing with no entities.
  std::string empty = dxfWriteDrawingToBytes(*db);
  EXPECT_NE(empty.find("$ACADVER\n  1\nAC1015\n"), std::string::npos);

  // acdbRegApp takes no database, so the new drawing has to be the current one before the name is
  // registered.
  hostSetCurDwg(db.get());
  ASSERT_EQ(acdbRegApp("LINMEND"), RTNORM);
  AcDbObject* msObj = nullptr;
  ASSERT_EQ(acdbOpenAcDbObject(msObj, db->modelSpaceId(), AcDb::kForWrite), Acad::eOk);
  auto* ms = AcDbBlockTableRecord::cast(msObj);
  auto* line = new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(10, 0.1, 0));
  line->setColorIndex(3);
  ASSERT_EQ(ms->appendAcDbEntity(line), Acad::eOk);
  // The list stays the caller's after setXData, hence the release below.
  resbuf* rb = acutBuildList(1001, "LINMEND", 1000, "piece", 0);
  EXPECT_EQ(line->setXData(rb), Acad::eOk);
  acutRelRb(rb);
  std::string lineHandle = line->handle().asText();
  line->close();
  auto* pl = new AcDbPolyline();
  pl->addVertexAt(0, AcGePoint2d(0, 0));
  // A bulge is the tangent of a quarter of the arc's angle, so 1.0 makes the segment from (1,0) to
  // (1,1) a half circle.
  pl->addVertexAt(1, AcGePoint2d(1, 0), 1.0);
  pl->addVertexAt(2, AcGePoint2d(1, 1));
  ASSERT_EQ(ms->appendAcDbEntity(pl), Acad::eOk);
  pl->close();
  ms->close();
  hostSetCurDwg(nullptr);

  std::string out = dxfWriteDrawingToBytes(*db);
  auto back = dxf_test::readOk(out);
  ASSERT_TRUE(back);
  AcDbObject* o = nullptr;
  // The line is found by its handle, since an object id belongs to the database it came from.
  ASSERT_EQ(
      acdbOpenAcDbObject(o, back->getAcDbObjectId(AcDbHandle(lineHandle.c_str())), AcDb::kForRead),
      Acad::eOk);
  auto* again = AcDbLine::cast(o);
  ASSERT_NE(again, nullptr);
  // Compared exactly on purpose: 0.1 has no exact binary form, so the written digits must read
  // back to the same double.
  EXPECT_EQ(again->endPoint().y, 0.1);
  EXPECT_EQ(again->colorIndex(), 3);
  ASSERT_EQ(again->xDataEntries().size(), 1u);
  EXPECT_EQ(again->xDataEntries()[0].items[0].text, "piece");
  o->close();
  // The seed must lie past the handles in use, or a later object could be given the line's handle.
  EXPECT_GT(back->handseed().value(), AcDbHandle(lineHandle.c_str()).value());

  if (std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0)
    GTEST_SKIP() << "no python3-ezdxf";
  fs::path path = fs::temp_directory_path() / ("dxf_new_" + std::to_string(::getpid()) + ".dxf");
  // Pointers rather than copies, so that the address tells below which drawing is being checked.
  for (const std::string* text : {&empty, &out}) {
    std::ofstream(path, std::ios::binary) << *text;
    std::string cmd =
        "/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); a=d.audit();"
        " print(d.dxfversion, len(a.errors), len(a.fixes), len(d.modelspace()))\" " +
        path.string() + " > " + path.string() + ".out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dxf_test::slurp(path.string() + ".out");
    std::string verdict = dxf_test::slurp(path.string() + ".out");
    // The numbers are errors, fixes and model-space entities: none in the empty drawing, the line
    // and the polyline in the other.
    EXPECT_EQ(verdict, text == &empty ? "AC1015 0 0 0\n" : "AC1015 0 0 2\n");
  }
  fs::remove(path);
  fs::remove(path.string() + ".out");
}

}  // namespace
