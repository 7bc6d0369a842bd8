// Call targets: what a callee's type resolves to before it is called, the report of a callee
// that is not callable, and the report of deprecated callees.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/call/bind_function.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/type_form/type_params.h"
#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/shapes/dimkit_ops.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt {

namespace {

// A lookup whose target is made in place (a call target is large to move).
CallTargetLookup ok_in_place(CallTarget::Kind kind, Type source, std::optional<Type> obj) {
  // No kind is assigned here, so this helper counts on a default-constructed lookup being the Ok
  // one. Everything is written through the box that `emplace` fills, and the lookup is returned as
  // one local.
  CallTargetLookup l;
  l.target.emplace();
  l.target->kind = kind;
  l.target->source = std::move(source);
  l.target->obj = std::move(obj);
  return l;
}

// A target of `kind` for one function of `source`, which the target keeps.
CallTargetLookup function_target(CallTarget::Kind kind, Type source, const Function &f,
                                 Arc<TParams> tparams = nullptr,
                                 std::optional<Type> obj = std::nullopt) {
  CallTargetLookup l = ok_in_place(kind, std::move(source), std::move(obj));
  // The target stores a raw pointer to `f`, which lives in the record that `source` holds. The
  // pointer stays good only while the target keeps `source`, and it relies on a move of a `Type`
  // handing that record on instead of relocating it.
  l.target->function = FunctionTarget{std::move(tparams), &f};
  return l;
}

// A target of `kind` for the items of an overload of `source`, which the target keeps.
CallTargetLookup overload_target(CallTarget::Kind kind, Type source, const Overload &ov,
                                 std::optional<Type> obj = std::nullopt) {
  CallTargetLookup l = ok_in_place(kind, std::move(source), std::move(obj));
  CallTarget &t = *l.target;
  t.overload_signatures = ov.signatures;
  // The address taken is that of the metadata itself, not of the member holding it. As with a
  // single function, it depends on the target's `source` keeping the overload alive.
  t.overload_metadata = &*ov.metadata;
  return l;
}

// Gives a bare target, for callers that collect several into a union. `rare_parts()` is touched
// only when there is a type variable, so `via_tvar()` tells a class reached through a variable
// from a plain one; `intersect_call_target` depends on that difference.
CallTarget class_target(ClassType cls, ConstructorKind kind, std::optional<Quantified> tvar) {
  CallTarget t;
  t.kind = CallTarget::Kind::Class;
  t.cls = std::move(cls);
  t.constructor_kind = kind;
  if (tvar) t.rare_parts().via_tvar = std::move(tvar);
  return t;
}

// A target made in place in its lookup's box.
CallTargetLookup class_lookup(ClassType cls, ConstructorKind kind, std::optional<Quantified> tvar) {
  CallTargetLookup l;
  l.target.emplace();
  CallTarget &t = *l.target;
  t.kind = CallTarget::Kind::Class;
  t.cls = std::move(cls);
  t.constructor_kind = kind;
  if (tvar) t.rare_parts().via_tvar = std::move(tvar);
  return l;
}

CallTargetLookup typed_dict_lookup(TypedDict td) {
  CallTargetLookup l;
  l.target.emplace();
  l.target->kind = CallTarget::Kind::TypedDict;
  l.target->rare_parts().typed_dict = std::move(td);
  return l;
}

// Does not collapse short lists: one member still gives a `Union` target with one member. Callers
// that want a lone target returned bare test the size themselves.
CallTarget union_target(std::vector<CallTarget> members) {
  CallTarget t;
  t.kind = CallTarget::Kind::Union;
  t.members = std::move(members);
  return t;
}

// Null type parameters mean the signature is not generic; `generic_call_target` fills them in
// afterwards when the callable was the body of a generic type.
CallTarget callable_target(Callable c) {
  CallTarget t;
  t.kind = CallTarget::Kind::Callable;
  t.callable = TargetWithTParams<Callable>{nullptr, std::move(c)};
  return t;
}

// Compares classes only and ignores type arguments, so a `C[int]` whose `__call__` is a `C[str]`
// counts as recursive. One matching member of a union is enough, and for an intersection the
// fallback is searched as well.
bool is_recursive_dunder_call_target(const Type &t, const Class &cls) {
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) return ct->cls() == cls;
  if (const auto *st = t.get_if<TypeKind::SelfType>()) return st->cls() == cls;
  if (const auto *u = t.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (is_recursive_dunder_call_target(m, cls)) return true;
    }
  }
  if (const auto *i = t.get_if<TypeKind::Intersect>()) {
    for (const Type &m : i->members) {
      if (is_recursive_dunder_call_target(m, cls)) return true;
    }
    return is_recursive_dunder_call_target(i->fallback, cls);
  }
  return false;
}

