// Finalization of free type parameters at scope boundaries, forcing of pending shape-language
// calls, and the combination of overload results.

#include "types/boundary.h"

#include "types/all.h"
#include "types/heap.h"
#include "types/internal/compare.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>

namespace torvane {
namespace {

// Rewrites the argument list of a class type (or class-based typed dict), copying the shared
// payload only when an argument changed.
void rewrite_args(Type &t, FunctionRef<void(Type &)> f) {
  const TArgs &targs = t.is(TypeKind::ClassType) ? t.get<TypeKind::ClassType>().targs()
                                                 : t.get<TypeKind::TypedDict>().args();
  if (targs.empty()) return;
  boost::container::small_vector<Type, 4> args(targs.args().begin(), targs.args().end());
  bool changed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    f(args[i]);
    changed = changed || !args[i].same_word(targs.args()[i]);
  }
  if (!changed) return;
  // The new list is complete before any mutable access to t: targs refers into t's own payload,
  // which the assignment below overwrites.
  Arc<TParams> ps = targs.tparams();
  TArgs fresh = TArgs::make(std::move(ps), std::vector<Type>(args.begin(), args.end()));
  if (t.is(TypeKind::ClassType)) {
    t.get_mut<TypeKind::ClassType>().targs_mut() = std::move(fresh);
  } else {
    t.get_mut<TypeKind::TypedDict>().args_mut() = std::move(fresh);
  }
}

bool is_class_typed_dict(const Type &t) {
  return t.is(TypeKind::TypedDict) && !t.get<TypeKind::TypedDict>().is_anonymous();
}

// Literals and Self are leaves here. A class type or class-based typed dict is entered through its
// type arguments alone; other kinds pass on all that recurse visits. The mutable counterpart below
// must keep the same cases, or a read-only search and a rewrite would disagree on which types they
// reach.
void recurse_type_variable_positions(const Type &t, FunctionRef<void(const Type &)> f) {
  switch (t.kind()) {
  case TypeKind::Literal:
  case TypeKind::SelfType:
    return;
  case TypeKind::ClassType:
    t.get<TypeKind::ClassType>().targs().recurse(f);
    return;
  default:
    if (is_class_typed_dict(t)) {
      t.get<TypeKind::TypedDict>().args().recurse(f);
      return;
    }
    recurse(t, f);
  }
}

// Matches by value, not by address, so a copy of a declared parameter counts as in scope.
// Finalization depends on this: the declared copy has needs_finalization cleared while an
// occurrence in the body may still have it set.
bool in_scope(const ScopeRefs &s, const Quantified &q) {
  return std::any_of(s.begin(), s.end(), [&](const Quantified *x) { return *x == q; });
}
bool in_scope(const ScopeCopies &s, const Quantified &q) {
  return std::any_of(s.begin(), s.end(), [&](const Quantified &x) { return x == q; });
}

// Kinds at which the forcing of shape-language calls stops: calls inside them stay pending. Forall
// counts whatever its body is, a type alias included.
bool is_function_like(const Type &t) {
  switch (t.kind()) {
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
  case TypeKind::Forall:
    return true;
  default:
    return false;
  }
}

// Read-only scoped walk pieces.
void ro_generic_function(const Forall<Function> &g, ScopeRefs &s,
                         FunctionRef<void(const Type &, ScopeRefs &)> f) {
  size_t before = s.size();
  // All parameters enter the scope before the contents of the first one are visited, so a
  // parameter that mentions a sibling from the same list is not taken for a free one. The resize
  // at the end restores the caller's scope.
  for (const auto &q : *g.tparams) s.push_back(&q);
  for (const auto &q : *g.tparams) q.recurse([&](const Type &c) { f(c, s); });
  g.body.recurse([&](const Type &c) { f(c, s); });
  s.resize(before);
}

void ro_overload(const Overload &o, ScopeRefs &s, FunctionRef<void(const Type &, ScopeRefs &)> f) {
  for (const auto &sig : o.signatures) {
    switch (sig.kind()) {
    case OverloadType::Kind::Function:
      sig.function().recurse([&](const Type &c) { f(c, s); });
      break;
    case OverloadType::Kind::Forall:
      ro_generic_function(sig.forall(), s, f);
      break;
    }
  }
  // Metadata is visited after the signature scopes are popped, so a parameter declared by one
  // signature is not in scope here, nor in the next signature.
  o.metadata->recurse([&](const Type &c) { f(c, s); });
}

// Mutable scoped walk pieces.
void mut_generic_function(Forall<Function> &g, ScopeCopies &s,
                          FunctionRef<void(Type &, ScopeCopies &)> f) {
  size_t before = s.size();
  // The scope holds copies because this walk rewrites types while the stack is in use. Unlike the
  // read-only walk, it leaves the contents of the parameters themselves as they are and rewrites
  // the body alone.
  for (const auto &q : *g.tparams) s.push_back(q);
  g.body.recurse_mut([&](Type &c) { f(c, s); });
  s.resize(before);
}

void mut_overload(Overload &o, ScopeCopies &s, FunctionRef<void(Type &, ScopeCopies &)> f) {
  for (auto &sig : o.signatures) {
    switch (sig.kind()) {
    case OverloadType::Kind::Function:
      sig.function_mut().recurse_mut([&](Type &c) { f(c, s); });
      break;
    case OverloadType::Kind::Forall:
      mut_generic_function(sig.forall_mut(), s, f);
      break;
    }
  }
  o.metadata->recurse_mut([&](Type &c) { f(c, s); });
}

} // namespace

