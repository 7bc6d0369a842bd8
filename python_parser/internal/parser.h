// The recursive-descent parser. Expressions use precedence climbing (one function for every
// binary, boolean, comparison and prefix operator level), so a nesting level costs a few
// small frames; a depth counter caps nesting at kMaxDepth with a "too deeply nested" error.
//
// Two limits keep deep input safe. The recursion of the parser itself: every self-recursive
// path passes a DepthGuard, which counts levels and measures the stack used. The depth of the
// tree, which loops can grow without recursing (`a + b + ...`, `a.b.c...`, `a()()...`, a long
// `elif` chain): every handle records the height of its subtree when it is built (`node()`),
// and an expression, pattern or statement taller than kMaxTreeDepth is refused, so later
// walks may recurse over any parsed tree.
//
// Ranges follow the tokens a rule consumed: a node starts at the first byte of its first
// token and ends at the end of the last token consumed (`prev_end_`), so a node built on a
// parenthesised operand starts at that `(`, while a parenthesised expression keeps its own
// range.
//
// Recovery: expression rules never fail (a missing expression is an empty-name
// placeholder); statements resynchronise at the next logical line. Brackets are declared
// unclosed, and the line break before the offending line re-lexed as logical
// (Lexer::relex_unclosed), when
//   * a statement keyword starts a line at or left of the statement's indentation where an
//     expression was expected;
//   * `for`/`async for`/`if` starts such a line and reads as a compound statement's header
//     (`for x in y:`), not a comprehension clause or conditional (decided speculatively);
//   * a closing bracket is missing and a later line of the same logical line starts a
//     statement at or left of the statement's indentation (the tokens in between stay in the
//     token list, outside the tree);
//   * error recovery skips a broken block header that opened a bracket (`if a {and b:`): the
//     header then ends with its physical line.
// None of these apply to text CPython accepts, which never reaches them.

#pragma once

#include "python_parser/arena.h"
#include "python_parser/ast.h"
#include "python_parser/internal/fields.h"
#include "python_parser/internal/lexer.h"
#include "python_parser/internal/name_cache.h"
#include "python_parser/parse_error.h"
#include "python_parser/parser.h"
#include "python_parser/token.h"
#include "util/sanitizers.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::py::internal {

inline constexpr uint32_t kMaxDepth = 2000;

// Stack the parser may use below its entry point, whatever the nesting count says: frames
// differ between compilers (a bracket level costs from about 600 bytes to over 1 KiB), and a
// 2 MiB thread must never overflow. Sanitizers make frames several times larger. The budget
// shrinks on a thread whose remaining stack is smaller (see `stack_limit`).
inline constexpr size_t kStackBudget = kAddressSanitizer ? size_t(8) << 20 : size_t(1) << 20;

// The lowest stack address the parser may reach when it starts at `base`: kStackBudget below
// it, but never within a safety margin of the end of the calling thread's stack.
uintptr_t stack_limit(uintptr_t base);

// The handle type of a node struct (Expr for the ExprXxx structs, and so on).
template <class K> struct HandleFamily;
template <> struct HandleFamily<ExprKind> { using type = Expr; };
template <> struct HandleFamily<StmtKind> { using type = Stmt; };
template <> struct HandleFamily<PatternKind> { using type = Pattern; };
template <> struct HandleFamily<TypeParamKind> { using type = TypeParam; };
template <> struct HandleFamily<FStringPartKind> { using type = FStringPart; };
template <> struct HandleFamily<InterpolatedStringElementKind> {
  using type = InterpolatedStringElement;
};
template <class T>
using HandleOf = typename HandleFamily<std::remove_cv_t<decltype(T::kKind)>>::type;

// The height an `if` statement counts: its i-th `elif`/`else` clause sits i levels below it,
// as in the nested form the chain reads as.
uint32_t if_statement_height(const StmtIf &s);

