// Statements: the module, blocks, simple and compound statements.

#include "python_parser/internal/parser.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::py::internal {

// Collects statements up to the end of the file. stmts_ is a scratch stack that nested blocks use
// as well: a block takes its own entries off with finish() before the statement that owns it is
// pushed, so what lies above the module's mark at the end is the top level in source order.
// lexer_.finish() runs last, after the end-of-file token is reached.
ModModule Parser::parse_module() {
  ModModule m;
  m.range = range_;
  size_t mark = stmts_.mark();
  while (!at(TokenKind::EndOfFile)) {
    uint32_t before = cur_;
    parse_statement(stmts_);
    // Each round must move cur_. A call that consumes nothing would otherwise repeat forever on
    // the same token, so that token is reported and dropped.
    if (cur_ == before && !at(TokenKind::EndOfFile)) {
      error_unexpected_token();
      bump();
    }
  }
  m.body = finish(stmts_, mark);
  lexer_.finish();
  return m;
}

// Reads the inside of an indented block whose Indent is already consumed, and leaves the closing
// Dedent for the caller to eat. The end of the file ends the block too. Results go to `out` rather
// than to a new list, which lets parse_statement add a wrongly indented run to the enclosing
// statements.
void Parser::parse_block_statements(Scratch<Stmt> &out) {
  while (!at(TokenKind::Dedent) && !at(TokenKind::EndOfFile)) {
    uint32_t before = cur_;
    parse_statement(out);
    if (cur_ == before && !at(TokenKind::Dedent) && !at(TokenKind::EndOfFile)) {
      error_unexpected_token();
      bump();
    }
  }
}

// Restores a line break that an unclosed bracket had turned into trivia. In `if f(a:` followed by
// a new line, the break is a NonLogicalNewline because the `(` is still open; lexing again from
// that break lets parse_block see where the header ends. Nothing is changed during speculation or
// in expression mode.
void Parser::relex_block_header() {
  // A bracket left open in a compound statement's header: the line break after its `:`
  // ends the header.
  if (speculating_ > 0 || expression_mode_) return;
  // Most headers end at their `:`, with no line break before the current token.
  if (cur_ == 0 || !is_trivia(token(cur_ - 1).kind) || open_brackets() == 0) return;
  // Walks back over the trivia before the current token, looking for a break that directly follows
  // the last real token. With the `:` at index 7 and breaks at 8 and 9, index 9 is not the first
  // of the run, index 8 is, and relex_at(8) is called.
  for (uint32_t j = cur_; j-- > 0;) {
    TokenKind k = token(j).kind;
    if (!is_trivia(k)) return;
    bool first = j == 0 || !is_trivia(token(j - 1).kind);
    if (k == TokenKind::NonLogicalNewline && first) {
      relex_at(j);
      return;
    }
  }
}

// Reads the `:` and the body of a compound statement. The body is an indented block after a line
// break, or simple statements on the header line; if neither is there, the error is worded with
// `construct` and the list is empty. After a missing `:` the rest of the line is skipped, but an
// indented body below is still read.
NodeList<Stmt> Parser::parse_block(std::string_view construct) {
  if (!eat(TokenKind::Colon)) {
    error_expected("`:`");
    if (!at(TokenKind::Newline)) skip_to_line_end();
  }
  // This has to run before the Newline test, since it can put the very line break tested for at
  // the cursor.
  relex_block_header();
  size_t mark = stmts_.mark();
  if (at(TokenKind::Newline)) {
    bump();
    if (!at(TokenKind::Indent)) {
      error_expected_block(construct);
      return {};
    }
    bump();
    parse_block_statements(stmts_);
    // Eating the Dedent here leaves a following `elif`, `else`, `except` or `finally` at the
    // cursor, which is where the callers look for it.
    eat(TokenKind::Dedent);
  } else if (at(TokenKind::EndOfFile)) {
    error_expected_block(construct);
    return {};
  } else {
    parse_simple_statements(stmts_);
  }
  return finish(stmts_, mark);
}

// Decides whether a plain name at the cursor acts as a keyword, without consuming it. `soft` is
// written only when the result is true, so callers must test the result before reading it. `type`
// and `lazy` need one or two tokens of lookahead, `match` a trial parse.
bool Parser::at_soft_keyword_statement(TokenKind &soft) {
  std::string_view t = tok_text();
  if (t == "match") {
    if (looks_like_match_statement()) {
      soft = TokenKind::Match;
      return true;
    }
    return false;
  }
  if (t == "type") {
    TokenKind next = peek_kind(1);
    if (next == TokenKind::Name) {
      // `type X =` and `type X[` start an alias. `type = 3`, `type(x)` and `type.y` were already
      // ruled out, as no name follows `type` in them.
      TokenKind after = peek_kind(2);
      if (after == TokenKind::Equal || after == TokenKind::Lsqb) {
        soft = TokenKind::Type;
        return true;
      }
    }
    return false;
  }
  if (t == "lazy") {
    TokenKind next = peek_kind(1);
    if (next == TokenKind::Import || next == TokenKind::From) {
      soft = TokenKind::Lazy;
      return true;
    }
  }
  return false;
}

