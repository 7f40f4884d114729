// The dynamic linker: loads module libraries, talks to their entry point and
// keeps the lock that a module must lift before it can be unloaded.
#include <dlfcn.h>

#include <filesystem>
#include <memory>

#include "host/ed/command_line.h"
#include "host/ed/ed_internal.h"

ACRX_DEFINE_MEMBERS(AcRxDynamicLinker, AcRxObject)

namespace {

// The entry point as modules declare it: a function of another type called
// through this pointer is undefined behaviour (clang's sanitizer stops on it).
using EntryPoint = AcRx::AppRetCode (*)(AcRx::AppMsgCode msg, void* pkt);
using VersionExport = int (*)();

struct LoadedModule {
  std::string path;  // the file name as loaded
  std::string key;   // its base name without ".arx", upper case: what unload matches
  void* library = nullptr;
  EntryPoint entry = nullptr;
  bool locked = true;  // every module starts locked and unlocks itself
  bool mdiAware = false;
  bool unloading = false;
  // The module's packet is this record's address: the identity the module
  // passes back to unlockApplication and registerAppMDIAware.
  void* packet() { return this; }
};

std::vector<std::unique_ptr<LoadedModule>>& modules() {
  static std::vector<std::unique_ptr<LoadedModule>> list;
  return list;
}

std::string moduleKey(std::string_view name) {
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.size() > 4 && equalsNoCase(name.substr(name.size() - 4), ".arx")) name.remove_suffix(4);
  return toUpper(name);
}

LoadedModule* byKey(const std::string& key) {
  for (auto& m : modules())
    if (m->key == key) return m.get();
  return nullptr;
}

LoadedModule* byPacket(const void* appId) {
  for (auto& m : modules())
    if (m->packet() == appId) return m.get();
  return nullptr;
}

void say(const std::string& text) { hostPromptWrite((text + "\n").c_str()); }

// dlopen searches the library path for a bare name; a module named on the
// command line is a file, found from the working folder, with ".arx" added
// when the name alone names no file.
std::string libraryPath(const std::string& fileName) {
  std::error_code ec;
  std::string path = fileName;
  if (!std::filesystem::exists(path, ec) && std::filesystem::exists(path + ".arx", ec))
    path += ".arx";
  if (path.find('/') == std::string::npos) path = "./" + path;
  return path;
}

// Removes the record and closes its library.
void closeModule(LoadedModule* m) {
  auto& list = modules();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->get() == m) {
      std::unique_ptr<LoadedModule> gone = std::move(*it);
      list.erase(it);
      dlclose(gone->library);
      return;
    }
}

}  // namespace

bool AcRxDynamicLinker::unlockApplication(void* appId) const {
  LoadedModule* m = byPacket(appId);
  if (!m) return false;
  m->locked = false;
  return true;
}

bool AcRxDynamicLinker::lockApplication(void* appId) const {
  LoadedModule* m = byPacket(appId);
  if (!m) return false;
  m->locked = true;
  return true;
}

bool AcRxDynamicLinker::isApplicationLocked(const char* name) const {
  LoadedModule* m = name ? byKey(moduleKey(name)) : nullptr;
  return m && m->locked;
}

bool AcRxDynamicLinker::registerAppMDIAware(void* appId) const {
  LoadedModule* m = byPacket(appId);
  if (!m) return false;
  m->mdiAware = true;
  return true;
}

bool AcRxDynamicLinker::registerAppNotMDIAware(void* appId) const {
  LoadedModule* m = byPacket(appId);
  if (!m) return false;
  m->mdiAware = false;
  return true;
}

bool AcRxDynamicLinker::loadModule(const char* fileName, bool printit, bool) {
  if (!fileName || !*fileName) {
    say("No module file name given.");
    return false;
  }
  std::string key = moduleKey(fileName);
  if (byKey(key)) {
    say(std::string("Module \"") + fileName + "\" is already loaded.");
    return false;
  }
  void* library = dlopen(libraryPath(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    say(std::string("Cannot load module \"") + fileName + "\": " + (why ? why : "unknown error"));
    return false;
  }
  auto version = reinterpret_cast<VersionExport>(dlsym(library, "acrxGetApiVersion"));
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "acrxEntryPoint"));
  std::string refusal;
  if (!version)
    refusal = "it does not export acrxGetApiVersion";
  else if (int v = version(); v != ACRX_API_VERSION)
    refusal = "it was built for interface version " + std::to_string(v) + ", this host speaks " +
              std::to_string(ACRX_API_VERSION);
  else if (!entry)
    refusal = "it does not export acrxEntryPoint";
  if (!refusal.empty()) {
    dlclose(library);
    say(std::string("Cannot load module \"") + fileName + "\": " + refusal + ".");
    return false;
  }
  // The record exists before the first message: the module unlocks itself
  // from inside kInitAppMsg.
  modules().push_back(std::make_unique<LoadedModule>());
  LoadedModule* m = modules().back().get();
  m->path = fileName;
  m->key = key;
  m->library = library;
  m->entry = entry;
  if (m->entry(AcRx::kInitAppMsg, m->packet()) == AcRx::kRetError) {
    // A module that fails its initialisation is unloaded at once; it has
    // set nothing up, so it gets no kUnloadAppMsg.
    closeModule(m);
    say(std::string("Module \"") + fileName + "\" failed to initialise and was unloaded.");
    return false;
  }
  if (printit) say(std::string("Module \"") + fileName + "\" loaded.");
  return true;
}

bool AcRxDynamicLinker::unloadModule(const char* fileName, bool) {
  LoadedModule* m = fileName ? byKey(moduleKey(fileName)) : nullptr;
  if (!m || m->unloading) {
    say(std::string("Module \"") + (fileName ? fileName : "") + "\" is not loaded.");
    return false;
  }
  if (m->locked) {
    say("Module is locked; it cannot be unloaded.");
    return false;
  }
  m->unloading = true;
  // The reply to kUnloadAppMsg does not keep a module loaded.
  m->entry(AcRx::kUnloadAppMsg, m->packet());
  closeModule(m);
  return true;
}

std::vector<std::string> AcRxDynamicLinker::loadedModules() const {
  std::vector<std::string> names;
  for (auto& m : modules()) names.push_back(m->path);
  return names;
}

void hostShutdownModules() {
  // Newest first: a module loaded later may depend on an earlier one.
  auto& list = modules();
  while (!list.empty()) {
    LoadedModule* m = list.back().get();
    if (!m->unloading) {
      m->unloading = true;
      m->entry(AcRx::kUnloadAppMsg, m->packet());
    }
    closeModule(m);
  }
}
