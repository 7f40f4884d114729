/*
 * Follows object ids from a database held in memory through a change journal into a command
 * record, and from there into JSON. Lines are appended to get real ids, recordCommand sorts the
 * journal's ids into lists of handle text, and reportJson turns records into one document. The
 * tests parse that document again instead of comparing its text, so key order and spacing are free
 * to change.
 */
#include "cadhost/command_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "host/db/block.h"
#include "host/db/entities.h"

namespace {

// Both the line and the model space are closed before the id is returned, so the next call can
// open the same block for writing again.
AcDbObjectId addLine(AcDbDatabase& db) {
  AcDbObject* ms = nullptr;
  EXPECT_EQ(acdbOpenAcDbObject(ms, db.modelSpaceId(), AcDb::kForWrite), Acad::eOk);
  auto* line = new AcDbLine(AcGePoint3d(0, 0, 0), AcGePoint3d(1, 0, 0));
  AcDbObjectId id;
  EXPECT_EQ(AcDbBlockTableRecord::cast(ms)->appendAcDbEntity(id, line), Acad::eOk);
  line->close();
  ms->close();
  return id;
}

TEST(CommandReport, ListsEachChangeOnceUnderItsKind) {
  auto db = std::make_unique<AcDbDatabase>(true);
  AcDbObjectId kept = addLine(*db), gone = addLine(*db), made = addLine(*db);
  HostChangeJournal j;
  // The lists overlap on purpose: kept stands twice, and gone and made are also erased and added.
  // Only kept may remain under modified, and just once.
  j.modified = {kept, gone, made, kept};
  j.erased = {gone};
  j.added = {made};
  CommandOutcome o;
  o.status = CommandStatus::kCompleted;
  o.command = ".move";
  o.line = 7;
  o.notMoved = {kept};
  CommandRecord r = recordCommand(o, j, {"\nhello"});
  EXPECT_EQ(r.modified, std::vector<std::string>{kept.handle().asText()});
  EXPECT_EQ(r.erased, std::vector<std::string>{gone.handle().asText()});
  EXPECT_EQ(r.added, std::vector<std::string>{made.handle().asText()});
  EXPECT_EQ(r.notMoved, std::vector<std::string>{kept.handle().asText()});

  nlohmann::json doc = nlohmann::json::parse(reportJson("in.dxf", {r}));
  EXPECT_EQ(doc["drawing"], "in.dxf");
  ASSERT_EQ(doc["commands"].size(), 1u);
  const auto& c = doc["commands"][0];
  EXPECT_EQ(c["command"], ".move");
  EXPECT_EQ(c["line"], 7);
  EXPECT_EQ(c["status"], "completed");
  EXPECT_EQ(c["messages"], nlohmann::json::array({"\nhello"}));
  EXPECT_EQ(c["modified"][0], kept.handle().asText());
}

TEST(CommandReport, HandlesAreUpperCaseHexAndTextStaysValidJson) {
  CommandRecord r;
  r.command = "LM";
  r.status = CommandStatus::kCancelled;
  r.messages = {"caf\xE9 \xFF"};  // code-page bytes, not UTF-8
  std::string text = reportJson("", {r});
  nlohmann::json doc = nlohmann::json::parse(text);  // throws on invalid UTF-8
  EXPECT_EQ(doc["commands"][0]["status"], "cancelled");
  // Each stray byte becomes one U+FFFD of its own, and the ASCII text around it stays.
  EXPECT_EQ(doc["commands"][0]["messages"][0], "caf\uFFFD \uFFFD");
  EXPECT_EQ(AcDbHandle(0x2fab).asText(), "2FAB");
}

}  // namespace
