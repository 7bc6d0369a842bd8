// Expressions: precedence climbing over every operator level, atoms, displays,
// comprehensions, calls, subscripts, lambdas and targets.

#include "python_parser/internal/parser.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace torvane::py::internal {

namespace {

// Turns tokens into expression nodes by recursive descent around one precedence loop:
// parse_expression handles lambdas and conditionals, parse_binary the operators, and the atoms and
// trailers below it come back to the top for bracketed contents. Sequences are gathered on shared
// scratch stacks by taking a mark, pushing, then calling finish with that mark, so a nested
// construct must finish its own entries before the outer one pushes again. Errors are recorded and
// parsing continues, with a placeholder where an operand is missing. Targets are read as ordinary
// expressions first, then checked and given their context.
struct BinaryOp {
  int prec;
  Operator op;
};

// Gives the precedence level and node operator of a plain binary operator. `or`, `and` and the
// comparisons yield nullopt because parse_binary collects those into flat multi-operand nodes
// instead of two-sided ones.
constexpr std::optional<BinaryOp> binary_op(TokenKind k) {
  switch (k) {
  case TokenKind::Vbar:
    return BinaryOp{kPrecBitOr, Operator::BitOr};
  case TokenKind::CircumFlex:
    return BinaryOp{kPrecBitXor, Operator::BitXor};
  case TokenKind::Amper:
    return BinaryOp{kPrecBitAnd, Operator::BitAnd};
  case TokenKind::LeftShift:
    return BinaryOp{kPrecShift, Operator::LShift};
  case TokenKind::RightShift:
    return BinaryOp{kPrecShift, Operator::RShift};
  case TokenKind::Plus:
    return BinaryOp{kPrecArith, Operator::Add};
  case TokenKind::Minus:
    return BinaryOp{kPrecArith, Operator::Sub};
  case TokenKind::Star:
    return BinaryOp{kPrecTerm, Operator::Mult};
  case TokenKind::At:
    return BinaryOp{kPrecTerm, Operator::MatMult};
  case TokenKind::Slash:
    return BinaryOp{kPrecTerm, Operator::Div};
  case TokenKind::DoubleSlash:
    return BinaryOp{kPrecTerm, Operator::FloorDiv};
  case TokenKind::Percent:
    return BinaryOp{kPrecTerm, Operator::Mod};
  case TokenKind::DoubleStar:
    return BinaryOp{kPrecPower, Operator::Pow};
  default:
    return std::nullopt;
  }
}

constexpr bool is_compare_start(TokenKind k) {
  switch (k) {
  case TokenKind::EqEqual:
  case TokenKind::NotEqual:
  case TokenKind::Less:
  case TokenKind::LessEqual:
  case TokenKind::Greater:
  case TokenKind::GreaterEqual:
  case TokenKind::In:
  case TokenKind::Is:
    return true;
  default:
    return false;
  }
}

// The tokens after an operand that may continue a binary, boolean or comparison expression
// (`not` for `not in`); any other token ends `parse_binary`'s loop with one table read.
constexpr auto kContinuesBinary = [] {
  // One entry for each value of the uint8_t that parse_binary casts the token kind to, so the
  // lookup cannot run past the end.
  std::array<bool, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const auto k = static_cast<TokenKind>(i);
    // A bare `not` also gets past this table; parse_binary then peeks for `in` and, without it,
    // leaves the loop because binary_op has no entry for `not`.
    table[i] = k == TokenKind::Or || k == TokenKind::And || k == TokenKind::Not ||
               is_compare_start(k) || binary_op(k).has_value();
  }
  return table;
}();

// The tokens that start a unary operation (`parse_prefix`); any other operand is a primary.
constexpr bool is_prefix_start(TokenKind k) {
  return k == TokenKind::Not || k == TokenKind::Minus || k == TokenKind::Plus ||
         k == TokenKind::Tilde || k == TokenKind::Await;
}

} // namespace

// A one-token filter, deliberately wider than some callers want: it admits `*`, `**` and `yield`,
// which callers exclude where the grammar forbids them. `:` is not included, so subscript code
// tests for a leading slice colon itself.
bool Parser::can_start_expression(TokenKind k) const {
  switch (k) {
  case TokenKind::Name:
  case TokenKind::Int:
  case TokenKind::Float:
  case TokenKind::Complex:
  case TokenKind::String:
  case TokenKind::FStringStart:
  case TokenKind::TStringStart:
  case TokenKind::Lpar:
  case TokenKind::Lsqb:
  case TokenKind::Lbrace:
  case TokenKind::Minus:
  case TokenKind::Plus:
  case TokenKind::Tilde:
  case TokenKind::Star:
  case TokenKind::DoubleStar:
  case TokenKind::Ellipsis:
  case TokenKind::Not:
  case TokenKind::Await:
  case TokenKind::Lambda:
  case TokenKind::Yield:
  case TokenKind::None:
  case TokenKind::True:
  case TokenKind::False:
  case TokenKind::IpyEscapeCommand:
  case TokenKind::Match:
  case TokenKind::Case:
  case TokenKind::Type:
  case TokenKind::Lazy:
    return true;
  default:
    return false;
  }
}

// Trailing newlines are skipped, and anything left before the end of input is reported once at the
// first leftover token. The expression is returned even then, so the caller has to look at the
// recorded errors.
Expr Parser::parse_single_expression() {
  Expr e = parse_star_expressions();
  while (at(TokenKind::Newline)) bump();
  if (!at(TokenKind::EndOfFile)) {
    error(fmt::format("Unexpected token {} after the expression", token_kind_display(kind())),
          tok().range);
  }
  lexer_.finish();
  return e;
}

