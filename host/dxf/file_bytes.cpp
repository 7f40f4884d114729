#include "host/dxf/file_bytes.h"

#include "host/dxf/tags.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dxf {

namespace {

std::size_t pageSize() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

void FreeFileBytes::operator()(char* p) const {
  if (mapLength > 0)
    ::munmap(p, mapLength);
  else
    delete[] p;
}

FileBytes::FileBytes(std::string_view bytes) {
  reserve(bytes.size());
  if (!bytes.empty()) std::memcpy(mData.get(), bytes.data(), bytes.size());
  mSize = bytes.size();
  mData[mSize] = '\0';
}

void FileBytes::reserve(std::size_t capacity) {
  if (capacity <= mCapacity && mData) return;
  // One byte more, for the NUL that follows the bytes, as after a string's.
  std::unique_ptr<char[], Free> grown(new char[capacity + 1]);  // not zeroed
  if (mSize > 0) std::memcpy(grown.get(), mData.get(), mSize);
  mData = std::move(grown);
  mCapacity = capacity;
}

// From byte `from` on to the end, one read after another, growing the
// buffer as needed (a pipe, or a file longer than its size said).
bool FileBytes::readInOrder(int fd, std::size_t from, bool bounded) {
  mSize = from;
  std::size_t lineStart = from;  // where the line being read began
  std::size_t scanned = from;    // bytes before this were looked at for line ends
  for (;;) {
    if (bounded) {
      const void* lastEnd = ::memrchr(mData.get() + scanned, '\n', mSize - scanned);
      scanned = mSize;
      if (lastEnd != nullptr)
        lineStart = static_cast<std::size_t>(static_cast<const char*>(lastEnd) - mData.get()) + 1;
      // Binary DXF has no lines: its tags are counted bytes.
      const bool binary =
          mSize >= kBinarySentinel.size() &&
          std::memcmp(mData.get(), kBinarySentinel.data(), kBinarySentinel.size()) == 0;
      if (mSize > kMaxStreamBytes || (!binary && mSize - lineStart > kMaxStreamLine)) {
        errno = EFBIG;
        return false;
      }
    }
    if (mSize == mCapacity)
      reserve(mCapacity + std::max<std::size_t>(mCapacity / 2, std::size_t(1) << 16));
    ssize_t n = ::pread(fd, mData.get() + mSize, mCapacity - mSize, static_cast<off_t>(mSize));
    if (n < 0 && errno == ESPIPE) n = ::read(fd, mData.get() + mSize, mCapacity - mSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      mData[mSize] = '\0';
      return true;
    }
    mSize += static_cast<std::size_t>(n);
  }
}

// The file's pages, and after them at least one page of zeros: the NUL
// after the last byte, even when the file ends on a page's end. Whatever the
// file's last page holds past its end reads as zeros too, unless the file
// grows, and then the zero page still stops a scan.
bool FileBytes::map(int fd, std::size_t size) {
  std::size_t page = pageSize();
  std::size_t length = (size + page - 1) / page * page + page;
  void* area = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) return false;
  if (::mmap(area, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
    ::munmap(area, length);
    return false;
  }
  // Read straight on: the kernel reads ahead further and maps its pages in
  // larger steps.
  (void)::madvise(area, size, MADV_SEQUENTIAL);
  mData = std::unique_ptr<char[], Free>(static_cast<char*>(area), Free{length});
  mSize = mCapacity = size;
  return true;
}

void FileBytes::release(std::size_t from, std::size_t to) const {
  if (!mapped()) return;
  std::size_t page = pageSize();
  from = (from + page - 1) / page * page;
  to = std::min(to, mSize) / page * page;
  if (from < to) (void)::madvise(mData.get() + from, to - from, MADV_DONTNEED);
}

void FileBytes::keepCopy() {
  if (!mapped()) return;
  FileBytes copy{std::string_view(*this)};
  *this = std::move(copy);
}

bool FileBytes::readAll(int fd, std::size_t sizeHint, bool bounded) {
  mSize = 0;
  struct stat st;
  if (sizeHint >= kMapMinBytes && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) == sizeHint && map(fd, sizeHint)) {
    // A file that changed size since it was looked at is read instead.
    if (::fstat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == sizeHint) return true;
    mData = std::unique_ptr<char[], Free>();
    mSize = mCapacity = 0;
  }
  // One byte more than the hint, so that a file of that size meets its end
  // inside the buffer.
  reserve(sizeHint + 1);
  return readInOrder(fd, 0, bounded);
}

}  // namespace dxf
