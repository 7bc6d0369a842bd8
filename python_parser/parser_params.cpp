// Parameter lists of functions and lambdas, call and class arguments, type-parameter lists.

#include "python_parser/internal/parser.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::py::internal {

namespace {

// Where a parameter list stands: before any `*`, after `*` or `*args` (keyword-only
// parameters), or after `**kwargs` (nothing may follow).
enum class ParameterPhase : uint8_t { Positional, KeywordOnly, AfterKwargs };

} // namespace

// Reads a name and, outside lambdas, its annotation. Stars and default values are left to
// parse_parameters, so the returned range ends before any `=`. With no name it reports an error
// and carries on with a placeholder, so the caller gets a Parameter either way.
Parameter Parser::parse_parameter(bool lambda, bool star_annotation_allowed) {
  Parameter p;
  TextSize start = cur_start();
  if (at_name()) {
    p.name = make_identifier(tok().range);
    bump();
  } else {
    error_expected("a parameter name");
    p.name = placeholder_identifier();
    // Skip one stray token, but leave those the caller needs: a comma separates parameters, `)` or
    // `:` may close the list, and layout tokens end its loop. The caller can therefore see no
    // progress at all and has to check for it.
    if (!is_layout(kind()) && !at(TokenKind::Rpar) && !at(TokenKind::Comma) &&
        !at(TokenKind::Colon)) {
      bump();
    }
  }
  // In a lambda the colon ends the parameter list, so it must stay unread here. After a missing
  // name it also stays, and the list loop then stops on it.
  if (!lambda && !p.name.empty() && eat(TokenKind::Colon)) {
    // Only the parameter after a single `*` may have a starred annotation, as in `*args: *Ts`.
    if (star_annotation_allowed && at(TokenKind::Star)) {
      TextSize sstart = cur_start();
      bump();
      auto *s = make<ExprStarred>(TextRange{});
      s->value = parse_bitor();
      s->range = range_from(sstart);
      p.annotation = node(s);
      fact(UnsupportedSyntaxKind::StarAnnotation, s->range);
    } else {
      p.annotation = parse_expression();
    }
  }
  // A placeholder name can start before the current token, so the range is widened to contain it.
  p.range = range_from(std::min(start, p.name.range.start));
  return p;
}

// Entered on `(` for a function, or on the first token after `lambda`. Parameters go onto the
// shared stack params_ above `mark` in textual order and are cut into three lists at the end. A
// lambda inside a default value uses the same stack and restores its size before the outer
// parameter is pushed, so each list's entries stay contiguous. The colon that closes a lambda's
// list is left for the caller.
Box<Parameters> Parser::parse_parameters(bool lambda) {
  TextSize start = cur_start();
  const uint32_t entry_token = cur_;
  const TextSize entry_end = prev_end_;
  TokenKind close = lambda ? TokenKind::Colon : TokenKind::Rpar;
  if (!lambda) bump(); // (
  auto *params = make<Parameters>(TextRange{});
  size_t mark = params_.mark();
  ParameterPhase phase = ParameterPhase::Positional;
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
      // `/` needs at least one parameter before it, may appear once, and must come before any
      // star. A misplaced one is reported and otherwise ignored, so posonly_count keeps its
      // earlier value.
      if (phase != ParameterPhase::Positional || seen_slash || params_.mark() == mark) {
        error("Invalid position of `/`", r);
      } else {
        seen_slash = true;
        posonly_count = params_.mark() - mark;
        fact(UnsupportedSyntaxKind::PositionalOnlyParameter, r);
      }
    } else if (at(TokenKind::Star) && phase != ParameterPhase::Positional) {
      // Parsed for its errors, then dropped: the first `*` keeps its place and its
      // keyword-only parameters, and the tree keeps parameters in textual order.
      error(phase == ParameterPhase::AfterKwargs ? "Parameter cannot follow var-keyword parameter"
                                                 : "Only one `*` parameter is allowed",
            tok().range);
      bump();
      if (!at(TokenKind::Comma) && !at(close)) parse_parameter(lambda, true);
    } else if (at(TokenKind::Star)) {
      TextRange r = tok().range;
      bump();
      phase = ParameterPhase::KeywordOnly;
      // An absolute index into params_, not a count: everything pushed from here on is
      // keyword-only. SIZE_MAX means that no star was seen.
      kwonly_mark = params_.mark();
      // A star with no name after it is only a separator. Its range is kept because whether a
      // keyword-only parameter follows is known only after the loop.
      if (at(TokenKind::Comma) || at(close)) {
        bare_star = true;
        bare_star_range = r;
      } else {
        Parameter p = parse_parameter(lambda, true);
        auto *boxed = arena_.make<Parameter>(std::move(p));
        params->vararg = Box<Parameter>(boxed);
      }
    } else if (at(TokenKind::DoubleStar)) {
      bump();
      Parameter p = parse_parameter(lambda, false);
      auto *boxed = arena_.make<Parameter>(std::move(p));
      // This branch comes before the general AfterKwargs one, so a second `**` gets its own
      // message. The later parameter replaces the earlier one in the tree.
      if (params->kwarg) error("Only one `**` parameter is allowed", boxed->range);
      params->kwarg = Box<Parameter>(boxed);
      phase = ParameterPhase::AfterKwargs;
    } else if (phase == ParameterPhase::AfterKwargs) {
      error("Parameter cannot follow var-keyword parameter", tok().range);
      uint32_t before = cur_;
      // Parse the parameter and its default to get past them, but do not push them: nothing after
      // `**kwargs` enters the lists.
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
        // Defaults matter for order only among positional parameters. `def f(*, a=1, b)` is valid,
        // so keyword-only ones neither set this flag nor are checked against it.
        if (phase == ParameterPhase::Positional) seen_default = true;
      } else if (phase == ParameterPhase::Positional && seen_default) {
        error("Parameter without a default cannot follow a parameter with a default",
              pd.parameter.range);
      }
      pd.range = range_from(std::min(pstart, pd.parameter.range.start));
      params_.items.push_back(std::move(pd));
      // A parameter that consumed nothing ends the list even when a comma is next. In `def
      // f(a,,b)` the second comma yields a placeholder, the loop stops there, and the check for
      // `)` meets that comma.
      if (cur_ == before) break;
    }
    // Taken before the comma is eaten, so a lambda's range leaves out a trailing comma but
    // includes a final `/` or bare `*`.
    last_end = prev_end_;
    if (!eat(TokenKind::Comma)) break;
  }
  // Nothing was pushed since the star. `**kwargs` does not count, so `def f(*, **kw)` is reported
  // too.
  if (bare_star && (kwonly_mark == params_.mark())) {
    error("Expected one or more keyword parameter after `*` separator", bare_star_range);
  }
  // Split the collected parameters into their lists.
  size_t total = params_.mark() - mark;
  // Turns the index into an offset from `mark`. For `def f(a, /, b, *, c)` posonly_count is 1,
  // kw_start 2 and total 3, giving a, b and c one list each. `/` is accepted only before a star,
  // so posonly_count never exceeds kw_start and the slices cannot overlap.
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
    // Hand the stack back at its entry size; an enclosing parameter list may still have entries
    // below `mark`.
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

