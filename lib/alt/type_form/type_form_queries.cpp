// Small questions other analyses ask without reporting anything: assignability checks on a
// fresh checker, the type of `type(x)`, forcing a solver variable before narrowing, the value
// of a name before it was narrowed, and the union used for starred unpacking.

#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/answers/answers_solver.h"
#include "lib/solver/subset.h"
#include "types/heap.h"
#include "types/literal.h"
#include "types/type_ops.h"
#include "types/type_records.h"

#include <fmt/format.h>

namespace torvane::alt {

// The order of the arguments matters: `bool` as `got` passes against `int` as `want`, but not the
// other way round. A failed check's error is dropped here; `is_subset_eq_with_reason` runs the
// same check and hands it back.
bool is_subset_eq(AnswersSolver &s, const Type &got, const Type &want) {
  Subset subset(s.solver(), TypeOrder(s.queries()));
  return subset.is_subset_eq(got, want).is_ok();
}

// An empty result means success; a value is the reason for the failure.
std::optional<SubsetError> is_subset_eq_with_reason(AnswersSolver &s, const Type &got,
                                                    const Type &want) {
  Subset subset(s.solver(), TypeOrder(s.queries()));
  SubsetResult r = subset.is_subset_eq(got, want);
  if (r.is_ok()) return std::nullopt;
  return std::move(r).take_error();
}

bool is_equivalent(AnswersSolver &s, const Type &a, const Type &b) {
  Subset subset(s.solver(), TypeOrder(s.queries()));
  return subset.is_equivalent(a, b).is_ok();
}

// The second direction runs only if the first holds. `int` and `Any` pass both ways and are
// consistent; `bool` and `int` pass one way only and are not.
bool is_consistent(AnswersSolver &s, const Type &a, const Type &b) {
  // Both directions share one checker, and so one recursion budget.
  Subset subset(s.solver(), TypeOrder(s.queries()));
  return subset.is_subset_eq(a, b).is_ok() && subset.is_subset_eq(b, a).is_ok();
}

Type runtime_type_of(AnswersSolver &s, Type ty) {
  const TypeHeap &heap = s.solver().heap();
  // Keeps only the class of `ct`, so the `Any` arguments given to `dict` and `tuple` below serve
  // just to build the class type and do not reach the result.
  auto class_object = [](const ClassType &ct) { return ct.cls().to_type(); };
  switch (ty.kind()) {
  case TypeKind::ClassType:
  case TypeKind::SelfType:
    return heap.mk_type_of(std::move(ty));
  case TypeKind::TypedDict:
  case TypeKind::PartialTypedDict:
    return class_object(s.stdlib().dict(Type::any_implicit(), Type::any_implicit()));
  // An alias answers as the type it stands for, by recursion; one that can't be resolved falls
  // back to plain `type`.
  case TypeKind::TypeAlias: {
    std::optional<TypeAlias> alias = s.queries().get_type_alias(ty.get<TypeKind::TypeAlias>());
    if (!alias) return s.stdlib().builtins_type().to_type();
    return runtime_type_of(s, alias->as_type());
  }
  // Maps member by member and joins the results, so a union of the literals `1` and `"a"` gives
  // the union of the classes `int` and `str`.
  case TypeKind::Union: {
    std::vector<Type> members;
    for (const Type &m : ty.get<TypeKind::Union>().members)
      members.push_back(runtime_type_of(s, m));
    return s.solver().unions(std::move(members), &s.queries());
  }
  case TypeKind::Literal: {
    const Lit &l = ty.get<TypeKind::Literal>().value;
    switch (l.kind()) {
    case Lit::Kind::Str:
      return class_object(s.stdlib().str());
    case Lit::Kind::Int:
      return class_object(s.stdlib().int_());
    case Lit::Kind::Bool:
      return class_object(s.stdlib().bool_());
    case Lit::Kind::Bytes:
      return class_object(s.stdlib().bytes());
    case Lit::Kind::Enum:
      return l.as_enum().cls.cls().to_type();
    }
    return s.stdlib().builtins_type().to_type();
  }
  case TypeKind::LiteralString:
    return class_object(s.stdlib().str());
  // The value is itself a class, so its run-time type is its metaclass, or `type` when the
  // metadata names none.
  case TypeKind::ClassDef: {
    Class cls(ty.shared_record<TypeKind::ClassDef>());
    std::shared_ptr<const ClassMetadataFacts> md = s.queries().get_metadata_for_class(cls);
    if (md->metaclass) return md->metaclass->to_type();
    return s.stdlib().builtins_type().to_type();
  }
  // An explicit `Any` becomes an implicit one inside the `type[...]`; other styles, such as the
  // error `Any`, are kept.
  case TypeKind::Any:
    return heap.mk_type_of(ty.any_style() == AnyStyle::Explicit ? Type::any_implicit()
                                                                : std::move(ty));
  case TypeKind::Tuple:
    return class_object(s.stdlib().tuple(Type::any_implicit()));
  case TypeKind::None:
    return class_object(s.stdlib().none_type());
  default:
    return s.stdlib().builtins_type().to_type();
  }
}

Type force_for_narrowing(AnswersSolver &s, const Type &ty, py::TextRange range,
                         error::ErrorCollector &errors) {
  if (!ty.is(TypeKind::Var)) return ty;
  Var v = ty.var_value();
  // The guard must live until the recursive call below returns: the forced answer may be a
  // variable again, and meeting `v` a second time then yields no guard and ends in the error
  // instead of endless recursion.
  std::optional<Recurser::Guard> guard = s.solver().recurse(v, s.recurser());
  if (!guard) {
    errors.internal_error(range, "Type narrowing encountered a cycle in Type::Var");
    return Type::any_error();
  }
  return force_for_narrowing(s, s.solver().force_var(v), range, errors);
}

Idx<binding::Key> binding_before_narrowing(AnswersSolver &s, py::TextRange range) {
  const Idx<binding::Key> start = s.bindings().key_to_idx(binding::Key::bound_name(range));
  using BK = binding::BindingKind;
  // The next link of the chain, none where the chain ends.
  auto next = [&](Idx<binding::Key> idx) -> std::optional<Idx<binding::Key>> {
    const binding::Binding &b = s.bindings().get(idx);
    switch (b.kind()) {
    case BK::Forward:
    case BK::PromoteForward:
    case BK::ForwardToFirstUse:
    case BK::Narrow:
      return b.key_idx();
    // Only a merge marked `NarrowOf` with a base is followed. At other merges the branches may
    // bring different values, so there is no single earlier key and the chain ends.
    case BK::Phi:
      if (b.phi_join() == binding::JoinStyleKind::NarrowOf && b.phi_join_base()) {
        return *b.phi_join_base();
      }
      return std::nullopt;
    default:
      return std::nullopt;
    }
  };
  // A name is narrowed by every test and merge it passes, and each boolean test asks about its
  // operands: the chains of one name share their tails, so each link is walked once and every
  // key a walk passes notes where its chain ends.
  std::vector<uint32_t> &known = *s.module_memos().narrowing_bases;
  if (known.empty()) known.resize(s.bindings().keys<binding::Key>().len());
  Idx<binding::Key> end = start;
  // Stops at the chain's end or at the first key with a known answer. With links 9 to 7 to 4, a
  // first call from 9 ends at 4; a later call from 12, linked to 7, stops at 7 and reads 4 there.
  while (known[end.position()] == 0) {
    std::optional<Idx<binding::Key>> link = next(end);
    if (!link) break;
    end = *link;
  }
  if (known[end.position()] != 0) end = Idx<binding::Key>::new_(known[end.position()]);
  // Second walk, needed because the end is unknown until the first one finishes. It writes the end
  // into each key passed and stops at a key already filled in: in the example, the later call
  // writes only slot 12.
  for (Idx<binding::Key> idx = start; known[idx.position()] == 0;) {
    known[idx.position()] = end.idx();
    std::optional<Idx<binding::Key>> link = next(idx);
    if (!link) break;
    idx = *link;
  }
  return end;
}

Type unions_or_gradual(AnswersSolver &s, std::vector<Type> types) {
  const Type gradual = gradual_int_dimension_type();
  const bool has_gradual = std::find(types.begin(), types.end(), gradual) != types.end();
  if (has_gradual) {
    // Removal goes by kind alone, so the gradual dimension is added again afterwards to make sure
    // the union has it. Dimensions 3 and 4 beside a gradual one leave just the gradual one;
    // without it they both stay.
    std::erase_if(types, [](const Type &t) { return t.is(TypeKind::Int); });
    types.push_back(gradual);
  }
  return s.solver().unions(std::move(types), &s.queries());
}

} // namespace torvane::alt
