/*
 * Builds a small tree from a span and direct attachments on two threads, then compares the report
 * with its exact text. That fixes the key order, the indentation and the absence of "children" on
 * leaves.
 */
#include "util/demand_tree.h"

#include <gtest/gtest.h>

#include <thread>

namespace torvane {
namespace {

TEST(DemandTree, NestingFollowsTheThreadsOpenEdges) {
  DemandCollector collector;
  {
    // The edge from a to b reaches the roots only when this scope ends, by which time the edge
    // from b to c is already its child.
    auto span = DemandSpan::open(collector, DemandEdge{DemandKind::answer("Key(x)"), "a", "b", {}});
    collector.attach(DemandEdge{DemandKind::exports("get_wildcard"), "b", "c", {}});
  }
  collector.attach(DemandEdge{DemandKind::load("module_exists"), "a", "d", {}});
  // Another thread's edges become roots of their own.
  std::thread([&] {
    collector.attach(DemandEdge{DemandKind::exports("export_exists"), "e", "f", {}});
  }).join();
  // The thread has been joined, so the order of the roots is fixed: a to b, a to d, e to f.
  std::vector<DemandEdge> roots = collector.take_roots();
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0].children.size(), 1u);
  EXPECT_TRUE(collector.take_roots().empty());

  // The modules are passed as b, a to show the sorting; the roots keep their completion order.
  std::string report = report_json({{"b", "Solutions"}, {"a", "Answers"}}, roots);
  const char *want = R"json({
  "module_steps": [
    {
      "module": "a",
      "last_step": "Answers"
    },
    {
      "module": "b",
      "last_step": "Solutions"
    }
  ],
  "demand_tree": [
    {
      "from": "a",
      "target": "b",
      "kind": {
        "type": "answer",
        "key": "Key(x)"
      },
      "children": [
        {
          "from": "b",
          "target": "c",
          "kind": {
            "type": "exports",
            "reason": "get_wildcard"
          }
        }
      ]
    },
    {
      "from": "a",
      "target": "d",
      "kind": {
        "type": "load",
        "reason": "module_exists"
      }
    },
    {
      "from": "e",
      "target": "f",
      "kind": {
        "type": "exports",
        "reason": "export_exists"
      }
    }
  ]
})json";
  EXPECT_EQ(report, want);
}

// Both keys are present even with nothing to report.
TEST(DemandTree, EmptyReport) {
  EXPECT_EQ(report_json({}, {}), "{\n  \"module_steps\": [],\n  \"demand_tree\": []\n}");
}

} // namespace
} // namespace torvane
