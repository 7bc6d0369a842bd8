// The rules for kinds that are neither classes nor callables: TypedDicts against other types,
// shaped arrays, neural-network modules, data frames and series, tensor dimensions, literals,
// None, TypeGuard and TypeIs, type forms, type-variable objects and Self.

#include "lib/solver/answers_queries.h"
#include "lib/solver/internal/shape_ops.h"
#include "lib/solver/internal/type_tests.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane {

namespace {

using solver_internal::is_known_instance;
using solver_internal::is_unknown_dimension;

const Type *symbolic_of(Type &&) = delete;
const Type *symbolic_of(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  if (!i || i->kind() != Int::Kind::Symbolic) return nullptr;
  return &i->symbolic_type();
}

std::optional<int64_t> small_int_literal(const Type &t) {
  const Literal *l = t.get_if<TypeKind::Literal>();
  if (!l || !l->value.is_int()) return std::nullopt;
  return l->value.as_int().as_i64();
}

Type canonical(const Type &t) {
  if (auto c = shape_ops::canonicalize_checked(t)) return std::move(*c);
  return Int::gradual().to_type();
}

// Solver variables print without their numbers, so messages do not depend on numbering.
std::string dim_text(const Type &t) {
  Type shown = deterministic_printing(t);
  if (const Int *i = shown.get_if<TypeKind::Int>()) return display_string(*i);
  return fmt::format("{}", shown);
}

} // namespace

