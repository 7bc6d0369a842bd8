// Tests of the severities and the error-kind catalogue: every kind is checked against tables
// transcribed from the catalogue's published lists (default severities, relations), every name
// round-trips, and the refusals carry their exact texts.

#include "config/error_kind.h"
#include "config/testing/print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace torvane {

namespace {

// The published catalogue, each list in declaration order.
// error: 80 kinds
constexpr std::string_view kErrorKinds[] = {"abstract-method-call",
                                            "assert-type",
                                            "assert-type-unspellable-subtype",
                                            "bad-argument-count",
                                            "bad-argument-type",
                                            "bad-assignment",
                                            "bad-class-definition",
                                            "bad-context-manager",
                                            "bad-dataclass-descriptor",
                                            "bad-dunder-all",
                                            "bad-function-definition",
                                            "bad-index",
                                            "bad-instantiation",
                                            "bad-keyword-argument",
                                            "bad-match",
                                            "bad-override",
                                            "bad-override-mutable-attribute",
                                            "bad-override-param-name",
                                            "bad-param-name-override",
                                            "bad-raise",
                                            "bad-return",
                                            "bad-singledispatch-register",
                                            "bad-specialization",
                                            "bad-typed-dict",
                                            "bad-typed-dict-key",
                                            "bad-unpacking",
                                            "column-schema-mismatch",
                                            "column-type-mismatch",
                                            "duplicate-column",
                                            "incompatible-overload-argument",
                                            "incompatible-overload-residual",
                                            "inconsistent-inheritance",
                                            "inconsistent-overload",
                                            "inconsistent-overload-default",
                                            "internal-error",
                                            "invalid-annotation",
                                            "invalid-argument",
                                            "invalid-inheritance",
                                            "invalid-literal",
                                            "invalid-overload",
                                            "invalid-param-spec",
                                            "invalid-pattern",
                                            "invalid-self-type",
                                            "invalid-sentinel",
                                            "invalid-super-call",
                                            "invalid-syntax",
                                            "invalid-type-alias",
                                            "invalid-type-checking-constant",
                                            "invalid-type-var",
                                            "invalid-type-var-tuple",
                                            "invalid-variance",
                                            "invalid-yield",
                                            "missing-argument",
                                            "missing-attribute",
                                            "missing-import",
                                            "missing-module-attribute",
                                            "missing-source-for-stubs",
                                            "no-access",
                                            "no-matching-overload",
                                            "not-a-type",
                                            "not-async",
                                            "not-callable",
                                            "not-iterable",
                                            "parse-error",
                                            "protocol-implicitly-defined-attribute",
                                            "read-only",
                                            "redefinition",
                                            "regex",
                                            "unannotated-protocol-member",
                                            "unbound-name",
                                            "unexpected-keyword",
                                            "unexpected-positional-argument",
                                            "unimported-directive",
                                            "unknown-column",
                                            "unknown-name",
                                            "unsafe-overlap",
                                            "unsupported",
                                            "unsupported-delete",
                                            "unsupported-operation",
                                            "unused-coroutine"};
// warn: 25 kinds
constexpr std::string_view kWarnKinds[] = {"attribute-assign-on-never",
                                           "coverage-missing",
                                           "coverage-partial",
                                           "deprecated",
                                           "direct-abstract-base-instantiation",
                                           "division-by-zero",
                                           "fallback-search-path-relative-import",
                                           "implicit-import",
                                           "invalid-decorator",
                                           "misplaced-ignore",
                                           "missing-attribute-patch-target",
                                           "name-mismatch",
                                           "non-convergent-recursion",
                                           "non-exhaustive-match",
                                           "ordered-dataclass-inheritance",
                                           "redundant-cast",
                                           "redundant-condition",
                                           "unnecessary-comparison",
                                           "unnecessary-type-conversion",
                                           "unreachable-except-clause",
                                           "unreachable-match-case",
                                           "unresolvable-dunder-all",
                                           "untyped-import",
                                           "useless-overload-body",
                                           "variance-mismatch"};
// hint: 5 kinds
constexpr std::string_view kHintKinds[] = {"inactive-code", "unreachable", "unused-import",
                                           "unused-parameter", "unused-variable"};
// info: 1 kinds
constexpr std::string_view kInfoKinds[] = {"reveal-type"};
// ignore: 55 kinds
constexpr std::string_view kIgnoreKinds[] = {"empty-body",
                                             "explicit-any",
                                             "explicit-any-use",
                                             "implicit-abstract-class",
                                             "implicit-any",
                                             "implicit-any-attribute",
                                             "implicit-any-empty-container",
                                             "implicit-any-lambda",
                                             "implicit-any-parameter",
                                             "implicit-any-type-argument",
                                             "implicit-bool",
                                             "implicit-reexport",
                                             "implicitly-defined-attribute",
                                             "incompatible-comparison",
                                             "instance-var-assign",
                                             "invalid-abstract-method",
                                             "invalid-cast",
                                             "method-assign",
                                             "missing-override-decorator",
                                             "missing-source",
                                             "missing-super-call",
                                             "no-any-return",
                                             "no-any-return-explicit",
                                             "no-any-return-implicit",
                                             "non-exhaustive-match-open-type",
                                             "not-required-key-access",
                                             "open-unpacking",
                                             "partially-unknown-type",
                                             "possibly-uninitialized-attribute",
                                             "potential-bad-keyword-argument",
                                             "protected-access",
                                             "pytorch-efficiency-lint-cuda-call",
                                             "pytorch-efficiency-lint-item-call",
                                             "pytorch-efficiency-lint-print-tensor",
                                             "pytorch-efficiency-lint-redundant-to-call",
                                             "pytorch-efficiency-lints",
                                             "string-as-iterable",
                                             "unannotated-attribute",
                                             "unannotated-parameter",
                                             "unannotated-return",
                                             "uninitialized-instance-variable",
                                             "unknown-argument-type",
                                             "unknown-attribute-access",
                                             "unknown-attribute-type",
                                             "unknown-base-class",
                                             "unknown-from-error",
                                             "unknown-return-type",
                                             "unknown-variable-type",
                                             "unsupported-dynamic-base",
                                             "untyped-class-decorator",
                                             "untyped-function-decorator",
                                             "untyped-namedtuple",
                                             "unused-call-result",
                                             "unused-ignore",
                                             "unused-type-ignore"};
// One expected row for a kind that has a parent, a deprecated alias or both. Kinds without a row
// are expected to have neither, so leaving a row out is itself a statement that the tests check.
struct Relation {
  std::string_view kind;
  std::string_view parent; // empty: none
  std::string_view alias;  // empty: none
};
// Nineteen rows, of which three fill both columns: `bad-override-param-name`,
// `implicit-any-attribute` and `implicit-any-parameter`. The suppression-name counts further down
// follow from these numbers, so they must change together.
constexpr Relation kRelations[] = {
    {"assert-type-unspellable-subtype", "assert-type", ""},
    {"bad-override-mutable-attribute", "bad-override", ""},
    {"bad-override-param-name", "bad-override", "bad-param-name-override"},
    {"direct-abstract-base-instantiation", "bad-instantiation", ""},
    {"implicit-any-attribute", "implicit-any", "unannotated-attribute"},
    {"implicit-any-empty-container", "implicit-any", ""},
    {"implicit-any-lambda", "implicit-any", ""},
    {"implicit-any-parameter", "implicit-any", "unannotated-parameter"},
    {"implicit-any-type-argument", "implicit-any", ""},
    {"incompatible-overload-argument", "", "incompatible-overload-residual"},
    {"missing-attribute-patch-target", "missing-attribute", ""},
    {"no-any-return-explicit", "no-any-return", ""},
    {"no-any-return-implicit", "no-any-return", ""},
    {"non-exhaustive-match-open-type", "non-exhaustive-match", ""},
    {"ordered-dataclass-inheritance", "invalid-inheritance", ""},
    {"pytorch-efficiency-lint-cuda-call", "pytorch-efficiency-lints", ""},
    {"pytorch-efficiency-lint-item-call", "pytorch-efficiency-lints", ""},
    {"pytorch-efficiency-lint-print-tensor", "pytorch-efficiency-lints", ""},
    {"pytorch-efficiency-lint-redundant-to-call", "pytorch-efficiency-lints", ""},
};

// Pairs a default severity with its list of names. The span lets arrays of different lengths share
// one type; it does not own them, so they must have static storage as above.
struct SeverityList {
  Severity severity;
  std::span<const std::string_view> names;
};
// The five lists must not overlap and together hold 80 + 25 + 5 + 1 + 55 = 166 names, the size of
// the catalogue.
const SeverityList kSeverityLists[] = {
    {Severity::Error, kErrorKinds}, {Severity::Warn, kWarnKinds},     {Severity::Hint, kHintKinds},
    {Severity::Info, kInfoKinds},   {Severity::Ignore, kIgnoreKinds},
};

// Every published name in byte order: the expected declaration order.
std::vector<std::string_view> published_names_sorted() {
  std::vector<std::string_view> names;
  for (const SeverityList &list : kSeverityLists) {
    names.insert(names.end(), list.names.begin(), list.names.end());
  }
  // Views compare byte by byte and a prefix sorts first, so `bad-override` comes before
  // `bad-override-mutable-attribute`. Duplicates are kept here, and a test looks for them.
  std::sort(names.begin(), names.end());
  return names;
}

// Builds the tail of the unknown-variant message from the published lists rather than from the
// catalogue under test, so a wrong name or order there cannot hide. It starts "one of
// `abstract-method-call`, `assert-type`".
std::string expected_kind_list() {
  std::string out = "one of ";
  bool first = true;
  for (std::string_view name : published_names_sorted()) {
    if (!first) out += ", ";
    first = false;
    out += "`" + std::string(name) + "`";
  }
  return out;
}

ErrorKind kind(std::string_view name) {
  auto found = find_error_kind(name);
  // A non-fatal check, because the fatal assertions of GoogleTest work only in functions returning
  // void. An unknown name marks the test as failed and carries on with `InternalError`.
  EXPECT_TRUE(found.has_value()) << name;
  return found.value_or(ErrorKind::InternalError);
}

// Follows `next` from the first kind to the last and compares the walk with `all_error_kinds()`,
// so the two ways of listing the kinds must agree.
TEST(ErrorKindCatalogue, WalkVisitsEveryKindOnceInNumberOrder) {
  EXPECT_EQ(kErrorKindCount, 166u);
  std::vector<ErrorKind> walked;
  for (std::optional<ErrorKind> at = ErrorKind::AbstractMethodCall; at; at = next(*at)) {
    // Before the push, the vector's size is the number of kinds already seen, which is the index
    // this one must have. A skipped or repeated kind fails here.
    EXPECT_EQ(index_of(*at), walked.size());
    walked.push_back(*at);
  }
  // Fatal, because `front()` and `back()` on an empty vector are undefined.
  ASSERT_EQ(walked.size(), 166u);
  EXPECT_EQ(to_name(walked.front()), "abstract-method-call");
  EXPECT_EQ(to_name(walked.back()), "variance-mismatch");
  EXPECT_EQ(walked.back(), ErrorKind::VarianceMismatch);
  // The form with both end iterators also compares lengths, so a shorter or longer list is unequal
  // rather than read past its end.
  EXPECT_TRUE(
      std::equal(walked.begin(), walked.end(), all_error_kinds().begin(), all_error_kinds().end()));
}

// Ties each enumerator's number to the position of its name in the sorted published lists. A new
// kind must therefore be declared at its sorted place, which moves the numbers of all kinds after
// it.
TEST(ErrorKindCatalogue, NumbersFollowByteOrderOfThePublishedNames) {
  const std::vector<std::string_view> sorted = published_names_sorted();
  // Fatal, so that the loop below never turns an out-of-range number into a kind.
  ASSERT_EQ(sorted.size(), kErrorKindCount);
  // A set drops repeats. A name listed twice while another is missing would still give 166 entries
  // in the vector, but fewer here.
  EXPECT_EQ(std::set<std::string_view>(sorted.begin(), sorted.end()).size(), kErrorKindCount)
      << "a published name appears in two severity lists";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // The cast relies on the numbers running from 0 without gaps.
    EXPECT_EQ(to_name(static_cast<ErrorKind>(i)), sorted[i]) << "kind number " << i;
  }
}

