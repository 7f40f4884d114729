/*
 * Builds inputs for the fault tests and runs programs on them as child processes. Drawings are put
 * together as plain DXF text, written into a ScratchDir, and read back whole afterwards.
 * runProcess waits for its child and collects both output streams, exit status or signal;
 * spawnQuiet returns at once and leaves the child to its caller. Both build the argument array
 * before fork, so the child only redirects its streams and calls execv.
 */
#include "tests/faults/fault_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with &&, because a preprocessor without __has_feature could not parse
// the call even behind defined().
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif
#else
constexpr bool kUnderAsan = false;
#endif

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "linmend-faults-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so path is taken from pattern only after
  // the call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the whole test run.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads to the end instead of asking for a size: tests also read /proc/<pid>/maps, which reports
  // size 0.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing here brings out errors that buffering would hide until the destructor, which drops
  // them. A failed open ends up here too.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare with literal lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string linesDrawing(long count) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%lX", 0x100 + count);  // above every handle below
  std::string s = "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n" +
                  std::string(buf) + "\n  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n";
  for (long i = 0; i < count; ++i) {
    std::snprintf(buf, sizeof buf,
                  "  0\nLINE\n  5\n%lX\n100\nAcDbEntity\n  8\n0\n100\nAcDbLine\n"
                  " 10\n%ld.25\n 20\n%ld.5\n 30\n0.0\n 11\n%ld.75\n 21\n%ld.125\n 31\n0.0\n",
                  0x100 + i, i % 1000, i / 1000, i % 1000 + 3, i / 1000 + 1);
    s += buf;
  }
  return s + "  0\nENDSEC\n  0\nEOF\n";
}

// content is joined straight to the ENDBLK group, so it must be empty or end with a newline.
std::string blockRun(const std::string& name, const std::string& content) {
  return "0\nBLOCK\n8\n0\n2\n" + name + "\n70\n0\n10\n0\n20\n0\n30\n0\n" + content +
         "0\nENDBLK\n8\n0\n";
}

// Tests find and edit places in this text by exact substrings, such as "0\nINSERT" and the final
// ENDSEC and EOF, so a change of layout or order breaks them.
std::string roadDrawing(const std::string& blocks, const std::string& blockName) {
  // AC1015, so that the module's long application names register (EXTNAMES).
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n0\nENDSEC\n"
         "0\nSECTION\n2\nBLOCKS\n" +
         blocks + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
         "0\nLINE\n5\n30\n8\n0\n10\n0\n20\n0\n30\n0\n11\n4\n21\n0\n31\n0\n"
         "0\nINSERT\n5\n31\n8\n0\n2\n" +
         blockName +
         "\n10\n5\n20\n0\n30\n0\n"
         "0\nLINE\n5\n32\n8\n0\n10\n6\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0\n"
         "0\nENDSEC\n0\nEOF\n";
}

std::string cadhostPath() { return LINMEND_BUILD_DIR "/cadhost"; }
std::string modulePath() { return LINMEND_BUILD_DIR "/linmend.arx"; }

namespace {

// The pointers lead into the caller's strings, which must stay alive and unchanged until execv.
std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

void drain(int fd, std::string& into) {
  char buf[65536];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool addressLimitApplies() { return !kUnderAsan; }

ProcessResult runProcess(const std::vector<std::string>& argv, int timeoutSeconds,
                         long addressLimitMb) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args = argvOf(argv);
  pid_t pid = fork();
  if (pid == 0) {
    // No commands on standard input: cadhost would run them as a script.
    dup2(open("/dev/null", O_RDONLY), 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    // Set in the child, so the test process itself stays uncapped; the limit survives execv. 96
    // gives 96 << 20 = 100,663,296 bytes.
    if (addressLimitMb > 0 && !kUnderAsan) {
      rlimit limit{static_cast<rlim_t>(addressLimitMb) << 20, static_cast<rlim_t>(addressLimitMb)
                                                                  << 20};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(args[0], args.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  // While the parent held these write ends, its reads would never see end of stream.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    // Waits at most a second per round, less near the deadline: with 250 ms left, 250 ms.
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP can come without POLLIN once the writer is gone; the read that then returns
      // nothing marks the stream closed.
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      std::string& into = i == 0 ? result.out : result.err;
      std::size_t before = into.size();
      drain(fds[i].fd, into);
      if (into.size() == before) (i == 0 ? outOpen : errOpen) = false;  // end of stream
    }
  }
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only one of the two applies, so exitStatus stays -1 after a signal and signal stays 0 after an
  // exit.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// The caller must reap the returned pid with waitpid.
pid_t spawnQuiet(const std::vector<std::string>& argv) {
  std::vector<char*> args = argvOf(argv);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(open("/dev/null", O_RDONLY), 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}
