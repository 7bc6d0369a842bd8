// The rules for kinds that are neither classes nor callables: TypedDicts against other types,
// neural-network modules, data frames and series, literals, None, TypeGuard and TypeIs, type
// forms, type-variable objects and Self. Shaped arrays and tensor dimensions: shapes/.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane {

// Each rule function tests one pair of types kind by kind and either answers with a result or
// returns nullopt, meaning that none of its rules applies. Many answers come from replacing one
// side with the class or underlying type that stands for it and calling is_subset_eq again, so a
// pair of special types may be unwrapped over two calls. The order of the tests matters: an
// earlier branch takes pairs that a later one would treat differently. The literal shortcut
// differs in giving a plain bool.
bool Subset::literal_in_own_class(const Type &got, const Type &want) const {
  const Literal *l = got.get_if<TypeKind::Literal>();
  const ClassType *wc = want.get_if<TypeKind::ClassType>();
  // False means only that the shortcut does not apply. The literal 1 against `object` gives false
  // here, yet literal_and_special_rules compares `int` with `object` for it.
  if (!l || !wc || recursion_budget_ <= 0) return false;
  const ClassType &own = l->value.general_class(stdlib());
  // The general rules reach the literal rule only past a protocol want, and compare the
  // literal's class to want with one more unit of the budget; a class without arguments then
  // fits any instance of itself.
  return own.cls() == wc->cls() && own.targs().empty() && !wc->cls().is_protocol();
}

std::optional<SubsetResult> Subset::typed_dict_rules(const Type &got, const Type &want) {
  const TypedDict *gt = got.get_if<TypeKind::TypedDict>();
  if (!gt) {
    const TypedDict *wt = want.get_if<TypeKind::TypedDict>();
    if (wt && wt->is_anonymous()) {
      // An anonymous TypedDict on the wanted side acts as a plain `dict[str, V]`, where V is its
      // value type.
      return is_subset_eq(
          got, stdlib()
                   .dict(stdlib().str().to_type(), answers().get_typed_dict_value_type(*wt))
                   .to_type());
    }
    return std::nullopt;
  }
  if (const TypedDict *wt = want.get_if<TypeKind::TypedDict>()) {
    if (gt->is_anonymous()) return is_subset_anonymous_typed_dict(gt->anonymous(), *wt);
    return is_subset_typed_dict(*gt, *wt);
  }
  if (const TypedDict *wp = want.get_if<TypeKind::PartialTypedDict>()) {
    return is_subset_partial_typed_dict(*gt, *wp);
  }
  if (const ClassType *s = want.get_if<TypeKind::SelfType>();
      s && s->cls() == stdlib().typed_dict_fallback().cls()) {
    // An anonymous TypedDict gets no answer here and goes on to the dict comparison below.
    if (!gt->is_anonymous()) return SubsetResult::ok();
  } else if (const ClassType *wc = want.get_if<TypeKind::ClassType>();
             wc && !gt->is_anonymous() && !wc->cls().is_protocol()) {
    // Rejects early a class that is an ancestor of neither Mapping nor dict, such as `int`, while
    // `object` passes on to the full comparison. Protocols skip this test because they match by
    // members, not by ancestry.
    bool mapping_like =
        type_order_.has_superclass(stdlib().generic_class(Stdlib::Row::mapping), wc->cls()) ||
        type_order_.has_superclass(stdlib().generic_class(Stdlib::Row::dict), wc->cls());
    if (!mapping_like) return SubsetResult::other();
  }
  Type str = stdlib().str().to_type();
  if (gt->is_anonymous()) {
    return is_subset_eq(stdlib().dict(str, answers().get_typed_dict_value_type(*gt)).to_type(),
                        want);
  }
  // A named TypedDict counts as a `dict` only when this query yields a value type; otherwise it is
  // compared as the weaker `Mapping[str, V]`.
  if (auto v = answers().get_typed_dict_value_type_as_builtins_dict(*gt)) {
    return is_subset_eq(stdlib().dict(str, *v).to_type(), want);
  }
  return is_subset_eq(stdlib().mapping(str, answers().get_typed_dict_value_type(*gt)).to_type(),
                      want);
}

