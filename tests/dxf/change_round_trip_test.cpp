// Drawings changed by commands: the changed records carry the new values,
// everything else keeps its bytes, and an independent reader agrees.
#include <cstdlib>

#include "dxf_test_support.h"
#include "fixture_drawing.h"
#include "host/ads/ads.h"
#include "host/db/database.h"

namespace {

using dxf_test::kRoadDrawing;

// The records of ASCII text with padded codes, each from its "  0" line.
std::vector<std::string> recordsOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = text.find("\n  0\n", pos + 1);
    std::size_t end = next == std::string::npos ? text.size() : next + 1;
    out.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

AcDbObjectId byHandle(AcDbDatabase& db, const char* h) { return db.getAcDbObjectId(AcDbHandle(h)); }

template <class T>
struct Opened {
  T* obj = nullptr;
  Opened(AcDbObjectId id, AcDb::OpenMode mode) {
    AcDbObject* o = nullptr;
    EXPECT_EQ(acdbOpenAcDbObject(o, id, mode), Acad::eOk);
    obj = T::cast(o);
    EXPECT_NE(obj, nullptr);
  }
  ~Opened() {
    if (obj) obj->close();
  }
  T* operator->() { return obj; }
};

// The commands of the test: MOVE a LINE, XData on the INSERT under a new
// application, erase the other LINE.
void changeRoad(AcDbDatabase& db) {
  hostSetCurDwg(&db);
  {
    Opened<AcDbEntity> line(byHandle(db, "2B"), AcDb::kForWrite);
    ASSERT_EQ(line->transformBy(AcGeMatrix3d::translation(AcGeVector3d(0, 20, 0))), Acad::eOk);
  }
  ASSERT_EQ(acdbRegApp("LINMEND"), RTNORM);
  {
    Opened<AcDbEntity> insert(byHandle(db, "2C"), AcDb::kForWrite);
    double pt[3] = {5.0, 0.25, 0.0};
    resbuf* rb = acutBuildList(1001, "LINMEND", 1000, "gap", 1070, 3, 1010, pt, 0);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(insert->setXData(rb), Acad::eOk);
    acutRelRb(rb);
  }
  {
    Opened<AcDbEntity> other(byHandle(db, "2D"), AcDb::kForWrite);
    EXPECT_EQ(other->erase(), Acad::eOk);
  }
  hostSetCurDwg(nullptr);
}

class ChangeRoundTrip : public ::testing::Test {};

TEST_F(ChangeRoundTrip, ChangedRecordsArePatchedAndTheRestKeepsItsBytes) {
  auto db = dxf_test::readOk(kRoadDrawing);
  ASSERT_TRUE(db);
  changeRoad(*db);
  std::string out = dxfWriteDrawingToBytes(*db);

  // The moved LINE: only its y values change, in place, in the record's style.
  const std::string movedLine =
      "  0\nLINE\n  5\n2B\n330\n1F\n100\nAcDbEntity\n  8\nRoad\n 62\n     1\n100\nAcDbLine\n"
      " 10\n0.0\n 20\n20.0\n 30\n0.0\n 11\n4.5\n 21\n20.0\n 31\n0.0\n";
  // The new application: a fresh handle from $HANDSEED, owned by the table.
  const std::string newApp =
      "  0\nAPPID\n  5\n50\n330\n9\n100\nAcDbSymbolTableRecord\n100\nAcDbRegAppTableRecord\n"
      "  2\nLINMEND\n 70\n     0\n";
  std::vector<std::string> before = recordsOf(std::string(kRoadDrawing));
  std::vector<std::string> after = recordsOf(out);
  std::vector<std::string> expected;
  for (const std::string& r : before) {
    if (r.find("\n  5\n2D\n") != std::string::npos) continue;  // the erased LINE
    if (r.find("\n  5\n2B\n") != std::string::npos) {
      expected.push_back(movedLine);
      continue;
    }
    if (r.find("\n  2\nAPPID\n") != std::string::npos) {
      std::string table = r;
      table.replace(table.find(" 70\n     1\n"), 11, " 70\n     2\n");
      expected.push_back(table);
      continue;
    }
    if (r.find("ENDTAB") != std::string::npos &&
        expected.back().find("\n  2\nACAD\n") != std::string::npos)
      expected.push_back(newApp);
    if (r.find("\n  2\nHEADER\n") != std::string::npos) {
      std::string header = r;
      header.replace(header.find("$HANDSEED\n  5\n50\n"), 17, "$HANDSEED\n  5\n51\n");
      expected.push_back(header);
      continue;
    }
    if (r.find("\n  5\n2C\n") != std::string::npos) {
      expected.push_back(
          r + "1001\nLINMEND\n1000\ngap\n1070\n     3\n1010\n5.0\n1020\n0.25\n1030\n0.0\n");
      continue;
    }
    expected.push_back(r);
  }
  ASSERT_EQ(after.size(), expected.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], expected[i]) << "record " << i;