// The class type a tensor-shape bound member stands for at run time.
ClassType dimkit_member_class(AnswersSolver &s, const Type &member) {
  // A member is either a class already or a tuple, which is erased to `tuple[T, ...]` to get a
  // class that can be constructed. Any other form breaks the assumption of the callers and is
  // fatal.
  if (const auto *c = member.get_if<TypeKind::ClassType>()) return *c;
  if (const auto *t = member.get_if<TypeKind::Tuple>()) {
    Type erased = erase_tuple_type(s, *t);
    if (const auto *c = erased.get_if<TypeKind::ClassType>()) return *c;
  }
  TORVANE_FATAL("shape-extension upper-bound members materialize to builtin types, got `{}`",
                s.solver().for_display(member));
}

} // namespace

// Walks down the witness until it reaches something comparable with a class, and one matching
// branch is enough. For a `T` bound to `A | B` and a `cls` derived from `B`, the path is bound,
// union, `A` (no), `B` (yes).
bool constructor_witness_matches(AnswersSolver &s, const Type &witness, const ClassType &cls) {
  switch (witness.kind()) {
  case TypeKind::Quantified: {
    const Restriction &r = witness.get<TypeKind::Quantified>().restriction;
    switch (r.kind()) {
    case Restriction::Kind::Bound:
      return constructor_witness_matches(s, r.bound_type(), cls);
    case Restriction::Kind::Constraints:
      return std::any_of(r.constraint_list().begin(), r.constraint_list().end(),
                         [&](const Type &c) { return constructor_witness_matches(s, c, cls); });
    case Restriction::Kind::Dimkit:
      for (const Type &m : dimkit_upper_bound_members(r.dimkit_restriction(), s.stdlib())) {
        if (constructor_witness_matches(s, m, cls)) return true;
      }
      return false;
    // A variable without a restriction can stand for any class, so every `cls` matches.
    case Restriction::Kind::Unrestricted:
      return true;
    }
    return false;
  }
  case TypeKind::Union:
    for (const Type &m : witness.get<TypeKind::Union>().members) {
      if (constructor_witness_matches(s, m, cls)) return true;
    }
    return false;
  case TypeKind::ClassType:
  case TypeKind::SelfType: {
    const ClassType &k = witness.is(TypeKind::SelfType) ? witness.get<TypeKind::SelfType>()
                                                        : witness.get<TypeKind::ClassType>();
    // An ordinary class is decided from the inheritance graph alone, without looking at type
    // arguments: a witness `Base[int]` matches any subclass of `Base`. Only protocols need the
    // structural comparison below.
    if (!class_metadata(s, k.cls())->is_protocol()) {
      return s.queries().has_superclass(cls.cls(), k.cls());
    }
    // A structural check must not leave solutions behind in the solver.
    const std::vector<Type> reach{cls.to_type(), k.to_type()};
    // Both types go into `reach`, so variables inside the type arguments of either side are saved
    // before the comparison can solve them.
    VarSnapshot saved = s.solver().snapshot_reachable_vars(reach);
    Subset subset(s.solver(), TypeOrder(s.queries()));
    const bool ok = subset
                        .with_active_call_context(
                            CallContext{}, [&] { return subset.is_subset_eq(reach[0], reach[1]); })
                        .is_ok();
    // The restore runs after a successful comparison too, because only the yes or no is wanted.
    // Keeping the solutions would let this test influence the inference of the call being
    // resolved.
    s.solver().restore_vars(std::move(saved));
    return ok;
  }
  case TypeKind::Tuple:
    // Only the tuple class matters here; the element types of the witness are not compared.
    return s.queries().has_superclass(cls.cls(), s.stdlib().tuple(Type::any_implicit()).cls());
  case TypeKind::Any:
    return true;
  // A witness of any other form does not match, which leaves the `type[...]` member in
  // `intersect_call_target` as a target of its own.
  default:
    return false;
  }
}

// `as_call_target_impl`, with a failure naming `named` instead of the inner type it was found
// on. One local, returned on every path, so the lookup is made in the caller's place.
static CallTargetLookup call_target_naming(AnswersSolver &s, Type callee,
                                           const std::optional<Quantified> &tvar,
                                           const Type &named) {
  // Since nested resolutions each rename on the way out, the outermost callee wins: when a
  // `KwCall` wraps an instance without `__call__`, the failure names the `KwCall` type and not the
  // instance inside.
  CallTargetLookup l = as_call_target_impl(s, std::move(callee), tvar);
  l.name_error_type(named);
  return l;
}

// A generic callee other than a function or an alias: its body's target, generic over the
// callee's type parameters.
static CallTargetLookup generic_call_target(AnswersSolver &s, const ForallType &fa,
                                            const std::optional<Quantified> &tvar,
                                            const Type &named) {
  CallTargetLookup inner = call_target_naming(s, Forallable(fa.body).as_type(), tvar, named);
  if (!inner.is_ok()) return inner;
  CallTarget &t = *inner.target;
  // Only callable and function targets have a place for type parameters that this function fills.
  // A body that resolves to another kind comes back without them.
  if (t.kind == CallTarget::Kind::Callable) {
    t.callable->tparams = fa.tparams;
  } else if (t.kind == CallTarget::Kind::Function) {
    t.function.tparams = fa.tparams;
  }
  return inner;
}

