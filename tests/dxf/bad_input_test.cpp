// The strict reader: each fault of a file gives one error that names where it
// is and what was expected there; hostile files give an error or a bounded,
// correct result.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dxf_test_support.h"
#include "host/dxf/file_bytes.h"
#include "host/work_threads.h"

namespace {

// Tags as "code\nvalue\n" text from a list of lines.
std::string lines(std::initializer_list<std::string_view> ls) {
  std::string s;
  for (std::string_view l : ls) {
    s += l;
    s += '\n';
  }
  return s;
}

const std::string kEntitiesStart = lines({"  0", "SECTION", "  2", "ENTITIES"});  // lines 1-4
const std::string kEnd = lines({"  0", "ENDSEC", "  0", "EOF"});

struct BadCase {
  const char* what;
  std::string text;
  long line;             // expected line (ASCII) ...
  long byteOffset;       // ... or byte offset (binary), -1 for ASCII
  const char* expected;  // part of the message
};

std::string binary(std::string_view body) {
  return std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + std::string(body);
}

std::vector<BadCase> badCases() {
  return {
      {"empty file", "", 1, -1, "0/EOF"},
      {"not a DXF file", "hello world\n", 1, -1, "a group code"},
      {"truncated inside a section", kEntitiesStart + lines({"  0", "LINE", "  8", "0"}), 9, -1,
       "0/ENDSEC"},
      {"no EOF", kEntitiesStart + lines({"  0", "ENDSEC"}), 7, -1, "0/EOF"},
      {"odd number of lines", kEntitiesStart + lines({"  0", "ENDSEC", "  0"}), 8, -1,
       "a value line"},
      {"non-numeric coordinate", kEntitiesStart + lines({"  0", "LINE", " 10", "1,5"}) + kEnd, 8,
       -1, "a number for group 10"},
      {"non-numeric integer", kEntitiesStart + lines({"  0", "LINE", " 62", "red"}) + kEnd, 8, -1,
       "an integer for group 62"},
      {"group code out of range", kEntitiesStart + lines({"  0", "LINE", "2000", "x"}) + kEnd, 7,
       -1, "a group code in -5..1071"},
      {"group code below -5", kEntitiesStart + lines({"  0", "LINE", " -6", "x"}) + kEnd, 7, -1,
       "a group code in -5..1071, not -6"},
      {"group code of five digits", kEntitiesStart + lines({"  0", "LINE", "10000", "x"}) + kEnd, 7,
       -1, "a group code in -5..1071, not 10000"},
      {"group code a bare minus", kEntitiesStart + lines({"  0", "LINE", " -", "x"}) + kEnd, 7, -1,
       "a group code"},
      {"group code with text after it", kEntitiesStart + lines({"  0", "LINE", " 10x", "x"}) + kEnd,
       7, -1, "a group code"},
      {"coordinate with two points", kEntitiesStart + lines({"  0", "LINE", " 10", "1.2.3"}) + kEnd,
       8, -1, "a number for group 10"},
      {"coordinate of a bare sign", kEntitiesStart + lines({"  0", "LINE", " 10", "-"}) + kEnd, 8,
       -1, "a number for group 10"},
      {"integer with a point", kEntitiesStart + lines({"  0", "LINE", " 62", "1.5"}) + kEnd, 8, -1,
       "an integer for group 62"},
      {"integer beyond 64 bits",
       kEntitiesStart + lines({"  0", "LINE", " 62", "99999999999999999999"}) + kEnd, 8, -1,
       "an integer for group 62"},
      {"group code not a number", kEntitiesStart + lines({"  0", "LINE", "ten", "x"}) + kEnd, 7, -1,
       "a group code"},
      {"section without ENDSEC",
       kEntitiesStart + lines({"  0", "LINE", "  0", "SECTION", "  2", "OBJECTS"}) + kEnd, 7, -1,
       "0/ENDSEC"},
      {"section without a name", lines({"  0", "SECTION", "  8", "0"}) + kEnd, 3, -1,
       "2/<section name>"},
      {"a NUL byte in a value",
       kEntitiesStart + lines({"  0", "LINE", "  8", std::string_view("a\0b", 3)}) + kEnd, 8, -1,
       "without NUL"},
      {"vertex count that does not match",
       kEntitiesStart +
           lines(
               {"  0", "LWPOLYLINE", " 90", "3", " 10", "0", " 20", "0", " 10", "1", " 20", "0"}) +
           kEnd,
       7, -1, "3 vertices (group 90) in LWPOLYLINE, found 2"},
      {"vertex count of 2^31",
       kEntitiesStart + lines({"  0", "LWPOLYLINE", " 90", "2147483648", " 10", "0", " 20", "0"}) +
           kEnd,
       7, -1, "2147483648 vertices"},
      {"XData point without its y",
       kEntitiesStart + lines({"  0", "LINE", "1001", "ACAD", "1010", "1.0", "1030", "0.0"}) + kEnd,
       9, -1, "group 1020 after 1010"},
      {"binary garbage", binary(std::string("\x7f\x7fjunk", 6)), -1, 22,
       "a group code in -5..1071"},
      {"binary string without its NUL",
       binary(std::string("\0SECTION\0\x02"
                          "ENTI",
                          14)),
       -1, 32, "NUL-terminated"},
      {"binary double cut short",
       binary(std::string("\0SECTION\0\x02"
                          "ENTITIES\0\0LINE\0\x0a\x01\x02",
                          28)),
       -1, 48, "8 value bytes of group 10"},
  };
}

class BadInput : public ::testing::Test, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadInput, GivesOnePositionedError) {
  const BadCase& c = GetParam();
  DxfReadResult r = dxfReadDrawingFromBytes(c.text, "bad.dxf");
  ASSERT_TRUE(r.error.has_value()) << c.what;
  EXPECT_EQ(r.db, nullptr);
  EXPECT_EQ(r.error->file, "bad.dxf");
  if (c.byteOffset >= 0) {
    EXPECT_EQ(r.error->byteOffset, c.byteOffset) << r.error->message();
  } else {
    EXPECT_EQ(r.error->line, c.line) << r.error->message();
    EXPECT_EQ(r.error->byteOffset, -1);
  }
  EXPECT_NE(r.error->message().find(c.expected), std::string::npos) << r.error->message();
  EXPECT_EQ(r.error->message().rfind("bad.dxf: ", 0), 0u) << r.error->message();
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                           std::string n = info.param.what;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The same faults in a file of 4 MB or more, which is mapped and whose tags
// are checked in stretches on several threads: entities and comments put
// before each fault fill the file, and the error is the one of the table,
// its line moved by theirs. The cases that have no ENTITIES section to fill
// fail before any thread starts, and binary files are read on one.
TEST(BadFile, TheTableGivesTheSameErrorsFromALargeFileOnThreads) {
  std::string padding;
  long paddingLines = 0;
  for (long i = 0; padding.size() < dxf::kMapMinBytes; ++i) {
    padding += lines({"  0", "POINT", "  8", "0", " 10", std::to_string(i % 1000) + ".5", " 20",
                      "2.0", "999", std::string(180, static_cast<char>('a' + i % 26))});
    paddingLines += 10;
  }
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("bad-large-" + std::to_string(::getpid()) + ".dxf"))
                               .string();
  std::vector<std::string> tried;
  for (const BadCase& c : badCases()) {
    if (c.text.rfind(kEntitiesStart, 0) != 0) continue;
    std::string text = c.text;
    text.insert(kEntitiesStart.size(), padding);
    ASSERT_GE(text.size(), dxf::kMapMinBytes) << c.what;
    std::ofstream(path, std::ios::binary) << text;
    // As many threads as the size and the machine give, and three whatever they give.
    for (unsigned threads : {0u, 3u}) {
      hostSetWorkThreads(threads);
      DxfReadResult r = dxfReadDrawing(path);
      hostSetWorkThreads(0);
      ASSERT_TRUE(r.error.has_value()) << c.what << " on " << threads << " threads";
      EXPECT_EQ(r.error->line, c.line + paddingLines) << c.what << ": " << r.error->message();
      EXPECT_NE(r.error->message().find(c.expected), std::string::npos)
          << c.what << ": " << r.error->message();
      EXPECT_EQ(r.error->message().rfind(path + ": ", 0), 0u) << r.error->message();
    }
    tried.push_back(c.what);
  }
  std::remove(path.c_str());
  // The ends the threads must find: a file cut short in a section, and one without 0/EOF.
  for (const char* must : {"truncated inside a section", "no EOF"})
    EXPECT_NE(std::find(tried.begin(), tried.end(), must), tried.end())
        << must << " was not read on threads";
}

