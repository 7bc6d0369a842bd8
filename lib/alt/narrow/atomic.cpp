// `atomic_narrow`: the type a subject has where one elementary test holds, one arm per kind of
// test. The arms delegate to the identity, length, isinstance and intersection operations;
// the per-member steps only this dispatcher uses (not-equal, membership, truthiness, pattern
// tests, data frames) live here. What cannot be decided leaves the type unchanged.

#include "lib/alt/narrow/narrowing.h"
#include "python_parser/ast.h"
#include "types/callee_kind.h"
#include "types/library/data_frame.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane::narrow {

using binding::AtomicNarrowKind;
using binding::AtomicNarrowOp;

namespace {

// Only a declared TypedDict bounds its keys: a dict built in place may gain or lose keys after
// it is built, so membership in it narrows as in any other mapping.
bool is_declared_typed_dict(const Type &t) {
  return t.is(TypeKind::TypedDict) && !t.get<TypeKind::TypedDict>().is_anonymous();
}

// A callee without a kind, or whose kind is not a function, gives false; the function kind is read
// only after both checks.
bool callee_is_function(const Type &callee, FunctionKind::Kind k) {
  auto kind = callee_kind(callee);
  return kind && kind->kind() == CalleeKind::Kind::Function && kind->function_kind().kind() == k;
}

} // namespace

// What is left of one union member once `x != r` holds. `Literal[1] | Literal[2]` against `1`
// loses its first member, while plain `int` stays whole, as no type here expresses "every int but
// 1".
Type Narrowing::not_eq_member(const Type &m, const Type &r) {
  if (single_value_test(m, r)) return Type::never();
  // `bool` has just two values, so ruling one out leaves the other: `bool` against `True` becomes
  // `Literal[False]`.
  if (m.is(TypeKind::ClassType) && m.get<TypeKind::ClassType>() == stdlib().bool_() &&
      r.is(TypeKind::Literal) && r.get<TypeKind::Literal>().value.is_bool()) {
    return Lit::bool_(!r.get<TypeKind::Literal>().value.as_bool()).to_explicit_type();
  }
  // An enum is finite too: a `Color` with RED, GREEN and BLUE, tested against RED, becomes `GREEN
  // | BLUE`.
  if (auto inst = enum_instance(m, r)) return subtract_enum_member(*inst);
  return m;
}

// None means that the elements cannot be pinned down and the caller must not narrow. An empty
// vector is a real answer: the container holds nothing.
std::optional<std::vector<Type>>
Narrowing::membership_element_types(const std::vector<const py::Expr *> &elts,
                                    error::ErrorCollector &errors) {
  // Starred elements are looked for before the loop below infers anything, so a display that is
  // given up on for this reason leaves no errors from its elements.
  for (const py::Expr *e : elts) {
    if (e->is<py::ExprStarred>()) return std::nullopt;
  }
  std::vector<Type> taken;
  for (const py::Expr *e : elts) {
    Type t = cx_->infer_operand(*e, errors);
    if (t.is(TypeKind::Literal) || t.is_none() ||
        (t.is(TypeKind::Type) && t.wrapped().is(TypeKind::ClassType))) {
      taken.push_back(std::move(t));
      continue;
    }
    // A class named as an element, as in `x in (int, str)`, is turned into `type[int]`. A generic
    // class gets a gradual argument for each parameter, because the bare name does not fix them.
    if (t.is(TypeKind::ClassDef)) {
      Class cls(t.shared_record<TypeKind::ClassDef>());
      Arc<TParams> tparams = cx_->class_tparams_or_empty(cls);
      TArgs targs;
      if (tparams && !tparams->empty()) {
        std::vector<Type> args;
        for (const Quantified &q : *tparams) args.push_back(gradual_type(q));
        targs = TArgs::make(tparams, std::move(args));
      }
      if (cx_->is_typed_dict_class(cls)) {
        taken.push_back(type_of(Type::make<TypeKind::TypedDict>(TypedDict(cls, std::move(targs)))));
      } else {
        taken.push_back(type_of(ClassType(cls, std::move(targs)).to_type()));
      }
      continue;
    }
    // One undecided element spoils the whole display: in `x in (1, y)` the subject may equal `y`,
    // so keeping only `Literal[1]` would drop possible values.
    return std::nullopt;
  }
  return taken;
}

