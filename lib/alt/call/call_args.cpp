// The arguments of a call: values, shared inference, pre-evaluation and the check of one
// element against its parameter.

#include "lib/alt/call/call_args.h"

#include "lib/solver/subset.h"
#include "python_parser/visitor.h"
#include "types/normalize.h"

#include <algorithm>

namespace torvane {

ConstructorArguments::ConstructorArguments(CacheFactory factory) : factory_(std::move(factory)) {}
ConstructorArguments::~ConstructorArguments() = default;

// A known type is returned without touching `arg_errors`. Otherwise the expression is inferred on
// each call, without a contextual type and through `cache_` when there is one.
Type CallValue::infer(SolverQueries &cx, error::ErrorCollector &arg_errors) const {
  if (value_.ty) return *value_.ty;
  return cx.expr_infer(*value_.expr, cache_, arg_errors);
}

// Keeps the names unique and in the order they were first seen. An absent name compares equal to
// another absent name, so several unnamed missing parameters leave a single entry.
void ArgMap::add_missing(std::optional<Name> n) {
  if (std::find(missing.begin(), missing.end(), n) == missing.end()) {
    missing.push_back(std::move(n));
  }
}

// --- Inferring shared arguments once -----------------------------------------------------------

bool is_non_empty_container_literal(const py::Expr &e) {
  // Only dict, set and list displays with at least one item count; tuples, comprehensions and
  // empty displays such as `[]` give false.
  if (const auto *d = e.dyn<py::ExprDict>()) return !d->items.empty();
  if (const auto *s = e.dyn<py::ExprSet>()) return !s->elts.empty();
  if (const auto *l = e.dyn<py::ExprList>()) return !l->elts.empty();
  return false;
}

static bool is_comprehension_expr(const py::Expr &e) {
  return e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() || e.is<py::ExprDictComp>();
}

// Looks for `depth` calls nested in one another, where each step goes through an argument that
// satisfies `p`. With depth 2 and the container test, `[f([g([1])])]` qualifies: `f` takes a list
// (depth 1 left), inside it `g` takes a list (depth 0). `[f([1])]` does not, because nothing
// inside `[1]` is a call.
bool nests_calls_to_depth_with(const py::Expr &e, unsigned depth,
                               FunctionRef<bool(const py::Expr &)> p) {
  if (depth == 0) return true;
  if (const auto *call = e.dyn<py::ExprCall>()) {
    // Positional and keyword arguments interleaved in source order.
    std::vector<const py::Expr *> args;
    for (const auto &a : call->arguments.args) args.push_back(&a);
    for (const auto &k : call->arguments.keywords) args.push_back(&k.value);
    std::stable_sort(args.begin(), args.end(), [](const py::Expr *a, const py::Expr *b) {
      return a->range().start < b->range().start;
    });
    for (const py::Expr *a : args) {
      if (p(*a) && nests_calls_to_depth_with(*a, depth - 1, p)) return true;
    }
  }
  // When `e` is no call, or its arguments do not qualify, the chain may still start further down,
  // so the children are searched with the same depth. `found` turns the remaining callbacks into
  // no-ops once one child has matched.
  bool found = false;
  py::recurse(e, [&](const py::Expr &child) {
    if (!found && nests_calls_to_depth_with(child, depth, p)) found = true;
  });
  return found;
}

// `prepare` gives no cache to a call for which this is true. The search covers the whole tree:
// `f(g(x))` gives false, `f(g(lambda y: y))` gives true.
bool contains_argument_bindings(const py::Expr &e) {
  if (e.is<py::ExprLambda>() || is_comprehension_expr(e) || e.is<py::ExprGenerator>()) return true;
  bool found = false;
  py::recurse(e, [&](const py::Expr &child) {
    if (!found && contains_argument_bindings(child)) found = true;
  });
  return found;
}

// Whether `CallWithTypes` keeps an expression for each call to infer with its parameter type.
static bool kept_for_each_call(SolverQueries &cx, const py::Expr &e) {
  if (e.is<py::ExprLambda>()) return true;
  if (e.is<py::ExprDict>() || e.is<py::ExprSet>() || e.is<py::ExprList>()) {
    // A kept literal is inferred anew for each candidate signature, and nested calls multiply that
    // work: three candidates at each of two levels can mean nine inferences of the innermost
    // literal. So `[1, 2]` and `[f([1])]` are kept, while `[f([g([1])])]` is inferred once up
    // front.
    return !nests_calls_to_depth_with(
        e, 2, [](const py::Expr &x) { return is_non_empty_container_literal(x); });
  }
  if (is_comprehension_expr(e)) {
    // Comprehensions are kept only in frames that preserve them, and here nested comprehensions
    // count toward the depth limit as well as non-empty literals.
    return cx.preserves_contextual_comprehensions() &&
           !nests_calls_to_depth_with(e, 2, [](const py::Expr &x) {
             return is_non_empty_container_literal(x) || is_comprehension_expr(x);
           });
  }
  return false;
}

// Gives back either the value as it was or one that carries an inferred type, so trying several
// signatures does not infer the same argument again. The inferred type is stored through `push`,
// so this object must outlive the values it hands out.
CallValue CallWithTypes::call_value(const CallValue &v, SolverQueries &cx,
                                    error::ErrorCollector &errors) {
  if (v.known_type()) return v;
  const py::Expr &e = *v.expr();
  // Only a plain value may stay an expression; one that already has a cache is inferred below
  // through that cache.
  if (v.kind() == CallValue::Kind::Plain && kept_for_each_call(cx, e)) return v;
  const Type &t = push(cx.expr_infer(e, v.cache(), errors));
  return CallValue::of_type(t, e.range());
}

// For a starred argument the type inferred is that of the iterable, not of its elements, so
// `pre_eval` still has to unpack it. A list display in `*[1, 2]` may stay an expression, which
// lets `pre_eval` see its elements one by one.
CallArg CallWithTypes::call_arg(const CallArg &a, SolverQueries &cx,
                                error::ErrorCollector &errors) {
  CallValue v = call_value(a.value(), cx, errors);
  return a.is_star() ? CallArg::star(v, a.range()) : CallArg::arg(v);
}

CallKeyword CallWithTypes::call_keyword(const CallKeyword &k, SolverQueries &cx,
                                        error::ErrorCollector &errors) {
  return CallKeyword{call_value(k.value, cx, errors), k.range, k.arg, k.name_range};
}

std::vector<CallArg> CallWithTypes::vec_call_arg(std::span<const CallArg> args, SolverQueries &cx,
                                                 error::ErrorCollector &errors) {
  std::vector<CallArg> out;
  out.reserve(args.size());
  for (const auto &a : args) out.push_back(call_arg(a, cx, errors));
  return out;
}

std::vector<CallKeyword> CallWithTypes::vec_call_keyword(std::span<const CallKeyword> kws,
                                                         SolverQueries &cx,
                                                         error::ErrorCollector &errors) {
  std::vector<CallKeyword> out;
  out.reserve(kws.size());
  for (const auto &k : kws) out.push_back(call_keyword(k, cx, errors));
  return out;
}

// `caches_` owns the new cache, so the returned pointer is valid only while this object lives.
// Growing the vector moves the owners and not the caches, so pointers given out earlier stay good.
ArgumentCache *ConstructorArguments::new_cache() {
  caches_.push_back(factory_());
  return caches_.back().get();
}

// The returned spans view either the caller's own lists or the two storage vectors, so whichever
// they view must outlive them. Positional and keyword arguments are handled separately: if only a
// keyword needs a cache, `args` comes back as it was and `args_storage` is not written.
std::pair<std::span<const CallArg>, std::span<const CallKeyword>>
ConstructorArguments::prepare(std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                              std::vector<CallArg> &args_storage,
                              std::vector<CallKeyword> &keywords_storage) {
  if (!caching()) return {args, keywords};
  // A cache is given only to a plain value that is itself a call expression and binds no names
  // inside. `g(x)` qualifies; `[g(x)]` is a list and `g(lambda y: y)` holds a lambda, so both stay
  // as they are.
  auto eligible = [](const CallValue &v) {
    return v.kind() == CallValue::Kind::Plain && v.expr() && v.expr()->is<py::ExprCall>() &&
           !contains_argument_bindings(*v.expr());
  };
  bool args_changed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!eligible(args[i].value())) continue;
    // The whole list is copied at the first eligible argument, so positions still match. For `C(a,
    // g(x))` the copy happens at index 1, `a` is carried over unchanged and only entry 1 is
    // replaced.
    if (!args_changed) {
      args_storage.assign(args.begin(), args.end());
      args_changed = true;
    }
    CallValue cached = CallValue::cached(*args[i].value().expr(), *new_cache());
    args_storage[i] =
        args[i].is_star() ? CallArg::star(cached, args[i].range()) : CallArg::arg(cached);
  }
  bool kws_changed = false;
  for (size_t i = 0; i < keywords.size(); ++i) {
    if (!eligible(keywords[i].value)) continue;
    if (!kws_changed) {
      keywords_storage.assign(keywords.begin(), keywords.end());
      kws_changed = true;
    }
    keywords_storage[i].value = CallValue::cached(*keywords[i].value.expr(), *new_cache());
  }
  return {args_changed ? std::span<const CallArg>(args_storage) : args,
          kws_changed ? std::span<const CallKeyword>(keywords_storage) : keywords};
}