// Takes the elements pushed on exprs_ since `mark`. The caller must already have consumed the
// closing bracket or last comma, because the range ends where parsing stands now.
Expr Parser::build_tuple(TextSize start, size_t mark, bool parenthesized) {
  // The first element can be a placeholder lying before the token the caller started at, so the
  // start is lowered to cover it. In `(a), b` the element starts at 1 but the tuple keeps 0, the
  // position of the bracket.
  if (!parenthesized && exprs_.items.size() > mark) {
    start = std::min(start, exprs_.items[mark].range().start);
  }
  auto *t = make<ExprTuple>(TextRange{});
  t->elts = finish(exprs_, mark);
  t->parenthesized = parenthesized;
  t->range = range_from(start);
  return node(t);
}

// The comma makes the tuple: `a` comes back bare, while `a,` eats the comma, finds no further
// element and becomes a one-element tuple.
Expr Parser::parse_star_expressions() {
  TextSize start = cur_start();
  Expr first = parse_star_expression();
  // A lone starred expression (`*a = b`, `for x in *a`) is grammatical; where it may stand
  // is decided later.
  if (!at(TokenKind::Comma)) return first;
  size_t mark = exprs_.mark();
  exprs_.items.push_back(std::move(first));
  while (eat(TokenKind::Comma)) {
    if (!can_start_expression(kind()) || at(TokenKind::Yield) || at(TokenKind::DoubleStar)) break;
    exprs_.items.push_back(parse_star_expression());
  }
  return build_tuple(start, mark, false);
}

Expr Parser::parse_star_expression() {
  if (at(TokenKind::Star)) {
    TextSize start = cur_start();
    bump();
    auto *s = make<ExprStarred>(TextRange{});
    s->value = parse_bitor();
    s->range = range_from(start);
    return node(s);
  }
  return parse_expression();
}

// The variant for bracketed contents: unlike parse_star_expression, an element without a star may
// be a `:=` expression.
Expr Parser::parse_star_named_expression() {
  if (at(TokenKind::Star)) {
    TextSize start = cur_start();
    bump();
    auto *s = make<ExprStarred>(TextRange{});
    s->value = parse_bitor();
    s->range = range_from(start);
    return node(s);
  }
  return parse_named_expression();
}

Expr Parser::parse_yield_or_star_expressions() {
  if (at(TokenKind::Yield)) return parse_yield();
  return parse_star_expressions();
}

// Expects to stand on `yield`. `yield from` takes exactly one expression, while a plain `yield`
// takes an optional, possibly starred tuple and leaves `value` empty when nothing that can start
// an expression follows.
Expr Parser::parse_yield() {
  TextSize start = cur_start();
  bump();
  if (eat(TokenKind::From)) {
    auto *n = make<ExprYieldFrom>(TextRange{});
    n->value = parse_expression();
    n->range = range_from(start);
    return node(n);
  }
  auto *n = make<ExprYield>(TextRange{});
  bool async_generator = in_async_function_;
  if (can_start_expression(kind()) && !at(TokenKind::Yield) && !at(TokenKind::DoubleStar)) {
    n->value = parse_star_expressions();
    // Only the bare form counts: `yield *a, b` is recorded, `yield (*a, b)` is not. One starred
    // element is enough, hence the break after the first.
    if (auto *t = n->value.dyn<ExprTuple>(); t && !t->parenthesized) {
      for (const Expr &e : t->elts) {
        if (e.is<ExprStarred>()) {
          fact(UnsupportedSyntaxKind::StarTupleInYield, n->value.range());
          break;
        }
      }
    }
  }
  n->range = range_from(start);
  if (async_generator) fact(UnsupportedSyntaxKind::AsyncGenerator, n->range);
  return node(n);
}

Expr Parser::parse_named_expression() {
  TextSize start = cur_start();
  // One token of lookahead settles the usual case, so the target is built as a Store name directly
  // instead of being parsed as a load and changed later. The value goes through parse_expression,
  // which does not accept a further unparenthesized `:=`.
  if (at_name() && peek_kind() == TokenKind::ColonEqual) {
    auto *target = make<ExprName>(tok().range);
    target->id = intern(tok_text());
    target->ctx = ExprContext::Store;
    bump();
    bump(); // :=
    auto *n = make<ExprNamed>(TextRange{});
    n->target = node(target);
    n->value = parse_expression();
    n->range = range_from(start);
    fact(UnsupportedSyntaxKind::NamedExpression, n->range);
    return node(n);
  }
  Expr e = parse_expression();
  // Something other than a plain name stands before `:=`, as in `a.b := 1`. The error is recorded
  // but the node is still built, with an Invalid target context, so the value is parsed and the
  // tokens are consumed.
  if (at(TokenKind::ColonEqual)) {
    start = std::min(start, e.range().start);
    error("Assignment expression target must be an identifier", e.range());
    bump();
    auto *n = make<ExprNamed>(TextRange{});
    set_context(e, ExprContext::Invalid);
    n->target = std::move(e);
    n->value = parse_expression();
    n->range = range_from(start);
    return node(n);
  }
  return e;
}

// The body of a conditional comes before its `if`, so it is parsed as an ordinary operand first
// and handed over only when `if` follows. `start` is taken beforehand because the body of `(a) if
// b else c` does not include its bracket.
Expr Parser::parse_expression() {
  if (at(TokenKind::Lambda)) return parse_lambda();
  const TextSize start = cur_start();
  Expr body = parse_binary(kPrecOr);
  if (!at(TokenKind::If)) return body;
  return parse_conditional(start, HandleHeight::take_apart(body));
}