// Tries the most exact knowledge first: the elements written in the source, then a tuple's type,
// the keys of a declared TypedDict, a mapping's key type and last a container's element type. When
// none applies the subject is returned as it came.
Type Narrowing::narrow_membership(const Type &ty, const py::Expr &container, TextRange range,
                                  error::ErrorCollector &errors) {
  if (auto elts = literal_membership_exprs(container, errors)) {
    auto taken = membership_element_types(*elts, errors);
    if (!taken) return ty;
    // For an empty display the union has no members and the result is `Never`, since nothing can
    // be in it.
    return intersect_with_fallback(ty, unions(std::move(*taken)), false);
  }
  Type c = cx_->infer_operand(container, errors);
  if (c.is(TypeKind::Tuple)) {
    if (auto m = tuple_membership_type(c.get<TypeKind::Tuple>(), range, errors)) {
      return intersect_with_fallback(ty, *m, false);
    }
  }
  if (is_declared_typed_dict(c)) {
    std::vector<Type> keys;
    for (const Name &k : cx_->typed_dict_field_names(c.get<TypeKind::TypedDict>())) {
      keys.push_back(Lit::str(k.str()).to_explicit_type());
    }
    // A declared TypedDict without keys contains no key, so the positive branch cannot be reached.
    if (keys.empty()) return Type::never();
    return intersect_with_fallback(ty, unions(std::move(keys)), false);
  }
  if (!cx_->behaves_like_any(c)) {
    // A subject already inside the key type would learn nothing from it. The check also lets the
    // code go on to the element type below.
    if (auto k = cx_->unwrap_mapping_key(c); k && !is_subset_eq(ty, *k)) {
      return intersect_with_fallback(ty, *k, false);
    }
    if (auto v = concrete_container_element_type(c);
        v && !cx_->behaves_like_any(*v) && !is_subset_eq(ty, *v)) {
      // Membership compares by equality, hence the equality match rather than an intersection:
      // `int` in a `list[Literal[1, 2]]` becomes `Literal[1] | Literal[2]`.
      return narrow_after_equality_match(ty, *v);
    }
  }
  return ty;
}

Type Narrowing::narrow_non_membership(const Type &ty, const py::Expr &container,
                                      error::ErrorCollector &errors) {
  if (auto elts = literal_membership_exprs(container, errors)) {
    auto taken = membership_element_types(*elts, errors);
    if (!taken) return ty;
    // Each element takes its share from what the previous ones left. `bool` not in `(True, False)`
    // goes to `Literal[False]` and then to `Never`.
    return distribute_over_union(ty, [&](const Type &m) -> Type {
      Type r = m;
      for (const Type &v : *taken) {
        if (r.is_never()) break;
        // Distributed again because a step may split one member into several: `Color` without RED
        // is `GREEN | BLUE`, and removing GREEN has to look at those two separately.
        r = distribute_over_union(r, [&](const Type &x) { return not_eq_member(x, v); });
      }
      return r;
    });
  }
  Type c = cx_->infer_operand(container, errors);
  if (is_declared_typed_dict(c)) {
    std::vector<Type> keys;
    for (const Name &k : cx_->typed_dict_field_names(c.get<TypeKind::TypedDict>())) {
      keys.push_back(Lit::str(k.str()).to_explicit_type());
    }
    // With no keys `not in` is true for every subject, so nothing is removed.
    if (keys.empty()) return ty;
    return distribute_over_union(ty, [&](const Type &m) -> Type {
      for (const Type &k : keys) {
        if (single_value_test(m, k)) return Type::never();
      }
      return m;
    });
  }
  // Other containers are known only by type, and that says nothing about absence: an `int` missing
  // from a `list[int]` is still an `int`.
  return ty;
}