TEST(ErrorKindCatalogue, DefaultSeveritiesMatchThePublishedLists) {
  std::map<Severity, std::size_t> counts;
  // `operator[]` starts a new severity at zero, so no set-up is needed. A severity that no kind
  // uses would also read as zero below.
  for (ErrorKind k : all_error_kinds()) ++counts[default_severity(k)];
  EXPECT_EQ(counts[Severity::Error], 80u);
  EXPECT_EQ(counts[Severity::Warn], 25u);
  EXPECT_EQ(counts[Severity::Hint], 5u);
  EXPECT_EQ(counts[Severity::Info], 1u);
  EXPECT_EQ(counts[Severity::Ignore], 55u);
  // The totals alone would miss two kinds that had swapped severities, so each name is also
  // checked against its own list.
  for (const SeverityList &list : kSeverityLists) {
    for (std::string_view name : list.names) {
      EXPECT_EQ(default_severity(kind(name)), list.severity) << name;
    }
  }
  EXPECT_EQ(default_severity(ErrorKind::RevealType), Severity::Info);
}

// Checks parents and aliases in both directions: the listed relations must exist, and kinds
// outside the table must have none.
TEST(ErrorKindCatalogue, RelationsMatchThePublishedTable) {
  // Holds pointers into `kRelations`, which has static storage, so they stay valid for the whole
  // test.
  std::map<std::string_view, const Relation *> by_kind;
  for (const Relation &relation : kRelations) by_kind[relation.kind] = &relation;
  // A kind listed in two rows would overwrite its earlier entry and leave fewer than 19.
  ASSERT_EQ(by_kind.size(), 19u);
  for (ErrorKind k : all_error_kinds()) {
    auto found = by_kind.find(to_name(k));
    // A missing row is turned into an empty name, so it takes the same path below as a row with an
    // empty column.
    const std::string_view parent = found == by_kind.end() ? "" : found->second->parent;
    const std::string_view alias = found == by_kind.end() ? "" : found->second->alias;
    if (parent.empty()) {
      EXPECT_FALSE(parent_kind(k).has_value()) << to_name(k);
    } else {
      // Compares an optional with a kind, so a missing parent fails as unequal instead of being
      // dereferenced.
      EXPECT_EQ(parent_kind(k), kind(parent)) << to_name(k);
    }
    if (alias.empty()) {
      EXPECT_FALSE(deprecated_alias(k).has_value()) << to_name(k);
    } else {
      EXPECT_EQ(deprecated_alias(k), kind(alias)) << to_name(k);
    }
  }
  // A sub-kind's default is its own, not its parent's.
  EXPECT_EQ(default_severity(ErrorKind::DirectAbstractBaseInstantiation), Severity::Warn);
  EXPECT_EQ(default_severity(ErrorKind::BadInstantiation), Severity::Error);
  // Here the sub-kind is off by default while its parent warns, so deriving one default from the
  // other would fail.
  EXPECT_EQ(default_severity(ErrorKind::NonExhaustiveMatchOpenType), Severity::Ignore);
  EXPECT_EQ(default_severity(ErrorKind::NonExhaustiveMatch), Severity::Warn);
}