  // Our reader takes the new values back.
  auto again = dxf_test::readOk(out);
  ASSERT_TRUE(again);
  EXPECT_TRUE(byHandle(*again, "2D").isNull());
  EXPECT_FALSE(again->regAppId("LINMEND").isNull());
  EXPECT_EQ(again->handseed().value(), 0x51u);
  {
    Opened<AcDbLine> line(byHandle(*again, "2B"), AcDb::kForRead);
    EXPECT_EQ(line->startPoint().y, 20.0);
    EXPECT_EQ(line->endPoint().y, 20.0);
  }
  Opened<AcDbEntity> insert(byHandle(*again, "2C"), AcDb::kForRead);
  ASSERT_EQ(insert->xDataEntries().size(), 1u);
  const XDataEntry& x = insert->xDataEntries()[0];
  EXPECT_EQ(x.app.str(), "LINMEND");
  ASSERT_EQ(x.items.size(), 3u);
  EXPECT_EQ(x.items[1].integer, 3);
  EXPECT_EQ(x.items[2].point[1], 0.25);
}

// XData given to a record that had none follows its bytes, in the file's
// line ends: text, names and the three values of a point.
TEST_F(ChangeRoundTrip, NewXDataFollowsTheRecordInItsLineEnds) {
  auto withEnds = [](std::string text, const std::string& eol) {
    std::string out;
    for (char c : text) c == '\n' ? out += eol : out += c;
    return out;
  };
  std::string insert;
  for (const std::string& r : recordsOf(std::string(kRoadDrawing)))
    if (r.find("\n  5\n2C\n") != std::string::npos) insert = r;
  ASSERT_FALSE(insert.empty());
  for (std::string eol : {"\n", "\r\n"}) {
    auto db = dxf_test::readOk(withEnds(std::string(kRoadDrawing), eol));
    ASSERT_TRUE(db);
    hostSetCurDwg(db.get());
    ASSERT_EQ(acdbRegApp("LINMEND"), RTNORM);
    {
      Opened<AcDbEntity> ref(byHandle(*db, "2C"), AcDb::kForWrite);
      double pt[3] = {-1e-7, 123456789.125, 3.0};
      resbuf* rb = acutBuildList(1001, "LINMEND", 1000, "gap", 1005, "2B", 1010, pt, 1040, 0.5, 0);
      ASSERT_NE(rb, nullptr);
      EXPECT_EQ(ref->setXData(rb), Acad::eOk);
      acutRelRb(rb);
    }
    hostSetCurDwg(nullptr);
    std::string want =
        withEnds(insert +
                     "1001\nLINMEND\n1000\ngap\n1005\n2B\n1010\n-1e-07\n1020\n123456789.125\n"
                     "1030\n3.0\n1040\n0.5\n",
                 eol);
    EXPECT_NE(dxfWriteDrawingToBytes(*db).find(want), std::string::npos)
        << (eol.size() == 2 ? "CRLF" : "LF");
  }
}

