/*
 * Gathers output into a batch of spans and writes full batches on one background thread, while the
 * caller fills a second batch. The two batches are swapped under mMutex, and mBusy says that
 * mWriting belongs to the thread. Large runs from a source file bypass the batches through a copy
 * call, after a flush that keeps the output in order. The first error is kept and later puts do
 * nothing. The caller has to flush before destruction, or gathered bytes are dropped.
 */
#include "host/dxf/file_writer.h"

#include <fcntl.h>

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dxf {

FileWriter::~FileWriter() {
  if (!mThread.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return !mBusy; });
    // Set under the lock, so the thread cannot miss it between testing its condition and going to
    // sleep.
    mStop = true;
  }
  mChanged.notify_all();
  mThread.join();
}

void FileWriter::fail(std::optional<std::string> error) {
  if (!error) return;
  std::lock_guard<std::mutex> lock(mMutex);
  if (!mError) mError = std::move(error);
  mFailed = true;
}

// Allocated on first use, so a batch of lasting spans alone needs no buffer. The extra
// kWindowBytes lets a whole window start as late as kBufferSize.
char* FileWriter::Batch::end() {
  if (!bytes) bytes = std::make_unique_for_overwrite<char[]>(kBufferSize + kWindowBytes);
  return bytes.get() + size;
}

void FileWriter::put(std::string_view bytes) {
  if (bytes.empty() || mFailed) return;
  if (bytes.size() >= kBufferSize) {
    // Readable only during the call: written from where it lies, now.
    flush();
    // The flush left the thread idle, so this write comes after all earlier output and nothing
    // else is using mFd.
    Batch whole;
    whole.spans.push_back(Span{bytes.data(), 0, bytes.size()});
    if (!mFailed) fail(write(whole));
    return;
  }
  if (mGathering.size + bytes.size() > kBufferSize) hand();
  // In the batch before it is queued: queueing may hand the batch over.
  std::size_t at = mGathering.size;
  std::memcpy(mGathering.end(), bytes.data(), bytes.size());
  mGathering.size += bytes.size();
  queue(Span{nullptr, at, bytes.size()});
}

void FileWriter::put(const DxfPiece& piece) {
  if (piece.bytes.empty() || mFailed) return;
  if (piece.sourceFd >= 0 && piece.bytes.size() >= kDxfMinCopyRun && mOps.copyRange != nullptr) {
    flush();
    if (mFailed) return;
    // A short or refused copy is no error here: whatever was not copied, possibly the whole piece,
    // is written from memory below.
    std::size_t copied = dxfCopyFromSource(mOps.copyRange, piece.sourceFd, piece.sourceOffset, mFd,
                                           piece.bytes.size(), &mWriteBack);
    if (copied < piece.bytes.size()) put(piece.bytes.substr(copied));
    return;
  }
  // Queued by address without copying, so these bytes must stay in place until the batch is
  // written.
  if (piece.lasting && piece.bytes.size() >= kMinLastingPart) {
    queue(Span{piece.bytes.data(), 0, piece.bytes.size()});
    return;
  }
  if (piece.sourceFd >= 0 &&
      queueFromWindow(piece.sourceFd, piece.sourceOffset, piece.bytes.size()))
    return;
  put(piece.bytes);
}