TEST(ErrorKindCatalogue, AdvisoryKindsAndEditorTags) {
  // Advisory weight and editor tags are separate properties. `RedundantCast` and
  // `UnnecessaryTypeConversion` are advisory without a tag, while `InactiveCode` and `Unreachable`
  // are tagged without being advisory.
  const std::set<ErrorKind> advisory = {
      ErrorKind::Deprecated,   ErrorKind::RedundantCast,   ErrorKind::UnnecessaryTypeConversion,
      ErrorKind::UnusedImport, ErrorKind::UnusedParameter, ErrorKind::UnusedVariable};
  const std::map<ErrorKind, ErrorEditorTag> tagged = {
      {ErrorKind::Deprecated, ErrorEditorTag::Deprecated},
      {ErrorKind::InactiveCode, ErrorEditorTag::Unnecessary},
      {ErrorKind::Unreachable, ErrorEditorTag::Unnecessary},
      {ErrorKind::UnusedImport, ErrorEditorTag::Unnecessary},
      {ErrorKind::UnusedParameter, ErrorEditorTag::Unnecessary},
      {ErrorKind::UnusedVariable, ErrorEditorTag::Unnecessary},
  };
  for (ErrorKind k : all_error_kinds()) {
    // A set's `count` is 0 or 1, so this demands false for the kinds not listed as well as true
    // for the six listed.
    EXPECT_EQ(is_advisory(k), advisory.count(k) == 1) << to_name(k);
    // `weight` and `is_advisory` give the same fact in two forms and must agree for each kind.
    EXPECT_EQ(weight(k), advisory.count(k) ? ErrorWeight::Advisory : ErrorWeight::Hard)
        << to_name(k);
    auto tag = tagged.find(k);
    // A kind missing from the map must report `None`, so a tag added to the catalogue has to be
    // added here too.
    EXPECT_EQ(editor_tag(k), tag == tagged.end() ? ErrorEditorTag::None : tag->second)
        << to_name(k);
  }
}