void recurse_type_variable_positions_mut(Type &t, FunctionRef<void(Type &)> f) {
  switch (t.kind()) {
  case TypeKind::Literal:
  case TypeKind::SelfType:
    return;
  case TypeKind::ClassType:
    rewrite_args(t, f);
    return;
  default:
    if (is_class_typed_dict(t)) {
      rewrite_args(t, f);
      return;
    }
    rewrite_children(t, f);
  }
}

// Works from the outside in: f changes a node first, and the walk then enters whatever f left
// there. An f that turns T into list[T] would therefore meet the inner T again and never finish;
// replacements must not contain what f replaces.
void transform_types_in_type_variable_positions(Type &t, FunctionRef<void(Type &)> f) {
  f(t);
  recurse_type_variable_positions_mut(
      t, [&](Type &c) { transform_types_in_type_variable_positions(c, f); });
}

// Takes a single step: f receives the direct children of t together with the parameters in scope
// at each. To go deeper, f calls back with the stack it was given. The stack has its old length
// again on return, so one stack serves a whole walk.
void recurse_with_type_parameter_scopes(const Type &t, ScopeRefs &s,
                                        FunctionRef<void(const Type &, ScopeRefs &)> f) {
  auto plain = [&](const Type &c) { f(c, s); };
  switch (t.kind()) {
  case TypeKind::Forall: {
    const ForallType &g = t.get<TypeKind::Forall>();
    size_t before = s.size();
    for (const auto &q : *g.tparams) s.push_back(&q);
    for (const auto &q : *g.tparams) q.recurse(plain);
    recurse(g.body, plain);
    s.resize(before);
    return;
  }
  case TypeKind::Overload:
    ro_overload(t.get<TypeKind::Overload>(), s, f);
    return;
  case TypeKind::BoundMethod: {
    const BoundMethod &b = t.get<TypeKind::BoundMethod>();
    // The receiver is visited before the method's own type parameters are pushed, since they do
    // not bind anything in it.
    f(b.obj, s);
    switch (b.func.kind()) {
    case BoundMethodType::Kind::Function:
      b.func.function().recurse(plain);
      return;
    case BoundMethodType::Kind::Forall:
      ro_generic_function(b.func.forall(), s, f);
      return;
    case BoundMethodType::Kind::Overload:
      ro_overload(b.func.overload(), s, f);
      return;
    }
    return;
  }
  case TypeKind::TypeLevelDslCall: {
    const TypeLevelDslCall &call = t.get<TypeKind::TypeLevelDslCall>();
    for (const auto &a : call.args) f(a, s);
    if (call.function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) {
      const MapIntTuples &m = call.function.map();
      // The mapper's parameter binds its body alone. Its own contents are visited before the push,
      // and the source after the pop, so an equal parameter found there still counts as free
      // unless an outer scope declares it.
      m.mapper.parameter.recurse(plain);
      s.push_back(&m.mapper.parameter);
      f(m.mapper.body, s);
      s.pop_back();
      f(m.source, s);
      if (m.interpretation == MapIntTuples::Interpretation::ParameterPattern) f(m.mapped_member, s);
    }
    return;
  }
  default:
    recurse_type_variable_positions(t, plain);
    return;
  }
}

