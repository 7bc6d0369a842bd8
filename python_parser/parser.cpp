// The parser's token cursor, error handling and statements.

#include "python_parser/parser.h"

#include "python_parser/internal/parser.h"
#include "util/check.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::py {
namespace internal {

Parser::DepthGuard::DepthGuard(Parser &parser) : p(parser) {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  too_deep =
      ++p.depth_ > kMaxDepth || (p.stack_base_ > here && p.stack_base_ - here > kStackBudget);
  if (too_deep && !p.too_deep_reported_) {
    p.too_deep_reported_ = true;
    p.error("Expression or statement is too deeply nested", p.tok().range);
  }
}

Parser::Parser(std::string_view source, Mode mode, TextRange range, bool expression_mode,
               uint32_t initial_nesting, Arena &arena, std::vector<Token> &tokens)
    : src_(source), mode_(mode), range_(range), expression_mode_(expression_mode), arena_(arena),
      tokens_(tokens), lexer_(source, mode, range, expression_mode, initial_nesting, tokens) {
  tokens_.reserve(range.length() / 5 + 16);
  stack_base_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  prev_end_ = range.start;
  uint32_t i = 0;
  while (true) {
    fill_from(i);
    if (!is_trivia(tokens_[i].kind)) break;
    ++i;
  }
  cur_ = i;
  cur_kind_ = tokens_[i].kind;
}

void Parser::fill_from(uint32_t index) {
  while (tokens_.size() <= index) {
    uint32_t got = lexer_.lex_next();
    if (tokens_[got].kind == TokenKind::EndOfFile && tokens_.size() <= index) {
      // Past the end: callers clamp to the EndOfFile token.
      return;
    }
  }
}

void Parser::bump() {
  if (cur_kind_ == TokenKind::EndOfFile) return;
  if (!is_layout(cur_kind_)) prev_end_ = tokens_[cur_].range.end;
  uint32_t i = cur_ + 1;
  while (true) {
    fill_from(i);
    if (i >= tokens_.size()) i = static_cast<uint32_t>(tokens_.size() - 1);
    if (!is_trivia(tokens_[i].kind)) break;
    ++i;
  }
  cur_ = i;
  cur_kind_ = tokens_[i].kind;
}

bool Parser::eat(TokenKind k) {
  if (cur_kind_ != k) return false;
  bump();
  return true;
}

bool Parser::expect(TokenKind k) {
  if (eat(k)) return true;
  error_expected(token_kind_display(k));
  if (k == TokenKind::Rpar || k == TokenKind::Rsqb || k == TokenKind::Rbrace) {
    recover_unclosed_bracket();
  }
  return false;
}

const Token &Parser::peek_token(uint32_t n) {
  uint32_t i = cur_;
  while (n > 0) {
    if (tokens_[i].kind == TokenKind::EndOfFile) return tokens_[i];
    ++i;
    fill_from(i);
    if (i >= tokens_.size()) return tokens_.back();
    if (!is_trivia(tokens_[i].kind)) --n;
  }
  return tokens_[i];
}

TokenKind Parser::peek_kind(uint32_t n) { return peek_token(n).kind; }

void Parser::error(std::string message, TextRange range) {
  if (speculating_ == 0) {
    for (auto it = errors_.rbegin(); it != errors_.rend() && it - errors_.rbegin() < 4; ++it) {
      if (it->range.start == range.start) return;
    }
  }
  errors_.push_back(ParseError{std::move(message), range});
}

void Parser::error_expected(std::string_view what) {
  try_relex_unclosed();
  std::string found;
  if (at(TokenKind::Name)) {
    found = fmt::format("name `{}`", tok_text());
  } else {
    found = std::string(token_kind_display(kind()));
  }
  TextRange r = tok().range;
  if (is_layout(kind())) r = TextRange::empty_at(std::max(prev_end_, range_.start));
  error(fmt::format("Expected {}, found {}", what, found), r);
}

void Parser::fact(UnsupportedSyntaxKind kind, TextRange range) {
  facts_.push_back(UnsupportedSyntaxError{kind, range, PyVersion{}});
}

Parser::Checkpoint Parser::checkpoint() const {
  return Checkpoint{cur_,        prev_end_, errors_.size(), facts_.size(), soft_keywords_.size(),
                    await_count_};
}

void Parser::rewind(const Checkpoint &c) {
  cur_ = c.cur;
  cur_kind_ = tokens_[cur_].kind;
  prev_end_ = c.prev_end;
  errors_.resize(c.errors);
  facts_.resize(c.facts);
  await_count_ = c.awaits;
  while (soft_keywords_.size() > c.soft_keywords) {
    tokens_[soft_keywords_.back().first].kind = TokenKind::Name;
    soft_keywords_.pop_back();
  }
  cur_kind_ = tokens_[cur_].kind;
}

void Parser::mark_soft_keyword(uint32_t token_index, TokenKind kind) {
  tokens_[token_index].kind = kind;
  soft_keywords_.emplace_back(token_index, kind);
  if (token_index == cur_) cur_kind_ = kind;
}

TextSize Parser::column_of(TextSize offset) const {
  TextSize line_start = offset;
  while (line_start > 0 && src_[line_start - 1] != '\n' && src_[line_start - 1] != '\r') {
    --line_start;
  }
  return offset - line_start;
}

TextSize Parser::indentation_of(TextSize offset) const {
  TextSize line_start = offset - column_of(offset);
  TextSize p = line_start;
  while (p < src_.size() && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\f')) ++p;
  return p - line_start;
}

bool Parser::relex_at(uint32_t newline) {
  if (!lexer_.relex_unclosed(newline)) return false;
  while (!soft_keywords_.empty() && soft_keywords_.back().first >= newline) {
    soft_keywords_.pop_back();
  }
  fill_from(newline);
  for (uint32_t j = newline; j-- > cur_;) {
    TokenKind k = tokens_[j].kind;
    if (!is_trivia(k) && !is_layout(k)) {
      prev_end_ = tokens_[j].range.end;
      break;
    }
  }
  cur_ = newline;
  cur_kind_ = tokens_[cur_].kind;
  scan_from_ = UINT32_MAX;
  return true;
}

bool Parser::try_relex_unclosed() {
  if (speculating_ > 0 || lexer_.nesting() == 0 || expression_mode_) return false;
  if (!is_statement_keyword(cur_kind_)) return false;
  // The first line break after the last significant token.
  uint32_t newline = UINT32_MAX;
  for (uint32_t j = cur_; j-- > 0;) {
    TokenKind k = tokens_[j].kind;
    if (!is_trivia(k)) break;
    if (k == TokenKind::NonLogicalNewline) newline = j;
  }
  if (newline == UINT32_MAX) return false;
  if (column_of(cur_start()) > indentation_of(stmt_start_)) return false;
  return relex_at(newline);
}

bool Parser::statement_line_follows() {
  if (speculating_ > 0 || expression_mode_ || cur_ == 0 || lexer_.nesting() == 0) return false;
  if (!at(TokenKind::For) && !at(TokenKind::If) && !at(TokenKind::Async)) return false;
  if (tokens_[cur_ - 1].kind != TokenKind::NonLogicalNewline) return false;
  if (column_of(cur_start()) > indentation_of(stmt_start_)) return false;
  bool header = true;
  if (!at(TokenKind::Async) || peek_kind() == TokenKind::For) {
    // `for x in y:` or `if c:` reads as a header; a clause or condition ends otherwise.
    Checkpoint cp = checkpoint();
    ++speculating_;
    eat(TokenKind::Async);
    if (eat(TokenKind::For)) {
      parse_targets();
      if (eat(TokenKind::In)) parse_disjunction();
    } else {
      bump(); // if
      parse_disjunction();
    }
    header = at(TokenKind::Colon);
    --speculating_;
    rewind(cp);
  }
  return header && try_relex_unclosed();
}

// Statement keywords that also stand inside an expression: `x if c else y`, a comprehension's
// `for` and `async for`.
static bool also_in_expression(TokenKind k) {
  return k == TokenKind::If || k == TokenKind::Else || k == TokenKind::For || k == TokenKind::Async;
}

// Keywords that start a statement and can stand nowhere inside an expression (`@` is also the
// matrix-multiplication operator).
static bool is_unambiguous_statement_keyword(TokenKind k) {
  return is_statement_keyword(k) && !also_in_expression(k) && k != TokenKind::At;
}

bool Parser::recover_unclosed_bracket() {
  if (speculating_ > 0 || expression_mode_) return false;
  if (is_layout(cur_kind_)) return false;
  TextSize limit = indentation_of(stmt_start_);
  uint32_t found = UINT32_MAX;
  if (scan_from_ != UINT32_MAX && scan_from_ <= cur_ && scan_limit_ == limit &&
      (scan_found_ == UINT32_MAX ? cur_ < scan_end_ : cur_ <= scan_found_)) {
    found = scan_found_;
  } else {
    // The first line break after a significant token, on the way to the candidate line.
    uint32_t line_break = UINT32_MAX;
    uint32_t j = cur_;
    for (;; ++j) {
      fill_from(j);
      if (j >= tokens_.size()) {
        j = static_cast<uint32_t>(tokens_.size() - 1);
        break;
      }
      TokenKind k = tokens_[j].kind;
      if (k == TokenKind::EndOfFile || k == TokenKind::Newline) break;
      if (k == TokenKind::NonLogicalNewline) {
        if (line_break == UINT32_MAX) line_break = j;
        continue;
      }
      if (k == TokenKind::Comment) continue;
      if (line_break != UINT32_MAX && column_of(tokens_[j].range.start) <= limit) {
        bool statement = is_unambiguous_statement_keyword(k);
        if (!statement && also_in_expression(k)) {
          // Ambiguous with a clause or a conditional: a statement if its line ends in `:`.
          TokenKind last = k;
          for (uint32_t n = j + 1;; ++n) {
            fill_from(n);
            if (n >= tokens_.size()) break;
            TokenKind t = tokens_[n].kind;
            if (t == TokenKind::NonLogicalNewline || is_layout(t)) break;
            if (t != TokenKind::Comment) last = t;
          }
          statement = last == TokenKind::Colon;
        }
        if (statement) {
          found = line_break;
          break;
        }
      }
      line_break = UINT32_MAX;
    }
    scan_from_ = cur_;
    scan_found_ = found;
    scan_end_ = j;
    scan_limit_ = limit;
  }
  if (found == UINT32_MAX) return false;
  return relex_at(found);
}

void Parser::skip_to_line_end() {
  // Brackets opened by the skipped tokens and not closed: the skipped text, a broken header
  // like `if a {and b:` among them, then ends with its physical line.
  uint32_t open = 0;
  while (!at(TokenKind::Newline) && !at(TokenKind::EndOfFile)) {
    if (at(TokenKind::Indent) || at(TokenKind::Dedent)) break;
    switch (kind()) {
    case TokenKind::Lpar:
    case TokenKind::Lsqb:
    case TokenKind::Lbrace:
      ++open;
      break;
    case TokenKind::Rpar:
    case TokenKind::Rsqb:
    case TokenKind::Rbrace:
      if (open > 0) --open;
      break;
    default:
      break;
    }
    uint32_t from = cur_;
    bump();
    if (open == 0 || speculating_ > 0 || expression_mode_) continue;
    for (uint32_t j = from + 1; j < cur_; ++j) {
      if (tokens_[j].kind == TokenKind::NonLogicalNewline) {
        if (relex_at(j)) return;
        break;
      }
    }
  }
}

std::vector<ParseError> Parser::take_errors() {
  std::vector<ParseError> all = std::move(lexer_.errors());
  all.insert(all.end(), std::make_move_iterator(errors_.begin()),
             std::make_move_iterator(errors_.end()));
  std::stable_sort(all.begin(), all.end(), [](const ParseError &a, const ParseError &b) {
    return a.range.start < b.range.start;
  });
  std::vector<ParseError> out;
  for (auto &e : all) {
    if (!out.empty() && out.back().range.start == e.range.start) continue;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<UnsupportedSyntaxError> Parser::take_facts() {
  std::vector<UnsupportedSyntaxError> all = std::move(lexer_.version_facts());
  all.insert(all.end(), facts_.begin(), facts_.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const UnsupportedSyntaxError &a, const UnsupportedSyntaxError &b) {
                     return a.range.start < b.range.start;
                   });
  return all;
}

Identifier Parser::make_identifier(TextRange range) { return Identifier(Name(text(range)), range); }

Identifier Parser::make_identifier_text(std::string_view t, TextRange range) {
  return Identifier(Name(t), range);
}

Expr Parser::placeholder_expr() {
  auto *n = make<ExprName>(TextRange::empty_at(std::max(prev_end_, range_.start)));
  n->ctx = ExprContext::Invalid;
  return Expr(n);
}

Identifier Parser::placeholder_identifier() {
  return Identifier(Name(), TextRange::empty_at(std::max(prev_end_, range_.start)));
}

// ---------------------------------------------------------------------------------------------
// Module and blocks

ModModule Parser::parse_module() {
  ModModule m;
  m.range = range_;
  size_t mark = stmts_.mark();
  while (!at(TokenKind::EndOfFile)) {
    uint32_t before = cur_;
    parse_statement(stmts_);
    if (cur_ == before && !at(TokenKind::EndOfFile)) {
      error(fmt::format("Got unexpected token {}", token_kind_display(kind())), tok().range);
      bump();
    }
  }
  m.body = finish(stmts_, mark);
  return m;
}

void Parser::parse_block_statements(Scratch<Stmt> &out) {
  while (!at(TokenKind::Dedent) && !at(TokenKind::EndOfFile)) {
    uint32_t before = cur_;
    parse_statement(out);
    if (cur_ == before && !at(TokenKind::Dedent) && !at(TokenKind::EndOfFile)) {
      error(fmt::format("Got unexpected token {}", token_kind_display(kind())), tok().range);
      bump();
    }
  }
}

void Parser::relex_block_header() {
  // A bracket left open in a compound statement's header: the line break after its `:`
  // ends the header.
  if (speculating_ > 0 || lexer_.nesting() == 0 || expression_mode_) return;
  for (uint32_t j = cur_; j-- > 0;) {
    TokenKind k = tokens_[j].kind;
    if (!is_trivia(k)) return;
    bool first = j == 0 || !is_trivia(tokens_[j - 1].kind);
    if (k == TokenKind::NonLogicalNewline && first) {
      relex_at(j);
      return;
    }
  }
}

NodeList<Stmt> Parser::parse_block(std::string_view construct) {
  if (!eat(TokenKind::Colon)) {
    error_expected("`:`");
    if (!at(TokenKind::Newline)) skip_to_line_end();
  }
  relex_block_header();
  size_t mark = stmts_.mark();
  if (at(TokenKind::Newline)) {
    bump();
    if (!at(TokenKind::Indent)) {
      error(fmt::format("Expected an indented block after {}", construct),
            TextRange::empty_at(prev_end_));
      return {};
    }
    bump();
    parse_block_statements(stmts_);
    eat(TokenKind::Dedent);
  } else if (at(TokenKind::EndOfFile)) {
    error(fmt::format("Expected an indented block after {}", construct),
          TextRange::empty_at(prev_end_));
    return {};
  } else {
    parse_simple_statements(stmts_);
  }
  return finish(stmts_, mark);
}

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
    if (at_soft_keyword_statement(soft) && soft == TokenKind::Match) {
      out.items.push_back(parse_match());
      return;
    }
    break;
  }
  case TokenKind::Indent: {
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
    error(fmt::format("Got unexpected token {}", token_kind_display(kind())), tok().range);
    skip_to_line_end();
    eat(TokenKind::Newline);
    return;
  }
  default:
    break;
  }
  parse_simple_statements(out);
}

