// File: lib/commands/infer_test.cpp
//
// The edit order of `infer`: edits apply from the end of the file, and edits at one offset in
// ascending order of their text, so the one that sorts last ends up first.

#include "lib/commands/infer.h"

#include <gtest/gtest.h>

namespace torvane::commands {
namespace {

using Edits = std::vector<std::pair<py::TextRange, std::string>>;

TEST(InferEdits, AppliedFromTheEndAndByTextAtOneOffset) {
  struct Case {
    std::string_view name;
    std::string text;
    Edits edits;
    std::string expected;
  } cases[] = {
      {"annotation and return",
       "def f(x=1):\n",
       {{py::TextRange::empty_at(7), ": int"}, {py::TextRange::empty_at(10), " -> int"}},
       "def f(x: int=1) -> int:\n"},
      {"two imports at one offset",
       "x = 1\n",
       {{py::TextRange::empty_at(0), "from b import B\n"},
        {py::TextRange::empty_at(0), "from a import A\n"}},
       "from b import B\nfrom a import A\nx = 1\n"},
      {"a replaced range",
       "from m import A\n",
       {{py::TextRange{14, 15}, "A, B"}},
       "from m import A, B\n"},
      {"no edits", "x = 1\n", {}, "x = 1\n"},
      {"an edit past the end is dropped", "x\n", {{py::TextRange::empty_at(9), "y"}}, "x\n"},
  };
  for (Case &c : cases) {
    EXPECT_EQ(apply_infer_edits(c.text, c.edits), c.expected) << c.name;
  }
}

} // namespace
} // namespace torvane::commands