// Keywords that can only start a statement (or a clause of one).
inline bool is_statement_keyword(TokenKind k) {
  switch (k) {
  case TokenKind::Def:
  case TokenKind::Class:
  case TokenKind::If:
  case TokenKind::Elif:
  case TokenKind::Else:
  case TokenKind::For:
  case TokenKind::While:
  case TokenKind::With:
  case TokenKind::Try:
  case TokenKind::Except:
  case TokenKind::Finally:
  case TokenKind::Import:
  case TokenKind::From:
  case TokenKind::Return:
  case TokenKind::Raise:
  case TokenKind::Pass:
  case TokenKind::Break:
  case TokenKind::Continue:
  case TokenKind::Del:
  case TokenKind::Assert:
  case TokenKind::Global:
  case TokenKind::Nonlocal:
  case TokenKind::Async:
  case TokenKind::At:
    return true;
  default:
    return false;
  }
}

// Statement keywords that also stand inside an expression: `x if c else y`, a comprehension's
// `for` and `async for`.
inline bool also_in_expression(TokenKind k) {
  return k == TokenKind::If || k == TokenKind::Else || k == TokenKind::For || k == TokenKind::Async;
}

// Keywords that start a statement and can stand nowhere inside an expression (`@` is also the
// matrix-multiplication operator).
inline bool is_unambiguous_statement_keyword(TokenKind k) {
  return is_statement_keyword(k) && !also_in_expression(k) && k != TokenKind::At;
}

inline bool is_layout(TokenKind k) {
  return k == TokenKind::Newline || k == TokenKind::Indent || k == TokenKind::Dedent ||
         k == TokenKind::EndOfFile;
}

// Binding power of the operators handled by `parse_binary`.
enum Prec : int {
  kPrecOr = 1,
  kPrecAnd,
  kPrecNot,
  kPrecCompare,
  kPrecBitOr,
  kPrecBitXor,
  kPrecBitAnd,
  kPrecShift,
  kPrecArith,
  kPrecTerm,
  kPrecUnary,
  kPrecPower,
};

class Parser {
public:
  Parser(std::string_view source, Mode mode, TextRange range, bool expression_mode,
         uint32_t initial_nesting, Arena &arena, std::vector<Token> &tokens);

  // Each parses once per parser; the token list holds exactly the parse's tokens after it.
  ModModule parse_module();
  // One expression up to the end of the range; anything left over is an error.
  Expr parse_single_expression();

