// Writing the output files of one run together: either every file gets its
// new bytes, or none is created or changed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct iovec;

// The next piece of an output's content. When `fromFd` is not -1 the same
// bytes stand at `fromOffset` of that open file, unchanged, and the kernel
// copies them from there. A `lasting` piece stays readable until the
// producer returns, so it is written from where it lies instead of being
// copied first; any other piece only during the call.
struct OutputPiece {
  OutputPiece(std::string_view b, int fd = -1, std::uint64_t offset = 0, bool lasts = false)
      : bytes(b), fromFd(fd), fromOffset(offset), lasting(lasts) {}
  OutputPiece(const std::string& b) : OutputPiece(std::string_view(b)) {}
  OutputPiece(const char* b) : OutputPiece(std::string_view(b)) {}
  std::string_view bytes;
  int fromFd;
  std::uint64_t fromOffset;
  bool lasting;
};
using OutputPut = std::function<void(const OutputPiece&)>;

struct PendingOutput {
  std::string path;   // the target
  std::string bytes;  // its whole new content, unless `produce` is set
  // Hands the content over piece by piece, in order, as it is made: a large
  // output goes to its temporary file without ever being whole in memory.
  std::function<void(const OutputPut&)> produce = nullptr;
};

struct OutputError {
  std::string path;     // the file that could not be written
  std::string message;  // why, for the error stream
};

// The file-system calls used, replaceable by tests to fail any one of them.
struct OutputFileOps {
  int (*open)(const char* path, int flags, int mode);
  long (*writev)(int fd, const struct iovec* parts, int count);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*link)(const char* from, const char* to);
  long (*copyRange)(int from, std::uint64_t offset, int to, unsigned long length);
  // Reads from a source file (pread); null: short runs of it are copied from
  // where they lie in memory.
  long (*readAt)(int fd, void* into, unsigned long length, std::uint64_t offset);
};
const OutputFileOps& defaultOutputFileOps();
void setOutputFileOps(const OutputFileOps* ops);  // nullptr restores the default

// Writes every output: each to a temporary file in its target's folder
// (written, flushed to disk, closed), then, once all are ready, each renamed
// over its target. Before a target is replaced while another is still to
// come, a hard link keeps its old content, so that a failed later rename can
// put the earlier targets back.
// Returns nothing on success. On failure returns the first error and leaves
// every target as it was (absent targets stay absent) and no temporary or
// backup file behind, as far as the file system lets the undo run. What a
// `produce` throws is passed on, after the same undo.
std::optional<OutputError> writeOutputsTogether(const std::vector<PendingOutput>& outputs);

// Asks the kernel to drop the cached pages of a file an output will replace,
// unless that file is `keep` under any name (the drawing being read). The
// rename that replaces a file frees its pages, about 12 ms per 100 MB here;
// done beforehand, on a thread of its own, that leaves the save. Nothing
// happens to a target that does not exist or is no regular file, and its
// bytes stay as they are.
void dropCachedPagesOf(const std::string& target, const std::string& keep);
