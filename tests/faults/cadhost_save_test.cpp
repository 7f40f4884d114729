// cadhost's save seen from outside: a target it cannot write gives exit
// status 4 and changes nothing; a link is written through; killed at any
// moment while saving, it leaves the target either as it was or complete,
// never partial, and stopped by a signal it can catch, no temporary file.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/faults/fault_support.h"

namespace {

TEST(CadhostSave, UnwritableTargetIsStatus4AndChangesNothing) {
  ScratchDir dir;
  const std::string input = dir.file("in.dxf"), plain = dir.file("plain.txt");
  writeWholeFile(input, linesDrawing(3));
  writeWholeFile(plain, "not a folder");
  const std::string earlier = dir.file("earlier.dxf");
  writeWholeFile(earlier, "earlier");
  struct Case {
    const char* what;
    std::vector<std::string> outputs;
  };
  const Case cases[] = {
      {"folder is a regular file", {plain + "/out.dxf"}},
      {"folder is missing", {dir.file("missing/out.dxf")}},
      {"target is a folder", {dir.path}},
      // The drawing would be writable, but the SVG is not: neither file may change.
      {"second output unwritable", {earlier, plain + "/plot.svg"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {cadhostPath(), "-q", "-o", c.outputs[0]};
    if (c.outputs.size() > 1) argv.insert(argv.end(), {"--svg", c.outputs[1]});
    argv.push_back(input);
    ProcessResult r = runProcess(argv, 60);
    EXPECT_EQ(r.exitStatus, 4) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.outputs.back()), std::string::npos)
        << c.what << ": the message names the file\n"
        << r.err;
    EXPECT_EQ(readWholeFile(plain), "not a folder") << c.what;
    EXPECT_EQ(readWholeFile(earlier), "earlier") << c.what;
    EXPECT_EQ(folderEntries(dir.path),
              (std::vector<std::string>{"earlier.dxf", "in.dxf", "plain.txt"}))
        << c.what;
  }
}

// What lstat says a path is, for the checks that a refused target is untouched.
std::string kindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "absent";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISCHR(st.st_mode)) return "device";
  if (S_ISDIR(st.st_mode)) return "folder";
  return S_ISREG(st.st_mode) ? "file" : "other";
}

// A target that is not a regular file or a link to one is refused before
// anything is written, and stays what it was; a link is written through:
// the file it names gets the drawing, atomically in its own folder, and the
// link stays a link.
TEST(CadhostSave, SpecialTargetsAreRefusedAndLinksWrittenThrough) {
  ScratchDir dir, elsewhere;
  const std::string input = dir.file("in.dxf"), drawing = linesDrawing(3);
  writeWholeFile(input, drawing);
  const std::string fifo = dir.file("pipe.dxf"), device = dir.file("null.dxf"),
                    folder = dir.file("sub");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // A device node of its own, as /dev/null is (making one takes root).
  const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  const std::string real = elsewhere.file("real.dxf");
  writeWholeFile(real, "the earlier drawing");
  struct Link {
    const char* name;
    std::string to;
  };
  for (const Link& l : {Link{"to-real.dxf", real}, Link{"to-link.dxf", dir.file("to-real.dxf")},
                        Link{"to-nothing.dxf", dir.file("absent.dxf")},
                        Link{"to-folder.dxf", folder}, Link{"to-pipe.dxf", fifo}})
    ASSERT_EQ(::symlink(l.to.c_str(), dir.file(l.name).c_str()), 0) << l.name;

  struct Case {
    const char* what;
    std::string target;
    std::string kind;
  };
  std::vector<Case> refused = {{"a named pipe", fifo, "fifo"},
                               {"a folder", folder, "folder"},
                               {"a link to nothing", dir.file("to-nothing.dxf"), "link"},
                               {"a link to a folder", dir.file("to-folder.dxf"), "link"},
                               {"a link to a named pipe", dir.file("to-pipe.dxf"), "link"}};
  if (haveDevice) refused.push_back({"a device", device, "device"});
  const std::vector<std::string> before = folderEntries(dir.path);
  for (const Case& c : refused) {
    // The drawing would be writable: neither output may change.
    const std::string plot = dir.file("plot.svg");
    ProcessResult r = runProcess({cadhostPath(), "-q", "--svg", plot, "-o", c.target, input}, 60);
    EXPECT_EQ(r.exitStatus, 4) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.target), std::string::npos) << c.what << ": the message names it\n"
                                                       << r.err;
    EXPECT_EQ(kindOf(c.target), c.kind) << c.what;
    EXPECT_EQ(folderEntries(dir.path), before) << c.what;
  }
  if (!haveDevice) std::printf("no device node could be made here: that case was left out\n");

  // Through a link, and through a link to that link.
  for (const char* link : {"to-real.dxf", "to-link.dxf"}) {
    writeWholeFile(real, "the earlier drawing");
    ::chmod(real.c_str(), 0640);
    ProcessResult r = runProcess({cadhostPath(), "-q", "-o", dir.file(link), input}, 60);
    EXPECT_EQ(r.exitStatus, 0) << link << "\n" << r.err;
    EXPECT_EQ(kindOf(dir.file(link)), "link") << link;
    EXPECT_EQ(readWholeFile(real), drawing) << link;
    struct stat st;
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << link << ": the file keeps its permissions";
    EXPECT_EQ(folderEntries(elsewhere.path), std::vector<std::string>{"real.dxf"}) << link;
    EXPECT_EQ(folderEntries(dir.path), before) << link;
  }
}

