// The binding memory report of the report project: a golden file, and per module and family
// as many key records counted as binding records.

#include "lib/report/binding_memory/binding_memory.h"
#include "lib/report/testing/project.h"
#include "lib/report/testing/run.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace torvane::report {
namespace {

TEST(BindingMemoryTest, ProjectGoldenAndBalancedCounts) {
  testing::TestProject project("binding_memory");
  testing::write_report_project(project);
  testing::ReportRun run = testing::run_for_reports(project);
  std::string text = binding_memory(*run.transaction, run.handles);
  testing::expect_golden("binding_memory.csv", text);
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "Module,Type,Ctor,Count,Size");
  std::map<std::string, long> balance;
  uint64_t previous_size = UINT64_MAX;
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream row(line);
    for (std::string c; std::getline(row, c, ',');) cols.push_back(c);
    ASSERT_EQ(cols.size(), 5u) << line;
    uint64_t size = std::stoull(cols[4]);
    EXPECT_LE(size, previous_size);
    previous_size = size;
    std::string family = cols[1].starts_with("Key") ? cols[1].substr(3) : cols[1].substr(7);
    balance[cols[0] + "/" + family] += (cols[1].starts_with("Key") ? 1 : -1) * std::stol(cols[3]);
  }
  for (const auto &[family, n] : balance) EXPECT_EQ(n, 0) << family;
  EXPECT_EQ(binding_memory(*run.transaction, {}), "Module,Type,Ctor,Count,Size\n");
}

// The records do not depend on what the run builds for the editor.
TEST(BindingMemoryTest, SameWithoutTheEditorsData) {
  testing::TestProject project("binding_memory_no_editor");
  testing::write_report_project(project);
  testing::ReportRun full = testing::run_for_reports(project);
  testing::ReportRun lean = testing::run_for_reports(project, 1, EditorData::None);
  EXPECT_EQ(binding_memory(*lean.transaction, lean.handles),
            binding_memory(*full.transaction, full.handles));
}

TEST(BindingMemoryTest, ConstructorNames) {
  EXPECT_EQ(constructor_name("Definition(ShortIdentifier(1..2))"), "Definition");
  EXPECT_EQ(constructor_name("Function { idx: 1 }"), "Function");
  EXPECT_EQ(constructor_name("KeyDjangoRelations"), "KeyDjangoRelations");
  EXPECT_EQ(constructor_name("BindingTypeAlias::Legacy(x)"), "Legacy");
}

} // namespace
} // namespace torvane::report
