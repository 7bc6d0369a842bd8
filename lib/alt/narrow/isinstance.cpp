// isinstance, issubclass and TypeIs. The positive branch intersects the subject with each
// class-info target, the negative branch subtracts the exact targets. A generic target is
// instantiated with fresh solver variables so that the intersection solves its type arguments
// from the subject (isinstance(x, list) on Sequence[int] gives list[int]). The `Any` part of a
// subject is narrowed apart from its definite part: it simply becomes the target.

#include "lib/alt/narrow/narrowing.h"
#include "python_parser/ast.h"
#include "types/known_class.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane::narrow {

namespace {

bool is_bare_type_var(const Type &t) {
  if (!t.is(TypeKind::Quantified)) return false;
  QuantifiedKind k = t.get<TypeKind::Quantified>().kind;
  return k == QuantifiedKind::TypeVar || k == QuantifiedKind::IntVar;
}

// Accepts both forms of the target, the class tuple itself and type[...] around a tuple type.
// unwrap_class_info_target then picks a shape that can keep the subject's element types.
bool is_tuple_class_target(const Type &target) {
  if (target.is(TypeKind::ClassDef)) {
    return target.get<TypeKind::ClassDef>().known_class == KnownClass::Builtins_tuple;
  }
  return target.is(TypeKind::Type) && target.wrapped().is(TypeKind::Tuple);
}

} // namespace

// Splits a type into its known part and a flag for Any at the top level or in a union. For int |
// Any the result is int with the flag set, plain Any has no definite part, and list[Any] comes
// back whole, since type arguments are not searched.
StrippedAny Narrowing::strip_any_for_narrowing(const Type &ty, TextRange range,
                                               error::ErrorCollector &errors) {
  SmallSet<Type> expanding;
  auto go = [&](auto &self, const Type &t) -> StrippedAny {
    if (t.is_any()) return {std::nullopt, true};
    if (t.is(TypeKind::Var)) {
      // A variable is forced first because its solution may be a union or Any. One that is still a
      // variable afterwards counts as definite.
      Type forced = cx_->force_for_narrowing(t, range, errors);
      if (forced.is(TypeKind::Var)) return {forced, false};
      return self(self, forced);
    }
    if (t.is_union()) {
      std::vector<Type> present;
      bool has_any = false;
      for (const Type &m : t.get<TypeKind::Union>().members) {
        StrippedAny s = self(self, m);
        has_any = has_any || s.has_any;
        if (s.definite) present.push_back(std::move(*s.definite));
      }
      if (present.empty()) return {std::nullopt, has_any};
      return {unions(std::move(present)), has_any};
    }
    if (t.is(TypeKind::Intersect)) {
      const Intersect &i = t.get<TypeKind::Intersect>();
      std::vector<Type> present;
      for (const Type &m : i.members) {
        StrippedAny s = self(self, m);
        if (s.definite) present.push_back(std::move(*s.definite));
      }
      if (present.empty()) return {std::nullopt, true};
      return {intersect(std::move(present), i.fallback), false};
    }
    if (t.is(TypeKind::UntypedAlias) && !expanding.insert(t)) {
      StrippedAny s = self(self, cx_->answers().untype_alias(t));
      expanding.shift_remove(t);
      return s;
    }
    return {t, false};
  };
  return go(go, ty);
}

// Turns one class-info target into the instance type it tests for, together with the type
// parameters still to be solved. An empty result means that the target could not be resolved to a
// class, and callers then narrow nothing by it. The subject matters just for the targets tuple and
// type, where the result is shaped to keep what the subject already says.
std::optional<UnwrappedClassObject> Narrowing::unwrap_class_info_target(const Type &subject,
                                                                        const Type &target) {
  if (is_tuple_class_target(target)) {
    bool tuple_subject = subject.is(TypeKind::Tuple) ||
                         (subject.is(TypeKind::ClassType) &&
                          cx_->answers().as_tuple(subject.get<TypeKind::ClassType>()));
    if (tuple_subject) {
      // The synthetic Ts stands for the whole element list. with_fresh_instance swaps it for a
      // solver variable, so intersecting tuple[*Ts] with tuple[int, str] can solve it to those two
      // elements.
      QuantifiedIdentity id{cx_->module().name(), AnchorIndex{TextRange{}, 0},
                            QuantifiedOrigin::synthetic(false)};
      Quantified ts(std::move(id), Name("Ts"), QuantifiedKind::TypeVarTuple);
      Type instance = Tuple::unpacked_raw({}, ts.to_type(), {}).to_type();
      return UnwrappedClassObject{TParams::make({std::move(ts)}), std::move(instance)};
    }
  }
  if (target.is(TypeKind::ClassDef) &&
      Class(target.shared_record<TypeKind::ClassDef>()) == stdlib().builtins_type().cls()) {
    if (subject.is(TypeKind::TypeForm)) {
      return UnwrappedClassObject{TParams::empty_list(), type_of(subject.wrapped())};
    }
    if (subject.is(TypeKind::Type)) return UnwrappedClassObject{TParams::empty_list(), subject};
  }
  std::optional<UnwrappedClassObject> u = cx_->unwrap_class_object_silently(target);
  // An instance of `NoneType` is `None`: narrowing must give the form that `is None` tests and
  // the rest of the checker know.
  if (u) {
    if (const ClassType *ct = u->instance.get_if<TypeKind::ClassType>();
        ct && ct->has_known_class(KnownClass::Types_NoneType)) {
      u->instance = Type::none();
    }
  }
  return u;
}

