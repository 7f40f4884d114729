// The entities of a large drawing are parsed by several threads and added in
// file order, and boxed for the spatial index by several threads, while they
// are read or when the index is first asked: whatever
// the number of threads, the database, the index's answers, the saved file
// and any error are those of the work done in order.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "dxf_test_support.h"
#include "fixture_drawing.h"
#include "host/ads/ads.h"
#include "host/db/database.h"
#include "host/work_threads.h"

namespace {

// Everything a reading decides about each object, one line per slot.
std::string describe(AcDbDatabase& db) {
  std::ostringstream out;
  for (std::uint32_t slot = 0; slot < db.slotCount(); ++slot) {
    AcDbObject* obj = nullptr;
    if (acdbOpenAcDbObject(obj, db.idAt(slot), AcDb::kForRead, true) != Acad::eOk) {
      out << slot << " unopenable\n";
      continue;
    }
    out << slot << " " << obj->isA()->name() << " " << obj->handle().asText() << " owner "
        << obj->ownerId().handle().asText() << " xdata " << obj->xDataEntries().size();
    if (auto* e = AcDbEntity::cast(obj)) {
      AcDbExtents ext;
      if (e->getGeomExtents(ext) == Acad::eOk)
        out << " box " << ext.minPoint().x << "," << ext.minPoint().y << " " << ext.maxPoint().x
            << "," << ext.maxPoint().y;
      out << " layer " << e->layerName() << " colour " << e->colorIndex();
    }
    if (auto* ref = AcDbBlockReference::cast(obj))
      out << " block " << ref->blockTableRecord().handle().asText() << " attributes "
          << ref->attributeIds().size();
    out << "\n";
    obj->close();
  }
  return out.str();
}

std::vector<AcDbObjectId> modelSpaceIds(AcDbDatabase& db) {
  AcDbObject* ms = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(ms, db.modelSpaceId(), AcDb::kForRead), Acad::eOk);
  if (ms == nullptr) return {};
  std::vector<AcDbObjectId> ids = AcDbBlockTableRecord::cast(ms)->entityIds().toVector();
  ms->close();
  return ids;
}

// The saved text after `change` was made to every model-space entity, each
// opened for write.
template <class Change>
std::string changedAndSaved(AcDbDatabase& db, Change change) {
  for (AcDbObjectId id : modelSpaceIds(db)) {
    AcDbObject* obj = nullptr;
    if (acdbOpenAcDbObject(obj, id, AcDb::kForWrite) != Acad::eOk) continue;
    change(*AcDbEntity::cast(obj));
    obj->close();
  }
  return dxfWriteDrawingToBytes(db);
}

std::string movedAndSaved(AcDbDatabase& db) {
  return changedAndSaved(
      db, [](AcDbEntity& e) { e.transformBy(AcGeMatrix3d::translation(AcGeVector3d(1, 2, 0))); });
}

// The spatial index's candidates for a grid of windows over the drawing, by
// handle: more windows than the index scans for before it packs its tree.
std::string candidatesOnGrid(AcDbDatabase& db) {
  std::ostringstream out;
  for (double x = -5; x < 305; x += 31) {
    for (double y = -5; y < 140; y += 17) {
      for (AcDbObjectId id :
           db.modelSpaceCandidates(HostRect{AcGePoint2d(x, y), AcGePoint2d(x + 23, y + 11)}, 0.5))
        out << id.handle().asText() << " ";
      out << "\n";
    }
  }
  return out.str();
}

// Every model-space entity given XData, as a MOVE's snapshot gives it to
// block references.
std::string taggedAndSaved(AcDbDatabase& db) {
  hostSetCurDwg(&db);
  EXPECT_EQ(acdbRegApp("LINMEND"), RTNORM);
  std::string saved = changedAndSaved(db, [](AcDbEntity& e) {
    double pt[3] = {e.objectId().slot() * 0.5, -1.25, 0};
    resbuf* rb = acutBuildList(1001, "LINMEND", 1000, "t", 1010, pt, RTNONE);
    e.setXData(rb);
    acutRelRb(rb);
  });
  hostSetCurDwg(nullptr);
  return saved;
}

