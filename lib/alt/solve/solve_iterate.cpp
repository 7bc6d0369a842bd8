// Iteration: what iterating a value produces (one result per way the value iterates), and the
// loop, comprehension and unpacking targets built on it, with the check of unpacking arity.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/subscript.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/type_form/type_form_ops.h"

#include "lib/solver/shapes/shape_ops.h"
#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/known_class.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The type a type variable's restriction stands for: its bound, the union of its constraints,
// or `object`.
Type restriction_as_type(const Restriction &r, const Stdlib &stdlib, Solver &solver,
                         AnswersQueries *answers) {
  // The default case covers every restriction other than a bound or constraints. Callers iterate
  // the type returned here, so a failure report names that type and not the variable.
  switch (r.kind()) {
  case Restriction::Kind::Bound:
    return r.bound_type();
  case Restriction::Kind::Constraints:
    return solver.unions(r.constraint_list(), answers);
  default:
    return stdlib.plain_type(Stdlib::Row::object);
  }
}

// The number of Unicode scalar values of UTF-8 text.
size_t count_code_points(std::string_view text) {
  size_t n = 0;
  // A UTF-8 continuation byte has the top bits 10, so masking with 0xC0 leaves 0x80 and it adds
  // nothing. For "é", bytes C3 A9, the first counts and the second does not, giving 1.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::vector<Type> to_vec(std::span<const Type> s) { return std::vector<Type>(s.begin(), s.end()); }

std::string count_text(const binding::SizeExpectation &e) {
  // The minimum form is tested before the singular, so a minimum of 1 reads "1+ values" and an
  // exact 1 reads "1 value".
  if (e.kind == binding::SizeExpectation::Kind::Ge) return fmt::format("{}+ values", e.count);
  if (e.count == 1) return "1 value";
  return fmt::format("{} values", e.count);
}

// Whether a named tuple class iterates through an `__iter__` of its own (or of a base other
// than `tuple` and the named-tuple fallback) instead of by its fields.
bool has_named_tuple_iter_override(AnswersSolver &s, const ClassType &cls) {
  std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls.cls());
  if (md == nullptr || !md->is_named_tuple()) return false;
  // Only declared methods count: every named tuple has a synthesized `__iter__` over its fields.
  SolvingContextQueries ctx(s);
  const Name iter("__iter__");
  // The class itself is asked first, because the walk below covers its ancestors only.
  if (ctx.get_non_synthesized_field_from_current_class_only(cls.cls(), iter)) return true;
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls.cls());
  if (mro == nullptr) return false;
  // Handed to the ancestor walk so that it applies the same filter to each ancestor: a synthesized
  // `__iter__` on a named-tuple base is passed over and the search goes on.
  auto declared = [&](const ClassType &ancestor, const Name &name) {
    return ctx.get_non_synthesized_field_from_current_class_only(ancestor.cls(), name);
  };
  std::optional<WithDefiningClass> found =
      get_field_from_ancestors(cls.cls(), mro->ancestors(), iter, declared, ctx);
  if (!found) return false;
  const ClassType &owner = found->defining_class;
  // `tuple` declares an `__iter__` that every named tuple inherits, so finding that one, or the
  // fallback's, is no override. An `__iter__` found on some other base, such as a mixin, is.
  return !owner.has_known_class(KnownClass::Builtins_tuple) &&
         !owner.has_known_class(KnownClass::TypeshedTypeCheckerInternals_NamedTupleFallback);
}

} // namespace

// The null pointer becomes an empty `std::function`, which the overload below tests as false
// before it uses the context.
std::vector<IterationResult> iterate(AnswersSolver &s, const Type &iterable, py::TextRange range,
                                     error::ErrorCollector &errors) {
  return iterate(s, iterable, range, errors, nullptr);
}

