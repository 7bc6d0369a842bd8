// `TestProject`: a multi-module Python project written to a temporary directory, with one
// completed configuration whose search path is the project root (no interpreter is queried),
// and helpers that run a committable transaction over its files the way a check does.
#pragma once

#include "config/config_file.h"
#include "config/finder.h"
#include "lib/state/state.h"
#include "util/testing/temp_tree.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace torvane::testing {

// `prefix` with the running test's suite and name: ctest runs each test case in a process of its
// own, in parallel, so projects of a fixed name would share one directory.
inline std::string per_test_name(const std::string &prefix) {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  return fmt::format("{}_{}_{}", prefix, info->test_suite_name(), info->name());
}

class TestProject {
public:
  explicit TestProject(const std::string &name) : tree_(name) {}

  // Writes a module file ("pkg/mod.py") and notes it as a file of the project.
  std::filesystem::path file(const std::string &relative, const std::string &text) {
    std::filesystem::path path = tree_.file(relative, text);
    bool known = false;
    for (const auto &p : files_) known = known || p == path;
    if (!known) files_.push_back(path);
    return path;
  }
  // Writes raw bytes without noting the file.
  std::filesystem::path raw(const std::string &relative, const std::string &bytes) {
    return tree_.file(relative, bytes);
  }
  void add_path(const std::filesystem::path &path) { files_.push_back(path); }
  const std::filesystem::path &root() const { return tree_.root(); }

  // Changes the configuration before it is completed (only before its first use).
  void adjust_config(std::function<void(ConfigFile &)> adjust) { adjust_ = std::move(adjust); }

  const ArcConfigFile &config() {
    if (!config_) {
      ConfigFile c = ConfigFile::default_();
      c.interpreters.skip_interpreter_query = true;
      c.search_path_from_args = {tree_.root()};
      if (adjust_) adjust_(c);
      (void)c.configure_at(tree_.root());
      config_ = ArcConfigFile(std::move(c));
    }
    return *config_;
  }

  // A state over the project; `threads` none runs everything on the calling thread.
  std::unique_ptr<State> state(std::optional<size_t> threads) {
    std::optional<ThreadCount> count;
    if (threads) count = ThreadCount::fixed(*threads);
    return std::make_unique<State>(ConfigFinder::new_constant(config()), count);
  }

  Handle handle(const std::filesystem::path &path) {
    return config()->handle_from_module_path(ModulePath::filesystem(path));
  }
  std::vector<Handle> handles() {
    std::vector<Handle> out;
    for (const auto &p : files_) out.push_back(handle(p));
    return out;
  }

private:
  TempTree tree_;
  std::vector<std::filesystem::path> files_;
  std::optional<ArcConfigFile> config_;
  std::function<void(ConfigFile &)> adjust_;
};

// "path:line: [kind] message" of every shown error, in the order the gathering gives them.
inline std::vector<std::string> shown_errors(const error::Errors &errors,
                                             const std::filesystem::path &root) {
  std::vector<std::string> out;
  for (const error::Error &e : errors.collect_errors().shown) {
    std::string path = e.module().path().as_path().lexically_relative(root).generic_string();
    out.push_back(fmt::format("{}:{}: [{}] {}", path, e.start_line(),
                              static_cast<int>(e.error_kind()), e.msg_header()));
  }
  return out;
}

// What one committed check of the project did.
struct CheckOutcome {
  std::vector<std::string> errors;
  std::array<uint64_t, kStepCount> steps{};
  TelemetryTransactionStats stats;

  uint64_t ran(Step step) const { return steps[static_cast<size_t>(step)]; }
};

// Runs one committable transaction over the project's files at `Require::Check`; `prepare`
// may invalidate or set buffers first.
template <typename Prepare>
CheckOutcome check_committed(State &state, TestProject &project, Prepare &&prepare) {
  std::unique_ptr<CommittingTransaction> t =
      state.new_committable_transaction(Require::OnDemand, nullptr);
  prepare(*t);
  std::vector<Handle> handles = project.handles();
  EXPECT_TRUE(t->run_internal(handles, Require::Check).finished());
  CheckOutcome out;
  out.errors = shown_errors(t->get_errors(handles), project.root());
  for (size_t i = 0; i < kStepCount; ++i)
    out.steps[i] = t->counters().steps_run(static_cast<Step>(i));
  TransactionTelemetry telemetry;
  state.commit_transaction(std::move(t), &telemetry);
  out.stats = telemetry.stats;
  return out;
}

inline CheckOutcome check_committed(State &state, TestProject &project) {
  return check_committed(state, project, [](Transaction &) {});
}

} // namespace torvane::testing