Expr Parser::parse_conditional(TextSize start, HandleHeight::Parts<Expr> parts) {
  Expr body = HandleHeight::put_together(parts);
  start = std::min(start, body.range().start);
  // The trial parse runs only outside another one, so nested candidates do not each start their
  // own lookahead.
  if (speculating_ == 0 && cur_ > 0 && token(cur_ - 1).kind == TokenKind::NonLogicalNewline &&
      open_brackets() > 0) {
    // `if` starting a line inside brackets: a conditional only if an `else` follows;
    // otherwise the bracket was probably left open before an `if` statement.
    Checkpoint cp = checkpoint();
    ++speculating_;
    bump();
    parse_binary(kPrecOr);
    // Read before the rewind, which moves the parser back to the `if`.
    bool conditional = at(TokenKind::Else);
    --speculating_;
    rewind(cp);
    // When the relex succeeds, the `if` is left unconsumed for the enclosing code and the body
    // stands alone. When it fails, parsing goes on as a conditional and the missing `else` is
    // reported below.
    if (!conditional && try_relex_unclosed()) return body;
  }
  bump();
  auto *n = make<ExprIf>(TextRange{});
  n->body = std::move(body);
  // Parsed below the conditional level, so an `if` after the test is not absorbed into it. The
  // `else` branch uses parse_expression instead, which makes `a if b else c if d else e` group as
  // `a if b else (c if d else e)`.
  n->test = parse_binary(kPrecOr);
  if (expect(TokenKind::Else)) {
    // `a if b else c if d else ...` recurses here.
    DepthGuard guard(*this);
    if (guard.too_deep) {
      n->orelse = placeholder_expr();
      skip_to_line_end();
    } else {
      n->orelse = parse_expression();
    }
  } else {
    n->orelse = placeholder_expr();
  }
  n->range = range_from(start);
  return node(n);
}

// Called by parse_binary for tokens accepted by is_prefix_start. `min_prec` matters only to `not`,
// which binds more loosely than the arithmetic operators.
Expr Parser::parse_prefix(int min_prec) {
  TextSize start = cur_start();
  switch (kind()) {
  case TokenKind::Not: {
    // In `a + not b` the right operand is read at a level tighter than `not`, so control falls
    // through to parse_primary, which ends in the "Expected an expression" error.
    if (min_prec > kPrecNot) break;
    bump();
    auto *n = make<ExprUnaryOp>(TextRange{});
    n->op = UnaryOp::Not;
    n->operand = parse_binary(kPrecNot);
    n->range = range_from(start);
    return node(n);
  }
  case TokenKind::Minus:
  case TokenKind::Plus:
  case TokenKind::Tilde: {
    UnaryOp op = at(TokenKind::Minus)  ? UnaryOp::USub
                 : at(TokenKind::Plus) ? UnaryOp::UAdd
                                       : UnaryOp::Invert;
    bump();
    auto *n = make<ExprUnaryOp>(TextRange{});
    n->op = op;
    // `**` still binds tighter here, so `-a ** b` becomes `-(a ** b)`, whereas `-a * b` becomes
    // `(-a) * b`.
    n->operand = parse_binary(kPrecUnary);
    n->range = range_from(start);
    return node(n);
  }
  case TokenKind::Await: {
    bump();
    auto *n = make<ExprAwait>(TextRange{});
    // Comprehensions compare this running total before and after their parts, so an await has to
    // be counted here whether or not it stands in a comprehension.
    ++await_count_;
    // One level above `**`, so `await a ** b` reads as `(await a) ** b`.
    n->value = parse_binary(kPrecPower + 1);
    n->range = range_from(start);
    return node(n);
  }
  default:
    break;
  }
  return parse_primary();
}

