// The system registry, editor reactors and the command stack.
#include <string>
#include <vector>

#include "tests/host/ed_fixture.h"

namespace {

TEST(Registry, HoldsTheEditorLinkerAndCommandStack) {
  EXPECT_NE(AcEditor::cast(acrxSysRegistry()->at("AcEditor")), nullptr);
  EXPECT_NE(AcRxDynamicLinker::cast(acrxSysRegistry()->at("DynamicLinker")), nullptr);
  EXPECT_NE(AcEdCommandStack::cast(acrxSysRegistry()->at("ACAD_REGISTERED_COMMANDS")), nullptr);
  EXPECT_EQ(acrxSysRegistry()->at("acEditor"), nullptr);  // keys are exact
  EXPECT_EQ(acrxSysRegistry()->at(nullptr), nullptr);
  // The objects are what they say: the editor is no command stack.
  EXPECT_EQ(AcEdCommandStack::cast(acrxSysRegistry()->at("AcEditor")), nullptr);
  EXPECT_EQ(acedEditor, acrxSysRegistry()->at("AcEditor"));
}

// Removes another reactor, or itself, from inside its first notification.
class RemovingReactor : public LoggingReactor {
 public:
  RemovingReactor(std::vector<std::string>& log, std::string tag, AcEditorReactor* v)
      : LoggingReactor(log, std::move(tag)), victim(v) {}
  void commandWillStart(const char* c) override {
    LoggingReactor::commandWillStart(c);
    acedEditor->removeReactor(victim);
  }
  AcEditorReactor* victim;
};

TEST(EditorReactors, NotifiedInOrderAddedAndOnce) {
  std::vector<std::string> log;
  LoggingReactor a(log, "a."), b(log, "b.");
  AcEditor editor;
  editor.addReactor(&b);
  editor.addReactor(&a);
  editor.addReactor(&b);  // a second add is ignored
  editor.notifyWillStart("MOVE");
  editor.notifyEnded("MOVE");
  editor.notifyCancelled("x");
  editor.notifyFailed("y");
  EXPECT_EQ(log, (std::vector<std::string>{"b.willStart:MOVE", "a.willStart:MOVE", "b.ended:MOVE",
                                           "a.ended:MOVE", "b.cancelled:x", "a.cancelled:x",
                                           "b.failed:y", "a.failed:y"}));
  editor.removeReactor(&b);
  editor.removeReactor(&b);  // not there: no effect
  EXPECT_EQ(editor.reactorCount(), 1u);
}

TEST(EditorReactors, RemovalDuringNotificationIsSafe) {
  std::vector<std::string> log;
  LoggingReactor later(log, "later.");
  RemovingReactor first(log, "first.", &later);
  acedEditor->addReactor(&first);
  acedEditor->addReactor(&later);
  acedEditor->notifyWillStart("A");  // first removes later before its turn
  acedEditor->notifyEnded("A");
  EXPECT_EQ(log, (std::vector<std::string>{"first.willStart:A", "first.ended:A"}));
  acedEditor->removeReactor(&first);

  // One that removes itself is called once, and those after it still are.
  log.clear();
  RemovingReactor quitter(log, "q.", nullptr);
  quitter.victim = &quitter;
  acedEditor->addReactor(&quitter);
  acedEditor->addReactor(&later);
  acedEditor->notifyWillStart("B");
  acedEditor->notifyWillStart("C");
  EXPECT_EQ(log,
            (std::vector<std::string>{"q.willStart:B", "later.willStart:B", "later.willStart:C"}));
  acedEditor->removeReactor(&later);
}

void noop() {}
void other() {}

TEST(CommandStack, FindsByEitherNameInAnyCaseAndRefusesRepeats) {
  AcEdCommandStack stack;
  ASSERT_EQ(stack.addCommand("GRP", "Rejoin", "Joindre", 0, noop), Acad::eOk);
  for (const char* name : {"REJOIN", "rejoin", "JOINDRE", "joindre"}) {
    const HostCommand* c = stack.lookupCmd(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->globalName, "Rejoin");
    EXPECT_EQ(c->function, noop);
  }
  EXPECT_EQ(stack.lookupCmd("REJOI"), nullptr);
  // A name already in the group, global or local, any case, is refused ...
  EXPECT_EQ(stack.addCommand("GRP", "JOINDRE", "Other", 0, other), Acad::eDuplicateKey);
  EXPECT_EQ(stack.addCommand("GRP", "Other", "rejoin", 0, other), Acad::eDuplicateKey);
  // ... but another group may have it; lookups take the first registered.
  ASSERT_EQ(stack.addCommand("GRP2", "REJOIN", "REJOIN", 0, other), Acad::eOk);
  EXPECT_EQ(stack.lookupCmd("rejoin")->function, noop);
  EXPECT_EQ(stack.addCommand("GRP", "", "x", 0, other), Acad::eInvalidInput);
  EXPECT_EQ(stack.addCommand("GRP", "X", "X", 0, nullptr), Acad::eInvalidInput);

  EXPECT_EQ(stack.removeGroup("GRP"), Acad::eOk);
  EXPECT_EQ(stack.lookupCmd("rejoin")->function, other);
  EXPECT_EQ(stack.lookupCmd("JOINDRE"), nullptr);
  EXPECT_EQ(stack.removeGroup("GRP"), Acad::eKeyNotFound);
  EXPECT_EQ(stack.removeCmd("GRP2", "rejoin"), Acad::eOk);
  EXPECT_EQ(stack.lookupCmd("rejoin"), nullptr);
  EXPECT_EQ(stack.removeCmd("GRP2", "rejoin"), Acad::eKeyNotFound);
}

}  // namespace

// The host program reports module messages apart from its own text: only
// what goes through acedPrompt reaches the observer, and it still reaches the
// prompt sink too, in order.
TEST(PromptSink, ModuleTextIsObservedAndShown) {
  std::string shown, observed;
  hostSetPromptSink([&](const char* t) { shown += t; });
  hostSetModuleTextObserver([&](const char* t) { observed += t; });
  hostPromptWrite("1 found\n");
  acedPrompt("\nfrom a module");
  hostSetModuleTextObserver(nullptr);
  acedPrompt("\nunobserved");
  hostSetPromptSink(nullptr);
  EXPECT_EQ(shown, "1 found\n\nfrom a module\nunobserved");
  EXPECT_EQ(observed, "\nfrom a module");
}