// Only the XData of a record whose object gained nothing else is rewritten;
// a change of its own values in another open, before or after, still shows.
TEST_F(ChangeRoundTrip, XDataAndValueChangesInSeparateOpensBothShow) {
  auto db = dxf_test::readOk(kRoadDrawing);
  ASSERT_TRUE(db);
  hostSetCurDwg(db.get());
  ASSERT_EQ(acdbRegApp("LINMEND"), RTNORM);
  double pt[3] = {1.0, 2.0, 0.0};
  resbuf* rb = acutBuildList(1001, "LINMEND", 1010, pt, 0);
  auto tag = [&](const char* h) {
    Opened<AcDbEntity> e(byHandle(*db, h), AcDb::kForWrite);
    EXPECT_EQ(e->setXData(rb), Acad::eOk);
  };
  auto move = [&](const char* h) {
    Opened<AcDbEntity> e(byHandle(*db, h), AcDb::kForWrite);
    EXPECT_EQ(e->transformBy(AcGeMatrix3d::translation(AcGeVector3d(0, 20, 0))), Acad::eOk);
  };
  tag("2B");  // XData first, then the move
  move("2B");
  move("2C");  // the move first, then XData
  tag("2C");
  tag("2D");  // XData only
  acutRelRb(rb);
  hostSetCurDwg(nullptr);

  auto again = dxf_test::readOk(dxfWriteDrawingToBytes(*db));
  ASSERT_TRUE(again);
  {
    Opened<AcDbLine> line(byHandle(*again, "2B"), AcDb::kForRead);
    EXPECT_EQ(line->startPoint().y, 20.0);
    EXPECT_EQ(line->xDataEntries().size(), 1u);
  }
  {
    Opened<AcDbBlockReference> insert(byHandle(*again, "2C"), AcDb::kForRead);
    EXPECT_EQ(insert->position().y, 20.0);
    EXPECT_EQ(insert->xDataEntries().size(), 1u);
  }
  Opened<AcDbLine> still(byHandle(*again, "2D"), AcDb::kForRead);
  EXPECT_EQ(still->startPoint(), AcGePoint3d(5.5, 0, 0));
  ASSERT_EQ(still->xDataEntries().size(), 2u);  // its own application's and the new one
  EXPECT_EQ(still->xDataEntries()[1].app.str(), "LINMEND");
}

// A record whose object was given a fresh handle (its own was taken) and
// then only XData is written with that handle, not the one it stored.
TEST_F(ChangeRoundTrip, XDataOnARenumberedRecordWritesItsNewHandle) {
  std::string text(kRoadDrawing);
  std::size_t line = text.find("  0\nLINE\n  5\n2B\n");
  std::size_t next = text.find("  0\n", line + 1);
  text.insert(next, text.substr(line, next - line));  // a second record with handle 2B
  DxfReadResult read = dxfReadDrawingFromBytes(text, "t.dxf");
  ASSERT_TRUE(read.db);
  ASSERT_EQ(read.warnings.size(), 1u);
  AcDbDatabase& db = *read.db;
  AcDbObjectId second = db.idAt(byHandle(db, "2B").slot() + 1);
  AcDbHandle fresh = second.handle();
  ASSERT_NE(fresh, AcDbHandle("2B"));
  hostSetCurDwg(&db);
  ASSERT_EQ(acdbRegApp("LINMEND"), RTNORM);
  {
    double pt[3] = {1.0, 2.0, 0.0};
    resbuf* rb = acutBuildList(1001, "LINMEND", 1010, pt, 0);
    Opened<AcDbEntity> e(second, AcDb::kForWrite);
    EXPECT_EQ(e->setXData(rb), Acad::eOk);
    acutRelRb(rb);
  }
  hostSetCurDwg(nullptr);
  std::string out = dxfWriteDrawingToBytes(db);
  EXPECT_NE(out.find("  0\nLINE\n  5\n" + fresh.asText() + "\n"), std::string::npos);
  DxfReadResult again = dxfReadDrawingFromBytes(out, "again.dxf");
  ASSERT_TRUE(again.db);
  EXPECT_TRUE(again.warnings.empty());
  Opened<AcDbEntity> e(byHandle(*again.db, fresh.asText().c_str()), AcDb::kForRead);
  EXPECT_EQ(e->xDataEntries().size(), 1u);
}

// A moved circle on a flipped plane and a polyline given a vertex: values in
// the file's coordinates (OCS) come back as the same world geometry.
TEST_F(ChangeRoundTrip, OcsGeometryAndVertexRunsSurviveTheirRewrite) {
  auto db = dxf_test::readOk(kRoadDrawing);
  ASSERT_TRUE(db);
  {
    Opened<AcDbCircle> circle(byHandle(*db, "2E"), AcDb::kForWrite);
    EXPECT_EQ(circle->center().x, 3.0);  // OCS x of a (0, 0, -1) plane runs along world -x
    circle->transformBy(AcGeMatrix3d::translation(AcGeVector3d(1, 0, 0)));
    Opened<AcDbPolyline> pl(byHandle(*db, "2F"), AcDb::kForWrite);
    ASSERT_EQ(pl->addVertexAt(3, AcGePoint2d(0.0, 7.0), 0.5), Acad::eOk);
    pl->setClosed(true);
  }
  std::string out = dxfWriteDrawingToBytes(*db);
  EXPECT_NE(out.find(" 10\n-4.0\n 20\n1.0\n"), std::string::npos);
  EXPECT_NE(out.find(" 90\n        4\n 70\n     1\n"), std::string::npos);
  auto again = dxf_test::readOk(out);
  ASSERT_TRUE(again);
  Opened<AcDbCircle> circle(byHandle(*again, "2E"), AcDb::kForRead);
  EXPECT_EQ(circle->center().x, 4.0);
  Opened<AcDbPolyline> pl(byHandle(*again, "2F"), AcDb::kForRead);
  ASSERT_EQ(pl->numVerts(), 4u);
  EXPECT_TRUE(pl->isClosed());
  double bulge = 0;
  pl->getBulgeAt(1, bulge);
  EXPECT_EQ(bulge, 1.0);
  pl->getBulgeAt(3, bulge);
  EXPECT_EQ(bulge, 0.5);
}

