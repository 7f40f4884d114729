// The host's MOVE and SELECT.
#include "host/ads/ads_internal.h"
#include "host/db/db_internal.h"
#include "host/ed/ed_internal.h"

std::vector<AcDbObjectId> hostTranslateEntities(const std::vector<AcDbObjectId>& ids,
                                                const AcGeVector3d& displacement) {
  AcGeMatrix3d shift = AcGeMatrix3d::translation(displacement);
  std::vector<AcDbObjectId> notMoved;
  for (AcDbObjectId id : ids) {
    AcDbEntity* ent = nullptr;
    if (acdbOpenAcDbEntity(ent, id, AcDb::kForWrite) != Acad::eOk) {
      notMoved.push_back(id);
      continue;
    }
    if (ent->transformBy(shift) != Acad::eOk) notMoved.push_back(id);
    ent->close();
  }
  return notMoved;
}

// "Specify base point or [Displacement] <Displacement>: " and what follows:
// the displacement the user gave.
static Flow askDisplacement(CommandContext& ctx, AcGeVector3d& displacement) {
  std::string answer;
  Flow f = ask(ctx, "Specify base point or [Displacement] <Displacement>: ", answer);
  if (f != Flow::kGo) return f;
  AcGePoint3d point;
  bool empty = false;
  std::string word = toUpper(answer);
  if (answer.empty() || word == "D" || word == "DISPLACEMENT") {
    f = askPoint(ctx, "Specify displacement <0.0000,0.0000,0.0000>: ", true, point, empty);
    if (f == Flow::kGo) displacement = empty ? AcGeVector3d() : point.asVector();
    return f;
  }
  AcGePoint3d base;
  if (!parsePoint(answer, lastPoint(), base))
    return failMalformed(ctx, answer, "expected a base point or D");
  if (!isFinitePoint(base)) return failInvalidPoint(ctx, answer);
  lastPoint() = base;
  f = askPoint(ctx, "Specify second point or <use first point as displacement>: ", true, point,
               empty);
  if (f != Flow::kGo) return f;
  displacement = empty ? base.asVector() : point - base;
  // Two finite points far apart on either side: 1e308,0 to -1e308,0.
  if (!isFinitePoint(AcGePoint3d::kOrigin + displacement))
    return failInvalidPoint(ctx, ctx.lastAnswer);
  return f;
}

static std::string notMovedText(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " object" : " objects") + " could not be moved.\n";
}

Flow runMove(CommandContext& ctx) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db) {
    ctx.outcome.message = "no drawing is open";
    return Flow::kFail;
  }
  std::vector<AcDbObjectId> selection;
  Flow f = promptSelection(ctx, *db, selection);
  // An empty selection ends MOVE there, as a completed command.
  if (f != Flow::kGo) return f;
  // What is on a locked layer stays where it is and out of what is moved.
  std::vector<AcDbObjectId> locked;
  std::erase_if(selection, [&](AcDbObjectId id) {
    const AcDbEntity* ent = peekLiveEntity(id);
    if (ent == nullptr || !dbOnLockedLayer(*ent)) return false;
    locked.push_back(id);
    return true;
  });
  if (!locked.empty())
    hostPromptWrite((locked.size() == 1 ? std::string("1 was on a locked layer.\n")
                                        : std::to_string(locked.size()) + " were on a locked layer.\n")
                        .c_str());
  ctx.outcome.notMoved = locked;
  if (selection.empty()) return f;
  // Once made, the selection is the previous set, also when the MOVE is then
  // cancelled at the displacement; a reactor that reads it at commandEnded
  // finds exactly what MOVE moved.
  setPreviousSelection(*db, selection);
  AcGeVector3d displacement;
  f = askDisplacement(ctx, displacement);
  if (f != Flow::kGo) return f;
  // Typed in the UCS: the entities move by its world form.
  displacement = ucsVectorToWorld(displacement);
  // A displacement that would carry an entity beyond the range of numbers
  // is refused before anything moves.
  if (!dbShiftKeepsFinite(selection, displacement)) return failInvalidPoint(ctx, ctx.lastAnswer);
  std::vector<AcDbObjectId> failed = hostTranslateEntities(selection, displacement);
  if (!failed.empty()) hostPromptWrite(notMovedText(failed.size()).c_str());
  ctx.outcome.notMoved.insert(ctx.outcome.notMoved.end(), failed.begin(), failed.end());
  return Flow::kGo;
}

Flow runSelect(CommandContext& ctx) {
  AcDbDatabase* db = acdbCurDwg();
  if (!db) {
    ctx.outcome.message = "no drawing is open";
    return Flow::kFail;
  }
  std::vector<AcDbObjectId> selection;
  Flow f = promptSelection(ctx, *db, selection);
  if (f == Flow::kGo && !selection.empty()) setPreviousSelection(*db, selection);
  return f;
}
