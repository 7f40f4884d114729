// The "Select objects: " prompt: window, crossing, all, previous, last and
// handle answers, each adding to the selection. Nothing here touches the
// previous selection set: the command that asked decides what becomes of it.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "host/ads/ads_internal.h"
#include "host/ed/ed_internal.h"

static Flow askCorners(CommandContext& ctx, AcDbDatabase& db, bool crossing,
                       std::vector<AcDbObjectId>& found) {
  AcGePoint3d p1, p2;
  bool empty = false;
  Flow f = askPoint(ctx, "Specify first corner: ", false, p1, empty);
  if (f == Flow::kGo) f = askPoint(ctx, "Specify opposite corner: ", false, p2, empty);
  if (f == Flow::kGo)
    found = selectInRect(db, AcGePoint2d(p1.x, p1.y), AcGePoint2d(p2.x, p2.y), crossing);
  return f;
}

// The entities of the current space: this host always works in model space.
// (Selection mode "X" of acedSSGet is wider: every layout.)
static bool inCurrentSpace(AcDbDatabase& db, AcDbObjectId id) {
  AcDbEntity* entity = peekLiveEntity(id);
  return entity != nullptr && entity->ownerId() == db.modelSpaceId();
}

static std::vector<AcDbObjectId> selectCurrentSpace(AcDbDatabase& db) {
  std::vector<AcDbObjectId> found = selectAllEntities(db);
  // As "A": what is on a frozen layer is left out, what is on a layer that
  // is only off is taken.
  std::erase_if(found, [&](AcDbObjectId id) {
    return !inCurrentSpace(db, id) || onUndrawnLayer(*peekLiveEntity(id), true);
  });
  return found;
}

static Flow askHandle(CommandContext& ctx, AcDbDatabase& db, std::vector<AcDbObjectId>& found) {
  std::string text;
  Flow f = ask(ctx, "Enter handle: ", text);
  if (f != Flow::kGo) return f;
  bool hex = !text.empty() && text.size() <= 16 &&
             std::all_of(text.begin(), text.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  if (!hex) return failMalformed(ctx, text, "expected a handle (hexadecimal)");
  // An unknown handle, an erased entity, a non-entity or an entity outside
  // the current space simply finds nothing.
  AcDbObjectId id = db.getAcDbObjectId(AcDbHandle(text.c_str()));
  if (!id.isNull() && inCurrentSpace(db, id)) found.push_back(id);
  return Flow::kGo;
}

// One answer at "Select objects: ": what it found, or a failure for an
// unknown keyword.
static Flow selectOnce(CommandContext& ctx, AcDbDatabase& db, const std::string& answer,
                       std::vector<AcDbObjectId>& found) {
  std::string word = toUpper(answer);
  if (word == "W" || word == "C") return askCorners(ctx, db, word == "C", found);
  if (word == "H") return askHandle(ctx, db, found);
  if (word == "ALL")
    found = selectCurrentSpace(db);
  else if (word == "P")
    found = selectPrevious(db);
  else if (word == "L")
    found = selectLast(db);
  else
    return failMalformed(ctx, answer, "expected W, C, ALL, P, L, H or Enter");
  return Flow::kGo;
}

Flow promptSelection(CommandContext& ctx, AcDbDatabase& db, std::vector<AcDbObjectId>& selection) {
  // Answers add to the selection without repeats; ALL on a large drawing
  // must not make that a quadratic search.
  std::unordered_set<std::uint32_t> chosen;
  for (AcDbObjectId id : selection) chosen.insert(id.slot());
  for (;;) {
    std::string answer;
    Flow f = ask(ctx, "Select objects: ", answer);
    if (f != Flow::kGo || answer.empty()) return f;
    std::vector<AcDbObjectId> found;
    f = selectOnce(ctx, db, answer, found);
    if (f != Flow::kGo) return f;
    for (AcDbObjectId id : found)
      if (chosen.insert(id.slot()).second) selection.push_back(id);
    hostPromptWrite((std::to_string(found.size()) + " found\n").c_str());
  }
}