// Reads one compound statement or one line of simple statements and appends the result to `out`. A
// stray token, or a statement past the depth bound, may append nothing, so callers can't count on
// a new entry. `start` is taken before `async` is consumed and handed down, so that the node's
// range includes the keyword.
void Parser::parse_statement(Scratch<Stmt> &out) {
  DepthGuard guard(*this);
  if (guard.too_deep) {
    skip_to_line_end();
    eat(TokenKind::Newline);
    return;
  }
  stmt_start_ = cur_start();
  TextSize start = cur_start();
  switch (kind()) {
  case TokenKind::Def:
    out.items.push_back(parse_function_def(start, {}, false));
    return;
  case TokenKind::Class:
    out.items.push_back(parse_class_def(start, {}));
    return;
  case TokenKind::At:
    out.items.push_back(parse_decorated());
    return;
  case TokenKind::If:
    out.items.push_back(parse_if());
    return;
  case TokenKind::While:
    out.items.push_back(parse_while());
    return;
  case TokenKind::For:
    out.items.push_back(parse_for(start, false));
    return;
  case TokenKind::With:
    out.items.push_back(parse_with(start, false));
    return;
  case TokenKind::Try:
    out.items.push_back(parse_try());
    return;
  case TokenKind::Async: {
    // `async` starts a compound statement only before `def`, `for` or `with`. Otherwise it stays
    // unread and the simple-statement path deals with it.
    TokenKind next = peek_kind(1);
    if (next == TokenKind::Def) {
      bump();
      out.items.push_back(parse_function_def(start, {}, true));
      return;
    }
    if (next == TokenKind::For) {
      bump();
      out.items.push_back(parse_for(start, true));
      return;
    }
    if (next == TokenKind::With) {
      bump();
      out.items.push_back(parse_with(start, true));
      return;
    }
    break;
  }
  case TokenKind::Name: {
    TokenKind soft;
    // `match` is compound and handled here. `type` and `lazy` fall through to
    // parse_simple_statement, which tests again, so they also work after a `;`. The `&&` keeps
    // `soft` from being read while it is unset.
    if (at_soft_keyword_statement(soft) && soft == TokenKind::Match) {
      out.items.push_back(parse_match());
      return;
    }
    break;
  }
  case TokenKind::Indent: {
    // The over-indented statements join `out` at the enclosing level, so they stay in the tree.
    // The Dedent that pairs with this Indent must be eaten here; left in place, it would end the
    // enclosing block too early.
    error("Unexpected indentation", tok().range);
    bump();
    parse_block_statements(out);
    eat(TokenKind::Dedent);
    return;
  }
  case TokenKind::Dedent:
    bump();
    return;
  case TokenKind::Newline:
    bump();
    return;
  case TokenKind::Elif:
  case TokenKind::Else:
  case TokenKind::Except:
  case TokenKind::Finally:
  case TokenKind::Case: {
    // A clause keyword that gets here has no owner, since compound statements take their own
    // clauses right after parse_block. The skip covers this line alone; an indented body below it
    // is met as an Indent by the next call.
    error_unexpected_token();
    skip_to_line_end();
    eat(TokenKind::Newline);
    return;
  }
  default:
    break;
  }
  parse_simple_statements(out);
}

// Reads `a; b; c` to the end of the line. The Newline is consumed, while an end of file, Dedent or
// Indent is left for the caller. parse_simple_statement returns a null Stmt after some errors, and
// those are not stored.
void Parser::parse_simple_statements(Scratch<Stmt> &out) {
  while (true) {
    uint32_t before = cur_;
    stmt_start_ = cur_start();
    Stmt s = parse_simple_statement();
    if (s) out.items.push_back(std::move(s));
    if (eat(TokenKind::Semi)) {
      // A trailing `;`, as in `x = 1;`, ends the line instead of starting another statement.
      if (at(TokenKind::Newline)) {
        bump();
        return;
      }
      if (at(TokenKind::EndOfFile) || at(TokenKind::Dedent)) return;
      continue;
    }
    if (eat(TokenKind::Newline)) return;
    if (at(TokenKind::EndOfFile) || at(TokenKind::Dedent) || at(TokenKind::Indent)) return;
    // Without progress the token is dropped, so that the loop can't stall. If something was
    // consumed, as in `x = 1 y = 2`, the missing separator is reported further down and the loop
    // goes on at `y`.
    if (cur_ == before) {
      error_unexpected_token();
      bump();
      continue;
    }
    // Returning leaves the keyword unread, so that an enclosing statement loop can dispatch it.
    // Keywords that may also occur inside an expression are no sure sign of a new statement and
    // stay in this loop.
    if (is_statement_keyword(kind()) && !also_in_expression(kind())) {
      // `x = 1 def f(): ...`: start over at the keyword.
      error("Simple statements must be separated by newlines or semicolons", tok().range);
      return;
    }
    error("Simple statements must be separated by newlines or semicolons", tok().range);
  }
}

// Returns one statement and leaves its `;` or line break to parse_simple_statements. A token
// without a case of its own is tried as an expression statement, which also reports the error when
// no expression can start there.
Stmt Parser::parse_simple_statement() {
  TextSize start = cur_start();
  switch (kind()) {
  case TokenKind::Pass:
    bump();
    return node(make<StmtPass>(range_from(start)));
  case TokenKind::Break:
    bump();
    return node(make<StmtBreak>(range_from(start)));
  case TokenKind::Continue: {
    bump();
    // parse_try sets in_finally_ around a `finally` body, and function and class bodies clear it,
    // so a `continue` in a function defined there is not recorded. fact() notes syntax that
    // depends on the Python version, separately from error().
    if (in_finally_) fact(UnsupportedSyntaxKind::ContinueInFinally, range_from(start));
    return node(make<StmtContinue>(range_from(start)));
  }
  case TokenKind::Return:
    return parse_return();
  case TokenKind::Raise:
    return parse_raise();
  case TokenKind::Global:
    return parse_global_or_nonlocal(true);
  case TokenKind::Nonlocal:
    return parse_global_or_nonlocal(false);
  case TokenKind::Del:
    return parse_del();
  case TokenKind::Assert:
    return parse_assert();
  case TokenKind::Import:
    return parse_import(start, false);
  case TokenKind::From:
    return parse_from_import(start, false);
  case TokenKind::IpyEscapeCommand:
    return parse_ipy_escape_statement();
  case TokenKind::Name: {
    TokenKind soft;
    if (at_soft_keyword_statement(soft)) {
      if (soft == TokenKind::Type) return parse_type_alias();
      if (soft == TokenKind::Lazy) {
        // The marking names its token through cur_, so it has to come before bump(). The lookahead
        // has already seen `import` or `from` as the next token, so if it is not `import` it is
        // `from`.
        mark_soft_keyword(cur_, TokenKind::Lazy);
        bump();
        Stmt s = at(TokenKind::Import) ? parse_import(start, true) : parse_from_import(start, true);
        fact(UnsupportedSyntaxKind::LazyImport, s.range());
        return s;
      }
    }
    break;
  }
  default:
    break;
  }
  return parse_expression_statement();
}

