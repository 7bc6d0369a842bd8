// `match` patterns.

#include "python_parser/internal/parser.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::py::internal {

// Parses what follows `case`, where a sequence needs no brackets. The comma decides the shape:
// `case a:` returns the pattern itself, while `case a, b:` and `case a,:` return a sequence. A
// star is read first and judged afterwards, since `*a` is legal in `case *a, b:` but not alone.
Pattern Parser::parse_patterns() {
  TextSize start = cur_start();
  auto element = [&]() -> Pattern {
    if (at(TokenKind::Star)) {
      TextSize sstart = cur_start();
      bump();
      auto *s = make<PatternMatchStar>(TextRange{});
      if (at_name()) {
        if (tok_text() != "_") s->name = make_identifier(tok().range);
        bump();
      } else {
        error_expected("an identifier");
      }
      s->range = range_from(sstart);
      return node(s);
    }
    return parse_pattern();
  };
  Pattern first = element();
  // A missing first pattern is a placeholder at the end of `case`, before `start`.
  start = std::min(start, first.range().start);
  if (!at(TokenKind::Comma)) {
    if (first.is<PatternMatchStar>()) error("Star pattern cannot be used here", first.range());
    return first;
  }
  // patterns_ is one stack shared by nested calls. The mark records its height here, nested calls
  // push and finish above it, and finish() takes the entries from the mark up as this node's
  // children. An entry pushed before the mark would end up in the enclosing pattern.
  size_t mark = patterns_.mark();
  patterns_.items.push_back(std::move(first));
  while (eat(TokenKind::Comma)) {
    // A trailing comma may be followed by the `:`, the guard or the end of the line; calling
    // element() there would report a missing pattern.
    if (at(TokenKind::Colon) || at(TokenKind::If) || is_layout(kind())) break;
    patterns_.items.push_back(element());
  }
  auto *n = make<PatternMatchSequence>(TextRange{});
  n->patterns = finish(patterns_, mark);
  n->range = range_from(start);
  return node(n);
}

// Handles the two loosest forms around closed patterns: alternatives joined by `|`, then one `as`
// name. `A | B as x` therefore binds x to the whole alternative. The depth guard bounds recursion
// through nested brackets; past the bound the rest of the line is skipped and an empty
// PatternMatchAs, the same shape as `_`, stands in.
Pattern Parser::parse_pattern() {
  DepthGuard guard(*this);
  TextSize start = cur_start();
  if (guard.too_deep) {
    skip_to_line_end();
    auto *n = make<PatternMatchAs>(TextRange::empty_at(prev_end_));
    return node(n);
  }
  Pattern p = parse_closed_pattern();
  start = std::min(start, p.range().start);
  if (at(TokenKind::Vbar)) {
    size_t mark = patterns_.mark();
    patterns_.items.push_back(std::move(p));
    while (eat(TokenKind::Vbar)) patterns_.items.push_back(parse_closed_pattern());
    auto *n = make<PatternMatchOr>(TextRange{});
    n->patterns = finish(patterns_, mark);
    n->range = range_from(start);
    p = node(n);
  }
  if (eat(TokenKind::As)) {
    auto *n = make<PatternMatchAs>(TextRange{});
    n->pattern = std::move(p);
    if (at_name()) {
      if (tok_text() == "_") error("Cannot use `_` as a target", tok().range);
      n->name = make_identifier(tok().range);
      bump();
    } else {
      error_expected("an identifier");
      n->name = placeholder_identifier();
    }
    n->range = range_from(start);
    p = node(n);
  }
  return p;
}

// Expects a name at the cursor and folds dots to the left: `a.b.c` becomes Attribute(Attribute(a,
// b), c). Both ranges begin at `a`, because start is taken once before the loop.
Expr Parser::parse_name_or_attr() {
  TextSize start = cur_start();
  auto *name = make<ExprName>(tok().range);
  name->id = intern(tok_text());
  bump();
  Expr e = node(name);
  while (at(TokenKind::Dot)) {
    bump();
    auto *a = make<ExprAttribute>(TextRange{});
    a->value = std::move(e);
    if (at_name()) {
      a->attr = make_identifier(tok().range);
      bump();
    } else {
      error_expected("an identifier");
      a->attr = placeholder_identifier();
    }
    a->range = range_from(start);
    e = node(a);
  }
  return e;
}

Expr Parser::parse_pattern_literal_expr() {
  TextSize start = cur_start();
  Expr e;
  if (at(TokenKind::Minus)) {
    bump();
    auto *u = make<ExprUnaryOp>(TextRange{});
    u->op = UnaryOp::USub;
    if (at(TokenKind::Int) || at(TokenKind::Float) || at(TokenKind::Complex)) {
      u->operand = parse_number();
    } else {
      error_expected("a number");
      u->operand = placeholder_expr();
    }
    u->range = range_from(start);
    e = node(u);
  } else {
    e = parse_number();
  }
  // The sign belongs to the literal only when a complex number follows, so `-1-2j` becomes
  // Sub(USub(1), 2j). In `1 + 2` the `+` is left unread for the caller.
  if ((at(TokenKind::Plus) || at(TokenKind::Minus)) && peek_kind() == TokenKind::Complex) {
    auto *b = make<ExprBinOp>(TextRange{});
    b->left = std::move(e);
    b->op = at(TokenKind::Plus) ? Operator::Add : Operator::Sub;
    bump();
    b->right = parse_number();
    b->range = range_from(start);
    e = node(b);
  }
  return e;
}