// The position in the list carries meaning: own name first, then the parent's, then the deprecated
// alias. A kind lacking one of these has a shorter list, not a gap.
TEST(ErrorKindCatalogue, SuppressionNamesAreOwnThenParentThenAlias) {
  using Names = std::vector<std::string_view>;
  // Copies the span into a vector, which can be compared with a literal list and printed on
  // failure.
  auto names = [](ErrorKind k) {
    auto span = suppression_names(k);
    return Names(span.begin(), span.end());
  };
  EXPECT_EQ(names(ErrorKind::BadOverrideParamName),
            (Names{"bad-override-param-name", "bad-override", "bad-param-name-override"}));
  EXPECT_EQ(names(ErrorKind::ImplicitAnyLambda), (Names{"implicit-any-lambda", "implicit-any"}));
  // This kind has an alias but no parent, so the alias moves up to second place.
  EXPECT_EQ(names(ErrorKind::IncompatibleOverloadArgument),
            (Names{"incompatible-overload-argument", "incompatible-overload-residual"}));
  EXPECT_EQ(names(ErrorKind::ImplicitAnyAttribute),
            (Names{"implicit-any-attribute", "implicit-any", "unannotated-attribute"}));
  // Relations count in one direction only. A parent such as `bad-override` does not list its
  // sub-kinds, and an alias such as `unannotated-parameter` does not list the kind that replaced
  // it.
  EXPECT_EQ(names(ErrorKind::BadOverride), (Names{"bad-override"}));
  EXPECT_EQ(names(ErrorKind::UnannotatedParameter), (Names{"unannotated-parameter"}));

  // Derived from the relation table: three rows have both a parent and an alias, the other 16 have
  // one of them, and 166 - 19 = 147 kinds have neither.
  std::map<std::size_t, std::size_t> by_count;
  for (ErrorKind k : all_error_kinds()) ++by_count[suppression_names(k).size()];
  EXPECT_EQ(by_count[3], 3u);
  EXPECT_EQ(by_count[2], 16u);
  EXPECT_EQ(by_count[1], 147u);
}

