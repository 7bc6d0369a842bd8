// Narrowing by identity (`is not`), equality (`==`), type equality (`type(x) != C`) and
// membership in literal containers, and the questions they ask (may a type hold `None`, what
// does a tuple or a built-in container hold).

#include "lib/alt/narrow/narrowing.h"
#include "python_parser/ast.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"
#include "util/check.h"

#include <algorithm>

namespace torvane::narrow {

namespace {

// The limit is inclusive: subtract_enum_member still lists the remaining members of an enum with
// 100 fields, and gives the whole class back from 101 on.
constexpr size_t kMaxEnumFieldsToSubtract = 100;

bool is_ellipsis_instance(const Type &t, const Stdlib &stdlib) {
  return t.is(TypeKind::ClassType) && t.get<TypeKind::ClassType>() == stdlib.ellipsis_type();
}

bool is_bool_literal(const Type &t) {
  return t.is(TypeKind::Literal) && t.get<TypeKind::Literal>().value.is_bool();
}

bool is_bool_instance(const Type &t, const Stdlib &stdlib) {
  return t.is(TypeKind::ClassType) && t.get<TypeKind::ClassType>() == stdlib.bool_();
}

// `lit` must already be known to be a bool literal, as is_bool_literal checks, because the value
// is read without a test. True gives False and False gives True.
Type other_bool_literal(const Type &lit) {
  bool b = lit.get<TypeKind::Literal>().value.as_bool();
  return Lit::bool_(!b).to_explicit_type();
}

// Sorts by the type order, drops adjacent repeats.
void sort_dedup_types(std::vector<Type> &ts) {
  std::stable_sort(ts.begin(), ts.end(), [](const Type &a, const Type &b) { return a < b; });
  ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
}

} // namespace

// Ellipsis needs its own test because it is represented as an ordinary class type, not as a
// literal or a sentinel.
bool Narrowing::is_single_valued(const Type &t) const {
  return t.is(TypeKind::Literal) || t.is_none() || t.is(TypeKind::Sentinel) ||
         is_ellipsis_instance(t, stdlib());
}

// True means both types stand for the same one value. False only means that was not shown: the
// class `bool` against the literal True is false here, so callers treat that pair separately.
bool Narrowing::single_value_test(const Type &a, const Type &b) const {
  if (is_ellipsis_instance(a, stdlib()) && is_ellipsis_instance(b, stdlib())) return true;
  if (a.is_none() && b.is_none()) return true;
  if (a.is(TypeKind::Sentinel) && b.is(TypeKind::Sentinel)) return a == b;
  if (a.is(TypeKind::Literal) && b.is(TypeKind::Literal)) {
    return a.get<TypeKind::Literal>().value == b.get<TypeKind::Literal>().value;
  }
  return false;
}

// Identity can rule a member out only when equal values are also the same object, which holds for
// None, `...`, bools and enum members. For an int or str literal `removes` stays false, since two
// equal ints or strings may be distinct objects and `x is not 1` proves nothing about the value.
// Example: `int | None` narrowed by `is not None` leaves `int`.
Type Narrowing::narrow_is_not(const Type &ty, const Type &r) {
  bool removes = r.is_none() || is_ellipsis_instance(r, stdlib()) ||
                 (r.is(TypeKind::Literal) && (r.get<TypeKind::Literal>().value.is_bool() ||
                                              r.get<TypeKind::Literal>().value.is_enum()));
  return distribute_over_union(ty, [&](const Type &m) -> Type {
    if (removes && single_value_test(m, r)) return Type::never();
    // The class `bool` is not a literal, so the test above lets it through. It has just two
    // values, so `is not True` leaves the literal False.
    if (is_bool_instance(m, stdlib()) && is_bool_literal(r)) return other_bool_literal(r);
    // `removes` does not cover sentinels, so an equal sentinel is dropped here.
    if (m.is(TypeKind::Sentinel) && r.is(TypeKind::Sentinel) && m == r) return Type::never();
    // `m` is the enum class itself and `r` one of its members: the class is replaced by the union
    // of its other members.
    if (auto inst = enum_instance(m, r)) return subtract_enum_member(*inst);
    return m;
  });
}

// Tries each member of `ty` against each member of `r` and joins what survives. Pairs that can't
// be equal give Never and are left out.
Type Narrowing::narrow_after_equality_match(const Type &ty, const Type &r) {
  std::vector<Type> candidates;
  map_over_union(ty, [&](const Type &m) {
    map_over_union(r, [&](const Type &x) {
      Type c;
      // `==` can hold between types that share no value, so an intersection would wrongly give
      // Never here. The member is kept whole, or cut down to the enum members whose value matches.
      if (cx_->equality_can_match_disjoint(m, x)) {
        auto e = narrow_enum_after_equality_match(m, x);
        c = e ? std::move(*e) : m;
      } else {
        c = intersect_with_fallback(m, x, false);
      }
      if (!c.is_never()) candidates.push_back(std::move(c));
    });
  });
  // One member can survive against several members of `r` and so be pushed more than once.
  sort_dedup_types(candidates);
  return unions(std::move(candidates));
}

// Keeps the enum members whose own value is the one `r` stands for: with members valued 1 and 2,
// comparing to the literal 2 keeps the second. An empty result means no narrowing was possible,
// not that nothing matched, and the caller then keeps the whole class.
std::optional<Type> Narrowing::narrow_enum_after_equality_match(const Type &m, const Type &r) {
  if (!m.is(TypeKind::ClassType)) return std::nullopt;
  auto facts = cx_->get_enum_facts(m.get<TypeKind::ClassType>().cls());
  if (!facts) return std::nullopt;
  std::vector<Type> kept;
  for (const Type &member : facts->members) {
    const Type &value = member.get<TypeKind::Literal>().value.as_enum().ty;
    if (single_value_test(value, r)) kept.push_back(member);
  }
  if (kept.empty()) return std::nullopt;
  sort_dedup_types(kept);
  return unions(std::move(kept));
}

Type Narrowing::narrow_type_not_eq(const Type &ty, const py::Expr &cls_expr,
                                   error::ErrorCollector &errors) {
  Type c = cx_->infer_operand(cls_expr, errors);
  if (!c.is(TypeKind::ClassDef)) return ty;
  Class cls(c.shared_record<TypeKind::ClassDef>());
  ClassType plain(cls, TArgs());
  // When C can be subclassed, `type(x) != C` still allows x to be an instance of a subclass, so no
  // member may be removed. Only when C can't be subclassed does the test mean the same as "x is
  // not an instance of C", which subtract can act on.
  if (cx_->answers().is_subclassable(plain)) return ty;
  return distribute_over_union(ty, [&](const Type &m) -> Type {
    auto u = unwrap_class_info_target(m, c);
    if (!u) return m;
    return with_fresh_instance(*u, [&](const Type &i) { return subtract(m, i); });
  });
}

Type Narrowing::subtract_enum_member(const EnumInstance &inst) {
  Type whole = inst.cls.to_type();
  auto facts = cx_->get_enum_facts(inst.cls.cls());
  // An EnumInstance is built from an enum member literal of this same class, so its facts are
  // expected to exist.
  TORVANE_CHECK(facts != nullptr, "enum subtraction requires an enum class");
  if (facts->field_count > kMaxEnumFieldsToSubtract) return whole;
  const Class &flag = stdlib().enum_flag().cls();
  // Flag values can be combined, as in `A | B`, and such a combination is not in the member list.
  // Listing the rest would lose those values.
  if (cx_->answers().has_superclass(inst.cls.cls(), flag)) return whole;
  const Name &removed = inst.member.get<TypeKind::Literal>().value.as_enum().member;
  std::vector<Type> rest;
  for (const Type &m : facts->members) {
    // Compared by member name alone, which is enough because both belong to the same class.
    // Removing the only member leaves an empty list, hence Never.
    if (m.get<TypeKind::Literal>().value.as_enum().member == removed) continue;
    rest.push_back(m);
  }
  return unions(std::move(rest));
}

bool Narrowing::may_be_none(const Type &t) {
  bool found = false;
  map_over_union(t, [&](const Type &m) {
    if (found) return;
    // A type variable may be None when its bound or constraints allow it, so the question is asked
    // again of that restriction.
    if (m.is(TypeKind::Quantified)) {
      const Quantified &q = m.get<TypeKind::Quantified>();
      found = may_be_none(restriction_as_type(q.restriction, q.kind, stdlib(), heap()));
      return;
    }
    // A subset test rather than a comparison, so a wider type such as `object` also answers yes.
    found = is_subset_eq(Type::none(), m);
  });
  return found;
}

// Collects the element expressions of a set, list or tuple display, or of a built-in container
// call around one. The pointers refer into the tree of `e` and are valid only as long as it is. An
// empty vector means a container known to be empty, while nullopt means the contents are not known
// from the syntax.
std::optional<std::vector<const py::Expr *>>
Narrowing::literal_membership_exprs(const py::Expr &e, error::ErrorCollector &errors) {
  auto elements = [](const py::NodeList<py::Expr> &elts) {
    std::vector<const py::Expr *> out;
    out.reserve(elts.size());
    for (const py::Expr &e : elts) out.push_back(&e);
    return out;
  };
  if (const auto *s = e.dyn<py::ExprSet>()) return elements(s->elts);
  if (const auto *l = e.dyn<py::ExprList>()) return elements(l->elts);
  if (const auto *t = e.dyn<py::ExprTuple>()) return elements(t->elts);
  const auto *call = e.dyn<py::ExprCall>();
  if (!call || !call->arguments.keywords.empty()) return std::nullopt;
  std::string_view spelt;
  if (const auto *n = call->func.dyn<py::ExprName>()) {
    spelt = n->id.view();
  } else if (const auto *a = call->func.dyn<py::ExprAttribute>()) {
    spelt = a->attr.id.view();
  } else {
    return std::nullopt;
  }
  // The spelling is tested first so that other calls are not inferred here at all. It is not
  // enough alone, as a name like `set` can be rebound, so the inferred class is compared with the
  // built-in ones below.
  if (spelt != "set" && spelt != "list" && spelt != "tuple" && spelt != "frozenset") {
    return std::nullopt;
  }
  Type callee = cx_->infer_operand(call->func, errors);
  if (!callee.is(TypeKind::ClassDef)) return std::nullopt;
  Class cls(callee.shared_record<TypeKind::ClassDef>());
  const Class *builtins[] = {
      &stdlib().generic_class(Stdlib::Row::set), &stdlib().generic_class(Stdlib::Row::list),
      &stdlib().generic_class(Stdlib::Row::tuple), &stdlib().generic_class(Stdlib::Row::frozenset)};
  if (std::none_of(std::begin(builtins), std::end(builtins),
                   [&](const Class *b) { return *b == cls; })) {
    return std::nullopt;
  }
  const auto &args = call->arguments.args;
  if (args.size() == 0) return std::vector<const py::Expr *>();
  // `frozenset([1, 2])` recurses into the list and yields 1 and 2. `set(xs)` recurses into a plain
  // name and yields nullopt.
  if (args.size() == 1) return literal_membership_exprs(*args.begin(), errors);
  return std::nullopt;
}

// Gives the union of all types the tuple may hold, or nullopt when that can't be told. For
// `tuple[int, *tuple[str, ...], bytes]` it is `int | str | bytes`.
std::optional<Type> Narrowing::tuple_membership_type(const Tuple &t, TextRange range,
                                                     error::ErrorCollector &errors) {
  std::vector<Type> elts;
  auto collect = [&](auto &self, const Tuple &tup) -> bool {
    switch (tup.kind()) {
    case Tuple::Kind::Concrete:
      elts.insert(elts.end(), tup.elements().begin(), tup.elements().end());
      return true;
    case Tuple::Kind::Unbounded:
      elts.push_back(tup.element());
      return true;
    case Tuple::Kind::Unpacked: {
      elts.insert(elts.end(), tup.prefix().begin(), tup.prefix().end());
      Type middle = tup.middle();
      // An inference variable must be resolved first, or the kind tests below would look at the
      // placeholder.
      if (middle.is(TypeKind::Var)) middle = cx_->force_for_narrowing(middle, range, errors);
      if (middle.is(TypeKind::Tuple)) {
        if (!self(self, middle.get<TypeKind::Tuple>())) return false;
      } else if (middle.is(TypeKind::Quantified) || middle.is(TypeKind::Unpack) ||
                 middle.is(TypeKind::TypeVarTuple)) {
        return false;
      } else {
        elts.push_back(std::move(middle));
      }
      elts.insert(elts.end(), tup.suffix().begin(), tup.suffix().end());
      return true;
    }
    }
    return false;
  };
  if (!collect(collect, t)) return std::nullopt;
  // Nothing can be a member of an empty tuple.
  if (elts.empty()) return Type::never();
  std::vector<Type> kept;
  for (Type &e : elts) {
    if (e.is_never()) continue;
    // Any, or a type that counts as a subset of Never without being Never, would make the union
    // unreliable as a bound on the value.
    if (e.is_any() || is_subset_eq(e, Type::never())) return std::nullopt;
    kept.push_back(std::move(e));
  }
  return unions(std::move(kept));
}

// Class equality is deliberate in effect: a subclass of `list` is not accepted, since it may
// define its own `__contains__`.
std::optional<Type> Narrowing::concrete_container_element_type(const Type &t) {
  if (!t.is(TypeKind::ClassType)) return std::nullopt;
  const Class &c = t.get<TypeKind::ClassType>().cls();
  bool container = c == stdlib().generic_class(Stdlib::Row::list) ||
                   c == stdlib().generic_class(Stdlib::Row::set) ||
                   c == stdlib().generic_class(Stdlib::Row::frozenset) ||
                   c.has_known_class(KnownClass::Collections_deque);
  if (!container) return std::nullopt;
  return cx_->unwrap_iterable(t);
}

// Removes the members that `test` accepts. Any is kept, as it may still stand for something else,
// and so is a member that only counts as a subset of Never, without asking `test`.
Type Narrowing::is_not_type_for_pattern(const Type &ty, FunctionRef<bool(const Type &)> test) {
  return distribute_over_union(ty, [&](const Type &m) -> Type {
    if (m.is_any()) return m;
    if (!m.is_never() && is_subset_eq(m, Type::never())) return m;
    return test(m) ? Type::never() : m;
  });
}

} // namespace torvane::narrow