// --- Checks and Any diagnostics -----------------------------------------------------------------

bool check_call_type(SolverQueries &cx, const Type &got, const Type &want, py::TextRange range,
                     error::ErrorCollector &errors, FunctionRef<error::TypeCheckContext()> context,
                     const CallContext &call_context) {
  Subset subset(cx.solver(), TypeOrder(cx.answers()), call_context);
  SubsetResult r = subset.is_subset_eq(got, want);
  if (r.is_ok()) return true;
  // The error is moved out of `r` into the builder, so `r` must not be read after this.
  cx.solver().error_builder(got, want, errors, range, context, std::move(r).take_error()).emit();
  return false;
}

// Asks the same question as `check_call_type` but reports nothing, for callers that only need the
// answer.
bool is_subset_in_call(SolverQueries &cx, const Type &got, const Type &want,
                       const CallContext &call_context) {
  Subset subset(cx.solver(), TypeOrder(cx.answers()), call_context);
  return subset.is_subset_eq(got, want).is_ok();
}

void maybe_error_any_argument_type(const Type &t, py::TextRange range,
                                   error::ErrorCollector &arg_errors) {
  // These reports are advisory: a collector that does not keep their kind records nothing for
  // them (its readers count hard errors only), and the walk for an implicit `Any` is skipped.
  if (t.is_any()) {
    // Every style returns, even when its kind is not kept, so a bare `Any` never reaches the
    // partial check below and one type yields at most one report.
    switch (t.any_style()) {
    case AnyStyle::Explicit:
      if (arg_errors.keeps(ErrorKind::ExplicitAnyUse)) {
        arg_errors.add_report(range, ErrorKind::ExplicitAnyUse,
                              "The type of this argument is an explicit `Any`");
      }
      return;
    case AnyStyle::Implicit:
      if (arg_errors.keeps(ErrorKind::UnknownArgumentType)) {
        arg_errors.add_report(range, ErrorKind::UnknownArgumentType,
                              "The type of this argument is unknown");
      }
      return;
    case AnyStyle::Error:
      if (arg_errors.keeps(ErrorKind::UnknownFromError)) {
        arg_errors.add_report(range, ErrorKind::UnknownFromError,
                              "The type of this argument is unknown because it comes from an "
                              "error");
      }
      return;
    }
  }
  if (arg_errors.keeps(ErrorKind::PartiallyUnknownType) && contains_implicit_any(t)) {
    arg_errors.add_report(
        range, ErrorKind::PartiallyUnknownType,
        "The type of this argument is partially unknown; it contains an implicit `Any`");
  }
}

