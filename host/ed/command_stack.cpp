// The command stack: commands by group, found by global or local name in any
// letter case.
#include <algorithm>
#include <cctype>

#include "host/ed/ed_internal.h"

// Keeps registered commands in one flat vector, where a group is only a string on each record, so
// it begins with its first command and ends with its last. Registration, removal and lookup are
// linear scans that compare names through equalsNoCase, and registration order decides which match
// lookup returns.
ACRX_DEFINE_MEMBERS(AcEdCommandStack, AcRxObject)

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for negative values, which a plain char above 127 can be, hence
           // the casts.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

std::string toUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

static bool namesCommand(const HostCommand& c, std::string_view name) {
  return equalsNoCase(c.globalName, name) || equalsNoCase(c.localName, name);
}

Acad::ErrorStatus AcEdCommandStack::addCommand(const char* cmdGroupName, const char* cmdGlobalName,
                                               const char* cmdLocalName, int commandFlags,
                                               AcRxFunctionPtr functionAddr, AcEdUIContext*, int,
                                               HINSTANCE, AcEdCommand** cmdPtrRet) {
  if (!cmdGroupName || !cmdGlobalName || !cmdLocalName || !*cmdGroupName || !*cmdGlobalName ||
      !*cmdLocalName || !functionAddr)
    return Acad::eInvalidInput;
  // Global and local names share one namespace within a group: after FOO/BAR, adding BAZ/foo is
  // refused, while another group may still take it.
  for (const HostCommand& c : mCommands)
    if (equalsNoCase(c.group, cmdGroupName) &&
        (namesCommand(c, cmdGlobalName) || namesCommand(c, cmdLocalName)))
      return Acad::eDuplicateKey;
  mCommands.push_back({cmdGroupName, cmdGlobalName, cmdLocalName, commandFlags, functionAddr});
  if (cmdPtrRet) *cmdPtrRet = nullptr;  // the host has no command objects to hand out
  return Acad::eOk;
}

Acad::ErrorStatus AcEdCommandStack::removeCmd(const char* cmdGroupName, const char* cmdGlobalName) {
  if (!cmdGroupName || !cmdGlobalName) return Acad::eInvalidInput;
  // Matches the global name only; a local name gives eKeyNotFound.
  auto n = std::erase_if(mCommands, [&](const HostCommand& c) {
    return equalsNoCase(c.group, cmdGroupName) && equalsNoCase(c.globalName, cmdGlobalName);
  });
  return n ? Acad::eOk : Acad::eKeyNotFound;
}

Acad::ErrorStatus AcEdCommandStack::removeGroup(const char* groupName) {
  if (!groupName) return Acad::eInvalidInput;
  auto n = std::erase_if(mCommands,
                         [&](const HostCommand& c) { return equalsNoCase(c.group, groupName); });
  return n ? Acad::eOk : Acad::eKeyNotFound;
}

// When two groups share a name, the earliest registered wins. The pointer refers into mCommands,
// so a later add or removal can leave it dangling.
const HostCommand* AcEdCommandStack::lookupCmd(const char* name) const {
  if (!name || !*name) return nullptr;
  for (const HostCommand& c : mCommands)
    if (namesCommand(c, name)) return &c;
  return nullptr;
}