std::optional<SubsetResult> Subset::typed_dict_rules(const Type &got, const Type &want) {
  const TypedDict *gt = got.get_if<TypeKind::TypedDict>();
  if (!gt) {
    const TypedDict *wt = want.get_if<TypeKind::TypedDict>();
    if (wt && wt->is_anonymous()) {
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
    if (!gt->is_anonymous()) return SubsetResult::ok();
  } else if (const ClassType *wc = want.get_if<TypeKind::ClassType>();
             wc && !gt->is_anonymous() && !wc->cls().is_protocol()) {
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
  if (auto v = answers().get_typed_dict_value_type_as_builtins_dict(*gt)) {
    return is_subset_eq(stdlib().dict(str, *v).to_type(), want);
  }
  return is_subset_eq(stdlib().mapping(str, answers().get_typed_dict_value_type(*gt)).to_type(),
                      want);
}

std::optional<SubsetResult> Subset::frame_and_array_rules(const Type &got, const Type &want) {
  // S1. Shaped arrays.
  if (const ShapedArrayType *ga = got.get_if<TypeKind::ShapedArray>()) {
    if (const ShapedArrayType *wa = want.get_if<TypeKind::ShapedArray>()) {
      return is_subset_shaped_array(*ga, *wa);
    }
    if (want.is(TypeKind::ClassType)) {
      auto carrier = shaped_array_as_carrier_class(*ga);
      if (auto *e = std::get_if<SubsetError>(&carrier)) return SubsetResult::fail(*e);
      return is_subset_eq(std::get<ClassType>(carrier).to_type(), want);
    }
    return std::nullopt;
  }
  // S2. Neural-network modules.
  if (const NNModuleType *gm = got.get_if<TypeKind::NNModule>()) {
    if (const NNModuleType *wm = want.get_if<TypeKind::NNModule>()) {
      return is_subset_eq(gm->cls.to_type(), wm->cls.to_type());
    }
    if (want.is(TypeKind::ClassType)) return is_subset_eq(gm->cls.to_type(), want);
    return std::nullopt;
  }
  // S3. Data frames.
  const DataFrameSchema *gf = got.get_if<TypeKind::DataFrame>();
  const DataFrameSchema *wf = want.get_if<TypeKind::DataFrame>();
  if (gf && wf) {
    SubsetResult r = is_subset_eq(gf->underlying_type(), wf->underlying_type());
    if (r.is_err()) return r;
    if (wf->kind == DataFrameKind::Pandas || wf->role == SchemaRole::Inferred) return r;
    return gf->satisfies(*wf) ? SubsetResult::ok() : SubsetResult::other();
  }
  if (gf) return is_subset_eq(gf->underlying_type(), want);
  if (wf) {
    if (wf->role == SchemaRole::Contract && wf->kind != DataFrameKind::Pandas) {
      return SubsetResult::other();
    }
    return is_subset_eq(got, wf->underlying_type());
  }
  // S4. Series.
  if (const SeriesSchema *gs = got.get_if<TypeKind::Series>()) {
    return is_subset_eq(gs->underlying_type(), want);
  }
  if (const SeriesSchema *ws = want.get_if<TypeKind::Series>()) {
    return is_subset_eq(got, ws->underlying_type());
  }
  return std::nullopt;
}

SubsetResult Subset::dimension_rule(const Type &got_in, const Type &want_in) {
  Type got = got_in;
  solver_->expand_with_bounds(got);
  if (want_in.is(TypeKind::Quantified)) {
    // D2: a rigid integer parameter wanted.
    if (const Type *s = symbolic_of(got); s && s->is(TypeKind::Var)) {
      return is_subset_eq(*s, want_in);
    }
    return dimension_rule_canonical(got, Int::symbolic(want_in).to_type(),
                                    DimensionSource::RigidWant);
  }
  // D1.
  Type want = want_in;
  solver_->expand_with_bounds(want);
  bool got_gradual = shape_ops::type_is_gradual_fast(got);
  if (got_gradual || shape_ops::type_is_gradual_fast(want)) {
    const Type *s = symbolic_of(want);
    if (s && s->is(TypeKind::Var) && solver_->var_is_quantified(s->var_value())) {
      return is_subset_eq(got_gradual ? Int::gradual().to_type() : got, *s);
    }
    return SubsetResult::ok();
  }
  return dimension_rule_canonical(got, want);
}

SubsetResult Subset::dimension_rule_canonical(const Type &got, const Type &want,
                                              DimensionSource source) {
  Type cg = canonical(got);
  Type cw = canonical(want);
  if (is_unknown_dimension(cg) || is_unknown_dimension(cw) || cg == cw) return SubsetResult::ok();
  // A side that was read from a rigid integer parameter is not unwrapped again: that would
  // lead back to the rule that read it.
  if (const Type *t = symbolic_of(cw);
      t && !t->is(TypeKind::Int) && source != DimensionSource::RigidWant) {
    return is_subset_eq(got, *t);
  }
  if (const Type *t = symbolic_of(cg);
      t && !t->is(TypeKind::Int) && source != DimensionSource::RigidGot) {
    return is_subset_eq(*t, want);
  }
  if (shape_ops::contains_var_in_type(want)) {
    return SubsetResult::fail(SubsetError::shape(ShapeError::nested_type_variable()));
  }
  return SubsetResult::fail(SubsetError::shape(
      ShapeError::dimension_mismatch(dim_text(got), dim_text(cg), dim_text(want), dim_text(cw))));
}

std::optional<SubsetResult> Subset::dimension_class_rules(const Type &got, const Type &want) {
  if (got.is(TypeKind::Int)) {
    if (is_known_instance(want, KnownClass::Builtins_int) ||
        is_known_instance(want, KnownClass::Builtins_float)) {
      return SubsetResult::ok();
    }
    if (auto n = small_int_literal(want)) {
      return is_subset_literal_int_size(*n, got, LiteralSide::Want);
    }
    return std::nullopt;
  }
  if (want.is(TypeKind::Int)) {
    if (auto n = small_int_literal(got))
      return is_subset_literal_int_size(*n, want, LiteralSide::Got);
    if (!is_known_instance(got, KnownClass::Builtins_int)) return std::nullopt;
    if (is_unknown_dimension(want)) return SubsetResult::ok();
    const Type *t = symbolic_of(want);
    if (!t) return std::nullopt;
    Type unknown = Int::gradual().to_type();
    if (t->is(TypeKind::Var) && solver_->var_is_quantified(t->var_value())) {
      return is_subset_eq(unknown, *t);
    }
    Type expanded = *t;
    solver_->expand_with_bounds(expanded);
    if (is_known_instance(expanded, KnownClass::Builtins_int) || is_unknown_dimension(expanded)) {
      return SubsetResult::ok();
    }
    if (expanded.is(TypeKind::Var) || expanded.is(TypeKind::Quantified) || expanded.is_any()) {
      return is_subset_eq(unknown, *t);
    }
    return SubsetResult::other();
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
      return is_subset_eq(gl->value.general_class_type(stdlib()).to_type(), want);
    }
    if (const ClassType *s = want.get_if<TypeKind::SelfType>()) {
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
  if (got.is_none() && !want.is(TypeKind::TypeForm)) return is_subset_eq(none_instance, want);
  if (want.is_none()) return is_subset_eq(got, none_instance);
  // L4.
  if (const Type *a = got.get_if<TypeKind::TypeGuard>()) {
    if (const Type *b = want.get_if<TypeKind::TypeGuard>()) return is_subset_eq(*a, *b);
    if (!want.is(TypeKind::TypeIs)) return is_subset_eq(stdlib().bool_().to_type(), want);
  }
  if (const Type *a = got.get_if<TypeKind::TypeIs>()) {
    if (const Type *b = want.get_if<TypeKind::TypeIs>()) {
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
  if (got.is(TypeKind::TypeVarTuple) && want.is(TypeKind::TypeVarTuple)) {
    return got.same_word(want) ? SubsetResult::ok() : SubsetResult::other();
  }
  if (auto c = decl_class(got)) return is_subset_eq(*c, want);
  if (auto c = decl_class(want)) return is_subset_eq(got, *c);
  // L7. A type parameter used as a value.
  const Quantified *gv = got.get_if<TypeKind::QuantifiedValue>();
  const Quantified *wv = want.get_if<TypeKind::QuantifiedValue>();
  if (gv && wv) return *gv == *wv ? SubsetResult::ok() : SubsetResult::other();
  if (gv) return is_subset_eq(quantified_class_type(gv->kind, stdlib()).to_type(), want);
  if (wv) return is_subset_eq(got, quantified_class_type(wv->kind, stdlib()).to_type());
  // L8. Self.
  if (const ClassType *s = got.get_if<TypeKind::SelfType>()) {
    if (want.is(TypeKind::SelfType)) return SubsetResult::ok();
    return is_subset_eq(s->to_type(), want);
  }
  return std::nullopt;
}

} // namespace torvane