// Whether the process has the file mapped, from /proc/<pid>/maps.
bool hasMapped(pid_t pid, const std::string& path) {
  return readWholeFile("/proc/" + std::to_string(pid) + "/maps").find(path) != std::string::npos;
}

// A large drawing is read as a mapping of its file. Written into by another
// program while cadhost has it open, the file no longer holds the drawing as
// read: the save fails with status 4, says why, and writes nothing.
TEST(CadhostSave, DrawingFileWrittenIntoWhileOpenIsStatus4) {
  ScratchDir dir;
  const std::string input = dir.file("big.dxf"), target = dir.file("out.dxf");
  const std::string text = linesDrawing(60000);  // about 7 MB: mapped
  writeWholeFile(input, text);
  // File times tick with the kernel's coarse clock: the change below must
  // fall in a later tick than the file's writing.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  int commands[2], errors[2];
  ASSERT_EQ(pipe(commands), 0);
  ASSERT_EQ(pipe(errors), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Commands come from standard input, read once the drawing is open.
    dup2(commands[0], 0);
    dup2(errors[1], 2);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(commands[1]);
    close(errors[0]);
    std::string program = cadhostPath();
    std::vector<char*> argv = {program.data(), const_cast<char*>("-o"),
                               const_cast<char*>(target.c_str()), const_cast<char*>(input.c_str()),
                               nullptr};
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(commands[0]);
  close(errors[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!hasMapped(child, input) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(hasMapped(child, input)) << "the drawing was never mapped";

  // A digit of the last line's coordinates, in place: the size stays.
  std::size_t digit = text.rfind(".25\n");
  ASSERT_NE(digit, std::string::npos);
  int fd = open(input.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, text[digit - 1] == '7' ? "8" : "7", 1, static_cast<off_t>(digit - 1)), 1);
  close(fd);
  ASSERT_EQ(write(commands[1], "QUIT\n", 5), 5);
  close(commands[1]);

  std::string err;
  char buf[4096];
  for (ssize_t n; (n = read(errors[0], buf, sizeof buf)) > 0;)
    err.append(buf, static_cast<std::size_t>(n));
  close(errors[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 4) << err;
  EXPECT_NE(err.find("changed on disk"), std::string::npos) << err;
  EXPECT_EQ(folderEntries(dir.path), std::vector<std::string>{"big.dxf"});
}

// Waits until a file appears in the folder (the temporary file of the save);
// false, with the child reaped and its status, when it ended first.
bool waitForCreate(int inotifyFd, pid_t child, int& status) {
  char buf[4096];
  for (;;) {
    if (read(inotifyFd, buf, sizeof buf) > 0) return true;
    if (waitpid(child, &status, WNOHANG) == child) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

// Killed outright, the save can leave its temporary file (named for what it
// is) but never a partial target. Stopped by SIGTERM, SIGINT, SIGHUP or
// SIGPIPE, it also removes its temporary file and ends with that signal.
TEST(CadhostSave, KilledWhileSavingLeavesEarlierOrCompleteFile) {
  ScratchDir inputs, targets;
  const std::string input = inputs.file("big.dxf"), target = targets.file("drawing.dxf");
  const std::string earlier = linesDrawing(5);
  writeWholeFile(input, linesDrawing(60000));  // about 7 MB: saving takes milliseconds

  // The complete new file, from an undisturbed run.
  writeWholeFile(target, earlier);
  auto start = std::chrono::steady_clock::now();
  ProcessResult full = runProcess({cadhostPath(), "-q", "-o", target, input}, 120);
  const double runSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(full.exitStatus, 0) << full.err;
  const std::string complete = readWholeFile(target);
  ASSERT_NE(complete, earlier);

  int fd = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(fd, 0);
  ASSERT_GE(inotify_add_watch(fd, targets.path.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  std::mt19937 random(20261218);
  int killedInSave = 0, killedBefore = 0, finished = 0, leftovers = 0;
  const int kSignals[] = {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGPIPE};
  std::map<int, int> inSaveBy;  // landings within the save, by signal
  const int kTrials = 100;
  for (int trial = 0; trial < kTrials; ++trial) {
    const int sig = kSignals[trial % 5];
    writeWholeFile(target, earlier);
    char drainBuf[4096];
    while (read(fd, drainBuf, sizeof drainBuf) > 0) {
    }
    pid_t child = spawnQuiet({cadhostPath(), "-q", "-o", target, input});
    ASSERT_GT(child, 0);
    bool reaped = false;
    int status = 0;
    if (trial % 4 == 0) {
      // Any moment of the run, reading included.
      std::uniform_real_distribution<double> at(0, runSeconds);
      std::this_thread::sleep_for(std::chrono::duration<double>(at(random)));
    } else if (waitForCreate(fd, child, status)) {
      // A moment within the save: from the temporary file's creation to about the end.
      std::uniform_int_distribution<int> us(0, 8000);
      std::this_thread::sleep_for(std::chrono::microseconds(us(random)));
    } else {
      reaped = true;
    }
    if (!reaped) {
      bool inSave = folderEntries(targets.path).size() > 1;
      kill(child, sig);
      waitpid(child, &status, 0);
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig) << "trial " << trial;
        (inSave ? killedInSave : killedBefore)++;
        if (inSave) ++inSaveBy[sig];
      } else {
        ++finished;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "trial " << trial;
      }
    } else {
      ++finished;
    }
    const std::string now = readWholeFile(target);
    EXPECT_TRUE(now == earlier || now == complete)
        << "trial " << trial << ": a partial target of " << now.size() << " bytes";
    if (!WIFSIGNALED(status)) {
      EXPECT_EQ(now, complete) << "trial " << trial;
    }
    // A killed process cannot remove its temporary file; clear it for the next trial.
    for (const std::string& name : folderEntries(targets.path)) {
      if (name == "drawing.dxf") continue;
      EXPECT_EQ(sig, SIGKILL) << "trial " << trial << ": " << name << " left after signal " << sig;
      EXPECT_NE(name.find(".unfinished-save-"), std::string::npos) << name;
      ++leftovers;
      std::remove(targets.file(name).c_str());
    }
  }
  close(fd);
  RecordProperty("killed_in_save", killedInSave);
  RecordProperty("killed_before_save", killedBefore);
  std::printf(
      "%d trials: %d killed while saving, %d before, %d finished; %d temporary files left\n",
      kTrials, killedInSave, killedBefore, finished, leftovers);
  EXPECT_GE(killedInSave, 10) << "too few kills landed in the save to say anything";
  for (int sig : kSignals)
    EXPECT_GE(inSaveBy[sig], 2) << "signal " << sig
                                << " too seldom landed in the save: " << strsignal(sig);
}

}  // namespace