// Binary files change in binary: a moved LINE keeps the file's length (doubles
// are eight bytes) and every changed byte lies inside that LINE's record.
TEST_F(ChangeRoundTrip, BinaryDrawingsArePatchedInBinary) {
  if (dxf_test::corpusFiles().empty()) GTEST_SKIP() << "the shared corpus is absent";
  for (const char* file : {"trimesh/ae.r2000b.dxf", "ACadSharp/sample_AC1009_binary.dxf"}) {
    SCOPED_TRACE(file);
    std::string in = dxf_test::slurp(dxf_test::corpusDir() / file);
    DxfReadResult r = dxfReadDrawing((dxf_test::corpusDir() / file).string());
    ASSERT_FALSE(r.error) << r.error->message();
    AcDbObjectId lineId;
    const auto* ms = AcDbBlockTableRecord::cast(r.db->objectAt(r.db->modelSpaceId().slot()));
    for (AcDbObjectId id : ms->entityIds())
      if (AcDbLine::cast(r.db->objectAt(id.slot()))) {
        lineId = id;
        break;
      }
    ASSERT_FALSE(lineId.isNull());
    AcGePoint3d start;
    {
      Opened<AcDbLine> line(lineId, AcDb::kForWrite);
      line->transformBy(AcGeMatrix3d::translation(AcGeVector3d(0.125, -3, 0)));
      start = line->startPoint();
    }
    std::string out = dxfWriteDrawingToBytes(*r.db);
    ASSERT_EQ(out.size(), in.size());
    std::size_t first = 0, last = 0;
    for (std::size_t i = 0; i < in.size(); ++i)
      if (in[i] != out[i]) {
        if (!first) first = i;
        last = i;
      }
    ASSERT_GT(last, 0u);
    EXPECT_LT(last - first, 200u);  // one record: a few coordinates apart
    DxfReadResult back = dxfReadDrawingFromBytes(out, "back.dxf");
    ASSERT_FALSE(back.error) << back.error->message();
    Opened<AcDbLine> line(back.db->getAcDbObjectId(lineId.handle()), AcDb::kForRead);
    EXPECT_TRUE(line->startPoint() == start);
    EXPECT_EQ(line->startPoint().x, start.x);
  }
}

