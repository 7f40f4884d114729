/*
 * Builds an AC1015 DXF text in memory, identical for the same shape because its variation comes
 * from a hash of the item number. makeBenchDrawing appends through one Writer straight into the
 * result's string, in file order: header, classes, tables, blocks, entities, objects. The helpers
 * share fixed hexadecimal handles that tie block records, blocks and entities together, so a
 * handle changed in one function must be changed in the others. Entities take theirs from a
 * running counter, and the INSERTs' handles are also collected for the caller.
 */
#include "bench/drawing_gen.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Handles 1..0xFF belong to the tables, blocks and objects written below;
// entities start above them so the skeleton never collides with them.
constexpr std::uint64_t kFirstEntityHandle = 0x100;
// The block record, the BLOCK it owns and the owner group of each model-space entity must carry
// this same handle, or they no longer refer to one another.
constexpr const char* kModelSpaceRecord = "1F";
constexpr const char* kModelSpaceBlock = "20";

struct Writer {
  std::string& out;

  // A DXF group is two lines, code then value. A value must hold no line break, or its remainder
  // would be read as the next code.
  void tag(int code, std::string_view value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%3d\n", code);
    out += buf;
    out += value;
    out += '\n';
  }
  // to_chars without a precision gives the shortest text that reads back to the same double: 100.0
  // becomes 100. It writes no terminator, hence the length taken from r.ptr.
  void real(int code, double v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    tag(code, std::string_view(buf, r.ptr - buf));
  }
  void integer(int code, long v) { tag(code, std::to_string(v)); }
  // DXF keeps the parts of a point ten codes apart: base 11 puts x in 11, y in 21 and z in 31.
  void point(int code, double x, double y, bool withZ = true) {
    real(code, x);
    real(code + 10, y);
    if (withZ) real(code + 20, 0.0);
  }
};

std::string hex(std::uint64_t h) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
  return buf;
}

// The owner is fixed to the model-space record, so block() cannot use this for its content and
// writes those heads itself.
void entityHead(Writer& w, const char* type, const std::string& handle, const char* subclass,
                const char* layer = "0") {
  w.tag(0, type);
  w.tag(5, handle);
  w.tag(330, kModelSpaceRecord);
  w.tag(100, "AcDbEntity");
  w.tag(8, layer);
  w.tag(100, subclass);
}

void line(Writer& w, const std::string& h, double x1, double y1, double x2, double y2,
          const char* layer) {
  entityHead(w, "LINE", h, "AcDbLine", layer);
  w.point(10, x1, y1);
  w.point(11, x2, y2);
}

// Only opens the table: the caller writes the records and then ENDTAB. The count is given by hand,
// so adding a record means raising it too.
void table(Writer& w, const char* name, const char* handle, int count) {
  w.tag(0, "TABLE");
  w.tag(2, name);
  w.tag(5, handle);
  w.tag(330, "0");
  w.tag(100, "AcDbSymbolTable");
  w.integer(70, count);
}

void record(Writer& w, const char* type, const char* handle, const char* owner,
            const char* subclass, const char* name) {
  w.tag(0, type);
  w.tag(5, handle);
  w.tag(330, owner);
  w.tag(100, "AcDbSymbolTableRecord");
  w.tag(100, subclass);
  w.tag(2, name);
  w.integer(70, 0);
}