// Returns one result for each way the value iterates, and keeps positions where the type has them.
// `tuple[int, str] | list[bytes]` gives a fixed result of `int` and `str` and an element result of
// `bytes`. Unpacking needs them apart; `get_produced_type` merges them for loops.
std::vector<IterationResult> iterate(AnswersSolver &s, const Type &iterable, py::TextRange range,
                                     error::ErrorCollector &errors,
                                     const std::function<error::ErrorContext()> &context) {
  // Reports once and still yields one element of error type, so that a target built on the result
  // gets an error `Any` and not a union of nothing.
  auto not_iterable = [&](const Type &t) -> std::vector<IterationResult> {
    auto builder = errors.builder(
        range, ErrorKind::NotIterable,
        fmt::format("Type `{}` is not iterable", display_string(s.solver().for_display(t))));
    if (context) {
      std::move(builder).with_context(context).emit();
    } else {
      std::move(builder).emit();
    }
    return {IterationResult::of_element(Type::any_error())};
  };
  // A protocol method that exists but does not take the call reads as a failed iteration:
  // its errors carry the caller's context, or the iteration's own over the iterated type.
  auto dunder_context = [&](const Type &t) -> ErrorContextFn {
    if (context) return context;
    // The type is copied into the closure because the returned function is called after this
    // lambda has ended, when the reference `t` may no longer be good. The display form is only
    // worked out if a report asks for it.
    return [&s, iterated = t] {
      return error::ErrorContext{error::ErrorContext::Iteration{s.solver().for_display(iterated)}};
    };
  };
  // The route for types without positions of their own: the iterable protocol first, then
  // `__getitem__`, then the report. The order matters for a class that has both methods, since
  // `__iter__` decides at run time.
  auto fallback = [&](const Type &t) -> std::vector<IterationResult> {
    if (std::optional<Type> elt = unwrap_iterable(s, t)) {
      // The element may be a variable the value's own type left unsolved (as in
      // `reversed(x)` of an unknown `x`): it stands for its final answer.
      if (elt->is(TypeKind::Var))
        return {IterationResult::of_element(s.solver().force_var(elt->var_value()))};
      return {IterationResult::of_element(std::move(*elt))};
    }
    // The old sequence protocol: `__getitem__` with integer indices.
    const Type index[] = {s.stdlib().plain_type(Stdlib::Row::int_)};
    const ErrorContextFn call_context = dunder_context(t);
    if (std::optional<Type> r = call_magic_dunder_method(s, t, Name("__getitem__"), range, index,
                                                         errors, call_context)) {
      return {IterationResult::of_element(std::move(*r))};
    }
    return not_iterable(t);
  };
  // Kinds that hold positions, or that stand for another type, are taken apart here; what leaves
  // the switch goes to the protocol route at the end. The recursive calls pass `context` on, so a
  // failure deep inside a union or alias is still worded for the caller.
  switch (iterable.kind()) {
  case TypeKind::Tuple: {
    const Tuple &tup = iterable.get<TypeKind::Tuple>();
    switch (tup.kind()) {
    case Tuple::Kind::Concrete:
      return {IterationResult::of_fixed(to_vec(tup.elements()))};
    case Tuple::Kind::Unbounded:
      return {IterationResult::of_element(tup.element())};
    case Tuple::Kind::Unpacked: {
      const Type &middle = tup.middle();
      const Quantified *q = middle.get_if<TypeKind::Quantified>();
      const bool variadic_param = q != nullptr && q->kind == QuantifiedKind::TypeVarTuple;
      // With nothing fixed around it, the tuple iterates just as its middle does.
      if (tup.prefix().empty() && tup.suffix().empty()) {
        if (variadic_param) {
          // The elements a variadic parameter stands for are each an element of it.
          return {IterationResult::of_element(Type::make<TypeKind::ElementOfTypeVarTuple>(*q))};
        }
        return iterate(s, middle, range, errors, context);
      }
      // The middle of an unpacked result is a single type standing for any number of items.
      // `tuple[int, *tuple[str, ...], bytes]` gives prefix `int`, middle `str` and suffix `bytes`.
      Type m;
      if (const Tuple *inner = middle.get_if<TypeKind::Tuple>(); inner && inner->is_unbounded()) {
        m = inner->element();
      } else if (variadic_param) {
        // Between fixed items the variadic parameter is widened to `object`, unlike the bare case
        // above, which keeps the link to the parameter.
        m = s.stdlib().plain_type(Stdlib::Row::object);
      } else {
        // Any other middle is iterated in its own right and its results are folded into one type.
        m = get_produced_type(s, iterate(s, middle, range, errors, context));
      }
      return {
          IterationResult::of_unpacked(to_vec(tup.prefix()), std::move(m), to_vec(tup.suffix()))};
    }
    }
    break;
  }
  case TypeKind::Var: {
    Var v = iterable.var_value();
    // The guard lasts through the recursive call. If forcing leads back to this same variable,
    // `enter` gives nothing and the protocol route is taken, which stops the recursion.
    if (std::optional<Recurser::Guard> guard = s.recurser().enter(v)) {
      Type forced = s.solver().force_var(v);
      return iterate(s, forced, range, errors, context);
    }
    return fallback(iterable);
  }
  case TypeKind::Quantified: {
    const Quantified &q = iterable.get<TypeKind::Quantified>();
    // Only these two kinds iterate through their restriction: with the bound `list[int]` the
    // element is `int`, and with the constraints `str` and `bytes` the union of both is iterated.
    // The other kinds go to the protocol route.
    if (q.kind == QuantifiedKind::TypeVar || q.kind == QuantifiedKind::IntVar) {
      return iterate(s, restriction_as_type(q.restriction, s.stdlib(), s.solver(), &s.queries()),
                     range, errors, context);
    }
    return fallback(iterable);
  }
  case TypeKind::ClassType:
  case TypeKind::SelfType: {
    // A named tuple that redefines `__iter__` iterates through it rather than by its fields.
    const ClassType &cls = iterable.is(TypeKind::ClassType) ? iterable.get<TypeKind::ClassType>()
                                                            : iterable.get<TypeKind::SelfType>();
    // This has to come before the tuple view, which would answer with the fields and hide the
    // override.
    if (has_named_tuple_iter_override(s, cls)) {
      const ErrorContextFn call_context = dunder_context(iterable);
      if (std::optional<Type> it = call_magic_dunder_method(s, iterable, Name("__iter__"), range,
                                                            {}, errors, call_context)) {
        if (std::optional<Type> elt = unwrap_iterable(s, *it)) {
          return {IterationResult::of_element(std::move(*elt))};
        }
      }
      // A failing override is final: the fields are not used in its place, because the override is
      // what runs.
      return not_iterable(iterable);
    }
    // Subclasses of `tuple` keep their positions through this view. An unbounded view, or an
    // unpacked one with no fixed items, has no positions to keep and goes through the protocol.
    if (std::optional<Tuple> view = s.queries().as_tuple(cls)) {
      if (view->is_concrete()) return {IterationResult::of_fixed(to_vec(view->elements()))};
      if (view->is_unpacked() && (!view->prefix().empty() || !view->suffix().empty())) {
        return iterate(s, tuple_type(std::move(*view)), range, errors, context);
      }
    }
    return fallback(iterable);
  }
  case TypeKind::IntTuple: {
    // A shape iterates by its dimensions.
    Type projected = shape_ops::to_tuple_type(iterable.get<TypeKind::IntTuple>());
    const Tuple *tup = projected.get_if<TypeKind::Tuple>();
    if (tup == nullptr) {
      TORVANE_FATAL(
          "internal error: entered unreachable code: IntTuple always projects to a tuple");
    }
    switch (tup->kind()) {
    case Tuple::Kind::Concrete:
      return {IterationResult::of_fixed(to_vec(tup->elements()))};
    case Tuple::Kind::Unbounded:
      return {IterationResult::of_element(tup->element())};
    // The element type of the middle is worked out from the prefix and suffix as well as the
    // middle itself.
    case Tuple::Kind::Unpacked:
      return {IterationResult::of_unpacked(
          to_vec(tup->prefix()),
          unpacked_shape_element_type(s, tup->prefix(), tup->middle(), tup->suffix()),
          to_vec(tup->suffix()))};
    }
    break;
  }
  // A set of overloads iterates position by position only if each member is a tuple with exactly
  // one result and all results have the same shape. Otherwise the set as a whole takes the
  // protocol route. The members `tuple[int, str]` and `tuple[bytes, bool]` give two positions, the
  // first combining `int` with `bytes`.
  case TypeKind::Overloaded: {
    const auto &members = iterable.get<TypeKind::Overloaded>();
    std::vector<IterationResult> each;
    bool ok = true;
    for (const Type &m : members) {
      if (!m.is(TypeKind::Tuple)) {
        ok = false;
        break;
      }
      std::vector<IterationResult> r = iterate(s, m, range, errors, context);
      if (r.size() != 1) {
        ok = false;
        break;
      }
      each.push_back(std::move(r[0]));
    }
    if (ok && !each.empty()) {
      const IterationResult::Kind kind = each[0].kind;
      auto combine = [&](std::vector<Type> ts) {
        std::optional<Type> c = combine_overload_results(std::move(ts), s.solver().heap());
        // Holds because this code runs only when `each` is not empty, and every list passed in has
        // one entry for each member.
        TORVANE_CHECK(c.has_value(), "a nonempty collection of results can always be combined");
        return std::move(*c);
      };
      // Position-wise combination of equally long lists; none when the lengths differ.
      auto positionwise = [&](auto get) -> std::optional<std::vector<Type>> {
        const size_t n = get(each[0]).size();
        std::vector<Type> out;
        for (size_t i = 0; i < n; ++i) {
          std::vector<Type> at;
          for (const IterationResult &r : each) {
            if (get(r).size() != n) return std::nullopt;
            at.push_back(get(r)[i]);
          }
          out.push_back(combine(std::move(at)));
        }
        // Needed when the first list is empty: the loop above then makes no pass and compares no
        // lengths, so an empty list next to one of two items would pass as equal.
        for (const IterationResult &r : each) {
          if (get(r).size() != n) return std::nullopt;
        }
        return out;
      };
      bool same = true;
      // Results of different kinds have no common positions to line up, so they are not combined.
      for (const IterationResult &r : each) same = same && r.kind == kind;
      if (same) {
        switch (kind) {
        case IterationResult::Kind::Element: {
          std::vector<Type> ts;
          for (const IterationResult &r : each) ts.push_back(r.middle);
          return {IterationResult::of_element(combine(std::move(ts)))};
        }
        case IterationResult::Kind::Fixed:
          if (auto fixed = positionwise(
                  [](const IterationResult &r) -> const std::vector<Type> & { return r.fixed; })) {
            return {IterationResult::of_fixed(std::move(*fixed))};
          }
          break;
        case IterationResult::Kind::Unpacked: {
          auto prefix = positionwise(
              [](const IterationResult &r) -> const std::vector<Type> & { return r.prefix; });
          auto suffix = positionwise(
              [](const IterationResult &r) -> const std::vector<Type> & { return r.suffix; });
          // Prefix and suffix must both line up, or a middle item of one member would be combined
          // with a fixed item of another.
          if (prefix && suffix) {
            std::vector<Type> middles;
            for (const IterationResult &r : each) middles.push_back(r.middle);
            return {IterationResult::of_unpacked(std::move(*prefix), combine(std::move(middles)),
                                                 std::move(*suffix))};
          }
          break;
        }
        }
      }
    }
    return fallback(iterable);
  }
  case TypeKind::UntypedAlias: {
    // A reference to an alias (`OptExcInfo`'s `ExcInfo`) iterates as the type it names, so a
    // tuple keeps its positions.
    Type expanded = s.queries().untype_alias(iterable);
    // An alias that could not be expanded comes back as an alias, and iterating it again would
    // never end.
    if (!expanded.is(TypeKind::UntypedAlias)) return iterate(s, expanded, range, errors, context);
    return fallback(iterable);
  }
  case TypeKind::Union: {
    // The members' results are listed side by side and not merged, so that `check_unpacked_length`
    // can judge the size of each member by itself.
    std::vector<IterationResult> out;
    for (const Type &m : iterable.get<TypeKind::Union>().members) {
      std::vector<IterationResult> r = iterate(s, m, range, errors, context);
      for (IterationResult &x : r) out.push_back(std::move(x));
    }
    return out;
  }
  default:
    break;
  }
  return fallback(iterable);
}

