// The host's UCS command: World, Origin, Z rotation and Previous.
#include <cmath>

#include "host/ed/ed_internal.h"

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
// The platform's default rotation about Z, in degrees.
constexpr double kDefaultZAngle = 90.0;

Flow setUcsOrFail(CommandContext& ctx, AcDbDatabase& db, const AcGePoint3d& origin,
                  const AcGeVector3d& x, const AcGeVector3d& y) {
  if (db.setUcs(origin, x, y) == Acad::eOk) return Flow::kGo;
  ctx.outcome.message = "the UCS cannot be set";
  return Flow::kFail;
}

// A new origin typed in the current UCS; a bare Enter keeps it.
Flow moveOrigin(CommandContext& ctx, AcDbDatabase& db) {
  AcGePoint3d p;
  bool empty = false;
  Flow f = askPoint(ctx, "Specify new origin point <0,0,0>: ", true, p, empty);
  if (f != Flow::kGo || empty) return f;
  return setUcsOrFail(ctx, db, ucsPointToWorld(p), db.ucsxdir(), db.ucsydir());
}

// The X and Y axes turned about the current Z axis, counter-clockwise.
Flow rotateAboutZ(CommandContext& ctx, AcDbDatabase& db) {
  std::string text;
  Flow f = ask(ctx, "Specify rotation angle about Z axis <90>: ", text);
  if (f != Flow::kGo) return f;
  double degrees = kDefaultZAngle;
  if (!text.empty() && !parseNumber(text, degrees))
    return failMalformed(ctx, text, "expected an angle in degrees");
  const AcGeVector3d x = db.ucsxdir(), y = db.ucsydir();
  const double a = degrees * kDegToRad, c = std::cos(a), s = std::sin(a);
  return setUcsOrFail(ctx, db, db.ucsorg(), x * c + y * s, y * c - x * s);
}

}  // namespace

Flow runUcs(CommandContext& ctx) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db) {
    ctx.outcome.message = "no drawing is open";
    return Flow::kFail;
  }
  std::string answer;
  Flow f = ask(ctx, "Enter an option [Origin/Z/Previous/World] <World>: ", answer);
  if (f != Flow::kGo) return f;
  const std::string word = toUpper(answer);
  if (word.empty() || word == "W" || word == "WORLD")
    return setUcsOrFail(ctx, *db, AcGePoint3d(), AcGeVector3d(1, 0, 0), AcGeVector3d(0, 1, 0));
  if (word == "O" || word == "ORIGIN") return moveOrigin(ctx, *db);
  if (word == "Z") return rotateAboutZ(ctx, *db);
  if (word == "P" || word == "PREVIOUS") {
    if (!db->restorePreviousUcs()) hostPromptWrite("No previous UCS is kept.\n");
    return Flow::kGo;
  }
  return failMalformed(ctx, answer, "expected Origin, Z, Previous, World or Enter");
}