void writeTables(Writer& w) {
  w.tag(0, "SECTION");
  w.tag(2, "TABLES");

  table(w, "VPORT", "8", 1);
  record(w, "VPORT", "29", "8", "AcDbViewportTableRecord", "*Active");
  w.point(10, 0, 0, false);
  w.point(11, 1, 1, false);
  w.real(40, 100.0);
  w.real(41, 1.5);
  w.tag(0, "ENDTAB");

  table(w, "LTYPE", "5", 3);
  for (auto [h, name] : {std::pair{"14", "ByBlock"}, {"15", "ByLayer"}, {"16", "Continuous"}}) {
    record(w, "LTYPE", h, "5", "AcDbLinetypeTableRecord", name);
    // The std::string makes this compare characters; two plain literals would compare as pointers.
    w.tag(3, name == std::string("Continuous") ? "Solid line" : "");
    w.integer(72, 65);
    w.integer(73, 0);
    w.real(40, 0.0);
  }
  w.tag(0, "ENDTAB");

  table(w, "LAYER", "2", 2);
  struct Layer {
    const char* handle;
    const char* name;
    int colour;
  };
  for (const Layer& layer : {Layer{"10", "0", 7}, Layer{"11", "CUT", 1}}) {
    record(w, "LAYER", layer.handle, "2", "AcDbLayerTableRecord", layer.name);
    w.integer(62, layer.colour);
    w.tag(6, "Continuous");
    w.integer(370, -3);
    w.tag(390, "F");
  }
  w.tag(0, "ENDTAB");

  table(w, "STYLE", "3", 1);
  record(w, "STYLE", "13", "3", "AcDbTextStyleTableRecord", "Standard");
  w.real(40, 0.0);
  w.real(41, 1.0);
  w.real(50, 0.0);
  w.integer(71, 0);
  w.real(42, 2.5);
  w.tag(3, "txt");
  w.tag(4, "");
  w.tag(0, "ENDTAB");

  table(w, "VIEW", "6", 0);
  w.tag(0, "ENDTAB");
  table(w, "UCS", "7", 0);
  w.tag(0, "ENDTAB");

  table(w, "APPID", "9", 1);
  record(w, "APPID", "12", "9", "AcDbRegAppTableRecord", "ACAD");
  w.tag(0, "ENDTAB");

  table(w, "DIMSTYLE", "A", 1);
  w.tag(100, "AcDbDimStyleTable");
  w.tag(0, "DIMSTYLE");
  // DIMSTYLE records carry their handle in group 105 instead of 5, so record() does not fit here.
  w.tag(105, "27");
  w.tag(330, "A");
  w.tag(100, "AcDbSymbolTableRecord");
  w.tag(100, "AcDbDimStyleTableRecord");
  w.tag(2, "Standard");
  w.integer(70, 0);
  w.tag(0, "ENDTAB");

  table(w, "BLOCK_RECORD", "1", 3);
  for (auto [h, name] :
       {std::pair{kModelSpaceRecord, "*Model_Space"}, {"1B", "*Paper_Space"}, {"30", "GAP"}}) {
    w.tag(0, "BLOCK_RECORD");
    w.tag(5, h);
    w.tag(330, "1");
    w.tag(100, "AcDbSymbolTableRecord");
    w.tag(100, "AcDbBlockTableRecord");
    w.tag(2, name);
  }
  w.tag(0, "ENDTAB");
  w.tag(0, "ENDSEC");
}

void block(Writer& w, const char* handle, const char* owner, const char* endHandle,
           const char* name, bool paper, bool withOutline) {
  w.tag(0, "BLOCK");
  w.tag(5, handle);
  w.tag(330, owner);
  w.tag(100, "AcDbEntity");
  if (paper) w.integer(67, 1);
  w.tag(8, "0");
  w.tag(100, "AcDbBlockBegin");
  w.tag(2, name);
  w.integer(70, 0);
  w.point(10, 0, 0);
  w.tag(3, name);
  w.tag(1, "");
  // The outline's handle is fixed at 31, so only one block may ask for it. Its radius must match
  // BenchDrawing::blockRadius and the 1.0 offsets at which makeBenchDrawing ends the cut pieces.
  if (withOutline) {
    w.tag(0, "CIRCLE");
    w.tag(5, "31");
    w.tag(330, owner);
    w.tag(100, "AcDbEntity");
    w.tag(8, "0");
    w.tag(100, "AcDbCircle");
    w.point(10, 0, 0);
    w.real(40, 1.0);
  }
  w.tag(0, "ENDBLK");
  w.tag(5, endHandle);
  w.tag(330, owner);
  w.tag(100, "AcDbEntity");
  if (paper) w.integer(67, 1);
  w.tag(8, "0");
  w.tag(100, "AcDbBlockEnd");
}

void writeBlocks(Writer& w) {
  w.tag(0, "SECTION");
  w.tag(2, "BLOCKS");
  block(w, kModelSpaceBlock, kModelSpaceRecord, "21", "*Model_Space", false, false);
  block(w, "1C", "1B", "1D", "*Paper_Space", true, false);
  block(w, "32", "30", "33", "GAP", false, true);
  w.tag(0, "ENDSEC");
}

void writeObjects(Writer& w) {
  w.tag(0, "SECTION");
  w.tag(2, "OBJECTS");
  w.tag(0, "DICTIONARY");
  w.tag(5, "C");
  w.tag(330, "0");
  w.tag(100, "AcDbDictionary");
  w.integer(281, 1);
  w.tag(3, "ACAD_GROUP");
  w.tag(350, "D");
  w.tag(0, "DICTIONARY");
  w.tag(5, "D");
  w.tag(330, "C");
  w.tag(100, "AcDbDictionary");
  w.integer(281, 1);
  w.tag(0, "ENDSEC");
}