// `type[X]` called: constructs `X` (or its bound, for a type variable).
static CallTargetLookup type_of_call_target(AnswersSolver &s, const Type &callee,
                                            const std::optional<Quantified> &tvar) {
  const Type &named = callee;
  const Type &inner = callee.wrapped();
  switch (inner.kind()) {
  case TypeKind::ClassType:
    // `TypeOfClass`, as opposed to `BareClassName`, records that the class was reached through a
    // value and not by its name. `check_instantiation` takes this kind, because its checks on
    // protocols and abstract classes concern calls by name.
    return class_lookup(inner.get<TypeKind::ClassType>(), ConstructorKind::TypeOfClass,
                        std::nullopt);
  case TypeKind::SelfType:
    return class_lookup(inner.get<TypeKind::SelfType>(), ConstructorKind::TypeOfSelf, std::nullopt);
  case TypeKind::ShapedArray:
    // `Tensor[[2, 3]]` as a value constructs its class; the shape rides in the class's
    // shape argument, so the instance made keeps it.
    return class_lookup(inner.get<TypeKind::ShapedArray>().base_class(),
                        ConstructorKind::TypeOfClass, std::nullopt);
  case TypeKind::Any:
    return CallTargetLookup::ok(CallTarget::any(inner.any_style()));
  case TypeKind::Tuple: {
    // `type(t)(...)` for a tuple value constructs the tuple class.
    Type erased = erase_tuple_type(s, inner.get<TypeKind::Tuple>());
    if (const ClassType *c = erased.get_if<TypeKind::ClassType>()) {
      return CallTargetLookup::ok(class_target(*c, ConstructorKind::TypeOfClass, std::nullopt));
    }
    return CallTargetLookup::error(named);
  }
  case TypeKind::TypedDict: {
    const TypedDict &td = inner.get<TypeKind::TypedDict>();
    if (td.is_anonymous()) {
      // An anonymous TypedDict's class at run time is `dict`.
      return CallTargetLookup::ok(class_target(
          s.stdlib().dict(s.stdlib().str().to_type(), s.queries().get_typed_dict_value_type(td)),
          ConstructorKind::TypeOfClass, std::nullopt));
    }
    return typed_dict_lookup(td);
  }
  case TypeKind::Union: {
    // `type[A | B]` is rewritten as `type[A] | type[B]` and resolved again, so the rule of the
    // `Union` case applies: one member that cannot be called fails the whole. The failure still
    // names `type[A | B]`.
    std::vector<Type> members;
    for (const Type &m : inner.get<TypeKind::Union>().members) members.push_back(type_of(m));
    return call_target_naming(s, s.solver().unions(std::move(members), &s.queries()), tvar, named);
  }
  case TypeKind::Intersect: {
    const Intersect &i = inner.get<TypeKind::Intersect>();
    // The fallback is wrapped along with the members so that the rewritten type is a complete
    // intersection, although resolving the call looks at the members only.
    std::vector<Type> members;
    for (const Type &m : i.members) members.push_back(type_of(m));
    return call_target_naming(
        s, s.solver().heap().mk_intersect(std::move(members), type_of(i.fallback)), tvar, named);
  }
  case TypeKind::Quantified: {
    const Quantified &q = inner.get<TypeKind::Quantified>();
    // For a variable bound to a class, the bound is what gets constructed, while `q` is kept
    // beside it so that later steps can tell the call was made through the variable. Bounds of
    // other forms fall through to the signatures below.
    if (q.restriction.kind() == Restriction::Kind::Bound &&
        q.restriction.bound_type().is(TypeKind::ClassType)) {
      return CallTargetLookup::ok(class_target(
          q.restriction.bound_type().get<TypeKind::ClassType>(), ConstructorKind::TypeOfClass, q));
    }
    if (q.restriction.kind() == Restriction::Kind::Dimkit) {
      std::vector<CallTarget> targets;
      for (const Type &m :
           dimkit_upper_bound_members(q.restriction.dimkit_restriction(), s.stdlib())) {
        targets.push_back(class_target(dimkit_member_class(s, m), ConstructorKind::TypeOfClass, q));
      }
      // With one member the class target is returned bare; with several, the call has to hold for
      // each class the variable may stand for.
      if (targets.size() == 1) return CallTargetLookup::ok(std::move(targets.front()));
      return CallTargetLookup::ok(union_target(std::move(targets)));
    }
    // Nothing is known of the class beyond `object`, so the call takes no arguments and gives the
    // variable itself: with `cls: type[T]`, `cls()` fits the empty parameter list and `cls(1)`
    // does not.
    if (!q.restriction.is_restricted()) {
      return CallTargetLookup::ok(callable_target(Callable::list({}, inner)));
    }
    // Constrained variables, and those whose bound is not a plain class, end here. The parameters
    // are left open and the result is the variable, so with `T` constrained to `int` and `str`, a
    // call of `type[T]` takes any arguments and gives `T`.
    return CallTargetLookup::ok(callable_target(Callable::ellipsis(inner)));
  }
  default:
    return CallTargetLookup::error(named);
  }
}