// The part of one member that has the wanted truth value. A type variable is narrowed through its
// bound or constraints and stays in the result, so its link to the rest of the signature is not
// lost.
Type Narrowing::truthiness_member(const Type &m, bool wanted, TextRange range,
                                  error::ErrorCollector &discard) {
  auto plain_step = [&](const Type &x) -> Type {
    auto b = cx_->as_bool(x, range, discard);
    // A truth value known to be the opposite removes the member, as `None` goes when a truthy
    // value is wanted. An unknown truth value passes on to the steps below.
    if (b && *b != wanted) return Type::never();
    if (x.is(TypeKind::ClassType)) {
      const ClassType &c = x.get<TypeKind::ClassType>();
      if (c == stdlib().bool_()) return Lit::bool_(wanted).to_explicit_type();
      // Only the false side gets a literal here: a falsy `int` is `Literal[0]`, whereas a truthy
      // one has to remain `int`.
      if (!wanted) {
        if (c == stdlib().bytes()) return Lit::bytes("").to_explicit_type();
        if (c == stdlib().str()) return Lit::str("").to_explicit_type();
        if (c == stdlib().int_()) return Lit::int_(0).to_explicit_type();
      }
    }
    return x;
  };
  // Returns a pointer into its argument, which must therefore outlive the use, and null for an
  // unrestricted type variable, since that has no bound to narrow.
  auto restricted = [](const Type &t) -> const Quantified * {
    if (!t.is(TypeKind::Quantified)) return nullptr;
    const Quantified &q = t.get<TypeKind::Quantified>();
    auto k = q.restriction.kind();
    return k == Restriction::Kind::Bound || k == Restriction::Kind::Constraints ? &q : nullptr;
  };
  const Quantified *param = restricted(m);
  std::optional<Type> bound;
  Type param_type;
  if (param) {
    bound = restriction_as_type(param->restriction, param->kind, stdlib(), heap());
    param_type = m;
  } else if (m.is(TypeKind::Intersect) && m.get<TypeKind::Intersect>().members.size() == 2) {
    const auto &ms = m.get<TypeKind::Intersect>().members;
    bool first = restricted(ms[0]) != nullptr;
    bool second = restricted(ms[1]) != nullptr;
    // An intersection such as `T & int` is taken apart only if exactly one side is a restricted
    // type variable; the other side then acts as the bound. With two, neither could be chosen as
    // the one to narrow.
    if (first != second) {
      param_type = first ? ms[0] : ms[1];
      bound = first ? ms[1] : ms[0];
    }
  }
  if (bound) {
    Type n = distribute_over_union(*bound, plain_step);
    // Returning the member itself keeps a plain `T` from turning into an intersection with its
    // whole bound.
    if (n == *bound) return m;
    // For `T` bound to `int | None`, a truthy test leaves `int` of the bound and the result is `T`
    // intersected with `int`.
    return distribute_over_union(n, [&](const Type &x) { return intersect({param_type, x}, x); });
  }
  return plain_step(m);
}

// Only an integer literal that fits in 64 bits narrows. The four order comparisons are reduced to
// two strict ones, "greater than n" and "less than n".
Type Narrowing::narrow_length(AtomicNarrowKind kind, const Type &ty, const Type &operand,
                              TextRange range, error::ErrorCollector &errors) {
  if (!operand.is(TypeKind::Literal)) return ty;
  const Lit &lit = operand.get<TypeKind::Literal>().value;
  if (!lit.is_int()) return ty;
  auto small = lit.as_int().as_i64();
  if (!small) return ty;
  int64_t n = *small;
  switch (kind) {
  case AtomicNarrowKind::LenEq:
    if (n < 0) return ty;
    return distribute_over_union(ty,
                                 [&](const Type &m) { return len_eq_member(m, n, range, errors); });
  case AtomicNarrowKind::LenNotEq:
    if (n < 0) return ty;
    return distribute_over_union(
        ty, [&](const Type &m) { return len_not_eq_member(m, n, range, errors); });
  case AtomicNarrowKind::LenGt:
    // A length is never negative, so `len(x) > -1` always holds and removes nothing.
    return n >= 0 ? narrow_length_greater(ty, n) : ty;
  case AtomicNarrowKind::LenGte:
    // `len(x) >= 3` is passed on as `len(x) > 2`. For zero or less the test always holds.
    return n >= 1 ? narrow_length_greater(ty, n - 1) : ty;
  case AtomicNarrowKind::LenLt:
    // No length is below zero, so `len(x) < 0` cannot hold and gives `Never`.
    return n >= 1 ? narrow_length_less_than(ty, n) : Type::never();
  case AtomicNarrowKind::LenLte:
    // `len(x) <= 3` is passed on as `len(x) < 4`. At the largest 64-bit value the added one would
    // overflow, so the type is left alone.
    if (n < 0 || n == INT64_MAX) return ty;
    return narrow_length_less_than(ty, n + 1);
  default:
    return ty;
  }
}

