#include "python_model/docstring.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

// Joins expected output lines with the Markdown hard break the cleaner uses.
std::string md(std::initializer_list<const char *> lines) {
  std::string out;
  bool first = true;
  for (const char *l : lines) {
    if (!first) out += "  \n";
    out += l;
    first = false;
  }
  return out;
}

TEST(NormalizeLiteral, Delimiters) {
  const std::pair<const char *, const char *> cases[] = {
      {R"("""abc""")", "abc"},
      {"'''abc'''", "abc"},
      {R"(r"""a\n""")", R"(a\n)"},
      {"r'''x'''", "x"},
      {"'x'", "x"},
      {"r'x'", "x"},
      {"\"x\"", "x"},
      {"r\"x\"", "x"},
      {R"("""""")", ""},
      {"'", "'"},
      {"R'x'", "R'x'"},
      {"u'x'", "u'x'"},
      {"b\"x\"", "b\"x\""},
      {"f'''x'''", "f'''x'''"},
      {"'a\r\n\tb'", "a\n    b"},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(normalize_literal(in), out) << in;
}

TEST(Docstring, ReadsItsModule) {
  auto text = std::make_shared<const std::string>("def f():\n    '''  '''\n    \"\"\"Doc.\"\"\"\n");
  Module m = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/m.py"), text);
  Docstring blank(m, py::TextRange{13, 21});
  EXPECT_EQ(blank.literal_text(), "'''  '''");
  EXPECT_FALSE(blank.has_content());
  Docstring doc(m, py::TextRange{26, 36});
  EXPECT_TRUE(doc.has_content());
  EXPECT_EQ(Docstring::clean(doc.literal_text()), "Doc.");
}

TEST(Docstring, HasContent) {
  EXPECT_FALSE(Docstring::has_content_text("'''   \n\t '''"));
  EXPECT_TRUE(Docstring::has_content_text("'x'"));
  EXPECT_FALSE(Docstring::has_content_text("\"\""));
}

TEST(DocstringClean, TextLines) {
  // Quotes on lines of their own give leading and trailing empty lines.
  EXPECT_EQ(Docstring::clean("\"\"\"\n    Summary.\n\n    More.\n    \"\"\""),
            md({"", "Summary.", "", "More.", ""}));
  // The first line keeps its spaces; tabs count as four spaces.
  EXPECT_EQ(Docstring::clean("'''  a\n\tb\n\t  c'''"), md({"&nbsp;&nbsp;a", "b", "&nbsp;&nbsp;c"}));
  // Quote markers are removed; an indented one keeps its sign.
  EXPECT_EQ(Docstring::clean("'''x\n> a\n>> b\n  > c\n>>>>\n'''"),
            md({"x", "a", "b", "&nbsp;&nbsp;> c", ""}));
  // Only white space: never an error.
  EXPECT_EQ(Docstring::clean("'  '"), md({"&nbsp;&nbsp;"}));
  EXPECT_EQ(Docstring::clean("''"), "");
}

TEST(DocstringClean, LiteralBlocks) {
  EXPECT_EQ(Docstring::clean("'''Summary.\n\n    Example::\n\n        code\n          more\n\n    "
                             "after\n'''"),
            md({"Summary.", "", "Example:", "", "```", "code", "  more", "", "```", "after"}));
  // The first line's indentation is its raw count (0), so indented lines stay in the block.
  EXPECT_EQ(Docstring::clean("'''Example::\n\n        code\n    after'''"),
            md({"Example:", "", "```", "code", "after", "```"}));
  // A line that is exactly "::" becomes empty and still introduces a block.
  EXPECT_EQ(Docstring::clean("'''x\n    ::\n\n        code'''"),
            md({"x", "", "", "```", "code", "```"}));
  // An indented "::" line keeps one colon.
  EXPECT_EQ(Docstring::clean("'''x\n  a ::  \n      b'''"), md({"x", "a :  ", "```", "b", "```"}));
}

TEST(DocstringClean, Prompts) {
  EXPECT_EQ(Docstring::clean("'''Use:\n>>> f(1)\n2\n'''"),
            md({"Use:", "```python", ">>> f(1)", "```", "2"}));
  EXPECT_EQ(Docstring::clean("'''x\n>>> a\n\n... b\nend'''"),
            md({"x", "```python", ">>> a", "", "... b", "```", "end"}));
  EXPECT_EQ(Docstring::clean("'''x\n...'''"), md({"x", "```python", "...", "```"}));
}

TEST(DocstringClean, Fences) {
  EXPECT_EQ(Docstring::clean("'''x\n````py\n```\n````\ny'''"),
            md({"x", "````py", "```", "````", "y"}));
  EXPECT_EQ(Docstring::clean("'''x\n````\ncode'''"), md({"x", "````", "code", "````"}));
  EXPECT_EQ(Docstring::clean("'''x\n```a`b\n'''"), md({"x", "```a`b"}));
  EXPECT_EQ(code_fence_opening("  ```python"), std::optional<size_t>(3));
  EXPECT_EQ(code_fence_opening("``"), std::nullopt);
  EXPECT_EQ(code_fence_opening("~~~"), std::nullopt);
}

TEST(Dedent, PreservesLayout) {
  EXPECT_EQ(dedent_block_preserving_layout("  a\n    b"), std::optional<std::string>("a\n  b\n\n"));
  EXPECT_EQ(dedent_block_preserving_layout("  a\n    b\n"), std::optional<std::string>("a\n  b\n"));
  EXPECT_EQ(dedent_block_preserving_layout("  a\n\n  b\n"), std::optional<std::string>("a\n\nb\n"));
  EXPECT_EQ(dedent_block_preserving_layout(" \n\t\n"), std::nullopt);
  // Tabs are indentation like spaces; only the blanks all lines share are removed.
  EXPECT_EQ(dedent_block_preserving_layout("\t\ta\n\t\t\tb\n"),
            std::optional<std::string>("a\n\tb\n"));
  EXPECT_EQ(dedent_block_preserving_layout("\t a\n\t\tb\n"),
            std::optional<std::string>(" a\n\tb\n"));
  EXPECT_EQ(strip_code_indent("      x  ", 4), "  x  ");
  EXPECT_EQ(strip_code_indent("  x", 4), "x");
  EXPECT_EQ(strip_code_indent("   ", 1), "");
}

} // namespace
} // namespace torvane
