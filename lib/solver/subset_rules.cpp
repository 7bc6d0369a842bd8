// The structural case table: one ordered list of rules over the kinds of got and want; the
// first rule that applies decides, by itself, by a rule of another file, or by nested checks.
//
//   1-4   gradual types, Never, object
//   5-7   aliases
//   8     spreading over got (overloaded, union, intersection)
//   9-10  rigid type parameters and dimensions; type parameters offered
//   11    spreading over want (overload, union, intersection, overloaded)
//   12    modules, unrestricted type parameters
//   13    library classes of callables
//   14-16 overloads, bound methods, callables
//   17-19 TypedDicts, tensors and data frames, dimensions against classes, P.args/P.kwargs
//   20    classes
//   21    rules by the kind of got: class objects, type[X], instances against non-classes,
//         literals and special objects, generics, tuples, parameter-specification forms
//   22    nothing applies: failure

#include "lib/solver/answers_queries.h"
#include "lib/solver/internal/type_tests.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

namespace {

using solver_internal::is_known_instance;

bool is_callable_like(const Type &t) {
  return t.is(TypeKind::Callable) || t.is(TypeKind::Function);
}

// The result refers into the argument, so the overload for temporaries is deleted: a call with one
// would leave a dangling reference. The caller must have tested `is_callable_like` first, because
// anything that is not a Function is read as a Callable.
const Callable &signature_of(Type &&) = delete;
const Callable &signature_of(const Type &t) {
  if (t.is(TypeKind::Function)) return t.get<TypeKind::Function>().signature;
  return t.get<TypeKind::Callable>();
}

// A TypeAlias, or a generic whose body is an alias.
const TypeAliasData *alias_of(Type &&) = delete;
// The pointer is borrowed from `t` and lives no longer than it does; null means that `t` is no
// alias.
const TypeAliasData *alias_of(const Type &t) {
  if (t.is(TypeKind::TypeAlias)) return &t.get<TypeKind::TypeAlias>();
  if (const ForallType *f = t.get_if<TypeKind::Forall>()) {
    if (f->body.kind() == Forallable::Kind::TypeAlias) return &f->body.alias();
  }
  return nullptr;
}

std::vector<Var> vars_of(const Type &t) { return collect_maybe_placeholder_vars(t); }

} // namespace

// A Function carries the answer as a flag in its metadata, while a bare Callable has it worked out
// from its parameters. A ParamSpec signature counts only once its parameter specification is a
// concrete parameter list.
bool sig_is_gradual_variadic(const Type &t) {
  if (const Function *f = t.get_if<TypeKind::Function>()) {
    return f->metadata->flags.has_gradual_variadic_params;
  }
  const Callable *c = t.get_if<TypeKind::Callable>();
  if (!c) return false;
  const Params &p = c->params;
  if (p.is_list_like()) return params_are_gradual_variadic(p.param_list().items());
  if (p.kind() == Params::Kind::ParamSpec) {
    if (const ParamList *l = p.param_spec_type().get_if<TypeKind::ParamSpecValue>()) {
      return params_are_gradual_variadic(l->items());
    }
  }
  return false;
}

namespace {

// True for `(*args, **kwargs)`, for an empty list and for parameters that are not a list at all;
// false for `(x, *args, **kwargs)`, where `x` must still be checked.
bool only_gradual_variadics(const Params &p) {
  if (!p.is_list_like()) return true;
  for (const Param &x : p.param_list().items()) {
    if (x.kind() != Param::Kind::Varargs && x.kind() != Param::Kind::Kwargs) return false;
  }
  return true;
}

} // namespace

// One all-accepting member is enough for a union, at any depth of nesting: `int | object`
// qualifies, `int | str` does not.
bool accepts_all_class_objects(const Type &t) {
  if (t.is_any() || is_known_instance(t, KnownClass::Builtins_object)) return true;
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    for (const auto &m : u->members) {
      if (accepts_all_class_objects(m)) return true;
    }
  }
  return false;
}