std::optional<SubsetResult> Subset::frame_and_array_rules(const Type &got, const Type &want) {
  // S1. Shaped arrays.
  if (got.is(TypeKind::ShapedArray)) return shaped_array_rules(got, want);
  // S2. Neural-network modules.
  if (const NNModuleType *gm = got.get_if<TypeKind::NNModule>()) {
    if (const NNModuleType *wm = want.get_if<TypeKind::NNModule>()) {
      return is_subset_eq(gm->cls.to_type(), wm->cls.to_type());
    }
    if (want.is(TypeKind::ClassType)) return is_subset_eq(gm->cls.to_type(), want);
    // Returning here means a module never reaches the frame and series rules below, even when want
    // is one of those.
    return std::nullopt;
  }
  // S3. Data frames.
  const DataFrameSchema *gf = got.get_if<TypeKind::DataFrame>();
  const DataFrameSchema *wf = want.get_if<TypeKind::DataFrame>();
  if (gf && wf) {
    // The underlying frame classes must agree before any schema is looked at, so frames of
    // unrelated classes fail whatever their columns are.
    SubsetResult r = is_subset_eq(gf->underlying_type(), wf->underlying_type());
    if (r.is_err()) return r;
    // Columns are checked only when want is a non-Pandas frame whose role is not Inferred; for the
    // others the class comparison is the whole answer.
    if (wf->kind == DataFrameKind::Pandas || wf->role == SchemaRole::Inferred) return r;
    return gf->satisfies(*wf) ? SubsetResult::ok() : SubsetResult::other();
  }
  if (gf) return is_subset_eq(gf->underlying_type(), want);
  if (wf) {
    // Got carries no schema at this point, so nothing could show that it meets the contract.
    if (wf->role == SchemaRole::Contract && wf->kind != DataFrameKind::Pandas) {
      return SubsetResult::other();
    }
    return is_subset_eq(got, wf->underlying_type());
  }
  // S4. Series.
  if (const SeriesSchema *gs = got.get_if<TypeKind::Series>()) {
    // When want is a series too, the recursive call arrives with a plain class on the left and the
    // next rule unwraps want.
    return is_subset_eq(gs->underlying_type(), want);
  }
  if (const SeriesSchema *ws = want.get_if<TypeKind::Series>()) {
    return is_subset_eq(got, ws->underlying_type());
  }
  return std::nullopt;
}