// Sends each kind through its kebab-case name and back, and its display form through the
// kebab-case converter to the same name.
TEST(ErrorKindCatalogue, EveryNameAndDisplayFormRoundTrips) {
  for (ErrorKind k : all_error_kinds()) {
    const std::string_view name = to_name(k);
    // The optional must hold exactly this kind; an empty one compares unequal.
    EXPECT_EQ(find_error_kind(name), k) << name;
    auto parsed = error_kind_from_name(name);
    ASSERT_TRUE(parsed.ok()) << name;
    EXPECT_EQ(*parsed, k);
    EXPECT_EQ(to_kebab_case(display_form(k)), name);
    // The display form is the name's words, each capitalised, joined.
    std::string camel;
    // Starts true so that the first letter is capitalised too. For `bad-return`, 'b' becomes 'B',
    // the hyphen is dropped and sets the flag again, and 'r' becomes 'R', giving `BadReturn`.
    bool upper = true;
    for (char c : name) {
      if (c == '-') {
        upper = true;
        continue;
      }
      // The subtraction is right only for lower-case ASCII letters, so a name with a word starting
      // with a digit would need a different rule. The cast is there because the arithmetic yields
      // an `int`.
      camel += upper ? static_cast<char>(c - 'a' + 'A') : c;
      upper = false;
    }
    EXPECT_EQ(display_form(k), camel);
  }
  // Names whose word boundaries are easy to get wrong: a one-letter word in `not-a-type`, and
  // `namedtuple` as one word where `typed-dict` and `param-spec` are two.
  EXPECT_EQ(to_name(ErrorKind::NotAType), "not-a-type");
  EXPECT_EQ(to_name(ErrorKind::UntypedNamedtuple), "untyped-namedtuple");
  EXPECT_EQ(display_form(ErrorKind::InvalidParamSpec), "InvalidParamSpec");
  EXPECT_EQ(display_form(ErrorKind::BadTypedDict), "BadTypedDict");
}