  // Syntax errors (lexical ones included), sorted by position.
  std::vector<ParseError> take_errors();
  // Every version-gated construct met, sorted by position; filter by the target.
  std::vector<UnsupportedSyntaxError> take_facts();

private:
  // ---- tokens
  TokenKind kind() const { return cur_kind_; }
  // Token `i` of the list (lexed: i < lexer_.token_count()).
  Token &token(uint32_t i) { return lexer_.token(i); }
  const Token &token(uint32_t i) const { return lexer_.token(i); }
  const Token &tok() const { return token(cur_); }
  TextSize cur_start() const { return cur_start_; }
  bool at(TokenKind k) const { return cur_kind_ == k; }
  bool at_name() const { return cur_kind_ == TokenKind::Name; }
  void bump();
  // bump's steps from token `i` on, the first of which is not lexed yet.
  [[gnu::noinline]] void bump_to_unlexed(uint32_t i);
  bool eat(TokenKind k);
  bool expect(TokenKind k);
  // Kind of the `n`th significant token after the current one (n >= 1).
  TokenKind peek_kind(uint32_t n = 1) { return peek_token(n).kind; }
  // Most peeks look one token ahead at a token lexed already and no trivia: that one is
  // answered here, the rest out of line.
  const Token &peek_token(uint32_t n = 1) {
    const uint32_t i = cur_ + 1;
    if (n == 1 && i < lexer_.token_count() && cur_kind_ != TokenKind::EndOfFile) {
      const Token &t = token(i);
      if (!is_trivia(t.kind)) {
        note_demand(i);
        return t;
      }
    }
    return peek_token_slowly(n);
  }
  [[gnu::noinline]] const Token &peek_token_slowly(uint32_t n);
  // Makes sure token `index` is lexed (or the list ends before it, at EndOfFile).
  void fill_from(uint32_t index);
  // The lexer lexes many lines at a time, so it may stand past the tokens the parser has looked
  // at. Recovery asks whether brackets are open where the parser has looked, the last token
  // it has looked at (`demanded_` counts the tokens up to that one). Moves forward leave the
  // furthest token behind the current one, so they note nothing: only peeks ahead, filling
  // the list and moves back do.
  void note_demand(uint32_t index) {
    if (index >= demanded_) demanded_ = index + 1;
  }
  // The last step of a move forward: token `i`, of kind `k`, becomes the current one.
  void settle_on(uint32_t i, TokenKind k) {
    cur_ = i;
    cur_kind_ = k;
    cur_start_ = token(i).range.start;
  }
  // Makes token `i` (lexed) the current one, reading its kind from the list.
  void move_to(uint32_t i) {
    cur_ = i;
    cur_kind_ = token(i).kind;
    cur_start_ = token(i).range.start;
  }
  uint32_t open_brackets() const { return lexer_.nesting_at(std::max(demanded_, cur_ + 1)); }
  std::string_view text(TextRange r) const { return src_.substr(r.start, r.length()); }
  // The current token's text; a token lies inside the source, so no bounds check.
  [[gnu::always_inline]] std::string_view tok_text() const {
    const TextRange r = tok().range;
    TORVANE_DCHECK(r.end <= src_.size(), "a token past the end of the source");
    return std::string_view(src_.data() + r.start, r.length());
  }
  // From `start` to the end of the last consumed token; empty at that end when nothing was
  // consumed since `start`.
  TextRange range_from(TextSize start) const {
    return start > prev_end_ ? TextRange::empty_at(prev_end_) : TextRange{start, prev_end_};
  }

  // ---- errors
  [[gnu::noinline]] void error(std::string message, TextRange range);
  [[gnu::noinline]] void error_expected(std::string_view what);
  // Kept out of line (with their message formatting) so the statement recursion's frames stay
  // small: one level of block nesting costs four of them.
  [[gnu::noinline]] void error_unexpected_token();
  [[gnu::noinline]] void error_expected_block(std::string_view construct);
  [[gnu::noinline]] void fact(UnsupportedSyntaxKind kind, TextRange range);
  [[gnu::noinline]] bool try_relex_unclosed();
  // Re-lexes the line break `newline` as the end of the statement (its brackets unclosed) and
  // moves there; tokens skipped on the way stay in the list but out of the tree.
  bool relex_at(uint32_t newline);
  // At `for`, `async` or `if` starting a line inside brackets: true, after re-lexing the line
  // break before it, when that line is a compound statement's header rather than a
  // comprehension clause.
  [[gnu::noinline]] bool statement_line_follows();
  // A comprehension clause starts here (and is no statement line, see above).
  bool at_comprehension() {
    return (at(TokenKind::For) || at(TokenKind::Async)) && !statement_line_follows();
  }
  // After a missing closing bracket: finds the first later line of the same logical line
  // that starts a statement at or left of the current statement's indentation and ends the
  // statement before it.
  [[gnu::noinline]] bool recover_unclosed_bracket();
  TextSize column_of(TextSize offset) const;
  TextSize indentation_of(TextSize offset) const;
  [[gnu::noinline]] void relex_block_header();
  void skip_to_line_end();

  struct Checkpoint {
    uint32_t cur;
    TextSize prev_end;
    size_t errors;
    size_t facts;
    size_t soft_keywords;
    uint32_t awaits;
    bool too_deep_reported;
  };
  Checkpoint checkpoint() const;
  void rewind(const Checkpoint &c);
  void mark_soft_keyword(uint32_t token_index, TokenKind kind);

