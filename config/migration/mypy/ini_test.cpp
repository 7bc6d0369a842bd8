#include "config/migration/mypy/ini.h"

#include <gtest/gtest.h>

namespace torvane::migration {
namespace {

IniModel parse_ok(std::string_view text) {
  auto model = IniModel::parse(text);
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().alternate());
  return model.ok() ? std::move(model).value() : IniModel();
}

TEST(IniModel, ReadsMypyDialect) {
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
  EXPECT_EQ(m.get("MYPY", "PYTHON_VERSION"), "3.11");
  EXPECT_EQ(m.get("mypy", "mypy_path"), "src\nlib\n\nmore");
  EXPECT_EQ(m.get("mypy", "ignore_missing_imports"), "True");
  EXPECT_EQ(m.get("mypy", "semi"), "a");
  EXPECT_EQ(m.get("mypy", "flag"), std::nullopt);
  EXPECT_EQ(m.get("mypy", "dup"), "2");
  EXPECT_EQ(m.get("mypy-Foo.Bar", "indented"), "key");
  EXPECT_EQ(m.get("mypy-foo.bar", "indented"), "key");
  EXPECT_EQ(m.get("mypy", "late"), "x");
  // Module patterns keep their case: mypy matches them case-sensitively.
  EXPECT_EQ(m.sections(), (std::vector<std::string>{"default", "mypy", "mypy-Foo.Bar"}));
  const IniModel::Section *mypy = m.section("mypy");
  ASSERT_NE(mypy, nullptr);
  EXPECT_EQ((*mypy)[4].first, "flag");
  EXPECT_EQ((*mypy)[5].first, "dup");
}

TEST(IniModel, Booleans) {
  const IniModel m = parse_ok("[mypy]\na = YES\nb = off\nc = maybe\n");
  EXPECT_EQ(*m.get_bool("mypy", "a"), std::optional<bool>(true));
  EXPECT_EQ(*m.get_bool("mypy", "b"), std::optional<bool>(false));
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
  EXPECT_EQ(parse_ok("[mypy]\n").sections(), std::vector<std::string>{"mypy"});
}

TEST(IniModel, TextHelpers) {
  EXPECT_EQ(string_to_array("a, ,b ,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(string_to_array(std::nullopt).empty());
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIR"), ".");
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIR/"), ".");
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIR/stubs"), "stubs");
  EXPECT_EQ(expand_config_file_dir("$MYPY_CONFIG_FILE_DIRx"), "$MYPY_CONFIG_FILE_DIRx");
  EXPECT_EQ(expand_config_file_dir("a/$MYPY_CONFIG_FILE_DIR"), "a/$MYPY_CONFIG_FILE_DIR");
}

} // namespace
} // namespace torvane::migration
