/*
 * Pins the exact text of debug rendering, compact and pretty. The local types describe themselves
 * to a DebugFormatter through a const `debug_fmt`, and Wrap shows that nested values render
 * through the same path. `debug_string` gives one line by default and the indented form when its
 * second argument is true; `debug` yields the same output through fmt format strings.
 */
#include "ordered_containers/debug.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace torvane {
namespace {

struct Point {
  int x;
  int y;
  void debug_fmt(DebugFormatter &f) const {
    f.debug_struct("Point").field("x", x).field("y", y).finish();
  }
};
struct Unit {
  // With no fields, neither form prints parentheses.
  void debug_fmt(DebugFormatter &f) const { f.debug_tuple("Unit").finish(); }
};
struct Wrap {
  std::vector<Point> points;
  std::optional<std::string> label;
  void debug_fmt(DebugFormatter &f) const {
    f.debug_tuple("Wrap").field(points).field(label).finish();
  }
};

TEST(Debug, CompactShapes) {
  EXPECT_EQ(debug_string(Point{1, 2}), "Point { x: 1, y: 2 }");
  EXPECT_EQ(debug_string(Unit{}), "Unit");
  EXPECT_EQ(debug_string(std::optional<int>()), "None");
  EXPECT_EQ(debug_string(std::optional<int>(3)), "Some(3)");
  EXPECT_EQ(debug_string(std::vector<int>{}), "[]");
  EXPECT_EQ(debug_string(std::pair<int, bool>(1, false)), "(1, false)");
  // The trailing comma sets a one-element tuple apart from a parenthesized value.
  EXPECT_EQ(debug_string(std::tuple<int>(1)), "(1,)");
  // A whole double keeps `.0`, so it can't be mistaken for an integer.
  EXPECT_EQ(debug_string(1.0), "1.0");
  EXPECT_EQ(debug_string(2.5), "2.5");
  EXPECT_EQ(debug_string(Wrap{{{1, 2}}, "p"}), R"(Wrap([Point { x: 1, y: 2 }], Some("p")))");
}

TEST(Debug, PrettyShapesIndentNestedLines) {
  EXPECT_EQ(debug_string(Point{1, 2}, true), "Point {\n    x: 1,\n    y: 2,\n}");
  EXPECT_EQ(debug_string(Unit{}, true), "Unit");
  // Each level adds four spaces: `x` sits at twelve, inside Wrap, the list and Point.
  EXPECT_EQ(debug_string(Wrap{{{1, 2}}, std::nullopt}, true), "Wrap(\n"
                                                              "    [\n"
                                                              "        Point {\n"
                                                              "            x: 1,\n"
                                                              "            y: 2,\n"
                                                              "        },\n"
                                                              "    ],\n"
                                                              "    None,\n"
                                                              ")");
  // Line breaks inside a string stay escaped, so they never pick up indentation.
  EXPECT_EQ(debug_string(std::vector<std::string>{"a\nb"}, true), "[\n    \"a\\nb\",\n]");
}

TEST(Debug, StringEscapes) {
  // The input has a backslash followed by a plain `n`, not a newline, so the backslash is doubled.
  EXPECT_EQ(debug_string(std::string_view("q\"b\\n\r\t")), R"("q\"b\\n\r\t")");
  // The explicit length 3 keeps the embedded NUL; without it the string would stop at `a`.
  EXPECT_EQ(debug_string(std::string("a\0b", 3)), R"("a\0b")");
  EXPECT_EQ(debug_string(std::string("\x01\x7f")), R"("\u{1}\u{7f}")");
  EXPECT_EQ(debug_string(std::string("caf\xc3\xa9")), "\"caf\xc3\xa9\"");
  // By default an invalid byte becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(debug_string(std::string("\xff")), "\"\xEF\xBF\xBD\"");
  EXPECT_EQ(debug_string(std::string("it's")), R"("it's")");
  // File names may hold any bytes: those that are not UTF-8 show as escapes instead.
  EXPECT_EQ(debug_quoted("a\xff\xc3"
                         "b\xc3\xa9",
                         InvalidUtf8::Escape),
            "\"a\\xFF\\xC3b\xc3\xa9\"");
}

TEST(Debug, FmtGlue) {
  EXPECT_EQ(fmt::format("<{}>", debug(Point{3, 4})), "<Point { x: 3, y: 4 }>");
  // The `#` flag selects the pretty form.
  EXPECT_EQ(fmt::format("{:#}", debug(std::optional<int>(5))), "Some(\n    5,\n)");
}

} // namespace
} // namespace torvane
