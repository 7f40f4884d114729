// Reading and writing drawings as DXF files (ASCII or binary, every release).
//
// Reading is strict and positioned: a file that cannot be read gives one
// DxfReadError naming the file, the line (ASCII) or byte offset (binary) and
// what was expected. Writing is lossless: every record that no command changed
// is written from its original bytes, so a drawing opened and saved with no
// change is byte-identical to its input. Saving is atomic: a temporary file in
// the target's folder, flushed, then renamed over the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/database.h"
#include "host/host_api.h"

struct HOST_API DxfReadError {
  std::string file;
  long line = 0;         // 1-based line of an ASCII file; 0 when not known
  long byteOffset = -1;  // byte offset in a binary file; -1 for ASCII
  std::string expected;  // what the reader expected there
  std::string message() const;  // "FILE: line N: expected ..." or "FILE: byte N: expected ..."
};

struct HOST_API DxfReadResult {
  std::unique_ptr<AcDbDatabase> db;    // null when error is set
  std::optional<DxfReadError> error;
  std::vector<std::string> warnings;   // e.g. handles that were missing or already used
};

// How a drawing is read. `indexWhileReading`: the spatial index's boxes are
// made as the entities are read, while each is at hand, instead of at the
// first selection by area, which must then reach every entity again; for a
// drawing that commands will edit. One only opened and saved needs no index,
// whose boxes take 32 bytes an entity.
struct HOST_API DxfReadOptions {
  bool indexWhileReading = false;
};

HOST_API DxfReadResult dxfReadDrawing(const std::string& path, const DxfReadOptions& options = {});
HOST_API DxfReadResult dxfReadDrawingFromBytes(std::string_view bytes, const std::string& name,
                                               const DxfReadOptions& options = {});

// A new empty drawing, written as AC1015.
HOST_API std::unique_ptr<AcDbDatabase> dxfNewDrawing();

struct HOST_API DxfWriteError {
  std::string path;
  std::string message;
};

// The drawing's DXF text (or binary bytes, when it was read from binary DXF).
// It tells no failure: a large drawing's unchanged records come from its
// file, and only dxfWriteDrawing and dxfWriteDrawingPieces refuse a file
// that was written into since it was read.
HOST_API std::string dxfWriteDrawingToBytes(AcDbDatabase& db);
// The same bytes handed to `put` piece by piece, in order, for a caller that
// writes them out as they come (most pieces are long runs of the file as read).
HOST_API void dxfWriteDrawingTo(AcDbDatabase& db, const std::function<void(std::string_view)>& put);
// A piece of the drawing's bytes. When `sourceFd` is not -1 the piece is an
// unchanged run of the file the drawing was read from, standing there at
// `sourceOffset`: a writer of files may have the kernel copy it from there.
// Such a piece lies in the drawing's own memory and stays readable until
// dxfWriteDrawingPieces returns; any other piece only during the call.
struct HOST_API DxfPiece {
  std::string_view bytes;
  int sourceFd = -1;
  std::uint64_t sourceOffset = 0;
};
// The same bytes as pieces. Runs name the source file only while it still is
// the file that was read; false when it changed before the last piece was
// handed over: whatever was made of the pieces must then be discarded. A
// large drawing is kept as a mapping of its file, and cannot be written
// once the file's bytes changed: then false before any piece.
HOST_API bool dxfWriteDrawingPieces(AcDbDatabase& db, const std::function<void(const DxfPiece&)>& put);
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
HOST_API std::size_t dxfCopyFromSource(long (*copy)(int from, std::uint64_t offset, int to, unsigned long length),
                                       int from, std::uint64_t offset, int to, std::size_t length,
                                       DxfWriteBack* writeBack = nullptr);
// Below this length a run is cheaper buffered with its neighbours than copied on its own.
inline constexpr std::size_t kDxfMinCopyRun = std::size_t(1) << 16;

// Saves atomically; on failure the target is as it was and no temporary file is left.
HOST_API std::optional<DxfWriteError> dxfWriteDrawing(AcDbDatabase& db, const std::string& path);

// The file-system calls of the atomic save, replaceable by tests to fail any step.
struct HOST_API DxfFileOps {
  int (*open)(const char* path, int flags, int mode);
  long (*write)(int fd, const void* buf, unsigned long len);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  long (*copyRange)(int from, std::uint64_t offset, int to, unsigned long length);
};
HOST_API const DxfFileOps& dxfDefaultFileOps();
HOST_API void dxfSetFileOps(const DxfFileOps* ops);  // nullptr restores the default
