// The reader's first pass: the file's tags, each checked, cut into records
// and sections. Every tag goes through one state machine (Splitter), in
// order. A large ASCII file is scanned by several threads first: tags are
// always two lines, so a count of line ends tells each thread where in its
// stretch the next code line starts. They check every tag and note what the
// state machine needs (each code-0 tag, the tag after a SECTION or ENDSEC,
// the largest handle, the first fault); the state machine then takes those
// in order, as if it had met every tag itself.
#include <algorithm>
#include <cstring>

#include "host/dxf/document.h"
#include "host/work_threads.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dxf {

namespace {

// The header variables the database takes, read as the first pass meets them.
struct HeaderReader {
  std::string var;
  bool first = false;  // the next tag is the variable's first value

  Document::HeaderPoint* ucsPoint(Document& doc) const {
    if (var == "$UCSORG") return &doc.ucsOrg;
    if (var == "$UCSXDIR") return &doc.ucsXDir;
    if (var == "$UCSYDIR") return &doc.ucsYDir;
    return nullptr;
  }

  void take(Document& doc, std::string_view bytes, const Tag& t) {
    if (t.code == 9) {
      var = trimBlanks(tagText(bytes, t));
      first = true;
      return;
    }
    if (Document::HeaderPoint* point = ucsPoint(doc)) {
      int axis = t.code / 10 - 1;
      if (t.code % 10 == 0 && axis >= 0 && axis < 3 &&
          tagDouble(bytes, doc.encoding, t, point->value[axis]))
        point->span[axis] = ValueSpan{t.valueBegin, t.valueEnd};
    }
    if (!first) return;
    first = false;
    if (var == "$ACADVER") {
      doc.acadVer = trimBlanks(tagText(bytes, t));
    } else if (var == "$HANDSEED") {
      doc.handseedValue = ValueSpan{t.valueBegin, t.valueEnd};
      doc.fileHandseed = parseHandle(tagText(bytes, t));
    } else if (var == "$EXTNAMES") {
      long long v = 0;
      if (tagInteger(bytes, doc.encoding, t, v)) doc.extNames = v != 0;
    }
  }
};

constexpr long kLineUnknown = -1;  // counted from the file when a fault needs it

class Splitter {
 public:
  enum class Step { kNext, kFailed, kDone };
  enum class State { kTop, kSectionName, kInSection };

  Splitter(Document& doc, ScanError& error) : mDoc(doc), mError(error), mBytes(doc.bytes) {}

  // One tag, in file order; `line` is its code line's (or kLineUnknown).
  Step take(const Tag& t, long line);
  // The tags ended before 0/EOF; `line` is the line after the last tag.
  Step endOfTags(long line) {
    return fail(mBytes.size(), line,
                mState == State::kTop ? "0/EOF before the end of the file"
                                      : "0/ENDSEC before the end of the file");
  }
  // Inside a section other than HEADER, where only code-0 tags and handles matter.
  bool inPlainSection() const { return mState == State::kInSection && !mInHeader; }
  bool inHeaderSection() const { return mState == State::kInSection && mInHeader; }
  // A code-0 tag whose name is none of SECTION, ENDSEC and EOF, at `offset`,
  // as take() would have it where inPlainSection(): a record starts there.
  Step startRecord(std::size_t offset) {
    if (mDoc.records.size() >= 0xFFFFFFF0u) return fail(offset, kLineUnknown, "a record name");
    closeRecord(offset);
    mRecordStart = offset;
    return Step::kNext;
  }
  // A fault found outside the state machine, as its own.
  Step failWith(const ScanError& e) {
    mError = e;
    return Step::kFailed;
  }

 private:
  Step fail(std::size_t offset, long line, std::string expected) {
    mError.offset = offset;
    mError.line = mDoc.encoding != Encoding::kAscii ? 0
                  : line != kLineUnknown            ? line
                                                    : lineAt(mDoc, offset);
    mError.expected = std::move(expected);
    return Step::kFailed;
  }
  void closeRecord(std::size_t at) {
    if (mRecordStart == std::string_view::npos) {
      mDoc.prefixEnd = at;
      return;
    }
    mDoc.records.push_back(EntityRecord{static_cast<std::uint32_t>(mRecordStart),
                                        static_cast<std::uint32_t>(at - mRecordStart)});
  }