// Reads one operand, then absorbs operators whose level is at least `min_prec` and leaves looser
// ones to the caller. In `a + b * c`, the right side of `+` is read one level above `+` and
// therefore takes `b * c`. In `a - b - c`, that same raised level stops at the second `-`, so the
// outer loop builds `(a - b) - c`.
Expr Parser::parse_binary(int min_prec) {
  DepthGuard guard(*this);
  if (guard.too_deep) {
    Expr p = placeholder_expr();
    // Drops the rest of the line so that the callers unwinding from the depth limit do not meet
    // the same deep input again.
    skip_to_line_end();
    return p;
  }
  TextSize start = cur_start();
  Expr left;
  if (at_name()) {
    // Most operands are names: parse_primary's steps for one, without its call and
    // parse_atom's.
    left = parse_name();
    const TokenKind k = kind();
    if (k == TokenKind::Dot || k == TokenKind::Lpar || k == TokenKind::Lsqb) {
      left = parse_trailers(start, HandleHeight::take_apart(left));
    }
  } else {
    left = is_prefix_start(kind()) ? parse_prefix(min_prec) : parse_primary();
  }
  while (true) {
    TokenKind k = kind();
    if (!kContinuesBinary[static_cast<uint8_t>(k)]) break;
    // Most operands end the loop here. Past the first node built, `left` starts at `start`
    // (the operator consumed lies after it), so this changes `start` on the first round only.
    start = std::min(start, left.range().start);
    if (k == TokenKind::Or || k == TokenKind::And) {
      int prec = k == TokenKind::Or ? kPrecOr : kPrecAnd;
      if (prec < min_prec) break;
      // Operands of one repeated operator are collected flat: `a or b or c` gives a single node
      // with three values. Each operand is read one level higher, so `a or b and c` holds `a` and
      // the node for `b and c`.
      size_t mark = exprs_.mark();
      exprs_.items.push_back(std::move(left));
      while (at(k)) {
        bump();
        exprs_.items.push_back(parse_binary(prec + 1));
      }
      auto *n = make<ExprBoolOp>(TextRange{});
      // Uses the saved `k`, since the current token has already moved past the operands.
      n->op = k == TokenKind::Or ? BoolOp::Or : BoolOp::And;
      n->values = finish(exprs_, mark);
      n->range = range_from(start);
      left = node(n);
      continue;
    }
    if (is_compare_start(k) || (k == TokenKind::Not && peek_kind() == TokenKind::In)) {
      if (kPrecCompare < min_prec) break;
      // A chain becomes one node: `a < b <= c` has `a` on the left, the operators Lt and LtE, and
      // the comparators `b` and `c`. The check above guarantees a first operator, and both lists
      // grow together, so they stay equal in length.
      size_t omark = cmp_ops_.mark();
      size_t emark = exprs_.mark();
      while (true) {
        CmpOp op;
        switch (kind()) {
        case TokenKind::EqEqual:
          op = CmpOp::Eq;
          break;
        case TokenKind::NotEqual:
          op = CmpOp::NotEq;
          break;
        case TokenKind::Less:
          op = CmpOp::Lt;
          break;
        case TokenKind::LessEqual:
          op = CmpOp::LtE;
          break;
        case TokenKind::Greater:
          op = CmpOp::Gt;
          break;
        case TokenKind::GreaterEqual:
          op = CmpOp::GtE;
          break;
        case TokenKind::In:
          op = CmpOp::In;
          break;
        case TokenKind::Is:
          op = peek_kind() == TokenKind::Not ? CmpOp::IsNot : CmpOp::Is;
          // Consumes only the `is`; the shared bump after the switch takes the `not`. The `not in`
          // case splits its two tokens in the same way.
          if (op == CmpOp::IsNot) bump();
          break;
        case TokenKind::Not:
          if (peek_kind() != TokenKind::In) goto done_compare;
          bump();
          op = CmpOp::NotIn;
          break;
        default:
          goto done_compare;
        }
        bump();
        cmp_ops_.items.push_back(op);
        // Reading operands above the comparison level returns control at the next comparison
        // operator, which keeps the chain flat instead of nesting it.
        exprs_.items.push_back(parse_binary(kPrecBitOr));
      }
    done_compare:
      auto *n = make<ExprCompare>(TextRange{});
      n->left = std::move(left);
      n->ops = finish(cmp_ops_, omark);
      n->comparators = finish(exprs_, emark);
      n->range = range_from(start);
      left = node(n);
      continue;
    }
    auto op = binary_op(k);
    // A looser operator stays unconsumed here, because an outer parse_binary call with a lower
    // `min_prec` has to claim it.
    if (!op || op->prec < min_prec) break;
    bump();
    auto *n = make<ExprBinOp>(TextRange{});
    n->left = std::move(left);
    n->op = op->op;
    // `**` is right-associative and its right operand may start with a unary operator.
    n->right = op->op == Operator::Pow ? parse_binary(kPrecUnary) : parse_binary(op->prec + 1);
    n->range = range_from(start);
    left = node(n);
  }
  return left;
}

Expr Parser::parse_primary() {
  TextSize start = cur_start();
  Expr e = parse_atom();
  TokenKind k = kind();
  if (k != TokenKind::Dot && k != TokenKind::Lpar && k != TokenKind::Lsqb) return e;
  // `(a).b` must begin at the bracket, but parse_parenthesized returns `a` with its own range, so
  // the earlier token start wins. For a placeholder lying before the token, its own start wins.
  start = std::min(start, e.range().start);
  // The atom goes over in registers; this small frame stays below the trailers' one.
  return parse_trailers(start, HandleHeight::take_apart(e));
}

// Wraps the value once per trailer, so `a.b(c)[d]` ends as a subscript of a call of an attribute.
// The nodes share one `start`, and each range ends after its own trailer.
Expr Parser::parse_trailers(TextSize start, HandleHeight::Parts<Expr> atom) {
  Expr e = HandleHeight::put_together(atom);
  while (true) {
    switch (kind()) {
    case TokenKind::Dot: {
      bump();
      auto *n = make<ExprAttribute>(TextRange{});
      n->value = std::move(e);
      if (at_name()) {
        n->attr = make_identifier(tok().range);
        bump();
      } else if (is_keyword(kind()) && !is_statement_keyword(kind())) {
        error(fmt::format("Expected an identifier, found {}", token_kind_display(kind())),
              tok().range);
        n->attr = make_identifier(tok().range);
        bump();
      } else {
        error_expected("an identifier");
        n->attr = placeholder_identifier();
      }
      n->range = range_from(start);
      e = node(n);
      continue;
    }
    case TokenKind::Lpar: {
      auto *n = make<ExprCall>(TextRange{});
      n->func = std::move(e);
      // The opening bracket has not been consumed here, unlike in the subscript case, so
      // parse_arguments starts on `(`.
      n->arguments = parse_arguments();
      n->range = range_from(start);
      e = node(n);
      continue;
    }
    case TokenKind::Lsqb: {
      bump();
      auto *n = make<ExprSubscript>(TextRange{});
      n->value = std::move(e);
      n->slice = parse_subscript_slice();
      expect(TokenKind::Rsqb);
      n->range = range_from(start);
      e = node(n);
      continue;
    }
    default:
      return e;
    }
  }
}

