// The atomic save of one or several files (see save.h): the targets checked,
// each output staged in a temporary file, then the commit (backups, renames)
// and the folders flushed; any failure undoes what was done.
#include "host/dxf/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "host/dxf/document.h"
#include "host/dxf/file_writer.h"
#include "host/dxf/save_signals.h"
#include "host/dxf/writer.h"

namespace {

int openCall(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long writevCall(int fd, const struct iovec* parts, int count) { return ::writev(fd, parts, count); }
long copyRangeCall(int from, std::uint64_t offset, int to, unsigned long length) {
  auto at = static_cast<loff_t>(offset);
  return static_cast<long>(::copy_file_range(from, &at, to, nullptr, length, 0));
}
long readAtCall(int fd, void* into, unsigned long length, std::uint64_t offset) {
  return ::pread(fd, into, length, static_cast<off_t>(offset));
}
int syncFolderCall(const char* folder) {
  int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = ::fsync(fd);
  int err = errno;
  ::close(fd);
  errno = err;
  return r;
}

const DxfFileOps kDefaultOps = {openCall, writevCall, copyRangeCall, readAtCall, ::fsync,
                                ::close,  ::link,     ::rename,      ::unlink,   syncFolderCall};
std::atomic<const DxfFileOps*> gOps{&kDefaultOps};

// One output on its way: where its new bytes wait, and how to undo its rename.
struct Staged {
  std::string shown;     // the target as given, for messages
  std::string target;    // the file replaced: the one a link names
  std::string temp;      // its new content until the rename
  std::string backup;    // a second name of its old content, while others are replaced
  bool existed = false;  // the target was there before
  bool tempMade = false, backupMade = false;
  bool renamed = false;  // the temporary now is the target
};

std::string because(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

std::string siblingName(const std::string& target, const char* kind) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path p(target);
  std::string name = "." + p.filename().string() + "." + kind + "-" + std::to_string(::getpid()) +
                     "-" + std::to_string(++counter);
  return (p.parent_path() / name).string();
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

// Which file a save to `path` replaces: itself, or the regular file a link
// names. Refuses anything else.
std::optional<std::string> resolveTarget(Staged& s) {
  struct stat st;
  s.target = s.shown;
  if (::lstat(s.shown.c_str(), &st) != 0)
    return std::nullopt;  // new, or its folder is missing: creating it tells
  if (S_ISLNK(st.st_mode)) {
    char* real = ::realpath(s.shown.c_str(), nullptr);
    if (real == nullptr) return because("is a link to no file that can be replaced");
    s.target = real;
    std::free(real);
    if (::stat(s.target.c_str(), &st) != 0)
      return because("is a link to no file that can be replaced");
    if (!S_ISREG(st.st_mode))
      return std::string("is a link to ") + kindOf(st.st_mode) + ", not to a regular file";
  } else if (!S_ISREG(st.st_mode)) {
    return std::string("is ") + kindOf(st.st_mode) + ", not a regular file";
  }
  s.existed = true;
  return std::nullopt;
}

// Twice: a fault that passes should not cost the user a file.
template <class Call>
bool twice(Call call) {
  return call() == 0 || call() == 0;
}

// Hands a drawing's bytes to the writer: its unchanged runs as pieces of the
// file it was read from, while that still is the file that was read.
class DrawingSink : public dxf::Sink {
 public:
  DrawingSink(dxf::FileWriter& writer, int sourceFd) : mWriter(writer), mFd(sourceFd) {}
  void put(std::string_view bytes) override { mWriter.put(bytes); }
  void putRun(std::string_view bytes, std::uint64_t offset) override {
    // The run lies in the drawing's memory until the save is done.
    mWriter.put(DxfPiece(bytes, mFd, mFd >= 0 ? offset : 0, mFd >= 0));
  }

 private:
  dxf::FileWriter& mWriter;
  int mFd;
};

// The output's content into its open temporary file; the first fault, or
// nothing. Its writes are all done when this returns.
std::optional<std::string> fill(const DxfOutput& out, dxf::FileWriter& writer) {
  if (out.drawing == nullptr) {
    if (out.produce)
      out.produce([&writer](const DxfPiece& p) { writer.put(p); });
    else
      writer.put(std::string_view(out.bytes));
    writer.flush();
    return std::move(writer.error());
  }
  std::shared_ptr<dxf::Document> doc = out.drawing->sourceDocument();
  if (doc == nullptr) return std::string("the drawing has no DXF source to write from");
  if (!doc->bytesIntact())
    return std::string("the file the drawing was read from changed on disk since it was read");
  bool fromFile = doc->source.unchanged();
  DrawingSink sink(writer, fromFile ? doc->source.fd : -1);
  dxf::writeDocument(*out.drawing, *doc, sink);
  writer.flush();
  if (writer.error()) return std::move(writer.error());
  // Checked once every byte is written: a run copied from the mapping or by
  // the kernel may have caught the change.
  if ((fromFile && !doc->source.unchanged()) || !doc->bytesIntact())
    return std::string("the file the drawing was read from changed on disk while it was copied");
  return std::nullopt;
}

// Writes the output into a new temporary file beside its target.
std::optional<std::string> stage(const DxfOutput& out, Staged& s) {
  const DxfFileOps& ops = *gOps.load();
  int fd = ops.open(s.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return because("cannot create a file in its folder");
  s.tempMade = true;
  // A replaced file keeps its permissions.
  struct stat old;
  if (s.existed && ::stat(s.target.c_str(), &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
  std::optional<std::string> error;
  {
    dxf::FileWriter writer(fd, ops);
    try {
      error = fill(out, writer);
    } catch (const std::exception& e) {
      writer.abandon();
      error = std::string("cannot make its content: ") + e.what();
    } catch (...) {
      writer.abandon();
      ops.close(fd);
      throw;
    }
  }
  if (!error && ops.fsync(fd) != 0) error = because("cannot flush it to disk");
  if (ops.close(fd) != 0 && !error) error = because("cannot close it");
  return error;
}

// Puts every replaced target back and removes what is left over; what it
// could not do, for the message.
std::string undo(std::vector<Staged>& staged) {
  const DxfFileOps& ops = *gOps.load();
  std::string notes;
  for (Staged& s : staged) {
    if (s.renamed) {
      if (s.backupMade) {
        if (twice([&] { return ops.rename(s.backup.c_str(), s.target.c_str()); }))
          s.backupMade = false;
        else
          notes += "; " + because(s.shown + " holds its new content, its old content is kept in " +
                                  s.backup);
      } else if (!s.existed) {
        if (!twice([&] { return ops.unlink(s.target.c_str()); }))
          notes += "; " + because(s.shown + " was written and cannot be removed again");
      }
      continue;
    }
    if (s.tempMade && twice([&] { return ops.unlink(s.temp.c_str()); })) s.tempMade = false;
    if (s.tempMade) notes += "; " + because("its unfinished new content is left in " + s.temp);
    if (s.backupMade && twice([&] { return ops.unlink(s.backup.c_str()); })) s.backupMade = false;
    if (s.backupMade)
      notes += "; " + because("a second name of the old " + s.shown + " is left: " + s.backup);
  }
  return notes;
}

}  // namespace

const DxfFileOps& dxfDefaultFileOps() { return kDefaultOps; }
void dxfSetFileOps(const DxfFileOps* ops) { gOps.store(ops != nullptr ? ops : &kDefaultOps); }

DxfOutput dxfDrawingOutput(AcDbDatabase& db, const std::string& path) {
  DxfOutput out;
  out.path = path;
  out.drawing = &db;
  return out;
}

std::optional<DxfWriteError> dxfWriteFilesTogether(const std::vector<DxfOutput>& outputs,
                                                   std::vector<std::string>* warnings) {
  const DxfFileOps& ops = *gOps.load();
  std::vector<Staged> staged(outputs.size());
  std::vector<std::string> temps;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    Staged& s = staged[i];
    s.shown = outputs[i].path;
    if (std::optional<std::string> refused = resolveTarget(s))
      return DxfWriteError{s.shown, *refused};
    s.temp = siblingName(s.target, "unfinished-save");
    temps.push_back(s.temp);
  }
  // Named before they are made: a signal between the two still finds them.
  dxf::SaveSignalGuard guard(temps);
  auto failed = [&staged](const Staged& s, const std::string& why) {
    return DxfWriteError{s.shown, why + undo(staged)};
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    std::optional<std::string> error;
    try {
      error = stage(outputs[i], staged[i]);
    } catch (...) {
      undo(staged);
      throw;
    }
    if (error) return failed(staged[i], *error);
  }
  if (staged.empty()) return std::nullopt;
  if (!guard.beginCommit()) return failed(staged.back(), "the save was stopped by a signal");
  // The last target needs no backup: after its rename nothing is left to undo.
  for (std::size_t i = 0; i + 1 < staged.size(); ++i) {
    Staged& s = staged[i];
    if (!s.existed) continue;
    s.backup = siblingName(s.target, "before-save");
    if (ops.link(s.target.c_str(), s.backup.c_str()) != 0) {
      std::string why = because("cannot keep its old content while the others are replaced");
      std::optional<DxfWriteError> error = failed(s, why);
      guard.endCommit();
      return error;
    }
    s.backupMade = true;
  }
  for (Staged& s : staged) {
    if (ops.rename(s.temp.c_str(), s.target.c_str()) != 0) {
      std::string why = because("cannot replace it");
      std::optional<DxfWriteError> error = failed(s, why);
      guard.endCommit();
      return error;
    }
    s.renamed = true;
    s.tempMade = false;
  }
  // Every target is whole: the old contents may go.
  std::vector<std::string> notes;
  for (Staged& s : staged) {
    if (!s.backupMade || twice([&] { return ops.unlink(s.backup.c_str()); })) continue;
    notes.push_back(because("the old content of " + s.shown + " is left in " + s.backup));
  }
  guard.endCommit();
  // The renames reach the disk with their folders.
  std::vector<std::string> folders;
  for (const Staged& s : staged) {
    std::string folder = std::filesystem::path(s.target).parent_path().string();
    if (folder.empty()) folder = ".";
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    folders.push_back(folder);
    if (ops.syncFolder(folder.c_str()) != 0)
      notes.push_back(because("the folder " + folder +
                              " cannot be flushed to disk: the save may not survive a power cut"));
  }
  if (warnings != nullptr) warnings->insert(warnings->end(), notes.begin(), notes.end());
  return std::nullopt;
}

std::optional<DxfWriteError> dxfWriteDrawing(AcDbDatabase& db, const std::string& path,
                                             std::vector<std::string>* warnings) {
  return dxfWriteFilesTogether({dxfDrawingOutput(db, path)}, warnings);
}