  Document& mDoc;
  ScanError& mError;
  std::string_view mBytes;
  State mState = State::kTop;
  bool mInHeader = false;
  HeaderReader mHeader;
  std::size_t mRecordStart = std::string_view::npos;
};

Splitter::Step Splitter::take(const Tag& t, long line) {
  if (t.code == 0) {
    if (t.end - t.begin > (1u << 20) || mDoc.records.size() >= 0xFFFFFFF0u)
      return fail(t.begin, line, "a record name");
    closeRecord(t.begin);
    mRecordStart = t.begin;
    std::string_view name = trimBlanks(tagText(mBytes, t));
    auto index = static_cast<std::uint32_t>(mDoc.records.size());
    if (mState == State::kTop) {
      if (name == "SECTION") {
        mState = State::kSectionName;
        mDoc.sections.push_back(Section{"", index, index});
      } else if (name == "EOF") {
        closeRecord(t.end);
        mDoc.tailBegin = t.end;
        return Step::kDone;
      } else {
        return fail(t.begin, line, "0/SECTION or 0/EOF, not 0/" + std::string(name));
      }
    } else if (mState == State::kSectionName) {
      return fail(t.begin, line, "2/<section name> after 0/SECTION");
    } else if (name == "ENDSEC") {
      mDoc.sections.back().last = index;
      mState = State::kTop;
      mInHeader = false;
    } else if (name == "SECTION" || name == "EOF") {
      return fail(t.begin, line, "0/ENDSEC to end section " + mDoc.sections.back().name);
    }
    return Step::kNext;
  }
  if (t.code == 999) return Step::kNext;  // comments may stand anywhere
  if (mState == State::kTop) return fail(t.begin, line, "0/SECTION");
  if (mState == State::kSectionName) {
    if (t.code != 2) return fail(t.begin, line, "2/<section name> after 0/SECTION");
    mDoc.sections.back().name = trimBlanks(tagText(mBytes, t));
    mInHeader = mDoc.sections.back().name == "HEADER";
    mState = State::kInSection;
  } else if (mInHeader) {
    mHeader.take(mDoc, mBytes, t);
  } else if (t.code == 5 || t.code == 105) {
    mDoc.maxHandle = std::max(mDoc.maxHandle, parseHandle(tagText(mBytes, t)));
  }
  return Step::kNext;
}

// Marks a code-0 tag that opens or closes a section or ends the file:
// offsets are below 2^32.
constexpr std::uint64_t kSectionMark = std::uint64_t(1) << 63;

// What one thread finds in its stretch [begin, end) of the tags. Each on
// cache lines of its own: a thread counts into its stretch at every tag, and
// neighbours sharing a line would slow every thread by a fifth, or not,
// depending on where the array happened to start.
struct alignas(64) Stretch {
  std::size_t begin = 0,
              end =
                  0;  // the stretch's bounds: its first code line, and where the next one's starts
  long line = 0;      // line of `begin`
  std::vector<std::uint64_t>
      zeroTags;  // every code-0 tag, kSectionMark set on SECTION, ENDSEC and EOF
  std::vector<std::uint64_t>
      followers;  // the first tag after a SECTION or ENDSEC, unless a comment or code 0
  std::size_t lead = std::string_view::npos;  // the first tag other than a comment
  bool leadIsZero = false;
  bool trailingWant = false;  // its last SECTION or ENDSEC still waits for the tag after it
  long tags = 0;
  std::uint64_t maxHandle = 0;
  bool failed = false;  // stopped at a faulty tag; `error` says what
  ScanError error;
};

void scanStretch(std::string_view bytes, Stretch& st) {
  TagScanner s{bytes, Encoding::kAscii, st.begin, bytes.size(), st.line, true};
  bool want = false;  // a SECTION or ENDSEC waits for its follower
  Tag t;
  while (s.pos < st.end) {
    if (!nextTag(s, t, st.error)) {
      st.failed = !st.error.expected.empty();
      return;
    }
    ++st.tags;
    if (t.code == 999) continue;
    if (st.lead == std::string_view::npos) {
      st.lead = t.begin;
      st.leadIsZero = t.code == 0;
    }
    if (t.code == 0) {
      if (t.end - t.begin > (1u << 20)) {
        st.failed = true;
        st.error = ScanError{t.begin, s.line - 2, "a record name"};
        return;
      }
      std::string_view name = trimBlanks(tagText(bytes, t));
      want = name == "SECTION" || name == "ENDSEC";
      st.zeroTags.push_back(t.begin | (want || name == "EOF" ? kSectionMark : 0));
      if (name == "EOF") return;  // what follows may be any bytes: the file may end here
      continue;
    }
    if (want) st.followers.push_back(t.begin);
    want = false;
    if (t.code == 5 || t.code == 105)
      st.maxHandle = std::max(st.maxHandle, parseHandle(tagText(bytes, t)));
  }
  st.trailingWant = want;
}

std::size_t lineEndAfter(std::string_view bytes, std::size_t from) {
  const void* p = std::memchr(bytes.data() + from, '\n', bytes.size() - from);
  return p ? static_cast<const char*>(p) - bytes.data() + 1 : bytes.size();
}

// Sixteen bytes a step, counted in byte lanes summed every 255 steps: the
// count took a tenth of the first pass's instructions byte by byte (30 M on
// a 10 MB drawing), a sixteenth of that so.
long lineEndsIn(std::string_view bytes, std::size_t from, std::size_t to) {
  long n = 0;
  std::size_t p = from;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  __m128i total = zero;
  while (p + 16 <= to) {
    __m128i lanes = zero;  // each lane counts to at most 255
    for (int k = 0; k < 255 && p + 16 <= to; ++k, p += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, newline));
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(lanes, zero));
  }
  n = static_cast<long>(_mm_cvtsi128_si64(total) +
                        _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
  for (; p < to; ++p) n += bytes[p] == '\n';
  return n;
}

