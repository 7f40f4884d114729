// The system registry: the editor, the dynamic linker and the command stack
// by the keys modules look them up with.
#include <cstring>

#include "host/ed/editor.h"

ACRX_DEFINE_MEMBERS(AcRxDictionary, AcRxObject)

AcRxObject* AcRxDictionary::at(const char* key) const {
  if (!key) return nullptr;
  for (const auto& [k, obj] : mEntries)
    if (k == key) return obj;
  return nullptr;
}

void AcRxDictionary::atPut(const char* key, AcRxObject* obj) {
  if (!key) return;
  for (auto& [k, o] : mEntries)
    if (k == key) {
      o = obj;
      return;
    }
  mEntries.emplace_back(key, obj);
}

AcRxDictionary* acrxSysRegistry() {
  // Never destroyed: modules may still reach the registry while the process
  // shuts down, after static destructors have begun.
  static AcRxDictionary* registry = [] {
    auto* d = new AcRxDictionary;
    d->atPut("AcEditor", new AcEditor);
    d->atPut("DynamicLinker", new AcRxDynamicLinker);
    d->atPut("ACAD_REGISTERED_COMMANDS", new AcEdCommandStack);
    return d;
  }();
  return registry;
}