Pattern Parser::parse_closed_pattern() {
  TextSize start = cur_start();
  switch (kind()) {
  case TokenKind::Name: {
    TokenKind next = peek_kind();
    // One token of lookahead separates the meanings of a name: `x` captures, `x.y` is compared as
    // a value, and `x(` or `x.y(` opens a class pattern. `_` becomes a capture without a name.
    if (next != TokenKind::Dot && next != TokenKind::Lpar) {
      auto *n = make<PatternMatchAs>(tok().range);
      if (tok_text() != "_") n->name = make_identifier(tok().range);
      bump();
      return node(n);
    }
    Expr e = parse_name_or_attr();
    if (at(TokenKind::Lpar)) return parse_class_pattern(std::move(e), start);
    auto *v = make<PatternMatchValue>(e.range());
    v->value = std::move(e);
    return node(v);
  }
  case TokenKind::Int:
  case TokenKind::Float:
  case TokenKind::Complex:
  case TokenKind::Minus: {
    Expr e = parse_pattern_literal_expr();
    auto *v = make<PatternMatchValue>(range_from(start));
    v->value = std::move(e);
    return node(v);
  }
  case TokenKind::String:
  case TokenKind::FStringStart:
  case TokenKind::TStringStart: {
    Expr e = parse_strings();
    if (!e.is<ExprStringLiteral>() && !e.is<ExprBytesLiteral>()) {
      error("Patterns cannot include f-strings or t-strings", e.range());
    }
    auto *v = make<PatternMatchValue>(range_from(start));
    v->value = std::move(e);
    return node(v);
  }
  case TokenKind::None:
  case TokenKind::True:
  case TokenKind::False: {
    auto *s = make<PatternMatchSingleton>(tok().range);
    // The kind has to be read before bump() moves on to the next token.
    s->value = at(TokenKind::None)   ? Singleton::None
               : at(TokenKind::True) ? Singleton::True
                                     : Singleton::False;
    bump();
    return node(s);
  }
  // Parentheses do not always make a node. `()` is an empty sequence, `(p)` returns p itself with
  // a range that leaves the parentheses out, and `(p, q)` is a sequence whose range starts at the
  // `(`. parse_pattern takes its own start before this call, so `(a) | b` still covers the opening
  // parenthesis.
  case TokenKind::Lpar: {
    bump();
    if (at(TokenKind::Rpar)) {
      bump();
      return node(make<PatternMatchSequence>(range_from(start)));
    }
    Pattern first;
    if (at(TokenKind::Star)) {
      return parse_sequence_pattern(TokenKind::Rpar, start);
    }
    first = parse_pattern();
    if (at(TokenKind::Comma)) {
      size_t mark = patterns_.mark();
      patterns_.items.push_back(std::move(first));
      while (eat(TokenKind::Comma)) {
        if (at(TokenKind::Rpar)) break;
        if (at(TokenKind::Star)) {
          TextSize sstart = cur_start();
          bump();
          auto *s = make<PatternMatchStar>(TextRange{});
          if (at_name()) {
            if (tok_text() != "_") s->name = make_identifier(tok().range);
            bump();
          }
          s->range = range_from(sstart);
          patterns_.items.push_back(node(s));
        } else {
          patterns_.items.push_back(parse_pattern());
        }
      }
      expect(TokenKind::Rpar);
      auto *n = make<PatternMatchSequence>(TextRange{});
      n->patterns = finish(patterns_, mark);
      n->range = range_from(start);
      return node(n);
    }
    expect(TokenKind::Rpar);
    return first;
  }
  case TokenKind::Lsqb:
    bump();
    return parse_sequence_pattern(TokenKind::Rsqb, start);
  case TokenKind::Lbrace:
    return parse_mapping_pattern();
  default:
    break;
  }
  error_expected("a pattern");
  // No token is consumed on this path. The loops for sequence, mapping and class patterns compare
  // cur_ with its earlier value and stop on such a result.
  auto *n = make<PatternMatchValue>(TextRange::empty_at(prev_end_));
  n->value = placeholder_expr();
  return node(n);
}