  // ---- scratch lists: LIFO stacks shared by nested list builders
  template <class T> struct Scratch {
    std::vector<T> items;
    size_t mark() const { return items.size(); }
  };
  template <class T> [[gnu::noinline]] NodeList<T> finish(Scratch<T> &s, size_t mark) {
    auto list = make_list<T>(arena_, s.items.begin() + static_cast<ptrdiff_t>(mark), s.items.end());
    s.items.resize(mark);
    return list;
  }
  template <class T, class... A> T *make(TextRange range, A &&...args) {
    T *n = arena_.make<T>(std::forward<A>(args)...);
    n->range = range;
    return n;
  }
  // The interned name of a text of the source.
  Name intern(std::string_view source_text) { return names_.get(source_text); }
  [[gnu::noinline]] Identifier make_identifier(TextRange range);
  [[gnu::noinline]] Identifier make_identifier_text(std::string_view text, TextRange range);
  // The handle of a finished node, its height recorded. An expression, pattern or statement
  // taller than kMaxTreeDepth is refused ("too deeply nested"): a placeholder takes its place,
  // and inside an expression or pattern the rest of the logical line is skipped.
  template <class T> HandleOf<T> node(T *n) {
    using H = HandleOf<T>;
    uint32_t height;
    if constexpr (std::is_same_v<T, StmtIf>) {
      height = if_statement_height(*n);
    } else {
      height = 1 + max_child_height(*n);
    }
    if constexpr (std::is_same_v<H, Expr> || std::is_same_v<H, Pattern> ||
                  std::is_same_v<H, Stmt>) {
      if (height > kMaxTreeDepth) [[unlikely]] {
        if constexpr (std::is_same_v<H, Expr>) return too_tall_expr();
        if constexpr (std::is_same_v<H, Pattern>) return too_tall_pattern();
        if constexpr (std::is_same_v<H, Stmt>) return too_tall_stmt(n->range);
      }
    }
    H handle(n);
    HandleHeight::set(handle, height);
    return handle;
  }
  [[gnu::noinline]] Expr too_tall_expr();
  [[gnu::noinline]] Pattern too_tall_pattern();
  [[gnu::noinline]] Stmt too_tall_stmt(TextRange range);
  // Reports "too deeply nested" at `range`, once per parse.
  void report_too_deep(TextRange range);
  [[gnu::noinline]] Expr placeholder_expr();
  [[gnu::noinline]] Identifier placeholder_identifier();

  // ---- statements
  void parse_statement(Scratch<Stmt> &out);
  void parse_block_statements(Scratch<Stmt> &out);
  NodeList<Stmt> parse_block(std::string_view construct);
  void parse_simple_statements(Scratch<Stmt> &out);
  Stmt parse_simple_statement();
  Stmt parse_expression_statement();
  Stmt parse_return();
  Stmt parse_raise();
  Stmt parse_global_or_nonlocal(bool global);
  Stmt parse_del();
  Stmt parse_assert();
  Stmt parse_import(TextSize start, bool lazy);
  Stmt parse_from_import(TextSize start, bool lazy);
  Identifier parse_dotted_name();
  Stmt parse_type_alias();
  Stmt parse_decorated();
  Stmt parse_function_def(TextSize start, NodeList<Decorator> decorators, bool is_async);
  Stmt parse_class_def(TextSize start, NodeList<Decorator> decorators);
  Stmt parse_if();
  Stmt parse_while();
  Stmt parse_for(TextSize start, bool is_async);
  Stmt parse_with(TextSize start, bool is_async);
  bool try_parse_parenthesized_with_items(Scratch<WithItem> &items);
  WithItem parse_with_item();
  Stmt parse_try();
  Stmt parse_match();
  bool looks_like_match_statement();
  MatchCase parse_match_case();
  [[gnu::noinline]] Stmt parse_ipy_escape_statement();
  bool at_soft_keyword_statement(TokenKind &soft);

