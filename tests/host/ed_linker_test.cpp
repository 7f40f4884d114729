// The dynamic linker with real module libraries (tests/host/modules), loaded
// through dlopen as a module ships.
#include <string>

#include "tests/host/ed_fixture.h"

namespace {

using Log = std::vector<std::string>;

// The kind picks one build of the test module: "locked" gives test_locked.arx under tests/modules
// in the build directory.
std::string modulePath(const char* kind) {
  return std::string(LINMEND_BUILD_DIR) + "/tests/modules/test_" + kind + ".arx";
}

class LinkerTest : public CommandLineTest {
 protected:
  // Modules go first, while the prompt sink is still set, since they print on unloading. This also
  // clears out a locked module, which unloadModule would refuse.
  void TearDown() override {
    hostShutdownModules();
    CommandLineTest::TearDown();
  }
  AcRxDynamicLinker* linker() { return acrxDynamicLinker; }
};

TEST_F(LinkerTest, LoadsAnUnlockedModuleAndUnloadsItByAnyFormOfItsName) {
  const std::string path = modulePath("unlocked");
  ASSERT_TRUE(linker()->loadModule(path.c_str()));
  EXPECT_EQ(transcript, "init\n");
  EXPECT_EQ(linker()->loadedModules(), std::vector<std::string>{path});
  EXPECT_FALSE(linker()->isApplicationLocked("test_unlocked"));
  // The module registers TMHELLO with the local name TMHALLO, so this finds it by the local name,
  // in lower case.
  EXPECT_EQ(run({"tmhallo"}).status, CommandStatus::kCompleted);  // its command is there

  transcript.clear();
  // The refusal must leave the first load intact: the loop's first pass unloads that one.
  EXPECT_FALSE(linker()->loadModule(path.c_str()));  // twice: refused
  EXPECT_NE(transcript.find("already loaded"), std::string::npos);

  for (std::string name : {path, std::string("test_unlocked.arx"), std::string("TEST_UNLOCKED")}) {
    transcript.clear();
    // Each pass ends with the module unloaded, so only the first, which uses the full path, can
    // skip loading it.
    if (name != path) {
      ASSERT_TRUE(linker()->loadModule(path.c_str()));
    }
    EXPECT_TRUE(linker()->unloadModule(name.c_str())) << name;
    EXPECT_NE(transcript.find("unload\n"), std::string::npos) << name;
    EXPECT_TRUE(linker()->loadedModules().empty());
    // Gone because the module removes its command group when it gets kUnloadAppMsg.
    EXPECT_EQ(acedRegCmds->lookupCmd("TMHELLO"), nullptr);
  }
  EXPECT_FALSE(linker()->unloadModule("test_unlocked"));  // not loaded any more
}

TEST_F(LinkerTest, RefusesToUnloadALockedModuleButShutdownUnloadsIt) {
  ASSERT_TRUE(linker()->loadModule(modulePath("locked").c_str()));
  EXPECT_TRUE(linker()->isApplicationLocked("test_locked"));
  transcript.clear();
  EXPECT_FALSE(linker()->unloadModule("test_locked"));
  // The whole transcript is compared: an "unload" line here would mean the module had been sent
  // kUnloadAppMsg despite the refusal.
  EXPECT_EQ(transcript, "Module is locked; it cannot be unloaded.\n");
  EXPECT_EQ(linker()->loadedModules().size(), 1u);
  hostShutdownModules();
  EXPECT_EQ(transcript, "Module is locked; it cannot be unloaded.\nunload\n");
  EXPECT_TRUE(linker()->loadedModules().empty());
}

TEST_F(LinkerTest, RefusesAWrongVersionAndAFailedInitialisation) {
  EXPECT_FALSE(linker()->loadModule(modulePath("oldversion").c_str()));
  EXPECT_NE(transcript.find("interface version 14"), std::string::npos) << transcript;
  // The entry point prints text starting with "init" whether it succeeds or refuses, so finding
  // none shows it was not sent kInitAppMsg.
  EXPECT_EQ(transcript.find("init"), std::string::npos) << "it must not be initialised";
  transcript.clear();
  EXPECT_FALSE(linker()->loadModule(modulePath("initfails").c_str()));
  // With position 0, rfind matches only at the very start, so the module's own text has to come
  // before anything the linker adds.
  EXPECT_EQ(transcript.rfind("init refused\n", 0), 0u) << transcript;
  EXPECT_EQ(transcript.find("\nunload\n"), std::string::npos) << "no kUnloadAppMsg after a refusal";
  EXPECT_FALSE(linker()->loadModule("/no/such/module.arx"));
  EXPECT_TRUE(linker()->loadedModules().empty());
}

TEST_F(LinkerTest, ArxLoadAndArxUnloadAreCommandsWithNotifications) {
  const std::string path = modulePath("unlocked");
  EXPECT_EQ(run({"ARXLOAD", path}).status, CommandStatus::kCompleted);
  EXPECT_EQ(run({"arxunload", "test_unlocked"}).status, CommandStatus::kCompleted);
  // The typed "arxunload" is reported as ARXUNLOAD: reactors get the command's registered name,
  // not the user's spelling.
  EXPECT_EQ(log,
            (Log{"willStart:ARXLOAD", "ended:ARXLOAD", "willStart:ARXUNLOAD", "ended:ARXUNLOAD"}));
  ASSERT_TRUE(linker()->loadModule(modulePath("locked").c_str()));
  log.clear();
  CommandOutcome out = run({"ARXUNLOAD", "test_locked"});
  EXPECT_EQ(out.status, CommandStatus::kFailed);
  EXPECT_EQ(out.answer, "test_locked");
  // A refused unload ends in commandFailed instead of commandEnded, never both.
  EXPECT_EQ(log, (Log{"willStart:ARXUNLOAD", "failed:ARXUNLOAD"}));
  EXPECT_EQ(run({"ARXLOAD", "/no/such/module.arx"}).status, CommandStatus::kFailed);
}

}  // namespace
