// The parser's token cursor, error reporting and recovery, placeholders, and the entry points.
// Statements are in parser_stmt.cpp, parameters, arguments and type parameters in
// parser_params.cpp, expressions in parser_expr.cpp, strings in parser_string.cpp and patterns
// in parser_pattern.cpp.

#include "python_parser/parser.h"

#include "python_parser/internal/parser.h"
#include "python_parser/tree_height.h"
#include "util/check.h"
#include "util/sanitizers.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include <pthread.h>

namespace torvane::py {
namespace internal {

namespace {

// The calling thread's stack, [low, high); both 0 when the system does not say.
struct ThreadStack {
  uintptr_t low = 0;
  uintptr_t high = 0;
};

// The bounds are computed once per thread by the thread_local's initializer, and later calls
// return the cached value. If a pthread call fails they stay 0, and stack_limit then uses the
// budget alone.
ThreadStack this_thread_stack() {
  // NOTE: for the main thread the system reads /proc/self/maps: once per thread.
  thread_local const ThreadStack stack = [] {
    ThreadStack out;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return out;
    void *addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      out.low = reinterpret_cast<uintptr_t>(addr);
      out.high = out.low + size;
    }
    // The attributes may own memory once they are filled, so they are destroyed whether or not the
    // stack query worked.
    pthread_attr_destroy(&attr);
    return out;
  }();
  return stack;
}

} // namespace

// Gives the lowest address the parser's frames may reach, as the stack grows downward. The result
// is the higher of two limits: `base` minus the budget, held at 0 so that it cannot wrap, and the
// real low end of the stack plus a margin.
uintptr_t stack_limit(uintptr_t base) {
  // Room left below the limit for the frames between two depth checks (and, in the
  // sanitizer build, for the sanitizer's own).
  constexpr uintptr_t kMargin = kAddressSanitizer ? uintptr_t(512) << 10 : uintptr_t(64) << 10;
  uintptr_t limit = base > kStackBudget ? base - kStackBudget : 0;
  ThreadStack stack = this_thread_stack();
  // A parse on some other stack (a coroutine's) keeps the fixed budget alone.
  if (stack.low < base && base <= stack.high) limit = std::max(limit, stack.low + kMargin);
  return limit;
}

// Counts each elif or else clause as nested one level below the one before, although they sit in a
// flat list. A third clause whose children have height 4 counts 3 + 1 + 4 = 8, so a long chain
// makes a tall statement.
uint32_t if_statement_height(const StmtIf &s) {
  uint32_t height = 1 + std::max(max_child_height(s.test), max_child_height(s.body));
  uint32_t below = 1;
  for (const ElifElseClause &c : s.elif_else_clauses) {
    height = std::max(height, below + 1 + max_child_height(c));
    ++below;
  }
  return height;
}

// Each thread gets its own instance, built on its first call and freed when the thread ends, so no
// lock is needed. Don't hand the reference to another thread.
RecentNames &RecentNames::of_this_thread() {
  thread_local std::unique_ptr<RecentNames> recent = std::make_unique<RecentNames>();
  return *recent;
}

// Trips on either limit: too many levels, or a frame address below stack_limit_, which catches
// large frames at a modest depth. The guard only reports and sets too_deep; the caller has to test
// the flag and stop descending.
Parser::DepthGuard::DepthGuard(Parser &parser) : p(parser) {
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  too_deep = ++p.depth_ > kMaxDepth || here < p.stack_limit_;
  if (too_deep) p.report_too_deep(p.tok().range);
}

// Reported once, or each level of a deep nest would repeat it. Checkpoints save the flag, so a
// rewind that drops the error also lets it be reported again.
void Parser::report_too_deep(TextRange range) {
  if (too_deep_reported_) return;
  too_deep_reported_ = true;
  error("Expression or statement is too deeply nested", range);
}

// The report comes before the skip, which moves the current token away from the place to blame.
// The placeholder is a leaf, so the tree stops growing here.
Expr Parser::too_tall_expr() {
  report_too_deep(tok().range);
  skip_to_line_end();
  return placeholder_expr();
}

Pattern Parser::too_tall_pattern() {
  report_too_deep(tok().range);
  skip_to_line_end();
  // A wildcard, which matches anything and binds nothing.
  return node(make<PatternMatchAs>(TextRange::empty_at(prev_end_)));
}

Stmt Parser::too_tall_stmt(TextRange range) {
  // The statement is complete: nothing is left to skip.
  report_too_deep(TextRange::empty_at(range.start));
  auto *n = make<StmtExpr>(range);
  n->value = placeholder_expr();
  return node(n);
}

// Ends with the cursor on the first token that is not trivia. The stack budget is measured from
// this constructor's frame, so the parse should run on the stack the parser was built on. The text
// and the token list belong to the caller.
Parser::Parser(std::string_view source, Mode mode, TextRange range, bool expression_mode,
               uint32_t initial_nesting, Arena &arena, std::vector<Token> &tokens)
    : src_(source), mode_(mode), range_(range), expression_mode_(expression_mode), arena_(arena),
      lexer_(source, mode, range, expression_mode, initial_nesting, tokens),
      names_(source, range.length()) {
  stack_limit_ = stack_limit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  prev_end_ = range.start;
  uint32_t i = 0;
  while (true) {
    fill_from(i);
    if (!is_trivia(token(i).kind)) break;
    ++i;
  }
  move_to(i);
}

// Lexes in batches until the token at `index` exists or the text is used up. Since `index` can
// still lie past the end afterwards, callers compare it with token_count() again.
void Parser::fill_from(uint32_t index) {
  // Past the end the list stops at its EndOfFile token: callers clamp to it.
  while (lexer_.token_count() <= index && !lexer_.done()) lexer_.lex_batch();
  note_demand(std::min(index, lexer_.token_count() - 1));
}

// Moves to the next token that is not trivia. Layout tokens leave prev_end_ alone, so ranges built
// from it end after real text and not after a line break or dedent. At EndOfFile the cursor stays
// put.
void Parser::bump() {
  TokenKind k = cur_kind_;
  TORVANE_DCHECK(!is_trivia(k), "a comment or non-logical line break is the current token");
  uint32_t i = cur_;
  const Token *t = &token(i);
  // The current token is no trivia, so the layout tokens are those from Newline to EndOfFile
  // (the non-logical line break among them never stands here): one range test.
  static_assert(TokenKind::Newline < TokenKind::NonLogicalNewline &&
                TokenKind::NonLogicalNewline < TokenKind::Indent &&
                TokenKind::Indent < TokenKind::Dedent && TokenKind::Dedent < TokenKind::EndOfFile);
  if (k < TokenKind::Newline || k > TokenKind::EndOfFile) {
    prev_end_ = t->range.end;
  } else if (k == TokenKind::EndOfFile) {
    return;
  }
  // `t` walks the token list directly, and lexing more can move that list. The slow path therefore
  // gets the index and not the pointer.
  const uint32_t count = lexer_.token_count();
  while (true) {
    ++i;
    ++t;
    // Lexing more is out of line, so the common step saves no registers.
    if (i >= count) [[unlikely]]
      return bump_to_unlexed(i);
    k = t->kind;
    if (!is_trivia(k)) break;
  }
  cur_ = i;
  cur_kind_ = k;
  cur_start_ = t->range.start;
}

// Here `i` is the first index past the lexed tokens. The loop skips trivia at the start of a new
// batch and falls back to the last token when the text has ended.
void Parser::bump_to_unlexed(uint32_t i) {
  TokenKind k;
  while (true) {
    if (i >= lexer_.token_count()) {
      fill_from(i);
      if (i >= lexer_.token_count()) i = lexer_.token_count() - 1;
    }
    k = token(i).kind;
    if (!is_trivia(k)) break;
    ++i;
  }
  settle_on(i, k);
}

bool Parser::eat(TokenKind k) {
  if (cur_kind_ != k) return false;
  bump();
  return true;
}

// A failed call does not consume the unexpected token, but recovery may re-read the tokens and
// move the cursor, so look at the current token afresh after a false result.
bool Parser::expect(TokenKind k) {
  if (eat(k)) return true;
  error_expected(token_kind_display(k));
  if (k == TokenKind::Rpar || k == TokenKind::Rsqb || k == TokenKind::Rbrace) {
    recover_unclosed_bracket();
  }
  return false;
}

// Finds the n-th significant token after the current one without moving the cursor; past the end
// it gives EndOfFile. The reference points into the token list, so don't keep it across a call
// that lexes more.
const Token &Parser::peek_token_slowly(uint32_t n) {
  uint32_t i = cur_;
  while (n > 0) {
    if (token(i).kind == TokenKind::EndOfFile) return token(i);
    ++i;
    if (i >= lexer_.token_count()) {
      fill_from(i);
      if (i >= lexer_.token_count()) return token(lexer_.token_count() - 1);
    }
    if (!is_trivia(token(i).kind)) --n;
  }
  note_demand(i);
  return token(i);
}

// Outside speculation, an error is dropped when one of the last four starts at the same offset, so
// nested rules don't repeat a complaint. During speculation it is appended regardless, so growth
// of errors_ shows that the attempt failed; rewind removes it.
void Parser::error(std::string message, TextRange range) {
  if (speculating_ == 0) {
    for (auto it = errors_.rbegin(); it != errors_.rend() && it - errors_.rbegin() < 4; ++it) {
      if (it->range.start == range.start) return;
    }
  }
  errors_.push_back(ParseError{std::move(message), range});
}

void Parser::error_unexpected_token() {
  error(fmt::format("Got unexpected token {}", token_kind_display(kind())), tok().range);
}

void Parser::error_expected_block(std::string_view construct) {
  error(fmt::format("Expected an indented block after {}", construct),
        TextRange::empty_at(prev_end_));
}

// Re-lexing comes first because it can change the current token: with an unclosed bracket before a
// line `def f():`, the message then names the line end and not `def`.
void Parser::error_expected(std::string_view what) {
  try_relex_unclosed();
  std::string found;
  if (at(TokenKind::Name)) {
    found = fmt::format("name `{}`", tok_text());
  } else {
    found = std::string(token_kind_display(kind()));
  }
  TextRange r = tok().range;
  // A layout token covers a line break or indentation, so the error is placed right after the last
  // real token instead.
  if (is_layout(kind())) r = TextRange::empty_at(std::max(prev_end_, range_.start));
  error(fmt::format("Expected {}, found {}", what, found), r);
}

// The parser does not know the target version, so the default fills that field until filter_facts
// sets it.
void Parser::fact(UnsupportedSyntaxKind kind, TextRange range) {
  facts_.push_back(UnsupportedSyntaxError{kind, range, PyVersion{}});
}

Parser::Checkpoint Parser::checkpoint() const {
  return Checkpoint{
      cur_,         prev_end_,         errors_.size(), facts_.size(), soft_keywords_.size(),
      await_count_, too_deep_reported_};
}

// Lists are cut back to their saved lengths, and soft keywords become Name again before the
// cursor, which caches the current kind, is placed. Token indexes must still mean the same, which
// is why the callers of relex_at refuse to run it while speculating.
void Parser::rewind(const Checkpoint &c) {
  prev_end_ = c.prev_end;
  errors_.resize(c.errors);
  facts_.resize(c.facts);
  await_count_ = c.awaits;
  too_deep_reported_ = c.too_deep_reported;
  while (soft_keywords_.size() > c.soft_keywords) {
    token(soft_keywords_.back().first).kind = TokenKind::Name;
    soft_keywords_.pop_back();
  }
  note_demand(cur_);
  move_to(c.cur);
}

// The change is logged so that rewind can undo it. cur_kind_ is a copy of the current token's kind
// and has to follow.
void Parser::mark_soft_keyword(uint32_t token_index, TokenKind kind) {
  token(token_index).kind = kind;
  soft_keywords_.emplace_back(token_index, kind);
  if (token_index == cur_) cur_kind_ = kind;
}

// Counts bytes back to the previous `\n` or `\r`, so a tab counts as 1. In "a\n  b" the `b` at
// offset 4 has column 2.
TextSize Parser::column_of(TextSize offset) const {
  TextSize line_start = offset;
  while (line_start > 0 && src_[line_start - 1] != '\n' && src_[line_start - 1] != '\r') {
    --line_start;
  }
  return offset - line_start;
}

// Measures the line that holds `offset`, wherever in the line it falls: in "  x = (1" the offset
// of the `(` gives 2.
TextSize Parser::indentation_of(TextSize offset) const {
  TextSize line_start = offset - column_of(offset);
  TextSize p = line_start;
  while (p < src_.size() && (src_[p] == ' ' || src_[p] == '\t' || src_[p] == '\f')) ++p;
  return p - line_start;
}

// Has the lexer read again from the line break at index `newline`, as if the open brackets ended
// there, and puts the cursor on that token. When the lexer declines, no parser state has changed.
bool Parser::relex_at(uint32_t newline) {
  if (!lexer_.relex_unclosed(newline)) return false;
  // These entries name tokens that have been read again, so they are dropped without turning the
  // tokens back into names.
  while (!soft_keywords_.empty() && soft_keywords_.back().first >= newline) {
    soft_keywords_.pop_back();
  }
  demanded_ = newline;
  fill_from(newline);
  // When the break lies ahead of the cursor, the tokens between are skipped, and prev_end_ moves
  // to the end of the last significant one. When it lies behind, the loop does nothing.
  for (uint32_t j = newline; j-- > cur_;) {
    TokenKind k = token(j).kind;
    if (!is_trivia(k) && !is_layout(k)) {
      prev_end_ = token(j).range.end;
      break;
    }
  }
  move_to(newline);
  // The remembered scan of recover_unclosed_bracket holds old token indexes; UINT32_MAX marks it
  // as empty.
  scan_from_ = UINT32_MAX;
  return true;
}

// Ends a bracketed statement early when a statement keyword begins a later line that is indented
// no deeper than the statement. With `x = f(1,` and then `return x` in the same column, the break
// after the comma becomes the place to re-lex from.
bool Parser::try_relex_unclosed() {
  if (speculating_ > 0 || open_brackets() == 0 || expression_mode_) return false;
  if (!is_statement_keyword(cur_kind_)) return false;
  // The first line break after the last significant token.
  uint32_t newline = UINT32_MAX;
  // Overwriting `newline` on the way back leaves the earliest break, before any comment lines.
  // UINT32_MAX means the keyword shares its line with the token before it.
  for (uint32_t j = cur_; j-- > 0;) {
    TokenKind k = token(j).kind;
    if (!is_trivia(k)) break;
    if (k == TokenKind::NonLogicalNewline) newline = j;
  }
  if (newline == UINT32_MAX) return false;
  if (column_of(cur_start()) > indentation_of(stmt_start_)) return false;
  return relex_at(newline);
}

// `for`, `if` and `async` can also continue a bracketed expression, as in a comprehension, so
// position alone does not decide. A trial parse checks that a `:` follows the header. `async`
// without `for` skips the trial, as it cannot begin a comprehension clause.
bool Parser::statement_line_follows() {
  if (speculating_ > 0 || expression_mode_ || cur_ == 0) return false;
  if (!at(TokenKind::For) && !at(TokenKind::If) && !at(TokenKind::Async)) return false;
  if (token(cur_ - 1).kind != TokenKind::NonLogicalNewline || open_brackets() == 0) return false;
  if (column_of(cur_start()) > indentation_of(stmt_start_)) return false;
  bool header = true;
  if (!at(TokenKind::Async) || peek_kind() == TokenKind::For) {
    // `for x in y:` or `if c:` reads as a header; a clause or condition ends otherwise.
    Checkpoint cp = checkpoint();
    // Speculation also keeps the trial from re-lexing, which would make the checkpoint's token
    // index stale.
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

// Looks ahead for a line that begins a statement and re-lexes from the break before it. For `x =
// (1 2` followed by `def f():`, with the cursor on the `2`, the statement ends after the `2`.
bool Parser::recover_unclosed_bracket() {
  if (speculating_ > 0 || expression_mode_) return false;
  if (is_layout(cur_kind_)) return false;
  TextSize limit = indentation_of(stmt_start_);
  uint32_t found = UINT32_MAX;
  // Reuses the last scan while the cursor is still inside the stretch it covered and the limit is
  // unchanged. Otherwise a run of unclosed brackets would scan the same tokens again for each one.
  if (scan_from_ != UINT32_MAX && scan_from_ <= cur_ && scan_limit_ == limit &&
      (scan_found_ == UINT32_MAX ? cur_ < scan_end_ : cur_ <= scan_found_)) {
    found = scan_found_;
  } else {
    // The first line break after a significant token, on the way to the candidate line.
    uint32_t line_break = UINT32_MAX;
    uint32_t j = cur_;
    for (;; ++j) {
      fill_from(j);
      if (j >= lexer_.token_count()) {
        j = lexer_.token_count() - 1;
        break;
      }
      TokenKind k = token(j).kind;
      if (k == TokenKind::EndOfFile || k == TokenKind::Newline) break;
      if (k == TokenKind::NonLogicalNewline) {
        if (line_break == UINT32_MAX) line_break = j;
        continue;
      }
      if (k == TokenKind::Comment) continue;
      if (line_break != UINT32_MAX && column_of(token(j).range.start) <= limit) {
        bool statement = is_unambiguous_statement_keyword(k);
        if (!statement && also_in_expression(k)) {
          // Ambiguous with a clause or a conditional: a statement if its line ends in `:`.
          TokenKind last = k;
          // Finds the last token of the line, leaving out comments: `if a:` counts as a statement,
          // `if a else b` does not.
          for (uint32_t n = j + 1;; ++n) {
            fill_from(n);
            if (n >= lexer_.token_count()) break;
            TokenKind t = token(n).kind;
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
      // Reset at each significant token, so a set line_break means that the next one is the first
      // on its line.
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

// Stops in front of a layout token without consuming it. `open` counts only brackets met during
// this skip, and a closing one without a partner is ignored so that the count cannot wrap below 0.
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
    // bump() passes over trivia, so a crossed line break is found between the two cursor
    // positions. Only the first is tried; if the lexer declines, skipping goes on.
    for (uint32_t j = from + 1; j < cur_; ++j) {
      if (token(j).kind == TokenKind::NonLogicalNewline) {
        if (relex_at(j)) return;
        break;
      }
    }
  }
}

// Lexer errors go first and the sort is stable, so where both report the same offset the lexer's
// error is kept. The lists are moved out: call this once, after parsing.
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

// Unlike errors, facts that share an offset are all kept, since different constructs can start at
// the same place.
std::vector<UnsupportedSyntaxError> Parser::take_facts() {
  std::vector<UnsupportedSyntaxError> all = std::move(lexer_.version_facts());
  all.insert(all.end(), facts_.begin(), facts_.end());
  std::stable_sort(all.begin(), all.end(),
                   [](const UnsupportedSyntaxError &a, const UnsupportedSyntaxError &b) {
                     return a.range.start < b.range.start;
                   });
  return all;
}

// Reads the text of the current token, so it has to be called before bump().
Identifier Parser::make_identifier(TextRange range) {
  // Every caller passes the current token's range.
  TORVANE_DCHECK(range == tok().range, "an identifier of another range than the token's");
  return Identifier(intern(tok_text()), range);
}

Identifier Parser::make_identifier_text(std::string_view t, TextRange range) {
  return Identifier(Name(t), range);
}

// An empty range after the last real token, with the Invalid context to tell it from a name in the
// source.
Expr Parser::placeholder_expr() {
  auto *n = make<ExprName>(TextRange::empty_at(std::max(prev_end_, range_.start)));
  n->ctx = ExprContext::Invalid;
  return node(n);
}

Identifier Parser::placeholder_identifier() {
  return Identifier(Name(), TextRange::empty_at(std::max(prev_end_, range_.start)));
}

} // namespace internal

// ---------------------------------------------------------------------------------------------
// Entry points

namespace {

// Expects facts sorted by start, as take_facts returns them, because a repeat is found only by
// comparing with the last one kept.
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

uint32_t recorded_tree_height(const NodeList<Stmt> &body) {
  return internal::max_child_height(body);
}

// Syntax errors don't prevent a result: the module is set either way, with the errors beside it.
// The arena and tokens sit in `out` because the parser fills them in place.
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

// Gives either the expression or one error, the first by position. Offsets count from the start of
// `text`, not of `range`.
ExpressionParseResult parse_expression_range(std::string_view text, TextRange range,
                                             ExprMode mode) {
  TORVANE_CHECK(range.end <= text.size() && range.start <= range.end, "bad expression range {}",
                range);
  ParsedExpression out;
  std::vector<Token> tokens;
  std::vector<ParseError> errors;
  {
    // A starting nesting of 1 makes the lexer act as if a bracket were already open, so line
    // breaks don't end the expression. The inner scope ends the parser before `out`, whose arena
    // it uses, is moved.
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
      // Put in front because only the first error is returned and this one starts where the range
      // does.
      errors.insert(errors.begin(), ParseError{"Unexpected indentation", TextRange{p, q}});
    }
  }
  if (!errors.empty()) return ExpressionParseResult(std::move(errors.front()));
  return ExpressionParseResult(std::move(out));
}

ExpressionParseResult parse_expression(std::string_view text, ExprMode mode) {
  return parse_expression_range(text, TextRange{0, static_cast<TextSize>(text.size())}, mode);
}

// Reading the value as if in parentheses lets it span lines and begin with blanks, which
// Expression mode reports as an error.
ExpressionParseResult parse_string_annotation_value(std::string_view value) {
  return parse_expression(value, ExprMode::Parenthesized);
}

} // namespace torvane::py