  // ---- parameters, arguments, type parameters
  Box<Parameters> parse_parameters(bool lambda);
  Parameter parse_parameter(bool lambda, bool star_annotation_allowed);
  [[gnu::noinline]] Arguments parse_arguments();
  Box<TypeParams> parse_type_params();

  // ---- expressions
  Expr parse_expression(); // conditional, lambda
  // At the `if` after the body of a conditional (or of what a re-lex ends before it), out of
  // line so that the common expression with none saves no registers for it.
  [[gnu::noinline]] Expr parse_conditional(TextSize start, HandleHeight::Parts<Expr> body);
  Expr parse_named_expression();      // `:=` allowed
  Expr parse_star_expressions();      // unparenthesised tuple, starred elements
  Expr parse_star_named_expression(); // element of a display
  Expr parse_star_expression();       // `*` bitor | expression
  Expr parse_yield_or_star_expressions();
  [[gnu::noinline]] Expr parse_yield();
  Expr parse_binary(int min_prec);
  Expr parse_prefix(int min_prec);
  Expr parse_primary();
  // The trailers (`.name`, calls, subscripts) after an atom that has some, out of line so
  // that the common operand without any saves no registers for them.
  [[gnu::noinline]] Expr parse_trailers(TextSize start, HandleHeight::Parts<Expr> atom);
  Expr parse_atom();
  // At a name: its ExprName, a leaf (what node() makes of it, with no call).
  [[gnu::always_inline]] Expr parse_name() {
    auto *n = make<ExprName>(tok().range);
    n->id = intern(tok_text());
    bump();
    Expr e(n);
    HandleHeight::set(e, 1);
    return e;
  }
  Expr parse_parenthesized();
  Expr parse_list();
  Expr parse_brace();
  [[gnu::noinline]] Expr parse_lambda();
  [[gnu::noinline]] Expr parse_subscript_slice();
  Expr parse_slice_element();
  [[gnu::noinline]] Expr parse_strings();
  [[gnu::noinline]] Expr parse_number();
  [[gnu::noinline]] NodeList<Comprehension> parse_comprehension_clauses();
  // After a comprehension whose element began when await_count_ was `awaits_before`: records
  // the asynchronous comprehension when an `await` stands outside its first iterable.
  void note_comprehension_awaits(uint32_t awaits_before, TextRange range);
  Expr parse_targets(); // star_targets, as in `for` and comprehensions
  Expr parse_star_target_element();
  Expr parse_disjunction() { return parse_binary(kPrecOr); }
  Expr parse_bitor() { return parse_binary(kPrecBitOr); }
  [[gnu::noinline]] Expr build_tuple(TextSize start, size_t mark, bool parenthesized);

  // ---- strings
  void parse_interpolated(Scratch<InterpolatedStringElement> &out, bool tstring, StringFlags flags,
                          int depth);
  std::string_view decode_string(std::string_view body, StringFlags flags, TextSize offset,
                                 bool fstring_literal);
  std::string_view decode_bytes(std::string_view body, StringFlags flags, TextSize offset);
  enum class LiteralText : uint8_t { String, FStringPart, Bytes };
  std::string_view decode_escapes(std::string_view body, bool raw, TextSize offset,
                                  LiteralText kind);

  // ---- patterns
  Pattern parse_patterns(); // open sequence allowed
  Pattern parse_pattern();  // as / or
  Pattern parse_closed_pattern();
  Pattern parse_sequence_pattern(TokenKind close, TextSize start);
  Pattern parse_mapping_pattern();
  Pattern parse_class_pattern(Expr cls, TextSize start);
  Expr parse_pattern_literal_expr();
  Expr parse_name_or_attr();