// Without a colon the element is returned as it is; with one it becomes a slice whose omitted
// parts stay empty. For `::2`, the first colon is consumed, the second suppresses the upper bound,
// and 2 becomes the step.
Expr Parser::parse_slice_element() {
  TextSize start = cur_start();
  if (at(TokenKind::Star)) {
    Expr s = parse_star_named_expression();
    fact(UnsupportedSyntaxKind::StarExpressionInIndex, s.range());
    return s;
  }
  Expr lower;
  if (!at(TokenKind::Colon)) {
    lower = parse_named_expression();
    // The range tells whether brackets were used: in `a[(x := 1)]` the node starts one past the
    // element's first token, the `(`, so it does not match and is not recorded.
    if (lower.is<ExprNamed>() && lower.range().start == start) {
      fact(UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInIndex, lower.range());
    }
    if (!at(TokenKind::Colon)) return lower;
  }
  // A placeholder lower bound (`a[ if:`) lies before the first token of the slice.
  if (lower) start = std::min(start, lower.range().start);
  auto *n = make<ExprSlice>(TextRange{});
  n->lower = std::move(lower);
  bump(); // :
  if (!at(TokenKind::Colon) && !at(TokenKind::Comma) && !at(TokenKind::Rsqb) &&
      can_start_expression(kind())) {
    n->upper = parse_expression();
  }
  if (eat(TokenKind::Colon)) {
    if (!at(TokenKind::Comma) && !at(TokenKind::Rsqb) && can_start_expression(kind())) {
      n->step = parse_expression();
    }
  }
  n->range = range_from(start);
  return node(n);
}

Expr Parser::parse_subscript_slice() {
  TextSize start = cur_start();
  // The `]` is left in place for the caller's expect, so `a[]` gives only this one error.
  if (at(TokenKind::Rsqb)) {
    error_expected("an index or slice");
    return placeholder_expr();
  }
  Expr first = parse_slice_element();
  if (!at(TokenKind::Comma)) {
    if (!first.is<ExprStarred>()) return first;
    // `a[*b]` indexes with a one-element tuple.
    size_t mark = exprs_.mark();
    exprs_.items.push_back(std::move(first));
    return build_tuple(start, mark, false);
  }
  size_t mark = exprs_.mark();
  exprs_.items.push_back(std::move(first));
  while (eat(TokenKind::Comma)) {
    // The colon needs its own test because can_start_expression rejects it, yet `a[1, :]` has an
    // element that starts with one. A trailing comma, as in `a[1,]`, still yields a tuple.
    if (at(TokenKind::Rsqb) || !(can_start_expression(kind()) || at(TokenKind::Colon))) break;
    exprs_.items.push_back(parse_slice_element());
  }
  return build_tuple(start, mark, false);
}

// Reads one operand without its trailers. Constructs that are valid elsewhere but not here, such
// as a bare `yield` or `*x`, are parsed in full and reported afterwards, so their tokens are
// consumed and the error covers the whole construct.
Expr Parser::parse_atom() {
  TextSize start = cur_start();
  switch (kind()) {
  case TokenKind::Name:
    return parse_name();
  case TokenKind::Int:
  case TokenKind::Float:
  case TokenKind::Complex:
    return parse_number();
  case TokenKind::String:
  case TokenKind::FStringStart:
  case TokenKind::TStringStart:
    return parse_strings();
  case TokenKind::True:
  case TokenKind::False: {
    auto *n = make<ExprBooleanLiteral>(tok().range);
    // Has to be read before the bump, while the literal is still the current token.
    n->value = at(TokenKind::True);
    bump();
    return node(n);
  }
  case TokenKind::None: {
    auto *n = make<ExprNoneLiteral>(tok().range);
    bump();
    return node(n);
  }
  case TokenKind::Ellipsis: {
    auto *n = make<ExprEllipsisLiteral>(tok().range);
    bump();
    return node(n);
  }
  case TokenKind::Lpar:
    return parse_parenthesized();
  case TokenKind::Lsqb:
    return parse_list();
  case TokenKind::Lbrace:
    return parse_brace();
  case TokenKind::Lambda:
    return parse_lambda();
  case TokenKind::Yield: {
    Expr y = parse_yield();
    error("Yield expression cannot be used here", y.range());
    return y;
  }
  case TokenKind::IpyEscapeCommand: {
    // The range is saved first because parsing the statement consumes the token. Only the kind and
    // value are carried over into the expression node.
    TextRange r = tok().range;
    Stmt s = parse_ipy_escape_statement();
    auto &src = s.as<StmtIpyEscapeCommand>();
    auto *e = make<ExprIpyEscapeCommand>(r);
    e->kind = src.kind;
    e->value = src.value;
    return node(e);
  }
  case TokenKind::Star: {
    // `*x` where starred expressions are not allowed: keep it in the tree.
    bump();
    auto *s = make<ExprStarred>(TextRange{});
    s->value = parse_bitor();
    s->range = range_from(start);
    error("Starred expression cannot be used here", s->range);
    return node(s);
  }
  default:
    break;
  }
  // Relexing may change the current token, so it has to run before the error picks its range. At a
  // layout token the error is an empty range at the end of the previous token. This fallback does
  // not bump past the offending token, so list loops check can_start_expression before asking for
  // another element.
  try_relex_unclosed();
  error("Expected an expression", is_layout(kind()) ? TextRange::empty_at(prev_end_) : tok().range);
  return placeholder_expr();
}