void recurse_with_type_parameter_scopes_mut(Type &t, ScopeCopies &s,
                                            FunctionRef<void(Type &, ScopeCopies &)> f) {
  auto plain = [&](Type &c) { f(c, s); };
  switch (t.kind()) {
  case TypeKind::Forall: {
    ForallType &g = t.get_mut<TypeKind::Forall>();
    size_t before = s.size();
    for (const auto &q : *g.tparams) s.push_back(q);
    recurse_mut(g.body, plain);
    s.resize(before);
    return;
  }
  case TypeKind::Overload:
    mut_overload(t.get_mut<TypeKind::Overload>(), s, f);
    return;
  case TypeKind::BoundMethod: {
    BoundMethod &b = t.get_mut<TypeKind::BoundMethod>();
    f(b.obj, s);
    switch (b.func.kind()) {
    case BoundMethodType::Kind::Function:
      b.func.function_mut().recurse_mut(plain);
      return;
    case BoundMethodType::Kind::Forall:
      mut_generic_function(b.func.forall_mut(), s, f);
      return;
    case BoundMethodType::Kind::Overload:
      mut_overload(b.func.overload_mut(), s, f);
      return;
    }
    return;
  }
  case TypeKind::TypeLevelDslCall: {
    TypeLevelDslCall &call = t.get_mut<TypeKind::TypeLevelDslCall>();
    for (auto &a : call.args) f(a, s);
    if (call.function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) {
      MapIntTuples &m = call.function.map_mut();
      m.mapper.parameter.recurse_mut(plain);
      // Pushed after its contents were rewritten, so the scope holds the parameter as the body
      // will see it.
      s.push_back(m.mapper.parameter);
      f(m.mapper.body, s);
      s.pop_back();
      // The normalized body is derived from the parameter and the body, both of which may just
      // have changed. Without this step it would still describe the old ones.
      m.mapper.normalized_body = TypeLambda::normalize_body(m.mapper.parameter, m.mapper.body);
      f(m.source, s);
      if (m.interpretation == MapIntTuples::Interpretation::ParameterPattern) f(m.mapped_member, s);
    }
    return;
  }
  default:
    recurse_type_variable_positions_mut(t, plain);
    return;
  }
}

// Calls f for each occurrence outside the scope of a declaration, repeats included, and does not
// enter a parameter's own contents. For a Forall over T with signature (T, U) -> T it reports U.
// The reference handed to f points into t, so it may be kept as long as t is unchanged.
void for_each_free_quantified(const Type &t, FunctionRef<void(const Quantified &)> f) {
  ScopeRefs stack;
  auto visit = [&](auto &self, const Type &n, ScopeRefs &s) -> void {
    if (n.is(TypeKind::Quantified)) {
      const Quantified &q = n.get<TypeKind::Quantified>();
      if (!in_scope(s, q)) f(q);
      return;
    }
    recurse_with_type_parameter_scopes(n, s,
                                       [&](const Type &c, ScopeRefs &s2) { self(self, c, s2); });
  };
  visit(visit, t, stack);
}