void Parser::parse_simple_statements(Scratch<Stmt> &out) {
  while (true) {
    uint32_t before = cur_;
    stmt_start_ = cur_start();
    Stmt s = parse_simple_statement();
    if (s) out.items.push_back(std::move(s));
    if (eat(TokenKind::Semi)) {
      if (at(TokenKind::Newline)) {
        bump();
        return;
      }
      if (at(TokenKind::EndOfFile) || at(TokenKind::Dedent)) return;
      continue;
    }
    if (eat(TokenKind::Newline)) return;
    if (at(TokenKind::EndOfFile) || at(TokenKind::Dedent) || at(TokenKind::Indent)) return;
    if (cur_ == before) {
      error(fmt::format("Got unexpected token {}", token_kind_display(kind())), tok().range);
      bump();
      continue;
    }
    if (is_statement_keyword(kind()) && !also_in_expression(kind())) {
      // `x = 1 def f(): ...`: start over at the keyword.
      error("Simple statements must be separated by newlines or semicolons", tok().range);
      return;
    }
    error("Simple statements must be separated by newlines or semicolons", tok().range);
  }
}

Stmt Parser::parse_simple_statement() {
  TextSize start = cur_start();
  switch (kind()) {
  case TokenKind::Pass:
    bump();
    return Stmt(make<StmtPass>(range_from(start)));
  case TokenKind::Break:
    bump();
    return Stmt(make<StmtBreak>(range_from(start)));
  case TokenKind::Continue: {
    bump();
    if (in_finally_) fact(UnsupportedSyntaxKind::ContinueInFinally, range_from(start));
    return Stmt(make<StmtContinue>(range_from(start)));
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
  n->value = arena_.copy_string(joined);
  return Stmt(n);
}

Stmt Parser::parse_return() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtReturn>(TextRange{});
  if (can_start_expression(kind())) {
    n->value = parse_star_expressions();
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
  return Stmt(n);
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
  return Stmt(n);
}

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
    return Stmt(n);
  }
  auto *n = make<StmtNonlocal>(range_from(start));
  n->names = finish(identifiers_, mark);
  return Stmt(n);
}

