/*
 * Pins the name rules and word lists with small tables of accepted and rejected spellings, and the
 * version-dependent answers with versions on both sides of each threshold. The loops stream the
 * failing spelling into the message, because the line number alone would not tell which entry
 * failed.
 */
#include "python_model/identifier.h"
#include "python_model/keywords.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// "class" belongs to the accepted names: this rule looks at characters only, and keywords are
// excluded one level up, in is_valid_identifier.
TEST(Identifier, PythonRule) {
  for (const char *yes : {"_x1", "\xC3\xA9t\xC3\xA9", "class", "_", "x", "\xE5\x90\x8D\xE5\x89\x8D",
                          "\xE2\x84\x98", "a\xC2\xB7"}) {
    EXPECT_TRUE(is_python_identifier(yes)) << yes;
  }
  // Superscript two is a number, not an identifier character; neither is a zero-width space.
  for (const char *no : {"1x", "", "a-b", "a b",
                         "x\xC2\xB2"
                         "\xE2\x80\x8B",
                         "\xC2\xB2"}) {
    EXPECT_FALSE(is_python_identifier(no)) << no;
  }
}

// Underscores and digits may accompany upper-case letters but do not make a constant by
// themselves: "_X" passes, "_" and "123" fail.
TEST(Identifier, ConstantName) {
  // "\xC3\x89" is an upper-case E with acute; "\xC7\x85" is the title-case letter Dz.
  for (const char *yes : {"MAX", "MAX_2", "_X", "X1", "\xC3\x89T\xC3\x89"}) {
    EXPECT_TRUE(is_constant_name(yes)) << yes;
  }
  for (const char *no : {"Max", "_", "__", "123", "", "MAX-1", "\xC7\x85", "X\xD9\xA1"}) {
    EXPECT_FALSE(is_constant_name(no)) << no;
  }
}

TEST(Keywords, Reserved) {
  EXPECT_TRUE(is_reserved_keyword("True"));
  EXPECT_TRUE(is_reserved_keyword("nonlocal"));
  // "" and "x" are turned away by the length test, while "match" and "print" have a fitting length
  // and reach the search.
  for (const char *no : {"match", "case", "type", "print", "true", "", "x"}) {
    EXPECT_FALSE(is_reserved_keyword(no)) << no;
  }
  EXPECT_FALSE(is_valid_identifier("class"));
  EXPECT_TRUE(is_valid_identifier("match"));
  EXPECT_FALSE(is_valid_identifier("1a"));
  EXPECT_FALSE(is_valid_identifier(""));
  EXPECT_TRUE(is_valid_identifier("klass"));
}

TEST(Keywords, CompletionListByVersion) {
  auto old = get_keywords(PythonVersion(3, 4, 0));
  EXPECT_EQ(old.size(), 33u);
  auto v39 = get_keywords(PythonVersion(3, 9, 0));
  // ASSERT rather than EXPECT, since indexing a shorter vector below would be undefined.
  ASSERT_EQ(v39.size(), 35u);
  EXPECT_EQ(v39[33], "async");
  EXPECT_EQ(v39[34], "await");
  auto v312 = get_keywords(PythonVersion(3, 12, 0));
  ASSERT_EQ(v312.size(), 37u);
  EXPECT_EQ(v312[35], "case");
  EXPECT_EQ(v312[36], "match");
  // The minor number is tested by itself, so 4.0 stays below the 3.5 step.
  EXPECT_EQ(get_keywords(PythonVersion(4, 0, 0)).size(), 33u);
  for (const auto &list : {old, v39, v312}) {
    EXPECT_NE(std::find(list.begin(), list.end(), "type"), list.end());
    EXPECT_EQ(std::find(list.begin(), list.end(), "as"), list.end());
  }
}

TEST(Keywords, DeprecatedTypingAliases) {
  EXPECT_FALSE(is_deprecated_stdlib_alias(PythonVersion(3, 8, 0), "typing", "List"));
  EXPECT_TRUE(is_deprecated_stdlib_alias(PythonVersion(3, 9, 0), "typing", "List"));
  EXPECT_FALSE(is_deprecated_stdlib_alias(PythonVersion(3, 9, 0), "typing", "Optional"));
  EXPECT_TRUE(is_deprecated_stdlib_alias(PythonVersion(3, 10, 0), "typing", "Optional"));
  // Here versions are compared as a whole, so 4.0 counts as later than 3.10.
  EXPECT_TRUE(is_deprecated_stdlib_alias(PythonVersion(4, 0, 0), "typing", "Union"));
  EXPECT_FALSE(is_deprecated_stdlib_alias(PythonVersion(3, 12, 0), "collections", "List"));
  EXPECT_FALSE(is_deprecated_stdlib_alias(PythonVersion(3, 12, 0), "typing", "list"));
  // "Text" and "NamedTuple" are real members of typing that are not in the table, so being in the
  // module is not enough.
  EXPECT_FALSE(is_deprecated_stdlib_alias(PythonVersion(3, 12, 0), "typing", "Text"));
  EXPECT_FALSE(is_deprecated_stdlib_alias(PythonVersion(3, 12, 0), "typing", "NamedTuple"));
}

} // namespace
} // namespace torvane
