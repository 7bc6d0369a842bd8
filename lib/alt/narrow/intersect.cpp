// What is known of a value that belongs to two types at once, and what remains of a type once
// the values of another are taken away. Two unrelated classes can only share a value through a
// common subclass, which exists only when their disjoint bases are related and both classes
// can be subclassed.

#include "lib/alt/narrow/narrowing.h"
#include "types/shapes/dimkit_ops.h"
#include "types/simplify.h"
#include "types/stdlib.h"
#include "types/type_ops.h"
#include "types/visit.h"
#include "util/check.h"

#include <algorithm>

namespace torvane::narrow {

namespace {

// The pointer returned below points into the argument, so a temporary is refused at compile time;
// it would dangle.
const ClassType *intersect_class_of(Type &&) = delete;
// A Self type carries a class type as well, so both are handled alike. Null means neither.
const ClassType *intersect_class_of(const Type &t) {
  if (t.is(TypeKind::ClassType)) return &t.get<TypeKind::ClassType>();
  if (t.is(TypeKind::SelfType)) return &t.get<TypeKind::SelfType>();
  return nullptr;
}

bool is_literal_or_none(const Type &t) {
  return t.is(TypeKind::Literal) || t.is(TypeKind::LiteralString) || t.is_none();
}

bool is_typed_dict_kind(const Type &t) {
  return t.is(TypeKind::TypedDict) || t.is(TypeKind::PartialTypedDict);
}

bool targs_agree(const TArgs &a, const TArgs &b) {
  // Two classes without type arguments are settled here, before `tparams()` is dereferenced.
  if (a.empty() && b.empty()) return true;
  if (a.shares_pair_with(b)) return true;
  if (a.size() != b.size()) return false;
  if (!(*a.tparams() == *b.tparams())) return false;
  auto xs = a.args();
  auto ys = b.args();
  return std::equal(xs.begin(), xs.end(), ys.begin(), ys.end());
}

bool is_dict_or_mapping(const Type &t, const Stdlib &stdlib) {
  if (!t.is(TypeKind::ClassType)) return false;
  const Class &c = t.get<TypeKind::ClassType>().cls();
  return c == stdlib.generic_class(Stdlib::Row::dict) ||
         c == stdlib.generic_class(Stdlib::Row::mapping);
}

// An intersection counts only if all its members do, unlike the two guarantee tests below, where
// one member is enough.
bool is_typed_dict_like(const Type &t, const Stdlib &stdlib) {
  if (is_typed_dict_kind(t) || is_dict_or_mapping(t, stdlib)) return true;
  if (t.is(TypeKind::Intersect)) {
    const auto &ms = t.get<TypeKind::Intersect>().members;
    return std::all_of(ms.begin(), ms.end(), [&](const Type &m) {
      return is_typed_dict_kind(m) || is_dict_or_mapping(m, stdlib);
    });
  }
  return false;
}

// A value of an intersection belongs to every member, so one callable member already makes it
// callable. has_nominal_guarantee argues the same way for classes.
bool has_callable_guarantee(const Type &t) {
  if (is_toplevel_callable(t)) return true;
  if (t.is(TypeKind::Intersect)) {
    for (const Type &m : t.get<TypeKind::Intersect>().members) {
      if (is_toplevel_callable(m)) return true;
    }
  }
  return false;
}

bool has_nominal_guarantee(const Type &t) {
  if (intersect_class_of(t)) return true;
  if (t.is(TypeKind::Intersect)) {
    for (const Type &m : t.get<TypeKind::Intersect>().members) {
      if (intersect_class_of(m)) return true;
    }
  }
  return false;
}

bool intersect_has_any_member(const Type &t) {
  if (!t.is(TypeKind::Intersect)) return false;
  for (const Type &m : t.get<TypeKind::Intersect>().members) {
    if (m.is_any()) return true;
  }
  return false;
}

} // namespace

// --- intersect_with_fallback / intersect_impl ----------------------------------------------------

Type Narrowing::intersect_with_fallback(const Type &left, const Type &right, bool allow) {
  std::vector<Type> results;
  map_over_union(left, [&](const Type &l) {
    map_over_union(right, [&](const Type &r) {
      Type t = intersect_impl(l, r, allow);
      if (!t.is_never()) results.push_back(std::move(t));
    });
  });
  return unions(std::move(results));
}

// Intersects two types that are not split any further. The order of the steps matters: containment
// is settled first, so the later steps can assume that neither side is a subset of the other.
Type Narrowing::intersect_impl(const Type &left, const Type &right, bool allow) {
  if (enum_instance(left, right)) return right;
  if (enum_instance(right, left)) return left;
  if (is_subset_eq(right, left)) {
    // Two callables that contain each other are interchangeable, and the left one is kept. In
    // other such ties the right one wins.
    if (is_toplevel_callable(left) && is_toplevel_callable(right) && is_subset_eq(left, right)) {
      return left;
    }
    return right;
  }
  // With a typed dict on just one side, a plain `dict[str, object]` stands in for it. The typed
  // dict is kept if the other type accepts that dict, else the result is Never. Both branches
  // return, so no later step sees such a mix.
  if (is_typed_dict_kind(left) != is_typed_dict_kind(right)) {
    Type d =
        stdlib()
            .dict(stdlib().plain_type(Stdlib::Row::str), stdlib().plain_type(Stdlib::Row::object))
            .to_type();
    if (is_typed_dict_kind(left)) return is_subset_eq(d, right) ? left : Type::never();
    return is_subset_eq(d, left) ? right : Type::never();
  }
  if (is_subset_eq(left, right)) return left;
  if (left.is(TypeKind::Type) && right.is(TypeKind::Type)) {
    Type i = intersect_with_fallback(left.wrapped(), right.wrapped(), allow);
    // Never is passed on bare, since callers detect an empty result with is_never() and a wrapped
    // `type[Never]` would slip past them.
    if (i.is_never()) return i;
    return type_of(std::move(i));
  }
  // Neither side contains the other by now, and a literal or None is not paired with an unrelated
  // type even when `allow` is set.
  if (is_literal_or_none(left)) return Type::never();
  if (left.is(TypeKind::SelfType) && right.is(TypeKind::ClassType)) {
    const ClassType &c = left.get<TypeKind::SelfType>();
    const ClassType &d = right.get<TypeKind::ClassType>();
    // `view` is D seen as its base C. If it equals C, type arguments included, D derives from C
    // and the result is Self of the narrower D. For Self of `Base[int]` and a class D deriving
    // from `Base[str]` the views differ and this step does not apply.
    auto view = cx_->answers().as_superclass(d, c.cls());
    if (view && *view == c) return Type::make<TypeKind::SelfType>(d);
  }
  if (left.is(TypeKind::ClassType) && right.is(TypeKind::SelfType)) {
    const ClassType &c = left.get<TypeKind::ClassType>();
    const ClassType &d = right.get<TypeKind::SelfType>();
    auto view = cx_->answers().as_superclass(c, d.cls());
    if (view && *view == d) return Type::make<TypeKind::SelfType>(c);
  }
  if (is_literal_or_none(right)) return Type::never();
  // From here on only a possible common subclass could justify a result, which the caller has to
  // ask for.
  if (!allow) return Type::never();
  if (right.is_never()) return Type::never();
  if (left.is(TypeKind::ClassType) && right.is(TypeKind::ClassType)) {
    // A class that can't be subclassed has no common subclass with an unrelated one.
    if (!cx_->answers().is_subclassable(left.get<TypeKind::ClassType>()) ||
        !cx_->answers().is_subclassable(right.get<TypeKind::ClassType>())) {
      return Type::never();
    }
  }
  Class bl = disjoint_base(left);
  Class br = disjoint_base(right);
  // A common subclass needs one disjoint base to derive from the other. `int` and `str` have
  // unrelated ones, so they give Never.
  if (cx_->answers().has_superclass(bl, br) || cx_->answers().has_superclass(br, bl)) {
    return intersect({left, right}, right);
  }
  return Type::never();
}

// Finds the class that decides which others `t` can share a subclass with. `object` is the
// fallback and the most permissive answer, as it rules nothing out.
Class Narrowing::disjoint_base(const Type &t) {
  const Class &object = stdlib().object().cls();
  if (const ClassType *c = intersect_class_of(t)) {
    auto b = cx_->get_disjoint_base(c->cls());
    return b ? *b : object;
  }
  if (t.is(TypeKind::Tuple)) return stdlib().generic_class(Stdlib::Row::tuple);
  if (t.is(TypeKind::Quantified)) {
    const Quantified &q = t.get<TypeKind::Quantified>();
    if (q.kind == QuantifiedKind::TypeVar || q.kind == QuantifiedKind::IntVar) {
      switch (q.restriction.kind()) {
      case Restriction::Kind::Bound:
        return disjoint_base(q.restriction.bound_type());
      case Restriction::Kind::Dimkit:
        return disjoint_base(
            dimkit_upper_bound(q.restriction.dimkit_restriction(), stdlib(), heap()));
      // Without a single upper bound nothing can be excluded, so this falls through to `object`.
      case Restriction::Kind::Constraints:
      case Restriction::Kind::Unrestricted:
        break;
      }
    }
  }
  return object;
}

// Matches only with the class in `t` and the member literal in `u`, so a caller that doesn't know
// the order asks twice. Class and type arguments must both agree.
std::optional<EnumInstance> Narrowing::enum_instance(const Type &t, const Type &u) {
  const ClassType *c = intersect_class_of(t);
  if (!c || !u.is(TypeKind::Literal)) return std::nullopt;
  const Lit &lit = u.get<TypeKind::Literal>().value;
  if (!lit.is_enum()) return std::nullopt;
  const ClassType &member_cls = lit.as_enum().cls;
  if (!(member_cls.cls() == c->cls())) return std::nullopt;
  if (!targs_agree(member_cls.targs(), c->targs())) return std::nullopt;
  return EnumInstance{*c, u};
}

// Folds from the right: for a, b, c it computes a with (b with c). No types at all means no
// restriction, hence `object`.
Type Narrowing::intersects(std::vector<Type> ts) {
  if (ts.empty()) return stdlib().plain_type(Stdlib::Row::object);
  Type acc = std::move(ts.back());
  // The last element has been moved out but not erased, so the size still counts it. With three
  // types `i` takes 1 and then 0, and the moved-from slot is not read.
  for (size_t i = ts.size() - 1; i-- > 0;) {
    acc = intersect_with_fallback(ts[i], acc, false);
  }
  return acc;
}

// --- Guarantees
// -----------------------------------------------------------------------------------

std::optional<Type> Narrowing::refine_gradual_intersection(const Type &a, const Type &b) {
  if (a == b) return a;
  if (b.is_any()) return a;
  if (a.is_any()) return b;
  if (a.is(TypeKind::Type) && b.is(TypeKind::Type)) {
    auto r = refine_gradual_intersection(a.wrapped(), b.wrapped());
    if (!r) return std::nullopt;
    return type_of(std::move(*r));
  }
  if (a.is(TypeKind::ClassType) && b.is(TypeKind::ClassType)) {
    const ClassType &x = a.get<TypeKind::ClassType>();
    const ClassType &y = b.get<TypeKind::ClassType>();
    if (!(x.cls() == y.cls())) return std::nullopt;
    std::vector<Type> args(x.targs().args().begin(), x.targs().args().end());
    auto ys = y.targs().args();
    for (size_t i = 0; i < args.size() && i < ys.size(); ++i) {
      auto r = refine_gradual_intersection(args[i], ys[i]);
      if (!r) return std::nullopt;
      args[i] = std::move(*r);
    }
    if (args.empty()) return a;
    return ClassType(x.cls(), TArgs::make(x.targs().tparams(), std::move(args))).to_type();
  }
  if (a.is(TypeKind::Tuple) && b.is(TypeKind::Tuple)) {
    const Tuple &x = a.get<TypeKind::Tuple>();
    const Tuple &y = b.get<TypeKind::Tuple>();
    // Tuples of fixed length merge position by position, so the lengths must match. A fixed tuple
    // against an unbounded one is not merged.
    if (x.is_concrete() && y.is_concrete() && x.elements().size() == y.elements().size()) {
      std::vector<Type> elts;
      for (size_t i = 0; i < x.elements().size(); ++i) {
        auto r = refine_gradual_intersection(x.elements()[i], y.elements()[i]);
        if (!r) return std::nullopt;
        elts.push_back(std::move(*r));
      }
      return Tuple::concrete(std::move(elts)).to_type();
    }
    if (x.is_unbounded() && y.is_unbounded()) {
      auto r = refine_gradual_intersection(x.element(), y.element());
      if (!r) return std::nullopt;
      return Tuple::unbounded(std::move(*r)).to_type();
    }
  }
  return std::nullopt;
}

// Combines several guarantees that hold for the same value. Plain Any types are set aside, the
// rest are folded pairwise with pair_rule, and the Any part is attached at the end. At least one
// type is required.
Type Narrowing::intersect_guarantees(std::vector<Type> ts) {
  TORVANE_CHECK(!ts.empty(), "a type guarantee intersection must be nonempty");
  std::vector<Type> flat;
  auto flatten = [&](auto &self, const Type &t) -> void {
    if (t.is(TypeKind::Intersect)) {
      for (const Type &m : t.get<TypeKind::Intersect>().members) self(self, m);
      return;
    }
    flat.push_back(t);
  };
  for (const Type &t : ts) flatten(flatten, t);
  // The fold below depends on the order of its input, so sorting keeps the result from depending
  // on the order in which the guarantees were given. It also brings equal types together for
  // `unique`.
  std::stable_sort(flat.begin(), flat.end(), [](const Type &a, const Type &b) { return a < b; });
  flat.erase(std::unique(flat.begin(), flat.end()), flat.end());

  std::vector<Type> anys;
  std::vector<Type> rest;
  for (Type &t : flat) (t.is_any() ? anys : rest).push_back(std::move(t));
  Type any_part = unions(anys);
  if (rest.empty()) return any_part;

  auto pair_rule = [&](const Type &a, const Type &b) -> Type {
    // Any hidden in an intersection is sent through the whole function again, where flattening
    // exposes it and sets it apart.
    if (intersect_has_any_member(a) || intersect_has_any_member(b)) {
      return intersect_guarantees({a, b});
    }
    // The split above catches only types that are Any themselves. A union such as `int | Any`
    // still brings Any here as one of its members.
    if (a.is_any() && b.is_any()) return union_(a, b);
    if (a.is_any()) return intersect({a, b}, b);
    if (b.is_any()) return intersect({a, b}, a);
    // An instance of a class may also be callable, so both facts are kept instead of being tested
    // for overlap, which could lose one of them.
    if ((has_callable_guarantee(a) && (has_callable_guarantee(b) || has_nominal_guarantee(b))) ||
        (has_callable_guarantee(b) && has_nominal_guarantee(a))) {
      return intersect({a, b}, b);
    }
    if (auto r = refine_gradual_intersection(a, b)) return *r;
    if ((is_dict_or_mapping(a, stdlib()) && b.is(TypeKind::TypedDict)) ||
        (a.is(TypeKind::TypedDict) && is_dict_or_mapping(b, stdlib()))) {
      return intersect({a, b}, b);
    }
    if ((a.is(TypeKind::Intersect) || b.is(TypeKind::Intersect)) &&
        is_typed_dict_like(a, stdlib()) && is_typed_dict_like(b, stdlib())) {
      return intersect({a, b}, b);
    }
    auto is_any_node = [](const Type &x) { return x.is_any(); };
    // The two types accept each other only because Any is involved, and they could not be merged.
    // intersect_with_fallback would pick one of them and drop what the other says, so both are
    // kept.
    if (any(a, is_any_node) || any(b, is_any_node)) {
      if (is_subset_eq(a, b) && is_subset_eq(b, a)) return intersect({a, b}, b);
    }
    return intersect_with_fallback(a, b, true);
  };

  Type acc = rest[0];
  for (size_t i = 1; i < rest.size(); ++i) {
    const Type &n = rest[i];
    // Both sides are split so that pair_rule gets single members: `A | B` with C becomes the union
    // of A with C and B with C.
    acc = distribute_over_union(acc, [&](const Type &a) {
      return distribute_over_union(n, [&](const Type &b) { return pair_rule(a, b); });
    });
  }
  // Without any Any types the union was empty, which is Never, and there is nothing to attach.
  if (any_part.is_never()) return acc;
  return distribute_over_union(acc, [&](const Type &a) { return intersect({a, any_part}, a); });
}

// --- Disjointness -------------------------------------------------------------------------------

bool Narrowing::is_provably_disjoint(const Type &a, const Type &b) {
  auto view = [&](auto &self, const Type &t) -> std::optional<Type> {
    if (t.is(TypeKind::Literal)) {
      return t.get<TypeKind::Literal>().value.general_class_type(stdlib()).to_type();
    }
    if (t.is(TypeKind::LiteralString)) return stdlib().plain_type(Stdlib::Row::str);
    // A class object is an instance of its metaclass, or of `type` if none is recorded.
    if (t.is(TypeKind::ClassDef)) {
      auto md = cx_->answers().get_metadata_for_class(Class(t.shared_record<TypeKind::ClassDef>()));
      if (md && md->metaclass) return md->metaclass->to_type();
      return stdlib().plain_type(Stdlib::Row::builtins_type);
    }
    if (t.is(TypeKind::ClassType)) {
      const ClassType &c = t.get<TypeKind::ClassType>();
      // A class can satisfy a protocol without deriving from it, so class relations prove nothing
      // here.
      if (c.cls().is_protocol()) return std::nullopt;
      if (c.targs().empty()) return t;
      // Type arguments are replaced by Any so that they can't prove disjointness: an empty list
      // fits both `list[int]` and `list[str]`.
      std::vector<Type> args(c.targs().size(), Type::any_implicit());
      return ClassType(c.cls(), TArgs::make(c.targs().tparams(), std::move(args))).to_type();
    }
    if (is_typed_dict_kind(t)) {
      return stdlib().dict(Type::any_implicit(), Type::any_implicit()).to_type();
    }
    if (t.is(TypeKind::Tuple)) return stdlib().tuple(Type::any_implicit()).to_type();
    if (t.is_none()) return stdlib().plain_type(Stdlib::Row::none_type);
    if (t.is_union()) {
      std::vector<Type> views;
      for (const Type &m : t.get<TypeKind::Union>().members) {
        auto v = self(self, m);
        // One member without a view could overlap anything, so the whole union has none.
        if (!v) return std::nullopt;
        views.push_back(std::move(*v));
      }
      return unions(std::move(views));
    }
    return std::nullopt;
  };
  auto va = view(view, a);
  auto vb = view(view, b);
  if (!va || !vb) return false;
  // `allow` is true so that two classes with a possible common subclass count as overlapping.
  return intersect_with_fallback(*va, *vb, true).is_never();
}

// --- Subtraction --------------------------------------------------------------------------------

Type Narrowing::subtract(const Type &ty, const Type &g) {
  return distribute_over_union(ty, [&](const Type &m) -> Type {
    if (m.is_any()) return m;
    // As in intersect_impl, the typed dict is judged as a `dict[str, object]`, so it is removed
    // only if `g` covers such dicts.
    if (is_typed_dict_kind(m) && !is_typed_dict_kind(g) && !g.is_any()) {
      Type d =
          stdlib()
              .dict(stdlib().plain_type(Stdlib::Row::str), stdlib().plain_type(Stdlib::Row::object))
              .to_type();
      return is_subset_eq(d, g) ? Type::never() : m;
    }
    // It is not known which values Any covers, so nothing may be taken away.
    if (g.is_any()) return m;
    if (is_subset_eq(m, g)) {
      if (m.is(TypeKind::ClassType) && g.is(TypeKind::ClassType)) {
        const ClassType &mc = m.get<TypeKind::ClassType>();
        const ClassType &gc = g.get<TypeKind::ClassType>();
        // A class with an unknown base can pass the subset test merely because that base might be
        // anything. Then only a real superclass relation is proof enough to remove the member.
        bool extends_any = cx_->answers().extends_any(mc) || cx_->answers().extends_any(gc);
        if (!extends_any || cx_->answers().has_superclass(mc.cls(), gc.cls())) {
          return Type::never();
        }
        return m;
      }
      return Type::never();
    }
    return m;
  });
}

} // namespace torvane::narrow