bool FileWriter::queueFromWindow(int fd, std::uint64_t offset, std::size_t length) {
  if (mOps.readAt == nullptr || length > kWindowBytes) return false;
  auto held = [&](const Batch& b) {
    // For a window of 4096 bytes read at offset 1000, a request for 300 bytes at 1200 is held,
    // since 1500 <= 5096. Nothing is read again then.
    return fd == b.windowFd && offset >= b.windowAt &&
           offset + length <= b.windowAt + b.windowLength;
  };
  if (!held(mGathering)) {
    // The window goes after what the batch holds; there is room for one past kBufferSize.
    if (mGathering.size > kBufferSize) hand();
    Batch& b = mGathering;
    char* to = b.end();
    std::size_t got = 0;
    while (got < kWindowBytes) {
      long n = mOps.readAt(fd, to + got, kWindowBytes - got, offset + got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // the file's end, or a fault: what was read stands
      got += static_cast<std::size_t>(n);
    }
    b.windowFd = fd;
    b.windowAt = offset;
    b.windowIn = b.size;
    b.windowLength = got;
    b.size += got;
    if (!held(b)) return false;
  }
  const Batch& b = mGathering;
  // File offset to buffer offset: with windowAt 1000 and windowIn 500, offset 1200 lies at 700.
  queue(Span{nullptr, b.windowIn + static_cast<std::size_t>(offset - b.windowAt), length});
  return true;
}

// A span with a null `at` is an offset into the batch's own buffer, and neighbours merge: 0 to 40
// and 40 to 50 become one part. This may hand the batch over, so a caller must not rely on
// mGathering being the same batch afterwards.
void FileWriter::queue(Span s) {
  Batch& b = mGathering;
  Span* last = b.spans.empty() ? nullptr : &b.spans.back();
  if (last != nullptr && s.at != nullptr && last->at != nullptr &&
      last->at + last->length == s.at) {
    last->length += s.length;  // runs that follow on in memory are one part
  } else if (last != nullptr && s.at == nullptr && last->at == nullptr &&
             last->offset + last->length == s.offset) {
    last->length += s.length;
  } else {
    b.spans.push_back(s);
  }
  b.queued += s.length;
  if (b.spans.size() >= kMaxBatchParts || b.queued >= kMaxQueued ||
      (!mThread.joinable() && b.queued >= kFirstBatch))
    hand();
}

void FileWriter::hand() {
  if (mGathering.empty()) return;
  {
    std::unique_lock<std::mutex> lock(mMutex);
    // The caller blocks here while the previous batch is being written, which keeps it at most one
    // batch ahead of the thread.
    mChanged.wait(lock, [this] { return !mBusy; });
    if (mFailed) {
      mGathering.clear();
      return;
    }
    std::swap(mGathering, mWriting);  // the written batch's buffer is gathered into next
    mBusy = true;
  }
  mGathering.clear();
  // mBusy is already set, so a thread started here finds its work without being notified.
  if (!mThread.joinable())
    mThread = std::thread([this] { writing(); });
  else
    mChanged.notify_all();
}

void FileWriter::waitIdle() {
  std::unique_lock<std::mutex> lock(mMutex);
  mChanged.wait(lock, [this] { return !mBusy; });
}

void FileWriter::flush() {
  // A small output is written here: a thread would cost more than it hides.
  if (!mThread.joinable()) {
    if (!mGathering.empty() && !mFailed) fail(write(mGathering));
    mGathering.clear();
    return;
  }
  hand();
  waitIdle();
}

// A batch already handed over is still written; waiting for it means the thread no longer reads
// lasting memory once this returns.
void FileWriter::abandon() {
  waitIdle();
  mGathering.clear();
}

void FileWriter::writing() {
  std::unique_lock<std::mutex> lock(mMutex);
  for (;;) {
    mChanged.wait(lock, [this] { return mBusy || mStop; });
    // mBusy is tested before mStop matters, so a batch handed over is written before the thread
    // ends.
    if (!mBusy) return;
    lock.unlock();
    std::optional<std::string> error = write(mWriting);
    lock.lock();
    if (error && !mError) mError = std::move(error);
    // Set before mBusy is cleared, so a hand that was waiting sees the failure and drops its
    // batch.
    if (mError) mFailed = true;
    mBusy = false;
    mChanged.notify_all();
  }
}

std::optional<std::string> FileWriter::write(Batch& batch) {
  std::vector<struct iovec> parts;
  parts.reserve(batch.spans.size());
  // Buffer offsets become addresses only now.
  for (const Span& s : batch.spans) {
    const char* at = s.at != nullptr ? s.at : batch.bytes.get() + s.offset;
    parts.push_back(iovec{const_cast<char*>(at), s.length});
  }
  return writeAll(parts);
}

std::optional<std::string> FileWriter::writeAll(std::vector<struct iovec>& parts) {
  std::size_t first = 0;
  while (first < parts.size()) {
    int count = static_cast<int>(std::min(parts.size() - first, kMaxParts));
    long n = mOps.writev(mFd, parts.data() + first, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string("cannot write: ") + std::strerror(errno);
    // Past what was written, part by part; a part written in half goes on from its rest.
    auto left = static_cast<std::size_t>(n);
    mWriteBack.wrote(left);
    while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    // With parts of 100, 50 and 80 bytes and 120 written, the first is passed and the second goes
    // on at byte 20 with 30 left.
    if (left > 0) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return std::nullopt;
}

}  // namespace dxf

namespace {

// Only asks the kernel to start writing the range out. It is a hint that makes nothing durable, so
// its result is ignored.
void startWriteBack(int fd, std::uint64_t from, std::uint64_t length) {
  (void)::sync_file_range(fd, static_cast<off64_t>(from), static_cast<off64_t>(length),
                          SYNC_FILE_RANGE_WRITE);
}

}  // namespace

// With a step of 100, writes of 60 and 70 from zero start 0 to 130 at once, and the next range
// begins at 130. A tail shorter than the step is not started here.
void DxfWriteBack::wrote(std::size_t bytes) {
  written += bytes;
  if (fd < 0 || written - started < kDxfWriteBackStep) return;
  (start != nullptr ? start : startWriteBack)(fd, started, written - started);
  started = written;
}

std::size_t dxfCopyFromSource(long (*copy)(int, std::uint64_t, int, unsigned long), int from,
                              std::uint64_t offset, int to, std::size_t length,
                              DxfWriteBack* writeBack) {
  std::size_t done = 0;
  while (done < length) {
    // Bounded steps let writeBack run between copies instead of once after the whole length.
    std::size_t step =
        writeBack != nullptr ? std::min(length - done, kDxfWriteBackStep) : length - done;
    long n = copy(from, offset + done, to, step);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // unsupported here, a fault, or the source shorter than it was
    done += static_cast<std::size_t>(n);
    if (writeBack != nullptr) writeBack->wrote(static_cast<std::size_t>(n));
  }
  return done;
}
