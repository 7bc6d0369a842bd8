/*
 * Checks the glob readers against small TOML and JSON documents, then the TOML writer against
 * exact text. Refusals are compared word for word, so a change to a message in the readers shows
 * up here. The last test parses the written text again, which ties the writer and the reader
 * together.
 */
#include "graph/glob_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace torvane {
namespace {

using nlohmann::json;

toml::table parse_toml(std::string_view text) { return toml::parse(text); }

TEST(GlobConfig, TomlLists) {
  toml::table doc = parse_toml(R"(
project-includes = ["src", "tests/**"]
empty = []
lone = "src/*.py"
number = 5
float = 2.0
flag = true
table = { a = 1 }
when = 1979-05-27T07:32:00Z
)");
  auto includes = globs_from_toml(*doc.get("project-includes"));
  ASSERT_TRUE(includes.ok());
  EXPECT_EQ(includes->to_string(), "[src, tests/**/*]");
  EXPECT_TRUE(globs_from_toml(*doc.get("empty"))->empty());
  struct Case {
    const char *key;
    const char *message;
  };
  // The reads leave `value_tree` at its default of false, so the date-time under `when` is
  // described as "map", just like a real table.
  for (const Case &c : {Case{"lone", "invalid type: string \"src/*.py\", expected a sequence"},
                        Case{"number", "invalid type: integer `5`, expected a sequence"},
                        Case{"float", "invalid type: floating point `2.0`, expected a sequence"},
                        Case{"flag", "invalid type: boolean `true`, expected a sequence"},
                        Case{"table", "invalid type: map, expected a sequence"},
                        Case{"when", "invalid type: map, expected a sequence"}}) {
    auto r = globs_from_toml(*doc.get(c.key));
    // Stops before `error()` is asked of a success, and names the key that was wrongly accepted.
    ASSERT_FALSE(r.ok()) << c.key;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // A single glob refuses a one-element array.
  toml::table one = parse_toml(R"(matches = ["a/*.py"])");
  EXPECT_EQ(glob_from_toml(*one.get("matches")).error().message(),
            "invalid type: sequence, expected glob");
  // In a merged value tree a date-time passes as its text.
  EXPECT_TRUE(glob_from_toml(*doc.get("when"), /*value_tree=*/true).ok());
}

TEST(GlobConfig, JsonForms) {
  json settings = json::parse(R"({"extraProjectExcludes": null, "bad": [null], "ok": ["a/**"],
                                   "broken": ["[x"]})");
  // `operator[]` on a non-const JSON object inserts null for a key it lacks, so a misspelled name
  // here would also read as unset.
  auto unset = optional_globs_from_json(settings["extraProjectExcludes"]);
  ASSERT_TRUE(unset.ok());
  EXPECT_FALSE(*unset);
  // Only a null in place of the whole list means unset. Here the array itself is accepted, and its
  // null element is what gets refused.
  EXPECT_EQ(optional_globs_from_json(settings["bad"]).error().message(),
            "invalid type: null, expected glob");
  EXPECT_EQ((*optional_globs_from_json(settings["ok"]))->to_string(), "[a/**/*]");
  // The bracket in `[x` is never closed, so the value has the right kind but the pattern fails to
  // parse.
  EXPECT_EQ(globs_from_json(settings["broken"]).error().message(),
            "Failed to deserialize as Glob: While constructing glob pattern from [x");
  // This builds a JSON string holding x"y rather than parsing text. The message must show the
  // inner quote escaped.
  EXPECT_EQ(globs_from_json(json("x\"y")).error().message(),
            "invalid type: string \"x\\\"y\", expected a sequence");
  EXPECT_EQ(globs_from_json(json(1.5)).error().message(),
            "invalid type: floating point `1.5`, expected a sequence");
}

TEST(GlobConfig, WritingBack) {
  // The second pattern holds a space and quotes, so the output also proves the escaping.
  Globs two = *Globs::parse({"src/**", "a b/\"q\".py"});
  std::string pretty;
  write_globs_toml(pretty, "project-excludes", two, true);
  EXPECT_EQ(pretty, "project-excludes = [\n    \"src/**/*\",\n    \"a b/\\\"q\\\".py\",\n]\n");
  std::string compact;
  write_globs_toml(compact, "project-excludes", two, false);
  EXPECT_EQ(compact, "project-excludes = [\"src/**/*\", \"a b/\\\"q\\\".py\"]\n");
  std::string one;
  // Pretty mode is on, yet a single pattern stays on one line.
  write_globs_toml(one, "project-includes", *Globs::parse({"src"}), true);
  EXPECT_EQ(one, "project-includes = [\"src\"]\n");
  std::string unset;
  write_optional_globs_toml(unset, "includes", std::nullopt, true);
  EXPECT_EQ(unset, "");
  // What is written reads back to the same globs.
  toml::table back = parse_toml(pretty);
  // Parsing the pretty form also covers its trailing comma and escaped quotes.
  EXPECT_EQ(*globs_from_toml(*back.get("project-excludes")), two);
  EXPECT_EQ(globs_to_toml(two).size(), 2u);
}

} // namespace
} // namespace torvane
