// The one writer of files: an output's pieces go to its open temporary file,
// unchanged stretches of a drawing's source file copied by the kernel, the
// rest gathered into few writev calls, which a thread of their own makes
// while the next ones are gathered. A large drawing's save is about as much
// gathering as writing. Every call goes through the DxfFileOps seam.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/dxf/save.h"

struct iovec;

// What a new file was given so far, and how much of it is on its way to the
// disk. The flush before the rename otherwise writes the whole file only
// then; started a step at a time while the rest is made, the disk's writes
// overlap the making, and the flush waits for the last step only. Starting
// them is a hint: the flush still makes the file durable, whatever it says.
struct HOST_API DxfWriteBack {
  int fd = -1;  // -1: nothing is started
  std::uint64_t written = 0, started = 0;
  // Starts the disk's writes of [from, from + length) of `fd`; by default
  // sync_file_range without waiting, and what it returns is ignored.
  void (*start)(int fd, std::uint64_t from, std::uint64_t length) = nullptr;

  void wrote(std::size_t bytes);
};
inline constexpr std::size_t kDxfWriteBackStep = std::size_t(8) << 20;

// Copies up to `length` bytes at `offset` of `from` to the current position
// of `to` through `copy` (a copy_file_range), and returns how many it
// copied. Short of `length` (the call unsupported between those files, or
// any failure) the caller writes the rest from memory, and a write then
// reports a real fault of the target. With `writeBack` the copy goes in
// steps, each noted there as written.
HOST_API std::size_t dxfCopyFromSource(long (*copy)(int from, std::uint64_t offset, int to,
                                                    unsigned long length),
                                       int from, std::uint64_t offset, int to, std::size_t length,
                                       DxfWriteBack* writeBack = nullptr);
// Below this length a run is cheaper buffered with its neighbours than copied on its own.
inline constexpr std::size_t kDxfMinCopyRun = std::size_t(1) << 16;

namespace dxf {

// A lasting piece of kMinLastingPart bytes or more is written from where it
// lies, any other is copied into a buffer first; a piece as large as the
// buffer goes straight through. A long run that stands in another open file
// is copied by the kernel; a short one is written from a window of that file
// read into the batch a few pages at a time. After a failed write the rest is
// dropped and the first error kept.
class FileWriter {
 public:
  FileWriter(int fd, const DxfFileOps& ops) : mFd(fd), mOps(ops) { mWriteBack.fd = fd; }
  ~FileWriter();  // waits for the write in flight
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void put(std::string_view bytes);
  void put(const DxfPiece& piece);
  // Writes all that was put and waits for it; then error() tells.
  void flush();
  // Waits for the write in flight and drops the rest: the file is given up.
  void abandon();
  std::optional<std::string>& error() { return mError; }

  // The kernel takes each part of a gathered write on its own: a shorter
  // lasting piece is copied into the batch all the same. (The short runs of a
  // source file go as parts of their own from their window: that costs the
  // writing thread what copying them into one buffer cost the gathering
  // thread, and the 100 MB main job's save took as long either way.)
  static constexpr std::size_t kMinLastingPart = std::size_t(16) << 10;
  // Bounds on one gathered write: the parts a call takes, those a batch
  // takes, and its bytes.
  static constexpr std::size_t kMaxParts = 1024;
  static constexpr std::size_t kMaxBatchParts = 8192;
  static constexpr std::size_t kMaxQueued = std::size_t(8) << 20;
  // The first batch is handed over early, so that the writing thread starts soon.
  static constexpr std::size_t kFirstBatch = std::size_t(256) << 10;
  // A MOVE's save writes its 160,000 short runs from windows of the file it
  // was read from, read into the batch 64 KB at a time (from the file's
  // mapping each page would come back with a fault and leave with a TLB
  // flush on every core). Copied on within the batch, they took 31 ms of the
  // main thread's 114 in the 100 MB main job's save.
  static constexpr std::size_t kWindowBytes = std::size_t(64) << 10;

 private:
  static constexpr std::size_t kBufferSize = std::size_t(4) << 20;
  struct Span {
    const char* at;  // null: in the batch's bytes, at `offset`
    std::size_t offset, length;
  };
  // What one write takes: its spans, and the bytes they lie in that are not
  // lasting (pieces put, and windows of source files).
  struct Batch {
    std::unique_ptr<char[]> bytes;  // kBufferSize + kWindowBytes, made at first use
    std::size_t size = 0;
    std::vector<Span> spans;
    std::size_t queued = 0;
    // The latest window: file [windowAt, windowAt + windowLength) of
    // windowFd, at bytes + windowIn.
    int windowFd = -1;
    std::uint64_t windowAt = 0;
    std::size_t windowIn = 0, windowLength = 0;
    bool empty() const { return spans.empty(); }
    void clear() { size = 0, spans.clear(), queued = 0, windowFd = -1; }
    char* end();  // where the next bytes go
  };

  void queue(Span s);
  // Queues the run of the source file at [offset, offset + length) from the
  // batch's window, read there when it is not; false when it cannot be read.
  bool queueFromWindow(int fd, std::uint64_t offset, std::size_t length);
  void hand();      // the batch being gathered to the writing thread
  void waitIdle();  // until the batch in flight is written
  // The error of a failed write, or nothing.
  std::optional<std::string> write(Batch& batch);
  std::optional<std::string> writeAll(std::vector<struct iovec>& parts);
  void fail(std::optional<std::string> error);  // keeps the first
  void writing();                               // the writing thread

  int mFd;
  const DxfFileOps& mOps;
  DxfWriteBack mWriteBack;  // written by whichever thread writes, never two at once
  Batch mGathering, mWriting;
  std::thread mThread;  // started with the first batch handed over
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mBusy = false;  // mWriting is the thread's
  bool mStop = false;
  std::atomic<bool> mFailed{false};
  std::optional<std::string> mError;  // set under mMutex; read here once no write is in flight
};

}  // namespace dxf
