// Saving files atomically, one or several together: either every target gets
// its new bytes, or each keeps its old ones (an absent target stays absent).
//
// Each output is written to a temporary file beside its target (written,
// flushed to disk, closed); once all are ready, each is renamed over its
// target, and the targets' folders are flushed so that the new names
// survive a power cut. Before a target is replaced while another is still to
// come, a second name (a hard link) keeps its old content, so that a later
// failure can put it back; that name is removed only once the target it
// stands for is whole again, and when that cannot be done the error names it.
//
// The files beside a target, NAME, while a save of it runs:
//   .NAME.unfinished-save-PID-N   the new content being written
//   .NAME.before-save-PID-N       the old content, while other targets are replaced
// A save removes them whatever happens, SIGTERM, SIGINT, SIGHUP and SIGPIPE
// included; only a process killed outright (SIGKILL, a power cut) leaves one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/dxf/drawing_io.h"
#include "host/host_api.h"

struct iovec;

// The next piece of an output's content. When `sourceFd` is not -1 the same
// bytes stand at `sourceOffset` of that open file, unchanged, and the kernel
// may copy them from there. A `lasting` piece stays readable until the
// output's content is all handed over, so it is written from where it lies
// instead of being copied first; any other piece only during the call.
struct HOST_API DxfPiece {
  DxfPiece(std::string_view b, int fd = -1, std::uint64_t offset = 0, bool lasts = false)
      : bytes(b), sourceFd(fd), sourceOffset(offset), lasting(lasts) {}
  DxfPiece(const std::string& b) : DxfPiece(std::string_view(b)) {}
  DxfPiece(const char* b) : DxfPiece(std::string_view(b)) {}
  std::string_view bytes;
  int sourceFd;
  std::uint64_t sourceOffset;
  bool lasting;
};
using DxfPut = std::function<void(const DxfPiece&)>;

// One file to write: `drawing` as DXF when set, else what `produce` hands
// over piece by piece (a large output never whole in memory), else `bytes`.
// What `produce` throws fails the save like any other fault.
struct HOST_API DxfOutput {
  std::string path;
  std::string bytes;
  std::function<void(const DxfPut&)> produce = nullptr;
  AcDbDatabase* drawing = nullptr;
};

// The drawing as an output. A drawing read from a file refuses to be
// written once that file changed on disk since it was read, or while it
// was copied from.
HOST_API DxfOutput dxfDrawingOutput(AcDbDatabase& db, const std::string& path);

// Writes every output, as described above. A target that is a symbolic link
// is written through: the file it names is replaced, atomically there. A
// target that is neither a regular file nor a link to one (a folder, a
// named pipe, a device) is refused before anything is written. Returns
// nothing on success, else the first fault, naming any file the undo could
// not remove or put back. `warnings` receives faults after every target was
// replaced: an old content's second name that could not be removed (named),
// a folder that could not be flushed.
HOST_API std::optional<DxfWriteError> dxfWriteFilesTogether(
    const std::vector<DxfOutput>& outputs, std::vector<std::string>* warnings = nullptr);

// The file-system calls of a save, replaceable by tests to fail any of them.
struct HOST_API DxfFileOps {
  int (*open)(const char* path, int flags, int mode);
  long (*writev)(int fd, const struct iovec* parts, int count);
  // A copy_file_range from `offset` of `from` to the current position of `to`.
  long (*copyRange)(int from, std::uint64_t offset, int to, unsigned long length);
  // A pread of a source file; null: short runs of it are copied from where
  // they lie in memory.
  long (*readAt)(int fd, void* into, unsigned long length, std::uint64_t offset);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*link)(const char* from, const char* to);
  int (*rename)(const char* from, const char* to);
  int (*unlink)(const char* path);
  // Opens a folder, flushes it to disk and closes it.
  int (*syncFolder)(const char* folder);
};
HOST_API const DxfFileOps& dxfDefaultFileOps();
HOST_API void dxfSetFileOps(const DxfFileOps* ops);  // nullptr restores the default
