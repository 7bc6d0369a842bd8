// The group dump of TORVANE_GROUP_DUMP over a group of the synthetic families: two modules'
// cycles tied together by one read each way.

#include "lib/alt/answers/group_dump.h"

#include "lib/alt/testing/synthetic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace torvane::alt {
namespace {

using testing::SynthAnswers;
using testing::SynthRun;
using testing::SynthSolver;
using testing::SynthWorld;

// In each module 1 -> 2 -> 3 -> 1; a's key 2 also reads b's key 1, b's key 2 reads a's key 1.
// Every answer settles at 4.
void tied_rings(SynthAnswers &m, std::string other) {
  m.set_value(1, [](SynthSolver &s, auto &) { return std::min<int64_t>(s.value(2) + 1, 4); });
  m.set_value(
      2, [other](SynthSolver &s, auto &) { return std::max(s.value(3), s.value_in(other, 1)); });
  m.set_value(3, [](SynthSolver &s, auto &) { return s.value(1); });
}

std::string dump_of_tied_rings(size_t threshold) {
  SynthWorld world;
  auto a = world.add_module("a", 3);
  auto b = world.add_module("b", 3);
  tied_rings(*a, "b");
  tied_rings(*b, "a");
  set_group_dump_threshold_for_testing(threshold);
  ::testing::internal::CaptureStderr();
  {
    SynthRun run(world, a);
    EXPECT_EQ(run.value(1), 4);
  }
  std::string out = ::testing::internal::GetCapturedStderr();
  set_group_dump_threshold_for_testing(0);
  return out;
}

TEST(GroupDumpTest, SaysWhichReadsTieTheModulesTogether) {
  const std::string dump = dump_of_tied_rings(6);
  for (const char *line : {
           "6 members in 2 modules, 8 reads between members (2 across modules)",
           "largest part with every read: 6",
           "members by module: a 3, b 3,",
           "members read from other modules: 2;",
           "1 a Value(1) (SynthKey/SynthBinding) from b",
           "1 b Value(1) (SynthKey/SynthBinding) from a",
           // Without the two reads across modules, each module's ring stands alone.
           "largest part with reads inside a module only: 3",
           // Every member is of one kind: without reads of it no two members hold together.
           "SynthKey/SynthBinding: 8 reads, 1",
       }) {
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\nin:\n" << dump;
  }
}

TEST(GroupDumpTest, SmallerGroupsAreNotDescribed) {
  EXPECT_EQ(dump_of_tied_rings(7), "");
  EXPECT_EQ(dump_of_tied_rings(0), "");
}

} // namespace
} // namespace torvane::alt