// A type variable called: through its bound or each of its constraints.
static CallTargetLookup quantified_call_target(AnswersSolver &s, const Type &callee) {
  const Type &named = callee;
  const Quantified &q = callee.get<TypeKind::Quantified>();
  // These stand for a parameter list or a run of types and not for the type of one value, so there
  // is nothing to call.
  if (q.kind == QuantifiedKind::ParamSpec || q.kind == QuantifiedKind::TypeVarTuple) {
    return CallTargetLookup::error(named);
  }
  const Restriction &r = q.restriction;
  if (r.kind() == Restriction::Kind::Bound) {
    // Each member is resolved with a copy of the variable narrowed to that member: for `T` bound
    // to `A | B`, the `__call__` of `A` is read with `T` bound to `A`, then that of `B` with `T`
    // bound to `B`. Without the copy, `self` would still stand for the whole union while one
    // member's method is read.
    if (const auto *u = r.bound_type().get_if<TypeKind::Union>()) {
      std::vector<CallTarget> targets;
      for (const Type &m : u->members) {
        Quantified one = q;
        one.restriction = Restriction::bound(m);
        CallTargetLookup l = as_call_target_impl(s, m, one);
        // One member that cannot be called fails the variable as a whole. Unlike the plain `Union`
        // case, the targets found so far are dropped.
        if (!l.is_ok()) return CallTargetLookup::error(named);
        targets.push_back(std::move(*l.target));
      }
      return CallTargetLookup::ok(union_target(std::move(targets)));
    }
    return call_target_naming(s, r.bound_type(), q, named);
  }
  if (r.kind() == Restriction::Kind::Dimkit) {
    return call_target_naming(
        s, dimkit_upper_bound(r.dimkit_restriction(), s.stdlib(), s.solver().heap()), q, named);
  }
  if (r.kind() == Restriction::Kind::Constraints) {
    std::vector<CallTarget> targets;
    for (const Type &c : r.constraint_list()) {
      // Narrowed as for a union bound, but by a constraint list of one: `T` constrained to `A` and
      // `B` is tried as `T` constrained to `A`, then to `B`. The result stays a `Union` target
      // even for a single constraint.
      Quantified one = q;
      one.restriction = Restriction::constraints({c});
      CallTargetLookup l = as_call_target_impl(s, c, one);
      if (!l.is_ok()) return CallTargetLookup::error(named);
      targets.push_back(std::move(*l.target));
    }
    return CallTargetLookup::ok(union_target(std::move(targets)));
  }
  // An unrestricted variable is known only as an `object`, which has no `__call__`.
  return CallTargetLookup::error(named);
}

// The callable members of an intersection (the fallback plays no part). A `type[T]` or
// `type[Self]` member that vouches for a class member is folded into that class's target as a
// constructor witness instead of being called on its own.
static CallTargetLookup intersect_call_target(AnswersSolver &s, const Type &callee,
                                              const std::optional<Quantified> &tvar) {
  std::vector<Type> types;
  std::vector<CallTarget> targets;
  for (const Type &m : callee.get<TypeKind::Intersect>().members) {
    CallTargetLookup l = as_call_target_impl(s, m, tvar);
    // A member that cannot be called is skipped instead of failing the lookup, because a value of
    // an intersection has all its members' types and one callable member is enough.
    if (!l.is_ok()) continue;
    targets.push_back(std::move(*l.target));
    types.push_back(m);
  }
  // `types`, `targets`, `witnesses` and `folded` run in parallel: index `i` speaks of the same
  // callable member in each. Skipped members are in none of them, so these indexes are not
  // positions in the intersection.
  std::vector<std::vector<Type>> witnesses(targets.size());
  std::vector<bool> folded(targets.size(), false);
  for (size_t w = 0; w < targets.size(); ++w) {
    if (!types[w].is(TypeKind::Type)) continue;
    const Type &witness = types[w].wrapped();
    if (!witness.is(TypeKind::Quantified) && !witness.is(TypeKind::SelfType)) continue;
    for (size_t c = 0; c < targets.size(); ++c) {
      const CallTarget &t = targets[c];
      // A class reached through a type variable or `Self` cannot receive witnesses. These are the
      // very forms a witness has, so a folded member never holds witnesses itself and dropping it
      // below loses nothing.
      if (c == w || t.kind != CallTarget::Kind::Class || t.via_tvar() != nullptr ||
          t.constructor_kind == ConstructorKind::TypeOfSelf) {
        continue;
      }
      if (!constructor_witness_matches(s, witness, *t.cls)) continue;
      // The search goes on after a match, so a witness is recorded on each class target it vouches
      // for. For `type[C] & type[T]` with `T` bound to a base of `C`, `w` is 1 and `c` is 0: `T`
      // joins `witnesses[0]` and member 1 is marked as folded.
      witnesses[c].push_back(witness);
      folded[w] = true;
    }
  }
  CallTarget t;
  t.kind = CallTarget::Kind::Intersect;
  CallTargetRare &rare = t.rare_parts();
  for (size_t i = 0; i < targets.size(); ++i) {
    if (folded[i]) continue;
    // The three lists are pushed together, so entry `i` of the member types and of the witnesses
    // belongs to `members[i]`.
    t.members.push_back(std::move(targets[i]));
    rare.member_types.push_back(std::move(types[i]));
    rare.member_witnesses.push_back(std::move(witnesses[i]));
  }
  if (t.members.empty()) return CallTargetLookup::error(callee);
  // A lone member is unwrapped only when it has no witnesses, since those are stored in the
  // intersection's rare parts. `type[C] & type[T]` folded to one member therefore remains an
  // `Intersect` target; unwrapping it would forget `T`.
  if (t.members.size() == 1 && rare.member_witnesses.front().empty()) {
    return CallTargetLookup::ok(std::move(t.members.front()));
  }
  return CallTargetLookup::ok(std::move(t));
}

