/*
 * Turns a token kind into text by expanding the token.h list into two switches, one returning the
 * display text and the other the enumerator's own spelling, so a kind added to that list gets both
 * strings without an edit here.
 */
#include "python_parser/token.h"

#include "util/check.h"

namespace torvane::py {

std::string_view token_kind_display(TokenKind kind) {
  switch (kind) {
#define TORVANE_PY_TOKEN_CASE(e, s)                                                                \
  case TokenKind::e:                                                                               \
    return s;
    TORVANE_PY_TOKEN_KINDS(TORVANE_PY_TOKEN_CASE)
#undef TORVANE_PY_TOKEN_CASE
  }
  // Each listed kind returns above, so this line is met by out-of-range values, such as a bad
  // cast.
  TORVANE_UNREACHABLE("bad token kind {}", static_cast<int>(kind));
}

std::string_view token_kind_name(TokenKind kind) {
  switch (kind) {
#define TORVANE_PY_TOKEN_CASE(e, s)                                                                \
  case TokenKind::e:                                                                               \
    return #e;
    TORVANE_PY_TOKEN_KINDS(TORVANE_PY_TOKEN_CASE)
#undef TORVANE_PY_TOKEN_CASE
  }
  TORVANE_UNREACHABLE("bad token kind {}", static_cast<int>(kind));
}

} // namespace torvane::py