Stmt Parser::parse_ipy_escape_statement() {
  TextRange r = tok().range;
  std::string_view t = text(r);
  IpyEscapeKind k = IpyEscapeKind::Magic;
  std::string_view value = t;
  auto starts = [&](std::string_view p) { return t.substr(0, p.size()) == p; };
  if (starts("!!")) {
    k = IpyEscapeKind::ShCap;
    value = t.substr(2);
  } else if (starts("!")) {
    k = IpyEscapeKind::Shell;
    value = t.substr(1);
  } else if (starts("??")) {
    k = IpyEscapeKind::Help2;
    value = t.substr(2);
  } else if (starts("?")) {
    k = IpyEscapeKind::Help;
    value = t.substr(1);
  } else if (starts("%%")) {
    k = IpyEscapeKind::Magic2;
    value = t.substr(2);
  } else if (starts("%")) {
    k = IpyEscapeKind::Magic;
    value = t.substr(1);
  } else if (starts("/")) {
    k = IpyEscapeKind::Paren;
    value = t.substr(1);
  } else if (starts(",")) {
    k = IpyEscapeKind::Quote;
    value = t.substr(1);
  } else if (starts(";")) {
    k = IpyEscapeKind::Quote2;
    value = t.substr(1);
  } else if (t.size() >= 2 && t.substr(t.size() - 2) == "??") {
    k = IpyEscapeKind::Help2;
    value = t.substr(0, t.size() - 2);
  } else if (!t.empty() && t.back() == '?') {
    k = IpyEscapeKind::Help;
    value = t.substr(0, t.size() - 1);
  }
  // Join `\`-continued lines.
  std::string joined;
  // Drops a backslash together with the line break after it, counting `\r\n` as one break. `ls \`
  // continued by `-l` on the next line gives `ls -l`. A backslash anywhere else, including at the
  // very end, is kept.
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() &&
        (value[i + 1] == '\n' || value[i + 1] == '\r')) {
      ++i;
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      continue;
    }
    joined.push_back(value[i]);
  }
  bump();
  auto *n = make<StmtIpyEscapeCommand>(r);
  n->kind = k;
  // `joined` dies when this call returns, so its text is copied into the arena for the node to
  // refer to.
  n->value = arena_.copy_string(joined);
  return node(n);
}

Stmt Parser::parse_return() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtReturn>(TextRange{});
  if (can_start_expression(kind())) {
    n->value = parse_star_expressions();
    // `return *a, b` is recorded and `return (*a, b)` is not, hence the test for parentheses. The
    // loop stops at the first starred element, which keeps it to one fact per statement.
    if (auto *t = n->value.dyn<ExprTuple>(); t && !t->parenthesized) {
      for (const Expr &e : t->elts) {
        if (e.is<ExprStarred>()) {
          fact(UnsupportedSyntaxKind::StarTupleInReturn, n->value.range());
          break;
        }
      }
    }
  }
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_raise() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtRaise>(TextRange{});
  if (can_start_expression(kind())) {
    n->exc = parse_expression();
    if (eat(TokenKind::From)) n->cause = parse_expression();
  }
  n->range = range_from(start);
  return node(n);
}

// After a comma another name is required, so `global a,` is reported while `a` is kept. The node
// is made after the loop, when range_from() already covers the names.
Stmt Parser::parse_global_or_nonlocal(bool global) {
  TextSize start = cur_start();
  bump();
  size_t mark = identifiers_.mark();
  while (true) {
    if (at_name()) {
      identifiers_.items.push_back(make_identifier(tok().range));
      bump();
    } else {
      error_expected("an identifier");
      break;
    }
    if (!eat(TokenKind::Comma)) break;
  }
  if (global) {
    auto *n = make<StmtGlobal>(range_from(start));
    n->names = finish(identifiers_, mark);
    return node(n);
  }
  auto *n = make<StmtNonlocal>(range_from(start));
  n->names = finish(identifiers_, mark);
  return node(n);
}

Stmt Parser::parse_del() {
  TextSize start = cur_start();
  bump();
  size_t mark = exprs_.mark();
  while (can_start_expression(kind())) {
    Expr e = parse_bitor();
    // A call or a literal after `del` is reported by the checker, in its own words; a second
    // report from here would say the same thing twice.
    set_context(e, ExprContext::Del);
    exprs_.items.push_back(std::move(e));
    if (!eat(TokenKind::Comma)) break;
  }
  // An unchanged height means that no target was pushed, as in a bare `del`. A trailing comma, as
  // in `del a,`, is accepted: the loop just ends when no expression can start.
  if (exprs_.mark() == mark) error_expected("a target");
  auto *n = make<StmtDelete>(TextRange{});
  n->targets = finish(exprs_, mark);
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_assert() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtAssert>(TextRange{});
  n->test = parse_expression();
  if (eat(TokenKind::Comma)) n->msg = parse_expression();
  n->range = range_from(start);
  return node(n);
}