CallTargetLookup as_call_target_impl(AnswersSolver &s, Type callee,
                                     std::optional<Quantified> tvar) {
  // `callee` itself is never changed; errors name it.
  const Type &named = callee;
  // Kinds that carry a signature or a class become a target at once; the others are unwrapped one
  // layer and resolved again, with `tvar` handed down until a `__call__` is read. `named` refers
  // to `callee` itself, so a case that moves `callee` into its target must return directly and not
  // name it afterwards.
  switch (callee.kind()) {
  case TypeKind::Function: {
    const Function &f = callee.get<TypeKind::Function>();
    return function_target(CallTarget::Kind::Function, std::move(callee), f);
  }
  case TypeKind::Callable:
    return CallTargetLookup::ok(callable_target(callee.get<TypeKind::Callable>()));
  case TypeKind::Overload: {
    const Overload &ov = callee.get<TypeKind::Overload>();
    return overload_target(CallTarget::Kind::FunctionOverload, std::move(callee), ov);
  }
  case TypeKind::BoundMethod: {
    const BoundMethod &bm = callee.get<TypeKind::BoundMethod>();
    // The object is copied out first because `callee`, which contains it, is moved into the target
    // in the same call.
    Type obj = bm.obj;
    switch (bm.func.kind()) {
    case BoundMethodType::Kind::Function:
      return function_target(CallTarget::Kind::BoundMethod, std::move(callee), bm.func.function(),
                             nullptr, std::move(obj));
    case BoundMethodType::Kind::Forall: {
      // Without type parameters it is called as a plain method.
      const Forall<Function> &g = bm.func.forall();
      Arc<TParams> tparams = g.tparams && !g.tparams->empty() ? g.tparams : nullptr;
      return function_target(CallTarget::Kind::BoundMethod, std::move(callee), g.body,
                             std::move(tparams), std::move(obj));
    }
    case BoundMethodType::Kind::Overload:
      return overload_target(CallTarget::Kind::BoundMethodOverload, std::move(callee),
                             bm.func.overload(), std::move(obj));
    }
    TORVANE_UNREACHABLE("bad bound method");
  }
  case TypeKind::Forall: {
    const ForallType &fa = callee.get<TypeKind::Forall>();
    if (fa.body.kind() == Forallable::Kind::TypeAlias) {
      // A generic alias called without type arguments: its parameters never leak into the
      // instance.
      std::optional<Type> value = bare_alias_value(s, fa);
      if (!value) return CallTargetLookup::error(named);
      // A plain value of type `type[A | B]` can be called, but an alias of a union names the union
      // object, which Python does not let one call. The test has to come before the recursion,
      // where both look alike.
      if (value->is(TypeKind::Type) && value->wrapped().is_union()) {
        return CallTargetLookup::error(named);
      }
      return call_target_naming(s, std::move(*value), tvar, named);
    }
    if (fa.body.kind() == Forallable::Kind::Function) {
      const Function &f = fa.body.function();
      // The parameters are copied before `callee` moves, while `fa` is still reached through it.
      // `f` needs no copy: the target keeps the record it lives in.
      Arc<TParams> tparams = fa.tparams;
      return function_target(CallTarget::Kind::Function, std::move(callee), f, std::move(tparams));
    }
    return generic_call_target(s, fa, tvar, named);
  }
  case TypeKind::ClassDef: {
    Class cls(callee.shared_record<TypeKind::ClassDef>());
    Arc<TParams> tparams = class_tparams(s, cls, NullTParams::Keep);
    std::vector<Type> args;
    // A class called by its bare name receives its own type parameters as arguments: with
    // parameters `K` and `V`, `C(...)` constructs `C[K, V]`, whose arguments are left for
    // `construct_class` to solve.
    for (const Quantified &q : *tparams) args.push_back(q.to_type());
    TArgs targs = tparams->size() == 0 ? TArgs() : TArgs::make(tparams, std::move(args));
    // TypedDict classes construct dictionaries.
    if (class_metadata(s, cls)->is_typed_dict()) {
      return typed_dict_lookup(TypedDict(cls, std::move(targs)));
    }
    return class_lookup(ClassType(cls, std::move(targs)), ConstructorKind::BareClassName, {});
  }
  case TypeKind::ClassType:
  case TypeKind::SelfType: {
    const bool is_self = callee.is(TypeKind::SelfType);
    const ClassType &ct =
        is_self ? callee.get<TypeKind::SelfType>() : callee.get<TypeKind::ClassType>();
    // `instance_dunder_call` prefers a type variable to `Self` when it has both, so an outer
    // variable is dropped here; otherwise `self` would be read as that variable.
    const std::optional<Quantified> via = is_self ? std::nullopt : tvar;
    std::optional<Type> call = instance_dunder_call(s, ct, via, is_self);
    if (call) {
      // When the `__call__` of `C` is itself an instance of `C`, resolving it would return to this
      // case without end. The answer is a circular lookup, which gets its own message in
      // `resolve_call_target_or_error`.
      if (is_recursive_dunder_call_target(*call, ct.cls())) {
        return CallTargetLookup::circular(named);
      }
      return call_target_naming(s, *call, via, named);
    }
    // With an `Any` among its bases, a class may inherit a `__call__` that cannot be seen, so the
    // call is let through as `Any`. This comes after the lookup so that a `__call__` that was
    // found takes precedence.
    if (class_metadata(s, ct.cls())->has_base_any) {
      return CallTargetLookup::ok(CallTarget::any(AnyStyle::Implicit));
    }
    return CallTargetLookup::error(named);
  }
  case TypeKind::NNModule: {
    std::optional<Type> call =
        instance_dunder_call(s, callee.get<TypeKind::NNModule>().cls, std::nullopt, false);
    if (!call) return CallTargetLookup::error(named);
    return call_target_naming(s, *call, std::nullopt, named);
  }
  case TypeKind::Overloaded: {
    // Each member as a function type (bound ones bound eagerly), then combined.
    std::vector<Type> members;
    for (const Type &m : callee.get<TypeKind::Overloaded>()) {
      CallTargetLookup l = as_call_target_impl(s, m, std::nullopt);
      if (!l.is_ok()) return CallTargetLookup::error(named);
      // A member that resolves to a class, a union or another target without a single signature
      // has no function form, and the whole callee is then refused.
      std::optional<Type> t = overloaded_member_type(s, *l.target);
      if (!t) return CallTargetLookup::error(named);
      members.push_back(std::move(*t));
    }
    std::optional<Type> combined = combine_overload_results(std::move(members), s.solver().heap());
    TORVANE_CHECK(combined.has_value(), "an overloaded type is never empty");
    return call_target_naming(s, std::move(*combined), std::nullopt, named);
  }
  case TypeKind::Type:
    return type_of_call_target(s, callee, tvar);
  case TypeKind::Union: {
    std::vector<CallTarget> found;
    const auto &members = callee.get<TypeKind::Union>().members;
    for (const Type &m : members) {
      CallTargetLookup l = as_call_target_impl(s, m, tvar);
      if (l.is_ok()) found.push_back(std::move(*l.target));
    }
    // The members that did resolve travel with the failure: for a union of a function and an
    // `int`, the lookup is an error that names the union and carries the function's target.
    if (found.size() < members.size()) return CallTargetLookup::error(named, std::move(found));
    if (found.size() == 1) return CallTargetLookup::ok(std::move(found.front()));
    return CallTargetLookup::ok(union_target(std::move(found)));
  }
  case TypeKind::Quantified:
    return quantified_call_target(s, callee);
  case TypeKind::Var: {
    const Var v = callee.var_value();
    // The guard lives until the end of this case, so it also covers the nested resolution. A
    // variable met again while it is being resolved gets no guard and is reported as not callable
    // instead of recursing forever.
    std::optional<Recurser::Guard> guard = s.solver().recurse(v, s.recurser());
    if (!guard) return CallTargetLookup::error(named);
    return call_target_naming(s, s.solver().force_var(v), tvar, named);
  }
  case TypeKind::KwCall:
    return call_target_naming(s, callee.get<TypeKind::KwCall>().return_ty, tvar, named);
  case TypeKind::Any:
    return CallTargetLookup::ok(CallTarget::any(callee.any_style()));
  case TypeKind::TypeAlias: {
    std::optional<TypeAlias> alias = s.queries().get_type_alias(callee.get<TypeKind::TypeAlias>());
    if (!alias) return CallTargetLookup::error(named);
    Type value = type_alias_value(s, *alias);
    // A union alias cannot be instantiated.
    if (value.is(TypeKind::Type) && value.wrapped().is_union()) {
      return CallTargetLookup::error(named);
    }
    return call_target_naming(s, std::move(value), tvar, named);
  }
  case TypeKind::UntypedAlias: {
    // A value whose type an alias names (an alias mentioning another one keeps it so): called
    // as the type the alias stands for. An alias met again inside its own expansion (a cycle
    // through other modules) is not callable.
    static thread_local std::vector<Type> expanding;
    // The whole stack is searched, not just its top, so longer cycles are caught: `A` expands to
    // `B`, `B` expands to `A`, and the second `A` is found under `B`. The naming on the way out
    // makes the failure speak of the first `A`.
    if (std::find(expanding.begin(), expanding.end(), callee) != expanding.end()) {
      return CallTargetLookup::error(named);
    }
    expanding.push_back(callee);
    CallTargetLookup l = call_target_naming(s, s.queries().untype_alias(callee), tvar, named);
    expanding.pop_back();
    return l;
  }
  case TypeKind::Literal:
    // An enum member is called as an instance of its enum class, which may define `__call__`.
    // Literals of other kinds are never callable.
    if (const Lit &lit = callee.get<TypeKind::Literal>().value; lit.kind() == Lit::Kind::Enum) {
      return call_target_naming(s, lit.as_enum().cls.to_type(), tvar, named);
    }
    return CallTargetLookup::error(named);
  case TypeKind::Intersect:
    return intersect_call_target(s, callee, tvar);
  case TypeKind::DataFrame:
    // A frame or series is called as an instance of its class.
    return call_target_naming(s, callee.get<TypeKind::DataFrame>().underlying.to_type(), tvar,
                              named);
  case TypeKind::Series:
    return call_target_naming(s, callee.get<TypeKind::Series>().underlying.to_type(), tvar, named);
  case TypeKind::ShapedArray:
    // A tensor is called as an instance of its class (its `__call__`).
    return call_target_naming(s, callee.get<TypeKind::ShapedArray>().base_class().to_type(), tvar,
                              named);
  default:
    return CallTargetLookup::error(named);
  }
}

