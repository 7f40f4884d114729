// Shared by the fault tests: scratch folders, whole-file I/O, small
// generated drawings, and running build/cadhost as a child process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its content.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
  std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string readWholeFile(const std::string& path);  // empty when it cannot be read
void writeWholeFile(const std::string& path, const std::string& bytes);
std::vector<std::string> folderEntries(const std::string& folder);  // names, sorted

// An AC1015 drawing of `count` LINEs (handles from 0x100), LF line ends.
std::string linesDrawing(long count);

// The road of one MOVE, with its block "GAP" (a circle of radius 1) replaced
// by `blockName` and the BLOCKS section by `blocks` (each a whole BLOCK ..
// ENDBLK run): LINE 30 from (0,0) to (4,0), INSERT 31 of blockName at (5,0),
// LINE 32 from (6,0) to (10,0). A HEADER with $ACADVER alone.
std::string roadDrawing(const std::string& blocks, const std::string& blockName);
// One BLOCK .. ENDBLK run holding `content` (entity groups).
std::string blockRun(const std::string& name, const std::string& content);

std::string cadhostPath();
std::string modulePath();

struct ProcessResult {
  int exitStatus = -1;  // when it exited
  int signal = 0;       // when a signal ended it
  bool timedOut = false;
  std::string out, err;
};

// Runs the program with the arguments, killing it after timeoutSeconds. With
// addressLimitMb > 0 its address space is capped there, so a run that wants
// memory without bound fails instead of eating the machine (ignored under
// AddressSanitizer, whose shadow memory needs more).
ProcessResult runProcess(const std::vector<std::string>& argv, int timeoutSeconds,
                         long addressLimitMb = 0);
// Whether runProcess's address limit applies (not under AddressSanitizer).
bool addressLimitApplies();

// Starts the program with standard output and error sent to /dev/null.
pid_t spawnQuiet(const std::vector<std::string>& argv);