// Both spellings sort alike because a hyphen and a capital each come before the lower-case
// letters. `implicit-any` precedes `implicitly-defined-attribute` as '-' is below 'l', and
// `ImplicitAny` precedes `ImplicitlyDefinedAttribute` as 'A' is below 'l'.
TEST(ErrorKindCatalogue, SortingByNameOrDisplayFormGivesDeclarationOrder) {
  std::vector<ErrorKind> by_name(all_error_kinds().begin(), all_error_kinds().end());
  std::vector<ErrorKind> by_display = by_name;
  // The lists start out in declaration order, so they are reversed first; otherwise a sort that
  // did nothing would pass.
  std::reverse(by_name.begin(), by_name.end());
  std::reverse(by_display.begin(), by_display.end());
  std::sort(by_name.begin(), by_name.end(),
            [](ErrorKind a, ErrorKind b) { return to_name(a) < to_name(b); });
  std::sort(by_display.begin(), by_display.end(),
            [](ErrorKind a, ErrorKind b) { return display_form(a) < display_form(b); });
  for (std::size_t i = 0; i < kErrorKindCount; ++i) {
    // After sorting, position i must hold kind number i, which fixes the order completely.
    EXPECT_EQ(index_of(by_name[i]), i);
    EXPECT_EQ(index_of(by_display[i]), i);
  }
}

// Reading is exact: case, underscores, missing hyphens and trailing spaces all matter. The nearby
// name appears only in the message and is never accepted in place of the text given.
TEST(ErrorKindCatalogue, ReadingRefusesEveryOtherSpelling) {
  EXPECT_EQ(*error_kind_from_name("bad-assignment"), ErrorKind::BadAssignment);
  // A deprecated alias is still a kind of its own, so its name reads as itself and not as its
  // replacement.
  EXPECT_EQ(*error_kind_from_name("bad-param-name-override"), ErrorKind::BadParamNameOverride);
  // A spelling near a kind's name is answered with that name; one near none with the list.
  for (std::string_view text :
       {"Bad-assignment", "bad_assignment", "BadAssignment", "bad-assignment ", "bad-asignment"}) {
    auto parsed = error_kind_from_name(text);
    ASSERT_FALSE(parsed.ok()) << text;
    // The refused text is quoted unchanged, so the trailing space of `bad-assignment ` shows
    // inside the backquotes.
    EXPECT_EQ(parsed.error().message(),
              "unknown variant `" + std::string(text) + "`, did you mean `bad-assignment`?");
    // The plain lookup refuses the same spellings, but answers with none instead of a message.
    EXPECT_FALSE(find_error_kind(text).has_value());
  }
  // Neither the empty text nor this run of letters is near a name, so the message lists all the
  // kinds.
  for (std::string_view text : {"", "zzzzzzzz"}) {
    auto parsed = error_kind_from_name(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message(),
              "unknown variant `" + std::string(text) + "`, expected " + expected_kind_list());
    EXPECT_FALSE(find_error_kind(text).has_value());
  }
}