// A single bracketed expression is returned unchanged, without widening its range to the brackets.
// Checks elsewhere rely on this, comparing a node's start with its first token to tell `(x := 1)`
// from `x := 1`.
Expr Parser::parse_parenthesized() {
  TextSize start = cur_start();
  bump(); // (
  if (at(TokenKind::Rpar)) {
    bump();
    auto *t = make<ExprTuple>(range_from(start));
    t->parenthesized = true;
    return node(t);
  }
  if (at(TokenKind::Yield)) {
    Expr y = parse_yield();
    expect(TokenKind::Rpar);
    return y;
  }
  // Saved before the first element, since only the token after it shows whether this is a
  // comprehension, and awaits in the element count too.
  uint32_t awaits = await_count_;
  Expr first = parse_star_named_expression();
  if (at_comprehension()) {
    auto *g = make<ExprGenerator>(TextRange{});
    g->elt = std::move(first);
    g->generators = parse_comprehension_clauses();
    g->parenthesized = true;
    expect(TokenKind::Rpar);
    g->range = range_from(start);
    note_comprehension_awaits(awaits, g->range);
    return node(g);
  }
  if (at(TokenKind::Comma)) {
    size_t mark = exprs_.mark();
    exprs_.items.push_back(std::move(first));
    while (eat(TokenKind::Comma)) {
      if (at(TokenKind::Rpar) || !can_start_expression(kind())) break;
      exprs_.items.push_back(parse_star_named_expression());
    }
    // Closing comes before build_tuple so that the tuple's range includes the bracket. `(a,)`
    // reaches this point with one element.
    expect(TokenKind::Rpar);
    return build_tuple(start, mark, true);
  }
  if (first.is<ExprStarred>()) error("Starred expression cannot be used here", first.range());
  expect(TokenKind::Rpar);
  return first;
}

Expr Parser::parse_list() {
  TextSize start = cur_start();
  bump(); // [
  if (at(TokenKind::Rsqb)) {
    bump();
    return node(make<ExprList>(range_from(start)));
  }
  // Taken before the element for the same reason as in parse_parenthesized: `[await f(x) for x in
  // y]` holds its await in the element.
  uint32_t awaits = await_count_;
  Expr first = parse_star_named_expression();
  if (at_comprehension()) {
    auto *n = make<ExprListComp>(TextRange{});
    n->elt = std::move(first);
    n->generators = parse_comprehension_clauses();
    expect(TokenKind::Rsqb);
    n->range = range_from(start);
    note_comprehension_awaits(awaits, n->range);
    return node(n);
  }
  size_t mark = exprs_.mark();
  exprs_.items.push_back(std::move(first));
  while (eat(TokenKind::Comma)) {
    if (at(TokenKind::Rsqb) || !can_start_expression(kind())) break;
    exprs_.items.push_back(parse_star_named_expression());
  }
  expect(TokenKind::Rsqb);
  auto *n = make<ExprList>(TextRange{});
  n->elts = finish(exprs_, mark);
  n->range = range_from(start);
  return node(n);
}

// The tokens after `{` decide the node: nothing gives a dict, a leading `**` a dict, a colon after
// the first expression a dict or dict comprehension, and otherwise a set or set comprehension.
Expr Parser::parse_brace() {
  TextSize start = cur_start();
  bump(); // {
  if (at(TokenKind::Rbrace)) {
    bump();
    return node(make<ExprDict>(range_from(start)));
  }
  // Completes a dict whose first item the caller has already pushed above `mark`; it resumes at
  // the comma after that item.
  auto finish_dict = [&](size_t mark) {
    while (eat(TokenKind::Comma)) {
      if (at(TokenKind::Rbrace)) break;
      DictItem item;
      if (eat(TokenKind::DoubleStar)) {
        // An unpacked mapping leaves the key empty, which is what distinguishes `**x` from a `key:
        // value` item.
        item.value = parse_bitor();
      } else if (can_start_expression(kind())) {
        item.key = parse_expression();
        if (expect(TokenKind::Colon)) {
          item.value = parse_expression();
        } else {
          // The key is kept with a placeholder value, so a missing colon, as in `{a: 1, b}`, costs
          // one error and does not drop the item.
          item.value = placeholder_expr();
        }
      } else {
        break;
      }
      dict_items_.items.push_back(std::move(item));
    }
    expect(TokenKind::Rbrace);
    auto *n = make<ExprDict>(TextRange{});
    n->items = finish(dict_items_, mark);
    n->range = range_from(start);
    return node(n);
  };
  if (at(TokenKind::DoubleStar)) {
    bump();
    size_t mark = dict_items_.mark();
    DictItem item;
    item.value = parse_bitor();
    dict_items_.items.push_back(std::move(item));
    return finish_dict(mark);
  }
  uint32_t awaits = await_count_;
  Expr first = parse_star_named_expression();
  if (at(TokenKind::Colon)) {
    if (first.is<ExprStarred>())
      error("Starred expression cannot be used as a dict key", first.range());
    bump();
    Expr value = parse_expression();
    if (at_comprehension()) {
      auto *n = make<ExprDictComp>(TextRange{});
      n->key = std::move(first);
      n->value = std::move(value);
      n->generators = parse_comprehension_clauses();
      expect(TokenKind::Rbrace);
      n->range = range_from(start);
      note_comprehension_awaits(awaits, n->range);
      return node(n);
    }
    // Marked only after the first key and value are parsed, by which time dicts nested in them
    // have taken their own items off the shared stack.
    size_t mark = dict_items_.mark();
    DictItem item;
    item.key = std::move(first);
    item.value = std::move(value);
    dict_items_.items.push_back(std::move(item));
    return finish_dict(mark);
  }
  if (first.is<ExprNamed>() && first.range().start == start + 1) {
    fact(UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInSet, first.range());
  }
  if (at_comprehension()) {
    auto *n = make<ExprSetComp>(TextRange{});
    n->elt = std::move(first);
    n->generators = parse_comprehension_clauses();
    expect(TokenKind::Rbrace);
    n->range = range_from(start);
    note_comprehension_awaits(awaits, n->range);
    return node(n);
  }
  size_t mark = exprs_.mark();
  exprs_.items.push_back(std::move(first));
  while (eat(TokenKind::Comma)) {
    if (at(TokenKind::Rbrace) || !can_start_expression(kind())) break;
    // Kept for comparison with the element's range: `x := 1` starts here, while `(x := 1)` starts
    // after its bracket and is not recorded.
    TextSize estart = cur_start();
    Expr e = parse_star_named_expression();
    if (e.is<ExprNamed>() && e.range().start == estart) {
      fact(UnsupportedSyntaxKind::UnparenthesizedNamedExpressionInSet, e.range());
    }
    exprs_.items.push_back(std::move(e));
  }
  expect(TokenKind::Rbrace);
  auto *n = make<ExprSet>(TextRange{});
  n->elts = finish(exprs_, mark);
  n->range = range_from(start);
  return node(n);
}

