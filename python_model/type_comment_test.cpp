/*
 * Runs the type comment functions over short source lines and compares the text under the returned
 * ranges, not bare offsets. Most inputs pass through `comment_of` and `type_comment_text` first,
 * so later steps get ranges that start well inside the line, and a range counted from the wrong
 * place shows up as wrong text. The signature table instead passes bare text starting at 0.
 */
#include "python_model/type_comment.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane {
namespace {

// The comment is the text from the first `#` to the end.
py::TextRange comment_of(std::string_view text) {
  // The line must contain a `#`, and its first one must open the comment; without one, `npos`
  // would be cast to a huge start.
  const auto start = static_cast<uint32_t>(text.find('#'));
  return py::TextRange{start, static_cast<uint32_t>(text.size())};
}

std::string text_of(std::string_view text, py::TextRange r) {
  return std::string(text.substr(r.start, r.length()));
}

TEST(TypeComment, Text) {
  struct Case {
    const char *line;
    const char *type; // nullptr: not a type comment
  };
  // Rows are grouped by rule: blanks and trailing comments, words that merely begin with `ignore`,
  // real suppressions, empty texts, and near misses in spacing or case.
  const Case cases[] = {
      {"x = 1  # type: int", "int"},
      {"x = 1  #type:int", "int"},
      {"x = 1  #\ttype:   List[int]   ", "List[int]"},
      {"x = 1  # type: int  # noqa", "int"},
      {"x = 1  # type: Literal['#']  # noqa", "Literal['#']"},
      {"x = 1  # type: (int, str) -> bool", "(int, str) -> bool"},
      // Python's tokenizer reads these as types, not as suppressions.
      {"x = 1  # type: ignored", "ignored"},
      {"x = 1  # type: ignore_all", "ignore_all"},
      {"x = 1  # type: ignore", nullptr},
      {"x = 1  # type: ignore[misc]", nullptr},
      {"x = 1  # type: ignore  # reason", nullptr},
      {"x = 1  # type: ignore-errors", nullptr},
      {"x = 1  # type:", nullptr},
      {"x = 1  # type:   ", nullptr},
      {"x = 1  # type : int", nullptr},
      {"x = 1  # Type: int", nullptr},
      {"x = 1  # type of thing", nullptr},
      {"x = 1  # the type: int", nullptr},
  };
  for (const Case &c : cases) {
    std::string_view line = c.line;
    std::optional<py::TextRange> r = type_comment_text(line, comment_of(line));
    if (c.type == nullptr) {
      EXPECT_FALSE(r) << c.line;
    } else {
      // Fatal, unlike the `EXPECT` checks, because the next line dereferences `r`.
      ASSERT_TRUE(r) << c.line;
      EXPECT_EQ(text_of(line, *r), c.type) << c.line;
    }
  }
}

TEST(TypeComment, Signatures) {
  struct Case {
    const char *text;
    // The argument types, stars written before each, then `-> R`; "" when not a signature.
    const char *parts;
  };
  // The expected strings follow the join below: `() -> None` has no arguments and so begins with a
  // space, and the empty second argument of `(int, )-> x` leaves two spaces before the arrow.
  const Case cases[] = {
      {"(int, str) -> bool", "int, str -> bool"},
      {"() -> None", " -> None"},
      {"(...) -> Dict[str, int]", "... -> Dict[str, int]"},
      {"(*int, **str) -> None", "*int, **str -> None"},
      {"(Tuple[int, str], Callable[[int], None]) -> 'A'",
       "Tuple[int, str], Callable[[int], None] -> 'A'"},
      {"(int, )-> x", "int,  -> x"},
      {"(int, str)", ""},
      {"int", ""},
      {"(int -> str", ""},
      {"List[int]", ""},
  };
  for (const Case &c : cases) {
    std::string_view text = c.text;
    const py::TextRange all{0, static_cast<uint32_t>(text.size())};
    std::optional<TypeCommentSignature> s = split_type_comment_signature(text, all);
    // Checked for every row, signature or not, so the yes/no answer can't drift from the split.
    EXPECT_EQ(is_type_comment_signature(text, all), s.has_value()) << c.text;
    if (std::string_view(c.parts).empty()) {
      EXPECT_FALSE(s) << c.text;
      continue;
    }
    ASSERT_TRUE(s) << c.text;
    std::string got = s->ellipsis ? "..." : "";
    for (size_t i = 0; i < s->arguments.size(); ++i) {
      if (i > 0) got += ", ";
      // `std::string(n, '*')` writes the stars back, since the argument's range starts past them.
      got += std::string(s->arguments[i].stars, '*') + text_of(text, s->arguments[i].range);
    }
    got += " -> " + text_of(text, s->returns);
    EXPECT_EQ(got, c.parts) << c.text;
  }
}

TEST(TypeComment, Errors) {
  // Each mistake is reported inside the comment, where it is.
  std::string_view text = "def f(a):  # type: (int, List[) -> None";
  // `List[` stays open, so the `)` only brings the depth from 2 to 1 and the split finds no
  // signature. The error then comes from parsing the whole text as an expression.
  const py::TextRange sig = *type_comment_text(text, comment_of(text));
  auto parsed = parse_type_comment_signature(text, sig);
  ASSERT_TRUE(std::holds_alternative<TypeCommentError>(parsed));
  const TypeCommentError &e = std::get<TypeCommentError>(parsed);
  EXPECT_NE(e.message.find("Syntax error in type comment"), std::string::npos) << e.message;
  // The type text starts at 19. Its `)` is byte 11 of that text but byte 30 of the line, so an
  // offset left relative to the text would fail here.
  EXPECT_GE(e.range.start, sig.start);

  // The two rows fail differently: `int` parses but isn't a signature, while `(int) bool` isn't an
  // expression either. Only the presence of an error is checked.
  for (const char *bad : {"def f(a):  # type: int", "def f(a):  # type: (int) bool"}) {
    std::string_view line = bad;
    auto r = parse_type_comment_signature(line, *type_comment_text(line, comment_of(line)));
    EXPECT_TRUE(std::holds_alternative<TypeCommentError>(r)) << bad;
  }
  // The arrow is there, so the split succeeds with an empty return range, and the check of that
  // range makes the error.
  std::string_view empty_return = "def f(a):  # type: (int) ->";
  auto r = parse_type_comment_signature(empty_return,
                                        *type_comment_text(empty_return, comment_of(empty_return)));
  ASSERT_TRUE(std::holds_alternative<TypeCommentError>(r));
  EXPECT_EQ(std::get<TypeCommentError>(r).message, "Expected a type in type comment");
}

TEST(TypeComment, ExpressionsInPlace) {
  std::string_view text = "def f(a, b):  # type: (Foo, *Bar) -> Baz[Qux]";
  const py::TextRange sig = *type_comment_text(text, comment_of(text));
  std::vector<std::string> seen;
  // The callback copies the text out because the expression lives only during the call. `Bar` is
  // expected without its star, and the return type comes last.
  for_each_type_comment_expression(
      text, sig, [&](const py::Expr &e) { seen.push_back(text_of(text, e.range())); });
  EXPECT_EQ(seen, (std::vector<std::string>{"Foo", "Bar", "Baz[Qux]"}));

  std::string_view var = "a, b = f()  # type: int, str";
  auto parsed = parse_type_comment_type(var, *type_comment_text(var, comment_of(var)));
  ASSERT_TRUE(std::holds_alternative<py::ParsedExpression>(parsed));
  // `int, str` without parentheses must still parse as one tuple, with an element for each target.
  const auto &tuple = std::get<py::ParsedExpression>(parsed).expr.as<py::ExprTuple>();
  ASSERT_EQ(tuple.elts.size(), 2u);
  EXPECT_EQ(text_of(var, tuple.elts[1].range()), "str");
  std::string_view unclosed = "x = []  # type: List[int";
  auto bad = parse_type_comment_type(unclosed, *type_comment_text(unclosed, comment_of(unclosed)));
  ASSERT_TRUE(std::holds_alternative<TypeCommentError>(bad));
  // 16 is where `List` starts in the line, after eight bytes of code and the eight of `# type: `.
  EXPECT_GE(std::get<TypeCommentError>(bad).range.start, 16u);
}

} // namespace
} // namespace torvane