// Bytes that are not UTF-8 cannot match a name, but must still give a message that is valid text.
// Expected replacements are written as EF BF BD, the UTF-8 form of U+FFFD.
TEST(ErrorKindCatalogue, ReadingBytesShowsInvalidUtf8AsReplacementCharacters) {
  EXPECT_EQ(*error_kind_from_bytes("reveal-type"), ErrorKind::RevealType);
  struct Case {
    std::string_view bytes;
    std::string_view shown;
  };
  // A hex escape in C++ takes in all hex digits that follow it. The letters after these escapes,
  // 'n' and 'x', are not hex digits, so each escape ends where intended; keep this in mind when
  // adding cases.
  const Case cases[] = {
      {"bad\xFFname", "bad\xEF\xBF\xBDname"},
      // A truncated three-byte sequence is one maximal subpart: one replacement.
      {"a\xE2\x82", "a\xEF\xBF\xBD"},
      // A lead byte followed by a byte outside its range: the lead alone is replaced.
      {"\xE0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
      {"ok \xF0\x9F\x98\x80", "ok \xF0\x9F\x98\x80"},
  };
  for (const Case &c : cases) {
    auto parsed = error_kind_from_bytes(c.bytes);
    ASSERT_FALSE(parsed.ok());
    // Only the quoted text differs from the ordinary refusal, and well-formed text such as the
    // four-byte character in the last case passes through unchanged.
    EXPECT_EQ(parsed.error().message(),
              "unknown variant `" + std::string(c.shown) + "`, expected " + expected_kind_list());
  }
}

// Tests both ends of the valid range, 0 and 165, and then values beyond it.
TEST(ErrorKindCatalogue, ReadingByIndex) {
  EXPECT_EQ(*error_kind_from_index(0), ErrorKind::AbstractMethodCall);
  EXPECT_EQ(*error_kind_from_index(165), ErrorKind::VarianceMismatch);
  // 166 is the first number out of range and 255 the largest one-byte value. The low 32 bits of 1
  // << 40 are zero, so narrowing before the range check would wrongly accept it as kind 0.
  for (uint64_t index : {uint64_t{166}, uint64_t{255}, uint64_t{1} << 40}) {
    auto parsed = error_kind_from_index(index);
    ASSERT_FALSE(parsed.ok());
    // The whole number must be printed, so a value cut short before formatting fails here as well.
    EXPECT_EQ(parsed.error().message(), "invalid value: integer `" + std::to_string(index) +
                                            "`, expected variant index 0 <= i < 166");
  }
}

// Conversion splits words by letter case, digits and separators. It also handles input that is not
// a kind's display form, including the empty text.
TEST(ErrorKindCatalogue, KebabCaseConversion) {
  struct Case {
    std::string_view camel;
    std::string_view kebab;
  };
  // In `HTTPServer` the run of capitals ends before the 'S' that starts a lower-case word, giving
  // `http-server`, while `ABC` stays one word. Digits form a word of their own, and leading
  // underscores leave no leading hyphen.
  const Case cases[] = {
      {"BadAssignment", "bad-assignment"},
      {"NotAType", "not-a-type"},
      {"UntypedNamedtuple", "untyped-namedtuple"},
      {"HTTPServer", "http-server"},
      {"ABC", "abc"},
      {"Python3Version", "python-3-version"},
      {"snake_case and-kebab", "snake-case-and-kebab"},
      {"__Leading", "leading"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(to_kebab_case(c.camel), c.kebab) << c.camel;
}

// Help texts are prose, but they repeat the parent and alias relations, so both are checked
// against the functions that define them.
TEST(ErrorKindCatalogue, HelpTextsStateTheRelations) {
  for (ErrorKind k : all_error_kinds()) {
    const std::string_view help = help_text(k);
    EXPECT_FALSE(help.empty()) << to_name(k);
    // The published text of `ordered-dataclass-inheritance` does not name its parent.
    if (k == ErrorKind::OrderedDataclassInheritance) continue;
    if (auto parent = parent_kind(k)) {
      // The closing bracket is part of the search: without it `[BadOverride` would also match a
      // text that names `BadOverrideParamName`.
      EXPECT_NE(help.find("This is a sub-kind of [" + std::string(display_form(*parent)) + "]"),
                std::string_view::npos)
          << to_name(k);
    }
  }
  // Each deprecated kind points at the kind that replaced it.
  for (ErrorKind k : all_error_kinds()) {
    // `k` is the replacement and `alias` the old kind, so it is the old kind's help that must name
    // `k`. For `BadOverrideParamName`, the help of `bad-param-name-override` has to begin with the
    // notice.
    auto alias = deprecated_alias(k);
    if (!alias) continue;
    const std::string expected = "DEPRECATED: use [" + std::string(display_form(k)) + "] (`" +
                                 std::string(to_name(k)) + "`) instead.";
    // Compares only the beginning, so more text may follow the notice. A help text shorter than
    // the notice gives a shorter view and fails without throwing.
    EXPECT_EQ(help_text(*alias).substr(0, expected.size()), expected) << to_name(*alias);
  }
  EXPECT_EQ(help_text(ErrorKind::ParseError), "An error related to parsing or syntax");
  // The literal is split after the arrow's bytes because the 'C' of "CPU" is a hex digit and would
  // otherwise become part of the escape `\x92`.
  EXPECT_EQ(help_text(ErrorKind::PytorchEfficiencyLintItemCall),
            "Calling `.item()` on a `torch.Tensor` forces GPU\xE2\x86\x92"
            "CPU synchronization, blocking the training loop until all pending GPU operations "
            "complete. This is a sub-kind of [PytorchEfficiencyLints]");
}

// The values must come in declaration order, since each is compared with the kind whose number
// equals its position.
TEST(ErrorKindCatalogue, CommandLineValuesAreEveryKindWithItsHelp) {
  auto values = error_kind_possible_values();
  // Fatal, because the loop casts positions up to this size to kinds.
  ASSERT_EQ(values.size(), kErrorKindCount);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].name, to_name(static_cast<ErrorKind>(i)));
    EXPECT_EQ(values[i].help, help_text(static_cast<ErrorKind>(i)));
  }
}

