// The prompt sink: where the command line's transcript and module text go.
#include <cstdio>

#include "host/ed/editor.h"

static std::function<void(const char*)>& promptSink() {
  static std::function<void(const char*)> sink;
  return sink;
}

void hostSetPromptSink(std::function<void(const char*)> sink) { promptSink() = std::move(sink); }

void hostPromptWrite(const char* text) {
  if (!text) return;
  auto& sink = promptSink();
  if (sink) {
    sink(text);
  } else {
    std::fputs(text, stdout);
    std::fflush(stdout);  // module text and host prompts stay in order with other output
  }
}

static std::function<void(const char*)>& moduleTextObserver() {
  static std::function<void(const char*)> observer;
  return observer;
}

void hostSetModuleTextObserver(std::function<void(const char*)> observer) {
  moduleTextObserver() = std::move(observer);
}

void hostObserveModuleText(const char* text) {
  if (text && moduleTextObserver()) moduleTextObserver()(text);
}