// Joins the parts into a single identifier. Blanks between the tokens are lost from the text but
// not from the range: `a . b` has the 3-character text `a.b` and a range of 5. If a part is
// missing after a dot, the name ends there and keeps the dot, as in `a.`.
Identifier Parser::parse_dotted_name() {
  TextSize start = cur_start();
  if (!at_name()) {
    error_expected("a module name");
    return placeholder_identifier();
  }
  std::string joined(tok_text());
  bump();
  while (at(TokenKind::Dot)) {
    bump();
    joined.push_back('.');
    if (at_name()) {
      joined.append(tok_text());
      bump();
    } else {
      error_expected("an identifier");
      break;
    }
  }
  return make_identifier_text(joined, range_from(start));
}

// Called with `import` at the cursor. `start` may lie earlier, at a `lazy` before it, so that the
// node covers both words.
Stmt Parser::parse_import(TextSize start, bool lazy) {
  bump(); // import
  size_t mark = aliases_.mark();
  while (true) {
    TextSize astart = cur_start();
    Alias a;
    a.name = parse_dotted_name();
    if (eat(TokenKind::As)) {
      if (at_name()) {
        a.asname = make_identifier(tok().range);
        bump();
      } else {
        error_expected("an identifier");
      }
    }
    // If the name is missing, its placeholder can start before the current token; taking the
    // minimum keeps the alias range around its name.
    a.range = range_from(std::min(astart, a.name.range.start));
    aliases_.items.push_back(std::move(a));
    if (!eat(TokenKind::Comma)) break;
  }
  auto *n = make<StmtImport>(TextRange{});
  n->names = finish(aliases_, mark);
  n->is_lazy = lazy;
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_from_import(TextSize start, bool lazy) {
  bump(); // from
  auto *n = make<StmtImportFrom>(TextRange{});
  n->is_lazy = lazy;
  uint32_t level = 0;
  while (at(TokenKind::Dot) || at(TokenKind::Ellipsis)) {
    // Three dots in a row arrive as one Ellipsis token and so count as 3. `from .... import x`
    // gives an Ellipsis and a Dot: 3 + 1 = 4.
    level += at(TokenKind::Dot) ? 1 : 3;
    bump();
  }
  n->level = level;
  // The module may be left out after leading dots: `from . import x` has level 1 and no module.
  // With level 0 its absence is an error.
  if (at_name()) {
    n->module = parse_dotted_name();
  } else if (level == 0) {
    error_expected("a module name");
  }
  size_t mark = aliases_.mark();
  if (expect(TokenKind::Import)) {
    if (at(TokenKind::Star)) {
      TextRange r = tok().range;
      bump();
      Alias a;
      a.name = make_identifier_text("*", r);
      a.range = r;
      aliases_.items.push_back(std::move(a));
    } else {
      bool paren = eat(TokenKind::Lpar);
      while (true) {
        if (!at_name()) {
          // A `)` ends the list quietly once a name has been stored, which allows `(a, b,)`. For
          // `()` the height is still at the mark, so the missing name is reported.
          if (!(paren && at(TokenKind::Rpar) && aliases_.mark() > mark))
            error_expected("an import name");
          break;
        }
        TextSize astart = cur_start();
        Alias a;
        a.name = make_identifier(tok().range);
        bump();
        if (eat(TokenKind::As)) {
          if (at_name()) {
            a.asname = make_identifier(tok().range);
            bump();
          } else {
            error_expected("an identifier");
          }
        }
        a.range = range_from(astart);
        aliases_.items.push_back(std::move(a));
        if (!eat(TokenKind::Comma)) break;
        // Without parentheses a comma must be followed by another name. The error gets an empty
        // range right after the comma, and the names read so far are kept.
        if (!paren && !at_name()) {
          error("Trailing comma not allowed", TextRange::empty_at(prev_end_));
          break;
        }
      }
      if (paren) expect(TokenKind::Rpar);
    }
  }
  n->names = finish(aliases_, mark);
  n->range = range_from(start);
  return node(n);
}

// Relies on at_soft_keyword_statement having seen `type`, a name, and then `=` or `[`, so the name
// is taken here without a test. The `=` still has to be checked, because after type parameters, as
// in `type X[T]`, it may be absent.
Stmt Parser::parse_type_alias() {
  TextSize start = cur_start();
  mark_soft_keyword(cur_, TokenKind::Type);
  bump();
  auto *n = make<StmtTypeAlias>(TextRange{});
  auto *name = make<ExprName>(tok().range);
  name->id = intern(tok_text());
  name->ctx = ExprContext::Store;
  bump();
  n->name = node(name);
  if (at(TokenKind::Lsqb)) n->type_params = parse_type_params();
  expect(TokenKind::Equal);
  n->value = parse_expression();
  n->range = range_from(start);
  fact(UnsupportedSyntaxKind::TypeAliasStatement, n->range);
  return node(n);
}

// Reads an expression first and lets the token after it decide: `=` starts an assignment, `:` an
// annotation, an operator such as `+=` an augmented assignment, and otherwise the expression
// stands alone. A target is thus parsed like an ordinary expression and given the Store context
// afterwards. The result is a null Stmt if no expression can start.
Stmt Parser::parse_expression_statement() {
  TextSize start = cur_start();
  if (!can_start_expression(kind())) {
    error_expected("a statement");
    // Dropping one token ensures progress. A layout token is left alone, because the callers use
    // it to find the end of the line or block.
    if (!is_layout(kind())) bump();
    skip_to_line_end();
    return Stmt();
  }
  Expr first = parse_yield_or_star_expressions();
  start = std::min(start, first.range().start);
  if (at(TokenKind::Equal)) {
    size_t mark = exprs_.mark();
    validate_target(first, ExprContext::Store, false);
    exprs_.items.push_back(std::move(first));
    Expr value;
    // A value followed by another `=` turns out to be a target. For `a = b = 1`, `a` is pushed
    // before the loop, `b` in the first round, and 1 stays in `value`: the targets are [a, b] and
    // the value is 1.
    while (eat(TokenKind::Equal)) {
      // For `x = !ls` the statement parser does the decoding, and its kind and text are carried
      // over into an expression node. Such a command ends the chain.
      if (at(TokenKind::IpyEscapeCommand)) {
        TextRange r = tok().range;
        Stmt s = parse_ipy_escape_statement();
        auto &src = s.as<StmtIpyEscapeCommand>();
        auto *e = make<ExprIpyEscapeCommand>(r);
        e->kind = src.kind;
        e->value = src.value;
        value = node(e);
        break;
      }
      value = parse_yield_or_star_expressions();
      if (at(TokenKind::Equal)) {
        validate_target(value, ExprContext::Store, false);
        exprs_.items.push_back(std::move(value));
      }
    }
    auto *n = make<StmtAssign>(TextRange{});
    n->targets = finish(exprs_, mark);
    n->value = std::move(value);
    n->range = range_from(start);
    return node(n);
  }
  if (at(TokenKind::Colon)) {
    bump();
    auto *n = make<StmtAnnAssign>(TextRange{});
    // Parentheses make a name not simple. In `(x): int` start is 0, at the `(`, while x begins at
    // 1, so the flag is false; in `x: int` both are 0 and it is true.
    n->simple = first.is<ExprName>() && first.range().start == start;
    bool ok = first.is<ExprName>() || first.is<ExprAttribute>() || first.is<ExprSubscript>();
    if (!ok) {
      error("Invalid assignment target", first.range());
      set_context(first, ExprContext::Store);
    } else {
      set_context(first, ExprContext::Store);
    }
    n->target = std::move(first);
    n->annotation = parse_expression();
    if (eat(TokenKind::Equal)) n->value = parse_yield_or_star_expressions();
    n->range = range_from(start);
    fact(UnsupportedSyntaxKind::VariableAnnotation, n->range);
    return node(n);
  }
  std::optional<Operator> aug;
  switch (kind()) {
  case TokenKind::PlusEqual:
    aug = Operator::Add;
    break;
  case TokenKind::MinusEqual:
    aug = Operator::Sub;
    break;
  case TokenKind::StarEqual:
    aug = Operator::Mult;
    break;
  case TokenKind::AtEqual:
    aug = Operator::MatMult;
    break;
  case TokenKind::SlashEqual:
    aug = Operator::Div;
    break;
  case TokenKind::PercentEqual:
    aug = Operator::Mod;
    break;
  case TokenKind::DoubleStarEqual:
    aug = Operator::Pow;
    break;
  case TokenKind::LeftShiftEqual:
    aug = Operator::LShift;
    break;
  case TokenKind::RightShiftEqual:
    aug = Operator::RShift;
    break;
  case TokenKind::VbarEqual:
    aug = Operator::BitOr;
    break;
  case TokenKind::CircumflexEqual:
    aug = Operator::BitXor;
    break;
  case TokenKind::AmperEqual:
    aug = Operator::BitAnd;
    break;
  case TokenKind::DoubleSlashEqual:
    aug = Operator::FloorDiv;
    break;
  default:
    break;
  }
  if (aug) {
    bump();
    auto *n = make<StmtAugAssign>(TextRange{});
    // An augmented assignment takes a single target, so the tuple in `a, b += 1` is reported. The
    // node is built all the same.
    if (!(first.is<ExprName>() || first.is<ExprAttribute>() || first.is<ExprSubscript>())) {
      error("Invalid assignment target", first.range());
    }
    set_context(first, ExprContext::Store);
    n->target = std::move(first);
    n->op = *aug;
    n->value = parse_yield_or_star_expressions();
    n->range = range_from(start);
    return node(n);
  }
  auto *n = make<StmtExpr>(range_from(start));
  n->value = std::move(first);
  return node(n);
}

// ---------------------------------------------------------------------------------------------
// Compound statements

Stmt Parser::parse_decorated() {
  // The position of the first `@` is handed to the definition as its start, so the range of the
  // function or class includes its decorators.
  TextSize start = cur_start();
  size_t mark = decorators_.mark();
  while (at(TokenKind::At)) {
    TextSize dstart = cur_start();
    bump();
    Decorator d;
    d.expression = parse_named_expression();
    d.range = range_from(dstart);
    // Before 3.9 a decorator is a dotted name, optionally called once.
    const Expr *e = &d.expression;
    if (auto *call = e->dyn<ExprCall>()) e = &call->func;
    while (auto *attr = e->dyn<ExprAttribute>()) e = &attr->value;
    // For `@a.b(c)` the call is peeled off to `a.b` and then to `a`, a name. `@f(1)(2)` loses its
    // outer call only and leaves `f(1)`, and `@x[0]` leaves a subscript, so both are recorded.
    if (!e->is<ExprName>()) fact(UnsupportedSyntaxKind::RelaxedDecorator, d.expression.range());
    decorators_.items.push_back(std::move(d));
    if (!eat(TokenKind::Newline)) {
      error_expected("newline");
      skip_to_line_end();
      eat(TokenKind::Newline);
    }
  }
  NodeList<Decorator> decorators = finish(decorators_, mark);
  if (at(TokenKind::Def)) return parse_function_def(start, std::move(decorators), false);
  if (at(TokenKind::Async) && peek_kind() == TokenKind::Def) {
    bump();
    return parse_function_def(start, std::move(decorators), true);
  }
  if (at(TokenKind::Class)) return parse_class_def(start, std::move(decorators));
  error_expected("a function or class definition");
  // Keep the decorators in a definition with a missing name and body.
  auto *n = make<StmtFunctionDef>(range_from(start));
  n->decorator_list = std::move(decorators);
  n->name = placeholder_identifier();
  auto *params = make<Parameters>(TextRange::empty_at(prev_end_));
  n->parameters = Box<Parameters>(params);
  return node(n);
}

// Called with `def` at the cursor; `start` may lie earlier, at `async` or a decorator. A missing
// name or parameter list is replaced by a placeholder, so both fields are filled on either path.
Stmt Parser::parse_function_def(TextSize start, NodeList<Decorator> decorators, bool is_async) {
  bump(); // def
  auto *n = make<StmtFunctionDef>(TextRange{});
  n->is_async = is_async;
  n->decorator_list = std::move(decorators);
  if (at_name()) {
    n->name = make_identifier(tok().range);
    bump();
  } else {
    error_expected("an identifier");
    n->name = placeholder_identifier();
  }
  if (at(TokenKind::Lsqb)) n->type_params = parse_type_params();
  if (at(TokenKind::Lpar)) {
    n->parameters = parse_parameters(false);
  } else {
    error_expected("`(`");
    n->parameters = Box<Parameters>(make<Parameters>(TextRange::empty_at(prev_end_)));
  }
  if (eat(TokenKind::Rarrow)) n->returns = parse_expression();
  // The body is a scope of its own: a `finally` around the definition and an outer async function
  // do not reach into it. Both flags have to be put back after the block, or the statements that
  // follow a nested function would be judged by the values of that function.
  bool saved_finally = in_finally_;
  bool saved_async = in_async_function_;
  in_finally_ = false;
  in_async_function_ = is_async;
  n->body = parse_block("function definition");
  in_finally_ = saved_finally;
  in_async_function_ = saved_async;
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_class_def(TextSize start, NodeList<Decorator> decorators) {
  bump(); // class
  auto *n = make<StmtClassDef>(TextRange{});
  n->decorator_list = std::move(decorators);
  if (at_name()) {
    n->name = make_identifier(tok().range);
    bump();
  } else {
    error_expected("an identifier");
    n->name = placeholder_identifier();
  }
  if (at(TokenKind::Lsqb)) n->type_params = parse_type_params();
  if (at(TokenKind::Lpar)) {
    auto *args = arena_.make<Arguments>(parse_arguments());
    // A call may take a bare generator, as in `f(x for x in y)`, but a class header may not, so it
    // is checked here after the arguments are parsed.
    for (const Expr &a : args->args) {
      if (auto *g = a.dyn<ExprGenerator>(); g && !g->parenthesized) {
        error("Unparenthesized generator expression cannot be used here", g->range);
      }
    }
    n->arguments = Box<Arguments>(args);
  }
  // A class body starts with both flags cleared, even inside an async function, and the outer
  // values return after the block.
  bool saved_finally = in_finally_;
  in_finally_ = false;
  bool saved_async = in_async_function_;
  in_async_function_ = false;
  n->body = parse_block("class definition");
  in_async_function_ = saved_async;
  in_finally_ = saved_finally;
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_if() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtIf>(TextRange{});
  n->test = parse_named_expression();
  n->body = parse_block("`if` statement");
  size_t mark = clauses_.mark();
  // The chain counts as nested (see if_statement_height): clauses past the depth bound are
  // parsed, reported once and dropped.
  uint32_t below = 1;
  while (at(TokenKind::Elif) || at(TokenKind::Else)) {
    TextSize cstart = cur_start();
    bool is_else = at(TokenKind::Else);
    bump();
    ElifElseClause c;
    if (!is_else) {
      c.test = parse_named_expression();
      c.body = parse_block("`elif` clause");
    } else {
      c.body = parse_block("`else` clause");
    }
    c.range = range_from(cstart);
    // `below` is the position of the clause in the chain. The third clause has below = 3, and with
    // content of height 4 the sum is 3 + 1 + 4 = 8, which must stay under kMaxTreeDepth. A dropped
    // clause has been consumed and still counts for those after it.
    if (below + 1 + max_child_height(c) < kMaxTreeDepth) {
      clauses_.items.push_back(std::move(c));
    } else {
      report_too_deep(TextRange::empty_at(cstart));
    }
    ++below;
    // `else` closes the chain. An `elif` after it is left for parse_statement, which reports it as
    // a stray clause.
    if (is_else) break;
  }
  n->elif_else_clauses = finish(clauses_, mark);
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_while() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtWhile>(TextRange{});
  n->test = parse_named_expression();
  n->body = parse_block("`while` statement");
  if (at(TokenKind::Else)) {
    bump();
    n->orelse = parse_block("`else` clause");
  }
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_for(TextSize start, bool is_async) {
  bump(); // for
  auto *n = make<StmtFor>(TextRange{});
  n->is_async = is_async;
  // parse_targets has to stop before `in`, which in an ordinary expression would be read as a
  // comparison.
  n->target = parse_targets();
  validate_target(n->target, ExprContext::Store, false);
  expect(TokenKind::In);
  n->iter = parse_star_expressions();
  // `for x in *a, b:` is recorded and `for x in (*a, b):` is not. One starred element is enough,
  // so the loop stops there.
  if (auto *t = n->iter.dyn<ExprTuple>(); t && !t->parenthesized) {
    for (const Expr &e : t->elts) {
      if (e.is<ExprStarred>()) {
        fact(UnsupportedSyntaxKind::StarredForIterable, n->iter.range());
        break;
      }
    }
  }
  n->body = parse_block("`for` statement");
  if (at(TokenKind::Else)) {
    bump();
    n->orelse = parse_block("`else` clause");
  }
  n->range = range_from(start);
  return node(n);
}

// Reads `expr` or `expr as target`. It serves when the parenthesized reading is not taken, so
// `with (a) as b:` gets here and `(a)` is an ordinary expression.
WithItem Parser::parse_with_item() {
  TextSize start = cur_start();
  WithItem item;
  item.context_expr = parse_expression();
  // A missing expression is a placeholder before `as`, where the item then starts.
  start = std::min(start, item.context_expr.range().start);
  if (eat(TokenKind::As)) {
    item.optional_vars = parse_star_target_element();
    validate_target(item.optional_vars, ExprContext::Store, false);
  }
  item.range = range_from(start);
  return item;
}

// Tries to read a `(` after `with` as the bracket around a list of items. This holds only if there
// is at least one item, no new error, and a `)` directly followed by `:`. `(a, b):` passes;
// `(a).b:`, `(a) as b:` and `(x for x in y):` do not. On failure the items are cut back to the
// mark and the parser returns to the checkpoint, so that the caller can read the same tokens
// again.
bool Parser::try_parse_parenthesized_with_items(Scratch<WithItem> &items) {
  Checkpoint cp = checkpoint();
  size_t mark = items.mark();
  ++speculating_;
  bump(); // (
  bool any_as = false;
  bool ok = true;
  while (!at(TokenKind::Rpar)) {
    if (!can_start_expression(kind())) {
      ok = false;
      break;
    }
    TextSize start = cur_start();
    WithItem item;
    item.context_expr = parse_named_expression();
    if (at_comprehension()) {
      ok = false;
      break;
    }
    if (eat(TokenKind::As)) {
      any_as = true;
      item.optional_vars = parse_star_target_element();
      validate_target(item.optional_vars, ExprContext::Store, false);
    }
    item.range = range_from(start);
    items.items.push_back(std::move(item));
    if (!eat(TokenKind::Comma)) break;
  }
  // The order matters: eat() moves the cursor past the `)`, and only then can the `:` be tested.
  ok = ok && items.items.size() > mark && eat(TokenKind::Rpar) && at(TokenKind::Colon);
  // Lowered before both exits, so the counter stays balanced. If it stayed above zero,
  // relex_block_header would do nothing for the blocks that follow.
  --speculating_;
  if (!ok || errors_.size() != cp.errors) {
    items.items.resize(mark);
    rewind(cp);
    return false;
  }
  // `with (a, b):` can also be read as a plain tuple, but an `as` inside the parentheses needs the
  // newer grammar, so that form alone is recorded. cp.cur is the index of the `(`, where the range
  // begins.
  if (any_as)
    fact(UnsupportedSyntaxKind::ParenthesizedContextManager, range_from(token(cp.cur).range.start));
  return true;
}

Stmt Parser::parse_with(TextSize start, bool is_async) {
  bump(); // with
  auto *n = make<StmtWith>(TextRange{});
  n->is_async = is_async;
  size_t mark = with_items_.mark();
  bool done = at(TokenKind::Lpar) && try_parse_parenthesized_with_items(with_items_);
  if (!done) {
    while (true) {
      with_items_.items.push_back(parse_with_item());
      if (!eat(TokenKind::Comma)) break;
    }
  }
  n->items = finish(with_items_, mark);
  n->body = parse_block("`with` statement");
  n->range = range_from(start);
  return node(n);
}

Stmt Parser::parse_try() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtTry>(TextRange{});
  n->body = parse_block("`try` statement");
  size_t mark = handlers_.mark();
  bool seen_plain = false, seen_star = false;
  while (at(TokenKind::Except)) {
    TextSize hstart = cur_start();
    bump();
    bool star = false;
    if (at(TokenKind::Star)) {
      star = true;
      bump();
      fact(UnsupportedSyntaxKind::ExceptStar, range_from(hstart));
    }
    // The flags still describe the earlier handlers here, as this one is added just afterwards.
    // For `except A:` followed by `except* B:`, star and seen_plain are both true and the second
    // is reported. Both handlers stay in the node, and is_star is then true.
    if ((star && seen_plain) || (!star && seen_star)) {
      error("Cannot mix `except` and `except*`", range_from(hstart));
    }
    (star ? seen_star : seen_plain) = true;
    ExceptHandler h;
    if (!at(TokenKind::Colon)) {
      TextSize tstart = cur_start();
      Expr type = parse_expression();
      // Gathers the types of `except A, B:` into an unparenthesized tuple. Without `as` this
      // depends on the Python version and is recorded; with `as` it is an error. `except (A, B) as
      // e:` does not come this way, because its tuple is a single expression.
      if (at(TokenKind::Comma)) {
        size_t emark = exprs_.mark();
        exprs_.items.push_back(std::move(type));
        while (eat(TokenKind::Comma)) {
          if (!can_start_expression(kind())) break;
          exprs_.items.push_back(parse_expression());
        }
        type = build_tuple(tstart, emark, false);
        if (at(TokenKind::As)) {
          error("Multiple exception types must be parenthesized when using `as`", type.range());
        } else {
          fact(UnsupportedSyntaxKind::UnparenthesizedExceptTypes, type.range());
        }
      }
      h.type = std::move(type);
      if (eat(TokenKind::As)) {
        if (at_name()) {
          h.name = make_identifier(tok().range);
          bump();
        } else {
          error_expected("an identifier");
        }
      }
    } else if (star) {
      // A bare `except:` is legal, but `except*:` needs a type.
      error_expected("an exception type");
    }
    h.body = parse_block("`except` clause");
    h.range = range_from(hstart);
    handlers_.items.push_back(std::move(h));
  }
  n->is_star = seen_star;
  n->handlers = finish(handlers_, mark);
  if (at(TokenKind::Else)) {
    bump();
    n->orelse = parse_block("`else` clause");
  }
  if (at(TokenKind::Finally)) {
    bump();
    // The earlier value is put back instead of false, since this `try` may itself stand inside an
    // outer `finally` body.
    bool saved = in_finally_;
    in_finally_ = true;
    n->finalbody = parse_block("`finally` clause");
    in_finally_ = saved;
  }
  // An `else` block does not satisfy this: `try` with `else` alone is still reported.
  if (n->handlers.empty() && n->finalbody.empty()) {
    error("Expected `except` or `finally` after `try` block", TextRange::empty_at(prev_end_));
  }
  n->range = range_from(start);
  return node(n);
}

// Works in two steps. The token after `match` rules out the plain uses cheaply, as in `match = 1`
// or `match.x`; the rest is settled by parsing a subject on trial and returning to the checkpoint.
// `match (x)` by itself is a call, while `match (x):` at the end of a line is a statement.
bool Parser::looks_like_match_statement() {
  // `match` starts a statement when a subject followed by `:` and a line break follows.
  TokenKind next = peek_kind(1);
  switch (next) {
  case TokenKind::Equal:
  case TokenKind::Dot:
  case TokenKind::Comma:
  case TokenKind::Colon:
  case TokenKind::Newline:
  case TokenKind::EndOfFile:
  case TokenKind::Semi:
  case TokenKind::Rpar:
  case TokenKind::Rsqb:
  case TokenKind::Rbrace:
    return false;
  default:
    break;
  }
  // The operators excepted here can also begin a subject, so they are left to the trial parse.
  // `match - 1` passes this test and is refused later, because no `:` follows. Another operator,
  // such as the one in `match == 1`, settles it at once.
  if (is_operator(next) && next != TokenKind::Lpar && next != TokenKind::Lsqb &&
      next != TokenKind::Lbrace && next != TokenKind::Minus && next != TokenKind::Plus &&
      next != TokenKind::Star && next != TokenKind::Tilde && next != TokenKind::Ellipsis) {
    return false;
  }
  // Refuses `match in xs` and `match is None`. `match not in xs` gets through, since `not` can
  // start an expression, and is left to the trial parse.
  if (is_keyword(next) && !can_start_expression(next)) return false;
  Checkpoint cp = checkpoint();
  ++speculating_;
  bump();
  parse_star_named_expression();
  if (at(TokenKind::Comma)) {
    while (eat(TokenKind::Comma)) {
      if (!can_start_expression(kind())) break;
      parse_star_named_expression();
    }
  }
  // The error count is part of the test, so a subject that parsed only with errors is refused. It
  // has to be evaluated before rewind() moves the cursor back.
  bool ok =
      at(TokenKind::Colon) && peek_kind(1) == TokenKind::Newline && errors_.size() == cp.errors;
  --speculating_;
  rewind(cp);
  return ok;
}

// The lookahead has parsed the subject once and discarded it, so it is parsed again here for the
// tree. A comma makes it an unparenthesized tuple: `match a, b:` has two elements and `match a,:`
// has one.
Stmt Parser::parse_match() {
  TextSize start = cur_start();
  mark_soft_keyword(cur_, TokenKind::Match);
  bump();
  auto *n = make<StmtMatch>(TextRange{});
  TextSize sstart = cur_start();
  Expr subject = parse_star_named_expression();
  if (at(TokenKind::Comma)) {
    size_t mark = exprs_.mark();
    exprs_.items.push_back(std::move(subject));
    while (eat(TokenKind::Comma)) {
      if (!can_start_expression(kind())) break;
      exprs_.items.push_back(parse_star_named_expression());
    }
    subject = build_tuple(sstart, mark, false);
  }
  n->subject = std::move(subject);
  expect(TokenKind::Colon);
  size_t mark = cases_.mark();
  if (expect(TokenKind::Newline)) {
    if (!at(TokenKind::Indent)) {
      error("Expected an indented block after `match` statement", TextRange::empty_at(prev_end_));
    } else {
      bump();
      while (!at(TokenKind::Dedent) && !at(TokenKind::EndOfFile)) {
        if (at_name() && tok_text() == "case") {
          cases_.items.push_back(parse_match_case());
        } else {
          error_expected("`case` block");
          skip_to_line_end();
          eat(TokenKind::Newline);
          if (at(TokenKind::Indent)) {
            // Drop the block of the broken case.
            bump();
            // The block is parsed just to consume its Indent and Dedent as a pair, and its
            // statements are then cut off the stack. If it were left unread, its Dedent would end
            // the `match` body too early.
            size_t smark = stmts_.mark();
            parse_block_statements(stmts_);
            stmts_.items.resize(smark);
            eat(TokenKind::Dedent);
          }
        }
      }
      eat(TokenKind::Dedent);
    }
  }
  n->cases = finish(cases_, mark);
  n->range = range_from(start);
  // The 5 is the length of `match`, so the fact covers the keyword alone: for a statement at
  // offset 10 the range is 10 to 15.
  fact(UnsupportedSyntaxKind::Match, TextRange{start, start + 5});
  return node(n);
}

// `case` is still a plain name at the cursor, so it is marked before bump() moves past it.
// parse_patterns stops in front of `if`, which leaves the guard to be read here before parse_block
// takes the `:`.
MatchCase Parser::parse_match_case() {
  TextSize start = cur_start();
  mark_soft_keyword(cur_, TokenKind::Case);
  bump();
  MatchCase c;
  c.pattern = parse_patterns();
  if (eat(TokenKind::If)) c.guard = parse_named_expression();
  c.body = parse_block("`case` block");
  c.range = range_from(start);
  return c;
}

} // namespace torvane::py::internal