// Below 4 MB per thread the threads cost more than they save.
constexpr std::size_t kBytesPerThread = std::size_t(4) << 20;

enum class Parallel { kDone, kFailed, kRedo };

// The tags from `begin` (a code line, at `line`) to the end, scanned in
// stretches by `threads` threads and taken by the splitter in order. kRedo
// when a second HEADER section turns up: its variables need every tag.
Parallel splitStretches(Document& doc, Splitter& splitter, std::size_t begin, long line,
                        unsigned threads) {
  std::string_view bytes = doc.bytes;
  // More stretches than threads evens out their work.
  std::size_t n = std::max<std::size_t>(
      1, std::min<std::size_t>(threads * 4, (bytes.size() - begin) / 1024 + 1));
  std::vector<std::size_t> bounds(n + 1);
  bounds[0] = begin;
  bounds[n] = bytes.size();
  for (std::size_t k = 1; k < n; ++k)
    bounds[k] =
        std::max(bounds[k - 1], lineEndAfter(bytes, begin + (bytes.size() - begin) / n * k - 1));
  std::vector<long> lineEnds(n);
  onWorkThreads(threads, [&](unsigned t) {
    for (std::size_t k = t; k < n; k += threads)
      lineEnds[k] = lineEndsIn(bytes, bounds[k], bounds[k + 1]);
  });
  std::vector<Stretch> stretches(n);
  long at = line;
  for (std::size_t k = 0; k < n; ++k) {
    Stretch& st = stretches[k];
    st.end = bounds[k + 1];
    st.begin = bounds[k];
    st.line = at;
    // Tags are two lines from `line` on: a stretch starting on a value line
    // starts at the next line.
    if ((at - line) % 2 != 0) {
      st.begin = std::min(lineEndAfter(bytes, st.begin), bytes.size());
      ++st.line;
    }
    at += lineEnds[k];
  }
  onWorkThreads(threads, [&](unsigned t) {
    for (std::size_t k = t; k < n; k += threads) scanStretch(bytes, stretches[k]);
  });

  std::size_t zeroTags = 0;
  for (const Stretch& st : stretches) zeroTags += st.zeroTags.size();
  doc.records.reserve(doc.records.size() + zeroTags + 1);
  populateLargeArrays({{doc.records.data(), doc.records.capacity() * sizeof(EntityRecord)}});
  auto feed = [&](std::size_t offset) {
    TagScanner s{bytes, Encoding::kAscii, offset, bytes.size(), 0, false};
    Tag t;
    ScanError ignored;
    nextTag(s, t, ignored);
    return splitter.take(t, kLineUnknown);
  };
  bool want = false;
  long tags = 0;
  for (Stretch& st : stretches) {
    // The stretch's handles all lie before any EOF that ends the file in it.
    doc.maxHandle = std::max(doc.maxHandle, st.maxHandle);
    if (want && st.lead != std::string_view::npos && !st.leadIsZero) {
      Splitter::Step r = feed(st.lead);
      if (r != Splitter::Step::kNext)
        return r == Splitter::Step::kDone ? Parallel::kDone : Parallel::kFailed;
      if (splitter.inHeaderSection()) return Parallel::kRedo;
    }
    // The code-0 tags and the followers, merged in file order.
    std::size_t z = 0, f = 0;
    while (z < st.zeroTags.size() || f < st.followers.size()) {
      bool zeroFirst =
          f == st.followers.size() ||
          (z < st.zeroTags.size() && (st.zeroTags[z] & ~kSectionMark) < st.followers[f]);
      std::uint64_t tag = zeroFirst ? st.zeroTags[z++] : st.followers[f++];
      // Most tags start a record of the section they are in: nothing about
      // them needs the tag read again.
      Splitter::Step r = zeroFirst && (tag & kSectionMark) == 0 && splitter.inPlainSection()
                             ? splitter.startRecord(tag)
                             : feed(tag & ~kSectionMark);
      if (r == Splitter::Step::kDone) return Parallel::kDone;
      if (r == Splitter::Step::kFailed) return Parallel::kFailed;
      if (splitter.inHeaderSection()) return Parallel::kRedo;
    }
    if (st.failed) {
      // Everything before the fault was taken; the fault is the first.
      splitter.failWith(st.error);
      return Parallel::kFailed;
    }
    if (st.lead != std::string_view::npos) want = st.trailingWant;
    tags += st.tags;
  }
  splitter.endOfTags(line + 2 * tags);
  return Parallel::kFailed;
}

