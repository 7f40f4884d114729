#include "host/dxf/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace dxf {

namespace {

bool failAt(ScanError& e, const TagScanner& s, std::size_t offset, long line, std::string expected) {
  e.offset = offset;
  e.line = s.encoding == Encoding::kAscii ? line : 0;
  e.expected = std::move(expected);
  return false;
}

// The header variables the database takes, read as the first pass meets them.
struct HeaderReader {
  std::string var;
  bool first = false;  // the next tag is the variable's first value

  void take(Document& doc, std::string_view bytes, const Tag& t) {
    if (t.code == 9) {
      var = trimBlanks(tagText(bytes, t));
      first = true;
      return;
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

}  // namespace

namespace {

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

bool describe(int fd, SourceFile& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out.device = st.st_dev;
  out.inode = st.st_ino;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtimeNs = nanoseconds(st.st_mtim);
  out.ctimeNs = nanoseconds(st.st_ctim);
  return true;
}

}  // namespace

SourceFile::~SourceFile() {
  if (fd >= 0) ::close(fd);
}

bool SourceFile::unchanged() const {
  if (fd < 0) return false;
  SourceFile now;
  if (!describe(fd, now)) return false;
  return now.device == device && now.inode == inode && now.size == size && now.mtimeNs == mtimeNs &&
         now.ctimeNs == ctimeNs;
}

void openSourceFile(SourceFile& source, const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  if (!describe(fd, source)) {
    ::close(fd);
    return;
  }
  source.fd = fd;
}

const Section* Document::section(std::string_view wanted) const {
  for (const Section& s : sections)
    if (s.name == wanted) return &s;
  return nullptr;
}

bool splitDocument(Document& doc, ScanError& error) {
  std::string_view bytes = doc.bytes;
  std::size_t first = 0;
  doc.encoding = detectEncoding(bytes, first);
  doc.prefixEnd = first;
  TagScanner s{bytes, doc.encoding, first, bytes.size(), 1, true};
  enum class State { kTop, kSectionName, kInSection } state = State::kTop;
  bool inHeader = false;
  HeaderReader header;
  std::size_t recordStart = std::string_view::npos;
  auto closeRecord = [&](std::size_t at) {
    if (recordStart == std::string_view::npos) {
      doc.prefixEnd = at;
      return;
    }
    doc.records.push_back(EntityRecord{recordStart, static_cast<std::uint32_t>(at - recordStart)});
  };

  Tag t;
  for (;;) {
    long line = s.line;
    if (!nextTag(s, t, error)) {
      if (!error.expected.empty()) return false;
      return failAt(error, s, bytes.size(), line,
                    state == State::kTop ? "0/EOF before the end of the file"
                                         : "0/ENDSEC before the end of the file");
    }
    if (t.code == 0) {
      if (t.end - t.begin > (1u << 20) || doc.records.size() >= 0xFFFFFFF0u)
        return failAt(error, s, t.begin, line, "a record name");
      closeRecord(t.begin);
      recordStart = t.begin;
      std::string_view name = trimBlanks(tagText(bytes, t));
      auto index = static_cast<std::uint32_t>(doc.records.size());
      if (state == State::kTop) {
        if (name == "SECTION") {
          state = State::kSectionName;
          doc.sections.push_back(Section{"", index, index});
        } else if (name == "EOF") {
          closeRecord(t.end);
          doc.tailBegin = t.end;
          return true;
        } else {
          return failAt(error, s, t.begin, line, "0/SECTION or 0/EOF, not 0/" + std::string(name));
        }
      } else if (state == State::kSectionName) {
        return failAt(error, s, t.begin, line, "2/<section name> after 0/SECTION");
      } else if (name == "ENDSEC") {
        doc.sections.back().last = index;
        state = State::kTop;
        inHeader = false;
      } else if (name == "SECTION" || name == "EOF") {
        return failAt(error, s, t.begin, line,
                      "0/ENDSEC to end section " + doc.sections.back().name);
      }
      continue;
    }
    if (t.code == 999) continue;  // comments may stand anywhere
    if (state == State::kTop) {
      return failAt(error, s, t.begin, line, "0/SECTION");
    } else if (state == State::kSectionName) {
      if (t.code != 2) return failAt(error, s, t.begin, line, "2/<section name> after 0/SECTION");
      doc.sections.back().name = trimBlanks(tagText(bytes, t));
      inHeader = doc.sections.back().name == "HEADER";
      state = State::kInSection;
    } else if (inHeader) {
      header.take(doc, bytes, t);
    } else if (t.code == 5 || t.code == 105) {
      doc.maxHandle = std::max(doc.maxHandle, parseHandle(tagText(bytes, t)));
    }
  }
}

long lineAt(const Document& doc, std::size_t offset) {
  offset = std::min(offset, doc.bytes.size());
  return 1 + static_cast<long>(std::count(doc.bytes.begin(), doc.bytes.begin() + offset, '\n'));
}

}  // namespace dxf