// The independent reader (Debian's python3-ezdxf) reads the changed corpus
// drawing, finds the changes and audits it without errors.
TEST_F(ChangeRoundTrip, IndependentReaderAgreesAfterAChange) {
  if (dxf_test::corpusFiles().empty()) GTEST_SKIP() << "the shared corpus is absent";
  if (std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0)
    GTEST_SKIP() << "no python3-ezdxf";
  DxfReadResult r =
      dxfReadDrawing((dxf_test::corpusDir() / "skymakerolof-dxf/entities.dxf").string());
  ASSERT_FALSE(r.error) << r.error->message();
  AcDbDatabase& db = *r.db;
  std::vector<AcDbObjectId> lines, inserts;
  for (AcDbObjectId id :
       AcDbBlockTableRecord::cast(db.objectAt(db.modelSpaceId().slot()))->entityIds()) {
    if (AcDbLine::cast(db.objectAt(id.slot()))) lines.push_back(id);
    if (AcDbBlockReference::cast(db.objectAt(id.slot()))) inserts.push_back(id);
  }
  ASSERT_GE(lines.size(), 2u);
  ASSERT_FALSE(inserts.empty());
  hostSetCurDwg(&db);
  std::string moved = lines[0].handle().asText(), erased = lines[1].handle().asText();
  std::string tagged = inserts[0].handle().asText();
  {
    Opened<AcDbEntity> line(lines[0], AcDb::kForWrite);
    line->transformBy(AcGeMatrix3d::translation(AcGeVector3d(0, 20, 0)));
    Opened<AcDbEntity> other(lines[1], AcDb::kForWrite);
    other->erase();
    ASSERT_EQ(acdbRegApp("LINMEND"), RTNORM);
    Opened<AcDbEntity> insert(inserts[0], AcDb::kForWrite);
    resbuf* rb = acutBuildList(1001, "LINMEND", 1070, 7, 0);
    EXPECT_EQ(insert->setXData(rb), Acad::eOk);
    acutRelRb(rb);
  }
  hostSetCurDwg(nullptr);
  std::string path = (std::filesystem::temp_directory_path() / "dxf_change_ezdxf.dxf").string();
  ASSERT_FALSE(dxfWriteDrawing(db, path));
  std::string script =
      "import ezdxf,sys\n"
      "d=ezdxf.readfile(sys.argv[1])\n"
      "a=d.audit()\n"
      "m=d.entitydb\n"
      "print(len(a.errors), m.get(sys.argv[3]) is None, m[sys.argv[2]].dxf.start.y - "
      "m[sys.argv[2]].dxf.end.y,"
      " m[sys.argv[4]].get_xdata('LINMEND')[0][1])\n";
  std::string cmd = "/usr/bin/python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" '" + path + "' " +
                    moved + " " + erased + " " + tagged + " > " + path + ".out 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << dxf_test::slurp(path + ".out");
  std::string verdict = dxf_test::slurp(path + ".out");
  EXPECT_EQ(verdict.substr(0, 5), "0 Tru") << verdict;
  EXPECT_NE(verdict.find(" 7"), std::string::npos) << verdict;
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".out");
}

}  // namespace

namespace {

// What follows an INSERT (its ATTRIBs and SEQEND) or an old-style POLYLINE
// (its VERTEXs and SEQEND) belongs to it: erasing the head drops them all.
TEST_F(ChangeRoundTrip, ErasedHeadsDropTheRecordsThatBelongToThem) {
  const std::string head = "  0\nSECTION\n  2\nENTITIES\n";
  const std::string insert =
      "  0\nINSERT\n  5\nA1\n  8\n0\n 66\n     1\n  2\nB\n 10\n0.0\n 20\n0.0\n"
      "  0\nATTRIB\n  5\nA2\n  8\n0\n 10\n0.0\n 20\n0.0\n 40\n1.0\n  1\nv\n  2\nTAG\n"
      "  0\nSEQEND\n  5\nA3\n  8\n0\n";
  const std::string polyline =
      "  0\nPOLYLINE\n  5\nB1\n  8\n0\n 66\n     1\n  0\nVERTEX\n  5\nB2\n  8\n0\n 10\n0.0\n "
      "20\n0.0\n"
      "  0\nVERTEX\n  5\nB3\n  8\n0\n 10\n1.0\n 20\n0.0\n  0\nSEQEND\n  5\nB4\n  8\n0\n";
  const std::string line = "  0\nLINE\n  5\nC1\n  8\n0\n 10\n0.0\n 20\n0.0\n 11\n1.0\n 21\n0.0\n";
  const std::string blocks =
      "  0\nSECTION\n  2\nBLOCKS\n  0\nBLOCK\n  2\nB\n  0\nENDBLK\n  0\nENDSEC\n";
  const std::string tail = "  0\nENDSEC\n  0\nEOF\n";
  const std::string text = blocks + head + insert + polyline + line + tail;
  struct Case {
    const char* erase;
    std::string expected;
  };
  for (const Case& c :
       {Case{"A1", blocks + head + polyline + line + tail},
        Case{"B1", blocks + head + insert + line + tail},
        Case{"A2", blocks + head + insert.substr(0, insert.find("  0\nATTRIB")) +
                       insert.substr(insert.find("  0\nSEQEND")) + polyline + line + tail}}) {
    SCOPED_TRACE(c.erase);
    auto db = dxf_test::readOk(text);
    ASSERT_TRUE(db);
    {
      Opened<AcDbEntity> e(byHandle(*db, c.erase), AcDb::kForWrite);
      ASSERT_EQ(e->erase(), Acad::eOk);
    }
    EXPECT_EQ(dxfWriteDrawingToBytes(*db), c.expected);
  }
}

}  // namespace