// Every seventh model-space entity moved, before the index is first asked:
// those boxed while the drawing was read must be boxed again.
void shiftSome(AcDbDatabase& db) {
  const std::vector<AcDbObjectId> ids = modelSpaceIds(db);
  for (std::size_t i = 0; i < ids.size(); i += 7) {
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, ids[i], AcDb::kForWrite), Acad::eOk);
    AcDbEntity::cast(obj)->transformBy(AcGeMatrix3d::translation(AcGeVector3d(40, 9, 0)));
    obj->close();
  }
}

struct Reading {
  std::string error, state, candidates, saved, tagged, moved;
  std::vector<std::string> warnings;
};

// The drawing read, boxed for the index and moved with the host's bulk work
// on `threads` threads; some entities are moved before the index is asked.
Reading readWith(unsigned threads, const std::string& text, bool indexWhileReading = false) {
  hostSetWorkThreads(threads);
  DxfReadResult r = dxfReadDrawingFromBytes(text, "big.dxf", DxfReadOptions{indexWhileReading});
  Reading out;
  out.warnings = r.warnings;
  if (r.error) {
    out.error = r.error->message();
  } else {
    out.state = describe(*r.db);
    out.saved = dxfWriteDrawingToBytes(*r.db);
    shiftSome(*r.db);
    out.candidates = candidatesOnGrid(*r.db);
    out.tagged = taggedAndSaved(*r.db);
    out.moved = movedAndSaved(*r.db);
  }
  hostSetWorkThreads(0);
  return out;
}

// The fixture drawing with `count` more entities of every kind the reader
// treats apart: lines, polylines, block references with attributes and of
// a block the drawing never defines, paper-space entities, XData, records
// without a handle and with a handle already in use. `bad` >= 0 puts a
// polyline that miscounts its vertices there.
std::string bigDrawing(int count, int bad = -1) {
  std::string text(dxf_test::kRoadDrawing);
  std::ostringstream more;
  for (int i = 0; i < count; ++i) {
    std::string h = i % 997 == 5 ? "" : i % 1009 == 7 ? "2B" : AcDbHandle(0x1000 + 4 * i).asText();
    std::string handle = h.empty() ? "" : "  5\n" + h + "\n";
    double x = i % 300, y = i / 300;
    switch (i % 6) {
      case 0:
        more << "  0\nLINE\n"
             << handle << "  8\nRoad\n 10\n"
             << x << "\n 20\n"
             << y << "\n 11\n"
             << x + 1 << "\n 21\n"
             << y << "\n";
        break;
      case 1:
        more << "  0\nLWPOLYLINE\n"
             << handle << "  8\n0\n 90\n"
             << (i == bad ? 3 : 2) << "\n 10\n"
             << x << "\n 20\n"
             << y << "\n 42\n0.5\n 10\n"
             << x + 1 << "\n 20\n"
             << y + 1 << "\n";
        break;
      case 2:
        more << "  0\nINSERT\n"
             << handle << "  8\n0\n 66\n1\n  2\nBOX\n 10\n"
             << x << "\n 20\n"
             << y << "\n  0\nATTRIB\n  5\n"
             << AcDbHandle(0x1000 + 4 * i + 1).asText() << "\n  8\n0\n 10\n"
             << x << "\n 20\n"
             << y << "\n 40\n1.0\n  1\nv\n  2\nTAG\n  0\nSEQEND\n  5\n"
             << AcDbHandle(0x1000 + 4 * i + 2).asText() << "\n  8\n0\n";
        break;
      case 3:
        more << "  0\nINSERT\n"
             << handle << "  8\n0\n  2\n"
             << (i % 5 == 0 ? "NOWHERE" : "box") << "\n 10\n"
             << x << "\n 20\n"
             << y << "\n";
        break;
      case 4:
        more << "  0\nCIRCLE\n"
             << handle << " 67\n1\n  8\n0\n 10\n"
             << x << "\n 20\n"
             << y << "\n 40\n0.5\n";
        break;
      default:
        more << "  0\nPOINT\n"
             << handle << "  8\n0\n 10\n"
             << x << "\n 20\n"
             << y << "\n1001\nACAD\n1000\nnote " << i << "\n1070\n"
             << i % 100 << "\n";
    }
  }
  std::size_t entities = text.find("ENTITIES");
  std::size_t end = text.find("  0\nENDSEC\n", entities);
  text.insert(end, more.str());
  return text;
}