Stmt Parser::parse_del() {
  TextSize start = cur_start();
  bump();
  size_t mark = exprs_.mark();
  while (can_start_expression(kind())) {
    Expr e = parse_bitor();
    validate_target(e, ExprContext::Del, false);
    exprs_.items.push_back(std::move(e));
    if (!eat(TokenKind::Comma)) break;
  }
  if (exprs_.mark() == mark) error_expected("a target");
  auto *n = make<StmtDelete>(TextRange{});
  n->targets = finish(exprs_, mark);
  n->range = range_from(start);
  return Stmt(n);
}

Stmt Parser::parse_assert() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtAssert>(TextRange{});
  n->test = parse_expression();
  if (eat(TokenKind::Comma)) n->msg = parse_expression();
  n->range = range_from(start);
  return Stmt(n);
}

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
    a.range = range_from(std::min(astart, a.name.range.start));
    aliases_.items.push_back(std::move(a));
    if (!eat(TokenKind::Comma)) break;
  }
  auto *n = make<StmtImport>(TextRange{});
  n->names = finish(aliases_, mark);
  n->is_lazy = lazy;
  n->range = range_from(start);
  return Stmt(n);
}

Stmt Parser::parse_from_import(TextSize start, bool lazy) {
  bump(); // from
  auto *n = make<StmtImportFrom>(TextRange{});
  n->is_lazy = lazy;
  uint32_t level = 0;
  while (at(TokenKind::Dot) || at(TokenKind::Ellipsis)) {
    level += at(TokenKind::Dot) ? 1 : 3;
    bump();
  }
  n->level = level;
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
  adopt_inline_names(*n, arena_);
  return Stmt(n);
}