// Value lines are scanned eight bytes at a time: a NUL at any place of a
// value of any length is found, and the value around it never is mistaken
// for its line's end.
TEST(BadFile, NulAtEveryPlaceOfAValueIsFound) {
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string value(length, 'v');
      value[at] = '\0';
      std::string text = kEntitiesStart + lines({"  0", "LINE", "  8", value, " 10", "1.0"}) + kEnd;
      DxfReadResult r = dxfReadDrawingFromBytes(text, "bad.dxf");
      ASSERT_TRUE(r.error.has_value()) << length << " " << at;
      EXPECT_EQ(r.error->line, 8) << length << " " << at;
      EXPECT_NE(r.error->message().find("without NUL"), std::string::npos) << r.error->message();
    }
    std::string clean = kEntitiesStart +
                        lines({"  0", "LINE", "  8", std::string(length, 'v'), " 10", "1.0"}) +
                        kEnd;
    DxfReadResult ok = dxfReadDrawingFromBytes(clean, "ok.dxf");
    ASSERT_TRUE(ok.db) << length << " " << ok.error->message();
    EXPECT_EQ(dxfWriteDrawingToBytes(*ok.db), clean);
  }
}

TEST(BadFile, MissingOrUnreadableFileIsLineZero) {
  DxfReadResult r = dxfReadDrawing("/nonexistent/dir/none.dxf");
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(r.error->line, 0);
  EXPECT_EQ(r.error->message(),
            "/nonexistent/dir/none.dxf: expected a readable file (No such file or directory)");
  DxfReadResult dir = dxfReadDrawing("/");
  ASSERT_TRUE(dir.error.has_value());
  EXPECT_EQ(dir.error->line, 0);
}

