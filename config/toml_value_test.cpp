// Tests of the ordered TOML model: parsing keeps source order and positions, errors point at
// the spot, and the writer lays documents out as configuration files are written.

#include "config/toml_value.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace torvane {
namespace {

// `EXPECT_TRUE` is used because the `ASSERT_` macros work only in functions returning void. When
// the text fails to parse, the expectation is recorded and `std::get` then throws, so a caller
// gets a table or does not continue.
TomlTable parse(std::string_view text) {
  auto parsed = parse_toml_document(text);
  EXPECT_TRUE(std::holds_alternative<TomlTable>(parsed));
  return std::get<TomlTable>(std::move(parsed));
}

// Lists one level of keys in the table's iteration order. Nested tables are not entered, so tests
// call it again on the inner table.
std::vector<std::string> keys(const TomlTable &table) {
  std::vector<std::string> out;
  for (const TomlEntry &e : table) out.push_back(e.key);
  return out;
}

// Lines and columns count from 1. In `alpha = "x"` the key starts at column 1 and the value at
// column 9, which is the opening quote and not the first character inside it.
TEST(TomlValue, KeysComeInSourceOrderWithPositions) {
  const TomlTable table = parse("zeta = 1\nalpha = \"x\"\n[mid]\nb = 2\na = 3\n");
  EXPECT_EQ(keys(table), (std::vector<std::string>{"zeta", "alpha", "mid"}));
  EXPECT_EQ(keys(*table.get("mid")->as_table()), (std::vector<std::string>{"b", "a"}));
  const TomlEntry *alpha = table.entry("alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->key_position.line, 2u);
  EXPECT_EQ(alpha->key_position.column, 1u);
  EXPECT_EQ(alpha->value.position.line, 2u);
  EXPECT_EQ(alpha->value.position.column, 9u);
}

TEST(TomlValue, SyntaxErrorsPointAtTheLine) {
  auto parsed = parse_toml_document("a = 1\nb = [1, \n");
  ASSERT_TRUE(std::holds_alternative<TomlSyntaxError>(parsed));
  const TomlSyntaxError &error = std::get<TomlSyntaxError>(parsed);
  EXPECT_TRUE(error.position.known());
  const std::string text = toml_error_text("a = 1\nb = [1, \n", error.position, error.message);
  EXPECT_TRUE(text.starts_with("TOML parse error at line ")) << text;
}

// The TOML library recurses per dotted-key part and nested value: a hostile document fails with
// a syntax error before it is parsed, while dots and brackets in strings and values count for
// nothing.
TEST(TomlValue, DocumentsTooDeepAreRefusedAtTheirSpot) {
  auto repeat = [](std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string long_key = "x = 1\n" + repeat("a.", 20000) + "b = 1\n";
  const std::string long_header = "[" + repeat("t.", 20000) + "u]\n";
  const std::string nested = "v = " + repeat("[", 20000) + repeat("]", 20000) + "\n";
  const std::string inline_tables = "w = " + repeat("{a=", 5000) + "1" + repeat("}", 5000);
  for (const std::string &text : {long_key, long_header, nested, inline_tables}) {
    auto parsed = parse_toml_document(text);
    ASSERT_TRUE(std::holds_alternative<TomlSyntaxError>(parsed)) << text.substr(0, 40);
    const TomlSyntaxError &error = std::get<TomlSyntaxError>(parsed);
    // The limit is 128 levels or key parts. The accepted case further down has 127 `k` parts and a
    // final `z`, which makes exactly 128.
    EXPECT_TRUE(error.message.find("more than 128") != std::string::npos) << error.message;
    EXPECT_EQ(error.position.line, text == long_key ? 2u : 1u);
  }
  // At the bound, and with dots inside strings, comments and values, documents parse.
  parse(repeat("k.", 127) + "z = 1\n");
  // Each run here would pass 128 if it were counted: 500 dots in a string, 500 groups of dot and
  // brackets in a comment, and 300 dots in a multi-line literal string. `1.5` adds a dot that
  // stands in a plain value.
  parse("s = \"" + repeat(".", 500) + "\" # " + repeat(".[{", 500) + "\n" + "f = 1.5\n" +
        "m = '''\n" + repeat("a.", 300) + "\n'''\n");
}

// The key takes 16 columns, then come a space, the equals sign and a space, so the value starts at
// column 20. The seven carets cover `"false"` with both quotes.
TEST(TomlValue, ErrorExcerpt) {
  const std::string source = "a = 1\nuse-ignore-files = \"false\"\n";
  const TomlTable table = parse(source);
  const TomlValue &value = *table.get("use-ignore-files");
  EXPECT_EQ(toml_error_text(source, value.position, "invalid type"),
            "TOML parse error at line 2, column 20\n"
            "  |\n"
            "2 | use-ignore-files = \"false\"\n"
            "  |                    ^^^^^^^\n"
            "invalid type");
  // A default-made position is unknown, so the message comes back alone, with no heading or
  // excerpt.
  EXPECT_EQ(toml_error_text(source, TomlPosition{}, "plain"), "plain");
}

TEST(TomlValue, Descriptions) {
  const TomlTable table =
      parse("b = true\ni = 3\nf = 1.0\ns = \"a\\\"b\"\na = [1]\nt = {}\nd = 1979-05-27\n");
  auto describe = [&](std::string_view key) { return describe_toml_value(*table.get(key)); };
  EXPECT_EQ(describe("b"), "boolean `true`");
  EXPECT_EQ(describe("i"), "integer `3`");
  EXPECT_EQ(describe("f"), "floating point `1.0`");
  // The value is `a"b`; its description puts quotes around it and escapes the inner quote again.
  EXPECT_EQ(describe("s"), "string \"a\\\"b\"");
  EXPECT_EQ(describe("a"), "sequence");
  EXPECT_EQ(describe("t"), "map");
  // A date is described as a map, although `toml_kind_name` reports it as a datetime. The two
  // functions answer differently for this kind, and both answers are fixed here.
  EXPECT_EQ(describe("d"), "map");
  EXPECT_EQ(toml_kind_name(*table.get("d")), "datetime");
}

TEST(TomlValue, JsonConversions) {
  auto converted = toml_from_json(nlohmann::json::parse(R"({"z": [1, "a"], "a": {"k": 1.5}})"));
  ASSERT_TRUE(converted.ok());
  // The JSON object type keeps its members sorted, so the source order `z`, `a` is already gone
  // before the conversion starts.
  EXPECT_EQ(keys(*converted->as_table()), (std::vector<std::string>{"a", "z"}));
  EXPECT_EQ(toml_to_json(*converted), nlohmann::json::parse(R"({"a": {"k": 1.5}, "z": [1, "a"]})"));

  // TOML has no null, and one null inside an array is enough to fail the whole conversion.
  auto null = toml_from_json(nlohmann::json::parse(R"({"a": [null]})"));
  ASSERT_FALSE(null.ok());
  EXPECT_EQ(null.error().message(), "invalid type: null, expected any valid TOML value");
  // This is 2^64 - 1, which does not fit a signed 64-bit integer. The last check uses 2^63 - 1,
  // the largest value that does.
  auto big = toml_from_json(nlohmann::json::parse("18446744073709551615"));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "u64 value was too large");
  EXPECT_TRUE(toml_from_json(nlohmann::json::parse("9223372036854775807")).ok());
}

// `after` and `quoted key` are added behind tables but must be written ahead of the first header,
// since a key below `[errors]` would belong to that table. An array with two items is split over
// lines, while those with one or none stay on one line.
TEST(TomlValue, PrettyLayout) {
  TomlTable root;
  root.push_back("name", TomlValue("x"));
  root.push_back("one", TomlValue(TomlArray{TomlValue("a")}));
  root.push_back("two", TomlValue(TomlArray{TomlValue("a"), TomlValue("b")}));
  root.push_back("none", TomlValue(TomlArray{}));
  TomlTable errors;
  errors.push_back("bad-return", TomlValue("error"));
  root.push_back("errors", TomlValue(errors));
  root.push_back("after", TomlValue(true));
  TomlTable sub1;
  sub1.push_back("matches", TomlValue("tests/**"));
  // An empty table still gets its header, `[sub-config.errors]`; without it the table would be
  // lost on reading back.
  sub1.push_back("errors", TomlValue(TomlTable{}));
  TomlTable sub2;
  sub2.push_back("matches", TomlValue("gen/**"));
  root.push_back("sub-config", TomlValue(TomlArray{TomlValue(sub1), TomlValue(sub2)}));
  TomlTable outer;
  TomlTable inner;
  inner.push_back("k", TomlValue(int64_t{1}));
  outer.push_back("inner", TomlValue(inner));
  // `outer` holds nothing but a table, so no `[outer]` line is written: `[outer.inner]` already
  // implies it.
  root.push_back("outer", TomlValue(outer));
  root.push_back("quoted key", TomlValue(1.5));

  EXPECT_EQ(write_toml(root, TomlLayout::Pretty), R"(name = "x"
one = ["a"]
two = [
    "a",
    "b",
]
none = []
after = true
"quoted key" = 1.5

[errors]
bad-return = "error"

[[sub-config]]
matches = "tests/**"

[sub-config.errors]

[[sub-config]]
matches = "gen/**"

[outer.inner]
k = 1
)");
  const std::string plain = write_toml(root, TomlLayout::Plain);
  EXPECT_NE(plain.find("two = [\"a\", \"b\"]\n"), std::string::npos) << plain;

  // Whatever is written reads back to the same table (plain keys moved before the tables).
  const TomlTable back = parse(write_toml(root, TomlLayout::Pretty));
  // Sorting both sides takes key order out of the comparison, leaving keys and values.
  EXPECT_EQ(sort_toml_tables(TomlValue(back)), sort_toml_tables(TomlValue(root)));
  EXPECT_EQ(write_toml(TomlTable{}, TomlLayout::Pretty), "");
}

TEST(TomlValue, StringsAndKeysAreEscaped) {
  TomlTable root;
  root.push_back("a", TomlValue(std::string("q\"\\\n\t\x01")));
  root.push_back("", TomlValue(int64_t{1}));
  const std::string text = write_toml(root, TomlLayout::Pretty);
  EXPECT_EQ(text, "a = \"q\\\"\\\\\\n\\t\\u0001\"\n\"\" = 1\n");
  EXPECT_EQ(parse(text), root);
}

// Sorting goes by key alone, so the table array `arr` lands between the plain keys `a` and `b`. It
// also reaches into nested tables and into tables held by arrays.
TEST(TomlValue, SortTables) {
  const TomlTable table = parse("b = 1\na = 2\n[n]\nz = 1\ny = 2\n[[arr]]\nq = 1\np = 2\n");
  const TomlValue sorted = sort_toml_tables(TomlValue(table));
  EXPECT_EQ(keys(*sorted.as_table()), (std::vector<std::string>{"a", "arr", "b", "n"}));
  EXPECT_EQ(keys(*sorted.as_table()->get("n")->as_table()), (std::vector<std::string>{"y", "z"}));
  const TomlArray &arr = *sorted.as_table()->get("arr")->as_array();
  EXPECT_EQ(keys(*arr[0].as_table()), (std::vector<std::string>{"p", "q"}));
}

} // namespace
} // namespace torvane