// Finds the parameters that a signature should declare itself. The return type is not searched: a
// parameter that occurs only there cannot be solved from an argument, and finalize_go later makes
// it gradual. The results are copies with the finalization mark cleared.
std::vector<Quantified> quantifieds_to_declare(const Callable &c, const ScopeCopies &scope,
                                               const TParams *own) {
  // Holds pointers into c, which stays constant during the call, and keeps one entry for a
  // parameter used several times.
  SmallSet<QuantifiedRef> found;
  auto search = [&](const Type &t) {
    for_each_free_quantified(t, [&](const Quantified &q) { found.insert(QuantifiedRef{&q}); });
  };
  auto param_types = [&](const auto &p) {
    search(p.ty());
    // The type of a default value is searched too, so a parameter that shows up only there still
    // gets declared.
    if (p.required().default_value() && p.required().kind() == Required::Kind::Optional) {
      search(p.required().default_value()->ty);
    }
  };
  switch (c.params.kind()) {
  case Params::Kind::List:
  case Params::Kind::Partial:
    for (const auto &p : c.params.param_list().items()) {
      if (p.has_required()) {
        param_types(p);
      } else {
        search(p.ty());
      }
    }
    break;
  case Params::Kind::ParamSpec:
    for (const auto &p : c.params.prefix()) param_types(p);
    search(c.params.param_spec_type());
    break;
  case Params::Kind::Ellipsis:
  case Params::Kind::Materialization:
    break;
  }
  std::vector<Quantified> out;
  for (const QuantifiedRef &r : found) {
    const Quantified &q = *r.q;
    // Three kinds are left out: parameters not marked for finalization, those an enclosing scope
    // declares, and those already in the signature's own list. Declaring one of the latter two
    // again would shadow or duplicate it.
    if (!q.needs_finalization || in_scope(scope, q)) continue;
    if (own && std::any_of(own->begin(), own->end(), [&](const Quantified &x) { return x == q; })) {
      continue;
    }
    Quantified copy = q;
    copy.needs_finalization = false;
    out.push_back(std::move(copy));
  }
  return out;
}

namespace {

// Adds the parameters found in c to its list. A null slot means c is not generic yet and gets a
// new list; an existing list is extended at the end, through make_mut, so other holders of that
// list do not see the additions.
void declare(Callable &c, Arc<TParams> &slot, const ScopeCopies &scope) {
  std::vector<Quantified> n = quantifieds_to_declare(c, scope, slot ? slot.get() : nullptr);
  if (n.empty()) return;
  // Sorting makes the declared order follow from the parameters themselves rather than from where
  // the search met them.
  std::stable_sort(n.begin(), n.end(),
                   [](const Quantified &a, const Quantified &b) { return cmp3(a, b) < 0; });
  if (slot) {
    auto &items = slot.make_mut().items_mut();
    for (auto &q : n) items.push_back(std::move(q));
  } else {
    slot = TParams::make(std::move(n));
  }
}

// Declares first, then descends, so the outermost signature that takes a parameter owns it. In (x:
// T, f: (T) -> T) -> U, with T and U marked, the outer signature declares T, the inner one finds T
// in scope and adds nothing, and U, declared nowhere, becomes gradual.
void finalize_go(Type &t, ScopeCopies &s) {
  if (t.is(TypeKind::Quantified)) {
    const Quantified &q = t.get<TypeKind::Quantified>();
    if (!q.needs_finalization) return;
    if (in_scope(s, q)) {
      t.get_mut<TypeKind::Quantified>().needs_finalization = false;
      return;
    }
    // q refers into t, so it must not be used once this assignment has replaced t.
    t = gradual_type(q);
    return;
  }
  auto rewrite = [&](Callable &c, Arc<TParams> &slot) { declare(c, slot, s); };
  switch (t.kind()) {
  case TypeKind::Callable: {
    // The payload is moved out, which leaves t without a usable value until the transformed type
    // is assigned back. The null list marks a signature that has no parameters of its own yet.
    Callable c = std::move(t).take<TypeKind::Callable>();
    t = forallable_transform(Forallable(std::move(c)), nullptr, rewrite);
    break;
  }
  case TypeKind::Function: {
    Function f = std::move(t).take<TypeKind::Function>();
    t = forallable_transform(Forallable(std::move(f)), nullptr, rewrite);
    break;
  }
  case TypeKind::Forall: {
    ForallType g = std::move(t).take<TypeKind::Forall>();
    // The existing list goes along, so newly found parameters join it instead of forming a second
    // Forall around the first.
    t = forallable_transform(std::move(g.body), std::move(g.tparams), rewrite);
    break;
  }
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    transform_toplevel_callable_signatures(t, rewrite);
    break;
  default:
    break;
  }
  recurse_with_type_parameter_scopes_mut(t, s,
                                         [](Type &c, ScopeCopies &s2) { finalize_go(c, s2); });
}

} // namespace

