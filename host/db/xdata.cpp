// XData on objects: setXData per application, xData as a new resbuf chain.
#include <cstdlib>
#include <cstring>

#include "host/ads/ads.h"
#include "host/db/database.h"
#include "host/db/db_internal.h"
#include "host/db/entity.h"
#include "host/db/object.h"
#include "host/host_internal.h"

namespace {

// The platform keeps at most 16 KB of XData on one object, strings of at most
// 255 bytes and binary chunks of at most 127 bytes.
constexpr std::size_t kMaxXDataBytes = 16384;
constexpr std::size_t kMaxStringBytes = 255;
constexpr std::size_t kMaxBinaryBytes = 127;

enum class ValueKind { kString, kBinary, kPoint, kReal, kShort, kLong, kNone };

// The value each XData code carries; kNone for a code the chain may not hold.
ValueKind valueKindOf(short code) {
  switch (code) {
    case 1000:
    case 1002:
    case 1003:
    case 1005: return ValueKind::kString;
    case 1004: return ValueKind::kBinary;
    case 1010:
    case 1011:
    case 1012:
    case 1013: return ValueKind::kPoint;
    case 1040:
    case 1041:
    case 1042: return ValueKind::kReal;
    case 1070: return ValueKind::kShort;
    case 1071: return ValueKind::kLong;
    default: return ValueKind::kNone;
  }
}

// Bytes of one item in the platform's binary form: a 2-byte code, then the
// value (strings with a 2-byte length, binary with a 1-byte length).
// `length`: of the text or the binary chunk, for those kinds.
std::size_t valueBytes(ValueKind kind, std::size_t length) {
  switch (kind) {
    case ValueKind::kString: return 2 + 2 + length;
    case ValueKind::kBinary: return 2 + 1 + length;
    case ValueKind::kPoint: return 2 + 24;
    case ValueKind::kReal: return 2 + 8;
    case ValueKind::kShort: return 2 + 2;
    case ValueKind::kLong: return 2 + 4;
    case ValueKind::kNone: return 2;
  }
  return 2;
}

std::size_t itemBytes(const XDataItem& item) {
  return valueBytes(valueKindOf(item.code), item.text.size());
}

std::size_t entryBytes(const XDataEntry& e) {
  std::size_t n = 2 + 2 + e.app.size();
  for (const XDataItem& item : e.items) n += itemBytes(item);
  return n;
}

// Whether itemFromResbuf would take the node, without touching any item.
bool itemAcceptable(const resbuf* rb) {
  switch (valueKindOf(rb->restype)) {
    case ValueKind::kString:
      return rb->resval.rstring != nullptr && std::strlen(rb->resval.rstring) <= kMaxStringBytes;
    case ValueKind::kBinary:
      if (rb->resval.rbinary.clen < 0 || rb->resval.rbinary.clen > short(kMaxBinaryBytes))
        return false;
      return rb->resval.rbinary.clen == 0 || rb->resval.rbinary.buf != nullptr;
    case ValueKind::kNone: return false;
    default: return true;
  }
}

// itemBytes of the item an acceptable node becomes.
std::size_t nodeBytes(const resbuf* rb) {
  ValueKind kind = valueKindOf(rb->restype);
  std::size_t length = kind == ValueKind::kString   ? std::strlen(rb->resval.rstring)
                       : kind == ValueKind::kBinary ? std::size_t(rb->resval.rbinary.clen)
                                                    : 0;
  return valueBytes(kind, length);
}

// Reads one resbuf into an item; false when its value is not acceptable.
// Every field is set, so a reused item ends as a new one would.
bool itemFromResbuf(const resbuf* rb, XDataItem& item) {
  item.code = rb->restype;
  item.text.clear();
  for (double& v : item.point) v = 0;
  item.integer = 0;
  switch (valueKindOf(rb->restype)) {
    case ValueKind::kString:
      if (rb->resval.rstring == nullptr) return false;
      item.text = rb->resval.rstring;
      return item.text.size() <= kMaxStringBytes;
    case ValueKind::kBinary:
      if (rb->resval.rbinary.clen < 0 || rb->resval.rbinary.clen > short(kMaxBinaryBytes))
        return false;
      if (rb->resval.rbinary.clen > 0 && rb->resval.rbinary.buf == nullptr) return false;
      item.text.assign(rb->resval.rbinary.buf, std::size_t(rb->resval.rbinary.clen));
      return true;
    case ValueKind::kPoint:
      for (int i = 0; i < 3; ++i) item.point[i] = rb->resval.rpoint[i];
      return true;
    case ValueKind::kReal: item.point[0] = rb->resval.rreal; return true;
    case ValueKind::kShort: item.integer = rb->resval.rint; return true;
    case ValueKind::kLong: item.integer = rb->resval.rlong; return true;
    case ValueKind::kNone: return false;
  }
  return false;
}

char* copyString(const std::string& s) {
  char* p = static_cast<char*>(std::malloc(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

resbuf* resbufFromItem(const XDataItem& item) {
  resbuf* rb = hostNewRb(item.code);
  switch (valueKindOf(item.code)) {
    case ValueKind::kString: rb->resval.rstring = copyString(item.text); break;
    case ValueKind::kBinary:
      rb->resval.rbinary.clen = short(item.text.size());
      rb->resval.rbinary.buf = static_cast<char*>(std::malloc(item.text.size() + 1));
      std::memcpy(rb->resval.rbinary.buf, item.text.data(), item.text.size());
      break;
    case ValueKind::kPoint:
      for (int i = 0; i < 3; ++i) rb->resval.rpoint[i] = item.point[i];
      break;
    case ValueKind::kReal: rb->resval.rreal = item.point[0]; break;
    case ValueKind::kShort: rb->resval.rint = short(item.integer); break;
    case ValueKind::kLong: rb->resval.rlong = item.integer; break;
    case ValueKind::kNone: break;
  }
  return rb;
}

// The items of a one-application chain, `count` nodes from `first`, all
// acceptable. The cases are counted before anything changes.
struct OneRun {
  XDataAppName app;
  const resbuf* first;
  std::size_t count;
  std::size_t bytes;  // entryBytes of the entry it becomes
};

// Replaces (or adds last) the entry of the run's application, as the
// general way does with the same chain.
Acad::ErrorStatus setOneEntry(AcDbObject& obj, const OneRun& one) {
  const XDataEntries& old = obj.xDataEntries();
  std::size_t at = old.size();
  std::size_t total = one.bytes;
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (at == old.size() && (old[i].app == one.app || sameSymbolName(old[i].app, one.app.c_str())))
      at = i;
    else
      total += entryBytes(old[i]);
  }
  if (total > kMaxXDataBytes) return Acad::eXdataSizeExceeded;
  if (at == old.size()) dbXDataAppAdded(obj, one.app);
  XDataEntries& entries = HostObjectAccess::xDataToWrite(obj);
  XDataEntry& e = at < entries.size() ? entries[at] : entries.emplace_back();
  e.app = one.app;
  e.items.resize(one.count);
  const resbuf* rb = one.first;
  for (XDataItem& item : e.items) {
    itemFromResbuf(rb, item);
    rb = rb->rbnext;
  }
  return Acad::eOk;
}

// The same value to the bit: -0.0 is written apart from 0.0.
bool sameItem(const XDataItem& a, const XDataItem& b) {
  return a.code == b.code && a.integer == b.integer && a.text == b.text &&
         std::memcmp(a.point, b.point, sizeof a.point) == 0;
}

// Whether the items after the name of a chain's first application are
// exactly those that application's entry holds. The module records every
// block reference's insertion point at each MOVE, nearly all of them as they
// were: such a write changes nothing, so neither the undo log nor the save
// hears of it.
bool writesWhatIsThere(const AcDbObject& obj, const XDataAppName& name, const resbuf* first) {
  if (first == nullptr) return false;
  for (const XDataEntry& e : obj.xDataEntries()) {
    if (!(e.app == name)) continue;
    const resbuf* rb = first;
    XDataItem scratch;
    for (const XDataItem& item : e.items) {
      if (rb == nullptr || rb->restype == 1001 || !itemFromResbuf(rb, scratch) ||
          !sameItem(item, scratch))
        return false;
      rb = rb->rbnext;
    }
    return rb == nullptr;
  }
  return false;
}

}  // namespace

Acad::ErrorStatus AcDbObject::setXData(const resbuf* xdata) {
  // The first application's record, looked up once for the check and the write.
  AcDbDatabase* db = database();
  XDataAppName name;
  const bool named = xdata != nullptr && xdata->restype == 1001 &&
                     xdata->resval.rstring != nullptr && db != nullptr &&
                     dbXDataAppName(*db, xdata->resval.rstring, name);
  if (mWriter && named && writesWhatIsThere(*this, name, xdata->rbnext)) return Acad::eOk;
  // XData is no part of the geometry: the spatial index need not hear of it.
  const bool bodyChanged = mBodyChanged;
  // Nor need the undo log keep more than the XData for it.
  const bool undoPending = mUndoPending;
  if (undoPending) {
    dbUndoBeforeXDataChange(*this);
    mUndoPending = false;
  }
  assertWriteEnabled();
  mUndoPending = undoPending;
  mBodyChanged = bodyChanged;
  if (xdata == nullptr || xdata->restype != 1001) return Acad::eInvalidInput;

  // Nearly every write names one application: it is checked where it lies in
  // the chain and copied into that application's entry, whose strings and
  // items are reused. A chain of more applications takes the general way.
  if (xdata->resval.rstring == nullptr) return Acad::eInvalidInput;
  if (!named) return Acad::eRegappIdNotFound;
  OneRun one{name, xdata->rbnext, 0, 2 + 2 + name.size()};
  const resbuf* rb = xdata->rbnext;
  for (; rb != nullptr && rb->restype != 1001; rb = rb->rbnext) {
    if (rb->restype < 1000 || rb->restype > 1071 || !itemAcceptable(rb)) return Acad::eInvalidInput;
    one.bytes += nodeBytes(rb);
    ++one.count;
  }
  if (rb == nullptr && one.count > 0) return setOneEntry(*this, one);

  // Parse and check the whole chain first, so a refused chain changes nothing.
  XDataEntries runs;
  for (const resbuf* rb = xdata; rb != nullptr; rb = rb->rbnext) {
    if (rb->restype == 1001) {
      if (rb->resval.rstring == nullptr) return Acad::eInvalidInput;
      XDataEntry run;
      if (!dbXDataAppName(*db, rb->resval.rstring, run.app)) return Acad::eRegappIdNotFound;
      runs.push_back(std::move(run));
      continue;
    }
    if (rb->restype < 1000 || rb->restype > 1071) return Acad::eInvalidInput;
    XDataItem item;
    if (!itemFromResbuf(rb, item)) return Acad::eInvalidInput;
    runs.back().items.push_back(std::move(item));
  }

  // Each run replaces its application's entry in place (a new one goes last);
  // an empty run removes it.
  XDataEntries next = xDataEntries();
  for (XDataEntry& run : runs) {
    auto it = next.begin();
    while (it != next.end() && !sameSymbolName(it->app, run.app.c_str())) ++it;
    if (run.items.empty()) {
      if (it != next.end()) next.erase(it);
    } else if (it != next.end()) {
      *it = std::move(run);
    } else {
      next.push_back(std::move(run));
    }
  }

  std::size_t total = 0;
  for (const XDataEntry& e : next) total += entryBytes(e);
  if (total > kMaxXDataBytes) return Acad::eXdataSizeExceeded;
  // Applications new on this object go into the database's index.
  for (const XDataEntry& e : next) {
    bool had = false;
    for (const XDataEntry& old : xDataEntries())
      had = had || sameSymbolName(old.app, e.app.c_str());
    if (!had) dbXDataAppAdded(*this, e.app);
  }
  if (next.empty())
    mXData.reset();
  else
    HostObjectAccess::xDataToWrite(*this) = std::move(next);
  return Acad::eOk;
}

resbuf* AcDbObject::xData(const char* regappName) const {
  assertReadEnabled();
  bool all = regappName == nullptr || std::strcmp(regappName, "*") == 0;
  resbuf* head = nullptr;
  resbuf** tail = &head;
  for (const XDataEntry& e : xDataEntries()) {
    if (!all && !sameSymbolName(e.app, regappName)) continue;
    resbuf* name = hostNewRb(1001);
    name->resval.rstring = copyString(e.app.str());
    *tail = name;
    tail = &name->rbnext;
    for (const XDataItem& item : e.items) {
      resbuf* rb = resbufFromItem(item);
      *tail = rb;
      tail = &rb->rbnext;
    }
  }
  return head;
}

const XDataEntries& AcDbObject::noXData() {
  static const XDataEntries none;
  return none;
}

XDataEntries& AcDbObject::xDataForLoad() {
  if (!mXData) mXData = std::make_unique<XDataEntries>();
  return *mXData;
}

// Entries are made empty and then named: the empty name is looked up once.
XDataAppName::XDataAppName() {
  static const std::string* const empty = hostInternName("");
  mName = empty;
}
XDataAppName::XDataAppName(std::string_view name) : mName(hostInternName(name)) {}