// Handles a type parameter on the got side in two stages. First its restriction is tried in its
// place, since whatever accepts the upper limit accepts the parameter. If that fails, the
// parameter itself is compared according to the kind of `want`. The snapshots cover the variables
// of `want`, so a failed first stage does not influence the second.
SubsetResult Subset::quantified_got(const Quantified &q, const Type &got, const Type &want) {
  // The restriction may settle it; each attempt leaves no trace when it fails.
  std::vector<Var> want_vars = vars_of(want);
  const Restriction &r = q.restriction;
  switch (r.kind()) {
  case Restriction::Kind::Bound: {
    // With a variable directly in the wanted union, trying the bound would offer the bound to that
    // variable. For T bound to `int` against `?v | None`, `?v` would see `int`; skipping the
    // attempt lets the spreading below offer T itself.
    bool union_with_var = false;
    if (const Union *u = want.get_if<TypeKind::Union>()) {
      for (const auto &m : u->members) union_with_var = union_with_var || m.is(TypeKind::Var);
    }
    if (!union_with_var &&
        with_snapshot(want_vars, [&] { return is_subset_eq(r.bound_type(), want); }).is_ok()) {
      return SubsetResult::ok();
    }
    break;
  }
  case Restriction::Kind::Dimkit: {
    Type upper = restriction_as_type(r, q.kind, stdlib(), solver_->heap());
    if (with_snapshot(want_vars, [&] { return is_subset_eq(upper, want); }).is_ok()) {
      return SubsetResult::ok();
    }
    break;
  }
  case Restriction::Kind::Constraints:
    // All constraints have to fit, because the parameter may be any of them: `(int, str)` fits
    // `int | str` but not `int`. One snapshot spans the whole loop, so a failure at the second
    // constraint also undoes what the first one bound.
    if (with_snapshot(want_vars, [&] {
          return subset_all(r.constraint_list(),
                            [&](const Type &c) { return is_subset_eq(c, want); });
        }).is_ok()) {
      return SubsetResult::ok();
    }
    break;
  case Restriction::Kind::Unrestricted:
    break;
  }
  switch (want.kind()) {
  case TypeKind::Overload:
  case TypeKind::Overloaded:
  case TypeKind::Intersect:
  case TypeKind::Union:
    return spread_over_want(got, want);
  case TypeKind::ClassType:
    // A variadic type parameter has unknown length and elements, so against a tuple it is treated
    // as `tuple[object, ...]`. A class that `as_tuple` does not see as a tuple falls through to
    // the general spreading at the end.
    if (q.kind == QuantifiedKind::TypeVarTuple) {
      if (auto t = answers().as_tuple(want.get<TypeKind::ClassType>())) {
        return is_subset_eq(unbounded_tuple(stdlib().plain_type(Stdlib::Row::object)),
                            Tuple(*t).to_type());
      }
    }
    break;
  case TypeKind::IntTuple:
    return is_subset_type_to_int_tuple(got, want.get<TypeKind::IntTuple>());
  case TypeKind::Int:
    // The parameter is wrapped as a symbolic dimension so that the dimension rule can compare it
    // with `want`; the source argument marks that it came from a rigid parameter on the got side.
    if (q.kind == QuantifiedKind::IntVar) {
      return dimension_rule_canonical(Int::symbolic(got).to_type(), want,
                                      DimensionSource::RigidGot);
    }
    break;
  case TypeKind::Tuple:
    if (q.kind == QuantifiedKind::TypeVarTuple) {
      return is_subset_eq(unbounded_tuple(stdlib().plain_type(Stdlib::Row::object)), want);
    }
    break;
  // Between two type parameters the restriction attempt above was the only way to succeed.
  case TypeKind::Quantified:
    return SubsetResult::other();
  default:
    break;
  }
  return spread_over_want(got, want);
}

