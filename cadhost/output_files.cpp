#include "cadhost/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cadhost/fd_writer.h"
#include "host/dxf/drawing_io.h"

namespace {

long writevCall(int fd, const struct iovec* parts, int count) { return ::writev(fd, parts, count); }
int openCall(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
// The host's own kernel copy, as its saves use it.
long copyRangeCall(int from, std::uint64_t offset, int to, unsigned long length) {
  return dxfDefaultFileOps().copyRange(from, offset, to, length);
}

long readAtCall(int fd, void* into, unsigned long length, std::uint64_t offset) {
  return ::pread(fd, into, length, static_cast<off_t>(offset));
}

const OutputFileOps kDefaultOps = {openCall, writevCall, ::fsync, ::close, ::rename,
                                   ::unlink, ::link,     copyRangeCall, readAtCall};
const OutputFileOps* gOps = &kDefaultOps;

// One output on its way: where its new bytes wait, and how to undo its rename.
struct Staged {
  std::string target;
  std::string temp;
  std::string backup;      // a hard link to the old target; empty when none was made
  bool existed = false;    // the target was there before
  bool renamed = false;    // the temporary now is the target
};

std::string siblingName(const std::string& target, const char* kind) {
  static unsigned counter = 0;
  std::filesystem::path p(target);
  std::string name = "." + p.filename().string() + "." + kind + "-" +
                     std::to_string(::getpid()) + "-" + std::to_string(++counter);
  return (p.parent_path() / name).string();
}

std::string reason(const char* step) {
  return std::string(step) + ": " + std::strerror(errno);
}

// Writes the output into a new temporary file beside the target; on failure
// (or when its producer throws) removes it again.
std::optional<std::string> stage(const PendingOutput& out, const std::string& temp) {
  int fd = gOps->open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return reason("cannot create a file in its folder");
  // A replaced file keeps its permissions.
  struct stat old;
  if (::stat(out.path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  FdWriter writer(fd, *gOps);
  try {
    if (out.produce) out.produce([&writer](const OutputPiece& piece) { writer.put(piece); });
    else writer.put(std::string_view(out.bytes));
  } catch (...) {
    writer.abandon();
    gOps->close(fd);
    gOps->unlink(temp.c_str());
    throw;
  }
  writer.flush();
  std::optional<std::string> error = std::move(writer.error());
  if (!error && gOps->fsync(fd) != 0) error = reason("cannot flush");
  if (gOps->close(fd) != 0 && !error) error = reason("cannot close");
  if (error) gOps->unlink(temp.c_str());
  return error;
}

// Puts every renamed target back as it was and removes what is left over.
void undo(std::vector<Staged>& staged) {
  for (Staged& s : staged) {
    if (s.renamed) {
      if (s.existed && !s.backup.empty()) {
        if (gOps->rename(s.backup.c_str(), s.target.c_str()) == 0) s.backup.clear();
      } else if (!s.existed) {
        gOps->unlink(s.target.c_str());
      }
    } else {
      gOps->unlink(s.temp.c_str());
    }
    if (!s.backup.empty()) gOps->unlink(s.backup.c_str());
  }
}

}  // namespace

const OutputFileOps& defaultOutputFileOps() { return kDefaultOps; }
void setOutputFileOps(const OutputFileOps* ops) { gOps = ops ? ops : &kDefaultOps; }

std::optional<OutputError> writeOutputsTogether(const std::vector<PendingOutput>& outputs) {
  std::vector<Staged> staged;
  staged.reserve(outputs.size());
  for (const PendingOutput& out : outputs) {
    std::error_code ec;
    if (std::filesystem::is_directory(out.path, ec)) {
      undo(staged);
      return OutputError{out.path, "is a folder"};
    }
    Staged s;
    s.target = out.path;
    s.temp = siblingName(out.path, "tmp");
    s.existed = std::filesystem::exists(std::filesystem::symlink_status(out.path, ec));
    std::optional<std::string> err;
    try {
      err = stage(out, s.temp);
    } catch (...) {
      undo(staged);
      throw;
    }
    if (err) {
      undo(staged);
      return OutputError{out.path, *err};
    }
    staged.push_back(s);
  }
  // The last target needs no backup: after its rename nothing is left to fail.
  for (std::size_t i = 0; i + 1 < staged.size(); ++i) {
    Staged& s = staged[i];
    if (!s.existed) continue;
    s.backup = siblingName(s.target, "bak");
    if (gOps->link(s.target.c_str(), s.backup.c_str()) != 0) {
      std::string why = reason("cannot keep its old content while the others are written");
      s.backup.clear();
      undo(staged);
      return OutputError{s.target, why};
    }
  }
  for (Staged& s : staged) {
    if (gOps->rename(s.temp.c_str(), s.target.c_str()) != 0) {
      std::string why = reason("cannot replace");
      undo(staged);
      return OutputError{s.target, why};
    }
    s.renamed = true;
  }
  for (Staged& s : staged)
    if (!s.backup.empty()) gOps->unlink(s.backup.c_str());
  return std::nullopt;
}

void dropCachedPagesOf(const std::string& target, const std::string& keep) {
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat t, k;
  const bool kept = !keep.empty() && ::stat(keep.c_str(), &k) == 0;
  if (::fstat(fd, &t) == 0 && S_ISREG(t.st_mode) && !(kept && k.st_dev == t.st_dev && k.st_ino == t.st_ino))
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}
