// Result buffers: counted nodes, acutBuildList's value rules and release.
#include <malloc.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "host/ads/ads_internal.h"
#include "host/host_internal.h"

namespace {

constexpr RbValueKind kindOfCode(int t) {
  auto in = [t](int lo, int hi) { return t >= lo && t <= hi; };
  // XData binary chunks travel as rbinary, as the object's xData gives them.
  if (t == 1004) return RbValueKind::kBinary;
  if (t == RTSTR || t == RTDXF0 || in(0, 9) || t == 100 || t == 102 || in(300, 309) ||
      in(410, 419) || t == 999 || in(1000, 1009) || t == -4)
    return RbValueKind::kString;
  if (t == RTPOINT) return RbValueKind::kPoint2d;
  if (t == RT3DPOINT || in(10, 39) || t == 210 || in(1010, 1039)) return RbValueKind::kPoint3d;
  if (t == RTREAL || t == RTANG || in(40, 59) || in(140, 149) || in(1040, 1042))
    return RbValueKind::kReal;
  if (t == RTSHORT || in(60, 79) || in(170, 179) || in(270, 289) || in(1060, 1070))
    return RbValueKind::kShort;
  if (t == RTLONG || in(90, 99) || t == 1071) return RbValueKind::kLong;
  if (t == RTENAME || t == -1 || t == -2 || in(330, 369)) return RbValueKind::kName;
  if (t == RTLB || t == RTLE || t == RTDOTE || t == -3) return RbValueKind::kNone;
  return RbValueKind::kUnknown;
}

// Every node built or released asks for its kind: the group codes and the
// result types are looked up, anything else is worked out.
constexpr int kFirstCode = -5, kLastCode = 1071, kFirstType = RTNONE, kLastType = RTDXF0;
struct KindTable {
  unsigned char code[kLastCode - kFirstCode + 1];
  unsigned char type[kLastType - kFirstType + 1];
};
constexpr KindTable makeKindTable() {
  KindTable t{};
  for (int c = kFirstCode; c <= kLastCode; ++c)
    t.code[c - kFirstCode] = static_cast<unsigned char>(kindOfCode(c));
  for (int c = kFirstType; c <= kLastType; ++c)
    t.type[c - kFirstType] = static_cast<unsigned char>(kindOfCode(c));
  return t;
}
constexpr KindTable kKinds = makeKindTable();

}  // namespace

RbValueKind rbValueKind(int t) {
  if (t >= kFirstCode && t <= kLastCode)
    return static_cast<RbValueKind>(kKinds.code[t - kFirstCode]);
  if (t >= kFirstType && t <= kLastType)
    return static_cast<RbValueKind>(kKinds.type[t - kFirstType]);
  return kindOfCode(t);
}

namespace {

// Released nodes kept for the next lists: a module builds and releases a
// short list per object it writes, and the host runs on one thread. Every
// node is still counted while it is live.
constexpr int kMaxSpareNodes = 64;
resbuf* gSpareNodes = nullptr;
int gSpareCount = 0;

void releaseNode(resbuf* rb) {
  if (gSpareCount == kMaxSpareNodes) {
    std::free(rb);
    return;
  }
  rb->rbnext = gSpareNodes;
  gSpareNodes = rb;
  ++gSpareCount;
}

}  // namespace

resbuf* hostNewRb(short restype) {
  resbuf* rb = gSpareNodes;
  if (rb != nullptr) {
    gSpareNodes = rb->rbnext;
    --gSpareCount;
    std::memset(rb, 0, sizeof(resbuf));
  } else {
    // Zeroed, so a string node that is never filled releases cleanly.
    rb = static_cast<resbuf*>(std::calloc(1, sizeof(resbuf)));
    if (!rb) std::abort();
  }
  rb->restype = restype;
  hostCountResbuf(1);
  return rb;
}

resbuf* acutNewRb(int v) { return hostNewRb(static_cast<short>(v)); }

namespace {

// Released strings kept likewise: most strings of such lists are short (an
// application's name, a layer's), and malloc and free cost more than their
// copy. A string stays the caller's to free or replace, so only blocks that
// malloc says hold kSpareStringBytes are kept, and any string that short
// fits any kept block.
constexpr std::size_t kSpareStringBytes = 40;
constexpr int kMaxSpareStrings = 64;
char* gSpareStrings[kMaxSpareStrings];
int gSpareStringCount = 0;

void releaseString(char* s) {
  if (s != nullptr && gSpareStringCount < kMaxSpareStrings &&
      malloc_usable_size(s) >= kSpareStringBytes) {
    gSpareStrings[gSpareStringCount++] = s;
    return;
  }
  std::free(s);
}

char* copyString(const char* text) {
  std::size_t n = std::strlen(text) + 1;
  char* s = n <= kSpareStringBytes && gSpareStringCount > 0 ? gSpareStrings[--gSpareStringCount]
                                                            : static_cast<char*>(std::malloc(n));
  if (!s) std::abort();
  std::memcpy(s, text, n);
  return s;
}

}  // namespace

