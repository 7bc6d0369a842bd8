/*
 * Runs TypeChecks over a fake solver context and compares the collected errors by count, kind,
 * text and quick fixes. The fixture's `check` helper performs one assignability check with its own
 * collector, and the table-driven tests call it once per case. The later tests also call
 * TypeChecks directly, to look at the types it returns and at the order in which messages arrive.
 * The fake context is shared by the checks within a test, so what it records adds up across them.
 */
#include "lib/alt/narrow/type_check.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"
#include "types/stdlib.h"

#include <gtest/gtest.h>

namespace torvane::narrow {
namespace {

using error::TypeCheckContext;
using error::TypeCheckKind;
using torvane::testing::FakeSolverQueries;

// Only the kind is filled in, since it is what selects the `None` hint row; the other fields stay
// empty.
TypeCheckContext check_context(TypeCheckKind kind) {
  return TypeCheckContext{std::move(kind), {}, {}};
}

class TypeCheckTest : public ::testing::Test {
protected:
  // The string warning is raised only after a check has passed, so `str` needs `Sequence[str]`
  // among its bases for those cases to reach it instead of failing as plain mismatches.
  TypeCheckTest() {
    auto &w = cx.world();
    const Stdlib &s = w.stdlib();
    cx.fake_answers().set_bases(s.str().cls(), {s.sequence(w.str()).to_type()});
  }
  // The errors of one check of got against want under a check kind.
  std::vector<error::Error> check(const Type &got, const Type &want, TypeCheckKind kind) {
    // A new collector for each call keeps the error counts of one case apart from the next.
    auto errors = cx.collector();
    TypeChecks tc(cx);
    // The callback copies `kind` on each call, so it can be asked for the context more than once
    // during one report.
    tc.check_type(got, want, TextRange{}, errors, [&] { return check_context(kind); });
    return errors.take_errors();
  }
  // GoogleTest builds a new fixture for each test, so the recorded expected types start empty in
  // every one.
  FakeSolverQueries cx;
};

TEST_F(TypeCheckTest, StringPassedAsIterableOfStrings) {
  auto &w = cx.world();
  const Stdlib &s = w.stdlib();
  // These checks are all meant to pass, so the context callback is not called and the kind has no
  // influence on the results.
  TypeCheckKind arg{TypeCheckKind::CallArgument{std::nullopt, std::nullopt}};
  struct Case {
    std::string name;
    Type got, want;
    size_t warnings;
  };
  // The first two differ in the source (a literal and `str`) and in the wanted class. The last two
  // pass without a warning: in one the element type is `object`, in the other the target is not an
  // iterable class.
  std::vector<Case> cases = {
      {"literal to Sequence[str]", w.lit(std::string("ab")), s.sequence(w.str()).to_type(), 1},
      {"str to Iterable[str]", w.str(), s.iterable(w.str()).to_type(), 1},
      {"str to Sequence[object]", w.str(), s.sequence(w.object()).to_type(), 0},
      {"str to str", w.str(), w.str(), 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto errs = check(c.got, c.want, arg);
    // Stops the case on a mismatch, because `errs[0]` is read next. A count of zero also shows
    // that the check itself passed.
    ASSERT_EQ(errs.size(), c.warnings);
    if (c.warnings) {
      EXPECT_EQ(errs[0].error_kind(), ErrorKind::StringAsIterable);
      EXPECT_EQ(errs[0].msg(), fmt::format("Passing `{}` to `{}` treats the string as an iterable "
                                           "of characters\n  Did you mean to pass an iterable of "
                                           "strings?",
                                           c.got, c.want));
    }
  }
  // The expected type is recorded for the editor whatever the outcome.
  EXPECT_EQ(cx.expected_types.size(), cases.size());
}

// Covers both table columns for explicit returns and call arguments, plus the kind for a missing
// return, which has no hint in either column.
TEST_F(TypeCheckTest, NoneHints) {
  auto &w = cx.world();
  Type int_none = w.heap().mk_union({w.int_(), Type::none()});
  TypeCheckKind ret{TypeCheckKind::ExplicitFunctionReturn{}};
  TypeCheckKind arg{TypeCheckKind::CallArgument{std::string("x"), std::nullopt}};
  TypeCheckKind missing{TypeCheckKind::ImplicitFunctionReturn{false}};
  const std::string change =
      "The declared type does not allow `None`. Consider changing the declared type to "
      "`int | None`.";
  const std::string narrow_or_change =
      "The declared type does not allow `None`. Consider narrowing the value with an `is not "
      "None` check or changing the declared type to `int | None`.";
  const std::string narrow =
      "The declared type does not allow `None`. Consider narrowing the value with an `is not "
      "None` check.";
  // An empty `hint` means that the `None` wording must be absent, not merely different.
  // `assert_not_none` is true just for the cases whose advice includes narrowing.
  struct Case {
    std::string name;
    Type got;
    TypeCheckKind kind;
    ErrorKind error_kind;
    std::optional<std::string> hint;
    bool assert_not_none;
  };
  std::vector<Case> cases = {
      {"return None", Type::none(), ret, ErrorKind::BadReturn, change, false},
      {"return int | None", int_none, ret, ErrorKind::BadReturn, narrow_or_change, true},
      {"argument None", Type::none(), arg, ErrorKind::BadArgumentType, std::nullopt, false},
      {"argument int | None", int_none, arg, ErrorKind::BadArgumentType, narrow, true},
      {"missing return", Type::none(), missing, ErrorKind::BadReturn, std::nullopt, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto errs = check(c.got, w.int_(), c.kind);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].error_kind(), c.error_kind);
    // An error without details is read as an empty string, so the search below works for the cases
    // with no hint too.
    std::string details = errs[0].msg_details().value_or("");
    if (c.hint) {
      EXPECT_NE(details.find(*c.hint), std::string::npos) << details;
    } else {
      EXPECT_EQ(details.find("does not allow `None`"), std::string::npos) << details;
    }
    bool has_fix = false;
    // Looks for this one fix among all those attached, so other fixes on the error would not
    // disturb the result.
    for (const auto &fix : errs[0].quick_fixes()) {
      has_fix |= std::holds_alternative<error::ErrorQuickFix::AssertNotNone>(fix.fix);
    }
    EXPECT_EQ(has_fix, c.assert_not_none);
  }
  // Assignable: no error; None wanted: no hint.
  EXPECT_TRUE(check(int_none, int_none, ret).empty());
  // This check does fail, but `int` has no `None` member, so the error must come without the hint.
  auto errs = check(w.int_(), Type::none(), ret);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].msg().find("does not allow"), std::string::npos);
}