Stmt Parser::parse_type_alias() {
  TextSize start = cur_start();
  mark_soft_keyword(cur_, TokenKind::Type);
  bump();
  auto *n = make<StmtTypeAlias>(TextRange{});
  auto *name = make<ExprName>(tok().range);
  name->id = Name(tok_text());
  name->id.adopt_into(arena_);
  name->ctx = ExprContext::Store;
  bump();
  n->name = Expr(name);
  if (at(TokenKind::Lsqb)) n->type_params = parse_type_params();
  expect(TokenKind::Equal);
  n->value = parse_expression();
  n->range = range_from(start);
  fact(UnsupportedSyntaxKind::TypeAliasStatement, n->range);
  return Stmt(n);
}

Stmt Parser::parse_expression_statement() {
  TextSize start = cur_start();
  if (!can_start_expression(kind())) {
    error_expected("a statement");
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
    while (eat(TokenKind::Equal)) {
      if (at(TokenKind::IpyEscapeCommand)) {
        TextRange r = tok().range;
        Stmt s = parse_ipy_escape_statement();
        auto &src = s.as<StmtIpyEscapeCommand>();
        auto *e = make<ExprIpyEscapeCommand>(r);
        e->kind = src.kind;
        e->value = src.value;
        value = Expr(e);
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
    return Stmt(n);
  }
  if (at(TokenKind::Colon)) {
    bump();
    auto *n = make<StmtAnnAssign>(TextRange{});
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
    return Stmt(n);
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
    if (!(first.is<ExprName>() || first.is<ExprAttribute>() || first.is<ExprSubscript>())) {
      error("Invalid assignment target", first.range());
    }
    set_context(first, ExprContext::Store);
    n->target = std::move(first);
    n->op = *aug;
    n->value = parse_yield_or_star_expressions();
    n->range = range_from(start);
    return Stmt(n);
  }
  auto *n = make<StmtExpr>(range_from(start));
  n->value = std::move(first);
  return Stmt(n);
}

// ---------------------------------------------------------------------------------------------
// Compound statements

Stmt Parser::parse_decorated() {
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
  return Stmt(n);
}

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
  n->name.id.adopt_into(arena_);
  if (at(TokenKind::Lsqb)) n->type_params = parse_type_params();
  if (at(TokenKind::Lpar)) {
    n->parameters = parse_parameters(false);
  } else {
    error_expected("`(`");
    n->parameters = Box<Parameters>(make<Parameters>(TextRange::empty_at(prev_end_)));
  }
  if (eat(TokenKind::Rarrow)) n->returns = parse_expression();
  bool saved_finally = in_finally_;
  bool saved_async = in_async_function_;
  in_finally_ = false;
  in_async_function_ = is_async;
  n->body = parse_block("function definition");
  in_finally_ = saved_finally;
  in_async_function_ = saved_async;
  n->range = range_from(start);
  return Stmt(n);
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
  n->name.id.adopt_into(arena_);
  if (at(TokenKind::Lsqb)) n->type_params = parse_type_params();
  if (at(TokenKind::Lpar)) {
    auto *args = arena_.make<Arguments>(parse_arguments());
    for (const Expr &a : args->args) {
      if (auto *g = a.dyn<ExprGenerator>(); g && !g->parenthesized) {
        error("Unparenthesized generator expression cannot be used here", g->range);
      }
    }
    n->arguments = Box<Arguments>(args);
  }
  bool saved_finally = in_finally_;
  in_finally_ = false;
  bool saved_async = in_async_function_;
  in_async_function_ = false;
  n->body = parse_block("class definition");
  in_async_function_ = saved_async;
  in_finally_ = saved_finally;
  n->range = range_from(start);
  return Stmt(n);
}

Stmt Parser::parse_if() {
  TextSize start = cur_start();
  bump();
  auto *n = make<StmtIf>(TextRange{});
  n->test = parse_named_expression();
  n->body = parse_block("`if` statement");
  size_t mark = clauses_.mark();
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
    clauses_.items.push_back(std::move(c));
    if (is_else) break;
  }
  n->elif_else_clauses = finish(clauses_, mark);
  n->range = range_from(start);
  return Stmt(n);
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
  return Stmt(n);
}