// Callers come here after `got` has been split or found unsplittable. A `want` that is not one of
// the four spreading kinds goes on to rule 12.
SubsetResult Subset::spread_over_want(const Type &got, const Type &want) {
  // 11. Spreading over want.
  if (const Overload *o = want.get_if<TypeKind::Overload>()) {
    SubsetResult r = subset_all(
        o->signatures, [&](const OverloadType &sig) { return is_subset_eq(got, sig.as_type()); });
    // A source with gradual `*args`/`**kwargs` is accepted for an overload even if some signature
    // failed, unless strict callable subtyping is on.
    if (r.is_err() && sig_is_gradual_variadic(got) &&
        !solver_->settings().strict_callable_subtyping) {
      return SubsetResult::ok();
    }
    return r;
  }
  if (const Union *u = want.get_if<TypeKind::Union>()) {
    std::optional<SubsetResult> first;
    if (!may_contain_placeholder_var(want)) {
      // PERFORMANCE: without variables in want the members keep their written order and an
      // attempt can touch only the variables of got; a member equal to got decides at once.
      for (const auto &member : u->members) {
        if (member == got) return SubsetResult::ok();
      }
      std::vector<Var> got_vars = vars_of(got);
      for (const auto &member : u->members) {
        // Each member is tried under a snapshot, so bindings made on the way to a failure do not
        // leak into the next attempt. Success ends the search; of the failures only the first is
        // kept for the report.
        SubsetResult r = with_snapshot(got_vars, [&] { return is_subset_eq(got, member); });
        if (r.is_ok()) return r;
        if (!first) first = std::move(r);
      }
    } else {
      std::vector<Var> got_vars = vars_of(got);
      for (auto &sorted : solver_->partial_sort_by_vars(u->members)) {
        const Type &member = sorted.first;
        // An attempt can bind variables of `got` as well as those of the member, so the snapshot
        // needs both sets.
        std::vector<Var> vars = got_vars;
        vars.insert(vars.end(), sorted.second.begin(), sorted.second.end());
        SubsetResult r = with_snapshot(vars, [&] { return is_subset_eq(got, member); });
        if (r.is_ok()) return r;
        if (!first) first = std::move(r);
      }
    }
    // `type[A | B]` may fit no single member and yet be covered by several: `type[int | str]`
    // against `type[int] | type[str]` fails as a whole, but passes when split into `type[int]` and
    // `type[str]`, each compared with the full union. If splitting fails too, the rules from 12 on
    // get the final word, which other sources do not get against a union.
    if (const Type *x = got.get_if<TypeKind::Type>(); x && x->is_union()) {
      SubsetResult r = subset_all(x->get<TypeKind::Union>().members,
                                  [&](const Type &m) { return is_subset_eq(type_of(m), want); });
      if (r.is_ok()) return r;
      return is_subset_eq_no_recursive_check_from_12(got, want);
    }
    if (first) return std::move(*first);
    // Reached only if no member was tried, that is, for a union without members.
    return SubsetResult::other();
  }
  if (want.is(TypeKind::Intersect)) {
    return subset_all(want.get<TypeKind::Intersect>().members,
                      [&](const Type &m) { return is_subset_eq(got, m); });
  }
  if (want.is(TypeKind::Overloaded)) {
    return subset_all(want.get<TypeKind::Overloaded>(),
                      [&](const Type &m) { return is_subset_eq(got, m); });
  }
  return is_subset_eq_no_recursive_check_from_12(got, want);
}