class ThreadedRead : public ::testing::Test {};

TEST_F(ThreadedRead, AnyNumberOfThreadsReadsAsInOrder) {
  // More records than one batch of the threads, so that batches meet too.
  std::string text = bigDrawing(40000);
  Reading inOrder = readWith(1, text);
  ASSERT_EQ(inOrder.error, "");
  ASSERT_FALSE(inOrder.warnings.empty());  // the missing, repeated and undefined names were seen
  ASSERT_GT(std::count(inOrder.candidates.begin(), inOrder.candidates.end(), ' '), 5000);
  EXPECT_EQ(inOrder.saved, text);
  // Every model-space entity gained its XData (all but the paper-space
  // circles of the added ones, and the fixture's own).
  std::size_t tags = 0;
  for (std::size_t at = 0;
       (at = inOrder.tagged.find("1001\nLINMEND\n1000\nt\n1010\n", at)) != std::string::npos; ++at)
    ++tags;
  EXPECT_GE(tags, 40000u - 40000u / 6);
  // With the index made while reading, or at its first query.
  for (auto [threads, indexWhileReading] :
       {std::pair{2u, false}, {3u, false}, {8u, false}, {2u, true}, {8u, true}}) {
    SCOPED_TRACE(indexWhileReading ? "index made while reading" : "index made when first asked");
    Reading r = readWith(threads, text, indexWhileReading);
    EXPECT_EQ(r.error, "") << threads;
    EXPECT_EQ(r.warnings, inOrder.warnings) << threads;
    EXPECT_TRUE(r.state == inOrder.state)
        << threads << ": " << dxf_test::firstDifference(r.state, inOrder.state);
    EXPECT_TRUE(r.candidates == inOrder.candidates)
        << threads << ": " << dxf_test::firstDifference(r.candidates, inOrder.candidates);
    EXPECT_TRUE(r.saved == text) << threads;
    EXPECT_TRUE(r.tagged == inOrder.tagged)
        << threads << ": " << dxf_test::firstDifference(r.tagged, inOrder.tagged);
    EXPECT_TRUE(r.moved == inOrder.moved)
        << threads << ": " << dxf_test::firstDifference(r.moved, inOrder.moved);
  }
}

