/*
 * Checks the code table and the merging of code lists with switches. Expected results are written
 * as name and severity pairs, which table_of turns into the same optional table that
 * make_error_config returns, so both sides compare directly.
 */
#include "config/migration/mypy/error_codes.h"

#include <gtest/gtest.h>

namespace torvane::migration {
namespace {

// Dereferences the lookup unchecked, so names used in the cases must be existing error kinds.
ErrorKind kind(std::string_view name) { return *find_error_kind(name); }

using Entries = std::vector<std::pair<std::string_view, Severity>>;

std::optional<ErrorDisplayConfig> table_of(const Entries &entries) {
  // Mirrors make_error_config, which gives no table at all instead of an empty one.
  if (entries.empty()) return std::nullopt;
  ErrorDisplayConfig t;
  for (const auto &[name, severity] : entries) t.insert(kind(name), severity);
  return t;
}

TEST(MypyErrorCodes, EveryCodeNamesKnownKinds) {
  EXPECT_EQ(known_mypy_codes().size(), 45u);
  for (std::string_view code : known_mypy_codes()) {
    // This code is recognised but maps to no kind, so it is the one exception to the rule tested
    // here.
    if (code != "annotation-unchecked") {
      EXPECT_FALSE(code_to_kind(code).empty()) << code;
    }
  }
  // Matching is case-sensitive, so the upper-case spelling counts as unknown.
  EXPECT_TRUE(code_to_kind("ATTR-DEFINED").empty());
}

TEST(MypyErrorCodes, MakeErrorConfig) {
  using V = std::vector<std::string>;
  MypyErrorFlags strict;
  strict.strict = true;
  MypyErrorFlags untyped;
  untyped.disallow_untyped_defs = true;
  MypyErrorFlags casts;
  casts.warn_redundant_casts = true;
  MypyErrorFlags note;
  note.report_deprecated_as_note = true;
  MypyErrorFlags redefinition;
  redefinition.allow_redefinition = true;
  // One row per rule: the first two cover a kind reached by both lists, and later ones show a
  // switch overriding a list, as where a disabled "no-untyped-def" still ends as Error.
  struct Case {
    std::optional<MypyErrorFlags> flags;
    V disabled;
    V enabled;
    Entries expected;
  } cases[] = {
      {std::nullopt, {"attr-defined"}, {"attr-defined"}, {{"missing-attribute", Severity::Error}}},
      {std::nullopt, {"attr-defined"}, {"union-attr"}, {{"missing-attribute", Severity::Error}}},
      {std::nullopt,
       {},
       {"index"},
       {{"bad-index", Severity::Error}, {"unsupported-operation", Severity::Error}}},
      {untyped,
       {"no-untyped-def"},
       {},
       {{"implicit-any-parameter", Severity::Error}, {"unannotated-return", Severity::Error}}},
      {casts, {}, {"redundant-cast"}, {{"redundant-cast", Severity::Warn}}},
      {strict,
       {},
       {},
       {{"no-any-return", Severity::Error},
        {"redundant-cast", Severity::Warn},
        {"implicit-any-parameter", Severity::Error},
        {"unannotated-return", Severity::Error},
        {"implicit-any", Severity::Error},
        {"method-assign", Severity::Error}}},
      {note, {}, {"deprecated"}, {{"deprecated", Severity::Info}}},
      {note, {}, {}, {}},
      {note, {"deprecated"}, {}, {{"deprecated", Severity::Ignore}}},
      {redefinition, {}, {}, {{"redefinition", Severity::Ignore}}},
      {MypyErrorFlags{}, {"annotation-unchecked", "no-such-code"}, {}, {}},
      {std::nullopt, {}, {"Attr-Defined"}, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(make_error_config(c.flags, c.disabled, c.enabled), table_of(c.expected));
  }
}

} // namespace
} // namespace torvane::migration
