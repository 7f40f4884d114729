// The atomic save: a temporary file beside the target, written through the
// DxfFileOps seam, flushed to disk and renamed over the target. Any failure
// removes the temporary and leaves the target as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/dxf/document.h"
#include "host/dxf/drawing_io.h"
#include "host/dxf/writer.h"

namespace {

int opOpen(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long opWrite(int fd, const void* buf, unsigned long len) { return ::write(fd, buf, len); }
int opFsync(int fd) { return ::fsync(fd); }
int opClose(int fd) { return ::close(fd); }
int opRename(const char* from, const char* to) { return ::rename(from, to); }
int opUnlink(const char* path) { return ::unlink(path); }
long opCopyRange(int from, std::uint64_t offset, int to, unsigned long length) {
  auto at = static_cast<loff_t>(offset);
  return static_cast<long>(::copy_file_range(from, &at, to, nullptr, length, 0));
}

const DxfFileOps kDefaultOps{opOpen, opWrite, opFsync, opClose, opRename, opUnlink, opCopyRange};
const DxfFileOps* gOps = &kDefaultOps;

// Buffers small pieces; large runs of unchanged records go straight through.
class FileSink : public dxf::Sink {
 public:
  FileSink(const DxfFileOps& ops, int fd) : mOps(ops), mFd(fd) {
    mBuffer.reserve(kBufferSize);
    mWriteBack.fd = fd;
  }
  void put(std::string_view bytes) override {
    if (mFailed) return;
    if (mBuffer.size() + bytes.size() <= kBufferSize) {
      mBuffer.append(bytes);
      return;
    }
    flush();
    if (bytes.size() >= kBufferSize) writeAll(bytes);
    else mBuffer.append(bytes);
  }
  // False when a write failed; errno of that write in error().
  bool flush() {
    if (!mFailed && !mBuffer.empty()) writeAll(mBuffer);
    mBuffer.clear();
    return !mFailed;
  }
  // A long unchanged run of the source file is copied by the kernel from
  // `sourceFd`; what it does not copy is written from memory.
  void putRun(std::string_view bytes, std::uint64_t offset) override {
    if (mFailed) return;
    if (mSourceFd < 0 || bytes.size() < kDxfMinCopyRun || mOps.copyRange == nullptr) return put(bytes);
    if (!flush()) return;
    std::size_t copied = dxfCopyFromSource(mOps.copyRange, mSourceFd, offset, mFd, bytes.size(), &mWriteBack);
    if (copied < bytes.size()) writeAll(bytes.substr(copied));
  }
  void setSource(int fd) { mSourceFd = fd; }
  int error() const { return mErrno; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;
  void writeAll(std::string_view bytes) {
    while (!bytes.empty() && !mFailed) {
      long n = mOps.write(mFd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        mFailed = true;
        mErrno = n < 0 ? errno : ENOSPC;
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
      mWriteBack.wrote(static_cast<std::size_t>(n));
    }
  }
  const DxfFileOps& mOps;
  int mFd;
  int mSourceFd = -1;
  DxfWriteBack mWriteBack;
  std::string mBuffer;
  bool mFailed = false;
  int mErrno = 0;
};

std::string tempPathFor(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::optional<DxfWriteError> failure(const std::string& path, const char* step, int err) {
  return DxfWriteError{path, std::string(step) + ": " + std::strerror(err)};
}

}  // namespace

const DxfFileOps& dxfDefaultFileOps() { return kDefaultOps; }
void dxfSetFileOps(const DxfFileOps* ops) { gOps = ops != nullptr ? ops : &kDefaultOps; }

std::optional<DxfWriteError> dxfWriteDrawing(AcDbDatabase& db, const std::string& path) {
  std::shared_ptr<dxf::Document> doc = db.sourceDocument();
  if (doc == nullptr) return DxfWriteError{path, "the drawing has no DXF source to write from"};
  if (!doc->bytesIntact())
    return DxfWriteError{path, "the file the drawing was read from changed on disk since it was read"};
  const DxfFileOps& ops = *gOps;
  std::string temp = tempPathFor(path);
  int fd = ops.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return failure(path, "cannot create a temporary file beside it", errno);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);  // keep the target's mode

  FileSink sink(ops, fd);
  bool fromFile = doc->source.unchanged();
  if (fromFile) sink.setSource(doc->source.fd);
  dxf::writeDocument(db, *doc, sink);
  std::optional<DxfWriteError> err;
  if (!sink.flush()) err = failure(path, "write failed", sink.error());
  else if ((fromFile && !doc->source.unchanged()) || !doc->bytesIntact())
    err = DxfWriteError{path, "the file the drawing was read from changed while it was copied"};
  else if (ops.fsync(fd) != 0) err = failure(path, "flush to disk failed", errno);
  if (err) {
    ops.close(fd);
    ops.unlink(temp.c_str());
    return err;
  }
  if (ops.close(fd) != 0) {
    err = failure(path, "close failed", errno);
    ops.unlink(temp.c_str());
    return err;
  }
  if (ops.rename(temp.c_str(), path.c_str()) != 0) {
    err = failure(path, "rename over the target failed", errno);
    ops.unlink(temp.c_str());
    return err;
  }
  return std::nullopt;
}