// Asks whether the value fits `AsyncIterable[v]` for a fresh variable `v` and reads the element
// from what `v` was solved to. The answer is a single element result, since this route keeps no
// positions.
std::vector<IterationResult> async_iterate(AnswersSolver &s, const Type &iterable,
                                           py::TextRange range, error::ErrorCollector &errors) {
  if (iterable.is(TypeKind::Var)) {
    Var v = iterable.var_value();
    // When the variable is already being forced further up, control falls through and the variable
    // itself is tested below.
    if (std::optional<Recurser::Guard> guard = s.recurser().enter(v)) {
      Type forced = s.solver().force_var(v);
      return async_iterate(s, forced, range, errors);
    }
  }
  // These two are answered as themselves before the test below, which has no element type to learn
  // from them.
  if (iterable.is(TypeKind::Any) || iterable.is(TypeKind::Never)) {
    return {IterationResult::of_element(iterable)};
  }
  Var v = s.solver().fresh_unwrap(s.uniques());
  Type want = s.stdlib().async_iterable(Type::var(v)).to_type();
  // This test is what solves `v`, so it must run before `expand_unwrap` reads it. A `v` that is
  // still a variable afterwards gave no element type, and the value is reported like one that did
  // not fit.
  if (is_assignable_quietly(s, iterable, want)) {
    Type elt = s.solver().expand_unwrap(v);
    if (!elt.is(TypeKind::Var)) return {IterationResult::of_element(std::move(elt))};
  }
  errors
      .builder(range, ErrorKind::NotIterable,
               fmt::format("Type `{}` is not an async iterable",
                           display_string(s.solver().for_display(iterable))))
      .emit();
  return {IterationResult::of_element(Type::any_error())};
}