Type Narrowing::atomic_narrow(const Type &subject, const AtomicNarrowOp &op, TextRange range,
                              error::ErrorCollector &errors) {
  // An alias of a union, kept unexpanded inside a union, is a union too: its members are what a
  // test keeps or removes.
  std::optional<Type> expanded = with_union_aliases_expanded(subject);
  const Type &ty = expanded ? *expanded : subject;
  // Inferred on demand, because kinds such as the truthiness tests need no operand and may come
  // with a null `expr`.
  auto operand = [&]() { return cx_->infer_operand(*op.expr, errors); };
  switch (op.kind) {
  case AtomicNarrowKind::Is:
    return intersect_with_fallback(ty, operand(), false);
  case AtomicNarrowKind::IsNot:
    return narrow_is_not(ty, operand());
  case AtomicNarrowKind::Eq: {
    Type t = operand();
    // Only an operand with a single value can pick out members. From any other, `x == y` shows at
    // most that `x` is not `None`, and that only when `y` cannot be `None`: `int | None` compared
    // with an `int` variable becomes `int`.
    if (is_single_valued(t)) return narrow_after_equality_match(ty, t);
    if (may_be_none(t)) return ty;
    return narrow_is_not(ty, Type::none());
  }
  case AtomicNarrowKind::NotEq: {
    Type t = operand();
    // Being unequal to an unknown `int` excludes no value, so a single-valued operand is required.
    if (!is_single_valued(t)) return ty;
    return distribute_over_union(ty, [&](const Type &m) { return not_eq_member(m, t); });
  }
  case AtomicNarrowKind::IsInstance: {
    Type t = operand();
    // Class patterns have their class validated here; an `isinstance` call does not take this path
    // and gets no second report.
    if (op.source == binding::IsInstanceSource::Pattern) {
      cx_->check_type_is_class_object(ty, t, op.expr->is<py::ExprSubscript>(), op.expr->range(),
                                      errors);
    }
    return narrow_isinstance(ty, t, op.expr->range(), errors);
  }
  case AtomicNarrowKind::IsNotInstance:
    return narrow_is_not_instance(ty, expr_as_class_info(*op.expr, errors), op.source);
  case AtomicNarrowKind::IsSubclass:
    return narrow_issubclass(ty, operand(), op.expr->range(), errors);
  case AtomicNarrowKind::IsNotSubclass:
    return narrow_is_not_subclass(ty, expr_as_class_info(*op.expr, errors), op.expr->range(),
                                  errors);
  // These kinds leave the subject unchanged here. For `NotTypeGuard` this follows from the typing
  // rules: a failed `TypeGuard` proves nothing about its argument.
  case AtomicNarrowKind::HasAttr:
  case AtomicNarrowKind::NotHasAttr:
  case AtomicNarrowKind::GetAttr:
  case AtomicNarrowKind::NotGetAttr:
  case AtomicNarrowKind::HasKey:
  case AtomicNarrowKind::NotHasKey:
  case AtomicNarrowKind::NotTypeGuard:
  case AtomicNarrowKind::AnyElementIsNone:
  case AtomicNarrowKind::Placeholder:
  case AtomicNarrowKind::ClassCoverageGate:
    return ty;
  case AtomicNarrowKind::TypeGuard:
  case AtomicNarrowKind::TypeIs:
  case AtomicNarrowKind::NotTypeIs: {
    const Type *callee = op.ty();
    if (!callee || !op.args) return ty;
    auto ret = cx_->guard_call_return(*callee, *op.args, range);
    if (!ret) return ty;
    if (op.kind == AtomicNarrowKind::TypeGuard) {
      // `TypeGuard` replaces the subject's type without intersecting: a `str` that passes a
      // `TypeGuard[int]` is an `int` afterwards. `TypeIs`, below, narrows what was there and can
      // also be subtracted.
      return ret->is(TypeKind::TypeGuard) ? ret->wrapped() : ty;
    }
    if (!ret->is(TypeKind::TypeIs)) return ty;
    if (op.kind == AtomicNarrowKind::NotTypeIs) return subtract(ty, ret->wrapped());
    Type guard = ret->wrapped();
    // For the builtin `callable` the guard is replaced by a callable with any parameters that
    // returns an implicit `Any`.
    if (callee_is_function(*callee, FunctionKind::Kind::Callable)) {
      guard = heap().mk_callable_ellipsis(Type::any_implicit());
    }
    return narrow_typeis(ty, guard, range, errors);
  }
  case AtomicNarrowKind::TypeEq:
    // The positive side can share the `isinstance` narrowing. The negative side has its own
    // method, because a value of a subclass also satisfies `type(x) != C`.
    return narrow_isinstance(ty, operand(), op.expr->range(), errors);
  case AtomicNarrowKind::TypeNotEq:
    return narrow_type_not_eq(ty, *op.expr, errors);
  case AtomicNarrowKind::In:
    return narrow_membership(ty, *op.expr, range, errors);
  case AtomicNarrowKind::NotIn:
    return narrow_non_membership(ty, *op.expr, errors);
  case AtomicNarrowKind::LenEq:
  case AtomicNarrowKind::LenNotEq:
  case AtomicNarrowKind::LenGt:
  case AtomicNarrowKind::LenGte:
  case AtomicNarrowKind::LenLt:
  case AtomicNarrowKind::LenLte:
    return narrow_length(op.kind, ty, operand(), range, errors);
  case AtomicNarrowKind::NoElementIsNone:
    return narrow_tuple_elements_not_none(ty);
  case AtomicNarrowKind::IsSequence: {
    // A member wider than every sequence (`object`, `Iterable[int]`) may hold one: it narrows
    // to `Sequence[Any]`, as `isinstance` does, not to `Never`.
    Type sequence = stdlib().sequence(Type::any_implicit()).to_type();
    return distribute_over_union(ty, [&](const Type &m) {
      if (cx_->is_sequence_for_pattern(m)) return m;
      return is_subset_eq(sequence, m) ? sequence : Type::never();
    });
  }
  case AtomicNarrowKind::IsNotSequence:
    return is_not_type_for_pattern(ty,
                                   [&](const Type &m) { return cx_->is_sequence_for_pattern(m); });
  case AtomicNarrowKind::IsMapping:
  case AtomicNarrowKind::IsNotMapping: {
    Type mapping = stdlib().mapping(Type::any_implicit(), Type::any_implicit()).to_type();
    if (op.kind == AtomicNarrowKind::IsMapping) {
      return distribute_over_union(ty, [&](const Type &m) {
        // A member that is already a mapping keeps its own key and value types, a wider one such
        // as `object` becomes `Mapping[Any, Any]`, and the others are dropped.
        if (is_subset_eq(m, mapping)) return m;
        return is_subset_eq(mapping, m) ? mapping : Type::never();
      });
    }
    return is_not_type_for_pattern(ty, [&](const Type &m) { return is_subset_eq(m, mapping); });
  }
  case AtomicNarrowKind::Call:
  case AtomicNarrowKind::NotCall: {
    if (!op.expr || !op.args) return ty;
    auto resolved = resolve_narrowing_call(*op.expr, *op.args, errors);
    if (!resolved) return ty;
    // The resolved operation is an `isinstance`, `issubclass`, `TypeIs` or `TypeGuard` test and
    // not another `Call`, so the recursion does not repeat this arm.
    if (op.kind == AtomicNarrowKind::Call) return atomic_narrow(ty, *resolved, range, errors);
    return atomic_narrow(ty, resolved->negate(), range, errors);
  }
  case AtomicNarrowKind::IsTruthy:
  case AtomicNarrowKind::IsFalsy: {
    bool wanted = op.kind == AtomicNarrowKind::IsTruthy;
    // Asking a member for its truth value may report errors; they go into this separate collector
    // and not into the caller's.
    error::ErrorCollector discard = discard_collector();
    return distribute_over_union(
        ty, [&](const Type &m) { return truthiness_member(m, wanted, range, discard); });
  }
  case AtomicNarrowKind::PolarsColumnMutation:
    return narrow_polars_mutation(ty, op.mutation());
  case AtomicNarrowKind::ClassCoverageGateNeg: {
    const auto *gate = op.gate();
    // An empty gate must leave here, or the loop would have nothing to object to and the subject
    // would become `Never`.
    if (!gate || gate->empty()) return ty;
    for (Idx<binding::Key> key : *gate) {
      // One key whose type is not `Never` keeps the subject; it vanishes only when all of them are
      // `Never`.
      if (!cx_->force_key(key).is_never()) return ty;
    }
    return Type::never();
  }
  }
  return ty;
}