Stmt Parser::parse_for(TextSize start, bool is_async) {
  bump(); // for
  auto *n = make<StmtFor>(TextRange{});
  n->is_async = is_async;
  n->target = parse_targets();
  validate_target(n->target, ExprContext::Store, false);
  expect(TokenKind::In);
  n->iter = parse_star_expressions();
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
  return Stmt(n);
}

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
  ok = ok && items.items.size() > mark && eat(TokenKind::Rpar) && at(TokenKind::Colon);
  --speculating_;
  if (!ok || errors_.size() != cp.errors) {
    items.items.resize(mark);
    rewind(cp);
    return false;
  }
  if (any_as)
    fact(UnsupportedSyntaxKind::ParenthesizedContextManager,
         range_from(tokens_[cp.cur].range.start));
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
  return Stmt(n);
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
    if ((star && seen_plain) || (!star && seen_star)) {
      error("Cannot mix `except` and `except*`", range_from(hstart));
    }
    (star ? seen_star : seen_plain) = true;
    ExceptHandler h;
    if (!at(TokenKind::Colon)) {
      TextSize tstart = cur_start();
      Expr type = parse_expression();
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
    bool saved = in_finally_;
    in_finally_ = true;
    n->finalbody = parse_block("`finally` clause");
    in_finally_ = saved;
  }
  if (n->handlers.empty() && n->finalbody.empty()) {
    error("Expected `except` or `finally` after `try` block", TextRange::empty_at(prev_end_));
  }
  n->range = range_from(start);
  return Stmt(n);
}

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
  if (is_operator(next) && next != TokenKind::Lpar && next != TokenKind::Lsqb &&
      next != TokenKind::Lbrace && next != TokenKind::Minus && next != TokenKind::Plus &&
      next != TokenKind::Star && next != TokenKind::Tilde && next != TokenKind::Ellipsis) {
    return false;
  }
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
  bool ok =
      at(TokenKind::Colon) && peek_kind(1) == TokenKind::Newline && errors_.size() == cp.errors;
  --speculating_;
  rewind(cp);
  return ok;
}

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
  fact(UnsupportedSyntaxKind::Match, TextRange{start, start + 5});
  return Stmt(n);
}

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