// Flattens the results into one type and drops positions and counts. A fixed result of `int` and
// `str` next to an element result of `bytes` gives `int | str | bytes`.
Type get_produced_type(AnswersSolver &s, std::vector<IterationResult> results) {
  std::vector<Type> all;
  for (IterationResult &r : results) {
    switch (r.kind) {
    case IterationResult::Kind::Element:
      all.push_back(std::move(r.middle));
      break;
    case IterationResult::Kind::Fixed:
      for (Type &t : r.fixed) all.push_back(std::move(t));
      break;
    case IterationResult::Kind::Unpacked:
      for (Type &t : r.prefix) all.push_back(std::move(t));
      all.push_back(std::move(r.middle));
      for (Type &t : r.suffix) all.push_back(std::move(t));
      break;
    }
  }
  // One gradual dimension takes over the whole answer: it is returned alone and not joined with
  // the other types.
  const Type gradual = gradual_int_dimension_type();
  for (const Type &t : all) {
    if (t == gradual) return gradual;
  }
  return s.solver().unions(std::move(all), &s.queries());
}

// --- Loop and comprehension targets.

Type binding_to_type_iterable_value(AnswersSolver &s,
                                    binding::OptIdx<binding::KeyAnnotation> annotation,
                                    const py::Expr &iterable, IsAsync is_async,
                                    error::ErrorCollector &errors) {
  // The declared type is read before the iterable is inferred because it supplies the hint. A
  // target declared `list[int]` makes the iterable be inferred against `Iterable[list[int]]`,
  // which can settle the type of an empty list inside it.
  std::optional<Type> declared;
  // Stands in for the target in the mismatch message when the annotation's target has no name.
  std::string var_name = "_";
  if (annotation) {
    AnnotationWithTarget ann = *s.get_idx(*annotation);
    check_final_reassignment(s, ann, iterable.range(), errors);
    declared = annotation_type_for_target(s, ann);
    if (!ann.target.name.empty()) var_name = s.bindings().names().text(ann.target.name);
  }
  std::optional<Type> hint;
  if (declared) {
    hint = is_async == IsAsync::Async ? s.stdlib().async_iterable(*declared).to_type()
                                      : s.stdlib().iterable(*declared).to_type();
  }
  Type ty = expr_infer_with_hint(s, iterable, hint ? &*hint : nullptr, errors);
  std::vector<IterationResult> results = is_async == IsAsync::Async
                                             ? async_iterate(s, ty, iterable.range(), errors)
                                             : iterate(s, ty, iterable.range(), errors);
  Type produced = get_produced_type(s, std::move(results));
  if (!declared) return produced;
  // An `Any` element says nothing against the declaration, so the target keeps its declared type
  // and is not loosened to `Any`.
  if (produced.is(TypeKind::Any)) return *declared;
  return check_and_return_type(s, std::move(produced), *declared, iterable.range(), errors, [&] {
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::IterationVariable{var_name, *declared}},
        std::nullopt,
        {}};
  });
}

