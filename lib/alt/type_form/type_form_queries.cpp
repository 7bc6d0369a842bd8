// File: lib/alt/type_form/type_form_queries.cpp
//
// Small questions other analyses ask without reporting anything: assignability checks on a
// fresh checker, the type of `type(x)`, forcing a solver variable before narrowing, the value
// of a name before it was narrowed, and the union used for starred unpacking.

#include "lib/alt/answers/answers_solver.h"
#include "lib/solver/subset.h"
#include "types/heap.h"
#include "types/literal.h"
#include "types/type_ops.h"
#include "types/type_records.h"

#include <fmt/format.h>

namespace torvane::alt {

bool AnswersSolver::is_subset_eq(const Type &got, const Type &want) {
  Subset subset(solver(), TypeOrder(*this));
  return subset.is_subset_eq(got, want).is_ok();
}

std::optional<SubsetError> AnswersSolver::is_subset_eq_with_reason(const Type &got,
                                                                   const Type &want) {
  Subset subset(solver(), TypeOrder(*this));
  SubsetResult r = subset.is_subset_eq(got, want);
  if (r.is_ok()) return std::nullopt;
  return std::move(r).take_error();
}

bool AnswersSolver::is_equivalent(const Type &a, const Type &b) {
  Subset subset(solver(), TypeOrder(*this));
  return subset.is_equivalent(a, b).is_ok();
}

bool AnswersSolver::is_consistent(const Type &a, const Type &b) {
  // Both directions share one checker, and so one recursion budget.
  Subset subset(solver(), TypeOrder(*this));
  return subset.is_subset_eq(a, b).is_ok() && subset.is_subset_eq(b, a).is_ok();
}

Type AnswersSolver::runtime_type_of(Type ty) {
  const TypeHeap &heap = solver().heap();
  auto class_object = [](const ClassType &ct) { return ct.cls().to_type(); };
  switch (ty.kind()) {
  case TypeKind::ClassType:
  case TypeKind::SelfType:
    return heap.mk_type_of(std::move(ty));
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict:
    return class_object(stdlib().dict(Type::any_implicit(), Type::any_implicit()));
  case TypeKind::TypeAlias: {
    std::optional<TypeAlias> alias = get_type_alias(ty.get<TypeKind::TypeAlias>());
    if (!alias) return stdlib().builtins_type().to_type();
    return runtime_type_of(alias->as_type());
  }
  case TypeKind::Union: {
    std::vector<Type> members;
    for (const Type &m : ty.get<TypeKind::Union>().members) members.push_back(runtime_type_of(m));
    return solver().unions(std::move(members), this);
  }
  case TypeKind::Literal: {
    const Lit &l = ty.get<TypeKind::Literal>().value;
    switch (l.kind()) {
    case Lit::Kind::Str:
      return class_object(stdlib().str());
    case Lit::Kind::Int:
      return class_object(stdlib().int_());
    case Lit::Kind::Bool:
      return class_object(stdlib().bool_());
    case Lit::Kind::Bytes:
      return class_object(stdlib().bytes());
    case Lit::Kind::Enum:
      return l.as_enum().cls.cls().to_type();
    }
    return stdlib().builtins_type().to_type();
  }
  case TypeKind::LiteralString:
    return class_object(stdlib().str());
  case TypeKind::ClassDef: {
    Class cls(ty.shared_record<TypeKind::ClassDef>());
    std::shared_ptr<const ClassMetadataFacts> md = get_metadata_for_class(cls);
    if (md->metaclass) return md->metaclass->to_type();
    return stdlib().builtins_type().to_type();
  }
  case TypeKind::Any:
    return heap.mk_type_of(ty.any_style() == AnyStyle::Explicit ? Type::any_implicit()
                                                                : std::move(ty));
  case TypeKind::Tuple:
    return class_object(stdlib().tuple(Type::any_implicit()));
  case TypeKind::None:
    return class_object(stdlib().none_type());
  default:
    return stdlib().builtins_type().to_type();
  }
}

Type AnswersSolver::force_for_narrowing(const Type &ty, py::TextRange range,
                                        error::ErrorCollector &errors) {
  if (!ty.is(TypeKind::Var)) return ty;
  Var v = ty.var_value();
  std::optional<Recurser::Guard> guard = solver().recurse(v, recurser());
  if (!guard) {
    errors.internal_error(range, "Type narrowing encountered a cycle in Type::Var");
    return Type::any_error();
  }
  return force_for_narrowing(solver().force_var(v), range, errors);
}

Idx<binding::Key> AnswersSolver::binding_before_narrowing(py::TextRange range) {
  Idx<binding::Key> idx = bindings().key_to_idx(binding::Key::bound_name(range));
  using BK = binding::BindingKind;
  for (;;) {
    const binding::Binding &b = bindings().get(idx);
    switch (b.kind()) {
    case BK::Forward:
    case BK::PromoteForward:
    case BK::ForwardToFirstUse:
    case BK::Narrow:
      idx = b.key_idx();
      continue;
    case BK::Phi:
      if (b.phi_join() == binding::JoinStyleKind::NarrowOf && b.phi_join_base()) {
        idx = *b.phi_join_base();
        continue;
      }
      return idx;
    default:
      return idx;
    }
  }
}

Type AnswersSolver::unions_or_gradual(std::vector<Type> types) {
  const Type gradual = gradual_int_dimension_type();
  const bool has_gradual = std::find(types.begin(), types.end(), gradual) != types.end();
  if (has_gradual) {
    std::erase_if(types, [](const Type &t) { return t.is(TypeKind::Int); });
    types.push_back(gradual);
  }
  return solver().unions(std::move(types), this);
}

} // namespace torvane::alt