// Rules 1 to 10. They depend on their order: gradual types come before anything that would take a
// type apart, aliases are resolved before their contents are inspected, and `got` is split before
// `want`.
SubsetResult Subset::is_subset_eq_no_recursive_check(const Type &got, const Type &want) {
  // 1, 2. Gradual types bound the variables on the other side.
  if (got.is_any()) {
    // Any fits, but the variables inside the other side still need to learn of it: for Any against
    // `list[?v]`, `?v` receives Any as a bound. The boolean tells the sides apart, false for
    // variables of `want` and true in the mirrored case for those of `got`.
    for (Var v : vars_of(want)) {
      SubsetResult r = solver_->add_var_bound(
          v, got, false, [this](const Type &a, const Type &b) { return is_subset_eq(a, b); });
      if (r.is_err()) return r;
    }
    return SubsetResult::ok();
  }
  if (want.is_any()) {
    for (Var v : vars_of(got)) {
      SubsetResult r = solver_->add_var_bound(
          v, want, true, [this](const Type &a, const Type &b) { return is_subset_eq(a, b); });
      if (r.is_err()) return r;
    }
    return SubsetResult::ok();
  }
  // 3, 4.
  if (got.is_never()) return SubsetResult::ok();
  // Unlike the gradual rules, this one binds nothing: `list[?v]` against `object` succeeds and
  // leaves `?v` as it was.
  if (is_known_instance(want, KnownClass::Builtins_object)) return SubsetResult::ok();

  // 5. Two aliases.
  const TypeAliasData *got_alias = alias_of(got);
  const TypeAliasData *want_alias = alias_of(want);
  // Two aliases are compared by the types they stand for. An alias that cannot be resolved is a
  // failure, here as in the rules below.
  if (got_alias && want_alias) {
    auto ga = answers().get_type_alias(*got_alias);
    auto wa = answers().get_type_alias(*want_alias);
    if (!ga || !wa) return SubsetResult::other();
    return is_subset_eq(ga->as_type(), wa->as_type());
  }
  // 6, 7.
  if (want.is(TypeKind::TypeForm)) {
    if (got.is(TypeKind::UntypedAlias)) return is_subset_eq(answers().untype_alias(got), want);
    if (got_alias) {
      auto ga = answers().get_type_alias(*got_alias);
      if (!ga) return SubsetResult::other();
      return is_subset_eq(ga->as_type(), want);
    }
  } else {
    // Where no type form is wanted, the alias is an ordinary value, so `as_value` is used instead
    // of `as_type`. A generic alias is not caught here, since the test is on the kind and not on
    // `alias_of`; it goes on as a Forall.
    if (got.is(TypeKind::TypeAlias)) {
      auto ga = answers().get_type_alias(got.get<TypeKind::TypeAlias>());
      if (!ga) return SubsetResult::other();
      return is_subset_eq(ga->as_value(stdlib()), want);
    }
    if (got.is(TypeKind::UntypedAlias)) return is_subset_eq(answers().untype_alias(got), want);
  }
  if (want.is(TypeKind::UntypedAlias)) return is_subset_eq(got, answers().untype_alias(want));

  // 8. Spreading over got.
  if (got.is(TypeKind::Overloaded)) {
    const TypeList &members = got.get<TypeKind::Overloaded>();
    return is_subset_overloaded(members, want);
  }
  // Splitting `got` first is what lets unions match in any order. `int | str` against `str | int`
  // becomes `int` against the union and `str` against the union, and both find their member; with
  // `want` split first, neither `str` nor `int` alone would accept the whole source.
  if (const Union *u = got.get_if<TypeKind::Union>()) {
    return subset_all(u->members, [&](const Type &m) { return is_subset_eq(m, want); });
  }
  if (const Intersect *i = got.get_if<TypeKind::Intersect>()) {
    return subset_any(i->members, [&](const Type &m) { return is_subset_eq(m, want); });
  }

  // 9. Rigid wants and dimensions; 10. type parameters offered.
  const Quantified *gq = got.get_if<TypeKind::Quantified>();
  // A rigid parameter on the wanted side stands for a type unknown here, so `int` does not fit T
  // even when T is bound to `int`. This block returns on every path: only integer tuples,
  // dimensions for an IntVar, other type parameters and `...` for a ParamSpec get past the failure
  // at its end.
  if (const Quantified *wq = want.get_if<TypeKind::Quantified>()) {
    if (got.is(TypeKind::IntTuple)) {
      return is_subset_int_tuple_to_type(got.get<TypeKind::IntTuple>(), want);
    }
    if (got.is(TypeKind::Int) && wq->kind == QuantifiedKind::IntVar)
      return dimension_rule(got, want);
    if (gq) return quantified_got(*gq, got, want);
    if (got.is(TypeKind::Ellipsis) && wq->kind == QuantifiedKind::ParamSpec) {
      return SubsetResult::ok();
    }
    return SubsetResult::other();
  }
  // `...` accepts a whole parameter specification; other type parameters still go through their
  // restriction.
  if (want.is(TypeKind::Ellipsis)) {
    if (gq && gq->kind == QuantifiedKind::ParamSpec) return SubsetResult::ok();
    if (gq) return quantified_got(*gq, got, want);
    return spread_over_want(got, want);
  }
  if (got.is(TypeKind::Int) && want.is(TypeKind::Int)) return dimension_rule(got, want);
  if (gq) return quantified_got(*gq, got, want);
  return spread_over_want(got, want);
}