// --- Unpacking targets.

Type unpacked_candidate(AnswersSolver &s, const IterationResult &r,
                        const binding::UnpackedPosition &pos) {
  using P = binding::UnpackedPosition::Kind;
  auto list_of = [&](Type t) { return s.stdlib().list(std::move(t)).to_type(); };
  auto unions = [&](std::vector<Type> ts) {
    return s.solver().unions(std::move(ts), &s.queries());
  };
  // Gives the type one target receives from one way of iterating. `pos.first` and `pos.second` are
  // read differently by each position kind, as the cases below show.
  switch (r.kind) {
  case IterationResult::Kind::Element: {
    // The items of a variadic parameter have no type of their own to give one target.
    Type each = r.middle.is(TypeKind::ElementOfTypeVarTuple)
                    ? s.stdlib().plain_type(Stdlib::Row::object)
                    : r.middle;
    // A starred target collects a list; any other target takes one item, whatever its index.
    return pos.kind == P::Slice ? list_of(std::move(each)) : each;
  }
  case IterationResult::Kind::Fixed: {
    const std::vector<Type> &e = r.fixed;
    const size_t len = e.size();
    // Silent, since a wrong size is reported by `check_unpacked_length`. A tuple with a `Never`
    // item can have no value, so a position missing from it is `Never` too and not an error.
    auto out_of_range = [&] {
      for (const Type &t : e) {
        if (t.is(TypeKind::Never)) return Type::never();
      }
      return Type::any_error();
    };
    switch (pos.kind) {
    case P::ExactIndex:
    case P::Index:
      return pos.first < len ? e[pos.first] : out_of_range();
    case P::ReverseIndex:
      // Reverse indices count from 1, the last item. Zero would read one past the end.
      if (pos.first == 0 || pos.first > len) return out_of_range();
      return e[len - pos.first];
    case P::Slice: {
      const size_t i = pos.first;
      const size_t j = pos.second;
      // `j` is compared with `len` first because the unsigned `len - j` would wrap. Here `i` items
      // are taken before the star and `j` after it: with 5 items, `i` 1 and `j` 2, the list is
      // built from items 1 and 2.
      if (j > len || i > len - j) return out_of_range();
      return list_of(unions(std::vector<Type>(e.begin() + static_cast<ptrdiff_t>(i),
                                              e.end() - static_cast<ptrdiff_t>(j))));
    }
    }
    break;
  }
  case IterationResult::Kind::Unpacked: {
    const std::vector<Type> &p = r.prefix;
    const std::vector<Type> &sfx = r.suffix;
    const size_t np = p.size();
    const size_t ns = sfx.size();
    auto gradual_union = [&](std::vector<Type> ts) {
      const Type gradual = gradual_int_dimension_type();
      for (const Type &t : ts) {
        if (t == gradual) return gradual;
      }
      return unions(std::move(ts));
    };
    // How many items the middle must supply when at least `k` values are needed. With one prefix
    // and one suffix item, `k` 4 gives 2 and `k` 2 gives 0; the test keeps the unsigned
    // subtraction from wrapping.
    auto absorbed = [&](size_t k) { return k > np + ns ? k - np - ns : size_t{0}; };
    switch (pos.kind) {
    // `pos.second` is the exact number of targets, so the length of the middle is known and each
    // index has one source. With one prefix item, one suffix item and 3 targets, index 0 is the
    // prefix, 1 the middle and 2 the suffix.
    case P::ExactIndex: {
      const size_t i = pos.first;
      const size_t m = absorbed(pos.second);
      if (i < np) return p[i];
      if (i - np < m) return r.middle;
      const size_t k = i - np - m;
      return k < ns ? sfx[k] : Type::any_error();
    }
    case P::Index: {
      const size_t i = pos.first;
      if (i < np) return p[i];
      // Counts the suffix items this index can reach when the middle is as short as allowed. With
      // one prefix item, two suffix items and `a, b, c, *d`, index 2 gives 3 - 1 - 0 = 2: it is
      // the second suffix item if the middle is empty, the first if it holds one item, and a
      // middle item otherwise. The arithmetic is signed because the count can be negative.
      const int64_t c =
          static_cast<int64_t>(i + 1 - np) - static_cast<int64_t>(absorbed(pos.second));
      std::vector<Type> ts{r.middle};
      if (c > 0) {
        for (size_t k = 0; k < std::min(ns, static_cast<size_t>(c)); ++k) ts.push_back(sfx[k]);
      }
      return gradual_union(std::move(ts));
    }
    case P::ReverseIndex: {
      const size_t j = pos.first;
      if (j >= 1 && j <= ns) return sfx[ns - j];
      // The mirror of the front index: past the suffix, `c` counts the prefix items reachable from
      // the end. With two prefix items, one suffix item and `*a, b, c, d`, `b` has `j` 3 and `c`
      // is 3 - 1 - 0 = 2, so both prefix items are candidates, the nearest first.
      const int64_t c = static_cast<int64_t>(j) - static_cast<int64_t>(ns) -
                        static_cast<int64_t>(absorbed(pos.second));
      std::vector<Type> ts{r.middle};
      if (c > 0) {
        for (size_t k = 0; k < std::min(np, static_cast<size_t>(c)); ++k) {
          ts.push_back(p[np - 1 - k]);
        }
      }
      return gradual_union(std::move(ts));
    }
    case P::Slice: {
      std::vector<Type> ts;
      // The list can hold the prefix items after those taken by earlier targets, the middle, and
      // the suffix items before those taken by later ones. With the prefix `int, str`, the suffix
      // `bytes` and `a, *b`, that is `str`, the middle and `bytes`.
      for (size_t k = pos.first; k < np; ++k) ts.push_back(p[k]);
      ts.push_back(r.middle);
      // `pos.second < ns` is tested first because `ns - pos.second` would wrap when more targets
      // follow the star than there are suffix items.
      for (size_t k = 0; pos.second < ns && k < ns - pos.second; ++k) ts.push_back(sfx[k]);
      return list_of(gradual_union(std::move(ts)));
    }
    }
    break;
  }
  }
  TORVANE_FATAL("unknown unpacked position");
}