// The caller has consumed the opening bracket and passes its position as start, so the node covers
// the brackets too. `close` is the bracket that ends the list.
Pattern Parser::parse_sequence_pattern(TokenKind close, TextSize start) {
  size_t mark = patterns_.mark();
  while (!at(close) && !is_layout(kind())) {
    uint32_t before = cur_;
    if (at(TokenKind::Star)) {
      TextSize sstart = cur_start();
      bump();
      auto *s = make<PatternMatchStar>(TextRange{});
      if (at_name()) {
        if (tok_text() != "_") s->name = make_identifier(tok().range);
        bump();
      } else {
        error_expected("an identifier");
      }
      s->range = range_from(sstart);
      patterns_.items.push_back(node(s));
    } else {
      patterns_.items.push_back(parse_pattern());
    }
    // A stray `,` where a pattern belongs consumes nothing; without this check eat() would take it
    // as a separator and the loop would go on.
    if (cur_ == before) break;
    if (!eat(TokenKind::Comma)) break;
  }
  expect(close);
  auto *n = make<PatternMatchSequence>(TextRange{});
  n->patterns = finish(patterns_, mark);
  n->range = range_from(start);
  return node(n);
}

// Keys and patterns are parallel lists: entry i of one belongs to entry i of the other. A missing
// `:` therefore still pushes a placeholder pattern, and an unreadable key a placeholder
// expression. `**rest` has no entry in either list.
Pattern Parser::parse_mapping_pattern() {
  TextSize start = cur_start();
  bump(); // {
  auto *n = make<PatternMatchMapping>(TextRange{});
  size_t kmark = exprs_.mark();
  size_t pmark = patterns_.mark();
  while (!at(TokenKind::Rbrace) && !is_layout(kind())) {
    uint32_t before = cur_;
    if (at(TokenKind::DoubleStar)) {
      bump();
      if (at_name()) {
        n->rest = make_identifier(tok().range);
        bump();
      } else {
        error_expected("an identifier");
      }
      eat(TokenKind::Comma);
      // `**rest` must come last, with at most a comma after it, so further entries fail the
      // expect() below.
      break;
    }
    Expr key;
    switch (kind()) {
    case TokenKind::Name:
      key = parse_name_or_attr();
      if (key.is<ExprName>())
        error("Mapping pattern keys must be literals or attribute lookups", key.range());
      break;
    case TokenKind::None:
      key = node(make<ExprNoneLiteral>(tok().range));
      bump();
      break;
    case TokenKind::True:
    case TokenKind::False: {
      auto *b = make<ExprBooleanLiteral>(tok().range);
      b->value = at(TokenKind::True);
      bump();
      key = node(b);
      break;
    }
    case TokenKind::String:
    case TokenKind::FStringStart:
    case TokenKind::TStringStart:
      key = parse_strings();
      break;
    case TokenKind::Int:
    case TokenKind::Float:
    case TokenKind::Complex:
    case TokenKind::Minus:
      key = parse_pattern_literal_expr();
      break;
    default:
      error_expected("a mapping key");
      key = placeholder_expr();
      break;
    }
    exprs_.items.push_back(std::move(key));
    if (expect(TokenKind::Colon)) {
      patterns_.items.push_back(parse_pattern());
    } else {
      auto *v = make<PatternMatchValue>(TextRange::empty_at(prev_end_));
      v->value = placeholder_expr();
      patterns_.items.push_back(node(v));
    }
    if (cur_ == before) break;
    if (!eat(TokenKind::Comma)) break;
  }
  expect(TokenKind::Rbrace);
  n->keys = finish(exprs_, kmark);
  n->patterns = finish(patterns_, pmark);
  n->range = range_from(start);
  return node(n);
}

// Called at the `(` once the class name is parsed. `start` is where that name begins, while the
// argument range begins at the parenthesis.
Pattern Parser::parse_class_pattern(Expr cls, TextSize start) {
  auto *n = make<PatternMatchClass>(TextRange{});
  n->cls = std::move(cls);
  TextSize astart = cur_start();
  bump(); // (
  size_t pmark = patterns_.mark();
  size_t kmark = pattern_keywords_.mark();
  while (!at(TokenKind::Rpar) && !is_layout(kind())) {
    uint32_t before = cur_;
    if (at_name() && peek_kind() == TokenKind::Equal) {
      TextSize kstart = cur_start();
      // The keyword stays in a local until its pattern is parsed, because a class pattern nested
      // in that pattern pushes and finishes on the same stack.
      PatternKeyword k;
      k.attr = make_identifier(tok().range);
      bump();
      bump(); // =
      k.pattern = parse_pattern();
      k.range = range_from(kstart);
      pattern_keywords_.items.push_back(std::move(k));
    } else {
      Pattern p = parse_pattern();
      // mark() gives the current height, so a value above kmark means this call has already stored
      // a keyword. In `P(x=1, y)` the height is kmark + 1 when `y` arrives, and `y` is reported
      // but kept.
      if (pattern_keywords_.mark() > kmark) {
        error("Positional patterns cannot follow keyword patterns", p.range());
      }
      patterns_.items.push_back(std::move(p));
    }
    if (cur_ == before) break;
    if (!eat(TokenKind::Comma)) break;
  }
  expect(TokenKind::Rpar);
  n->arguments.patterns = finish(patterns_, pmark);
  n->arguments.keywords = finish(pattern_keywords_, kmark);
  n->arguments.range = range_from(astart);
  n->range = range_from(start);
  return node(n);
}

} // namespace torvane::py::internal