void finalize_free_quantifieds_mut(Type &t) {
  // Only a parameter still marked for finalization changes anything (it is declared or made
  // gradual); the read-only search reaches every type the rewrite does, so a type without one
  // is left as it is without the rewriting walk.
  if (!holds_unfinalized_quantified(t)) return;
  // Starting with an empty scope means that a marked parameter declared outside t is treated as
  // free.
  ScopeCopies s;
  finalize_go(t, s);
}

Type finalize_free_quantifieds(Type t) {
  finalize_free_quantifieds_mut(t);
  return t;
}

// Finalizes what is visible from outside but leaves class arguments alone. For tuple[T, list[T]]
// with T marked, the first element becomes gradual and list[T] keeps its marked T. Signatures get
// the full treatment, their class arguments included.
void finalize_exposed_free_quantifieds_mut(Type &t) {
  // Every branch below changes only a parameter still marked for finalization; a type whose
  // summary holds none is left as it is without copying the children of a shared part.
  if (!holds_unfinalized_quantified(t)) return;
  switch (t.kind()) {
  case TypeKind::ClassType:
    return;
  case TypeKind::Quantified:
    if (t.get<TypeKind::Quantified>().needs_finalization) {
      t = gradual_type(t.get<TypeKind::Quantified>());
      return;
    }
    // The parameter itself is settled, but the summary says a marked one is inside it, so its
    // contents are searched.
    rewrite_children(t, [](Type &c) { finalize_exposed_free_quantifieds_mut(c); });
    return;
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
    finalize_free_quantifieds_mut(t);
    return;
  case TypeKind::Forall:
    // An alias body has no signature on which to declare parameters, so it takes the plain walk
    // over the children below.
    if (t.get<TypeKind::Forall>().body.kind() != Forallable::Kind::TypeAlias) {
      finalize_free_quantifieds_mut(t);
      return;
    }
    break;
  default:
    break;
  }
  rewrite_children(t, [](Type &c) { finalize_exposed_free_quantifieds_mut(c); });
}

