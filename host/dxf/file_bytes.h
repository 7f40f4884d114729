// The bytes of a drawing file in memory. A file is read straight into a
// buffer that was not zeroed first, by several threads when it is large:
// zeroing and then copying a large drawing on one thread took longer than
// reading it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace dxf {

class FileBytes {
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
  // same.
  bool readAll(int fd, std::size_t sizeHint);

 private:
  void reserve(std::size_t capacity);  // keeps the bytes held
  bool readInOrder(int fd, std::size_t from);
  std::unique_ptr<char[]> mData;
  std::size_t mSize = 0, mCapacity = 0;
};

}  // namespace dxf