// --- Pre-evaluation ------------------------------------------------------------------------------

CallArgPreEval pre_eval(const CallArg &arg, SolverQueries &cx, error::ErrorCollector &arg_errors) {
  // An argument without a star stays unevaluated, so that `post_check` can infer it with the
  // parameter's type as its context. A starred one has to be evaluated now, because how many
  // elements it supplies decides which parameters it fills.
  const CallValue &v = arg.value();
  if (!arg.is_star()) {
    if (v.known_type()) return CallArgPreEval::known(*v.known_type());
    return CallArgPreEval::pending(*v.expr(), v.cache());
  }
  if (const py::Expr *e = v.expr()) {
    // A display without nested stars is taken apart by element: `*[1, "a"]` yields two separate
    // types instead of one element type shared by the whole list. A nested star leaves the count
    // unknown, so such a display takes the general path below.
    const py::NodeList<py::Expr> *elts = nullptr;
    if (const auto *l = e->dyn<py::ExprList>()) elts = &l->elts;
    if (const auto *t = e->dyn<py::ExprTuple>()) elts = &t->elts;
    if (const auto *s = e->dyn<py::ExprSet>()) elts = &s->elts;
    if (elts && std::none_of(elts->begin(), elts->end(),
                             [](const py::Expr &x) { return x.is<py::ExprStarred>(); })) {
      std::vector<Type> types;
      types.reserve(elts->size());
      for (const auto &x : *elts) types.push_back(cx.expr_infer(x, nullptr, arg_errors));
      return CallArgPreEval::fixed(std::move(types));
    }
  }
  Type ty = v.infer(cx, arg_errors);
  maybe_error_any_argument_type(ty, arg.range(), arg_errors);
  std::vector<IterationResult> results = cx.iterate(ty, arg.range(), arg_errors);
  // When every result is a fixed list of the same length, position is preserved by joining column
  // by column: iterating `tuple[int, str] | tuple[bytes, str]` gives `int | bytes` and then `str`.
  // Starting from false on an empty result list keeps `results[0]` from being read below.
  bool all_fixed = !results.empty();
  for (const auto &r : results) {
    if (r.kind != IterationResult::Kind::Fixed || r.fixed.size() != results[0].fixed.size()) {
      all_fixed = false;
    }
  }
  if (all_fixed) {
    std::vector<Type> elts;
    size_t n = results[0].fixed.size();
    for (size_t i = 0; i < n; ++i) {
      std::vector<Type> column;
      for (const auto &r : results) column.push_back(r.fixed[i]);
      elts.push_back(cx.solver().unions(std::move(column), &cx.answers()));
    }
    return CallArgPreEval::fixed(std::move(elts));
  }
  // A prefix and suffix survive only when there is a single result; several unpacked results have
  // no common layout here and are merged below.
  if (results.size() == 1 && results[0].kind == IterationResult::Kind::Unpacked) {
    return CallArgPreEval::unbounded(results[0].prefix, results[0].middle, results[0].suffix);
  }
  // The single element type that all results produce together.
  std::vector<Type> produced;
  // Here the element count is given up: `tuple[int] | tuple[str, bytes]` has lengths 1 and 2, so
  // it becomes an unbounded supply of `int | str | bytes`.
  for (const auto &r : results) {
    switch (r.kind) {
    case IterationResult::Kind::Fixed:
      produced.insert(produced.end(), r.fixed.begin(), r.fixed.end());
      break;
    case IterationResult::Kind::Unpacked:
      produced.insert(produced.end(), r.prefix.begin(), r.prefix.end());
      produced.push_back(r.middle);
      produced.insert(produced.end(), r.suffix.begin(), r.suffix.end());
      break;
    case IterationResult::Kind::Element:
      produced.push_back(r.middle);
      break;
    }
  }
  // Nothing was produced only when `iterate` returned no results, since results that are all empty
  // tuples already left above as a fixed list of length 0. The element type is `Never` then.
  Type middle =
      produced.empty() ? Type::never() : cx.solver().unions(std::move(produced), &cx.answers());
  return CallArgPreEval::unbounded({}, std::move(middle), {});
}