// ---------------------------------------------------------------------------------------------
// Parameters, arguments, type parameters

Parameter Parser::parse_parameter(bool lambda, bool star_annotation_allowed) {
  Parameter p;
  TextSize start = cur_start();
  if (at_name()) {
    p.name = make_identifier(tok().range);
    bump();
  } else {
    error_expected("a parameter name");
    p.name = placeholder_identifier();
    if (!is_layout(kind()) && !at(TokenKind::Rpar) && !at(TokenKind::Comma) &&
        !at(TokenKind::Colon)) {
      bump();
    }
  }
  if (!lambda && !p.name.empty() && eat(TokenKind::Colon)) {
    if (star_annotation_allowed && at(TokenKind::Star)) {
      TextSize sstart = cur_start();
      bump();
      auto *s = make<ExprStarred>(TextRange{});
      s->value = parse_bitor();
      s->range = range_from(sstart);
      p.annotation = Expr(s);
      fact(UnsupportedSyntaxKind::StarAnnotation, s->range);
    } else {
      p.annotation = parse_expression();
    }
  }
  p.range = range_from(std::min(start, p.name.range.start));
  return p;
}

Box<Parameters> Parser::parse_parameters(bool lambda) {
  TextSize start = cur_start();
  const uint32_t entry_token = cur_;
  const TextSize entry_end = prev_end_;
  TokenKind close = lambda ? TokenKind::Colon : TokenKind::Rpar;
  if (!lambda) bump(); // (
  auto *params = make<Parameters>(TextRange{});
  size_t mark = params_.mark();
  // 0: positional, 1: after `*`, 2: after `**`
  int phase = 0;
  bool seen_default = false;
  bool seen_slash = false;
  size_t posonly_count = 0;
  bool bare_star = false;
  TextRange bare_star_range;
  size_t kwonly_mark = SIZE_MAX;
  TextSize last_end = start;
  while (!at(close) && !is_layout(kind())) {
    if (at(TokenKind::Slash)) {
      TextRange r = tok().range;
      bump();
      if (phase != 0 || seen_slash || params_.mark() == mark) {
        error("Invalid position of `/`", r);
      } else {
        seen_slash = true;
        posonly_count = params_.mark() - mark;
        fact(UnsupportedSyntaxKind::PositionalOnlyParameter, r);
      }
    } else if (at(TokenKind::Star) && phase != 0) {
      // Parsed for its errors, then dropped: the first `*` keeps its place and its
      // keyword-only parameters, and the tree keeps parameters in textual order.
      error(phase == 2 ? "Parameter cannot follow var-keyword parameter"
                       : "Only one `*` parameter is allowed",
            tok().range);
      bump();
      if (!at(TokenKind::Comma) && !at(close)) parse_parameter(lambda, true);
    } else if (at(TokenKind::Star)) {
      TextRange r = tok().range;
      bump();
      phase = 1;
      kwonly_mark = params_.mark();
      if (at(TokenKind::Comma) || at(close)) {
        bare_star = true;
        bare_star_range = r;
      } else {
        Parameter p = parse_parameter(lambda, true);
        auto *boxed = arena_.make<Parameter>(std::move(p));
        adopt_inline_names(*boxed, arena_);
        params->vararg = Box<Parameter>(boxed);
      }
    } else if (at(TokenKind::DoubleStar)) {
      bump();
      Parameter p = parse_parameter(lambda, false);
      auto *boxed = arena_.make<Parameter>(std::move(p));
      adopt_inline_names(*boxed, arena_);
      if (params->kwarg) error("Only one `**` parameter is allowed", boxed->range);
      params->kwarg = Box<Parameter>(boxed);
      phase = 2;
    } else if (phase == 2) {
      error("Parameter cannot follow var-keyword parameter", tok().range);
      uint32_t before = cur_;
      parse_parameter(lambda, false);
      if (eat(TokenKind::Equal)) parse_expression();
      if (cur_ == before) break;
    } else {
      TextSize pstart = cur_start();
      uint32_t before = cur_;
      ParameterWithDefault pd;
      pd.parameter = parse_parameter(lambda, false);
      if (eat(TokenKind::Equal)) {
        pd.default_value = parse_expression();
        if (phase == 0) seen_default = true;
      } else if (phase == 0 && seen_default) {
        error("Parameter without a default cannot follow a parameter with a default",
              pd.parameter.range);
      }
      pd.range = range_from(std::min(pstart, pd.parameter.range.start));
      params_.items.push_back(std::move(pd));
      if (cur_ == before) break;
    }
    last_end = prev_end_;
    if (!eat(TokenKind::Comma)) break;
  }
  if (bare_star && (kwonly_mark == params_.mark())) {
    error("Expected one or more keyword parameter after `*` separator", bare_star_range);
  }
  // Split the collected parameters into their lists.
  size_t total = params_.mark() - mark;
  size_t kw_start = kwonly_mark == SIZE_MAX ? total : kwonly_mark - mark;
  {
    auto first = params_.items.begin() + static_cast<ptrdiff_t>(mark);
    params->posonlyargs = make_list<ParameterWithDefault>(
        arena_, first, first + static_cast<ptrdiff_t>(posonly_count));
    params->args =
        make_list<ParameterWithDefault>(arena_, first + static_cast<ptrdiff_t>(posonly_count),
                                        first + static_cast<ptrdiff_t>(kw_start));
    params->kwonlyargs = make_list<ParameterWithDefault>(
        arena_, first + static_cast<ptrdiff_t>(kw_start), first + static_cast<ptrdiff_t>(total));
    params_.items.resize(mark);
  }
  if (!lambda) {
    expect(TokenKind::Rpar);
    params->range = range_from(start);
  } else {
    // The list spans its parameters; a placeholder parameter may end past the last one that
    // was read whole.
    TextSize first = start;
    TextSize last = last_end;
    for (const auto *list : {&params->posonlyargs, &params->args, &params->kwonlyargs}) {
      if (list->empty()) continue;
      first = std::min(first, list->front().range.start);
      last = std::max(last, list->back().range.end);
    }
    for (const auto *p : {params->vararg.get(), params->kwarg.get()}) {
      if (p == nullptr) continue;
      first = std::min(first, p->range.start);
      last = std::max(last, p->range.end);
    }
    // Nothing read: the list is empty right after `lambda`, inside the lambda's range.
    params->range = cur_ == entry_token ? TextRange::empty_at(entry_end)
                                        : TextRange{first, std::max(first, last)};
  }
  return Box<Parameters>(params);
}

