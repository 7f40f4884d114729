// What the editor files share. Not part of the module API.
#pragma once

#include <string>
#include <string_view>

#include "host/ed/editor.h"

// ASCII letter case folded, for the command line's names and keywords.
bool equalsNoCase(std::string_view a, std::string_view b);
std::string toUpper(std::string_view s);

#include <vector>

#include "host/db/database.h"
#include "host/ed/command_line.h"
#include "host/ge/ge.h"

// The last point given at any prompt, which "@dx,dy" is relative to. Starts
// at the origin and lasts across commands, as the command line's does.
AcGePoint3d& lastPoint();
// "x,y" or "x,y,z" (z = 0 when absent), or "@dx,dy[,dz]" relative to from.
// Numbers as from_chars reads them, finite; false for anything else.
bool parsePoint(std::string_view text, const AcGePoint3d& from, AcGePoint3d& out);
// One number, the whole field, finite.
bool parseNumber(std::string_view field, double& value);
// Points and displacements are typed in the current UCS (and the last point
// is kept as typed); the database works in the world.
AcGePoint3d ucsPointToWorld(const AcGePoint3d& p);
AcGeVector3d ucsVectorToWorld(const AcGeVector3d& v);

// One running command: where its answers come from and what it reports.
struct CommandContext {
  PromptInput& input;
  CommandOutcome& outcome;
  int lastLine = 0;        // where the answer read last came from
  std::string lastAnswer;  // and its text
};

// How a prompt or a whole command went on.
enum class Flow { kGo, kCancel, kFail };

// Shows the prompt, reads one answer and echoes it. kGo with the text (empty
// for a bare Enter); kCancel on ^C; kFail ("missing answer") when the input
// has ended.
Flow ask(CommandContext& ctx, const char* prompt, std::string& text);
// Records a malformed answer as the command's failure; returns kFail.
Flow failMalformed(CommandContext& ctx, const std::string& answer, const std::string& why);
// Whether every coordinate is finite.
bool isFinitePoint(const AcGePoint3d& p);
// A point or displacement that is not finite, or that would carry entities
// beyond the range of numbers: "Invalid point." at the prompt, and the answer
// recorded as malformed; returns kFail. Nothing reaches the database.
Flow failInvalidPoint(CommandContext& ctx, const std::string& answer);
// Asks for a point: kGo with the point, which becomes the last point; a bare
// Enter gives kGo and empty = true when allowEmpty, else a malformed answer.
Flow askPoint(CommandContext& ctx, const char* prompt, bool allowEmpty, AcGePoint3d& point,
              bool& empty);

// The "Select objects: " loop shared by MOVE and SELECT: answers add to the
// selection (no repeats) until a bare Enter.
Flow promptSelection(CommandContext& ctx, AcDbDatabase& db, std::vector<AcDbObjectId>& selection);

// The host's own commands, after commandWillStart and before the end notice.
Flow runMove(CommandContext& ctx);
Flow runSelect(CommandContext& ctx);
Flow runUcs(CommandContext& ctx);

// The host's commands kept apart from the command line (undo_save_commands.cpp):
// the one named so (its global name, any prefix already gone), or nullptr.
// `undoable` tells whether the command is an undo step of its own (U, UNDO,
// REDO and the saves are not).
using HostBuiltin = Flow (*)(CommandContext& ctx);
HostBuiltin moreBuiltinNamed(const std::string& name, bool& undoable);