namespace {

std::optional<ShapeError> force_nested(Type &u);

std::optional<ShapeError> force_children(Type &u) {
  std::optional<ShapeError> err;
  rewrite_children(u, [&](Type &c) {
    // The rewrite still visits the remaining children after a failure, but they are left unforced;
    // the first error is the one returned.
    if (err) return;
    err = force_nested(c);
  });
  return err;
}

// Replaces u with the fallback and hands the error back, so that every enclosing call falls back
// as well. An error from forcing the fallback itself is dropped in favour of e, the original
// cause.
std::optional<ShapeError> fall_back(Type &u, const TypeLevelDslCall &k, ShapeError e) {
  Type fb = type_level_dsl_evaluator().fallback(k);
  (void)force_nested(fb);
  u = std::move(fb);
  return e;
}

// Forces the calls in u from the inside out. Success returns nullopt. On failure the failing call
// already holds its fallback, and a container such as a tuple keeps its form and passes the error
// up.
std::optional<ShapeError> force_nested(Type &u) {
  if (is_function_like(u)) return std::nullopt;
  if (!u.is(TypeKind::TypeLevelDslCall)) return force_children(u);
  // Works on a copy: u keeps the call until a result or a fallback is ready, and the fallback can
  // be computed from k while u is overwritten.
  TypeLevelDslCall k = u.get<TypeKind::TypeLevelDslCall>();
  const TypeLevelDslEvaluator &ev = type_level_dsl_evaluator();
  for (auto &a : k.args) {
    if (auto e = force_nested(a)) return fall_back(u, k, std::move(*e));
  }
  if (k.function.kind() == TypeLevelDslFunction::Kind::MapIntTuples) {
    // Only the source is forced for a map; the mapper's body goes to the evaluator as it is.
    if (auto e = force_nested(k.function.map_mut().source)) return fall_back(u, k, std::move(*e));
  }
  switch (k.function.kind()) {
  case TypeLevelDslFunction::Kind::IndexShape:
    if (!k.args.empty()) ev.normalize_value_argument(k.args[0], TypeShapeDslDomain::IntTuple);
    break;
  case TypeLevelDslFunction::Kind::UserDefined: {
    const auto &domains = k.function.resolved()->program->nodes[0].parameter_domains;
    // The counts may differ, so only positions present in both lists are normalized: three domains
    // and two arguments give two steps. Domains of other kinds than Value leave their argument
    // unchanged.
    size_t n = std::min(domains.size(), k.args.size());
    for (size_t i = 0; i < n; ++i) {
      if (domains[i].kind == TypeShapeDslInputDomain::Kind::Value) {
        ev.normalize_value_argument(k.args[i], domains[i].value);
      }
    }
    break;
  }
  case TypeLevelDslFunction::Kind::MapIntTuples:
    break;
  }
  auto result = ev.evaluate(k);
  if (auto *e = std::get_if<ShapeError>(&result)) return fall_back(u, k, std::move(*e));
  Type r = std::move(std::get<Type>(result));
  // Evaluation can yield a type that contains further calls. If one of those fails, the partial
  // result is discarded and the whole call falls back.
  if (auto e = force_nested(r)) return fall_back(u, k, std::move(*e));
  u = std::move(r);
  return std::nullopt;
}

void collect_errors(Type &u, std::vector<ShapeError> &errors) {
  // A part without a shape-language call has nothing to force: the summary, which covers
  // every child the rewrite reaches, says so without copying the children of a shared part.
  if (!TypeSummary::of(u).may_substitute()) return;
  if (is_function_like(u)) return;
  if (u.is(TypeKind::TypeLevelDslCall)) {
    // Each outermost call adds at most one error. A tuple of two failing calls reports two,
    // whereas one call with two failing arguments reports the first.
    if (auto e = force_nested(u)) errors.push_back(std::move(*e));
    return;
  }
  rewrite_children(u, [&](Type &c) { collect_errors(c, errors); });
}

} // namespace

// Rewrites t in place and returns the errors in the order of the walk. An empty list means that
// nothing failed, and calls inside function-like types may still be pending.
std::vector<ShapeError> finalize_type_level_dsl_at_boundary(Type &t) {
  std::vector<ShapeError> errors;
  collect_errors(t, errors);
  return errors;
}

std::vector<Name> collect_raw_legacy_type_variables(const Type &t) {
  std::vector<Name> out;
  visit_type_variables(t, [&](const TypeVariable &v) {
    switch (v.kind) {
    case TypeVariable::Kind::TypeVar:
      out.push_back(v.type_var->qname.id().id);
      break;
    case TypeVariable::Kind::TypeVarTuple:
      out.push_back(v.type_var_tuple->qname.id().id);
      break;
    case TypeVariable::Kind::ParamSpec:
      out.push_back(v.param_spec->qname.id().id);
      break;
    case TypeVariable::Kind::Quantified:
    case TypeVariable::Kind::Var:
      break;
    }
  });
  return out;
}

// Combining overload results.