resbuf* rbAppend(resbuf*& head, resbuf*& tail, short restype) {
  resbuf* rb = hostNewRb(restype);
  if (tail)
    tail->rbnext = rb;
  else
    head = rb;
  tail = rb;
  return rb;
}

resbuf* rbAppendString(resbuf*& head, resbuf*& tail, short restype, const char* text) {
  resbuf* rb = rbAppend(head, tail, restype);
  rb->resval.rstring = copyString(text ? text : "");
  return rb;
}

resbuf* rbAppendPoint(resbuf*& head, resbuf*& tail, short restype, double x, double y, double z) {
  resbuf* rb = rbAppend(head, tail, restype);
  rb->resval.rpoint[0] = x;
  rb->resval.rpoint[1] = y;
  rb->resval.rpoint[2] = z;
  return rb;
}

// Reads one value of the kind into the node; false for a value that cannot
// be stored (an unknown type, a null string).
static bool readValue(resbuf* rb, RbValueKind kind, va_list& ap) {
  switch (kind) {
    case RbValueKind::kNone: return true;
    case RbValueKind::kString: {
      const char* s = va_arg(ap, const char*);
      if (!s) return false;
      rb->resval.rstring = copyString(s);
      return true;
    }
    case RbValueKind::kBinary: {
      // Given as a string, kept as a chunk of its bytes (at most 127 fit the
      // chunk's limit; setXData refuses longer ones).
      const char* s = va_arg(ap, const char*);
      if (!s) return false;
      std::size_t n = std::strlen(s);
      if (n > 32767) return false;
      rb->resval.rbinary.clen = static_cast<short>(n);
      rb->resval.rbinary.buf = copyString(s);
      return true;
    }
    case RbValueKind::kPoint2d: {
      // A 2-D point: the caller's array may hold only x and y.
      const double* p = va_arg(ap, const double*);
      if (!p) return false;
      rb->resval.rpoint[0] = p[0];
      rb->resval.rpoint[1] = p[1];
      rb->resval.rpoint[2] = 0.0;
      return true;
    }
    case RbValueKind::kPoint3d: {
      const double* p = va_arg(ap, const double*);
      if (!p) return false;
      std::memcpy(rb->resval.rpoint, p, 3 * sizeof(double));
      return true;
    }
    case RbValueKind::kReal: rb->resval.rreal = va_arg(ap, double); return true;
    case RbValueKind::kShort: rb->resval.rint = static_cast<short>(va_arg(ap, int)); return true;
    // Read as int: the value is an int32, and an int read takes the low half
    // of a long argument as well on this ABI.
    case RbValueKind::kLong: rb->resval.rlong = va_arg(ap, int); return true;
    case RbValueKind::kName: {
      const long* n = va_arg(ap, const long*);
      if (!n) return false;
      rb->resval.rlname[0] = n[0];
      rb->resval.rlname[1] = n[1];
      return true;
    }
    case RbValueKind::kUnknown: return false;
  }
  return false;
}

resbuf* acutBuildList(int rtype, ...) {
  va_list ap;
  va_start(ap, rtype);
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  for (int t = rtype; t != 0 && t != RTNONE; t = va_arg(ap, int)) {
    RbValueKind kind = rbValueKind(t);
    // RTDXF0 only stands in for group 0, which would end the argument list.
    short restype = static_cast<short>(t == RTDXF0 ? 0 : t);
    if (kind == RbValueKind::kUnknown) {
      acutRelRb(head);
      head = nullptr;
      break;
    }
    resbuf* rb = rbAppend(head, tail, restype);
    if (!readValue(rb, kind, ap)) {
      acutRelRb(head);
      head = nullptr;
      break;
    }
  }
  va_end(ap);
  return head;
}

int acutRelRb(resbuf* rb) {
  while (rb) {
    resbuf* next = rb->rbnext;
    RbValueKind kind = rbValueKind(rb->restype);
    if (kind == RbValueKind::kString) releaseString(rb->resval.rstring);
    if (kind == RbValueKind::kBinary) std::free(rb->resval.rbinary.buf);
    releaseNode(rb);
    hostCountResbuf(-1);
    rb = next;
  }
  return RTNORM;
}

void acutDelString(char*& str) {
  std::free(str);
  str = nullptr;
}
