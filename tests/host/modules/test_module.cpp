// A tiny module for the dynamic linker's tests, built in several kinds (see
// tests/CMakeLists.txt): it announces each message it gets on the command line.
#include "host/arx.h"

#ifndef TEST_MODULE_API_VERSION
#define TEST_MODULE_API_VERSION ACRX_API_VERSION
#endif

extern "C" __attribute__((visibility("default"))) int acrxGetApiVersion() {
  return TEST_MODULE_API_VERSION;
}

[[maybe_unused]] static void hello() { acedPrompt("hello from the test module\n"); }

extern "C" __attribute__((visibility("default"))) AcRx::AppRetCode acrxEntryPoint(
    AcRx::AppMsgCode msg, void* pkt) {
  switch (msg) {
    case AcRx::kInitAppMsg:
#ifdef TEST_MODULE_INIT_FAILS
      acedPrompt("init refused\n");
      return AcRx::kRetError;
#else
#ifndef TEST_MODULE_STAYS_LOCKED
      acrxDynamicLinker->unlockApplication(pkt);
#endif
      acrxDynamicLinker->registerAppMDIAware(pkt);
      acedRegCmds->addCommand("TESTMODULE", "TMHELLO", "TMHALLO", 0, hello);
      acedPrompt("init\n");
      break;
#endif
    case AcRx::kUnloadAppMsg:
      acedRegCmds->removeGroup("TESTMODULE");
      acedPrompt("unload\n");
      break;
    default: break;
  }
  return AcRx::kRetOK;
}
