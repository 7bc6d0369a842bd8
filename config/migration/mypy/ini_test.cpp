/*
 * Checks the INI reader and its text helpers through small literal texts and what the accessors
 * return for them. Parsing goes through parse_ok where a text must be accepted, while the error
 * cases call the parser directly and compare whole messages. The expectations also fix what a
 * value lookup cannot show, such as the position a repeated key keeps and the order of section
 * names.
 */
#include "config/migration/mypy/ini.h"

#include <gtest/gtest.h>

namespace torvane::migration {
namespace {

// Uses EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
// function that returns one. After a failed parse the caller gets an empty model, so its later
// expectations fail one by one instead of reading a value that is not there.
IniModel parse_ok(std::string_view text) {
  auto model = IniModel::parse(text);
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().alternate());
  return model.ok() ? std::move(model).value() : IniModel();
}

TEST(IniModel, ReadsMypyDialect) {
  // The text packs the dialect's cases into one document. "lib" and "more" continue mypy_path, and
  // the blank line between them stays in the value because an indented line follows it. "
  // indented = key" is also indented, but no key stands before it in its section, so it is a key
  // and not a continuation.
  const IniModel m = parse_ok("top = 1\n"
                              "[mypy]\n"
                              "Python_Version: 3.11\n"
                              "mypy_path = src\n"
                              "    lib\n"
                              "\n"
                              "    more\n"
                              "ignore_missing_imports = True  # reason\n"
                              "semi = a;b\n"
                              "flag\n"
                              "dup = 1\n"
                              "dup = 2\n"
                              "[mypy-Foo.Bar]\n"
                              "  indented = key\n"
                              "[mypy]\n"
                              "late = x\n");
  EXPECT_EQ(m.get("default", "top"), "1");
  EXPECT_EQ(m.get("mypy", "python_version"), "3.11");
  // "MYPY" matches no section exactly and falls back to the one that differs in case; the key is
  // lower-cased before the lookup.
  EXPECT_EQ(m.get("MYPY", "PYTHON_VERSION"), "3.11");
  EXPECT_EQ(m.get("mypy", "mypy_path"), "src\nlib\n\nmore");
  EXPECT_EQ(m.get("mypy", "ignore_missing_imports"), "True");
  // A ";" starts a comment even with no space before it, so "a;b" is cut to "a".
  EXPECT_EQ(m.get("mypy", "semi"), "a");
  // get cannot tell a key without a value from a missing key; the check on the section entries
  // below shows that "flag" is stored.
  EXPECT_EQ(m.get("mypy", "flag"), std::nullopt);
  EXPECT_EQ(m.get("mypy", "dup"), "2");
  EXPECT_EQ(m.get("mypy-Foo.Bar", "indented"), "key");
  EXPECT_EQ(m.get("mypy-foo.bar", "indented"), "key");
  // The second "[mypy]" header continues the first section, so "late" is found there and the name
  // is listed once.
  EXPECT_EQ(m.get("mypy", "late"), "x");
  // Module patterns keep their case: mypy matches them case-sensitively.
  EXPECT_EQ(m.sections(), (std::vector<std::string>{"default", "mypy", "mypy-Foo.Bar"}));
  const IniModel::Section *mypy = m.section("mypy");
  ASSERT_NE(mypy, nullptr);
  // The entries run python_version 0, mypy_path 1, ignore_missing_imports 2, semi 3, flag 4, dup
  // 5, late 6. The second "dup" replaced the value at 5 without adding an entry.
  EXPECT_EQ((*mypy)[4].first, "flag");
  EXPECT_EQ((*mypy)[5].first, "dup");
}

TEST(IniModel, FoldsKeysOfEveryScript) {
  // Latin, Greek with an accent, Armenian, full-width Latin, and the dotted capital I whose
  // lower case is two characters.
  const IniModel m = parse_ok("[mypy]\n"
                              "\u00c1rv\u00edz = 1\n"
                              "\u0386\u03bb\u03c6\u03b1 = 2\n"
                              "\u0531\u0562 = 3\n"
                              "\uff2bey = 4\n"
                              "\u0130x = 5\n"
                              "\u0531\u0532 = 6\n");
  const IniModel::Section *mypy = m.section("mypy");
  ASSERT_NE(mypy, nullptr);
  std::vector<std::string> keys;
  for (const auto &entry : *mypy) keys.push_back(entry.first);
  // Six lines give five keys, because the sixth folds to the same text as the third.
  EXPECT_EQ(keys, (std::vector<std::string>{"\u00e1rv\u00edz", "\u03ac\u03bb\u03c6\u03b1",
                                            "\u0561\u0562", "\uff4bey", "i\u0307x"}));
  EXPECT_EQ(m.get("mypy", "\u00e1RV\u00cdZ"), "1");
  EXPECT_EQ(m.get("mypy", "\u03ac\u039b\u03a6\u0391"), "2");
  // The last key is the third one written in other letter cases: it keeps that place.
  EXPECT_EQ(m.get("mypy", "\u0561\u0532"), "6");
  // Folding changes case but not width: the full-width E and Y become full-width small letters,
  // while the stored key has ASCII "ey" after its first character.
  EXPECT_EQ(m.get("mypy", "\uff2b\uff25\uff39"), std::nullopt);
  EXPECT_EQ(m.get("mypy", "\uff4bEY"), "4");
  EXPECT_EQ(m.get("mypy", "\u0130X"), "5");
  // Bytes that are not UTF-8 are kept, and the text after them is still folded.
  const std::string broken = "\xff\xc3";
  // The byte 0xC3 would open a two-byte character, but "A" cannot continue one, so "A" must be
  // read again on its own and folded.
  EXPECT_EQ(fold_case(broken + "A"), broken + "a");
}

TEST(IniModel, Booleans) {
  const IniModel m = parse_ok("[mypy]\na = YES\nb = off\nc = maybe\n");
  EXPECT_EQ(*m.get_bool("mypy", "a"), std::optional<bool>(true));
  EXPECT_EQ(*m.get_bool("mypy", "b"), std::optional<bool>(false));
  // Text that is no boolean is an error in the strict form and nothing in the lenient one, while a
  // missing key is no error in either.
  EXPECT_FALSE(m.get_bool("mypy", "c").ok());
  EXPECT_EQ(m.get_bool_lenient("mypy", "c"), std::nullopt);
  EXPECT_EQ(*m.get_bool("mypy", "missing"), std::nullopt);
}

TEST(IniModel, SyntaxErrors) {
  struct Case {
    std::string_view text;
    std::string_view message;
  } cases[] = {
      {"[mypy-pkg;other]\n",
       "line 1: Found opening bracket for section name but no closing bracket"},
      {"[mypy\n", "line 1: Found opening bracket for section name but no closing bracket"},
      {"[mypy]\na = 1\nb = 2\n= 3.11\n", "line 4:0: Key cannot be empty"},
  };
  for (const Case &c : cases) {
    auto model = IniModel::parse(c.text);
    ASSERT_FALSE(model.ok()) << c.text;
    EXPECT_EQ(model.error().message(), c.message);
  }
  // A header without keys still makes a section.
  EXPECT_EQ(parse_ok("[mypy]\n").sections(), std::vector<std::string>{"mypy"});
}

TEST(IniModel, TextHelpers) {
  EXPECT_EQ(string_to_array("a, ,b ,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(string_to_array(std::nullopt).empty());
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIR"), ".");
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIR/"), ".");
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIR/stubs"), "stubs");
  // The variable counts only as a whole leading path component, so a longer name that starts the
  // same way is left alone, and so is one further along the path.
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIRx"), "$MYPY_CONFIG_FILE_DIRx");
  EXPECT_EQ(expand_config_file_dir("a/$MYPY_CONFIG_FILE_DIR"), "a/$MYPY_CONFIG_FILE_DIR");
}

} // namespace
} // namespace torvane::migration
