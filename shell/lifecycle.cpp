#include "shell/lifecycle.h"

#include "shell/move_reactor.h"

unsigned char gRejoinEnabled = 1;
MoveCommandReactor* gMoveReactor = nullptr;

namespace {
constexpr const char* kCommandGroup = "TarvixLinmend";
}

void addCommand(const char* groupName, const char* globalName, const char* localName, int flags,
                AcRxFunctionPtr function) {
  // The host objects are looked up afresh wherever they are used.
  if (AcEdCommandStack* commands = acedRegCmds) {
    commands->addCommand(groupName, globalName, localName, flags, function, nullptr, -1, nullptr,
                         nullptr);
  }
}

void initApplication() {
  gMoveReactor = new MoveCommandReactor();
  addCommand(kCommandGroup, "LM", "LM", 0, toggleRejoin);
  if (AcEditor* editor = acedEditor) {
    editor->addReactor(gMoveReactor);
  }
  acedPrompt("\n\nLINMEND v1.0: block line/pline linmending for moved blocks is turned ON!");
  acedPrompt("\nLM to toggle On or Off.");
  acedPrompt("\nIntended for complementary use with latest version of Sundrix.arx...\n");
}

void unloadApplication() {
  if (AcEditor* editor = acedEditor) {
    editor->removeReactor(gMoveReactor);
  }
  if (AcEdCommandStack* commands = acedRegCmds) {
    commands->removeGroup(kCommandGroup);
  }
  // The host calls the watcher no more once it is removed, and the library
  // is closed right after this message: nothing else could free it.
  delete gMoveReactor;
  gMoveReactor = nullptr;
}

void toggleRejoin() {
  if (gRejoinEnabled != 0) {
    gRejoinEnabled = 0;
    acedPrompt("\nLinmending for lines & lightweight plines is OFF!");
  } else {
    gRejoinEnabled = 1;
    acedPrompt("\nLinmending for lines & lightweight plines is ON!");
  }
}
