// Tests of the per-scope severity map: lookups through aliases and parents, preset merging, and
// the `[errors]` table in TOML and JSON.

#include "config/error.h"
#include "config/error_io.h"
#include "config/testing/print.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace torvane {

namespace {

using K = ErrorKind;
using S = Severity;

// An empty map still answers every lookup: severity() falls back to the kind's own default when no
// entry is found, so callers never have to fill the map first.
TEST(ErrorDisplayConfig, EmptyMapGivesEveryDefault) {
  const ErrorDisplayConfig empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.begin(), empty.end());
  for (ErrorKind kind : all_error_kinds()) {
    EXPECT_EQ(empty.severity(kind), default_severity(kind)) << to_name(kind);
  }
}

// Lookup prefers a kind's own entry over its parent's. The param-name kind reads Ignore through
// BadOverride until it gets Warn of its own. The mutable-attribute sibling still reads Ignore
// afterwards, so insert writes one key and does not spread to related kinds.
TEST(ErrorDisplayConfig, ParentEntryReachesSubKindsUnlessTheyHaveTheirOwn) {
  ErrorDisplayConfig config{{K::BadOverride, S::Ignore}};
  EXPECT_EQ(config.severity(K::BadOverrideMutableAttribute), S::Ignore);
  EXPECT_EQ(config.severity(K::BadOverrideParamName), S::Ignore);
  config.insert(K::BadOverrideParamName, S::Warn);
  EXPECT_EQ(config.severity(K::BadOverrideParamName), S::Warn);
  EXPECT_EQ(config.severity(K::BadOverrideMutableAttribute), S::Ignore);
}

TEST(ErrorDisplayConfig, AliasOutranksParent) {
  // UnannotatedAttribute is the alias of ImplicitAnyAttribute, so its entry is found when the
  // successor has none of its own.
  const ErrorDisplayConfig alias_only{{K::UnannotatedAttribute, S::Error}};
  EXPECT_EQ(alias_only.severity(K::ImplicitAnyAttribute), S::Error);

  // ImplicitAnyAttribute can now be reached two ways: Error through its alias and Warn through its
  // parent. The alias must win. The lambda and parameter kinds have no alias entry here, so the
  // parent's Warn applies to them.
  const ErrorDisplayConfig both{{K::UnannotatedAttribute, S::Error}, {K::ImplicitAny, S::Warn}};
  EXPECT_EQ(both.severity(K::ImplicitAnyAttribute), S::Error);
  EXPECT_EQ(both.severity(K::ImplicitAnyLambda), S::Warn);
  EXPECT_EQ(both.severity(K::ImplicitAnyParameter), S::Warn);
}

TEST(ErrorDisplayConfig, RelationsAreFollowedOneStepOnly) {
  // `bad-param-name-override` is the alias of `bad-override-param-name`, whose parent is
  // `bad-override`: the alias reaches only its successor, not the successor's parent or siblings.
  const ErrorDisplayConfig config{{K::BadParamNameOverride, S::Warn}};
  EXPECT_EQ(config.severity(K::BadOverrideParamName), S::Warn);
  // Error is what these two kinds have without any entry. The configured Warn differs from it, so
  // a lookup that followed a second step would show up here.
  EXPECT_EQ(config.severity(K::BadOverride), S::Error);
  EXPECT_EQ(config.severity(K::BadOverrideMutableAttribute), S::Error);
  // A sub-kind without an entry anywhere keeps its own default, not its parent's.
  EXPECT_EQ(ErrorDisplayConfig().severity(K::NonExhaustiveMatchOpenType), S::Ignore);
}

// A kind's own entry hides its parent's, so a plain key-by-key merge would keep
// NoAnyReturnExplicit at Error and the override NoAnyReturn = Ignore would never reach it. The
// merge therefore drops base entries that an override governs through a relation, and the later
// lookup finds Ignore through the parent.
TEST(ErrorDisplayConfig, MergeRemovesBaseEntriesThatOverridesReachThroughRelations) {
  ErrorDisplayConfig preset{{K::NoAnyReturnExplicit, S::Error}};
  preset.merge_user_overrides(ErrorDisplayConfig{{K::NoAnyReturn, S::Ignore}});
  EXPECT_FALSE(preset.contains(K::NoAnyReturnExplicit));
  EXPECT_EQ(preset.severity(K::NoAnyReturnExplicit), S::Ignore);
  EXPECT_EQ(preset.severity(K::NoAnyReturnImplicit), S::Ignore);

  // An override under the deprecated name reaches the successor set by the base.
  ErrorDisplayConfig base{{K::ImplicitAnyAttribute, S::Error}, {K::BadReturn, S::Warn}};
  base.merge_user_overrides(ErrorDisplayConfig{{K::UnannotatedAttribute, S::Info}});
  // The successor's own entry is gone, and Info is found through the alias instead. BadReturn is
  // unrelated to the override and keeps its Warn, so only related entries are removed.
  EXPECT_FALSE(base.contains(K::ImplicitAnyAttribute));
  EXPECT_EQ(base.severity(K::ImplicitAnyAttribute), S::Info);
  EXPECT_EQ(base.get(K::BadReturn), S::Warn);
}

