// Narrowing of facets: attributes, integer indexes and string keys of a variable, and chains
// of them. A test on a facet records the facet's narrowed type in the variable's TypeInfo and
// may narrow the object that owns the facet (a discriminated union keeps only the members whose
// tag can pass the test).

#include "lib/alt/narrow/narrowing.h"
#include "types/boundary.h"
#include "types/stdlib.h"

namespace torvane::narrow {

using binding::AtomicNarrowKind;
using binding::AtomicNarrowOp;

// All or nothing: a single step that cannot be resolved discards the chain, since a shorter chain
// would name a different facet. A returned chain has at least one step, which callers rely on when
// they read the first or last one.
std::optional<FacetChain> Narrowing::resolve_facet_chain(const UnresolvedFacetChain &chain) {
  std::vector<FacetKind> steps;
  for (const UnresolvedFacetKind &u : chain.steps()) {
    auto f = resolve_facet_kind(u);
    if (!f) return std::nullopt;
    steps.push_back(std::move(*f));
  }
  if (steps.empty()) return std::nullopt;
  return FacetChain(std::move(steps));
}

std::optional<FacetKind> Narrowing::resolve_facet_kind(const UnresolvedFacetKind &facet) {
  using UK = UnresolvedFacetKind::Kind;
  switch (facet.kind()) {
  case UK::Attribute:
    return FacetKind::attribute(facet.attribute_name());
  case UK::Index:
    return FacetKind::index(facet.index_value());
  case UK::Key:
    return FacetKind::key(facet.key_text());
  case UK::VariableSubscript: {
    error::ErrorCollector discard = discard_collector();
    // A subscript by a variable names a fixed facet only if the variable has a literal type: a
    // literal 3 gives index 3, a literal "k" gives key "k", and a plain int gives nothing.
    Type t = cx_->infer_name(facet.variable(), discard);
    if (!t.is(TypeKind::Literal)) return std::nullopt;
    const Lit &lit = t.get<TypeKind::Literal>().value;
    if (lit.is_int()) {
      auto i = lit.as_int().as_i64();
      // An integer too large for 64 bits cannot be stored as an index, so it is left unresolved.
      if (!i) return std::nullopt;
      return FacetKind::index(*i);
    }
    if (lit.is_str()) return FacetKind::key(std::string(lit.as_str()));
    return std::nullopt;
  }
  // A positional argument of a class pattern refers to an attribute through the class's
  // __match_args__. With ("x", "y") and match index 1 the facet is the attribute y.
  case UK::MatchArg: {
    error::ErrorCollector discard = discard_collector();
    Type cls_type = cx_->infer_operand(facet.match_class(), discard);
    if (!cls_type.is(TypeKind::ClassDef)) return std::nullopt;
    Class cls(cls_type.shared_record<TypeKind::ClassDef>());
    Arc<TParams> tparams = cx_->class_tparams_or_empty(cls);
    TArgs targs;
    if (tparams && !tparams->empty()) {
      std::vector<Type> args;
      // The lookup needs an instance, so each type parameter gets its default, or implicit Any if
      // it has none. The arguments are built in parameter order to line up with tparams.
      for (const Quantified &q : *tparams)
        args.push_back(q.default_ty ? *q.default_ty : Type::any_implicit());
      targs = TArgs::make(tparams, std::move(args));
    }
    Type instance = cx_->is_typed_dict_class(cls)
                        ? Type::make<TypeKind::TypedDict>(TypedDict(cls, std::move(targs)))
                        : ClassType(cls, std::move(targs)).to_type();
    Type match_args = cx_->type_of_attr_get(instance, Name("__match_args__"),
                                            facet.match_class().range(), discard);
    if (!match_args.is(TypeKind::Tuple)) return std::nullopt;
    const Tuple &t = match_args.get<TypeKind::Tuple>();
    // A tuple that is not concrete has no fixed element for a position, and the size check must
    // come before the element is read below.
    if (!t.is_concrete() || t.elements().size() <= facet.match_index()) return std::nullopt;
    const Type &elt = t.elements()[facet.match_index()];
    if (!elt.is(TypeKind::Literal) || !elt.get<TypeKind::Literal>().value.is_str()) {
      return std::nullopt;
    }
    return FacetKind::attribute(Name(elt.get<TypeKind::Literal>().value.as_str()));
  }
  }
  return std::nullopt;
}

// The type the facet has before the test. Errors found while reading it are discarded, because
// this is a lookup made for narrowing. The chain must not be empty, as steps[0] is read
// unconditionally.
Type Narrowing::get_facet_chain_type(const TypeInfo &base, const FacetChain &chain,
                                     TextRange range) {
  error::ErrorCollector discard = discard_collector();
  auto steps = chain.steps();
  return narrowable_for_facet_chain(base, steps[0], steps.subspan(1), range, discard);
}

// Consumes one step per call. Each intermediate step yields a TypeInfo rather than a bare type, so
// narrows recorded deeper in the chain stay visible: for x.a.b, what is known of b travels with
// the result for x.a. Only the last step picks the type to return.
Type Narrowing::narrowable_for_facet_chain(const TypeInfo &base, const FacetKind &facet,
                                           std::span<const FacetKind> rest, TextRange range,
                                           error::ErrorCollector &errors) {
  if (!rest.empty()) {
    TypeInfo next = facet.kind() == FacetKind::Kind::Attribute
                        ? cx_->attr_infer(base, facet.attribute_name(), range, errors)
                        : cx_->subscript_infer(base, facet, range, errors);
    return narrowable_for_facet_chain(next, rest[0], rest.subspan(1), range, errors);
  }
  if (base.facets) {
    // A narrow already recorded for the facet wins over the type looked up on the base. A node of
    // the WithoutRoot kind is passed over, and the facet is then looked up from base.ty like one
    // with no narrow.
    if (const NarrowedFacet *n = base.facets->get(facet);
        n && n->kind() != NarrowedFacet::Kind::WithoutRoot) {
      return cx_->force_for_narrowing(n->ty(), range, errors);
    }
  }
  switch (facet.kind()) {
  case FacetKind::Kind::Attribute:
    return cx_->narrowable_for_attr(base.ty, facet.attribute_name(), range, errors);
  case FacetKind::Kind::Index:
    return cx_->subscript_infer_for_type_with_key_present(base.ty, facet.index_value(), range,
                                                          errors);
  case FacetKind::Kind::Key:
    return cx_->subscript_infer(base, facet, range, errors).ty;
  }
  return base.ty;
}

// Without a chain the facet hangs directly off the variable, so the result has one step. The given
// chain is copied and stays unchanged.
FacetChain Narrowing::extend_facet_chain(const std::optional<FacetChain> &chain, FacetKind facet) {
  std::vector<FacetKind> steps;
  if (chain) steps.assign(chain->steps().begin(), chain->steps().end());
  steps.push_back(std::move(facet));
  return FacetChain(std::move(steps));
}

// Filters the members of the owner by the type the facet has on each of them. The step receives
// the member and that facet type, and returns the member to keep it or never to drop it.
Type Narrowing::distribute_over_facet_members(const Type &owner, const FacetKind &facet,
                                              TextRange range,
                                              FunctionRef<Type(const Type &, const Type &)> step) {
  FacetChain one({facet});
  auto plain = [&](const Type &m) -> Type {
    // A fresh TypeInfo without facets makes the lookup use this member's own facet type. A narrow
    // recorded for the whole variable would give the same answer for every member and so could not
    // tell them apart.
    Type at = get_facet_chain_type(TypeInfo(m), one, range);
    return step(m, at);
  };
  return distribute_over_union(owner, [&](const Type &m) -> Type {
    // Overload branches are filtered one by one and the survivors put together again; if none is
    // left the member is dropped.
    if (!m.is(TypeKind::Overloaded)) return plain(m);
    std::vector<Type> kept;
    for (const Type &branch : m.get<TypeKind::Overloaded>()) {
      Type r = distribute_over_union(branch, plain);
      if (!r.is_never()) kept.push_back(std::move(r));
    }
    if (kept.empty()) return Type::never();
    auto combined = combine_overload_results(std::move(kept), heap());
    return combined ? std::move(*combined) : Type::never();
  });
}

// Returns the owner with the members removed that cannot pass the test, or nothing if this kind of
// test tells nothing about the owner. The driver has already recorded the facet's own narrowing
// before calling this.
std::optional<Type> Narrowing::atomic_narrow_for_facet(const Type &owner, const FacetKind &facet,
                                                       const AtomicNarrowOp &op,
                                                       bool allow_never_collapse, TextRange range,
                                                       error::ErrorCollector &errors) {
  // Kept as a lambda so that the operand is inferred, and its errors reported, only for the tests
  // that use it.
  auto operand = [&]() { return cx_->infer_operand(*op.expr, errors); };
  // Comparing an object's __class__ with a class is a test of the object itself, so the owner is
  // narrowed directly as for isinstance. Other kinds of test on __class__ fall through to the
  // general rules below.
  if (facet.kind() == FacetKind::Kind::Attribute && facet.attribute_name() == "__class__" &&
      op.expr) {
    switch (op.kind) {
    case AtomicNarrowKind::Is:
    case AtomicNarrowKind::Eq:
      return narrow_isinstance(owner, operand(), range, errors);
    case AtomicNarrowKind::IsNot:
    case AtomicNarrowKind::NotEq:
      return narrow_type_not_eq(owner, *op.expr, errors);
    default:
      break;
    }
  }
  // Types with one value whose identity is fixed: None, bool and enum literals, and the ellipsis.
  // Literal ints and strings are left out, because two equal ones may still be different objects.
  auto is_singleton = [&](const Type &v) {
    if (v.is_none()) return true;
    if (v.is(TypeKind::Literal)) {
      const Lit &l = v.get<TypeKind::Literal>().value;
      return l.is_bool() || l.is_enum();
    }
    return v.is(TypeKind::ClassType) && v.get<TypeKind::ClassType>() == stdlib().ellipsis_type();
  };
  // The test serves only as a yes or no question here: a member that can pass is kept whole, not
  // replaced by the narrowed facet type.
  auto generic_step = [&](const Type &m, const Type &at) -> Type {
    return atomic_narrow(at, op, range, errors).is_never() ? Type::never() : m;
  };
  switch (op.kind) {
  case AtomicNarrowKind::Is: {
    Type v = operand();
    return distribute_over_facet_members(owner, facet, range, [&](const Type &m, const Type &at) {
      // A member goes only if the operand is a singleton its facet can never be. With None as
      // operand, a member whose tag is int is dropped, while one with int | None stays.
      if (is_singleton(v) && intersect_with_fallback(at, v, false).is_never()) return Type::never();
      return m;
    });
  }
  case AtomicNarrowKind::IsNot: {
    Type v = operand();
    return distribute_over_facet_members(owner, facet, range, [&](const Type &m, const Type &at) {
      // Failing an identity test excludes a member only when both sides can be just one object. A
      // tag of type None is dropped by "is not None", but int | None may still hold an int and is
      // kept.
      if (is_singleton(at) && is_singleton(v) && single_value_test(at, v)) return Type::never();
      return m;
    });
  }
  case AtomicNarrowKind::NotEq: {
    Type v = operand();
    return distribute_over_facet_members(owner, facet, range, [&](const Type &m, const Type &at) {
      // The same idea for equality, where literal strings count too: a kind of 'a' is ruled out by
      // != 'a', while a kind of str can hold other values and stays.
      if (is_single_valued(at) && is_single_valued(v) && single_value_test(at, v)) {
        return Type::never();
      }
      return m;
    });
  }
  case AtomicNarrowKind::Eq:
    return distribute_over_facet_members(owner, facet, range, generic_step);
  case AtomicNarrowKind::IsInstance:
  case AtomicNarrowKind::IsNotInstance: {
    // A single owner could only stay as it is or turn into never, so it is left alone unless the
    // subject allows that collapse.
    if (!(owner.is_union() || owner.is(TypeKind::Overloaded) || allow_never_collapse)) {
      return std::nullopt;
    }
    // The driver has already run this test on the facet with the real collector, so the runs for
    // each member discard their errors instead of repeating them.
    error::ErrorCollector discard = discard_collector();
    return distribute_over_facet_members(owner, facet, range, [&](const Type &m, const Type &at) {
      return atomic_narrow(at, op, range, discard).is_never() ? Type::never() : m;
    });
  }
  case AtomicNarrowKind::In:
  case AtomicNarrowKind::NotIn: {
    if (!op.expr) return std::nullopt;
    // Membership narrows the owner only when the container's elements can be listed from the
    // expression.
    if (!literal_membership_exprs(*op.expr, errors)) return std::nullopt;
    return distribute_over_facet_members(owner, facet, range, generic_step);
  }
  default:
    return std::nullopt;
  }
}

// Asks about the object that holds the last step, not the facet's value: the variable for
// d.get("k"), and x.d for x.d.get("k"). An unresolved chain counts as unsupported.
bool Narrowing::supports_dict_get_subject(const TypeInfo &base, const UnresolvedFacetChain &chain,
                                          TextRange range) {
  auto resolved = resolve_facet_chain(chain);
  if (!resolved) return false;
  auto steps = resolved->steps();
  if (steps.size() == 1) return cx_->is_dict_like(base.ty);
  FacetChain owner(std::vector<FacetKind>(steps.begin(), steps.end() - 1));
  return cx_->is_dict_like(get_facet_chain_type(base, owner, range));
}

bool Narrowing::has_dict_like_member(const Type &t) {
  if (t.is_union()) {
    for (const Type &m : t.get<TypeKind::Union>().members) {
      if (has_dict_like_member(m)) return true;
    }
    return false;
  }
  return cx_->is_dict_like(t);
}

// Only TypedDict members can be ruled out by a key test, because their fields are declared.
// Everything else, plain dicts included, passes through unchanged.
Type Narrowing::narrow_key_membership(const Type &d, const std::string &key, bool positive) {
  Name name(key);
  return distribute_over_union(d, [&](const Type &m) -> Type {
    if (!m.is(TypeKind::TypedDict)) return m;
    const TypedDict &td = m.get<TypeKind::TypedDict>();
    std::optional<TypedDictField> field;
    if (td.is_anonymous()) {
      for (const auto &[n, f] : td.anonymous().fields) {
        if (n == name) field = f;
      }
    } else {
      field = cx_->answers().instantiate_typed_dict_field(td, name);
    }
    if (positive) {
      // A declared field keeps the member even if it is not required, since the key may be there.
      // Without the field, only a closed TypedDict is certain to lack the key and is dropped.
      if (field) return m;
      if (td.is_anonymous()) return m;
      return cx_->answers().typed_dict_extra_items(td).kind() == ExtraItems::Kind::Closed
                 ? Type::never()
                 : m;
    }
    // Absence of the key contradicts only a required field. A member where the field is optional
    // or undeclared can lack it and stays.
    return field && field->required ? Type::never() : m;
  });
}

} // namespace torvane::narrow