// Splits from the start; with `threads` > 1 an ASCII file's tags past its
// HEADER are scanned by that many threads.
Parallel splitFrom(Document& doc, ScanError& error, unsigned threads) {
  std::string_view bytes = doc.bytes;
  std::size_t first = 0;
  doc.encoding = detectEncoding(bytes, first);
  doc.prefixEnd = first;
  Splitter splitter(doc, error);
  TagScanner s{bytes, doc.encoding, first, bytes.size(), 1, true};
  if (doc.encoding != Encoding::kAscii) threads = 1;
  Tag t;
  for (;;) {
    long line = s.line;
    if (!nextTag(s, t, error)) {
      if (error.expected.empty()) splitter.endOfTags(line);
      return Parallel::kFailed;
    }
    Splitter::Step r = splitter.take(t, line);
    if (r == Splitter::Step::kDone) return Parallel::kDone;
    if (r == Splitter::Step::kFailed) return Parallel::kFailed;
    if (threads > 1 && splitter.inPlainSection())
      return splitStretches(doc, splitter, s.pos, s.line, threads);
  }
}

}  // namespace

bool splitDocument(Document& doc, ScanError& error) {
  if (doc.bytes.size() >= (std::size_t(1) << 32)) {  // records hold 32-bit offsets
    error.offset = 0;
    error.expected = "a file smaller than 4 GB";
    return false;
  }
  unsigned threads = workThreadsFor(doc.bytes.size(), kBytesPerThread);
  Parallel r = splitFrom(doc, error, threads);
  if (r == Parallel::kRedo) {
    // A HEADER section after the first section other than HEADER: its
    // variables are read from every one of its tags, in order.
    doc.records.clear();
    doc.sections.clear();
    doc.acadVer.clear();
    doc.handseedValue.reset();
    doc.fileHandseed = 0;
    doc.extNames.reset();
    doc.ucsOrg = doc.ucsXDir = doc.ucsYDir = Document::HeaderPoint{};
    doc.maxHandle = 0;
    doc.tailBegin = 0;
    error = ScanError{};
    r = splitFrom(doc, error, 1);
  }
  return r == Parallel::kDone;
}

}  // namespace dxf
