/*
 * Records what fstat says of a regular file as it is opened, keeps a second descriptor to it, and
 * later compares a fresh fstat with that record to tell whether the file has changed. The path is
 * not consulted again. Two lookups on a loaded Document follow.
 */
#include "host/dxf/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace dxf {

namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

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

SourceFile& SourceFile::operator=(SourceFile&& other) noexcept {
  if (this == &other) return *this;
  if (fd >= 0) ::close(fd);
  // Leaves -1 behind, so the destructor of `other` does not close the descriptor taken over here.
  fd = std::exchange(other.fd, -1);
  device = other.device;
  inode = other.inode;
  size = other.size;
  mtimeNs = other.mtimeNs;
  ctimeNs = other.ctimeNs;
  return *this;
}

bool SourceFile::unchanged() const { return matches(true); }

bool SourceFile::sameBytes() const { return matches(false); }

bool SourceFile::matches(bool withChangeTime) const {
  if (fd < 0) return false;
  // Its fd stays -1, since describe never sets it, so destroying this temporary closes nothing.
  SourceFile now;
  if (!describe(fd, now)) return false;
  return now.device == device && now.inode == inode && now.size == size && now.mtimeNs == mtimeNs &&
         (!withChangeTime || now.ctimeNs == ctimeNs);
}

int openForReading(SourceFile& source, const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Anything else is read through the one descriptor: closing it and
  // opening again would leave a named pipe's writer without a reader.
  if (!describe(fd, source)) return fd;
  // Both descriptors share one file offset; the caller owns the returned one, `source` the other.
  int reading = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (reading < 0) {
    // close may overwrite errno, which the caller reads.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  source.fd = fd;
  return reading;
}

const Section* Document::section(std::string_view wanted) const {
  for (const Section& s : sections)
    if (s.name == wanted) return &s;
  return nullptr;
}

long lineAt(const Document& doc, std::size_t offset) {
  offset = std::min(offset, doc.bytes.size());
  return 1 + static_cast<long>(std::count(doc.bytes.begin(), doc.bytes.begin() + offset, '\n'));
}

}  // namespace dxf