// A fixed list is finished by count, so an empty one is done before it has supplied anything. The
// other kinds rely on the flag that `use_up` maintains.
bool CallArgPreEval::is_done() const {
  switch (kind_) {
  case Kind::KnownType:
  case Kind::PendingExpr:
  case Kind::Unbounded:
    return done_;
  case Kind::Fixed:
    return index_ >= fixed_elements().size();
  }
  return true;
}

void CallArgPreEval::use_up(bool is_args) {
  switch (kind_) {
  case Kind::KnownType:
  case Kind::PendingExpr:
    done_ = true;
    break;
  case Kind::Fixed:
    ++index_;
    break;
  case Kind::Unbounded:
    // A `*args` parameter swallows everything that is left, which finishes the argument. An
    // ordinary parameter takes one element and never finishes it, since more may follow;
    // `started_` records that it has supplied something.
    if (is_args) {
      done_ = true;
    } else {
      // The index stops at the prefix length, which is the upper bound that `star_element` checks
      // for.
      if (index_ < prefix().size()) ++index_;
      started_ = true;
      done_ = false;
    }
    break;
  }
}

// With prefix `[int]`, middle `str` and suffix `[bytes]`, a single element at index 0 is `int`. At
// index 1 it is `str | bytes`, because the middle may be empty and the next value may already come
// from the suffix. With `rest` set, everything from `index` on is joined, so index 0 gives `int |
// str | bytes`.
Type CallArgPreEval::star_element(SolverQueries &cx, std::span<const Type> prefix,
                                  const Type &middle, std::span<const Type> suffix, size_t index,
                                  bool rest) {
  TORVANE_CHECK(index <= prefix.size(), "an unpacked argument's index passed its prefix");
  std::vector<Type> parts;
  if (!rest) {
    if (index < prefix.size()) return prefix[index];
  } else {
    parts.insert(parts.end(), prefix.begin() + static_cast<std::ptrdiff_t>(index), prefix.end());
  }
  parts.push_back(middle);
  parts.insert(parts.end(), suffix.begin(), suffix.end());
  if (parts.size() == 1) return parts[0];
  return cx.solver().unions(std::move(parts), &cx.answers());
}