// The threads' first pass reads its tags mostly on a short path that takes
// a tag's line ends from 32 bytes at once: CR LF line ends, values with
// blanks after them and a last line without its line end read on threads
// as in order, and to the same drawing as plain LF lines. XData given to the
// entities follows each record in its line ends.
TEST_F(ThreadedRead, LineLayoutsReadAsInOrder) {
  const std::string lf = bigDrawing(12000);
  const Reading plain = readWith(1, lf);
  ASSERT_EQ(plain.error, "");
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    std::string out;
    for (std::size_t at = 0, next; at < text.size(); at = next + from.size()) {
      next = text.find(from, at);
      if (next == std::string::npos) next = text.size();
      out.append(text, at, next - at);
      if (next < text.size()) out += to;
    }
    return out;
  };
  // Blanks after every number (a 10, 20 or 40 value line): read as the same number.
  std::string blanks = lf;
  for (const char* code : {"\n 10\n", "\n 20\n", "\n 40\n"}) {
    std::string withBlank;
    for (std::size_t at = 0, next; at < blanks.size(); at = next) {
      next = blanks.find(code, at);
      if (next == std::string::npos) {
        withBlank.append(blanks, at, std::string::npos);
        break;
      }
      std::size_t valueEnd = blanks.find('\n', next + std::strlen(code));
      withBlank.append(blanks, at, valueEnd - at);
      withBlank += "  ";
      next = valueEnd;
    }
    blanks = withBlank;
  }
  const std::string crlf = replaced(lf, "\n", "\r\n");
  const struct {
    const char* what;
    std::string text;
  } layouts[] = {
      {"CR LF", crlf},
      {"CR LF, no line end at the end", crlf.substr(0, crlf.size() - 2)},
      {"LF, no line end at the end", lf.substr(0, lf.size() - 1)},
      {"blanks after numbers", blanks},
  };
  for (const auto& l : layouts) {
    SCOPED_TRACE(l.what);
    const Reading inOrder = readWith(1, l.text);
    ASSERT_EQ(inOrder.error, "");
    EXPECT_TRUE(inOrder.state == plain.state)
        << dxf_test::firstDifference(inOrder.state, plain.state);
    EXPECT_TRUE(inOrder.saved == l.text);
    const bool crlfText = l.text.find("\r\n") != std::string::npos;
    EXPECT_NE(inOrder.tagged.find(crlfText ? "\r\n1001\r\nLINMEND\r\n" : "\n1001\nLINMEND\n"),
              std::string::npos);
    if (crlfText) {
      std::size_t bare = 0;
      for (std::size_t i = 0; i < inOrder.tagged.size(); ++i)
        bare += inOrder.tagged[i] == '\n' && (i == 0 || inOrder.tagged[i - 1] != '\r');
      EXPECT_EQ(bare, 0u);
    }
    for (unsigned threads : {2u, 3u, 8u}) {
      Reading r = readWith(threads, l.text);
      EXPECT_EQ(r.error, "") << threads;
      EXPECT_TRUE(r.state == inOrder.state)
          << threads << ": " << dxf_test::firstDifference(r.state, inOrder.state);
      EXPECT_TRUE(r.saved == l.text) << threads;
      EXPECT_TRUE(r.tagged == inOrder.tagged)
          << threads << ": " << dxf_test::firstDifference(r.tagged, inOrder.tagged);
    }
  }
}

TEST_F(ThreadedRead, TheFirstBadRecordIsTheErrorWhicheverThreadMetIt) {
  for (int bad : {1, 20000 * 6 / 6 + 1, 39997}) {
    std::string text = bigDrawing(40000, bad - bad % 6 + 1);
    Reading inOrder = readWith(1, text);
    ASSERT_NE(inOrder.error.find("vertices (group 90)"), std::string::npos) << inOrder.error;
    for (unsigned threads : {3u, 8u})
      EXPECT_EQ(readWith(threads, text).error, inOrder.error) << threads;
  }
}

// The first pass scans stretches of the file on several threads, each
// finding its first code line by counting line ends. A fault, a stray line
// end, an early EOF, a late HEADER or a comment anywhere must give what a
// scan in order gives: the same error at the same line, or the same drawing.
TEST_F(ThreadedRead, DamageAnywhereReadsAsInOrder) {
  const std::string text = bigDrawing(1200);
  const char* inserts[] = {"\n",
                           "  0\nEOF\n",
                           "  0\nENDSEC\n",
                           "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n",
                           "999\nnote\n",
                           " 10\nnot a number\n"};
  for (std::size_t step = 0; step < 120; ++step) {
    std::size_t at = text.size() * step / 120 + step % 7;
    std::vector<std::string> variants;
    std::string replaced = text;
    replaced[at] = 'x';
    variants.push_back(replaced);
    variants.push_back(text.substr(0, at) + text.substr(at + 1));
    std::string inserted = text;
    inserted.insert(at, inserts[step % std::size(inserts)]);
    variants.push_back(inserted);
    // At a line start too, where an inserted tag is whole.
    std::size_t lineStart = text.rfind('\n', at) + 1;
    std::string atLine = text;
    atLine.insert(lineStart, inserts[(step + 1) % std::size(inserts)]);
    variants.push_back(atLine);
    for (const std::string& v : variants) {
      Reading inOrder = readWith(1, v);
      Reading threaded = readWith(3, v);
      ASSERT_EQ(threaded.error, inOrder.error) << "at " << at;
      ASSERT_EQ(threaded.warnings, inOrder.warnings) << "at " << at;
      ASSERT_TRUE(threaded.state == inOrder.state) << "at " << at;
      ASSERT_TRUE(threaded.saved == inOrder.saved) << "at " << at;
    }
  }
}

