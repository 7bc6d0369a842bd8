// `narrow`: the TypeInfo a variable has where a condition holds. It walks the logical
// structure of the fact (and: one after another; or: each from the same start, then joined),
// resolves facet subjects, applies each elementary test, and records the result as the
// variable's type or as a narrowed facet of it.

#include "lib/alt/narrow/narrowing.h"
#include "lib/solver/subset.h"
#include "util/check.h"

namespace torvane::narrow {

using binding::AtomicNarrowKind;
using binding::AtomicNarrowOp;
using binding::FacetOrigin;
using binding::NarrowOp;

// Recurses over the tree of conditions and hands each elementary test to narrow_atomic. The input
// is not modified; each step yields a new TypeInfo that carries both the type and the facet
// narrows.
TypeInfo Narrowing::narrow(const TypeInfo &info, const NarrowOp &op, TextRange range,
                           error::ErrorCollector &errors) {
  // A placeholder says nothing about the variable. In an and it is a no-op; in an or it
  // contributes the whole start type, so int | str under (isinstance int, placeholder) stays int |
  // str.
  if (op.is_placeholder()) return info;
  switch (op.kind()) {
  case NarrowOp::Kind::And: {
    TypeInfo acc = info;
    // Each part starts from what the parts before it left, facets included: int | str | None
    // becomes int | str after "is not None", then int after isinstance int. With no parts the
    // input comes back unchanged.
    for (const NarrowOp &part : op.parts()) acc = narrow(acc, part, range, errors);
    return acc;
  }
  case NarrowOp::Kind::Or: {
    std::vector<TypeInfo> branches;
    for (const NarrowOp &part : op.parts()) {
      // Starts from info, not from the previous branch, since only one alternative need hold.
      // Impossible branches are dropped here, so they affect neither the joined type nor the check
      // that every branch has facets.
      TypeInfo r = narrow(info, part, range, errors);
      if (!r.ty.is_never()) branches.push_back(std::move(r));
    }
    // Reached when every alternative is impossible, and also for an or without parts. The facets
    // go too, as there is no value left to describe.
    if (branches.empty()) return TypeInfo(Type::never());
    // A single surviving branch needs no join, so it keeps its type and facet narrows exactly as
    // recorded.
    if (branches.size() == 1) return std::move(branches[0]);
    auto union_of = [&](std::vector<Type> ts) { return unions(std::move(ts)); };
    auto is_subset = [&](const Type &got, const Type &want) { return is_subset_eq(got, want); };
    std::vector<Type> types;
    bool all_have_facets = true;
    for (const TypeInfo &b : branches) {
      types.push_back(b.ty);
      // One surviving branch without a facet map is enough to leave the joined result without one,
      // because nothing was recorded there to join with.
      all_have_facets = all_have_facets && static_cast<bool>(b.facets);
    }
    Type joined = join_types_impl(std::move(types), info.ty, true, union_of, is_subset);
    std::optional<NarrowedFacets> facets;
    if (all_have_facets) {
      std::vector<NarrowedFacets> maps;
      for (TypeInfo &b : branches) maps.push_back(*b.facets);
      const NarrowedFacets *start = info.facets ? &*info.facets : nullptr;
      facets = join_facets(std::move(maps), union_of, is_subset,
                           JoinStyle<const NarrowedFacets *>::narrow_of(start));
    }
    return TypeInfo(std::move(joined), std::move(facets));
  }
  case NarrowOp::Kind::Atomic:
    return narrow_atomic(info, op, range, errors);
  }
  return info;
}

// Works out the type under test (the variable's own, or that of the facet named by the subject),
// then takes one of three paths: key and attribute tests record their result and return from the
// first switch, tests on the variable replace its type, and tests on a facet record the facet and
// then try to narrow its owner.
TypeInfo Narrowing::narrow_atomic(const TypeInfo &info, const NarrowOp &op, TextRange range,
                                  error::ErrorCollector &errors) {
  const AtomicNarrowOp &test = op.atomic();
  const binding::FacetSubject *subject = op.facet().get();
  std::optional<FacetChain> chain;
  Type base;
  if (subject) {
    chain = resolve_facet_chain(subject->chain);
    if (!chain) return info;
    base = get_facet_chain_type(info, *chain, range);
  } else {
    base = cx_->force_for_narrowing(info.ty, range, errors);
  }
  // With a chain the value is stored under that facet and the variable's type stays; without one
  // the value becomes the variable's type and the existing facets are carried along.
  auto record = [&](const TypeInfo &from, const std::optional<FacetChain> &at, Type value) {
    if (at) return from.with_narrow(at->steps(), std::move(value));
    return TypeInfo(std::move(value),
                    from.facets ? std::optional<NarrowedFacets>(*from.facets) : std::nullopt);
  };

  switch (test.kind) {
  case AtomicNarrowKind::HasKey:
  case AtomicNarrowKind::NotHasKey: {
    bool positive = test.kind == AtomicNarrowKind::HasKey;
    std::string key = cx_->name_text(test.name);
    Type n = narrow_key_membership(base, key, positive);
    // For a union one dict-like member is enough to record the key.
    bool dict_like = n.is_union() ? has_dict_like_member(n) : cx_->is_dict_like(n);
    TypeInfo r = record(info, chain, n);
    if (dict_like) {
      FacetChain key_chain = extend_facet_chain(chain, FacetKind::key(key));
      if (positive) {
        r.record_present(key_chain.steps());
      } else {
        r.update_for_assignment(key_chain.steps(), std::nullopt);
      }
    }
    return r;
  }
  case AtomicNarrowKind::HasAttr: {
    Name attr(cx_->name_text(test.name));
    auto t = cx_->hasattr_narrow_type(base, attr, range);
    if (!t) return info;
    return info.with_narrow(extend_facet_chain(chain, FacetKind::attribute(attr)).steps(), *t);
  }
  case AtomicNarrowKind::GetAttr: {
    error::ErrorCollector discard = discard_collector();
    Name attr(cx_->name_text(test.name));
    // A call with no default expression is treated as if the default were None.
    Type default_ty = test.expr ? cx_->infer_operand(*test.expr, discard) : Type::none();
    auto truth = cx_->as_bool(default_ty, range, discard);
    // A truthy getattr result proves something about the attribute only when the default is known
    // to be falsy. With None as default the value must have come from the attribute; with 1 it may
    // be the default itself, so nothing is narrowed.
    if (!truth || *truth) return info;
    Type attr_ty = cx_->type_of_attr_get(base, attr, range, discard);
    // A failed lookup comes back as the error form of Any. It is recorded as implicit Any instead,
    // and the lookup's own errors go to the discarded collector.
    Type narrowed = attr_ty.is_any() && attr_ty.any_style() == AnyStyle::Error
                        ? Type::any_implicit()
                        : atomic_narrow(attr_ty, AtomicNarrowOp::of(AtomicNarrowKind::IsTruthy),
                                        range, discard);
    return info.with_narrow(extend_facet_chain(chain, FacetKind::attribute(attr)).steps(),
                            std::move(narrowed));
  }
  default:
    break;
  }

  if (!subject) {
    return rebase_type_info(info, atomic_narrow(base, test, range, errors));
  }

  // A test on a facet.
  std::optional<AtomicNarrowOp> applied;
  // A call is first turned into the ordinary test it stands for, and its negative form uses the
  // negation of that test. A call that cannot be resolved leaves info as it is.
  if (test.kind == AtomicNarrowKind::Call || test.kind == AtomicNarrowKind::NotCall) {
    if (!test.expr || !test.args) return info;
    auto resolved = resolve_narrowing_call(*test.expr, *test.args, errors);
    if (!resolved) return info;
    applied = test.kind == AtomicNarrowKind::Call ? *resolved : resolved->negate();
  } else {
    applied = test;
  }
  auto steps = chain->steps();
  if (subject->origin == FacetOrigin::GetMethod &&
      !supports_dict_get_subject(info, subject->chain, range)) {
    return info;
  }
  // A positional match on the subject narrows the tuple element in place instead of recording an
  // index facet. For (int, str) | (None, str) | int and "is None" at index 0, the first tuple's
  // element becomes never and the tuple vanishes, the second stays, and int passes through because
  // it is not a tuple.
  if (subject->origin == FacetOrigin::MatchSubject && steps.size() == 1 &&
      steps[0].kind() == FacetKind::Kind::Index) {
    int64_t i = steps[0].index_value();
    TORVANE_CHECK(i >= 0, "Match subject indices are nonnegative tuple positions");
    Type t = distribute_over_union(info.ty, [&](const Type &m) -> Type {
      if (!m.is(TypeKind::Tuple) || !m.get<TypeKind::Tuple>().is_concrete()) return m;
      const Tuple &tup = m.get<TypeKind::Tuple>();
      if (static_cast<int64_t>(tup.elements().size()) <= i) return m;
      Type e = atomic_narrow(tup.elements()[i], *applied, range, errors);
      if (e.is_never()) return Type::never();
      std::vector<Type> elts(tup.elements().begin(), tup.elements().end());
      elts[i] = std::move(e);
      return Tuple::concrete(std::move(elts)).to_type();
    });
    return TypeInfo(std::move(t),
                    info.facets ? std::optional<NarrowedFacets>(*info.facets) : std::nullopt);
  }
  Type n = atomic_narrow(base, *applied, range, errors);
  // Where the subject allows it, an impossible facet makes the whole variable impossible, without
  // asking whether the owner can be narrowed.
  if (subject->origin == FacetOrigin::MatchSubject && subject->allow_never_collapse &&
      n.is_never()) {
    return TypeInfo(Type::never(),
                    info.facets ? std::optional<NarrowedFacets>(*info.facets) : std::nullopt);
  }
  TypeInfo r = info.with_narrow(steps, n);
  const FacetKind &last = steps.back();
  // A falsy value does not prove that the key exists, since a dict get returns None for a missing
  // one. The key is therefore updated without a type, and the owner is not narrowed.
  if (applied->kind == AtomicNarrowKind::IsFalsy && last.kind() == FacetKind::Kind::Key) {
    r.update_for_assignment(steps, std::nullopt);
    return r;
  }
  std::optional<FacetChain> owner_chain;
  Type owner = info.ty;
  // The owner is whatever holds the last step: the variable itself for x.a, and x.a for x.a.b. It
  // is read from info rather than r, so it reflects the state before this test.
  if (steps.size() > 1) {
    owner_chain = FacetChain(std::vector<FacetKind>(steps.begin(), steps.end() - 1));
    owner = get_facet_chain_type(info, *owner_chain, range);
  }
  auto o =
      atomic_narrow_for_facet(owner, last, *applied, subject->allow_never_collapse, range, errors);
  if (o && !(*o == owner)) {
    if (!owner_chain) {
      r.ty = std::move(*o);
    } else {
      r = r.with_narrow(owner_chain->steps(), std::move(*o));
    }
  }
  return r;
}

// Refits recorded attribute narrows after the variable's type has changed. If attr is int on A and
// str on B, and was narrowed to bool | str, then going from A | B to A leaves bool, the part that
// fits int.
TypeInfo Narrowing::rebase_type_info(const TypeInfo &info, Type narrowed) {
  TypeInfo r(std::move(narrowed),
             info.facets ? std::optional<NarrowedFacets>(*info.facets) : std::nullopt);
  if (!info.facets) return r;
  {
    Subset s(cx_->solver(), TypeOrder(cx_->answers()));
    if (s.is_equivalent(info.ty, r.ty).is_ok()) return r;
  }
  error::ErrorCollector discard = discard_collector();
  for (const auto &[facet, node] : *info.facets) {
    // Index and key narrows are carried over untouched; only attributes are looked up again on the
    // new type.
    if (facet.kind() != FacetKind::Kind::Attribute) continue;
    if (node.kind() == NarrowedFacet::Kind::WithoutRoot) continue;
    Type a = cx_->narrowable_for_attr(info.ty, facet.attribute_name(), TextRange{}, discard);
    Type b = cx_->narrowable_for_attr(r.ty, facet.attribute_name(), TextRange{}, discard);
    Subset s(cx_->solver(), TypeOrder(cx_->answers()));
    if (s.is_equivalent(a, b).is_ok()) continue;
    Type x = intersect_with_fallback(node.ty(), b, false);
    // The recorded narrow and the attribute's type on the new owner share no value, so no object
    // can satisfy both and the whole variable becomes never.
    if (x.is_never()) return TypeInfo(Type::never());
    FacetKind one = facet;
    // The loop walks info.facets while r is replaced, so the iteration is not disturbed.
    r = r.with_narrow(std::span<const FacetKind>(&one, 1), std::move(x));
  }
  return r;
}

} // namespace torvane::narrow
