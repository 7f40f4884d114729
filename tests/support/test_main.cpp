// The main of every gtest executable. After each test, with its fixture
// gone, a listener fails that test when it left an object open, a result
// buffer or a selection set alive, and puts back what tests may change in
// the host: armed faults and the count of work threads.
#include <gtest/gtest.h>

#include <string>

#include "host/accounting.h"
#include "host/work_threads.h"

namespace {

std::string leftAlive(const HostCounters& c) {
  std::string what;
  auto add = [&what](long n, const char* name) {
    if (n == 0) return;
    what += (what.empty() ? "" : ", ") + std::to_string(n) + " " + name;
  };
  add(c.openObjects, "objects open");
  add(c.liveResbufs, "result buffers alive");
  add(c.liveSelectionSets, "selection sets alive");
  return what;
}

class HostStateCheck : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { mAtStart = hostCounters(); }

  // Runs before the printer's OnTestEnd (see main), so the failure is the
  // test's own and shows in its verdict.
  void OnTestEnd(const ::testing::TestInfo& test) override {
    hostDisarmFaults();
    hostSetWorkThreads(0);
    const std::string left = leftAlive(hostCounters());
    if (left.empty()) return;
    const std::string before = leftAlive(mAtStart);
    ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " ended with " << left
                  << (before.empty() ? "" : " (when it began: " + before + ")");
  }

 private:
  HostCounters mAtStart;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
  // gtest calls OnTestEnd in the reverse order of appending: the check goes
  // in after the printer so that it runs first.
  listeners.Append(new HostStateCheck);
  return RUN_ALL_TESTS();
}