// Rules 12 to 22, for pairs that the spreading has not decided. The helpers that return an
// optional use an empty one for "does not apply"; a result inside it is final, even a failure, and
// stops the search.
SubsetResult Subset::is_subset_eq_no_recursive_check_from_12(const Type &got, const Type &want) {
  // 12.
  if (got.is(TypeKind::Module) && is_known_instance(want, KnownClass::Types_ModuleType)) {
    return SubsetResult::ok();
  }
  // An unrestricted parameter promises nothing beyond `object`, so `object` is compared in its
  // place. Restricted ones have already had their restriction tried in `quantified_got`.
  if (const Quantified *q = got.get_if<TypeKind::Quantified>();
      q && !q->restriction.is_restricted()) {
    return is_subset_eq(stdlib().plain_type(Stdlib::Row::object), want);
  }
  // 13. Library classes of callables.
  if (auto r = library_callable_classes(got, want)) return std::move(*r);
  // 14. Overloads.
  if (const Overload *o = got.get_if<TypeKind::Overload>()) {
    // A protocol has to see the overload whole: its `__call__` is then compared with all the
    // signatures together, and its remaining members are looked up as usual.
    const ClassType *wc = want.get_if<TypeKind::ClassType>();
    if (wc && wc->cls().is_protocol()) return is_subset_protocol(got, *wc);
    return is_subset_overload(*o, want);
  }
  // 15. Bound methods.
  const BoundMethod *gb = got.get_if<TypeKind::BoundMethod>();
  const BoundMethod *wb = want.get_if<TypeKind::BoundMethod>();
  // Binding removes the receiver, so `(self, x)` is compared as `(x)`. If binding fails, there is
  // no verdict yet and the later rules are tried.
  if (gb && is_callable_like(want)) {
    if (auto t = bind_boundmethod(*gb)) return is_subset_eq(*t, want);
  } else if (wb && is_callable_like(got)) {
    if (auto t = bind_boundmethod(*wb)) return is_subset_eq(got, *t);
  } else if (gb && wb) {
    auto t1 = bind_boundmethod(*gb);
    auto t2 = bind_boundmethod(*wb);
    if (t1 && t2) return is_subset_eq(*t1, *t2);
    // When either method cannot be bound, the two underlying functions are compared with their
    // receivers left in.
    return is_subset_eq(BoundMethodType(gb->func).as_type(), BoundMethodType(wb->func).as_type());
  }
  // 16. Callables: parameters first (with the polarity swapped), then the return type.
  if (is_callable_like(got) && is_callable_like(want)) {
    const Callable &gs = signature_of(got);
    const Callable &ws = signature_of(want);
    // A source whose gradual `*args`/`**kwargs` come with other parameters keeps those: only
    // the variadic part is consistent with anything.
    bool got_gradual = sig_is_gradual_variadic(got) && only_gradual_variadics(gs.params);
    bool want_gradual = sig_is_gradual_variadic(want);
    // Parameters run against the direction of the check: `(object) -> int` fits `(int) -> object`
    // because the wanted `int` is accepted by `object`. The swapped polarity lasts only for this
    // lambda, so the return types below are compared under the original context.
    SubsetResult r = with_active_call_context(active_call_context().with_swapped_polarity(), [&] {
      return is_subset_params(gs.params, ws.params, got_gradual, want_gradual);
    });
    if (r.is_err()) return r;
    return is_subset_eq(gs.ret, ws.ret);
  }
  // 17. TypedDicts.
  if (auto r = typed_dict_rules(got, want)) return std::move(*r);
  // 18. Tensors, neural-network modules, data frames.
  if (auto r = frame_and_array_rules(got, want)) return std::move(*r);
  // 19. Dimensions against classes; parameter-specification components.
  if (auto r = dimension_class_rules(got, want)) return std::move(*r);
  // `P.args` is compared as the tuple type that the standard library table assigns to it, and
  // `P.kwargs` likewise as a dict.
  if (got.is(TypeKind::Args)) {
    return is_subset_eq(stdlib().param_spec_args_as_tuple().to_type(), want);
  }
  if (got.is(TypeKind::Kwargs)) {
    return is_subset_eq(stdlib().param_spec_kwargs_as_dict().to_type(), want);
  }
  // 20. Classes.
  if (auto r = class_rules(got, want)) return std::move(*r);
  // 21. By the kind of got.
  if (auto r = class_object_rules(got, want)) return std::move(*r);
  if (auto r = literal_and_special_rules(got, want)) return std::move(*r);
  // A generic source may choose its type arguments, so its parameters become fresh variables to be
  // solved against `want`.
  if (const ForallType *f = got.get_if<TypeKind::Forall>()) {
    return is_subset_forall(instantiate_fresh_forall(*f, want), want);
  }
  // A generic target may not choose: its body is compared with its own parameters still rigid, so
  // `got` has to work for any of them. `(int) -> int` does not fit `[T](T) -> T`, because T would
  // have to be accepted where `int` is expected.
  if (const ForallType *f = want.get_if<TypeKind::Forall>()) {
    return is_subset_eq(got, Forallable(f->body).as_type());
  }
  const Tuple *gt = got.get_if<TypeKind::Tuple>();
  const Tuple *wt = want.get_if<TypeKind::Tuple>();
  const IntTuple *gi = got.get_if<TypeKind::IntTuple>();
  const IntTuple *wi = want.get_if<TypeKind::IntTuple>();
  // The pairs come before the one-sided cases. By the time `tuple_to_other` is reached, `want` is
  // known to be neither a Tuple nor an IntTuple.
  if (gt && wt) return is_subset_tuple(*gt, *wt);
  if (gt && wi) return is_subset_tuple_to_int_tuple(*gt, *wi);
  if (gi && wi) return is_subset_int_tuple(*gi, *wi);
  if (gi && wt) return is_subset_int_tuple_to_tuple(*gi, *wt);
  if (gi) return is_subset_int_tuple_to_type(*gi, want);
  if (wi) return is_subset_type_to_int_tuple(got, *wi);
  if (gt) return tuple_to_other(*gt, want);
  // Parameter-specification forms.
  bool got_ellipsis = got.is(TypeKind::Ellipsis);
  bool want_ellipsis = want.is(TypeKind::Ellipsis);
  const Concatenate *gc = got.get_if<TypeKind::Concatenate>();
  const Concatenate *wc = want.get_if<TypeKind::Concatenate>();
  const ParamList *gl = got.get_if<TypeKind::ParamSpecValue>();
  const ParamList *wl = want.get_if<TypeKind::ParamSpecValue>();
  // `...` is compatible with a Concatenate or a parameter list in both directions, so it is
  // settled before the forms are compared piece by piece.
  if ((got_ellipsis && (wc || wl)) || ((gc || gl) && want_ellipsis)) return SubsetResult::ok();
  // A Concatenate is a known prefix followed by a parameter specification, a ParamSpecValue is a
  // fully known list. The four combinations differ in which side still has an open tail.
  if (gl && wc) return is_paramlist_subset_of_paramspec(gl->items(), wc->prefix, wc->param_spec);
  if (gc && wc) {
    return is_paramspec_subset_of_paramspec(gc->prefix, gc->param_spec, wc->prefix, wc->param_spec);
  }
  if (gc && wl) return is_paramspec_subset_of_paramlist(gc->prefix, gc->param_spec, wl->items());
  if (gl && wl) {
    // Whether the variadics are gradual is worked out from each list separately, as there is no
    // Function metadata to ask.
    return is_subset_param_list(gl->items(), wl->items(), params_are_gradual_variadic(gl->items()),
                                params_are_gradual_variadic(wl->items()));
  }
  // 22.
  return SubsetResult::other();
}

