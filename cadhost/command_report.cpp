/*
 * Turns one command's outcome and the change journal into a record of handle texts, and a list of
 * such records into one JSON document. recordCommand copies what it needs, so its result does not
 * depend on the journal afterwards; reportJson takes its status words from statusName.
 */
#include "cadhost/command_report.h"

#include <cstdint>
#include <unordered_set>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

// The handles of the ids, first appearance first, without repeats and
// without those left out. A MOVE's snapshot touches every block reference,
// so this must stay linear in the journal's length.
std::vector<std::string> handles(const std::vector<AcDbObjectId>& ids,
                                 const std::vector<AcDbObjectId>& leaveOut) {
  std::unordered_set<std::uint64_t> seen;
  for (AcDbObjectId id : leaveOut) seen.insert(id.handle().value());
  std::vector<std::string> out;
  for (AcDbObjectId id : ids) {
    // The insert fails both for a handle left out and for one already listed, so one set serves
    // both: A, B, A with B left out gives A.
    if (seen.insert(id.handle().value()).second) out.push_back(id.handle().asText());
  }
  return out;
}

}  // namespace

CommandRecord recordCommand(const CommandOutcome& outcome, const HostChangeJournal& journal,
                            std::vector<std::string> messages) {
  CommandRecord r;
  r.command = outcome.command;
  r.line = outcome.line;
  r.status = outcome.status;
  // Added first: the new object was closed after its write-open as well.
  std::vector<AcDbObjectId> notModified = journal.added;
  notModified.insert(notModified.end(), journal.erased.begin(), journal.erased.end());
  r.modified = handles(journal.modified, notModified);
  // An object added and erased by the same command stays under added alone. With A added, A and B
  // erased, and A, B, C modified, the record has modified C, erased B, added A.
  r.erased = handles(journal.erased, journal.added);
  r.added = handles(journal.added, {});
  r.notMoved = handles(outcome.notMoved, {});
  r.messages = std::move(messages);
  return r;
}

const char* statusName(CommandStatus status) {
  switch (status) {
    case CommandStatus::kCompleted: return "completed";
    case CommandStatus::kCancelled: return "cancelled";
    case CommandStatus::kFailed: return "failed";
    case CommandStatus::kUnknown: return "unknown";
    case CommandStatus::kQuit: return "quit";
    case CommandStatus::kNoInput: return "no input";
    case CommandStatus::kEmpty: return "empty";
  }
  // Reached only by a value that has no case above.
  return "?";
}

std::string reportJson(const std::string& drawing, const std::vector<CommandRecord>& records) {
  // ordered_json writes keys in the order they are assigned below; plain json would sort them.
  nlohmann::ordered_json commands = nlohmann::ordered_json::array();
  for (const CommandRecord& r : records) {
    nlohmann::ordered_json j;
    j["command"] = r.command;
    j["line"] = r.line;
    j["status"] = statusName(r.status);
    j["modified"] = r.modified;
    j["erased"] = r.erased;
    j["added"] = r.added;
    j["notMoved"] = r.notMoved;
    j["messages"] = r.messages;
    commands.push_back(std::move(j));
  }
  nlohmann::ordered_json doc;
  doc["drawing"] = drawing;
  doc["commands"] = std::move(commands);
  // With the default handler, dump would throw on text that is not UTF-8.
  return doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