std::optional<SubsetResult> Subset::literal_and_special_rules(const Type &got, const Type &want) {
  // L1. Literals.
  if (const Literal *gl = got.get_if<TypeKind::Literal>()) {
    if (const Literal *wl = want.get_if<TypeKind::Literal>()) {
      return gl->value == wl->value ? SubsetResult::ok() : SubsetResult::other();
    }
    if (want.is(TypeKind::LiteralString)) {
      return gl->value.is_str() ? SubsetResult::ok() : SubsetResult::other();
    }
    if (want.is(TypeKind::ClassType)) {
      // The literal 3 against `float` becomes `int` against `float`. Wants not handled in this
      // block fall through: against None, the literal reaches L3 and is compared with None's
      // class.
      return is_subset_eq(gl->value.general_class_type(stdlib()).to_type(), want);
    }
    if (const ClassType *s = want.get_if<TypeKind::SelfType>()) {
      // An enum member fits Self only if its class equals Self's class exactly.
      if (gl->value.is_enum() && gl->value.as_enum().cls == *s) return SubsetResult::ok();
      if (gl->value.is_str() && s->has_known_class(KnownClass::Builtins_str)) {
        return SubsetResult::ok();
      }
      return SubsetResult::other();
    }
  }
  // L2. (Inferred and written `LiteralString` differ only in how they were made.)
  if (got.is(TypeKind::LiteralString)) {
    if (want.is(TypeKind::LiteralString)) return SubsetResult::ok();
    if (const ClassType *s = want.get_if<TypeKind::SelfType>();
        s && s->has_known_class(KnownClass::Builtins_str)) {
      return SubsetResult::ok();
    }
    return is_subset_eq(stdlib().str().to_type(), want);
  }
  // L3.
  Type none_instance = stdlib().plain_type(Stdlib::Row::none_type);
  // None against a TypeForm is held back for L5, where None is read as a type expression and not
  // as an instance.
  if (got.is_none() && !want.is(TypeKind::TypeForm)) return is_subset_eq(none_instance, want);
  if (want.is_none()) return is_subset_eq(got, none_instance);
  // L4.
  if (const Type *a = got.get_if<TypeKind::TypeGuard>()) {
    if (const Type *b = want.get_if<TypeKind::TypeGuard>()) return is_subset_eq(*a, *b);
    // TypeGuard against TypeIs is not treated as `bool`; the pair falls through every later rule
    // and ends as nullopt.
    if (!want.is(TypeKind::TypeIs)) return is_subset_eq(stdlib().bool_().to_type(), want);
  }
  if (const Type *a = got.get_if<TypeKind::TypeIs>()) {
    if (const Type *b = want.get_if<TypeKind::TypeIs>()) {
      // TypeIs is invariant, so both directions must hold. `TypeIs[bool]` against `TypeIs[int]`
      // passes the first check and fails the second, as `int` does not fit `bool`.
      SubsetResult r = is_subset_eq(*a, *b);
      if (r.is_err()) return r;
      return is_subset_eq(*b, *a);
    }
    if (!want.is(TypeKind::TypeGuard)) return is_subset_eq(stdlib().bool_().to_type(), want);
  }
  // L5.
  if (const Type *a = got.get_if<TypeKind::TypeForm>()) {
    if (const Type *b = want.get_if<TypeKind::TypeForm>()) return is_subset_eq(*a, *b);
    if (want.is(TypeKind::Type)) return SubsetResult::other();
    // A type form offered to other kinds is only known to be an object, so it fits just what
    // `object` fits.
    return is_subset_eq(stdlib().plain_type(Stdlib::Row::object), want);
  }
  if (const Type *b = want.get_if<TypeKind::TypeForm>()) {
    if (got.is_none()) return is_subset_eq(Type::none(), *b);
    if (const Annotated *a = got.get_if<TypeKind::Annotated>()) return is_subset_eq(a->ty, *b);
    if (got.is(TypeKind::Sentinel)) return is_subset_eq(got, *b);
  }
  // L6. Objects that declare type parameters.
  auto decl_class = [&](const Type &t) -> std::optional<Type> {
    switch (t.kind()) {
    case TypeKind::TypeVar:
      return stdlib().plain_type(Stdlib::Row::type_var);
    case TypeKind::ParamSpec:
      return stdlib().plain_type(Stdlib::Row::param_spec);
    case TypeKind::TypeVarTuple:
      return stdlib().plain_type(Stdlib::Row::type_var_tuple);
    default:
      return std::nullopt;
    }
  };
  // This must come before decl_class, which would turn both sides into the same class and let two
  // different TypeVarTuples match. Two TypeVar objects do take that path and are compared by class
  // alone.
  if (got.is(TypeKind::TypeVarTuple) && want.is(TypeKind::TypeVarTuple)) {
    return got.same_word(want) ? SubsetResult::ok() : SubsetResult::other();
  }
  if (auto c = decl_class(got)) return is_subset_eq(*c, want);
  if (auto c = decl_class(want)) return is_subset_eq(got, *c);
  // L7. A type parameter used as a value.
  const Quantified *gv = got.get_if<TypeKind::QuantifiedValue>();
  const Quantified *wv = want.get_if<TypeKind::QuantifiedValue>();
  // Two parameter values match by identity of the parameter; against other types a value stands
  // for the class of its kind.
  if (gv && wv) return *gv == *wv ? SubsetResult::ok() : SubsetResult::other();
  if (gv) return is_subset_eq(quantified_class_type(gv->kind, stdlib()).to_type(), want);
  if (wv) return is_subset_eq(got, quantified_class_type(wv->kind, stdlib()).to_type());
  // L8. Self.
  if (const ClassType *s = got.get_if<TypeKind::SelfType>()) {
    // Self against Self passes without comparing the classes the two sides carry.
    if (want.is(TypeKind::SelfType)) return SubsetResult::ok();
    return is_subset_eq(s->to_type(), want);
  }
  return std::nullopt;
}

} // namespace torvane