// Reports nothing. A circular `__call__` counts as not resolving, and so does a union in which
// just some of the members can be called.
bool resolves_as_call_target(AnswersSolver &s, Type callee) {
  return as_call_target_impl(s, std::move(callee), std::nullopt).kind == CallTargetLookup::Kind::Ok;
}

std::optional<Type> instance_dunder_call(AnswersSolver &s, const ClassType &cls,
                                         const std::optional<Quantified> &tvar,
                                         bool self_instance) {
  static const Name kCall("__call__");
  std::optional<ClassAttribute> view;
  // The member is taken from the class and viewed through an instance of the variable or of
  // `Self`, since `instance_attribute_view` is given only the class and has no way to learn of
  // either.
  if (tvar || self_instance) {
    std::optional<WithDefiningClass> m = get_class_member(s, cls.cls(), kCall);
    if (!m) return std::nullopt;
    // `self` in `__call__` stands for the type variable (or `Self`) the call is made on.
    view = as_instance_attribute(s, kCall, m->field(),
                                 tvar ? Instance::of_quantified(*tvar, cls)
                                      : Instance::of_self_type(cls));
  } else {
    view = instance_attribute_view(s, cls, kCall);
  }
  if (!view) return std::nullopt;
  // Reading the member never reports here; a refused read means there is nothing to call.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  // The empty range is harmless because the collector never reports. The reason for a refusal is
  // lost here, which is why `resolve_call_target_or_error` reads the attribute again.
  return resolve_get_class_attr(s, *view, kCall, py::TextRange{}, dropped, nullptr).ty;
}

