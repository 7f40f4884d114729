// Prompts and answers of a running command, echoed into the transcript.
#include <cmath>

#include "host/ed/ed_internal.h"

// Puts a question to the input and turns the reply into a Flow; callers go on only with kGo. ask
// writes the prompt, takes the next answer and echoes it, so the transcript reads like a typed
// session. askPoint builds on ask and parsePoint, and failMalformed records in ctx.outcome which
// line and answer were bad.
Flow ask(CommandContext& ctx, const char* prompt, std::string& text) {
  hostPromptWrite(prompt);
  PromptAnswer a = ctx.input.next();
  // Kept because an answer is judged after ask has returned, and failMalformed then needs its
  // line.
  ctx.lastLine = a.line;
  switch (a.kind) {
    case PromptAnswer::kText:
      hostPromptWrite((a.text + "\n").c_str());
      text = a.text;
      ctx.lastAnswer = a.text;
      return Flow::kGo;
    case PromptAnswer::kCancel: hostPromptWrite("*Cancel*\n"); return Flow::kCancel;
    case PromptAnswer::kEnd: break;
  }
  hostPromptWrite("\n");
  ctx.outcome.line = a.line;
  ctx.outcome.answer.clear();
  ctx.outcome.message = "missing answer";
  return Flow::kFail;
}

Flow failMalformed(CommandContext& ctx, const std::string& answer, const std::string& why) {
  ctx.outcome.line = ctx.lastLine;
  ctx.outcome.answer = answer;
  ctx.outcome.message = "malformed answer: " + why;
  return Flow::kFail;
}

bool isFinitePoint(const AcGePoint3d& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

Flow failInvalidPoint(CommandContext& ctx, const std::string& answer) {
  hostPromptWrite("Invalid point.\n");
  return failMalformed(ctx, answer, "Invalid point. (it lies beyond the range of numbers)");
}

Flow askPoint(CommandContext& ctx, const char* prompt, bool allowEmpty, AcGePoint3d& point,
              bool& empty) {
  std::string text;
  Flow f = ask(ctx, prompt, text);
  if (f != Flow::kGo) return f;
  empty = text.empty();
  // A bare Enter leaves point and lastPoint() unchanged, so the caller must check empty before
  // using point.
  if (empty) return allowEmpty ? Flow::kGo : failMalformed(ctx, text, "a point is needed");
  if (!parsePoint(text, lastPoint(), point))
    return failMalformed(ctx, text, "expected a point x,y[,z] or @dx,dy[,dz]");
  // "@1e308,0" from a point at 1e308 gives one that is not finite.
  if (!isFinitePoint(point)) return failInvalidPoint(ctx, text);
  // Stored only once known to be finite, so a refused answer never becomes the base for the next
  // "@" answer.
  lastPoint() = point;
  return Flow::kGo;
}