Type binding_to_type_unpacked_value(AnswersSolver &s, const binding::UnpackedValueData &d,
                                    error::ErrorCollector &errors) {
  TypeInfo source = *s.get_idx(d.source);
  std::vector<IterationResult> results = iterate(s, source.ty, d.range, errors);
  using P = binding::UnpackedPosition::Kind;
  std::optional<Type> value;
  // A type already narrowed for this index wins over the one the tuple or list gives: after `x[0]`
  // is narrowed to `int`, `a, b = x` makes `a` an `int`. Reverse indices and slices do not name
  // one fixed index from the front, so they skip this.
  if ((d.position.kind == P::ExactIndex || d.position.kind == P::Index) && source.facets) {
    const FacetKind index = FacetKind::index(static_cast<int64_t>(d.position.first));
    if (const NarrowedFacet *facet = source.facets->get(index)) {
      if (facet->kind() != NarrowedFacet::Kind::WithoutRoot) value = facet->ty();
    }
  }
  if (!value) {
    // Each way of iterating offers one candidate. For `tuple[int, str] | list[bytes]`, the second
    // target becomes `str | bytes`.
    std::vector<Type> candidates;
    candidates.reserve(results.size());
    for (const IterationResult &r : results) {
      candidates.push_back(unpacked_candidate(s, r, d.position));
    }
    value = s.solver().unions(std::move(candidates), &s.queries());
  }
  if (d.annotation) {
    AnnotationWithTarget ann = *s.get_idx(*d.annotation);
    check_final_reassignment(s, ann, d.range, errors);
    // An annotation that gives no type leaves the inferred value as it is. The receiver below is
    // only consulted for targets without an annotation.
    if (std::optional<Type> declared = annotation_type_for_target(s, ann)) {
      return check_and_return_type(s, std::move(*value), *declared, d.range, errors, [] {
        return error::TypeCheckContext{
            error::TypeCheckKind{error::TypeCheckKind::UnpackedAssignment{}}, std::nullopt, {}};
      });
    }
    return std::move(*value);
  }
  if (d.receiver) return check_against_receiver(s, std::move(*value), *d.receiver, d.range, errors);
  return std::move(*value);
}