// Removal works from parent to sub-kind, not upwards. Overriding ImplicitAnyLambda replaces Error
// with Hint under that key, while ImplicitAny = Warn must stay because other sub-kinds still
// depend on it.
TEST(ErrorDisplayConfig, MergingASubKindLeavesTheParentEntry) {
  ErrorDisplayConfig base{{K::ImplicitAny, S::Warn}, {K::ImplicitAnyLambda, S::Error}};
  const ErrorDisplayConfig overrides{{K::ImplicitAnyLambda, S::Hint},
                                     {K::ImplicitAnyParameter, S::Info}};
  base.merge_user_overrides(overrides);
  EXPECT_EQ(base, (ErrorDisplayConfig{{K::ImplicitAny, S::Warn},
                                      {K::ImplicitAnyLambda, S::Hint},
                                      {K::ImplicitAnyParameter, S::Info}}));
  // This kind has no entry in either map, so its Warn shows that the parent entry survived the
  // merge.
  EXPECT_EQ(base.severity(K::ImplicitAnyEmptyContainer), S::Warn);
  // The overrides are only read.
  EXPECT_EQ(overrides.size(), 2u);
}

// What counts as set is an entry under exactly this kind, as get() sees it. An entry for a
// sub-kind does not block the default.
TEST(ErrorDisplayConfig, SetDefaultSeverityOnlyWhenTheKindItselfIsUnset) {
  ErrorDisplayConfig set{{K::PytorchEfficiencyLints, S::Error}};
  set.set_default_severity(K::PytorchEfficiencyLints, S::Warn);
  EXPECT_EQ(set.get(K::PytorchEfficiencyLints), S::Error);

  // The parent has no entry, so Warn is added for it. The Cuda kind then picks up Warn through the
  // parent, while the item-call kind keeps the Error it was given directly.
  ErrorDisplayConfig sub_only{{K::PytorchEfficiencyLintItemCall, S::Error}};
  sub_only.set_default_severity(K::PytorchEfficiencyLints, S::Warn);
  EXPECT_EQ(sub_only.get(K::PytorchEfficiencyLints), S::Warn);
  EXPECT_EQ(sub_only.severity(K::PytorchEfficiencyLintCudaCall), S::Warn);
  EXPECT_EQ(sub_only.severity(K::PytorchEfficiencyLintItemCall), S::Error);
}

// insert() and remove() both return the value that was there before, or nullopt if there was none.
// Inserting an existing key replaces its value without growing the map, hence a size of 2 after
// three inserts.
TEST(ErrorDisplayConfig, MapOperationsAndValueSemantics) {
  ErrorDisplayConfig config;
  EXPECT_EQ(config.insert(K::VarianceMismatch, S::Error), std::nullopt);
  EXPECT_EQ(config.insert(K::AbstractMethodCall, S::Hint), std::nullopt);
  EXPECT_EQ(config.insert(K::VarianceMismatch, S::Ignore), S::Error);
  EXPECT_EQ(config.size(), 2u);

  // The copy is taken while both entries exist. Removing from the original must leave it at two
  // entries, so the two maps cannot share mutable state.
  const ErrorDisplayConfig copy = config;
  EXPECT_EQ(config.remove(K::VarianceMismatch), S::Ignore);
  EXPECT_EQ(config.remove(K::VarianceMismatch), std::nullopt);
  EXPECT_EQ(config.size(), 1u);
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_NE(config, copy);

  // Iteration does not follow insertion order: VarianceMismatch was inserted first but comes out
  // second.
  std::vector<std::pair<ErrorKind, Severity>> entries(copy.begin(), copy.end());
  EXPECT_EQ(entries, (std::vector<std::pair<ErrorKind, Severity>>{
                         {K::AbstractMethodCall, S::Hint}, {K::VarianceMismatch, S::Ignore}}));
}

// ---------------------------------------------------------------------------------------------
// The [errors] table

