// acedPrompt: module text on the host's command line.
#include "host/ads/ads.h"
#include "host/ed/editor.h"

int acedPrompt(const char* str) {
  if (str) {
    hostObserveModuleText(str);
    hostPromptWrite(str);
  }
  return RTNORM;
}