// Runs f on the instance with its type parameters replaced by solver variables, then settles the
// variables and writes the solutions into the result. For the target list the instance is list[v];
// when f intersects it with Sequence[int], v is solved as int and the returned list[v] expands to
// list[int].
Type Narrowing::with_fresh_instance(const UnwrappedClassObject &u,
                                    FunctionRef<Type(const Type &)> f) {
  Solver &solver = cx_->solver();
  std::span<const Quantified> params;
  if (u.tparams) params = u.tparams->items();
  auto [vars, instance] = solver.fresh_quantified(params, u.instance, solver.uniques());
  // f has to run before finish_quantified, because the constraints it places on the variables are
  // what they are solved from. Expanding comes last, or the result would still mention the
  // variables.
  Type r = f(instance);
  if (vars.empty()) return r;
  (void)solver.finish_quantified(QuantifiedHandle{std::move(vars)},
                                 solver.settings().infer_with_first_use);
  return solver.expand(std::move(r));
}

Type Narrowing::narrow_isinstance(const Type &left, const Type &right, TextRange range,
                                  error::ErrorCollector &errors) {
  StrippedAny stripped = strip_any_for_narrowing(left, range, errors);
  std::vector<Type> results;
  for (const Type &t : cx_->as_class_info(right)) {
    if (stripped.definite) {
      const Type &definite = *stripped.definite;
      bool definite_is_union = definite.is_union();
      results.push_back(distribute_over_union(definite, [&](const Type &m) -> Type {
        auto u = unwrap_class_info_target(m, t);
        // An unresolved target says nothing about the member, so the member stays as it is.
        if (!u) return m;
        return with_fresh_instance(*u, [&](const Type &i) -> Type {
          if (i.is_any()) return i;
          // A member that is a type variable is no unrelated member of the union: its
          // solutions may be of the target class (`AnyStr | None` tested for `str`).
          bool allow = !definite_is_union || is_bare_type_var(i) || is_bare_type_var(m);
          return intersect_with_fallback(m, i, allow);
        });
      }));
      if (!stripped.has_any) continue;
    }
    // Reached when the subject is partly or wholly Any. That part may be of any class, so it turns
    // into the bare target: Any tested for int is int, and A | Any tested for int gets int beside
    // whatever A gave.
    auto u = unwrap_class_info_target(left, t);
    if (!u) {
      results.push_back(left);
      continue;
    }
    results.push_back(with_fresh_instance(*u, [](const Type &i) { return i; }));
  }
  return unions(std::move(results));
}

Type Narrowing::narrow_typeis(const Type &left, const Type &guard, TextRange range,
                              error::ErrorCollector &errors) {
  StrippedAny stripped = strip_any_for_narrowing(left, range, errors);
  return distribute_over_union(guard, [&](const Type &g) -> Type {
    std::vector<Type> parts;
    if (stripped.definite) {
      const Type &definite = *stripped.definite;
      if (g.is_any()) {
        // A guard of Any offers no type to narrow to, so the intersection falls back to the
        // definite part of the subject.
        parts.push_back(intersect({definite, g}, definite));
      } else {
        // As with `isinstance`, a member that already is of the guard's type stays as it is
        // (`Awaitable[int]` under `TypeIs[Awaitable[Any]]`), unless the two differ only where
        // the member has `Any` (`list[Any]` under `TypeIs[list[int]]` is `list[int]`).
        const bool allow = !definite.is_union();
        auto has_any = [](const Type &t) {
          return any(t, [](const Type &n) { return n.is_any(); });
        };
        std::vector<Type> kept;
        map_over_union(definite, [&](const Type &m) {
          const bool keep = is_subset_eq(m, g) && !(has_any(m) && !has_any(g));
          Type t = keep ? m : intersect_with_fallback(m, g, allow);
          if (!t.is_never()) kept.push_back(std::move(t));
        });
        parts.push_back(unions(std::move(kept)));
      }
      if (!stripped.has_any) return unions(std::move(parts));
    }
    parts.push_back(g);
    return unions(std::move(parts));
  });
}