// Formatting a kind gives the display form, not the kebab-case name; code that needs the
// configuration spelling must call `to_name`.
TEST(ErrorKindCatalogue, FormatsAsDisplayForm) {
  EXPECT_EQ(fmt::format("{}", ErrorKind::NotAType), "NotAType");
  EXPECT_EQ(fmt::format("[{}]", ErrorKind::BadReturn), "[BadReturn]");
}

// Two threads ask for the same name at once, and both must get a view of the same stored text.
TEST(ErrorKindCatalogue, ConcurrentFirstLookupsShareOneText) {
  // Each thread writes its own element, so the writes do not race with each other.
  std::string_view seen[2];
  std::thread a([&] { seen[0] = to_name(ErrorKind::BadReturn); });
  std::thread b([&] { seen[1] = to_name(ErrorKind::BadReturn); });
  // Both joins must come before the reads below; they make the threads' writes visible here and
  // keep `seen` alive while the threads use it.
  a.join();
  b.join();
  // Compares addresses, not contents: two equal copies of the name would fail here.
  EXPECT_EQ(seen[0].data(), seen[1].data());
  EXPECT_EQ(seen[0], "bad-return");
}

// The order of the severities has meaning, from ignore as the lowest to error as the highest, so
// comparisons and maxima work on the enumeration directly.
TEST(Severity, NamesAndOrder) {
  const std::pair<Severity, std::string_view> expected[] = {
      {Severity::Ignore, "ignore"}, {Severity::Hint, "hint"},   {Severity::Info, "info"},
      {Severity::Warn, "warn"},     {Severity::Error, "error"},
  };
  // Fatal, because the loop below indexes the list up to 4.
  ASSERT_EQ(all_severities().size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(all_severities()[i], expected[i].first);
    EXPECT_EQ(to_name(expected[i].first), expected[i].second);
    EXPECT_EQ(*severity_from_name(expected[i].second), expected[i].first);
    EXPECT_EQ(fmt::format("{}", expected[i].first), expected[i].second);
    // Checks all 25 ordered pairs, including each severity with itself, where `<` must be false.
    for (std::size_t j = 0; j < 5; ++j) {
      EXPECT_EQ(expected[i].first < expected[j].first, i < j);
    }
  }
  // Fixes the storage size at one byte; giving the enumeration a wider underlying type fails here.
  EXPECT_EQ(sizeof(Severity), 1u);
  const std::vector<Severity> mixed = {Severity::Hint, Severity::Warn, Severity::Ignore,
                                       Severity::Info};
  // The largest element is the most severe one present; `Error` is not in the list, so the answer
  // is `Warn`.
  EXPECT_EQ(*std::max_element(mixed.begin(), mixed.end()), Severity::Warn);
}

// Unlike the kinds, a near miss such as "err" gets no suggestion: each refusal lists all five
// names. "warning" belongs to another checker's levels and is refused here, and white space is not
// trimmed.
TEST(Severity, RefusesEveryOtherSpelling) {
  for (std::string_view text : {"Warn", " warn", "warning", "", "err", "WARN", "warn\n"}) {
    auto parsed = severity_from_name(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_EQ(parsed.error().message(),
              "unknown variant `" + std::string(text) +
                  "`, expected one of `ignore`, `hint`, `info`, `warn`, `error`");
  }
}

// Values come in severity order. Hint is the one severity with a help text, as its effect depends
// on a command-line option; the others must leave theirs empty.
TEST(Severity, CommandLineValues) {
  auto values = severity_possible_values();
  ASSERT_EQ(values.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(values[i].name, to_name(all_severities()[i]));
    if (values[i].name == "hint") {
      EXPECT_EQ(values[i].help, "Shown in the IDE as a hint, the least prominent level, and not "
                                "printed by `torvane check` unless `--min-severity hint` is "
                                "passed");
    } else {
      EXPECT_TRUE(values[i].help.empty()) << values[i].name;
    }
  }
}

} // namespace
} // namespace torvane