Arguments Parser::parse_arguments() {
  Arguments args;
  TextSize start = cur_start();
  bump(); // (
  size_t amark = exprs_.mark();
  size_t kmark = keywords_.mark();
  bool seen_keyword = false, seen_kwargs = false;
  bool bare_generator = false;
  while (!at(TokenKind::Rpar) && !is_layout(kind())) {
    TextSize astart = cur_start();
    uint32_t before = cur_;
    if (at(TokenKind::Star)) {
      bump();
      auto *s = make<ExprStarred>(TextRange{});
      s->value = parse_expression();
      s->range = range_from(astart);
      if (seen_kwargs) {
        error("Iterable argument unpacking cannot follow keyword argument unpacking", s->range);
      }
      exprs_.items.push_back(Expr(s));
    } else if (at(TokenKind::DoubleStar)) {
      bump();
      Keyword k;
      k.value = parse_expression();
      k.range = range_from(astart);
      keywords_.items.push_back(std::move(k));
      seen_kwargs = true;
    } else if (at_name() && peek_kind() == TokenKind::Equal) {
      Keyword k;
      k.arg = make_identifier(tok().range);
      bump();
      bump(); // =
      k.value = parse_expression();
      k.range = range_from(astart);
      keywords_.items.push_back(std::move(k));
      seen_keyword = true;
    } else {
      uint32_t awaits = await_count_;
      Expr e = parse_named_expression();
      if (at_comprehension()) {
        auto *g = make<ExprGenerator>(TextRange{});
        g->elt = std::move(e);
        g->generators = parse_comprehension_clauses();
        // A missing element is a placeholder before `for`, where the generator then starts.
        g->range = range_from(std::min(astart, g->elt.range().start));
        note_comprehension_awaits(awaits, g->range);
        g->parenthesized = false;
        e = Expr(g);
        bare_generator = true;
      } else if (at(TokenKind::Equal)) {
        error("Expected a parameter name", e.range());
        bump();
        Keyword k;
        k.value = parse_expression();
        k.range = range_from(astart);
        keywords_.items.push_back(std::move(k));
        if (!eat(TokenKind::Comma)) break;
        continue;
      }
      if (seen_kwargs) {
        error("Positional argument cannot follow keyword argument unpacking", e.range());
      } else if (seen_keyword) {
        error("Positional argument cannot follow keyword argument", e.range());
      }
      exprs_.items.push_back(std::move(e));
    }
    if (cur_ == before) break;
    if (!eat(TokenKind::Comma)) break;
  }
  if (bare_generator && (exprs_.mark() - amark + keywords_.mark() - kmark > 1 ||
                         tokens_[cur_ > 0 ? cur_ - 1 : 0].kind == TokenKind::Comma)) {
    for (size_t i = amark; i < exprs_.items.size(); ++i) {
      if (auto *g = exprs_.items[i].dyn<ExprGenerator>(); g && !g->parenthesized) {
        error("Unparenthesized generator expression cannot be used here", g->range);
      }
    }
  }
  expect(TokenKind::Rpar);
  args.args = finish(exprs_, amark);
  args.keywords = finish(keywords_, kmark);
  args.range = range_from(start);
  return args;
}