Type Narrowing::narrow_polars_mutation(const Type &ty,
                                       const binding::PolarsMutationKind &mutation) {
  if (!ty.is(TypeKind::DataFrame)) return ty;
  const DataFrameSchema &schema = ty.get<TypeKind::DataFrame>();
  if (schema.kind != DataFrameKind::Polars) return ty;
  using MK = binding::PolarsMutationKind::Kind;
  // A replacement makes the recorded columns worthless, so the schema is dropped and the
  // underlying type returned. This comes before the partial check so that a partial schema is
  // dropped too.
  if (mutation.kind == MK::Replace) return schema.underlying_type();
  if (schema.completeness == SchemaCompleteness::Partial) return ty;
  DataFrameSchema out = schema;
  out.role = SchemaRole::Inferred;
  const auto *column = mutation.expr != nullptr ? mutation.expr->dyn<py::ExprCall>() : nullptr;
  if (mutation.kind == MK::Insert && column != nullptr &&
      cx_->polars_series_constructor(column->func)) {
    // A position past the end is clamped: with three columns, position 9 inserts at index 3. The
    // dtype is recorded as unknown.
    size_t at = std::min<size_t>(mutation.position, out.columns.size());
    out.columns.insert(out.columns.begin() + static_cast<std::ptrdiff_t>(at),
                       {cx_->name_text(mutation.name), PolarsDType::unknown()});
    return std::move(out).to_type();
  }
  // For the remaining mutations the known columns stay, but the schema no longer claims to list
  // them all.
  out.completeness = SchemaCompleteness::Partial;
  return std::move(out).to_type();
}

