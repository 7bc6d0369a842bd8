/*
 * Checks reading and writing of ordered maps and sets through JSON and TOML, comparing both
 * contents and insertion order. Most tests start from text, so parsing, conversion and error
 * positions are exercised together; a few convert values already in memory. Failures are mostly
 * compared as whole reports, which makes message wording, the nesting of contexts and the computed
 * line and column part of what must stay stable.
 */
#include "ordered_containers/json.h"
#include "ordered_containers/test_support.h"
#include "ordered_containers/toml.h"

#include <gtest/gtest.h>

#include <sstream>

namespace torvane {
namespace {

using Strings = std::vector<std::string>;

using testing::members;

// The JSON reader folds the repeated name before conversion, so the map codec sees z=3, a=2 and
// never inserts "z" twice.
TEST(Json, MapsReadInDocumentOrderWithLastValueForARepeatedKey) {
  auto map = from_json_text<SmallMap<std::string, int>>(R"({"z": 1, "a": 2, "z": 3})");
  ASSERT_TRUE(map.ok()) << map.error().report();
  EXPECT_EQ(map->len(), 2u);
  EXPECT_EQ(map->key_at(0), "z");
  EXPECT_EQ(*map->get("z"), 3);
  EXPECT_EQ(map->key_at(1), "a");

  auto one = from_json_text<SmallMap<std::string, int>>(R"({"x": 1, "x": 2})");
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->len(), 1u);
  EXPECT_EQ(*one->get("x"), 2);
}

// Arrays are not folded by the reader: the second "b" reaches the set's own insert, which must
// drop it.
TEST(Json, SetsKeepTheFirstOccurrence) {
  auto set = from_json_text<SmallSet<std::string>>(R"(["b", "a", "b"])");
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(members(*set), (Strings{"b", "a"}));
}

TEST(Json, RoundTripsKeepOrder) {
  SmallMap<std::string, SmallSet<std::string>> deps;
  // Counting down makes insertion order differ from sorted order, so a writer or reader that
  // sorted its keys would fail. Twenty entries also give the map the index that is checked after
  // reading.
  for (int i = 20; i > 0; --i) {
    deps.insert("target" + std::to_string(i), SmallSet<std::string>{"x" + std::to_string(i), "y"});
  }
  OrderedJson written = to_json(deps);
  EXPECT_EQ(written.begin().key(), "target20");
  auto read = from_json_text<SmallMap<std::string, SmallSet<std::string>>>(written.dump());
  ASSERT_TRUE(read.ok()) << read.error().report();
  EXPECT_EQ(*read, deps);
  EXPECT_TRUE(read->has_index());
  for (size_t i = 0; i < deps.len(); ++i) EXPECT_EQ(read->key_at(i), deps.key_at(i));

  // Integer keys become the member names "3" and "-1" and are parsed back. The absent value
  // travels as null; a present JSON null would also come back absent, so it could not round-trip
  // here.
  SmallMap<int, std::optional<OrderedJson>> mixed{{3, OrderedJson::parse(R"({"k": [1, 2]})")},
                                                  {-1, std::nullopt}};
  EXPECT_EQ(to_json(mixed).dump(), R"({"3":{"k":[1,2]},"-1":null})");
  auto back = from_json<SmallMap<int, std::optional<OrderedJson>>>(to_json(mixed));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, mixed);
}

