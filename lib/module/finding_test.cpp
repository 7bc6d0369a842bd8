/*
 * Checks that attaching an error never replaces an earlier one, and that each kind of error tested
 * here renders the expected text. Results are built through the public factories and compared by
 * value, apart from one check on addresses that shows copies share storage.
 */
#include "lib/module/finding.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

ModuleName m(const char *text) { return ModuleName::from_str(text); }

TEST(FindingOrError, AttachingKeepsTheFirstError) {
  ModulePath path = ModulePath::filesystem("/src/a.py");
  auto clean = ModuleFinding::found(path);
  EXPECT_EQ(clean.error(), nullptr);
  auto warned = ModuleFinding::found(path).with_error(FindError::no_source(m("a")));
  ASSERT_NE(warned.error(), nullptr);
  EXPECT_EQ(warned.error()->kind(), FindErrorKind::NoSource);
  EXPECT_EQ(*warned.finding(), path);

  // `with_error` works only on an rvalue, so a copy of `warned` is made to call it on.
  auto twice = ModuleFinding(warned).with_error(FindError::relative_fallback(m("a")));
  EXPECT_EQ(twice.error()->kind(), FindErrorKind::NoSource) << "the first error stays";

  // An error alone passes through `with_error` unchanged and does not turn into a finding.
  auto error = ModuleFinding::error(FindError::ignored()).with_error(FindError::no_source(m("a")));
  EXPECT_TRUE(error.is_error());
  EXPECT_EQ(error.error()->kind(), FindErrorKind::Ignored);
  EXPECT_EQ(error.finding(), nullptr);
}

TEST(FindError, Lines) {
  EXPECT_EQ(FindError::no_source(m("foo")).display(),
            std::vector<std::string>{"Found stubs for `foo`, but no source. This means it's "
                                     "likely not installed/unimportable."});
  EXPECT_EQ(FindError::stubs_package_hint(m("yaml"), "types-PyYAML").display(),
            std::vector<std::string>{"Hint: install the `types-PyYAML` package"});
  EXPECT_EQ(FindError::builtin_stubs_without_source(m("yaml")).display(),
            std::vector<std::string>{"Stubs for `yaml` are bundled with Torvane but the source "
                                     "files for the package are not found."});
  // This kind gives two lines, the explanation and the advice, so only the count is checked.
  EXPECT_EQ(FindError::relative_fallback(m("x")).display().size(), 2u);
  EXPECT_EQ(FindError::ignored().display(), std::vector<std::string>{"Ignored import"});
  // The added context comes first and the cause follows after a colon, all in one line.
  Error cause = Error("archive is broken").context("Cannot read individual entry");
  auto missing = FindError::missing_import(cause, m("os"));
  EXPECT_EQ(missing.kind(), FindErrorKind::NotFound);
  EXPECT_EQ(missing.lines(),
            std::vector<std::string>{"Cannot read individual entry: archive is broken"});
  // Copies share their lines.
  FindError copy = missing;
  // Comparing addresses, not contents, proves that the copy did not duplicate the vector.
  EXPECT_EQ(&copy.lines(), &missing.lines());
}

} // namespace
} // namespace torvane
