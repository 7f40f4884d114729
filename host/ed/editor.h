// The editor side of the host: the system registry, editor reactors, the
// command stack and the dynamic linker that loads modules.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/db/object.h"
#include "host/host_api.h"

namespace AcRx {
enum AppMsgCode {
  kNullMsg = 0,
  kInitAppMsg = 1,
  kUnloadAppMsg = 2,
  kLoadDwgMsg = 3,
  kUnloadDwgMsg = 4,
  kInvkSubrMsg = 5,
  kCfgMsg = 6,
  kEndMsg = 7,
  kQuitMsg = 8,
  kSaveMsg = 9,
  kDependencyMsg = 10,
  kNoDependencyMsg = 11,
  kOleUnloadAppMsg = 12,
  kPreQuitMsg = 13,
  kInitDialogMsg = 14,
  kEndDialogMsg = 15,
  kSuspendMsg = 16
};
enum AppRetCode { kRetOK = 0, kRetUnloadApp = 2, kRetError = 3 };
}  // namespace AcRx

// The interface version this host speaks; a module's acrxGetApiVersion must
// return it or the module is not loaded.
constexpr int ACRX_API_VERSION = 15;

// Defines a module's version export, as the development kit does. Put it in
// exactly one file of the module.
#define ACRX_DEFINE_API_VERSION_EXPORT()                                      \
  extern "C" __attribute__((visibility("default"))) int acrxGetApiVersion() { \
    return ACRX_API_VERSION;                                                  \
  }

class HOST_API AcRxDictionary : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcRxDictionary)
  // The object under that key, or nullptr.
  AcRxObject* at(const char* key) const;
  void atPut(const char* key, AcRxObject* obj);  // host side

 private:
  std::vector<std::pair<std::string, AcRxObject*>> mEntries;
};

// The registry: "AcEditor", "DynamicLinker", "ACAD_REGISTERED_COMMANDS".
HOST_API AcRxDictionary* acrxSysRegistry();

class HOST_API AcRxEventReactor : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcRxEventReactor)
};

// Command notifications; each default does nothing. The command name is
// its global name in upper case: "_" and "." prefixes removed and an alias
// expanded, so "_.move" and "m" both arrive as "MOVE".
class HOST_API AcEditorReactor : public AcRxEventReactor {
 public:
  ACRX_DECLARE_MEMBERS(AcEditorReactor)
  virtual void commandWillStart(const char* cmdStr);
  virtual void commandEnded(const char* cmdStr);
  virtual void commandCancelled(const char* cmdStr);
  virtual void commandFailed(const char* cmdStr);
};

class HOST_API AcEditor : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcEditor)
  void addReactor(AcEditorReactor* reactor);     // once; a second add is ignored
  void removeReactor(AcEditorReactor* reactor);  // no effect when not added
  // Host side: notify every reactor, in the order added.
  void notifyWillStart(const char* cmd);
  void notifyEnded(const char* cmd);
  void notifyCancelled(const char* cmd);
  void notifyFailed(const char* cmd);
  std::size_t reactorCount() const { return mReactors.size(); }

 private:
  std::vector<AcEditorReactor*> mReactors;
};

#define acedEditor AcEditor::cast(acrxSysRegistry()->at("AcEditor"))

typedef void (*AcRxFunctionPtr)();
class AcEdUIContext;
class AcEdCommand;
typedef void* HINSTANCE;

namespace ACRX_CMD {
constexpr int MODAL = 0, TRANSPARENT = 1, USEPICKSET = 2, REDRAW = 4, NOPERSPECTIVE = 8,
              NOMULTIPLE = 0x10, NOTILEMODE = 0x20, NOPAPERSPACE = 0x40, NOOEM = 0x100,
              UNDEFINED = 0x200, DEFUN = 0x800;
}

struct HOST_API HostCommand {
  std::string group, globalName, localName;
  int flags = 0;
  AcRxFunctionPtr function = nullptr;
};

class HOST_API AcEdCommandStack : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcEdCommandStack)
  // The group is made when missing. eDuplicateKey for a name already in the
  // group (global or local, any case); eInvalidInput for an empty name or no function.
  Acad::ErrorStatus addCommand(const char* cmdGroupName, const char* cmdGlobalName,
                               const char* cmdLocalName, int commandFlags,
                               AcRxFunctionPtr functionAddr, AcEdUIContext* UIContext = nullptr,
                               int fcode = -1, HINSTANCE hResourceHandle = nullptr,
                               AcEdCommand** cmdPtrRet = nullptr);
  Acad::ErrorStatus removeCmd(const char* cmdGroupName, const char* cmdGlobalName);
  // Removes the whole group; eKeyNotFound when there is none.
  Acad::ErrorStatus removeGroup(const char* groupName);
  // By global or local name, any case, in the order registered; nullptr when none.
  const HostCommand* lookupCmd(const char* name) const;

 private:
  std::vector<HostCommand> mCommands;
};

#define acedRegCmds AcEdCommandStack::cast(acrxSysRegistry()->at("ACAD_REGISTERED_COMMANDS"))

// Loads modules: open the shared library, check that acrxGetApiVersion
// returns ACRX_API_VERSION, send kInitAppMsg with the module's packet.
// Unloading refuses a module that has not unlocked itself; otherwise it sends
// kUnloadAppMsg and closes the library.
class HOST_API AcRxDynamicLinker : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcRxDynamicLinker)
  bool unlockApplication(void* appId) const;
  bool lockApplication(void* appId) const;
  bool isApplicationLocked(const char* name) const;
  bool registerAppMDIAware(void* appId) const;
  bool registerAppNotMDIAware(void* appId) const;
  // The file name; false with a reason on the prompt sink when it cannot be loaded.
  bool loadModule(const char* fileName, bool printit = false, bool asCmd = false);
  // By the name as loaded, with or without folder and extension.
  bool unloadModule(const char* fileName, bool asCmd = false);
  std::vector<std::string> loadedModules() const;
};

#define acrxDynamicLinker AcRxDynamicLinker::cast(acrxSysRegistry()->at("DynamicLinker"))

// Host side: where acedPrompt's text goes (default: standard output).
HOST_API void hostSetPromptSink(std::function<void(const char*)> sink);
HOST_API void hostPromptWrite(const char* text);
// Host side: sees each text a module writes with acedPrompt, just before the
// prompt sink shows it, so the host program can tell module messages from its
// own prompts and messages exactly (nullptr: none).
HOST_API void hostSetModuleTextObserver(std::function<void(const char*)> observer);
HOST_API void hostObserveModuleText(const char* text);