std::optional<AtomicNarrowOp> Narrowing::resolve_narrowing_call(const py::Expr &callee_expr,
                                                                const py::Arguments &args,
                                                                error::ErrorCollector &errors) {
  Type callee = cx_->infer_operand(callee_expr, errors);
  // The second positional argument before any unpacking, if there is one.
  const py::Expr *second = nullptr;
  // Counting stops at the first unpacking, since positions after it are unknown: `isinstance(x,
  // *rest)` has no usable second argument.
  size_t positional = 0;
  for (const py::Expr &a : args.args) {
    if (a.is<py::ExprStarred>()) break;
    if (++positional == 2) {
      second = &a;
      break;
    }
  }
  if (second != nullptr) {
    if (callee_is_function(callee, FunctionKind::Kind::IsInstance)) {
      AtomicNarrowOp op = AtomicNarrowOp::with_expr(AtomicNarrowKind::IsInstance, second);
      op.source = binding::IsInstanceSource::Call;
      return op;
    }
    if (callee_is_function(callee, FunctionKind::Kind::IsSubclass)) {
      return AtomicNarrowOp::with_expr(AtomicNarrowKind::IsSubclass, second);
    }
  }
  // An instance of a class with `__call__` (a callback protocol) guards through that method.
  if (callee.is(TypeKind::ClassType) && !is_toplevel_callable(callee)) {
    error::ErrorCollector dropped(errors.module(), error::ErrorStyle::Never);
    Type call = cx_->type_of_attr_get(callee, Name("__call__"), callee_expr.range(), dropped);
    if (is_toplevel_callable(call)) callee = std::move(call);
  }
  bool type_is = false;
  bool type_guard = false;
  // One signature of an overloaded callee is enough. If both guard forms occur, `TypeIs` is chosen
  // below.
  toplevel_callable_signatures(callee, [&](const Callable &sig, const Arc<TParams> *) {
    type_is = type_is || sig.ret.is(TypeKind::TypeIs);
    type_guard = type_guard || sig.ret.is(TypeKind::TypeGuard);
  });
  if (!type_is && !type_guard) return std::nullopt;
  AtomicNarrowOp op;
  op.kind = type_is ? AtomicNarrowKind::TypeIs : AtomicNarrowKind::TypeGuard;
  // The operation keeps a pointer to the caller's arguments, so the syntax tree must outlive it.
  op.args = &args;
  auto extra = std::make_shared<binding::AtomicNarrowExtra>();
  extra->ty = std::make_shared<const Type>(std::move(callee));
  op.extra = std::move(extra);
  return op;
}

} // namespace torvane::narrow