// Wanting `Color.RED` and getting its raw value `1` is a mismatch, yet the value identifies the
// member, so the error should name it.
TEST_F(TypeCheckTest, EnumSuggestionAndReturnedTypes) {
  auto &w = cx.world();
  Class cc = cx.fake_answers().define("Color");
  auto members = cx.make_enum(cc, {{"RED", w.lit(1)}});
  TypeCheckKind assign{TypeCheckKind::Assignment{}};
  auto errs = check(w.lit(1), members[0], assign);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_NE(errs[0].msg().find("Did you mean `Color.RED`?"), std::string::npos) << errs[0].msg();
  // Exactly one fix is expected: the literal contains no `None`, so the not-None assertion must
  // not be added beside the enum replacement.
  ASSERT_EQ(errs[0].quick_fixes().size(), 1u);
  EXPECT_EQ(errs[0].quick_fixes()[0].fix,
            (decltype(errs[0].quick_fixes()[0].fix)(
                error::ErrorQuickFix::ReplaceWithEnumMember{"Color.RED"})));

  TypeChecks tc(cx);
  auto errors = cx.collector();
  auto ctx = [&] { return check_context(assign); };
  // `bool` is a subclass of `int`, so this passes and the narrower type is kept. The next call
  // fails and yields the wanted `int`, which accounts for the single error counted afterwards.
  EXPECT_EQ(tc.check_and_return_type(w.bool_(), w.int_(), TextRange{}, errors, ctx), w.bool_());
  EXPECT_EQ(tc.check_and_return_type(w.str(), w.int_(), TextRange{}, errors, ctx), w.int_());
  EXPECT_EQ(errors.take_errors().size(), 1u);
}

TEST_F(TypeCheckTest, ReportingPrimitives) {
  TypeChecks tc(cx);
  auto errors = cx.collector();
  Type t = tc.error(errors, TextRange{}, ErrorKind::BadAssignment, "plain");
  EXPECT_TRUE(t.is_any());
  // The style tells an `Any` that stands for a reported error from one of another origin.
  EXPECT_EQ(t.any_style(), AnyStyle::Error);
  tc.add_implicit_any_error(errors, TextRange{}, "list", std::string_view("T"));
  tc.add_implicit_any_error(errors, TextRange{}, "list", std::nullopt);
  tc.error_explicit_any_use(errors, TextRange{}, "The type of this attribute");
  tc.error_unknown_from_error(errors, TextRange{}, "The type of this attribute");
  auto errs = errors.take_errors();
  // One error per call above, in call order, so the indices below follow that sequence and
  // `errs[0]` is the "plain" one.
  ASSERT_EQ(errs.size(), 5u);
  // `msg()` joins the detail to the header on a new line indented by two spaces.
  const std::string detail =
      "\n  Either specify the type argument explicitly, or specify a default for the type "
      "variable.";
  EXPECT_EQ(errs[1].msg(), "Cannot determine the type parameter `T` for generic list" + detail);
  EXPECT_EQ(errs[2].msg(), "Cannot determine the type parameter for generic list" + detail);
  EXPECT_EQ(errs[2].error_kind(), ErrorKind::ImplicitAnyTypeArgument);
  EXPECT_EQ(errs[3].msg(), "The type of this attribute is an explicit `Any`");
  EXPECT_EQ(errs[3].error_kind(), ErrorKind::ExplicitAnyUse);
  EXPECT_EQ(errs[4].msg(), "The type of this attribute is unknown because it comes from an error");

  // A collector that discards errors still gets the error Any.
  error::ErrorCollector discard(cx.module(), error::ErrorStyle::Never);
  EXPECT_TRUE(tc.error(discard, TextRange{}, ErrorKind::BadAssignment, "x").is_any());
}

} // namespace
} // namespace torvane::narrow
