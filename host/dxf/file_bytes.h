// The bytes of a drawing file in memory. A small file, or one that is not a
// regular file, is read straight into a buffer that was not zeroed first. A
// large regular file is mapped: its pages are the page cache's own, and
// those a reader is done with can be let go (`release`) and are read again
// from the file when next touched, so that the file does not stay resident
// beside the database made from it.
// Mapped bytes are the file's as long as nobody writes into the file: a
// reader keeps checking that it is the file that was read.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "host/host_api.h"

namespace dxf {

// Files from this size on are mapped rather than read.
inline constexpr std::size_t kMapMinBytes = std::size_t(4) << 20;

// What is read from a pipe or a device, which has no size to trust, stops
// at these: a drawing of at most 1 GiB (ten times the largest the benchmarks
// open), none of whose lines is longer than 64 MiB (twice the longest text
// line the tests read; binary DXF has no lines). Past either, readAll fails
// with EFBIG: /dev/zero, say, is refused after 64 MiB instead of filling memory.
inline constexpr std::size_t kMaxStreamBytes = std::size_t(1) << 30;
inline constexpr std::size_t kMaxStreamLine = std::size_t(64) << 20;

// Frees a buffer, or unmaps a mapping of that many bytes.
struct HOST_API FreeFileBytes {
  std::size_t mapLength = 0;
  void operator()(char* p) const;
};

class HOST_API FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(std::string_view bytes);  // a copy

  const char* data() const { return mData.get(); }
  std::size_t size() const { return mSize; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + mSize; }
  operator std::string_view() const { return std::string_view(data(), mSize); }
  // A NUL follows the last byte, as it follows a string's.

  // The whole of what `fd` reads from its start to its end; false with
  // errno set when a read fails. A regular file's size is a hint only: a
  // file that grew or shrank while it was read is read to its end all the
  // same. A regular file of at least kMapMinBytes is mapped instead.
  // `bounded` (a pipe or a device): kMaxStreamBytes and kMaxStreamLine hold.
  bool readAll(int fd, std::size_t sizeHint, bool bounded = false);

  // Whether the bytes are a mapping of the file rather than a copy.
  bool mapped() const { return mData.get_deleter().mapLength > 0; }
  // Lets the memory of the whole pages inside [from, to) go. Mapped bytes
  // read the same afterwards (from the file); a copy is kept as it is.
  void release(std::size_t from, std::size_t to) const;
  // Turns mapped bytes into a copy of what they are now.
  void keepCopy();

 private:
  using Free = FreeFileBytes;
  void reserve(std::size_t capacity);  // keeps the bytes held
  bool readInOrder(int fd, std::size_t from, bool bounded = false);
  bool map(int fd, std::size_t size);
  std::unique_ptr<char[], Free> mData;
  std::size_t mSize = 0, mCapacity = 0;
};

}  // namespace dxf
