#include "cadhost/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host/dxf/drawing_io.h"

namespace {

long writevCall(int fd, const struct iovec* parts, int count) { return ::writev(fd, parts, count); }
int openCall(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
// The host's own kernel copy, as its saves use it.
long copyRangeCall(int from, std::uint64_t offset, int to, unsigned long length) {
  return dxfDefaultFileOps().copyRange(from, offset, to, length);
}

const OutputFileOps kDefaultOps = {openCall, writevCall, ::fsync, ::close,
                                   ::rename, ::unlink,  ::link,  copyRangeCall};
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

// Gathers pieces into few writes: a lasting piece is written from where it
// lies, any other is copied into a buffer first; a piece as large as the
// buffer goes straight through. After a failed write the rest is dropped and
// the first error kept.
class FdWriter {
 public:
  explicit FdWriter(int fd) : mFd(fd) {}
  void put(std::string_view bytes) {
    if (mError || bytes.empty()) return;
    if (bytes.size() >= kBufferSize) {
      flush();
      queue(Span{bytes.data(), 0, bytes.size()});
      flush();
      return;
    }
    if (mBuffer.size() + bytes.size() > kBufferSize) flush();
    // In the buffer before it is queued: queueing may flush.
    std::size_t at = mBuffer.size();
    mBuffer.append(bytes);
    queue(Span{nullptr, at, bytes.size()});
  }
  // A long run that stands in another open file is copied by the kernel;
  // whatever it leaves is written from memory.
  void put(const OutputPiece& piece) {
    if (mError || piece.bytes.empty()) return;
    if (piece.fromFd >= 0 && piece.bytes.size() >= kDxfMinCopyRun && gOps->copyRange != nullptr) {
      flush();
      std::size_t copied = dxfCopyFromSource(gOps->copyRange, piece.fromFd, piece.fromOffset, mFd, piece.bytes.size());
      if (copied < piece.bytes.size()) put(piece.bytes.substr(copied));
      return;
    }
    if (piece.lasting) queue(Span{piece.bytes.data(), 0, piece.bytes.size()});
    else put(piece.bytes);
  }
  void flush() {
    std::vector<struct iovec> parts;
    parts.reserve(mSpans.size());
    for (const Span& s : mSpans) {
      const char* at = s.at != nullptr ? s.at : mBuffer.data() + s.offset;
      parts.push_back(iovec{const_cast<char*>(at), s.length});
    }
    writeAll(parts);
    mSpans.clear();
    mQueued = 0;
    mBuffer.clear();
  }
  std::optional<std::string>& error() { return mError; }

 private:
  static constexpr std::size_t kBufferSize = std::size_t(1) << 20;
  // Bounds on one gathered write: the parts a call takes, and its bytes.
  static constexpr std::size_t kMaxParts = 1024;
  static constexpr std::size_t kMaxQueued = std::size_t(8) << 20;
  struct Span {
    const char* at;  // null: in the buffer, at `offset`
    std::size_t offset, length;
  };
  void queue(Span s) {
    if (mError) return;
    Span* last = mSpans.empty() ? nullptr : &mSpans.back();
    if (last != nullptr && s.at != nullptr && last->at != nullptr && last->at + last->length == s.at) {
      last->length += s.length;  // runs that follow on in memory are one part
    } else if (last != nullptr && s.at == nullptr && last->at == nullptr && last->offset + last->length == s.offset) {
      last->length += s.length;
    } else {
      mSpans.push_back(s);
    }
    mQueued += s.length;
    if (mSpans.size() >= kMaxParts || mQueued >= kMaxQueued) flush();
  }
  void writeAll(std::vector<struct iovec>& parts) {
    std::size_t first = 0;
    while (first < parts.size() && !mError) {
      int count = static_cast<int>(std::min(parts.size() - first, kMaxParts));
      long n = gOps->writev(mFd, parts.data() + first, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        mError = reason("cannot write");
        return;
      }
      // Past what was written, part by part; a part written in half goes on from its rest.
      auto left = static_cast<std::size_t>(n);
      while (first < parts.size() && left >= parts[first].iov_len) left -= parts[first++].iov_len;
      if (left > 0) {
        parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
        parts[first].iov_len -= left;
      }
    }
  }
  int mFd;
  std::string mBuffer;
  std::vector<Span> mSpans;
  std::size_t mQueued = 0;
  std::optional<std::string> mError;
};

// Writes the output into a new temporary file beside the target; on failure
// (or when its producer throws) removes it again.
std::optional<std::string> stage(const PendingOutput& out, const std::string& temp) {
  int fd = gOps->open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return reason("cannot create a file in its folder");
  // A replaced file keeps its permissions.
  struct stat old;
  if (::stat(out.path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  FdWriter writer(fd);
  try {
    if (out.produce) out.produce([&writer](const OutputPiece& piece) { writer.put(piece); });
    else writer.put(std::string_view(out.bytes));
  } catch (...) {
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