// Compares a tuple with something that is not a tuple form, such as `Sequence[object]`, by giving
// up positions and length: `tuple[int, str]` is checked as the class `tuple[int | str]`.
SubsetResult Subset::tuple_to_other(const Tuple &got, const Type &want) {
  // The tuple widened to tuple[E].
  auto as_class = [&](Type e) { return stdlib().tuple(std::move(e)).to_type(); };
  switch (got.kind()) {
  case Tuple::Kind::Concrete: {
    std::vector<Type> elts(got.elements().begin(), got.elements().end());
    return is_subset_eq(as_class(solver_->unions(std::move(elts), &answers())), want);
  }
  case Tuple::Kind::Unbounded:
    return is_subset_eq(as_class(got.element()), want);
  case Tuple::Kind::Unpacked: {
    std::vector<Type> elts(got.prefix().begin(), got.prefix().end());
    const Tuple *m = got.middle().get_if<TypeKind::Tuple>();
    const Quantified *q = got.middle().get_if<TypeKind::Quantified>();
    // A variadic type variable stands for elements of unknown types: one element of it joins
    // the others, as when the tuple's members are read. Compared whole against a class that
    // is no tuple, it would be taken for `object` and fail every nominal base of `tuple`.
    bool element_middle = true;
    // An unbounded middle adds its element type: `tuple[int, *tuple[str, ...], bytes]` gives the
    // elements `int`, `str` and `bytes`, so the class compared is `tuple[int | str | bytes]`.
    if (m && m->is_unbounded())
      elts.push_back(m->element());
    else if (q != nullptr && q->kind == QuantifiedKind::TypeVarTuple)
      elts.push_back(Type::make<TypeKind::ElementOfTypeVarTuple>(*q));
    else
      element_middle = false;
    elts.insert(elts.end(), got.suffix().begin(), got.suffix().end());
    SubsetResult r = is_subset_eq(as_class(solver_->unions(std::move(elts), &answers())), want);
    // A middle that gave no element is absent from the union just checked. It is therefore
    // compared with `want` separately, and both checks have to succeed.
    if (r.is_err() || element_middle) return r;
    return is_subset_eq(got.middle(), want);
  }
  }
  TORVANE_UNREACHABLE("bad tuple kind");
}

} // namespace torvane
