// The module's two exports: the entry point the host calls with its messages,
// and the interface version the host checks before loading.
#include "host/arx.h"
#include "shell/lifecycle.h"

ACRX_DEFINE_API_VERSION_EXPORT()

// Message 1 unlocks the module, so that it can be unloaded again, declares it
// able to work with several open drawings and sets it up; message 2 tears it
// down; any other message does nothing. The answer is 0 to every message.
extern "C" __attribute__((visibility("default"))) AcRx::AppRetCode acrxEntryPoint(
    AcRx::AppMsgCode msg, void* appId) {
  switch (msg) {
    case AcRx::kInitAppMsg:
      if (AcRxDynamicLinker* linker = acrxDynamicLinker) linker->unlockApplication(appId);
      if (AcRxDynamicLinker* linker = acrxDynamicLinker) linker->registerAppMDIAware(appId);
      initApplication();
      break;
    case AcRx::kUnloadAppMsg: unloadApplication(); break;
    default: break;
  }
  return AcRx::kRetOK;
}
