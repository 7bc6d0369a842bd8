// Tests of reading serialized errors from JSON.

#include "lib/error/serialized.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// The five elements cover unknown keys in shuffled order, a nested edit object, an array without
// an edit, an array with an array edit, and an explicit null edit.
TEST(Serialized, ObjectAndArrayForms) {
  auto r = serialized_errors_from_json(R"([
    {"name": "bad-return", "line": 4, "path": "a.py", "message": "ignored", "severity": "error"},
    {"path": "b.py", "line": 11, "name": "unused-ignore", "suppression_edit":
      {"tool": "torvane", "start": 8, "end": 30, "expected": "# torvane: ignore[x]",
       "replacement": ""}},
    ["c.py", 0, "unused-type-ignore"],
    ["d.py", 2, "unused-ignore", ["type", 1, 2, "#", "x"]],
    {"path": "e.py", "line": 1, "name": "x", "suppression_edit": null}
  ])");
  ASSERT_TRUE(r.ok()) << r.error().alternate();
  // Must be an ASSERT, as the checks below index up to element 4.
  ASSERT_EQ(r->size(), 5u);
  // The extra "message" and "severity" keys leave no trace in the result.
  EXPECT_EQ((*r)[0], (SerializedError{"a.py", 4, "bad-return", std::nullopt}));
  EXPECT_EQ((*r)[1], (SerializedError{"b.py", 11, "unused-ignore",
                                      SerializedSuppressionEdit{Tool::Torvane, 8, 30,
                                                                "# torvane: ignore[x]", ""}}));
  EXPECT_EQ((*r)[2], (SerializedError{"c.py", 0, "unused-type-ignore", std::nullopt}));
  EXPECT_EQ((*r)[3].suppression_edit, (SerializedSuppressionEdit{Tool::Type, 1, 2, "#", "x"}));
  EXPECT_FALSE((*r)[4].suppression_edit);
  EXPECT_TRUE((*r)[0].is_suppressable());
  EXPECT_FALSE((*r)[1].is_suppressable());
  EXPECT_FALSE((SerializedError{"a", 0, "reveal-type", {}}).is_suppressable());
}

// Compares complete messages, so a change in wording or in the reported position fails here.
TEST(Serialized, Failures) {
  struct Case {
    const char *text;
    const char *message;
  };
  // Columns are 1-based and point at the last character of the value concerned: the closing quote
  // of "no" at 63, the closing bracket of the two-element array at 9, the closing brace of an
  // object that lacks a field at 27. A duplicate is placed at the end of the repeated key, here
  // 32. For the missing `start`, column 71 is the brace of the inner edit object, not of the error
  // around it.
  Case cases[] = {
      {R"([{"path": "a", "name": "x"}])", "missing field `line` at line 1 column 27"},
      {R"([{"path": "a", "line": 1, "line": 2, "name": "x"}])",
       "duplicate field `line` at line 1 column 32"},
      {R"([["a", 1]])",
       "invalid length 2, expected struct SerializedError with 4 elements at line 1 column 9"},
      {R"([["a", 1, "x", null, 5]])",
       "invalid length 5, expected fewer elements in array at line 1 column 23"},
      {R"([["a", 1, "x", ["type", 1, 2]]])",
       "invalid length 3, expected struct SerializedSuppressionEdit with 5 elements at line 1 "
       "column 29"},
      {R"([7])", "invalid type: integer `7`, expected struct SerializedError at line 1 column 2"},
      {R"([{"path": "a", "line": 1, "name": "x", "suppression_edit": "no"}])",
       "invalid type: string \"no\", expected struct SerializedSuppressionEdit at line 1 column "
       "63"},
      {R"([{"path": "a", "line": 1, "name": "x", "suppression_edit":
          {"tool": "ruff", "start": 1, "end": 2, "expected": "", "replacement": ""}}])",
       "unknown variant `ruff`, expected one of `type`, `torvane`, `pyright`, `mypy`, `ty`, "
       "`vask`, `zuban` at line 2 column 25"},
      {R"([{"path": "a", "line": 1, "name": "x", "suppression_edit":
          {"tool": "type", "end": 2, "expected": "", "replacement": ""}}])",
       "missing field `start` at line 2 column 71"},
      {R"({"path": "a"})", "invalid type: map, expected a sequence at line 1 column 13"},
  };
  for (const auto &c : cases) {
    auto r = serialized_errors_from_json(c.text);
    // Reading the error needs a failed result, so a text that is wrongly accepted ends the test
    // here; a wrong message only marks its case and the loop goes on.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

} // namespace
} // namespace torvane
