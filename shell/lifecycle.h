// The module's shell: load and unload, and the command "LM".
#pragma once

#include "host/arx.h"

class MoveCommandReactor;

// 1 while moved blocks are rejoined, 0 while "LM" has switched it off. 1 at
// every load, never saved; written only by toggleRejoin.
extern unsigned char gRejoinEnabled;

// The one MOVE watcher, from initApplication to unloadApplication; null otherwise.
extern MoveCommandReactor* gMoveReactor;

// Creates the watcher, registers "LM" in the group "TarvixLinmend", hands the
// watcher to the editor and prints the three load messages. No status is
// examined; nothing is reported on failure.
void initApplication();

// Takes the watcher from the editor, removes the command group and destroys
// the watcher, which nothing uses afterwards.
void unloadApplication();

// Registers one command with the host's command stack; the status is not examined.
void addCommand(const char* groupName, const char* globalName, const char* localName, int flags,
                AcRxFunctionPtr function);

// The command "LM": flips gRejoinEnabled and prints the new state.
void toggleRejoin();
