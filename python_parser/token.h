// Tokens of the Python lexer. A parse returns the token list of the whole text, sorted by
// start and non-overlapping; each token is a 12-byte record. The order of `TokenKind` is part
// of the editor protocols: operators form one contiguous range, keywords (soft ones
// included) another.

#pragma once

#include "python_parser/ast.h"
#include "python_parser/text_size.h"

#include <cstdint>
#include <string_view>

namespace torvane::py {

// X(Enumerator, display text). Display texts of operators and keywords are their spelling.
#define TORVANE_PY_TOKEN_KINDS(X)                                                                  \
  X(Name, "name")                                                                                  \
  X(Int, "int")                                                                                    \
  X(Float, "float")                                                                                \
  X(Complex, "complex")                                                                            \
  X(String, "string")                                                                              \
  X(FStringStart, "FStringStart")                                                                  \
  X(FStringMiddle, "FStringMiddle")                                                                \
  X(FStringEnd, "FStringEnd")                                                                      \
  X(TStringStart, "TStringStart")                                                                  \
  X(TStringMiddle, "TStringMiddle")                                                                \
  X(TStringEnd, "TStringEnd")                                                                      \
  X(IpyEscapeCommand, "IPython escape command")                                                    \
  X(Comment, "comment")                                                                            \
  X(Newline, "newline")                                                                            \
  X(NonLogicalNewline, "NonLogicalNewline")                                                        \
  X(Indent, "indent")                                                                              \
  X(Dedent, "dedent")                                                                              \
  X(EndOfFile, "end of file")                                                                      \
  X(Question, "`?`")                                                                               \
  X(Exclamation, "`!`")                                                                            \
  X(Lpar, "`(`")                                                                                   \
  X(Rpar, "`)`")                                                                                   \
  X(Lsqb, "`[`")                                                                                   \
  X(Rsqb, "`]`")                                                                                   \
  X(Colon, "`:`")                                                                                  \
  X(Comma, "`,`")                                                                                  \
  X(Semi, "`;`")                                                                                   \
  X(Plus, "`+`")                                                                                   \
  X(Minus, "`-`")                                                                                  \
  X(Star, "`*`")                                                                                   \
  X(Slash, "`/`")                                                                                  \
  X(Vbar, "`|`")                                                                                   \
  X(Amper, "`&`")                                                                                  \
  X(Less, "`<`")                                                                                   \
  X(Greater, "`>`")                                                                                \
  X(Equal, "`=`")                                                                                  \
  X(Dot, "`.`")                                                                                    \
  X(Percent, "`%`")                                                                                \
  X(Lbrace, "`{`")                                                                                 \
  X(Rbrace, "`}`")                                                                                 \
  X(EqEqual, "`==`")                                                                               \
  X(NotEqual, "`!=`")                                                                              \
  X(LessEqual, "`<=`")                                                                             \
  X(GreaterEqual, "`>=`")                                                                          \
  X(Tilde, "`~`")                                                                                  \
  X(CircumFlex, "`^`")                                                                             \
  X(LeftShift, "`<<`")                                                                             \
  X(RightShift, "`>>`")                                                                            \
  X(DoubleStar, "`**`")                                                                            \
  X(DoubleStarEqual, "`**=`")                                                                      \
  X(PlusEqual, "`+=`")                                                                             \
  X(MinusEqual, "`-=`")                                                                            \
  X(StarEqual, "`*=`")                                                                             \
  X(SlashEqual, "`/=`")                                                                            \
  X(PercentEqual, "`%=`")                                                                          \
  X(AmperEqual, "`&=`")                                                                            \
  X(VbarEqual, "`|=`")                                                                             \
  X(CircumflexEqual, "`^=`")                                                                       \
  X(LeftShiftEqual, "`<<=`")                                                                       \
  X(RightShiftEqual, "`>>=`")                                                                      \
  X(DoubleSlash, "`//`")                                                                           \
  X(DoubleSlashEqual, "`//=`")                                                                     \
  X(ColonEqual, "`:=`")                                                                            \
  X(At, "`@`")                                                                                     \
  X(AtEqual, "`@=`")                                                                               \
  X(Rarrow, "`->`")                                                                                \
  X(Ellipsis, "`...`")                                                                             \
  X(And, "`and`")                                                                                  \
  X(As, "`as`")                                                                                    \
  X(Assert, "`assert`")                                                                            \
  X(Async, "`async`")                                                                              \
  X(Await, "`await`")                                                                              \
  X(Break, "`break`")                                                                              \
  X(Class, "`class`")                                                                              \
  X(Continue, "`continue`")                                                                        \
  X(Def, "`def`")                                                                                  \
  X(Del, "`del`")                                                                                  \
  X(Elif, "`elif`")                                                                                \
  X(Else, "`else`")                                                                                \
  X(Except, "`except`")                                                                            \
  X(False, "`False`")                                                                              \
  X(Finally, "`finally`")                                                                          \
  X(For, "`for`")                                                                                  \
  X(From, "`from`")                                                                                \
  X(Global, "`global`")                                                                            \
  X(If, "`if`")                                                                                    \
  X(Import, "`import`")                                                                            \
  X(In, "`in`")                                                                                    \
  X(Is, "`is`")                                                                                    \
  X(Lambda, "`lambda`")                                                                            \
  X(None, "`None`")                                                                                \
  X(Nonlocal, "`nonlocal`")                                                                        \
  X(Not, "`not`")                                                                                  \
  X(Or, "`or`")                                                                                    \
  X(Pass, "`pass`")                                                                                \
  X(Raise, "`raise`")                                                                              \
  X(Return, "`return`")                                                                            \
  X(True, "`True`")                                                                                \
  X(Try, "`try`")                                                                                  \
  X(While, "`while`")                                                                              \
  X(With, "`with`")                                                                                \
  X(Yield, "`yield`")                                                                              \
  X(Case, "`case`")                                                                                \
  X(Lazy, "`lazy`")                                                                                \
  X(Match, "`match`")                                                                              \
  X(Type, "`type`")                                                                                \
  X(Unknown, "unknown token")

// The enumerators take the order of the list above and have no explicit values, so they count up
// from zero: Name is 0, Lpar 20, Ellipsis 66, And 67, Type 105 and Unknown 106. The range tests
// below compare these positions, so a new operator belongs between Lpar and Ellipsis and a new
// keyword between And and Type. An insertion shifts the value of each kind after it. The 107 kinds
// fit in one byte.
enum class TokenKind : uint8_t {
// Keeps the first macro argument and drops the display text. token.cpp expands the same list with
// its own macros for the two name functions, so the enum and its strings cannot drift apart. The
// macro is undefined right after use because it has no purpose outside the enum body.
#define TORVANE_PY_TOKEN_ENUM(e, s) e,
  TORVANE_PY_TOKEN_KINDS(TORVANE_PY_TOKEN_ENUM)
#undef TORVANE_PY_TOKEN_ENUM
};

// "`(`", "name", "newline", ... as used in messages.
std::string_view token_kind_display(TokenKind kind);
// The enumerator's name ("Lpar").
std::string_view token_kind_name(TokenKind kind);

// Both ends are inclusive, which gives the values 20 to 66. Brackets, the comma, the colon, the
// arrow and the ellipsis count as operators here along with the arithmetic ones. Question (18) and
// Exclamation (19) stand just before Lpar, so the test is false for them although they are
// punctuation too.
constexpr bool is_operator(TokenKind k) { return k >= TokenKind::Lpar && k <= TokenKind::Ellipsis; }
// Covers the values 67 to 105: the reserved words from And to Yield, then the soft ones from Case
// to Type. And directly follows Ellipsis, so no kind is both operator and keyword. True, False and
// None are keywords here, not names. Unknown comes right after Type and stays outside.
constexpr bool is_keyword(TokenKind k) { return k >= TokenKind::And && k <= TokenKind::Type; }
// Case, Lazy, Match and Type, the values 102 to 105 at the tail of the keyword range, so
// is_keyword holds for them as well. Python still accepts a soft keyword as a plain identifier, as
// in `match = 1`. Code that asks whether a word is barred from use as a name therefore needs
// is_non_soft_keyword and not is_keyword.
constexpr bool is_soft_keyword(TokenKind k) { return k >= TokenKind::Case && k <= TokenKind::Type; }
// The front part of the keyword range, 67 to 101. Case directly follows Yield, so for a kind that
// passes is_keyword exactly one of this test and is_soft_keyword holds. That split depends on the
// list order: a new reserved word has to go before Yield, or it would pass is_keyword but neither
// of the two narrower tests.
constexpr bool is_non_soft_keyword(TokenKind k) {
  return k >= TokenKind::And && k <= TokenKind::Yield;
}
// Trivia the parser skips: comments and line breaks that do not end a logical line.
constexpr bool is_trivia(TokenKind k) {
  // Two equality tests instead of a range, because Newline (13) sits between Comment (12) and
  // NonLogicalNewline (14) and must not be skipped: it ends a statement. If `x = (1,` is followed
  // by a comment and a line break inside the parentheses, those two are trivia, while the line
  // break after the closing parenthesis is a Newline.
  return k == TokenKind::Comment || k == TokenKind::NonLogicalNewline;
}

// Flags of string tokens (and of the parts built from them): the StringFlags bits.
using TokenFlags = StringFlags;

// A small value with no text of its own. The spelling of a name or number is found by slicing the
// source with `range`, so whoever needs it must keep the source text next to the token list.
struct Token {
  // Byte offsets, not characters or columns. In `x = 1` the name is 0..1, the equals sign 2..3 and
  // the number 4..5, and the blanks between them belong to no token.
  TextRange range;
  // Starts as Unknown so that a token nobody filled in is not taken for a real one. A zeroed kind
  // would read as Name, the enumerator with the value 0.
  TokenKind kind = TokenKind::Unknown;
  // Has to stay small: the range takes eight bytes and the kind one, which leaves at most three
  // for the flags in a 12-byte token.
  TokenFlags flags;

  // Compares member by member, so the position counts too and padding bytes do not. Two opening
  // parentheses at different offsets are unequal; to ask whether two tokens are the same symbol,
  // compare their kinds.
  friend bool operator==(const Token &, const Token &) = default;
};
// The 32-bit offsets give the struct an alignment of four, so its size moves in steps of four: 8
// bytes of range, then kind, flags and padding in the last 4. One more byte than fits there would
// make it 16 and enlarge a token list by a third, and the build stops here instead.
static_assert(sizeof(Token) == 12);

} // namespace torvane::py