// A small deterministic jitter so coordinates carry realistic digits.
double jitter(long i, int k) {
  // The unsigned products may wrap, which is well defined; k gives one item several different
  // values.
  std::uint64_t x =
      static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull + k * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  return static_cast<double>(x % 100000) / 100000.0;  // [0, 1)
}

}  // namespace

BenchDrawing makeBenchDrawing(const BenchDrawingShape& shape) {
  BenchDrawing result;
  const long total = shape.entities < 1 ? 1 : shape.entities;
  // A gap costs three entities, two pieces and an INSERT, but fills one cell. For 10000 entities
  // that makes 1000 gaps, 7000 loose entities, 8000 items, 90 columns and a gap at every 8th item.
  // Keeping at least one gap avoids a division by zero below and leaves blockHandles non-empty.
  const long gaps = total / 10 > 0 ? total / 10 : 1;
  const long loose = total - 3 * gaps > 0 ? total - 3 * gaps : 0;
  const long items = gaps + loose;
  const long columns = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(items))));
  // Gaps are spread evenly among the loose items, so every region of the grid has some.
  const long every = items / gaps;

  std::string& out = result.dxf;
  out.reserve(static_cast<std::size_t>(total) * 190 + 8192);
  Writer w{out};
  std::uint64_t next = kFirstEntityHandle;
  const std::uint64_t seed = next + static_cast<std::uint64_t>(total) + 1;

  w.tag(0, "SECTION");
  w.tag(2, "HEADER");
  w.tag(9, "$ACADVER");
  w.tag(1, "AC1015");
  w.tag(9, "$DWGCODEPAGE");
  w.tag(3, "ANSI_1252");
  w.tag(9, "$HANDSEED");
  w.tag(5, hex(seed));
  w.tag(9, "$INSUNITS");
  w.integer(70, 6);
  w.tag(0, "ENDSEC");
  w.tag(0, "SECTION");
  w.tag(2, "CLASSES");
  w.tag(0, "ENDSEC");
  writeTables(w);
  writeBlocks(w);

  w.tag(0, "SECTION");
  w.tag(2, "ENTITIES");
  long gapsLeft = gaps, looseLeft = loose;
  for (long item = 0; item < items; ++item) {
    const double cx = static_cast<double>(item % columns) * shape.cell + shape.cell / 2;
    const double cy = static_cast<double>(item / columns) * shape.cell + shape.cell / 2;
    // The gapsLeft test matters when items is not a multiple of gaps: 25 entities give 2 gaps
    // among 21 items, so every is 10 and item 20 would otherwise start a third gap.
    const bool gap = gapsLeft > 0 && (item % every == 0 || looseLeft == 0);
    if (gap) {
      --gapsLeft;
      const double reach = 3.0 + jitter(item, 0);  // each piece reaches a few units out
      // Item 0 in a cell of 10 has its centre at 5,5 and a reach of 3.0, so its pieces run from x
      // 2 to 4 and from 6 to 8.
      line(w, hex(next++), cx - reach, cy, cx - 1.0, cy, "CUT");
      std::string h = hex(next++);
      entityHead(w, "INSERT", h, "AcDbBlockReference");
      w.tag(2, "GAP");
      w.point(10, cx, cy);
      result.blockHandles.push_back(h);
      line(w, hex(next++), cx + 1.0, cy, cx + reach, cy, "CUT");
      continue;
    }
    --looseLeft;
    // With dx and dy below 1, the loose shapes stay within 4 units of the centre, as the cut
    // pieces do. These offsets do not scale with shape.cell, so a pitch under 8 lets neighbours
    // touch.
    const double dx = jitter(item, 1), dy = jitter(item, 2);
    switch (item % 3) {
      case 0: line(w, hex(next++), cx - 4 + dx, cy - 3 + dy, cx + 4 - dy, cy + 3 - dx, "0"); break;
      case 1:
        entityHead(w, "LWPOLYLINE", hex(next++), "AcDbPolyline");
        // Must equal the number of points written below; each 10/20 pair is one vertex, in order.
        w.integer(90, 4);
        w.integer(70, 0);
        w.point(10, cx - 4 + dx, cy - 4, false);
        w.point(10, cx - 1, cy + 4 - dy, false);
        w.point(10, cx + 1 + dy, cy - 4, false);
        w.point(10, cx + 4, cy + 4 - dx, false);
        break;
      default:
        entityHead(w, "CIRCLE", hex(next++), "AcDbCircle");
        w.point(10, cx + dx, cy + dy);
        w.real(40, 2.0 + dx);
        break;
    }
  }
  w.tag(0, "ENDSEC");
  writeObjects(w);
  w.tag(0, "EOF");
  return result;
}