// Hostile but well-formed: a value of many megabytes, a thousand nested
// blocks and a block that inserts itself read without recursion and come
// back byte for byte.
class HostileInput : public ::testing::Test {};

std::string nestedBlocks(int depth) {
  std::string s = lines({"  0", "SECTION", "  2", "BLOCKS"});
  for (int i = 0; i < depth; ++i) {
    std::string name = "B" + std::to_string(i), next = "B" + std::to_string((i + 1) % depth);
    s += lines({"  0", "BLOCK", "  2", name, " 10", "0.0", " 20", "0.0", "  0", "INSERT", "  2",
                next, " 10", "1.0", " 20", "0.0", "  0", "ENDBLK"});
  }
  s += lines({"  0", "ENDSEC"});
  s += kEntitiesStart + lines({"  0", "INSERT", "  2", "B0", " 10", "0.0", " 20", "0.0"}) + kEnd;
  return s;
}

TEST_F(HostileInput, DeepAndSelfInsertingBlocksReadFlat) {
  std::string text = nestedBlocks(1000);  // B999 inserts B0: a cycle through a thousand levels
  auto db = dxf_test::readOk(text);
  ASSERT_TRUE(db);
  EXPECT_FALSE(db->blockTableRecordId("B999").isNull());
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), text);
  std::string self = lines({"  0", "SECTION", "  2", "BLOCKS", "  0", "BLOCK", "  2", "SELF", "  0",
                            "INSERT", "  2", "SELF", "  0", "ENDBLK", "  0", "ENDSEC"}) +
                     lines({"  0", "EOF"});
  auto db2 = dxf_test::readOk(self);
  ASSERT_TRUE(db2);
  EXPECT_EQ(dxfWriteDrawingToBytes(*db2), self);
}

TEST_F(HostileInput, ValueOfManyMegabytesIsCarried) {
  std::string big(8 << 20, 'x');
  std::string text =
      kEntitiesStart + lines({"  0", "TEXT", "  8", "0", " 40", "1.0", "  1", big}) + kEnd;
  auto db = dxf_test::readOk(text);
  ASSERT_TRUE(db);
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), text);
}

