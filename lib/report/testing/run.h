// A finished check run over a small project, as the reports see it after `check`: every
// module brought to its solutions at the level that keeps trees, bindings, answers and traces.

#pragma once

#include "lib/state/testing/project.h"
#include "util/testing/golden.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace torvane::testing {

struct ReportRun {
  std::unique_ptr<State> state;
  std::unique_ptr<CommittingTransaction> transaction;
  std::vector<Handle> handles;
};

// `editor_data` as a one-shot check sets it from the reports asked for.
inline ReportRun run_for_reports(TestProject &project, size_t threads = 1,
                                 EditorData editor_data = EditorData::All) {
  ReportRun run;
  run.state = project.state(threads);
  run.state->set_editor_data(editor_data);
  run.transaction = run.state->new_committable_transaction(Require::Everything, nullptr);
  run.handles = project.handles();
  EXPECT_TRUE(run.transaction->run_internal(run.handles, Require::Everything).finished());
  return run;
}

// Replaces every occurrence of the project's root directory in `text` by "<root>".
inline std::string without_root(std::string text, const std::filesystem::path &root) {
  const std::string r = root.string();
  for (size_t at = text.find(r); at != std::string::npos; at = text.find(r, at)) {
    text.replace(at, r.size(), "<root>");
  }
  return text;
}

// Compares `text` with the golden file `lib/report/testdata/NAME` (rewritten instead when
// TORVANE_UPDATE_GOLDEN is set).
inline void expect_golden(const std::string &name, const std::string &text) {
  const char *root = std::getenv("TORVANE_SOURCE_DIR");
  std::filesystem::path path =
      std::filesystem::path(root ? root : ".") / "lib/report/testdata" / name;
  if (update_golden_files()) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << "missing golden file " << path
                         << " (TORVANE_UPDATE_GOLDEN=1 writes it)";
  std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, expected) << "golden " << name
                            << " differs (TORVANE_UPDATE_GOLDEN=1 rewrites it)";
}

} // namespace torvane::testing
