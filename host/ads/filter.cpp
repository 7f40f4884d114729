// Selection filter lists: parsed once into a tree, then tested per entity.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "host/ads/ads_internal.h"

static std::string upper(const char* s) {
  std::string out(s ? s : "");
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

static bool groupKind(const std::string& word, FilterNode::Kind& kind) {
  if (word == "AND")
    kind = FilterNode::kAnd;
  else if (word == "OR")
    kind = FilterNode::kOr;
  else if (word == "XOR")
    kind = FilterNode::kXor;
  else if (word == "NOT")
    kind = FilterNode::kNot;
  else
    return false;
  return true;
}

static bool isSingleRelation(const std::string& op) {
  static const char* const kOps[] = {"*", "=", "!=", "/=", "<>", "<", "<=", ">", ">=", "&", "&="};
  return std::any_of(std::begin(kOps), std::end(kOps), [&](const char* o) { return op == o; });
}

// One operator, or one per coordinate of a point separated by commas.
static bool isRelation(const std::string& op) {
  std::size_t start = 0;
  for (int parts = 0; parts < 3; ++parts) {
    std::size_t comma = op.find(',', start);
    if (!isSingleRelation(op.substr(start, comma == std::string::npos ? comma : comma - start)))
      return false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
  return false;
}

static bool isStringTest(short code) { return rbValueKind(code) == RbValueKind::kString; }

// Groups a filter cannot test (entity name, handle, XData items outside a
// -3 group) are ignored, as the platform ignores them.
static bool isIgnoredCode(short code) { return code == -1 || code == 5 || code >= 1000; }

// A string test supports presence and (in)equality only; the ordering and
// bit operators belong to integer groups.
static bool relationFits(short code, const std::string& rel) {
  RbValueKind kind = rbValueKind(code);
  if (rel.find(',') != std::string::npos)
    return kind == RbValueKind::kPoint3d || kind == RbValueKind::kPoint2d;
  if (!isStringTest(code)) return true;
  return rel.empty() || rel == "*" || rel == "=" || rel == "!=" || rel == "/=" || rel == "<>";
}

static bool arityFits(const FilterNode& g) {
  std::size_t n = g.children.size();
  switch (g.kind) {
    case FilterNode::kXor: return n == 2;
    case FilterNode::kNot: return n == 1;
    default: return n >= 1;
  }
}

// Parses items into group until its closing operator (or, for the top level,
// the end of the list). False for anything malformed.
static bool parseGroup(const resbuf*& rb, FilterNode& group, const std::string& closing) {
  std::string relation;
  while (rb) {
    const resbuf* item = rb;
    rb = rb->rbnext;
    if (item->restype == -4) {
      if (!item->resval.rstring) return false;
      std::string op = upper(item->resval.rstring);
      FilterNode::Kind kind;
      if (op.size() > 1 && op.front() == '<' && groupKind(op.substr(1), kind)) {
        if (!relation.empty()) return false;
        FilterNode child;
        child.kind = kind;
        if (!parseGroup(rb, child, op.substr(1) + ">") || !arityFits(child)) return false;
        group.children.push_back(std::move(child));
      } else if (op.size() > 1 && op.back() == '>' &&
                 groupKind(op.substr(0, op.size() - 1), kind)) {
        return op == closing && relation.empty();
      } else if (isRelation(op)) {
        if (!relation.empty()) return false;
        relation = op;
      } else {
        return false;
      }
      continue;
    }
    FilterNode test;
    if (item->restype == -3) {
      test.kind = FilterNode::kXData;
      while (rb && rb->restype == 1001) {
        if (rb->resval.rstring) test.apps.emplace_back(rb->resval.rstring);
        rb = rb->rbnext;
      }
      if (test.apps.empty() || !relation.empty()) return false;
    } else {
      test.kind = FilterNode::kTest;
      test.code = item->restype == RTDXF0 ? 0 : item->restype;
      switch (rbValueKind(item->restype)) {
        case RbValueKind::kString:
          if (!item->resval.rstring) return false;
          test.text = item->resval.rstring;
          break;
        case RbValueKind::kShort: test.number = item->resval.rint; break;
        case RbValueKind::kLong: test.number = item->resval.rlong; break;
        case RbValueKind::kReal: test.point[0] = item->resval.rreal; break;
        case RbValueKind::kPoint2d:
        case RbValueKind::kPoint3d:
          std::copy(item->resval.rpoint, item->resval.rpoint + 3, test.point);
          break;
        default: break;  // names and the like: the test is ignored
      }
      if (!relationFits(test.code, relation)) return false;
      test.relation = relation;
      relation.clear();
    }
    group.children.push_back(std::move(test));
  }
  // The list ran out: fine at the top level only, and not after an operator.
  return closing.empty() && relation.empty();
}

bool compileFilter(const resbuf* list, FilterNode& root) {
  root = FilterNode{};
  root.kind = FilterNode::kAnd;
  return parseGroup(list, root, "");
}

static bool isNegation(const std::string& rel) { return rel == "!=" || rel == "/=" || rel == "<>"; }

static bool compareNumber(long value, long want, const std::string& rel) {
  if (rel.empty() || rel == "=") return value == want;
  if (rel == "*") return true;
  if (isNegation(rel)) return value != want;
  if (rel == "<") return value < want;
  if (rel == "<=") return value <= want;
  if (rel == ">") return value > want;
  if (rel == ">=") return value >= want;
  if (rel == "&") return (value & want) != 0;
  if (rel == "&=") return (value & want) == want;
  return false;
}

static bool compareReal(double value, double want, const std::string& rel) {
  // Equality of reals within the point tolerance: a filter value typed or
  // computed never matches a stored double to the last bit.
  const double eps = AcGeContext::gTol.equalPoint();
  if (rel.empty() || rel == "=") return std::fabs(value - want) <= eps;
  if (rel == "*") return true;
  if (isNegation(rel)) return std::fabs(value - want) > eps;
  if (rel == "<") return value < want;
  if (rel == "<=") return value <= want;
  if (rel == ">") return value > want;
  if (rel == ">=") return value >= want;
  return false;
}

// A point's relation is one operator for every coordinate, or one per
// coordinate separated by commas (">,>,*").
static bool comparePoint(const double* value, const double* want, const std::string& rel) {
  std::string ops[3];
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t comma = rel.find(',', start);
    ops[i] = rel.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (comma == std::string::npos) {
      for (int k = i + 1; k < 3; ++k) ops[k] = rel.find(',') == std::string::npos ? ops[i] : "*";
      break;
    }
    start = comma + 1;
  }
  if (rel.empty() || rel == "=") {
    return AcGePoint3d(value[0], value[1], value[2]) == AcGePoint3d(want[0], want[1], want[2]);
  }
  for (int i = 0; i < 3; ++i)
    if (!compareReal(value[i], want[i], ops[i])) return false;
  return true;
}

// Any other group: the entity's own groups of that code, as acdbEntGet lists
// them. A group the entity lacks fails an equality and passes an inequality.
static bool groupAccepts(const FilterNode& t, const AcDbEntity& e) {
  resbuf* data = entityDefinitionData(e);
  bool present = false, accepted = false;
  for (const resbuf* rb = data; rb && !accepted; rb = rb->rbnext) {
    if (rb->restype != t.code) continue;
    present = true;
    switch (rbValueKind(rb->restype)) {
      case RbValueKind::kString:
        accepted = t.relation == "*" || wcMatch(rb->resval.rstring ? rb->resval.rstring : "",
                                                t.text) != isNegation(t.relation);
        break;
      case RbValueKind::kShort:
        accepted = compareNumber(rb->resval.rint, t.number, t.relation);
        break;
      case RbValueKind::kLong:
        accepted = compareNumber(rb->resval.rlong, t.number, t.relation);
        break;
      case RbValueKind::kReal:
        accepted = compareReal(rb->resval.rreal, t.point[0], t.relation);
        break;
      case RbValueKind::kPoint3d:
      case RbValueKind::kPoint2d:
        accepted = comparePoint(rb->resval.rpoint, t.point, t.relation);
        break;
      default: accepted = true; break;
    }
  }
  acutRelRb(data);
  return present ? accepted : isNegation(t.relation);
}

static const char* blockName(const AcDbEntity& entity) {
  auto* ref = AcDbBlockReference::cast(&entity);
  if (!ref) return "";
  auto* btr = AcDbBlockTableRecord::cast(peekObject(ref->blockTableRecord()));
  return btr ? btr->getNameConst() : "";
}

static bool testAccepts(const FilterNode& t, const AcDbEntity& e) {
  std::string_view value;
  switch (t.code) {
    case 0: value = e.dxfName(); break;
    case 8: value = e.layerName(); break;
    case 6: value = e.linetypeName(); break;
    case 2:
      // Only a block reference has a block name: for others the group is
      // absent, so equality fails and inequality holds.
      if (!AcDbBlockReference::cast(&e)) return isNegation(t.relation);
      value = blockName(e);
      break;
    case 62: return compareNumber(e.color().colorIndex(), t.number, t.relation);
    default:
      if (isIgnoredCode(t.code)) return true;
      return groupAccepts(t, e);
  }
  if (t.relation == "*") return true;
  return wcMatch(value, t.text) != isNegation(t.relation);
}

static bool hasXDataOf(const AcDbEntity& e, const std::string& pattern) {
  const auto& entries = e.xDataEntries();
  return std::any_of(entries.begin(), entries.end(),
                     [&](const XDataEntry& x) { return wcMatch(x.app, pattern); });
}

bool filterAccepts(const FilterNode& f, const AcDbEntity& e) {
  switch (f.kind) {
    case FilterNode::kAnd:
      return std::all_of(f.children.begin(), f.children.end(),
                         [&](const FilterNode& c) { return filterAccepts(c, e); });
    case FilterNode::kOr:
      return std::any_of(f.children.begin(), f.children.end(),
                         [&](const FilterNode& c) { return filterAccepts(c, e); });
    case FilterNode::kXor:
      return filterAccepts(f.children[0], e) != filterAccepts(f.children[1], e);
    case FilterNode::kNot: return !filterAccepts(f.children[0], e);
    case FilterNode::kTest: return testAccepts(f, e);
    case FilterNode::kXData:
      return std::all_of(f.apps.begin(), f.apps.end(),
                         [&](const std::string& app) { return hasXDataOf(e, app); });
  }
  return false;
}