// Entered on `(`. Positional and keyword arguments go onto two separate stacks, so their order
// relative to each other survives only in their ranges. Arguments in a wrong order are reported
// but still kept.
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
      // `*` unpacking may follow a plain keyword, as in `f(a=1, *b)`, but not `**`, so only
      // seen_kwargs is tested.
      if (seen_kwargs) {
        error("Iterable argument unpacking cannot follow keyword argument unpacking", s->range);
      }
      exprs_.items.push_back(node(s));
    } else if (at(TokenKind::DoubleStar)) {
      bump();
      Keyword k;
      k.value = parse_expression();
      k.range = range_from(astart);
      keywords_.items.push_back(std::move(k));
      // The keyword keeps an unset `arg`, which marks it as `**` unpacking.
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
      // Saved before the element is parsed, so that awaits inside the element are counted along
      // with those in the clauses.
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
        e = node(g);
        bare_generator = true;
      } else if (at(TokenKind::Equal)) {
        // A target that is not a plain name, as in `f(a.b=1)`. The target is dropped and the value
        // kept as a keyword without a name, whose range still covers the target. The branch
        // handles its own comma and continues, since falling through would push a positional
        // argument.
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
  // A generator without its own parentheses must be the sole argument, with no trailing comma:
  // `f(x for x in y)` passes, `f(x for x in y, 1)` and `f(x for x in y,)` do not. The comma test
  // looks at the last token read, so it has to run before `)` is consumed.
  if (bare_generator && (exprs_.mark() - amark + keywords_.mark() - kmark > 1 ||
                         token(cur_ > 0 ? cur_ - 1 : 0).kind == TokenKind::Comma)) {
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

// Entered on `[`. Handles `T`, `*Ts` and `**P`, each with an optional default; only the plain form
// takes a bound. A missing name becomes a placeholder, so the parameter is still added.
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
      // The identifier is built from the current token, so this must come before the bump below.
      Identifier name = at_name() ? make_identifier(tok().range) : placeholder_identifier();
      if (at_name())
        bump();
      else
        error_expected("an identifier");
      Expr def;
      if (eat(TokenKind::Equal)) {
        // The default of `*Ts` may itself be starred, as in `*Ts = *tuple[int, str]`; that of
        // `**P` may not.
        def = spec ? parse_expression() : parse_star_expression();
        fact(UnsupportedSyntaxKind::TypeParameterDefault, def.range());
      }
      if (spec) {
        auto *p = make<TypeParamParamSpec>(range_from(pstart));
        p->name = std::move(name);
        p->default_value = std::move(def);
        type_params_.items.push_back(node(p));
      } else {
        auto *p = make<TypeParamTypeVarTuple>(range_from(pstart));
        p->name = std::move(name);
        p->default_value = std::move(def);
        type_params_.items.push_back(node(p));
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
      // The bound comes before the default, as in `T: int = bool`.
      if (eat(TokenKind::Colon)) p->bound = parse_expression();
      if (eat(TokenKind::Equal)) {
        p->default_value = parse_expression();
        fact(UnsupportedSyntaxKind::TypeParameterDefault, p->default_value.range());
      }
      p->range = range_from(std::min(pstart, p->name.range.start));
      type_params_.items.push_back(node(p));
    }
    // Only the plain form can get here without progress, because the starred forms have consumed
    // their star.
    if (cur_ == before) break;
    if (!eat(TokenKind::Comma)) break;
  }
  // Tests for pushed entries, not tokens: `[]` is reported here, while a list with only a
  // placeholder has already had its error. It runs before `]` is consumed, so the error points at
  // that bracket.
  if (type_params_.mark() == mark) error("Type parameter list cannot be empty", tok().range);
  expect(TokenKind::Rsqb);
  tp->type_params = finish(type_params_, mark);
  tp->range = range_from(start);
  fact(UnsupportedSyntaxKind::TypeParameterList, tp->range);
  return Box<TypeParams>(tp);
}

} // namespace torvane::py::internal