std::optional<Type> overloaded_member_type(AnswersSolver &s, const CallTarget &t) {
  auto bind = [&](Type func, const Type &obj) -> std::optional<Type> {
    // `func` must be a function, an overload or a generic function. The two helpers below produce
    // just these forms, so the last branch can take the `Forall` without a test.
    BoundMethod bm{obj, [&]() -> BoundMethodType {
                     if (const auto *f = func.get_if<TypeKind::Function>()) return *f;
                     if (const auto *o = func.get_if<TypeKind::Overload>()) return *o;
                     const ForallType &fa = func.get<TypeKind::Forall>();
                     return Forall<Function>{fa.tparams, fa.body.function()};
                   }()};
    return bind_method_to_object(s, bm, [&](const Type &got, const Type &want) {
      Subset subset(s.solver(), TypeOrder(s.queries()));
      return subset.is_subset_eq(got, want).is_ok();
    });
  };
  auto function_type = [](const FunctionTarget &f) {
    // Null and empty type parameters are treated alike, so a function without any is never wrapped
    // as a generic one.
    if (f.tparams && !f.tparams->empty()) return Forallable(*f.function).forall(f.tparams);
    return f.function->to_type();
  };
  auto overload_type = [&]() {
    std::vector<OverloadType> sigs;
    sigs.reserve(t.overload_signatures.size());
    // The target holds the signatures apart from their shared metadata, so each overload is
    // rebuilt by its index, in the order of the original, before the whole is put together again.
    for (size_t i = 0; i < t.overload_signatures.size(); ++i) {
      sigs.push_back(t.overload_function(i).into_overload_type());
    }
    return Overload(std::move(sigs), *t.overload_metadata).to_type();
  };
  switch (t.kind) {
  case CallTarget::Kind::Callable:
    if (t.callable->tparams && !t.callable->tparams->empty()) {
      return Forallable(t.callable->target).forall(t.callable->tparams);
    }
    return t.callable->target.to_type();
  case CallTarget::Kind::Function:
    return function_type(t.function);
  case CallTarget::Kind::BoundMethod:
    // The object is read without a test: `as_call_target_impl` sets it on each bound target it
    // makes, and a target built elsewhere must do the same.
    return bind(function_type(t.function), *t.obj);
  case CallTarget::Kind::FunctionOverload:
    return overload_type();
  case CallTarget::Kind::BoundMethodOverload:
    return bind(overload_type(), *t.obj);
  default:
    return std::nullopt;
  }
}