// A record moved tag by tag through a drawing whose tags are checked in
// eight stretches on two threads crosses every boundary between them, at
// every place a boundary can fall in it: a section's start and name (one
// that ends the threaded scan, too), an entity with attributes. Each place
// reads as in order (the same drawing and saved bytes, or the same error):
// a record in the middle of another splits it as it would in order.
TEST_F(ThreadedRead, ARecordMovedAcrossEveryStretchBoundaryReadsAsInOrder) {
  const std::string base = bigDrawing(85);
  const std::size_t from = base.find("ENTITIES\n") + 9, to = base.rfind("  0\nENDSEC\n");
  ASSERT_LT(from, to);
  ASSERT_GT(base.size(), std::size_t(8) << 10) << "too small for eight stretches of 1 KB";
  // Where a tag starts: every other line start, the file being pairs of lines.
  std::vector<std::size_t> tagStarts;
  bool codeLine = true;
  for (std::size_t at = 0; at < base.size(); at = base.find('\n', at) + 1, codeLine = !codeLine) {
    if (codeLine && at >= from && at <= to) tagStarts.push_back(at);
  }
  const char* records[] = {
      "  0\nENDSEC\n  0\nSECTION\n  2\nOBJECTS\n",
      "  0\nENDSEC\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n",
      "  0\nINSERT\n  5\nFFF0\n  8\n0\n 66\n1\n  2\nBOX\n 10\n1\n 20\n2\n  0\nATTRIB\n  5\nFFF1\n  "
      "8\n0\n"
      " 10\n1\n 20\n2\n 40\n1.0\n  1\nv\n  2\nTAG\n  0\nSEQEND\n  5\nFFF2\n  8\n0\n",
  };
  auto read = [](const std::string& text, unsigned threads) {
    hostSetWorkThreads(threads);
    DxfReadResult r = dxfReadDrawingFromBytes(text, "moved.dxf");
    hostSetWorkThreads(0);
    std::string out =
        r.error ? "error " + r.error->message() : describe(*r.db) + dxfWriteDrawingToBytes(*r.db);
    for (const std::string& w : r.warnings) out += "\nwarning " + w;
    return out;
  };
  for (const char* record : records) {
    long readWhole = 0;
    for (std::size_t at : tagStarts) {
      std::string text = base;
      text.insert(at, record);
      const std::string inOrder = read(text, 1), threaded = read(text, 2);
      ASSERT_TRUE(threaded == inOrder)
          << record << " at " << at << ": " << dxf_test::firstDifference(threaded, inOrder);
      readWhole += inOrder.rfind("error ", 0) != 0;
    }
    // Not every place is an error: the sweep reads drawings too.
    EXPECT_GT(readWhole, 0) << record;
  }
}

// A second HEADER section, after other sections, is read as in order: its
// variables count and its handles do not.
TEST_F(ThreadedRead, ALateHeaderSectionReadsAsInOrder) {
  std::string text = bigDrawing(1200);
  std::size_t record = text.find("  0\nLINE\n", text.size() / 2);
  text.insert(
      record,
      "  0\nENDSEC\n  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$X\n  5\nFFFFF\n");
  Reading inOrder = readWith(1, text);
  Reading threaded = readWith(3, text);
  EXPECT_EQ(threaded.error, inOrder.error);
  EXPECT_TRUE(threaded.state == inOrder.state);
  EXPECT_TRUE(threaded.moved == inOrder.moved);
}

// A drawing read from a file on as many threads as were set, and from a
// pipe, which has no size: the drawing and its saved bytes are those of the
// file whichever way it came in.
TEST_F(ThreadedRead, FilesAndPipesReadWhole) {
  const std::string text = bigDrawing(3000);
  auto dir =
      std::filesystem::temp_directory_path() / ("threaded-read-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "big.dxf").string(), fifo = (dir / "pipe.dxf").string();
  {
    std::ofstream out(file, std::ios::binary);
    out << text;
  }
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto savedFrom = [](const std::string& path, unsigned threads) {
    hostSetWorkThreads(threads);
    DxfReadResult r = dxfReadDrawing(path);
    hostSetWorkThreads(0);
    EXPECT_FALSE(r.error.has_value()) << (r.error ? r.error->message() : "");
    return r.db ? dxfWriteDrawingToBytes(*r.db) : std::string();
  };
  for (unsigned threads : {1u, 3u, 8u, 100u})
    EXPECT_TRUE(savedFrom(file, threads) == text) << threads;
  // A pipe has no size: it is read to its end, the buffer growing as it goes.
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << text;
  });
  std::string fromPipe = savedFrom(fifo, 3);
  writer.join();
  EXPECT_TRUE(fromPipe == text);
  std::filesystem::remove_all(dir);
}