  // ---- targets
  void set_context(Expr &e, ExprContext ctx);
  bool is_valid_target(const Expr &e, bool allow_starred_list) const;
  void validate_target(Expr &e, ExprContext ctx, bool single);

  bool can_start_expression(TokenKind k) const;

  // One level of the parser's own recursion: too deep past kMaxDepth levels or below the
  // stack limit (reported once); the caller then gives up on the construct.
  struct DepthGuard {
    Parser &p;
    bool too_deep;
    explicit DepthGuard(Parser &parser);
    ~DepthGuard() { --p.depth_; }
  };

  std::string_view src_;
  Mode mode_;
  TextRange range_;
  bool expression_mode_;
  Arena &arena_;
  Lexer lexer_;

  uint32_t cur_ = 0;
  TokenKind cur_kind_ = TokenKind::EndOfFile;
  // The current token's start, kept beside its kind: nodes read it more often than any other
  // field of the token.
  TextSize cur_start_ = 0;
  uint32_t demanded_ = 0;
  TextSize prev_end_ = 0;
  uint32_t depth_ = 0;
  // The lowest stack address the parser may reach (see `stack_limit`).
  uintptr_t stack_limit_ = 0;
  bool too_deep_reported_ = false;
  int speculating_ = 0;
  // Column of the first token of the statement being parsed (for unclosed-bracket recovery).
  TextSize stmt_start_ = 0;
  bool in_finally_ = false;
  // Parsing the body of an `async def` (not of a def, lambda or class nested in it).
  bool in_async_function_ = false;
  // `await` expressions built so far; comprehensions compare counts to find those in their
  // element, conditions and later iterables (an asynchronous comprehension before 3.6).
  uint32_t await_count_ = 0;
  // `await`s in the first iterable of the last comprehension parsed, which belong to the
  // enclosing scope.
  uint32_t first_iter_awaits_ = 0;
  // await_count_ when a comprehension last reported awaits, so enclosing ones do not report
  // the same awaits again.
  uint32_t awaits_reported_ = 0;
  // The last forward search of `recover_unclosed_bracket`: from token `scan_from_` the first
  // line break before a statement at or left of column `scan_limit_` is `scan_found_`
  // (UINT32_MAX: none up to `scan_end_`).
  // Searches that start inside that stretch reuse the answer, so repeated errors in one
  // unclosed bracket stay linear. A re-lex forgets it.
  uint32_t scan_from_ = UINT32_MAX;
  uint32_t scan_found_ = UINT32_MAX;
  uint32_t scan_end_ = 0;
  TextSize scan_limit_ = 0; // the indentation the search compared columns with

  std::vector<ParseError> errors_;
  std::vector<UnsupportedSyntaxError> facts_;
  // Token indices whose kind the parser changed to a soft keyword, with that kind.
  std::vector<std::pair<uint32_t, TokenKind>> soft_keywords_;

  Scratch<Expr> exprs_;
  Scratch<Stmt> stmts_;
  Scratch<Pattern> patterns_;
  Scratch<Keyword> keywords_;
  Scratch<Decorator> decorators_;
  Scratch<Alias> aliases_;
  Scratch<Identifier> identifiers_;
  Scratch<Comprehension> comprehensions_;
  Scratch<DictItem> dict_items_;
  Scratch<CmpOp> cmp_ops_;
  Scratch<ParameterWithDefault> params_;
  Scratch<TypeParam> type_params_;
  Scratch<WithItem> with_items_;
  Scratch<ExceptHandler> handlers_;
  Scratch<ElifElseClause> clauses_;
  Scratch<MatchCase> cases_;
  Scratch<PatternKeyword> pattern_keywords_;
  Scratch<FStringPart> fstring_parts_;
  Scratch<InterpolatedStringElement> elements_;
  std::string decode_buffer_;
  NameCache names_;
};

} // namespace torvane::py::internal