CallTargetLookup resolve_call_target_or_error(AnswersSolver &s, const Type &callee,
                                              const Name *method, py::TextRange range,
                                              error::ErrorCollector &errors,
                                              const ErrorContextFn *context) {
  // Every path hands back `l` itself: a call target is large to move.
  CallTargetLookup l = as_call_target_impl(s, callee, std::nullopt);
  if (l.is_ok()) return l;
  // A failure is reported here and answers the Any target.
  auto error_target = [&l] { l.target.emplace(CallTarget::any(AnyStyle::Error)); };
  if (l.kind == CallTargetLookup::Kind::CircularCall) {
    with_error_context(errors.builder(range, ErrorKind::NotCallable,
                                      fmt::format("`__call__` on `{}` resolves back to the same "
                                                  "type, creating infinite recursion at runtime",
                                                  s.solver().for_display(l.ty))),
                       context)
        .emit();
    // Only the target is replaced. The lookup's kind and type still tell of the failure, so a
    // caller can go on with the `Any` target and also see that the callee was refused.
    error_target();
    return l;
  }
  // A `__call__` that proxies a missing method: say which target is missing.
  const ClassType *inst = l.ty.get_if<TypeKind::ClassType>();
  if (inst == nullptr) inst = l.ty.get_if<TypeKind::SelfType>();
  // Only a failure that names an instance can have this cause. One that names a union, an alias or
  // another wrapper goes straight to the general message.
  if (inst != nullptr) {
    static const Name kCall("__call__");
    std::optional<ClassAttribute> view = instance_attribute_view(s, *inst, kCall);
    if (view && view->kind == ClassAttribute::Kind::NoAccess && view->no_access &&
        view->no_access->kind == NoAccessReason::Kind::ProxyTargetUnresolved) {
      errors.builder(range, ErrorKind::NoAccess, view->no_access->to_error_msg(kCall)).emit();
      error_target();
      return l;
    }
  }
  // With `method` set to `run` and a callee of type `int`, the message reads "Expected `run` to be
  // a callable, got `int`"; without a method it begins with "Expected a callable".
  std::string lead = method != nullptr ? fmt::format("Expected `{}` to be a callable", *method)
                                       : std::string("Expected a callable");
  with_error_context(
      errors.builder(range, ErrorKind::NotCallable,
                     fmt::format("{}, got `{}`", lead, s.solver().for_display(l.ty))),
      context)
      .emit();
  error_target();
  return l;
}

void report_call_deprecation(AnswersSolver &s, const CallTarget &target, py::TextRange range,
                             error::ErrorCollector &errors, const ErrorContextFn *context) {
  const FuncMetadata *md = target.function_metadata();
  if (md == nullptr) return;
  const Deprecation *dep = md->flags.deprecation.get();
  if (dep == nullptr) return;
  // The context only words the headline: the error stays a deprecation, which a file may turn
  // off.
  auto msg = [&] { return fmt::format("`{}` is deprecated", md->kind.format(s.module().name())); };
  // The headline is built in a callback, so the formatting can be left undone. With a context the
  // headline is the context's text, and the deprecation message is added as a detail further down.
  error::ErrorBuilder plain = errors.builder_with(range, ErrorKind::Deprecated, [&] {
    return context != nullptr ? (*context)().format() : msg();
  });
  // When the builder does not want text, the details are not built, but the error is still
  // emitted.
  if (!plain.formats()) {
    std::move(plain).emit();
    return;
  }
  error::ErrorBuilder b =
      context != nullptr ? std::move(plain).with_detail(msg()) : std::move(plain);
  if (std::optional<std::string> detail = dep->as_error_detail()) {
    std::move(b).with_detail(*detail).emit();
  } else {
    std::move(b).emit();
  }
}

// The verdict of `is_subset` is discarded: the test runs for its effect of solving the method's
// type parameters from the object, and a mismatch does not by itself stop the binding. An empty
// result comes from `bind_boundmethod` alone.
std::optional<Type> bind_method_to_object(AnswersSolver &s, const BoundMethod &bm,
                                          SubsetTest is_subset) {
  SolvingContextQueries cx(s);
  return torvane::bind_boundmethod(
      cx, bm, [&](const Type &obj, const Type &self_param) { (void)is_subset(obj, self_param); });
}

// Answers the type that a failed lookup names, for callers that word their own message, and
// nothing when the callee resolves. A circular `__call__` also counts as a failure here.
std::optional<Type> uncallable_type(AnswersSolver &s, const Type &callee) {
  CallTargetLookup target = as_call_target_impl(s, callee, std::nullopt);
  if (target.is_ok()) return std::nullopt;
  return std::move(target.ty);
}

} // namespace torvane::alt