std::string all_kind_names() {
  // Builds the tail of the message for a key that resembles no kind, in the form: one of `a`, `b`,
  // `c`.
  std::string out = "one of ";
  for (ErrorKind kind : all_error_kinds()) {
    // The separator is skipped for AbstractMethodCall alone, so the text is well formed only while
    // that kind comes first in all_error_kinds(). With another kind in front, the list would begin
    // with a comma.
    if (kind != K::AbstractMethodCall) out += ", ";
    out += "`" + std::string(to_name(kind)) + "`";
  }
  return out;
}

// Converts the `errors` node of a complete TOML document. The key must be present, since the
// result of get() is dereferenced at once. Its value need not be a table, which lets the tests
// pass in `errors = 3`.
Result<ErrorDisplayConfig> read_errors_table(std::string_view toml_text) {
  const toml::table doc = toml::parse(toml_text);
  return error_display_config_from_toml(*doc.get("errors"));
}

// One accepted or refused entry. Whether `severity` holds a value selects the branch: accepted
// rows compare `kind` and `severity` and ignore `error`, while refused rows compare `error` and
// ignore `kind`.
struct EntryCase {
  std::string_view entry; // one line of the [errors] table
  ErrorKind kind;
  std::optional<Severity> severity; // none: refused with `error`
  std::string error;
};

TEST(ErrorsTable, EntryValues) {
  const std::string unknown_warning =
      "unknown variant `warning`, expected one of `ignore`, `hint`, `info`, `warn`, `error` at "
      "line 1 column 9";
  // `true` is not one fixed level: it gives Error for bad-return but Info for reveal-type. `false`
  // gives Ignore. Values that are neither string nor boolean are refused and echoed in JSON form,
  // so a TOML date appears as a quoted string.
  const EntryCase cases[] = {
      {"bad-return = \"warn\"", K::BadReturn, S::Warn, ""},
      {"bad-return = true", K::BadReturn, S::Error, ""},
      {"reveal-type = true", K::RevealType, S::Info, ""},
      {"explicit-any = true", K::ExplicitAny, S::Error, ""},
      {"bad-return = false", K::BadReturn, S::Ignore, ""},
      {"unannotated-attribute = \"error\"", K::UnannotatedAttribute, S::Error, ""},
      // A TOML string holding a JSON escape: the escape takes its JSON meaning.
      {R"(bad-return = "w\\u0061rn")", K::BadReturn, S::Warn, ""},
      {"bad-return = \"warning\"", K::BadReturn, std::nullopt, unknown_warning},
      {"bad-return = 'warn\"'", K::BadReturn, std::nullopt,
       "trailing characters at line 1 column 7"},
      {"bad-return = 1", K::BadReturn, std::nullopt, "expected string or boolean, found 1"},
      {"bad-return = 1.5", K::BadReturn, std::nullopt, "expected string or boolean, found 1.5"},
      {"bad-return = [1, \"a\"]", K::BadReturn, std::nullopt,
       "expected string or boolean, found [1,\"a\"]"},
      {"bad-return = { a = 1 }", K::BadReturn, std::nullopt,
       "expected string or boolean, found {\"a\":1}"},
      {"bad-return = 1979-05-27", K::BadReturn, std::nullopt,
       "expected string or boolean, found \"1979-05-27\""},
  };
  for (const EntryCase &c : cases) {
    auto read = read_errors_table("[errors]\n" + std::string(c.entry));
    if (c.severity) {
      ASSERT_TRUE(read.ok()) << c.entry << ": " << read.error().message();
      // Comparing whole maps also proves that nothing else was stored. The deprecated
      // unannotated-attribute stays under its own kind and is not rewritten to its successor.
      EXPECT_EQ(*read, (ErrorDisplayConfig{{c.kind, *c.severity}})) << c.entry;
    } else {
      ASSERT_FALSE(read.ok()) << c.entry;
      EXPECT_EQ(read.error().message(), c.error) << c.entry;
    }
  }
}

