/*
 * Checks the docstring reader on empty input, on each of the three conventions alone, and then on
 * precedence, section bounds and name spellings; the name splitter also gets a test of its own.
 * The quote marks inside the raw strings belong to the input, because the parser takes a whole
 * literal.
 */
#include "python_model/parameter_docs.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

TEST(ParameterDocs, Empty) {
  EXPECT_TRUE(parse_parameter_documentation("''").empty());
  EXPECT_TRUE(parse_parameter_documentation("'''\n\n\n'''").empty());
}

TEST(ParameterDocs, FieldLists) {
  auto docs = parse_parameter_documentation(R"('''Summary.

    :param int x: The x value
        continued here.
    :param y:
    :param *args: Extra.
    :type x: int
    :param x: Second text is dropped.
    :param z: First paragraph.

        Second paragraph.
    ''')");
  EXPECT_EQ(docs.at("x"), "The x value\ncontinued here.");
  // No text follows on the line and the next line starts another field, so y is committed without
  // text and is not stored.
  EXPECT_EQ(docs.count("y"), 0u);
  EXPECT_EQ(docs.at("args"), "Extra.");
  // The blank line closes the entry, so the deeper second paragraph has nothing to join.
  EXPECT_EQ(docs.at("z"), "First paragraph.");
}

TEST(ParameterDocs, ColonSections) {
  auto docs = parse_parameter_documentation(R"('''Summary.

    Args:
        a (int): The a.
            More about a.
        *rest: Star kept.
        b: The b.
            c: starts a new entry.
    Returns:
        r: not a parameter.
    ''')");
  EXPECT_EQ(docs.at("a"), "The a.\nMore about a.");
  EXPECT_EQ(docs.at("*rest"), "Star kept.");
  EXPECT_EQ(docs.at("b"), "The b.");
  // c lies deeper than b, yet its colon makes it an entry instead of more text for b.
  EXPECT_EQ(docs.at("c"), "starts a new entry.");
  // "Returns:" stands at the depth of "Args:", which closes the section before r is reached.
  EXPECT_EQ(docs.count("r"), 0u);
  // A lower-case header opens no section.
  EXPECT_TRUE(parse_parameter_documentation("'''args:\n    q: nope\n'''").empty());
}

TEST(ParameterDocs, UnderlinedSections) {
  auto docs = parse_parameter_documentation(R"('''Summary.

    Parameters
    ----------
    x, y : int
        Shared text.

        Second paragraph.
    *args
        Varargs.
    Returns
    -------
    out : int
        Not a parameter.
    ''')");
  // Here a blank line is kept as a paragraph break, unlike in the other two conventions.
  EXPECT_EQ(docs.at("x"), "Shared text.\n\nSecond paragraph.");
  EXPECT_EQ(docs.at("y"), "Shared text.\n\nSecond paragraph.");
  // "Varargs." would pass as a name, but it is deeper than the open entry and so counts as its
  // text.
  EXPECT_EQ(docs.at("args"), "Varargs.");
  EXPECT_EQ(docs.count("out"), 0u);
}

TEST(ParameterDocs, ConventionsShareOneMapFirstWins) {
  auto docs = parse_parameter_documentation(R"('''
    :param a: From the field.

    Args:
        a: From the section.
        b: Only here.

    Parameters
    ----------
    b
        Underlined b.
    c
        Underlined c.
    ''')");
  EXPECT_EQ(docs.at("a"), "From the field.");
  // The underlined pass finds b too, but it runs last and cannot replace the stored text.
  EXPECT_EQ(docs.at("b"), "Only here.");
  EXPECT_EQ(docs.at("c"), "Underlined c.");
}

TEST(ParameterDocs, ColonSectionBoundsAndHeaderForms) {
  // Entries at the header's own indentation are no entries, and such a line ends the section.
  auto docs = parse_parameter_documentation(R"('''Summary.

    Parameters:
        p: Inside.
    q: Same depth as the header.
        r: After the section ended.
    ''')");
  EXPECT_EQ(docs.at("p"), "Inside.");
  EXPECT_EQ(docs.count("q"), 0u);
  // r is deeper than the header again, but q has already closed the section.
  EXPECT_EQ(docs.count("r"), 0u);
  // A blank line ends a colon-section entry: only its first paragraph is kept.
  auto para = parse_parameter_documentation(R"('''
    Args:
        a: First.

            Second.
    ''')");
  EXPECT_EQ(para.at("a"), "First.");
}

TEST(ParameterDocs, NameSpellings) {
  auto docs = parse_parameter_documentation(R"('''
    :param:param twice: Repeated prefix.
    :param str, comma,: Trailing comma.
    :param **kwargs: Stars dropped.

    Args::
        typed(int): Parenthesis cut.
        *args: Stars kept.

    Other Parameters
    ----------------
    `tick`, *star : int
        Backquotes and stars dropped.
      misaligned
      ----------
        Not a header.
    ''')");
  EXPECT_EQ(docs.at("twice"), "Repeated prefix.");
  // The last word before the colon is "comma,", and the comma is trimmed from it.
  EXPECT_EQ(docs.at("comma"), "Trailing comma.");
  EXPECT_EQ(docs.at("kwargs"), "Stars dropped.");
  EXPECT_EQ(docs.at("typed"), "Parenthesis cut.");
  EXPECT_EQ(docs.at("*args"), "Stars kept.");
  EXPECT_EQ(docs.at("tick"), docs.at("star"));
  // Inside a section a deeper underlined word is no header: it continues the entry.
  EXPECT_EQ(docs.at("tick"),
            "Backquotes and stars dropped.\nmisaligned\n----------\nNot a header.");
}

TEST(ParameterDocs, NumpydocNames) {
  // 1bad starts with a digit and the piece between two commas is blank; both are left out without
  // affecting their neighbours.
  EXPECT_EQ(extract_numpydoc_param_names("`x`, **kw, 1bad, a.b, , _p"),
            (std::vector<std::string>{"x", "kw", "a.b", "_p"}));
}

} // namespace
} // namespace torvane
