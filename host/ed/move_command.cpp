// The host's MOVE and SELECT.
#include "host/ads/ads_internal.h"
#include "host/db/db_internal.h"
#include "host/db/entities.h"
#include "host/dxf/record_move.h"
#include "host/ed/ed_internal.h"

// Why an entity was left where it was, for the transcript.
static std::string notMovedReason(AcDbEntity* ent, Acad::ErrorStatus es, const AcGeVector3d& d) {
  if (ent == nullptr)
    return "it could not be opened for write (status " + std::to_string(int(es)) + ")";
  if (const auto* rec = AcDbUnmodelledEntity::cast(ent)) {
    std::string why = dxf::translationRefusal(*rec, d);
    if (!why.empty()) return why;
  }
  if (es == Acad::eNotApplicable) return "it does not take a translation";
  return "a part of it could not be opened for write (status " + std::to_string(int(es)) + ")";
}

// XData world positions (1011) move with their entity; displacements (1012)
// and directions (1013) are unchanged by a translation.
static void shiftWorldPositions(AcDbEntity& ent, const AcGeVector3d& d) {
  if (ent.xDataEntries().empty()) return;
  for (XDataEntry& entry : ent.xDataForLoad())
    for (XDataItem& item : entry.items)
      if (item.code == 1011) {
        item.point[0] += d.x;
        item.point[1] += d.y;
        item.point[2] += d.z;
      }
}

static std::vector<AcDbObjectId> translateAll(const std::vector<AcDbObjectId>& ids,
                                              const AcGeVector3d& displacement,
                                              std::vector<std::string>* reasons) {
  AcGeMatrix3d shift = AcGeMatrix3d::translation(displacement);
  std::vector<AcDbObjectId> notMoved;
  for (AcDbObjectId id : ids) {
    AcDbEntity* ent = nullptr;
    Acad::ErrorStatus es = acdbOpenAcDbEntity(ent, id, AcDb::kForWrite);
    if (es == Acad::eOk) es = ent->transformBy(shift);
    if (es == Acad::eOk) shiftWorldPositions(*ent, displacement);
    if (es != Acad::eOk) {
      notMoved.push_back(id);
      if (reasons != nullptr) {
        std::string type = ent != nullptr ? ent->dxfName() : "object";
        reasons->push_back(type + " " + id.handle().asText() +
                           " was not moved: " + notMovedReason(ent, es, displacement) + ".\n");
      }
    }
    if (ent != nullptr) ent->close();
  }
  return notMoved;
}

std::vector<AcDbObjectId> hostTranslateEntities(const std::vector<AcDbObjectId>& ids,
                                                const AcGeVector3d& displacement) {
  return translateAll(ids, displacement, nullptr);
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
    hostPromptWrite((locked.size() == 1
                         ? std::string("1 was on a locked layer.\n")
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
  std::vector<std::string> reasons;
  std::vector<AcDbObjectId> failed = translateAll(selection, displacement, &reasons);
  for (const std::string& line : reasons) hostPromptWrite(line.c_str());
  if (!failed.empty()) hostPromptWrite(notMovedText(failed.size()).c_str());
  // The objects on locked layers are in the list already.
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