TEST(ErrorsTable, UnknownKindsAndNonTables) {
  // Kind names must match exactly, so underscores and camel case are refused just like a typo.
  // Each of these is close enough to one kind to get a single suggestion.
  for (std::string_view key : {"bad-retrun", "bad_return", "BadReturn"}) {
    auto read = read_errors_table("[errors]\n" + std::string(key) + " = \"warn\"");
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_EQ(read.error().message(),
              "unknown variant `" + std::string(key) + "`, did you mean `bad-return`?");
  }
  // With no similar kind to suggest, the message lists all of them instead.
  for (std::string_view key : {"qqqqqqqqqq"}) {
    auto read = read_errors_table("[errors]\n" + std::string(key) + " = \"warn\"");
    ASSERT_FALSE(read.ok()) << key;
    EXPECT_EQ(read.error().message(),
              "unknown variant `" + std::string(key) + "`, expected " + all_kind_names());
  }
  struct Case {
    std::string_view toml;
    std::string error;
  };
  // The whole `errors` value has the wrong type here. Scalars are quoted in the message with their
  // value, while an array is reported only as a sequence.
  const Case cases[] = {
      {"errors = 3", "invalid type: integer `3`, expected a map of error kinds to severity level"},
      {"errors = \"warn\"",
       "invalid type: string \"warn\", expected a map of error kinds to severity level"},
      {"errors = [1]", "invalid type: sequence, expected a map of error kinds to severity level"},
      {"errors = true",
       "invalid type: boolean `true`, expected a map of error kinds to severity level"},
  };
  for (const Case &c : cases) {
    auto read = read_errors_table(c.toml);
    ASSERT_FALSE(read.ok()) << c.toml;
    EXPECT_EQ(read.error().message(), c.error);
  }
}

TEST(ErrorsTable, WholeTableAndRoundTrip) {
  auto read = read_errors_table(R"(
    [errors]
    bad-return = "error"
    implicit-any = true
    unused-import = false
    reveal-type = "hint"
  )");
  ASSERT_TRUE(read.ok()) << read.error().message();
  const ErrorDisplayConfig expected{{K::BadReturn, S::Error},
                                    {K::ImplicitAny, S::Error},
                                    {K::UnusedImport, S::Ignore},
                                    {K::RevealType, S::Hint}};
  EXPECT_EQ(*read, expected);

  // Written as strings and read back, through the TOML text.
  toml::table doc;
  // The writer emits severity names, so the entry read from `implicit-any = true` goes out as a
  // string.
  doc.insert("errors", to_toml_table(expected));
  std::ostringstream text;
  text << toml::toml_formatter(doc, toml::format_flags::indentation);
  auto reread = read_errors_table(text.str());
  ASSERT_TRUE(reread.ok()) << text.str();
  EXPECT_EQ(*reread, expected);
  // The round trip alone could not show this: `implicit-any = true` would also read back as Error.
  // Only the text tells the two forms apart.
  EXPECT_NE(text.str().find("implicit-any = \"error\""), std::string::npos) << text.str();

  EXPECT_TRUE(to_toml_table(ErrorDisplayConfig()).empty());
  // A header without entries is a valid empty map, not an error.
  EXPECT_EQ(*read_errors_table("[errors]"), ErrorDisplayConfig());
}

TEST(ErrorsTable, FromJson) {
  // A repeated key: the later value wins.
  auto read = error_display_config_from_json(nlohmann::json::parse(R"({"bad-return": "warn",
      "explicit-any": true, "bad-return": "info", "deprecated": false})"));
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read,
            (ErrorDisplayConfig{
                {K::BadReturn, S::Info}, {K::ExplicitAny, S::Error}, {K::Deprecated, S::Ignore}}));

  struct Case {
    std::string_view json;
    std::string error;
  };
  // JSON input follows the same rules as TOML, including positions counted within the quoted
  // value: "Error" with its quotes is 7 characters. Severity names are case-sensitive. TOML has no
  // null, so only this reader meets it, and it is refused both as an entry and as the whole
  // document.
  const Case cases[] = {
      {R"({"bad-return": 1})", "expected string or boolean, found 1"},
      {R"({"bad-return": null})", "expected string or boolean, found null"},
      {R"({"bad-return": {"error": null}})", "expected string or boolean, found {\"error\":null}"},
      {R"({"bad-return": "Error"})",
       "unknown variant `Error`, expected one of `ignore`, `hint`, `info`, `warn`, `error` at line "
       "1 column 7"},
      {R"({"bad_return": "error"})", "unknown variant `bad_return`, did you mean `bad-return`?"},
      {R"(["bad-return"])",
       "invalid type: sequence, expected a map of error kinds to severity level"},
      {"null", "invalid type: null, expected a map of error kinds to severity level"},
  };
  for (const Case &c : cases) {
    // Every text in the table is well-formed JSON, so a refusal comes from the conversion and not
    // from the parser.
    auto refused = error_display_config_from_json(nlohmann::json::parse(c.json));
    ASSERT_FALSE(refused.ok()) << c.json;
    EXPECT_EQ(refused.error().message(), c.error) << c.json;
  }
}

} // namespace
} // namespace torvane