Box<TypeParams> Parser::parse_type_params() {
  TextSize start = cur_start();
  bump(); // [
  auto *tp = make<TypeParams>(TextRange{});
  size_t mark = type_params_.mark();
  while (!at(TokenKind::Rsqb) && !is_layout(kind())) {
    TextSize pstart = cur_start();
    uint32_t before = cur_;
    if (at(TokenKind::Star) || at(TokenKind::DoubleStar)) {
      bool spec = at(TokenKind::DoubleStar);
      bump();
      Identifier name = at_name() ? make_identifier(tok().range) : placeholder_identifier();
      if (at_name())
        bump();
      else
        error_expected("an identifier");
      Expr def;
      if (eat(TokenKind::Equal)) {
        def = spec ? parse_expression() : parse_star_expression();
        fact(UnsupportedSyntaxKind::TypeParameterDefault, def.range());
      }
      if (spec) {
        auto *p = make<TypeParamParamSpec>(range_from(pstart));
        p->name = std::move(name);
        p->name.id.adopt_into(arena_);
        p->default_value = std::move(def);
        type_params_.items.push_back(TypeParam(p));
      } else {
        auto *p = make<TypeParamTypeVarTuple>(range_from(pstart));
        p->name = std::move(name);
        p->name.id.adopt_into(arena_);
        p->default_value = std::move(def);
        type_params_.items.push_back(TypeParam(p));
      }
    } else {
      auto *p = make<TypeParamTypeVar>(TextRange{});
      if (at_name()) {
        p->name = make_identifier(tok().range);
        bump();
      } else {
        error_expected("a type parameter");
        p->name = placeholder_identifier();
      }
      p->name.id.adopt_into(arena_);
      if (eat(TokenKind::Colon)) p->bound = parse_expression();
      if (eat(TokenKind::Equal)) {
        p->default_value = parse_expression();
        fact(UnsupportedSyntaxKind::TypeParameterDefault, p->default_value.range());
      }
      p->range = range_from(std::min(pstart, p->name.range.start));
      type_params_.items.push_back(TypeParam(p));
    }
    if (cur_ == before) break;
    if (!eat(TokenKind::Comma)) break;
  }
  if (type_params_.mark() == mark) error("Type parameter list cannot be empty", tok().range);
  expect(TokenKind::Rsqb);
  tp->type_params = finish(type_params_, mark);
  tp->range = range_from(start);
  fact(UnsupportedSyntaxKind::TypeParameterList, tp->range);
  return Box<TypeParams>(tp);
}

} // namespace internal

// ---------------------------------------------------------------------------------------------
// Entry points

namespace {

std::vector<UnsupportedSyntaxError> filter_facts(std::vector<UnsupportedSyntaxError> facts,
                                                 PyVersion target) {
  std::vector<UnsupportedSyntaxError> out;
  for (auto &f : facts) {
    PyVersion added = unsupported_syntax_added_in(f.kind);
    if (target >= added) continue;
    // The optional old-version checks apply only to targets before 3.8.
    if (added <= PyVersion{3, 6} && target >= PyVersion{3, 8}) continue;
    f.target_version = target;
    if (!out.empty() && out.back().kind == f.kind && out.back().range == f.range) continue;
    out.push_back(f);
  }
  return out;
}

} // namespace

Parsed parse_module(std::string_view text, ParseOptions options) {
  TORVANE_CHECK(text.size() < UINT32_MAX, "source text of {} bytes is too large", text.size());
  Parsed out;
  // Trees take about seven bytes per source byte: one first chunk holds most modules.
  out.arena = Arena(text.size() * 7 + 4096);
  internal::Parser parser(text, options.mode, TextRange{0, static_cast<TextSize>(text.size())},
                          false, 0, out.arena, out.tokens);
  out.module = parser.parse_module();
  out.syntax_errors = parser.take_errors();
  out.unsupported = filter_facts(parser.take_facts(), options.target);
  return out;
}

ExpressionParseResult parse_expression_range(std::string_view text, TextRange range,
                                             ExprMode mode) {
  TORVANE_CHECK(range.end <= text.size() && range.start <= range.end, "bad expression range {}",
                range);
  ParsedExpression out;
  std::vector<Token> tokens;
  std::vector<ParseError> errors;
  {
    internal::Parser parser(text, Mode::Module, range, true,
                            mode == ExprMode::Parenthesized ? 1 : 0, out.arena, tokens);
    out.expr = parser.parse_single_expression();
    errors = parser.take_errors();
  }
  if (mode == ExprMode::Expression) {
    // eval rules: no leading indentation.
    TextSize p = range.start;
    if (p < range.end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\f')) {
      TextSize q = p;
      while (q < range.end && (text[q] == ' ' || text[q] == '\t' || text[q] == '\f')) ++q;
      errors.insert(errors.begin(), ParseError{"Unexpected indentation", TextRange{p, q}});
    }
  }
  if (!errors.empty()) return ExpressionParseResult(std::move(errors.front()));
  return ExpressionParseResult(std::move(out));
}

ExpressionParseResult parse_expression(std::string_view text, ExprMode mode) {
  return parse_expression_range(text, TextRange{0, static_cast<TextSize>(text.size())}, mode);
}

ExpressionParseResult parse_string_annotation_value(std::string_view value) {
  return parse_expression(value, ExprMode::Parenthesized);
}

} // namespace torvane::py