// Must run right after the clauses are parsed, while first_iter_awaits_ still belongs to this
// comprehension. The first iterable is evaluated in the enclosing scope, so its awaits are
// subtracted: `[x for x in await g()]` gives 1 - 0 - 1 = 0, while `[await f(x) for x in await
// g()]` gives 2 - 0 - 1 = 1 and is recorded.
void Parser::note_comprehension_awaits(uint32_t awaits_before, TextRange range) {
  uint32_t inside = await_count_ - awaits_before - first_iter_awaits_;
  // The second test prevents repeats. In `[[await a for a in b] for c in d]`, the inner list
  // records the fact and sets awaits_reported_ to 1; the outer one also counts 1 inside, but the
  // total has not risen past 1.
  if (inside > 0 && await_count_ > awaits_reported_) {
    fact(UnsupportedSyntaxKind::AsyncComprehension, range);
  }
  awaits_reported_ = await_count_;
}

NodeList<Comprehension> Parser::parse_comprehension_clauses() {
  size_t mark = comprehensions_.mark();
  // Comprehensions nested in the clauses set first_iter_awaits_ too; ours is set last.
  uint32_t first_iter_awaits = 0;
  while (at(TokenKind::For) || (at(TokenKind::Async) && peek_kind() == TokenKind::For)) {
    // Applies from the second clause on: a `for` judged to open a statement line ends the list
    // instead of becoming another clause.
    if (comprehensions_.mark() > mark && statement_line_follows()) break;
    TextSize start = cur_start();
    Comprehension c;
    if (at(TokenKind::Async)) {
      c.is_async = true;
      bump();
    }
    bump(); // for
    // Targets are read below the comparison level, so the `in` of `for x in y` is left for the
    // expect that follows rather than parsed as a membership test.
    c.target = parse_targets();
    validate_target(c.target, ExprContext::Store, false);
    expect(TokenKind::In);
    uint32_t awaits = await_count_;
    // Leaves a following `if` alone: in `[x for x in a if b]` it starts a filter, not a
    // conditional expression.
    c.iter = parse_disjunction();
    // The stack is still at `mark` only during the first clause, because nested comprehensions
    // have removed their entries by now.
    if (comprehensions_.mark() == mark) first_iter_awaits = await_count_ - awaits;
    size_t imark = exprs_.mark();
    while (at(TokenKind::If) && !statement_line_follows()) {
      bump();
      exprs_.items.push_back(parse_disjunction());
    }
    c.ifs = finish(exprs_, imark);
    c.range = range_from(start);
    if (c.is_async) fact(UnsupportedSyntaxKind::AsyncComprehension, c.range);
    comprehensions_.items.push_back(std::move(c));
  }
  first_iter_awaits_ = first_iter_awaits;
  return finish(comprehensions_, mark);
}

// Reads one target or a bare tuple of them. In `for x, in y` the comma is eaten, `in` cannot start
// an expression, and the result is a one-element tuple.
Expr Parser::parse_targets() {
  TextSize start = cur_start();
  Expr first = parse_star_target_element();
  if (!at(TokenKind::Comma)) return first;
  size_t mark = exprs_.mark();
  exprs_.items.push_back(std::move(first));
  while (eat(TokenKind::Comma)) {
    if (!can_start_expression(kind()) || at(TokenKind::Not) || at(TokenKind::Lambda) ||
        at(TokenKind::Yield)) {
      break;
    }
    exprs_.items.push_back(parse_star_target_element());
  }
  return build_tuple(start, mark, false);
}

Expr Parser::parse_star_target_element() {
  if (at(TokenKind::Star)) {
    TextSize start = cur_start();
    bump();
    auto *s = make<ExprStarred>(TextRange{});
    s->value = parse_bitor();
    s->range = range_from(start);
    return node(s);
  }
  return parse_bitor();
}

// Needs its own depth guard because parse_expression calls it directly, so a chain of lambda
// bodies never passes through the guard in parse_binary.
Expr Parser::parse_lambda() {
  // `lambda: lambda: ...` recurses through the body.
  DepthGuard guard(*this);
  TextSize start = cur_start();
  if (guard.too_deep) {
    skip_to_line_end();
    return placeholder_expr();
  }
  bump(); // lambda
  auto *n = make<ExprLambda>(TextRange{});
  if (!at(TokenKind::Colon)) {
    n->parameters = parse_parameters(true);
    // An empty parameter list is replaced by an empty box, giving the same shape as a lambda
    // written without parameters.
    if (n->parameters->empty()) n->parameters = Box<Parameters>();
  }
  expect(TokenKind::Colon);
  // A lambda is a function of its own, so a `yield` in its body must not count as one of the
  // surrounding async function. The old value is put back because that function's parsing
  // continues after the body.
  bool saved_async = in_async_function_;
  in_async_function_ = false;
  n->body = parse_expression();
  in_async_function_ = saved_async;
  n->range = range_from(start);
  return node(n);
}

