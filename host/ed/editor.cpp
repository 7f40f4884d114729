// Editor reactors and their notification.
#include <algorithm>

#include "host/ed/editor.h"

ACRX_DEFINE_MEMBERS(AcRxEventReactor, AcRxObject)
ACRX_DEFINE_MEMBERS(AcEditorReactor, AcRxEventReactor)
ACRX_DEFINE_MEMBERS(AcEditor, AcRxObject)

void AcEditorReactor::commandWillStart(const char*) {}
void AcEditorReactor::commandEnded(const char*) {}
void AcEditorReactor::commandCancelled(const char*) {}
void AcEditorReactor::commandFailed(const char*) {}

void AcEditor::addReactor(AcEditorReactor* reactor) {
  if (reactor && std::find(mReactors.begin(), mReactors.end(), reactor) == mReactors.end())
    mReactors.push_back(reactor);
}

void AcEditor::removeReactor(AcEditorReactor* reactor) { std::erase(mReactors, reactor); }

// Calls the reactors registered when the notification began, in the order
// added. A reactor may remove itself or another one from inside its call (a
// module unloading itself does): one removed before its turn is not called,
// since it may already be gone. One added meanwhile waits for the next event.
template <typename Call>
static void notifyAll(const std::vector<AcEditorReactor*>& live, Call call) {
  std::vector<AcEditorReactor*> snapshot = live;
  for (AcEditorReactor* r : snapshot)
    if (std::find(live.begin(), live.end(), r) != live.end()) call(r);
}

void AcEditor::notifyWillStart(const char* cmd) {
  notifyAll(mReactors, [cmd](AcEditorReactor* r) { r->commandWillStart(cmd); });
}
void AcEditor::notifyEnded(const char* cmd) {
  notifyAll(mReactors, [cmd](AcEditorReactor* r) { r->commandEnded(cmd); });
}
void AcEditor::notifyCancelled(const char* cmd) {
  notifyAll(mReactors, [cmd](AcEditorReactor* r) { r->commandCancelled(cmd); });
}
void AcEditor::notifyFailed(const char* cmd) {
  notifyAll(mReactors, [cmd](AcEditorReactor* r) { r->commandFailed(cmd); });
}