namespace {

// Compares the outer form and ignores details: list[int] and list[str] match, as do two tuples of
// different lengths. Members of unions and intersections are compared position by position, so
// their order and number count. Kinds not named here do not match even themselves.
bool same_shape(const Type &a, const Type &b) {
  if (a.is(TypeKind::Intersect) || b.is(TypeKind::Intersect)) {
    if (!a.is(TypeKind::Intersect) || !b.is(TypeKind::Intersect)) return false;
    const Intersect &x = a.get<TypeKind::Intersect>();
    const Intersect &y = b.get<TypeKind::Intersect>();
    if (x.members.size() != y.members.size()) return false;
    for (size_t i = 0; i < x.members.size(); ++i) {
      if (!same_shape(x.members[i], y.members[i])) return false;
    }
    return same_shape(x.fallback, y.fallback);
  }
  if (a.is_union() && b.is_union()) {
    const auto &x = a.get<TypeKind::Union>().members;
    const auto &y = b.get<TypeKind::Union>().members;
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!same_shape(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.is(TypeKind::ClassType) && b.is(TypeKind::ClassType)) {
    return a.get<TypeKind::ClassType>().cls() == b.get<TypeKind::ClassType>().cls();
  }
  if (a.is(TypeKind::Tuple) && b.is(TypeKind::Tuple)) return true;
  return is_toplevel_callable(a) && is_toplevel_callable(b);
}

// All of a signature that must agree before two can merge, which is everything but the return type
// and the function kind. Keys that compare equal must also hash equal, so a field added to one
// operator belongs in the other.
struct GroupKey {
  Arc<TParams> tparams; // null for a plain signature
  Params params;
  FuncFlags flags;

  friend bool operator==(const GroupKey &a, const GroupKey &b) {
    bool tp = (!a.tparams && !b.tparams) ||
              (a.tparams && b.tparams && tparams_equal(a.tparams, b.tparams));
    return tp && a.params == b.params && a.flags == b.flags;
  }
  friend void hash_into(Hasher &h, const GroupKey &k) {
    h.write_u64(k.tparams ? 1 : 0);
    if (k.tparams) h.write(*k.tparams);
    h.write(k.params);
    h.write(k.flags);
  }
};

struct GroupValue {
  FunctionKind kind;
  std::vector<Type> returns;
};

FuncMetadata made_up_metadata() {
  Module anonymous = module_without_text(ModuleName(), ModulePath::memory(""));
  auto sym = Arc<FuncSymbol>::make(std::move(anonymous), std::nullopt, Name("<callable>"));
  return FuncMetadata(FunctionKind::synthesized(std::move(sym)), FuncFlags{});
}

// Flattens the results into signatures, merges those that differ only in return type, and rebuilds
// a callable. Returns nullopt as soon as one result is not callable or is a generic alias; the
// caller then combines the results as ordinary types.
std::optional<Type> try_combine_reconstructed_overload(const std::vector<Type> &results,
                                                       const FuncMetadata &shared, bool made_up,
                                                       const TypeHeap &heap) {
  std::vector<OverloadType> sigs;
  for (const auto &r : results) {
    switch (r.kind()) {
    case TypeKind::Overload:
      for (const auto &s : r.get<TypeKind::Overload>().signatures) sigs.push_back(s);
      break;
    case TypeKind::Function:
      sigs.emplace_back(r.get<TypeKind::Function>());
      break;
    case TypeKind::Callable:
      // A bare callable has no metadata, so it borrows the shared one. Its flags become part of
      // the key below and decide which functions it can merge with.
      sigs.emplace_back(Function(r.get<TypeKind::Callable>(), shared));
      break;
    case TypeKind::Forall: {
      const ForallType &g = r.get<TypeKind::Forall>();
      switch (g.body.kind()) {
      case Forallable::Kind::Function:
        sigs.emplace_back(Forall<Function>{g.tparams, g.body.function()});
        break;
      case Forallable::Kind::Callable:
        sigs.emplace_back(Forall<Function>{g.tparams, Function(g.body.callable(), shared)});
        break;
      case Forallable::Kind::TypeAlias:
        return std::nullopt;
      }
      break;
    }
    default:
      return std::nullopt;
    }
  }
  SmallMap<GroupKey, GroupValue> groups;
  for (auto &s : sigs) {
    const Arc<TParams> *tp = s.tparams();
    Function &f = s.func_mut();
    GroupKey key{tp ? *tp : Arc<TParams>(), f.signature.params, f.metadata->flags};
    // (int) -> int and (int) -> str share a key and form one group with returns int and str, which
    // combine to int | str. The group keeps the function kind of its first signature.
    if (GroupValue *g = groups.get_mut(key)) {
      g->returns.push_back(f.signature.ret);
      continue;
    }
    groups.insert(std::move(key), GroupValue{f.metadata->kind, {f.signature.ret}});
  }
  std::vector<OverloadType> rebuilt;
  for (auto &e : groups) {
    TORVANE_CHECK(!e.value.returns.empty(), "each group has at least one return");
    auto ret = combine_overload_results(e.value.returns, heap);
    TORVANE_CHECK(ret.has_value(), "each group has at least one return");
    Function fn(Callable(e.key.params, std::move(*ret)), FuncMetadata(e.value.kind, e.key.flags));
    if (e.key.tparams) {
      rebuilt.emplace_back(Forall<Function>{e.key.tparams, std::move(fn)});
    } else {
      rebuilt.emplace_back(std::move(fn));
    }
  }
  if (rebuilt.size() == 1) {
    OverloadType &only = rebuilt[0];
    Arc<TParams> tp = only.tparams() ? *only.tparams() : Arc<TParams>();
    Function fn = std::move(only.func_mut());
    // If the metadata was made up, it is dropped again, so the placeholder function does not show
    // in a single merged signature.
    Forallable body = made_up ? Forallable(std::move(fn.signature)) : Forallable(std::move(fn));
    return std::move(body).forall(std::move(tp));
  }
  return Overload(std::move(rebuilt), shared).to_type();
}

// Flattens nested Overloaded results and keeps one of each type. Elements are moved out of
// results, so the caller must read from seen afterwards. The inner list is copied first because
// moving from it would empty a payload others may share.
void dedup_results(std::vector<Type> &results, SmallSet<Type> &seen) {
  for (auto &r : results) {
    if (r.is(TypeKind::Overloaded)) {
      std::vector<Type> inner = r.get<TypeKind::Overloaded>();
      dedup_results(inner, seen);
      continue;
    }
    seen.insert(std::move(r));
  }
}

} // namespace

// No results give nullopt, and a single distinct one is returned unchanged. Otherwise callables
// are merged by signature first; the rest stay Overloaded if their shapes match, as list[int] and
// list[str] do, or become a union, as int and str do.
std::optional<Type> combine_overload_results(std::vector<Type> results, const TypeHeap &heap) {
  SmallSet<Type> seen;
  dedup_results(results, seen);
  if (seen.empty()) return std::nullopt;
  std::vector<Type> distinct;
  distinct.reserve(seen.size());
  for (const auto &t : seen) distinct.push_back(t);
  if (distinct.size() == 1) return std::move(distinct[0]);

  const Type &first = distinct[0];
  // The first result alone decides the shared metadata. If it carries none, a placeholder is used
  // even when a later result is a function.
  std::optional<FuncMetadata> shared;
  if (first.is(TypeKind::Function)) {
    shared = first.get<TypeKind::Function>().metadata;
  } else if (first.is(TypeKind::Overload)) {
    shared = *first.get<TypeKind::Overload>().metadata;
  } else if (first.is(TypeKind::Forall) &&
             first.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function) {
    shared = first.get<TypeKind::Forall>().body.function().metadata;
  }
  bool made_up = !shared.has_value();
  if (made_up) shared = made_up_metadata();

  if (auto rebuilt = try_combine_reconstructed_overload(distinct, *shared, made_up, heap)) {
    return rebuilt;
  }
  bool all_same = true;
  for (size_t i = 1; i < distinct.size() && all_same; ++i) {
    all_same = same_shape(distinct[0], distinct[i]);
  }
  if (all_same) return Type::make<TypeKind::Overloaded>(std::move(distinct));
  return unions(std::move(distinct), heap);
}

} // namespace torvane