// Numbers the quick checks leave to the full parse are still read: codes
// with leading zeros, a CR or blanks after them, signed values, exponents.
TEST_F(HostileInput, UnusualNumberSpellingsAreRead) {
  std::string text = kEntitiesStart +
                     lines({"0", "LINE", "0008", "0", "10 \r", "+1.5", " 20", "-.5", "30", "1e2",
                            " 11", "5.", " 21", "+-2", " 62", "+7"}) +
                     kEnd;
  auto db = dxf_test::readOk(text);
  ASSERT_TRUE(db);
  EXPECT_EQ(dxfWriteDrawingToBytes(*db), text);
}

// The same LINE in the line layouts files come in: line ends LF or CR LF,
// codes padded or not, values with blanks or a CR after them, lines longer
// than the reader's 16-byte steps, and a file whose last line has no line
// end. Each reads to the same entity, its text with any blanks after it.
TEST_F(HostileInput, LineLayoutsReadToTheSameEntity) {
  const std::string layer(40, 'L');
  struct Layout {
    const char* what;
    std::string newline, pad;  // the line end, and the blanks before a code
    std::string after;         // after each value
    bool lastLineEnded;
  };
  const Layout layouts[] = {
      {"LF", "\n", " ", "", true},
      {"CR LF", "\r\n", " ", "", true},
      {"no padding", "\n", "", "", true},
      {"wide padding and blanks after values", "\n", "     ", "   ", true},
      {"CR LF, blanks after values", "\r\n", "  ", " ", true},
      {"no line end at the end", "\r\n", " ", "", false},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    std::string text;
    auto tag = [&](const char* code, const std::string& value) {
      text += l.pad + code + l.newline + value + l.after + l.newline;
    };
    tag("0", "SECTION");
    tag("2", "ENTITIES");
    tag("0", "LINE");
    tag("8", layer);
    tag("10", "1.25");
    tag("20", "-2.5");
    tag("30", "0.0");
    tag("11", "123456789.0625");
    tag("21", "7");
    tag("31", "0.0");
    tag("0", "ENDSEC");
    tag("0", "EOF");
    if (!l.lastLineEnded) text.resize(text.size() - l.newline.size());
    auto db = dxf_test::readOk(text);
    ASSERT_TRUE(db);
    const auto* ms = AcDbBlockTableRecord::cast(db->objectAt(db->modelSpaceId().slot()));
    ASSERT_EQ(ms->entityIds().size(), 1u);
    AcDbObject* obj = nullptr;
    ASSERT_EQ(acdbOpenAcDbObject(obj, *ms->entityIds().begin(), AcDb::kForRead), Acad::eOk);
    const auto* line = AcDbLine::cast(obj);
    EXPECT_NE(line, nullptr);
    if (line != nullptr) {
      EXPECT_EQ(line->startPoint(), AcGePoint3d(1.25, -2.5, 0));
      EXPECT_EQ(line->endPoint(), AcGePoint3d(123456789.0625, 7, 0));
      EXPECT_EQ(line->layerName(), layer + l.after);  // a text keeps its blanks
    }
    obj->close();
    EXPECT_EQ(dxfWriteDrawingToBytes(*db), text);
  }
}

// Handles that are missing or used twice get fresh ones in memory, reported
// once each; unchanged, the records are still written as read.
TEST_F(HostileInput, MissingAndDuplicateHandlesAreReplacedInMemoryOnly) {
  std::string text = kEntitiesStart +
                     lines({"  0", "LINE", "  5", "A", "  0", "LINE", "  5", "A", "  0", "LINE",
                            "  5", "", "  0", "POINT"}) +
                     kEnd;
  DxfReadResult r = dxfReadDrawingFromBytes(text, "h.dxf");
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_NE(r.warnings[0].find("2 records had no handle"), std::string::npos) << r.warnings[0];
  EXPECT_NE(r.warnings[1].find("1 records had a handle already in use (first A at line 9)"),
            std::string::npos)
      << r.warnings[1];
  const auto* ms = AcDbBlockTableRecord::cast(r.db->objectAt(r.db->modelSpaceId().slot()));
  ASSERT_EQ(ms->entityIds().size(), 4u);
  std::vector<std::uint64_t> handles;
  for (AcDbObjectId id : ms->entityIds()) handles.push_back(id.handle().value());
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
  EXPECT_EQ(handles[0], 0xAu);
  EXPECT_EQ(dxfWriteDrawingToBytes(*r.db), text);
}

}  // namespace