// A generic class is applied to its own type parameters, so class C[T] gives C[T].
// issubclass_result compares with this form to recognize a class that narrowing left unchanged.
Type Narrowing::own_instance_type(const Class &cls) {
  Arc<TParams> tparams = cx_->class_tparams_or_empty(cls);
  if (!tparams || tparams->empty()) return ClassType(cls, TArgs()).to_type();
  std::vector<Type> args;
  for (const Quantified &q : *tparams) args.push_back(q.to_type());
  return ClassType(cls, TArgs::make(tparams, std::move(args))).to_type();
}

// Turns a narrowed instance type back into a class object. When the result is just the class's own
// instance, class_object itself is returned, so it stays a class definition instead of becoming
// type[C].
Type Narrowing::issubclass_result(const Type &narrowed, const Type &class_object) {
  if (class_object.is(TypeKind::ClassDef)) {
    Class cls(class_object.shared_record<TypeKind::ClassDef>());
    Type own = own_instance_type(cls);
    if (narrowed == own) return class_object;
    // The TypedDict form can never equal the ClassType in own, so its class and arguments are
    // compared separately.
    if (narrowed.is(TypeKind::TypedDict)) {
      const TypedDict &td = narrowed.get<TypeKind::TypedDict>();
      if (!td.is_anonymous() && td.cls() == cls &&
          td.args() == own.get<TypeKind::ClassType>().targs()) {
        return class_object;
      }
    }
  }
  return type_of(narrowed);
}

std::optional<Type>
Narrowing::with_fresh_class_info_target(const Type &subject, const Type &target,
                                        FunctionRef<std::optional<Type>(const Type &)> then) {
  auto u = unwrap_class_info_target(subject, target);
  if (!u) return std::nullopt;
  std::optional<Type> result;
  // The answer leaves through result, because then may return nothing while with_fresh_instance
  // carries only a Type; the Never returned here is thrown away. with_fresh_instance expands just
  // its own return value, so result has to be expanded separately once the variables are settled.
  with_fresh_instance(*u, [&](const Type &i) -> Type {
    result = then(i);
    return Type::never();
  });
  if (result) result = cx_->solver().expand(std::move(*result));
  return result;
}

// Narrows class objects through their instance types: each part is untyped, intersected with the
// target's instance, and wrapped again. Type parameters go apart from the other members because
// the parameter itself has to survive in the result.
Type Narrowing::narrow_issubclass(const Type &left, const Type &right, TextRange range,
                                  error::ErrorCollector &errors) {
  std::vector<Type> results;
  for (const Type &t : cx_->as_class_info(right)) {
    if (!cx_->unwrap_class_object_silently(t)) {
      results.push_back(left);
      continue;
    }
    std::vector<Type> params;
    std::vector<Type> others;
    map_over_union(left, [&](const Type &m) {
      if (m.is(TypeKind::Quantified)) {
        params.push_back(m);
        return;
      }
      // An instance of `type` (or of a metaclass) is a class object of a class not known
      // here: it narrows as `type[Any]` does.
      if (m.is(TypeKind::ClassType)) {
        std::optional<UnwrappedClassObject> u = cx_->unwrap_class_object_silently(m);
        if (u && u->instance.is_any()) {
          others.push_back(type_of(u->instance));
          return;
        }
      }
      others.push_back(m);
    });
    auto narrow_part = [&](const Type &d, const Type &whole) -> std::optional<Type> {
      return with_fresh_class_info_target(d, t, [&](const Type &x) -> std::optional<Type> {
        return issubclass_result(intersect_with_fallback(d, x, true), whole);
      });
    };
    for (const Type &p : params) {
      const Quantified &q = p.get<TypeKind::Quantified>();
      // The restriction decides whether the parameter can match at all. If nothing in it fits, the
      // result is type[Never]; otherwise the parameter is kept in an intersection with the target,
      // so its identity is not lost.
      Type r = restriction_as_type(q.restriction, q.kind, stdlib(), heap());
      std::optional<Type> s;
      if (auto d = cx_->untype_opt(r, range, errors)) s = narrow_part(*d, r);
      if (!s) s = r;
      if (s->is(TypeKind::Type) && s->wrapped().is_never()) {
        results.push_back(std::move(*s));
      } else {
        results.push_back(intersect({p, t}, t));
      }
    }
    if (!others.empty()) {
      Type c = unions(std::move(others));
      std::optional<Type> s;
      if (auto d = cx_->untype_opt(c, range, errors)) s = narrow_part(*d, c);
      results.push_back(s ? std::move(*s) : c);
    }
  }
  return unions(std::move(results));
}