TEST(Json, ErrorsNameTheExpectedKindWhereAndThePosition) {
  using Map = SmallMap<std::string, int>;
  using Set = SmallSet<std::string>;
  using ByteKeys = SmallMap<uint8_t, bool>;
  using ByteValues = SmallMap<std::string, uint8_t>;
  using Nested = SmallMap<std::string, SmallMap<std::string, std::vector<int>>>;
  struct Case {
    std::string_view text;
    Result<bool> (*read)(std::string_view);
    std::string_view report;
  };
  // The pointer argument only lets T be deduced and is never dereferenced. The inner lambda
  // captures nothing, so unary plus turns it into a plain function pointer, and readers of
  // different types fit one table.
  auto as = []<typename T>(T *) {
    return +[](std::string_view text) -> Result<bool> {
      TORVANE_TRY(T value, from_json_text<T>(text));
      (void)value;
      return true;
    };
  };
  const Case cases[] = {
      {R"(["a"])", as((Map *)nullptr),
       "invalid type: sequence, expected a map at line 1, column 1"},
      {R"(  {"a": 1})", as((Set *)nullptr),
       "invalid type: map, expected a sequence at line 1, column 3"},
      {"null", as((Set *)nullptr), "invalid type: null, expected a sequence at line 1, column 1"},
      {R"({"a": 1, "b": "two"})", as((Map *)nullptr),
       "at key \"b\"\n\nCaused by:\n    invalid type: string \"two\", expected an integer at line "
       "1, column 15"},
      {R"(["a", 5])", as((Set *)nullptr),
       "at index 1\n\nCaused by:\n    invalid type: integer `5`, expected a string at line 1, "
       "column 7"},
      // A member name that is not a key: the position of the name.
      {R"({"1": true, "x": false})", as((ByteKeys *)nullptr),
       "at key \"x\"\n\nCaused by:\n    invalid value: string \"x\", expected an integer at "
       "line 1, column 13"},
      {"{\n  \"a\": 300\n}", as((ByteValues *)nullptr),
       "at key \"a\"\n\nCaused by:\n    invalid value: integer `300`, expected an integer that "
       "fits its field at line 2, column 8"},
      // Nested: the path leads through names with escapes and past values of every kind.
      {"{\"s\\\"q\": {}, \"n\": {\"skip\": [1, {\"x\": \"]\"}], \"l\": [1,\n 2, true]}}",
       as((Nested *)nullptr),
       "at key \"n\"\n\nCaused by:\n    0: at key \"skip\"\n    1: at index 1\n    2: invalid "
       "type: map, "
       "expected an integer at line 1, column 32"},
      // A repeated name: the value that is read is the last one.
      {R"({"x": 1, "y": 2, "x": [3]})", as((Map *)nullptr),
       "at key \"x\"\n\nCaused by:\n    invalid type: sequence, expected an integer at line 1, "
       "column 23"},
  };
  for (const Case &c : cases) {
    auto result = c.read(c.text);
    ASSERT_FALSE(result.ok()) << c.text;
    EXPECT_EQ(result.error().report(), c.report) << c.text;
  }

  // Converting a value already read has no text to point into.
  auto from_value = from_json<Map>(OrderedJson::array());
  EXPECT_EQ(from_value.error().report(), "invalid type: sequence, expected a map");

  // Parsing fails before conversion begins, so the position is the reader's own: column 9 is one
  // past the eight bytes given. Only the start of the message is compared, which also requires the
  // library's bracketed tag to be gone.
  auto malformed = from_json_text<Map>(R"({"a": 1,)");
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().message().rfind("parse error at line 1, column 9", 0), 0u)
      << malformed.error().message();
}

TEST(Toml, OptionalSetsWriteInOrder) {
  // An absent set writes no key, while an empty one writes an empty array, so the two stay
  // distinguishable in the table.
  toml::table table;
  write_toml_set<std::string>(table, "enabled-ignores", std::nullopt);
  EXPECT_FALSE(table.contains("enabled-ignores"));

  write_toml_set<std::string>(table, "empty", SmallSet<std::string>());
  ASSERT_NE(table["empty"].as_array(), nullptr);
  EXPECT_TRUE(table["empty"].as_array()->empty());

  write_toml_set<std::string>(table, "enabled-ignores", SmallSet<std::string>{"type", "torvane"});
  std::ostringstream out;
  out << table;
  EXPECT_NE(out.str().find(R"(enabled-ignores = [ 'type', 'torvane' ])"), std::string::npos)
      << out.str();

  auto parsed = toml::parse(out.str());
  auto back = read_toml_set<std::string>(parsed, "enabled-ignores");
  ASSERT_TRUE(back.ok());
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(members(**back), (Strings{"type", "torvane"}));
  // A missing key is a successful read of an absent set, not an error.
  auto missing = read_toml_set<std::string>(parsed, "absent");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

TEST(Toml, ReadErrors) {
  auto table = toml::parse(R"(
    one = "type"
    mixed = ["a", 2]
    twice = ["a", "b", "a"]
  )");
  // A key that is present with the wrong kind is an error, unlike a missing one. TOML reports name
  // just the kind found, with no value or position.
  EXPECT_EQ(read_toml_set<std::string>(table, "one").error().report(),
            "at key `one`\n\nCaused by:\n    invalid type: string, expected a sequence");
  EXPECT_EQ(read_toml_set<std::string>(table, "mixed").error().root_cause(),
            "invalid type: integer, expected a string");
  // Three elements become two: the later "a" is dropped without an error.
  auto twice = read_toml_set<std::string>(table, "twice");
  ASSERT_TRUE(twice.ok());
  EXPECT_EQ(members(**twice), (Strings{"a", "b"}));
}

} // namespace
} // namespace torvane
