#include "lib/state/early_parse.h"

#include "lib/state/testing/project.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

using testing::TestProject;

// Each error reads a stub: builtins' `len`, typing's `Any`, os's `getcwd`.
const char *const kMain = "import os\n"
                          "from typing import Any\n"
                          "x: int = ''\n"
                          "y: str = len('')\n"
                          "z: bytes = os.getcwd()\n"
                          "w: Any = 1\n";

std::vector<std::string> errors_of(TestProject &project, std::optional<size_t> threads) {
  std::unique_ptr<State> state = project.state(threads);
  return testing::check_committed(*state, project).errors;
}

// Early results are taken by the loads they were made for, and the check reports what it
// reports without them, on one thread and on several.
TEST(EarlyParses, LoadsTakeTheEarlyStubsAndReportTheSame) {
  for (std::optional<size_t> threads : {std::optional<size_t>(), std::optional<size_t>(4)}) {
    TestProject project(testing::per_test_name("early"));
    project.file("main.py", kMain);
    const std::vector<std::string> without = errors_of(project, threads);
    ASSERT_EQ(without.size(), 3u) << ::testing::PrintToString(without);
    std::unique_ptr<EarlyParses> early = EarlyParses::start_standard();
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(errors_of(project, threads), without);
    for (std::string_view name : {"builtins", "typing", "os"}) {
      EXPECT_TRUE(early->load_taken(ModuleName::from_str(name))) << name;
      EXPECT_TRUE(early->parse_taken(ModuleName::from_str(name))) << name;
    }
    // Each result is handed over once: a second check loads and parses on its own.
    EXPECT_EQ(errors_of(project, threads), without);
  }
}

// A module the project gives another path keeps its own text for the project (the stubs'
// own imports of it may still take the early one: theirs is the bundled path).
TEST(EarlyParses, AModuleOfTheProjectIsNotReplaced) {
  TestProject project(testing::per_test_name("early_own"));
  project.file("main.py", kMain);
  project.raw("os.pyi", "def getcwd() -> bytes: ...\n");
  const std::vector<std::string> without = errors_of(project, std::nullopt);
  std::unique_ptr<EarlyParses> early = EarlyParses::start_standard();
  EXPECT_EQ(errors_of(project, std::nullopt), without);
  EXPECT_TRUE(early->load_taken(ModuleName::from_str("typing")));
  // `getcwd` of the project's `os` gives bytes.
  EXPECT_EQ(without.size(), 2u) << ::testing::PrintToString(without);
}

// A handle that goes before any load took anything leaves every load to do its own work.
TEST(EarlyParses, NothingIsTakenOnceTheHandleIsGone) {
  TestProject project(testing::per_test_name("early_gone"));
  project.file("main.py", kMain);
  const std::vector<std::string> without = errors_of(project, std::nullopt);
  EarlyParses::start_standard().reset();
  EXPECT_EQ(errors_of(project, std::nullopt), without);
}

// A run that keeps the errors of every module loads them with errors kept: not what was made
// early.
TEST(EarlyParses, LoadsThatKeepErrorsDoTheirOwnWork) {
  TestProject project(testing::per_test_name("early_check"));
  project.file("main.py", kMain);
  std::unique_ptr<EarlyParses> early = EarlyParses::start_standard();
  std::unique_ptr<State> state = project.state(std::nullopt);
  std::unique_ptr<CommittingTransaction> t =
      state->new_committable_transaction(Require::Check, nullptr);
  EXPECT_TRUE(t->run_internal(project.handles(), Require::Check).finished());
  for (std::string_view name : {"builtins", "typing", "os"}) {
    EXPECT_FALSE(early->load_taken(ModuleName::from_str(name))) << name;
  }
}

} // namespace
} // namespace torvane