TEST_F(ThreadedRead, CorpusDrawingsReadAlikeWithThreads) {
  std::vector<std::string> files = dxf_test::corpusFiles();
  if (files.empty()) GTEST_SKIP() << "the shared corpus is absent";
  for (const std::string& f : files) {
    std::string text = dxf_test::slurp(dxf_test::corpusDir() / f);
    Reading inOrder = readWith(1, text);
    Reading threaded = readWith(4, text);
    EXPECT_EQ(threaded.error, inOrder.error) << f;
    EXPECT_TRUE(threaded.state == inOrder.state) << f;
    EXPECT_TRUE(threaded.moved == inOrder.moved) << f;
  }
}

// The reader's threads are kept for all its batches: each job reaches every
// thread once, the next only after the last is done, and the caller may
// work while one is in hand.
TEST(WorkCrew, EveryThreadDoesEachJobOnceAndInTurn) {
  WorkCrew crew(3);
  ASSERT_EQ(crew.size(), 3u);
  std::vector<int> lastJob(crew.size(), -1);
  std::vector<int> runs(crew.size(), 0);
  for (int job = 0; job < 200; ++job) {
    crew.run([&lastJob, &runs, job](unsigned t) {
      EXPECT_EQ(lastJob[t], job - 1) << "thread " << t << " skipped or overtook a job";
      lastJob[t] = job;
      ++runs[t];
    });
    if (job % 2 == 0) crew.wait();  // otherwise the next run() waits for it
  }
  crew.wait();
  EXPECT_EQ(runs, std::vector<int>(crew.size(), 200));
}

unsigned coresOfThisProcess() {
  cpu_set_t set;
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 1;
}

// Bulk work reuses the host's kept threads from one hand-out to the next;
// work handed out while they are busy (from within such work, or by a
// second crew) gets threads of its own, and a share that throws leaves them
// usable.
TEST(WorkCrew, KeptThreadsServeOneCallerAtATime) {
  // How many shares 1 the thread that took this one took so far.
  static thread_local int tTaken = 0;
  auto takenSoFar = [] {
    int taken = 0;
    onWorkThreads(2, [&taken](unsigned i) {
      if (i == 1) taken = ++tTaken;
    });
    return taken;
  };
  int before = takenSoFar();
  if (coresOfThisProcess() >= 2) {
    EXPECT_EQ(takenSoFar(), before + 1);  // the same thread took share 1 again
  }

  std::vector<int> inner(4 * 3, 0);
  onWorkThreads(4, [&inner](unsigned i) {
    onWorkThreads(3, [&inner, i](unsigned j) { inner[i * 3 + j] += 1; });
  });
  EXPECT_EQ(inner, std::vector<int>(inner.size(), 1));

  WorkCrew first(2), second(2);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  std::vector<int> a(2, 0), b(2, 0);
  first.run([&a](unsigned t) { a[t] += 1; });
  second.run([&b](unsigned t) { b[t] += 2; });
  first.wait();
  second.wait();
  EXPECT_EQ(a, (std::vector<int>{1, 1}));
  EXPECT_EQ(b, (std::vector<int>{2, 2}));

  EXPECT_THROW(onWorkThreads(3,
                             [](unsigned i) {
                               if (i == 2) throw std::runtime_error("share 2");
                             }),
               std::runtime_error);
  std::vector<int> after(
      40, 0);  // more shares than the kept threads: the rest have threads of their own
  onWorkThreads(40, [&after](unsigned i) { after[i] = static_cast<int>(i); });
  for (int i = 0; i < 40; ++i) EXPECT_EQ(after[i], i);
}

}  // namespace