// Flattens unions and nested tuples into single targets, so (A, B | C) yields A, B and C in that
// order. A tuple with a starred element is inferred as a whole, because its length cannot be read
// from the syntax.
std::vector<ClassInfoTarget> Narrowing::expr_as_class_info(const py::Expr &e,
                                                           error::ErrorCollector &errors) {
  std::vector<ClassInfoTarget> out;
  auto go = [&](auto &self, const py::Expr &x) -> void {
    if (const auto *b = x.dyn<py::ExprBinOp>(); b && b->op == py::Operator::BitOr) {
      self(self, b->left);
      self(self, b->right);
      return;
    }
    if (const auto *t = x.dyn<py::ExprTuple>()) {
      bool starred = std::any_of(t->elts.begin(), t->elts.end(),
                                 [](const py::Expr &el) { return el.is<py::ExprStarred>(); });
      if (!starred) {
        for (const py::Expr &el : t->elts) self(self, el);
        return;
      }
    }
    Type ty = cx_->infer_operand(x, errors);
    if (ty.is(TypeKind::Type) && ty.wrapped().is(TypeKind::ClassType)) {
      // A value of type type[A] may hold a subclass of A at run time, so failing the test does not
      // rule out A. The target is exact only if A cannot be subclassed, and the negative branches
      // depend on this flag.
      bool exact = !cx_->answers().is_subclassable(ty.wrapped().get<TypeKind::ClassType>());
      out.push_back({ty, exact});
      return;
    }
    for (Type &t : cx_->as_class_info(ty)) out.push_back({std::move(t), true});
  };
  go(go, e);
  return out;
}

Type Narrowing::narrow_is_not_instance(const Type &left,
                                       const std::vector<ClassInfoTarget> &targets,
                                       binding::IsInstanceSource source) {
  return distribute_over_union(left, [&](const Type &m) -> Type {
    // What is left after one target is passed to the next, since a failed test against (int, str)
    // excludes both: a str member survives int and is then removed by str.
    Type acc = m;
    for (const ClassInfoTarget &t : targets) {
      // An inexact target removes nothing here unless the test comes from a class pattern.
      if (!t.exact && source != binding::IsInstanceSource::Pattern) continue;
      auto u = unwrap_class_info_target(acc, t.target);
      if (!u) continue;
      acc = with_fresh_instance(*u, [&](const Type &i) -> Type {
        // For a type parameter the target is subtracted from its restriction, and the remainder is
        // intersected with the parameter. A T bounded by A | B thus stays T while losing A.
        if (acc.is(TypeKind::Quantified)) {
          const Quantified &q = acc.get<TypeKind::Quantified>();
          Type r = restriction_as_type(q.restriction, q.kind, stdlib(), heap());
          return intersect_with_fallback(acc, subtract(r, i), true);
        }
        return subtract(acc, i);
      });
    }
    return acc;
  });
}

Type Narrowing::narrow_is_not_subclass(const Type &left,
                                       const std::vector<ClassInfoTarget> &targets, TextRange range,
                                       error::ErrorCollector &errors) {
  std::vector<Type> kept;
  Type u = distribute_over_union(left, [&](const Type &m) -> Type {
    auto d = cx_->untype_opt(m, range, errors);
    if (!d) {
      kept.push_back(m);
      return Type::never();
    }
    return *d;
  });
  if (!u.is_never()) {
    for (const ClassInfoTarget &t : targets) {
      auto unwrapped = t.exact ? cx_->unwrap_class_object_silently(t.target) : std::nullopt;
      if (!unwrapped) {
        // An inexact or unresolved target excludes nothing, so it adds the unnarrowed type to the
        // final intersection.
        kept.push_back(left);
        continue;
      }
      kept.push_back(with_fresh_instance(*unwrapped, [&](const Type &i) {
        Type v = distribute_over_union(u, [&](const Type &x) { return subtract(x, i); });
        return issubclass_result(v, left);
      }));
    }
  }
  // A failed test means that every target was missed at once, so the remainders are intersected,
  // not joined.
  return intersects(std::move(kept));
}

} // namespace torvane::narrow
