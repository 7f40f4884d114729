/*
 * Opens the target first and judges it through that descriptor, comparing device and inode instead
 * of paths.
 */
#include "cadhost/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void dropCachedPagesOf(const std::string& target, const std::string& keep) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat t, k;
  const bool kept = !keep.empty() && ::stat(keep.c_str(), &k) == 0;
  if (::fstat(fd, &t) == 0 && S_ISREG(t.st_mode) &&
      !(kept && k.st_dev == t.st_dev && k.st_ino == t.st_ino))
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}