// Underscores are dropped before conversion and the base prefix is cut off: `0x_FF` becomes
// `0xFF`, then `FF` in base 16, which is 255.
Expr Parser::parse_number() {
  TextRange r = tok().range;
  std::string_view t = tok_text();
  TokenKind k = kind();
  bump();
  auto *n = make<ExprNumberLiteral>(r);
  std::string clean;
  clean.reserve(t.size());
  for (char c : t) {
    if (c != '_') clean.push_back(c);
  }
  if (k == TokenKind::Int) {
    int base = 10;
    std::string_view digits = clean;
    if (digits.size() > 1 && digits[0] == '0') {
      char p = static_cast<char>(std::tolower(static_cast<unsigned char>(digits[1])));
      if (p == 'x')
        base = 16;
      else if (p == 'o')
        base = 8;
      else if (p == 'b')
        base = 2;
      if (base != 10) digits = digits.substr(2);
    }
    uint64_t v = 0;
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // The end pointer must be checked as well, since from_chars succeeds on a valid leading part
    // and stops at the first character it cannot use.
    if (res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
      n->value = Number::make_int(v);
    } else if (res.ec == std::errc::result_out_of_range &&
               res.ptr == digits.data() + digits.size()) {
      // The value does not fit in 64 bits. The number is set to 0 and the source spelling, with
      // prefix and underscores, is kept in the arena, so a reader must look at big_int before
      // using the 0.
      n->value = Number::make_int(0);
      n->value.big_int = arena_.copy_string(t);
    } else {
      n->value = Number::make_int(0);
    }
    return node(n);
  }
  std::string_view body = clean;
  // Cuts off the imaginary suffix, which is not part of the number that from_chars converts.
  if (k == TokenKind::Complex) body = body.substr(0, body.size() - 1);
  double d = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), d);
  // from_chars leaves `d` untouched when out of range, so strtod supplies the limit value; `1e400`
  // becomes infinity. The copy is needed because strtod wants a terminated string, and a view does
  // not promise one.
  if (res.ec == std::errc::result_out_of_range) {
    std::string copy(body);
    d = std::strtod(copy.c_str(), nullptr);
  }
  n->value = k == TokenKind::Complex ? Number::make_complex(d) : Number::make_float(d);
  return node(n);
}

// ---------------------------------------------------------------------------------------------
// Targets

void Parser::set_context(Expr &e, ExprContext ctx) {
  // Recurses through stars, lists and tuples, since each of their elements is a target too. For
  // `a.b` or `a[i]` only the outer node changes, because `a` itself is still read. Kinds that
  // carry no context are left alone, so this also works on a mixed tuple such as `(a, f())`.
  switch (e.kind()) {
  case ExprKind::Name:
    e.as<ExprName>().ctx = ctx;
    return;
  case ExprKind::Attribute:
    e.as<ExprAttribute>().ctx = ctx;
    return;
  case ExprKind::Subscript:
    e.as<ExprSubscript>().ctx = ctx;
    return;
  case ExprKind::Starred: {
    auto &s = e.as<ExprStarred>();
    s.ctx = ctx;
    set_context(s.value, ctx);
    return;
  }
  case ExprKind::List: {
    auto &l = e.as<ExprList>();
    l.ctx = ctx;
    for (Expr &x : l.elts) set_context(x, ctx);
    return;
  }
  case ExprKind::Tuple: {
    auto &t = e.as<ExprTuple>();
    t.ctx = ctx;
    for (Expr &x : t.elts) set_context(x, ctx);
    return;
  }
  default:
    return;
  }
}

bool Parser::is_valid_target(const Expr &e, bool in_sequence) const {
  switch (e.kind()) {
  case ExprKind::Name:
    // A name with an empty id passes only if its context is already Invalid, so no target error is
    // added for such a name.
    return !e.as<ExprName>().id.empty() || e.as<ExprName>().ctx == ExprContext::Invalid;
  case ExprKind::Attribute:
  case ExprKind::Subscript:
    return true;
  case ExprKind::Starred:
    // A star is accepted only directly inside a list or tuple, and passing false onward rejects a
    // star within a star.
    return in_sequence && is_valid_target(e.as<ExprStarred>().value, false);
  case ExprKind::List:
    for (const Expr &x : e.as<ExprList>().elts) {
      if (!is_valid_target(x, true)) return false;
    }
    return true;
  // The elements are checked as members of a sequence, which allows `a, *b`. An empty tuple has no
  // element to fail and is valid.
  case ExprKind::Tuple:
    for (const Expr &x : e.as<ExprTuple>().elts) {
      if (!is_valid_target(x, true)) return false;
    }
    return true;
  default:
    return false;
  }
}

// The check has to come before set_context, because is_valid_target looks for the Invalid context
// that set_context would overwrite. The context is applied even after an error, so the usable
// parts of a bad target, such as `a` in `(a, f())`, are still marked.
void Parser::validate_target(Expr &e, ExprContext ctx, bool single) {
  (void)single;
  if (e.is_none()) return;
  bool ok = is_valid_target(e, false);
  if (!ok && e.is<ExprStarred>() && ctx == ExprContext::Store) {
    // `*a = b`: reported by the semantic checker; the shape is a valid target.
    ok = is_valid_target(e.as<ExprStarred>().value, false);
  }
  if (!ok) {
    error("Invalid assignment target", e.range());
    set_context(e, ctx);
    return;
  }
  set_context(e, ctx);
}

} // namespace torvane::py::internal
