// Tests of severities in JSON and TOML and of another checker's rule levels.

#include "config/error_kind_io.h"
#include "config/testing/print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

namespace torvane {

namespace {

using nlohmann::json;

// Checks the severity readers and the level-or-bool readers against tables of inputs paired with a
// severity or an exact error message. Raw text goes straight to the text reader, while the other
// tests first parse JSON or TOML and hand over the resulting values. Writing is tested by reading
// the output back. The accepted-severity list below is shared by the expected messages, so a
// change to the names or their order shows up in several tests.
const std::string kSeverityList = "one of `ignore`, `hint`, `info`, `warn`, `error`";

toml::table parse_toml(std::string_view text) { return toml::parse(text); }

// A JSON text reads to a severity, or fails with exactly this message.
struct TextCase {
  std::string_view text;
  // Empty means that the text must be refused with `error`; otherwise `error` is unused.
  std::optional<Severity> severity;
  std::string error;
};

TEST(SeverityJson, WholeTextsWithReaderPositions) {
  const TextCase cases[] = {
      {R"("warn")", Severity::Warn, ""},
      {" \t\"error\"\n", Severity::Error, ""},
      {R"({"error": null})", Severity::Error, ""},
      {"{ \"hint\" :\n null }", Severity::Hint, ""},
      {R"("w\u0061rn")", Severity::Warn, ""},
      {R"("warning")", std::nullopt,
       "unknown variant `warning`, expected " + kSeverityList + " at line 1 column 9"},
      {"\n  \"Warn\"", std::nullopt,
       "unknown variant `Warn`, expected " + kSeverityList + " at line 2 column 8"},
      {R"({"warning": null})", std::nullopt,
       "unknown variant `warning`, expected " + kSeverityList + " at line 1 column 10"},
      {R"("info" 1)", std::nullopt, "trailing characters at line 1 column 8"},
      {R"("warn"")", std::nullopt, "trailing characters at line 1 column 7"},
      {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {"3", std::nullopt, "expected value at line 1 column 1"},
      {"[\"warn\"]", std::nullopt, "expected value at line 1 column 1"},
      {R"("warn)", std::nullopt, "EOF while parsing a string at line 1 column 5"},
      {"\"wa\nrn\"", std::nullopt,
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
  };
  for (const TextCase &c : cases) {
    auto read = severity_from_json_text(c.text);
    if (c.severity) {
      // The streamed message is evaluated only if the assertion fails, so `error()` is not called
      // on a successful result.
      ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().message();
      EXPECT_EQ(*read, *c.severity) << c.text;
    } else {
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error().message(), c.error) << c.text;
    }
  }
}

TEST(SeverityJson, MalformedTaggedFormsAreRefusedWithAPosition) {
  for (std::string_view text : {R"({"error": null, "warn": null})", R"({"error": 1})",
                                R"({"error"})", R"({})", R"({"error": null)", R"("\x")"}) {
    auto read = severity_from_json_text(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().message().find(" at line 1 column "), std::string::npos)
        << read.error().message();
  }
}

// Parsed values carry no byte position, so these messages must match without any suffix.
TEST(SeverityJson, ParsedValues) {
  EXPECT_EQ(*severity_from_json(json("info")), Severity::Info);
  EXPECT_EQ(*severity_from_json(json::parse(R"({"error": null})")), Severity::Error);

  auto two = severity_from_json(json::parse(R"({"error": null, "warn": null})"));
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().message(), "invalid value: map, expected map with a single key");
  auto number = severity_from_json(json(2));
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(number.error().message(), "invalid type: integer `2`, expected string or map");
  auto unknown = severity_from_json(json("warning"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "unknown variant `warning`, expected " + kSeverityList);
  auto not_unit = severity_from_json(json::parse(R"({"warn": 0})"));
  ASSERT_FALSE(not_unit.ok());
  EXPECT_EQ(not_unit.error().message(), "invalid type: integer `0`, expected unit");

  // The first `*` opens the Result; what is compared is the optional inside it.
  EXPECT_EQ(*optional_severity_from_json(json(nullptr)), std::nullopt);
  EXPECT_EQ(*optional_severity_from_json(json("hint")), Severity::Hint);
  // A boolean is refused here, though the level-or-bool reader accepts one.
  EXPECT_FALSE(optional_severity_from_json(json(true)).ok());
}

TEST(SeverityJson, WrittenAsItsNameAndReadBack) {
  for (Severity severity : all_severities()) {
    // The conversion goes through the `to_json` overload for severities.
    const json written = severity;
    EXPECT_EQ(written, json(std::string(to_name(severity))));
    // `dump()` adds the quotes, giving the text reader a complete JSON string.
    EXPECT_EQ(*severity_from_json_text(written.dump()), severity);
  }
  EXPECT_EQ(json(ErrorKind::BadReturn), json("bad-return"));
}

TEST(SeverityToml, NamesAndTaggedTables) {
  // The `[section.info]` header makes `section` a table whose single key `info` holds an empty
  // table, which is the tagged form spelled as a header.
  const toml::table doc = parse_toml(R"(
    name = "warn"
    tagged_table = { error = {} }
    tagged_array = { hint = [] }
    [section.info]
  )");
  EXPECT_EQ(*severity_from_toml(*doc.get("name")), Severity::Warn);
  EXPECT_EQ(*severity_from_toml(*doc.get("tagged_table")), Severity::Error);
  EXPECT_EQ(*severity_from_toml(*doc.get("tagged_array")), Severity::Hint);
  EXPECT_EQ(*severity_from_toml(*doc.get("section")), Severity::Info);
}

TEST(SeverityToml, RefusedValues) {
  // `list` is refused because an array counts only as the empty value inside a tagged table, never
  // as the severity itself.
  const toml::table doc = parse_toml(R"(
    upper = "Warn"
    number = 1
    list = ["warn"]
    two = { error = {}, warn = {} }
    full = { error = { x = 1 } }
    unknown = { warning = {} }
  )");
  struct Case {
    std::string_view key;
    std::string error;
  };
  const Case cases[] = {
      {"upper", "unknown variant `Warn`, expected " + kSeverityList},
      {"number", "invalid type: integer `1`, expected string or map"},
      {"list", "invalid type: sequence, expected string or map"},
      {"two", "invalid value: map, expected map with a single key"},
      {"full", "invalid type: map, expected an empty table or array"},
      {"unknown", "unknown variant `warning`, expected " + kSeverityList},
  };
  for (const Case &c : cases) {
    // `get` returns a null pointer for a missing key, so each key in the cases must exist in the
    // document above.
    auto read = severity_from_toml(*doc.get(c.key));
    ASSERT_FALSE(read.ok()) << c.key;
    EXPECT_EQ(read.error().message(), c.error) << c.key;
  }
}

TEST(SeverityToml, WrittenAsAStringAndReadBack) {
  toml::table written;
  written.insert("min-severity", std::string(to_name(Severity::Hint)));
  std::ostringstream text;
  // Configuration files are written with basic (double-quoted) strings.
  text << toml::toml_formatter(written, toml::format_flags::indentation);
  // The formatter ends without a line break, and the comparison is exact.
  EXPECT_EQ(text.str(), "min-severity = \"hint\"");
  const toml::table reread = parse_toml(text.str());
  EXPECT_EQ(*severity_from_toml(*reread.get("min-severity")), Severity::Hint);
}

// An empty `severity` with `refused` false is an accepted null, so the flag is needed to tell that
// from a refusal.
struct LevelCase {
  std::string_view json_text;
  std::optional<Severity> severity; // when `refused` is false
  bool refused = false;
};

TEST(DiagnosticLevelOrBool, FromJson) {
  const LevelCase cases[] = {
      {R"("none")", Severity::Ignore},
      {R"("hint")", Severity::Info},
      {R"("information")", Severity::Info},
      {R"("warning")", Severity::Warn},
      {R"("error")", Severity::Error},
      {"false", Severity::Ignore},
      {"true", Severity::Error},
      {"null", std::nullopt},
      {R"({"warning": null})", Severity::Warn},
      {R"("Warning")", std::nullopt, true},
      {R"("warn")", std::nullopt, true},
      {"2", std::nullopt, true},
      {"[]", std::nullopt, true},
      {R"({"warning": 1})", std::nullopt, true},
      {R"({"warning": null, "error": null})", std::nullopt, true},
  };
  for (const LevelCase &c : cases) {
    // The text is parsed first, so each case must be valid JSON, including those the reader then
    // refuses.
    auto read = diagnostic_level_or_bool_from_json(json::parse(c.json_text));
    if (c.refused) {
      ASSERT_FALSE(read.ok()) << c.json_text;
      EXPECT_EQ(read.error().message(),
                "data did not match any variant of untagged enum DiagnosticLevelOrBool");
    } else {
      ASSERT_TRUE(read.ok()) << c.json_text;
      // Both sides are optionals, so the null case passes only when the reader succeeds with none.
      EXPECT_EQ(*read, c.severity) << c.json_text;
    }
  }
}

TEST(DiagnosticLevelOrBool, FromToml) {
  const toml::table doc = parse_toml(R"(
    reportA = "hint"
    reportB = true
    reportC = false
    reportD = "warning"
    reportE = "Warning"
    reportF = 2
    reportG = { warning = {} }
  )");
  // Compares an optional with a severity; an empty optional would be unequal and fail.
  EXPECT_EQ(*diagnostic_level_or_bool_from_toml(*doc.get("reportA")), Severity::Info);
  EXPECT_EQ(*diagnostic_level_or_bool_from_toml(*doc.get("reportB")), Severity::Error);
  EXPECT_EQ(*diagnostic_level_or_bool_from_toml(*doc.get("reportC")), Severity::Ignore);
  EXPECT_EQ(*diagnostic_level_or_bool_from_toml(*doc.get("reportD")), Severity::Warn);
  // A wrongly capitalised name, a number and a tagged table all end in the same message.
  for (std::string_view key : {"reportE", "reportF", "reportG"}) {
    auto read = diagnostic_level_or_bool_from_toml(*doc.get(key));
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_EQ(read.error().message(),
              "data did not match any variant of untagged enum DiagnosticLevelOrBool");
  }
}

} // namespace
} // namespace torvane