void check_unpacked_length(AnswersSolver &s, const binding::UnpackedLengthData &d,
                           error::ErrorCollector &errors) {
  TypeInfo value = *s.get_idx(d.value);
  // A value that cannot exist has no size to get wrong.
  if (value.ty.is(TypeKind::Never)) return;
  std::vector<IterationResult> results;
  bool from_literal = false;
  // The literal's own text gives an exact size, which iterating its type as `str` or `bytes` could
  // not. `a, b = "xyz"` can thus be reported as size 3. A string counts characters and bytes count
  // bytes, as they do at run time.
  if (const Literal *lit = value.ty.get_if<TypeKind::Literal>()) {
    if (lit->value.is_str()) {
      std::vector<Type> chars;
      for (size_t n = count_code_points(lit->value.as_str()); n > 0; --n) {
        // Only the number of entries and the absence of `Never` matter here; the types themselves
        // are not read again.
        chars.push_back(Type::literal_string(LitStyle::Implicit));
      }
      results.push_back(IterationResult::of_fixed(std::move(chars)));
      from_literal = true;
    } else if (lit->value.is_bytes()) {
      std::vector<Type> ints(lit->value.as_bytes().size(),
                             s.stdlib().plain_type(Stdlib::Row::int_));
      results.push_back(IterationResult::of_fixed(std::move(ints)));
      from_literal = true;
    }
  }
  if (!from_literal) results = iterate(s, value.ty, d.range, errors);
  const std::string expected = count_text(d.expect);
  const bool ge = d.expect.kind == binding::SizeExpectation::Kind::Ge;
  // Each result is judged alone, so one member of a union can be reported while another fits.
  for (const IterationResult &r : results) {
    switch (r.kind) {
    case IterationResult::Kind::Fixed: {
      bool has_never = false;
      for (const Type &t : r.fixed) has_never = has_never || t.is(TypeKind::Never);
      if (has_never) break;
      const size_t k = r.fixed.size();
      // With a star the count is a minimum: `a, b, *c` needs 2 or more, so size 1 is reported and
      // 5 is not. Without one, the size must match exactly.
      if (ge ? k < d.expect.count : k != d.expect.count) {
        errors
            .builder(
                d.range, ErrorKind::BadUnpacking,
                fmt::format("Cannot unpack {} (of size {}) into {}", value.display(), k, expected))
            .emit();
      }
      break;
    }
    case IterationResult::Kind::Unpacked: {
      const size_t fixed = r.prefix.size() + r.suffix.size();
      // The middle can stretch but the fixed items are always there, so only too few targets can
      // be proved wrong. Two fixed items into one target are reported as "of size 2+". A starred
      // target can take the surplus, so that form is not reported.
      if (!ge && d.expect.count < fixed) {
        errors
            .builder(d.range, ErrorKind::BadUnpacking,
                     fmt::format("Cannot unpack {} (of size {}+) into {}", value.display(), fixed,
                                 expected))
            .emit();
      }
      break;
    }
    // Other element results, such as a list's, pass without a report because their type says
    // nothing about the number of values.
    case IterationResult::Kind::Element:
      // A lone starred target takes any number of values, so only a count can be unknown.
      if (r.middle.is(TypeKind::ElementOfTypeVarTuple) && !(ge && d.expect.count == 0)) {
        errors
            .builder(d.range, ErrorKind::BadUnpacking,
                     fmt::format("Cannot unpack {} (of unknown size) into {}", value.display(),
                                 expected))
            .emit();
      }
      break;
    }
  }
}

} // namespace torvane::alt