// Gives the current element's type without consuming it, so the caller still has to advance the
// argument. A pending expression is inferred with no contextual type, and a fixed list must not be
// exhausted.
Type CallArgPreEval::inferred_type(SolverQueries &cx, error::ErrorCollector &arg_errors) const {
  switch (kind_) {
  case Kind::KnownType:
    return *known_;
  case Kind::PendingExpr:
    return cx.expr_infer(*expr_, cache_, arg_errors);
  case Kind::Fixed:
    TORVANE_CHECK(index_ < fixed_elements().size(),
                  "an argument asked for an element it does not have");
    return fixed_elements()[index_];
  case Kind::Unbounded:
    return star_element_at(cx, false);
  }
  return Type::any_implicit();
}

static std::optional<std::string> name_text(const std::optional<Name> &n) {
  if (!n) return std::nullopt;
  return n->str();
}

// The identifier text a `TypeForm[...]` string argument may name.
static bool is_plain_identifier_text(std::string_view s) {
  // `std::all_of` is true for an empty range, so the empty string has to be turned away first.
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Consumes one step of the argument, checks it against the parameter and returns the argument's
// type. Mismatches go to `call_errors`, while inference errors and `Any` reports go to
// `arg_errors`. A fixed list must still have an element left, or the check on its index fails.
Type CallArgPreEval::post_check(SolverQueries &cx, const PostCheck &pc) {
  const Type &param_ty = *pc.param_ty;
  auto check_context = [&]() -> error::TypeCheckContext {
    error::TypeCheckContext ctx;
    if (pc.is_args) {
      ctx.kind.value =
          error::TypeCheckKind::CallVarArgs{false, name_text(pc.param_name), *pc.callee};
    } else {
      ctx.kind.value = error::TypeCheckKind::CallArgument{name_text(pc.param_name), *pc.callee};
    }
    // Both the pointer and the callback behind it may be empty, so each is tested before the call.
    if (pc.context && *pc.context) ctx.context = (*pc.context)();
    return ctx;
  };
  auto check = [&](const Type &got) {
    (void)check_call_type(cx, got, param_ty, pc.range, *pc.call_errors, check_context,
                          *pc.call_context);
  };
  // A `MapIntTuples` pattern recovers shapes from the argument's members: an expression is
  // inferred against it (the context's `expr_with_hint`), a type already known is checked
  // through the context's pattern check.
  if (is_map_int_tuples_parameter_pattern(param_ty) && kind_ != Kind::PendingExpr) {
    Type got;
    switch (kind_) {
    case Kind::KnownType:
      got = *known_;
      break;
    case Kind::Fixed:
      TORVANE_CHECK(index_ < fixed_elements().size(),
                    "an argument asked for an element it does not have");
      got = fixed_elements()[index_];
      break;
    case Kind::Unbounded:
      got = star_element_at(cx, pc.is_args);
      break;
    case Kind::PendingExpr:
      break;
    }
    // The element was copied into `got` before this step; advancing first would make the lookup
    // above read the following element.
    use_up(pc.is_args);
    Type checked =
        cx.check_parameter_pattern(param_ty, nullptr, nullptr, got, pc.range, check_context,
                                   *pc.call_context, *pc.arg_errors, *pc.call_errors);
    maybe_error_any_argument_type(checked, pc.range, *pc.arg_errors);
    return checked;
  }
  switch (kind_) {
  case Kind::KnownType: {
    use_up(pc.is_args);
    // This check is written out instead of going through `check_call_type` because the kind of a
    // failure has to be looked at before deciding whether to report it.
    Subset subset(cx.solver(), TypeOrder(cx.answers()), *pc.call_context);
    SubsetResult r = subset.is_subset_eq(*known_, param_ty);
    // A protocol class object as the implicit receiver of its own classmethod is fine.
    bool dropped =
        r.is_err() && pc.is_receiver && r.error().kind() == SubsetError::Kind::TypeOfProtocol;
    if (r.is_err() && !dropped) {
      cx.solver()
          .error_builder(*known_, param_ty, *pc.call_errors, pc.range, check_context,
                         std::move(r).take_error())
          .emit();
    }
    maybe_error_any_argument_type(*known_, pc.range, *pc.arg_errors);
    return *known_;
  }
  case Kind::PendingExpr: {
    use_up(pc.is_args);
    // For a `TypeForm` parameter the string `"int"` is looked up as a name and checked as that
    // type form. Text with other characters, such as `"list[int]"`, or a name that is no type form
    // falls through and is inferred like any other expression.
    if (param_ty.is(TypeKind::TypeForm)) {
      if (const auto *s = expr_->dyn<py::ExprStringLiteral>()) {
        if (is_plain_identifier_text(s->to_str())) {
          if (std::optional<Type> form = cx.type_form_of_name(s->to_str())) {
            Type got = Type::make<TypeKind::TypeForm>(std::move(*form));
            check(got);
            maybe_error_any_argument_type(got, pc.range, *pc.arg_errors);
            return got;
          }
        }
      }
    }
    // `expr_with_hint` reports a result that does not fit the hint itself, so calling `check` here
    // as well would report the same mismatch twice.
    Type got = cx.expr_with_hint(*expr_, cache_, param_ty, check_context, *pc.call_context,
                                 *pc.arg_errors, *pc.call_errors);
    maybe_error_any_argument_type(got, pc.range, *pc.arg_errors);
    return got;
  }
  case Kind::Fixed: {
    TORVANE_CHECK(index_ < fixed_elements().size(),
                  "an argument asked for an element it does not have");
    // The elements of one starred argument share a range, so `Any` is reported once, at the first
    // element, with the strongest style among them: error over implicit over explicit. Elements
    // `int`, explicit `Any` and implicit `Any` give a single "unknown" report. Only elements that
    // are themselves `Any` count.
    if (index_ == 0) {
      std::optional<AnyStyle> strongest;
      for (const auto &t : fixed_elements()) {
        if (!t.is_any()) continue;
        AnyStyle s = t.any_style();
        auto rank = [](AnyStyle a) {
          return a == AnyStyle::Error ? 2 : a == AnyStyle::Implicit ? 1 : 0;
        };
        if (!strongest || rank(s) > rank(*strongest)) strongest = s;
      }
      if (strongest) maybe_error_any_argument_type(Type::any(*strongest), pc.range, *pc.arg_errors);
    }
    Type got = fixed_elements()[index_];
    use_up(pc.is_args);
    check(got);
    return got;
  }
  case Kind::Unbounded: {
    // The type is read before `use_up` moves the index; for a `*args` parameter it joins all that
    // remains. No `Any` report is made here, as `pre_eval` already runs that check on the type of
    // the iterable.
    Type got = star_element_at(cx, pc.is_args);
    use_up(pc.is_args);
    check(got);
    return got;
  }
  }
  return Type::any_implicit();
}

} // namespace torvane
