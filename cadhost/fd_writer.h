// Writing one output's pieces to its open temporary file: gathered into few
// writev calls, which a thread of their own makes while the next ones are
// gathered. A large drawing's save is about as much gathering as writing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cadhost/output_files.h"
#include "host/dxf/drawing_io.h"

// A lasting piece of kMinLastingPart bytes or more is written from where it
// lies, any other is copied into a buffer first; a piece as large as the
// buffer goes straight through. A long run that stands in another open file
// is copied by the kernel; a short one is copied from a window of that file
// read a few pages at a time. After a failed write the rest is dropped and the
// first error kept.
class FdWriter {
 public:
  FdWriter(int fd, const OutputFileOps& ops) : mFd(fd), mOps(ops) { mWriteBack.fd = fd; }
  ~FdWriter();  // waits for the write in flight
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  void put(std::string_view bytes);
  void put(const OutputPiece& piece);
  // Writes all that was put and waits for it; then error() tells.
  void flush();
  // Waits for the write in flight and drops the rest: the file is given up.
  void abandon();
  std::optional<std::string>& error() { return mError; }

  // The kernel takes each part of a gathered write on its own, at about the
  // cost of copying a few KB: a shorter lasting piece is copied all the
  // same. A MOVE's save is some 160,000 runs of about a KB between the
  // records it tags, and written part by part took three times as long.
  static constexpr std::size_t kMinLastingPart = std::size_t(16) << 10;
  // Bounds on one gathered write: the parts a call takes, and its bytes.
  static constexpr std::size_t kMaxParts = 1024;
  static constexpr std::size_t kMaxQueued = std::size_t(8) << 20;
  // A MOVE's save copies its 160,000 short runs from the file it was read
  // from. Copied from the file's mapping, each page comes back with a fault
  // and leaves with a TLB flush on every core, and the copy reads memory
  // the cache has never seen; read into this window, the kernel copies 64 KB
  // at a time and the runs are copied on from the cache (a 1 MB window
  // leaves the cache before it is copied from: the save about 6 ms slower).
  static constexpr std::size_t kWindowBytes = std::size_t(64) << 10;

 private:
  static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
  struct Span {
    const char* at;  // null: in the batch's buffer, at `offset`
    std::size_t offset, length;
  };
  struct Batch {
    std::string buffer;
    std::vector<Span> spans;
    std::size_t queued = 0;
    bool empty() const { return spans.empty(); }
    void clear() { buffer.clear(), spans.clear(), queued = 0; }
  };

  void queue(Span s);
  // The run of the source file at [offset, offset + length) in the window,
  // read there when it is not; empty when it cannot be read.
  std::string_view fromWindow(int fd, std::uint64_t offset, std::size_t length);
  void hand();      // the batch being gathered to the writing thread
  void waitIdle();  // until the batch in flight is written
  // The error of a failed write, or nothing.
  std::optional<std::string> write(Batch& batch);
  std::optional<std::string> writeAll(std::vector<struct iovec>& parts);
  void fail(std::optional<std::string> error);  // keeps the first
  void writing();   // the writing thread

  int mFd;
  const OutputFileOps& mOps;
  DxfWriteBack mWriteBack;  // written by whichever thread writes, never two at once
  Batch mGathering, mWriting;
  std::string mWindow;  // bytes of one source file from mWindowFd, mWindowAt on
  int mWindowFd = -1;
  std::uint64_t mWindowAt = 0;
  std::thread mThread;  // started with the first batch handed over
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mBusy = false;   // mWriting is the thread's
  bool mStop = false;
  std::atomic<bool> mFailed{false};
  std::optional<std::string> mError;  // set under mMutex; read here once no write is in flight
};
