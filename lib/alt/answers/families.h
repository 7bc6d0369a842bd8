// The 25 key families as policies of the demand protocol (demand.h): `KeyFamily<K>` for each
// key type of the binding table. One generic policy serves every family; what differs between
// families is carried by overloads on the family's answer type (the types an answer holds,
// how two answers compare, its placeholder and printed forms) and by the family's solve step
// and error range (`AnswersSolver::solve_family`, through family_solve_hooks.h).
//
// Deep forcing: exported families force their answers' solver variables in every path, so no
// exported answer carries this module's variables; the others only in fixpoint passes.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/family_solve_hooks.h"
#include "types/display.h"
#include "types/identity.h"
#include "types/summary.h"
#include "types/visit.h"

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include <string>
#include <type_traits>

namespace torvane::alt {

namespace family_detail {

// --- The types an answer holds, in the order sanitising walks them.
inline void visit_answer_types(const TypeInfo &a, FunctionRef<void(const Type &)> f) {
  f(a.ty);
  if (a.facets) a.facets->recurse(f);
}
inline void visit_answer_types(const Type &a, FunctionRef<void(const Type &)> f) { f(a); }
inline void visit_answer_types(const TypeAlias &a, FunctionRef<void(const Type &)> f) { f(a.ty); }
inline void visit_answer_types(const Arc<TParams> &a, FunctionRef<void(const Type &)> f) {
  for (const Quantified &q : *a) q.recurse(f);
}
inline void visit_answer_types(const Decorator &a, FunctionRef<void(const Type &)> f) { f(a.ty); }
inline void visit_answer_types(const AnnotationWithTarget &a, FunctionRef<void(const Type &)> f) {
  if (a.annotation.ty) f(*a.annotation.ty);
}
inline void visit_answer_types(const LegacyTypeParameterLookup &a,
                               FunctionRef<void(const Type &)> f) {
  if (a.is_parameter()) {
    a.param().recurse(f);
  } else {
    f(a.ty());
  }
}
inline void visit_answer_types(const YieldResult &a, FunctionRef<void(const Type &)> f) {
  f(a.yield_ty);
  f(a.send_ty);
}
inline void visit_answer_types(const YieldFromResult &a, FunctionRef<void(const Type &)> f) {
  f(a.yield_ty);
  f(a.send_ty);
  f(a.return_ty);
}
// Answers without types.
template <class A> void visit_answer_types(const A &, FunctionRef<void(const Type &)>) {}

// --- Forcing every solver variable of an answer (copying shared parts before they change).
inline void force_answer_types(Solver &s, TypeInfo &a) {
  s.force_mut(a.ty);
  if (a.facets) a.facets->recurse_mut([&](Type &t) { s.force_mut(t); });
}
inline void force_answer_types(Solver &s, Type &a) { s.force_mut(a); }
inline void force_answer_types(Solver &s, TypeAlias &a) { s.force_mut(a.ty); }
inline void force_answer_types(Solver &s, Arc<TParams> &a) {
  bool has_vars = false;
  visit_answer_types(a,
                     [&](const Type &t) { has_vars = has_vars || !collect_all_vars(t).empty(); });
  if (!has_vars) return;
  std::vector<Quantified> params(a->begin(), a->end());
  for (Quantified &q : params) q.recurse_mut([&](Type &t) { s.force_mut(t); });
  a = TParams::make(std::move(params));
}
inline void force_answer_types(Solver &s, Decorator &a) { s.force_mut(a.ty); }
inline void force_answer_types(Solver &s, AnnotationWithTarget &a) {
  if (a.annotation.ty) s.force_mut(*a.annotation.ty);
}
inline void force_answer_types(Solver &s, LegacyTypeParameterLookup &a) {
  if (a.is_parameter()) {
    a.param_mut().recurse_mut([&](Type &t) { s.force_mut(t); });
  } else {
    s.force_mut(a.ty_mut());
  }
}
inline void force_answer_types(Solver &s, YieldResult &a) {
  s.force_mut(a.yield_ty);
  s.force_mut(a.send_ty);
}
inline void force_answer_types(Solver &s, YieldFromResult &a) {
  s.force_mut(a.yield_ty);
  s.force_mut(a.send_ty);
  s.force_mut(a.return_ty);
}
template <class A> void force_answer_types(Solver &, A &) {}

// --- Comparison of two answers under one identity-pairing context.
bool answer_eq(const TypeInfo &a, const TypeInfo &b, TypeEqCtx &ctx);
inline bool answer_eq(const Type &a, const Type &b, TypeEqCtx &ctx) { return type_eq(a, b, ctx); }
inline bool answer_eq(const TypeAlias &a, const TypeAlias &b, TypeEqCtx &ctx) {
  return a.name == b.name && type_eq(a.ty, b.ty, ctx) && a.style == b.style;
}
inline bool answer_eq(const NoneIfRecursive<Class> &a, const NoneIfRecursive<Class> &b,
                      TypeEqCtx &ctx) {
  if (!a.value || !b.value) return !a.value && !b.value;
  return type_eq(*a.value, *b.value, ctx);
}
inline bool answer_eq(const Arc<TParams> &a, const Arc<TParams> &b, TypeEqCtx &ctx) {
  return type_eq(a, b, ctx);
}
inline bool answer_eq(const Decorator &a, const Decorator &b, TypeEqCtx &ctx) {
  if (!type_eq(a.ty, b.ty, ctx)) return false;
  if (!a.deprecation || !b.deprecation) return !a.deprecation && !b.deprecation;
  return *a.deprecation == *b.deprecation;
}
inline bool answer_eq(const AnnotationWithTarget &a, const AnnotationWithTarget &b,
                      TypeEqCtx &ctx) {
  return a.target == b.target && type_eq(a.annotation, b.annotation, ctx);
}
inline bool answer_eq(const LegacyTypeParameterLookup &a, const LegacyTypeParameterLookup &b,
                      TypeEqCtx &ctx) {
  return type_eq(a, b, ctx);
}
inline bool answer_eq(const YieldResult &a, const YieldResult &b, TypeEqCtx &ctx) {
  return type_eq(a, b, ctx);
}
inline bool answer_eq(const YieldFromResult &a, const YieldFromResult &b, TypeEqCtx &ctx) {
  return type_eq(a, b, ctx);
}
// Answers without types: plain equality.
template <class A> bool answer_eq(const A &a, const A &b, TypeEqCtx &) { return a == b; }

// --- Printed forms.
std::string display_answer(const TypeInfo &a);
std::string display_answer(const Type &a);
std::string display_answer(const TypeAlias &a);
std::string display_answer(const NoneIfRecursive<Class> &a);
std::string display_answer(const Arc<TParams> &a);
std::string display_answer(const Decorator &a);
std::string display_answer(const AnnotationWithTarget &a);
std::string display_answer(const LegacyTypeParameterLookup &a);
std::string display_answer(const YieldResult &a);
std::string display_answer(const YieldFromResult &a);
std::string display_answer(const EmptyAnswer &a);
std::string display_answer(const UndecoratedFunctionRangeAnswer &a);
std::string display_answer(bool a);

// --- Placeholders of the families other than the main one (the neutral answer).
TypeAlias recursive_type_alias();
inline EmptyAnswer neutral_answer(std::type_identity<EmptyAnswer>) { return {}; }
inline TypeAlias neutral_answer(std::type_identity<TypeAlias>) { return recursive_type_alias(); }
inline NoneIfRecursive<Class> neutral_answer(std::type_identity<NoneIfRecursive<Class>>) {
  return {};
}
inline Arc<TParams> neutral_answer(std::type_identity<Arc<TParams>>) {
  return TParams::empty_list();
}
inline Type neutral_answer(std::type_identity<Type>) { return Type::any_implicit(); }
inline Decorator neutral_answer(std::type_identity<Decorator>) {
  return Decorator{Type::any_implicit(), std::nullopt};
}
inline AnnotationWithTarget neutral_answer(std::type_identity<AnnotationWithTarget>) {
  return AnnotationWithTarget{
      binding::AnnotationTarget{{}, binding::AnnotationTarget::Kind::Assign, false}, {}};
}
inline LegacyTypeParameterLookup neutral_answer(std::type_identity<LegacyTypeParameterLookup>) {
  return LegacyTypeParameterLookup::not_parameter(Type::any_implicit());
}
inline YieldResult neutral_answer(std::type_identity<YieldResult>) {
  return {Type::any_implicit(), Type::any_implicit()};
}
inline YieldFromResult neutral_answer(std::type_identity<YieldFromResult>) {
  return {Type::any_implicit(), Type::any_implicit(), Type::any_implicit()};
}
inline bool neutral_answer(std::type_identity<bool>) { return true; }

// The error range of a key (the depth-limit error and sanitising use it).
py::TextRange family_error_range(const binding::Bindings &b, binding::Family family, uint32_t idx);
// The same for a family known when compiling (one per family, no dispatch on it).
template <binding::Family kFamily>
py::TextRange family_error_range_of(const binding::Bindings &b, uint32_t idx);

// False when `key_fast_path` surely finds nothing for the key: most keys are of no kind that
// has a fast path, or are reads outside the band of positions that have a lambda parameter
// origin, and then the demand costs a test here rather than a call. Reads inside the band
// (few) have their origin looked up by the fast path itself.
inline bool may_take_key_fast_path(const AnswersSolver &s, Idx<binding::Key> idx,
                                   const binding::Binding &b) {
  using BK = binding::BindingKind;
  switch (b.kind()) {
  case BK::Phi:
    if (b.phi_join() != binding::JoinStyleKind::NarrowOf) return false;
    [[fallthrough]];
  case BK::Forward:
  case BK::Narrow:
    return s.bindings().may_have_lambda_parameter_origin(idx);
  case BK::ForwardToFirstUse:
  case BK::LambdaParameter:
  case BK::StaticLambdaParameter:
  case BK::TypeLevelLambdaParameter:
    return true;
  default:
    return false;
  }
}

} // namespace family_detail

template <class K> struct KeyFamily : FamilyDefaults {
  using Key = K;
  using Binding = typename binding::Keyed<K>::Value;
  using Answer = AnswerOf<K>;
  static constexpr binding::Family kBindingFamily = binding::Keyed<K>::family;
  static constexpr uint8_t kFamily = static_cast<uint8_t>(kBindingFamily);
  static constexpr std::string_view kName = binding::qualified_family_name(kBindingFamily);
  static constexpr std::string_view kAnswerTypeName = kName;
  static constexpr bool kExported = binding::Keyed<K>::is_exported;
  static constexpr bool kDeepForce = kExported;
  static constexpr bool kHoldsTypes = true;
  static constexpr bool kIsMain = std::is_same_v<K, binding::Key>;
  static constexpr bool kHasFastPath = kIsMain;
  static constexpr bool kHasLoopPhiBypass = kIsMain;
  // The identifier of an undecorated function is read from its binding: it never recurses.
  static constexpr bool kNeverRecursive = std::is_same_v<K, binding::KeyUndecoratedFunctionRange>;

  static const Binding &binding(const Answers &m, Idx<K> idx) { return m.bindings().get(idx); }
  static const AnswerSlot<Answer> &slot(const Answers &m, Idx<K> idx) { return m.slot(idx); }
  static py::TextRange error_range(const AnswersSolver &s, Idx<K> idx, const Binding &) {
    return family_detail::family_error_range_of<kBindingFamily>(s.bindings(), idx.idx());
  }

  static SolveResult<KeyFamily> solve(AnswersSolver &s, Idx<K> idx, const Binding &b,
                                      py::TextRange range, error::ErrorCollector &errors) {
    if constexpr (kIsMain) {
      return solve_binding_result(s, idx, b, range, errors);
    } else {
      return SolveResult<KeyFamily>::of(s.solve_family<K>(idx, b, range, errors));
    }
  }

  static Answer placeholder(AnswersSolver &s, Idx<K>, const Binding &b, Var &var) {
    if constexpr (kIsMain) {
      // A function definition stands for Never until it is known; anything else for a fresh
      // variable that receives the final answer.
      if (b.kind() == binding::BindingKind::Function) return TypeInfo(Type::never());
      var = fresh_recursive_var(s);
      return TypeInfo(Type::var(var));
    } else {
      return family_detail::neutral_answer(std::type_identity<Answer>{});
    }
  }

  static Answer finalize_recursive_answer(AnswersSolver &s, Var var, Answer answer) {
    if (var == kVarZero) return answer;
    if constexpr (kIsMain) {
      return finalize_recursive_key_answer(s, var, std::move(answer));
    } else {
      (void)s.solver().force_var(var);
      return answer;
    }
  }

  static void sanitize_answer_vars(AnswersSolver &s, const Answer &answer, py::TextRange range,
                                   error::ErrorCollector &errors) {
    // Every answer is sanitized, and nearly none holds a variable: the types' summaries say so,
    // and then nothing is gathered or called.
    bool holds_vars = false;
    family_detail::visit_answer_types(
        answer, [&](const Type &t) { holds_vars = holds_vars || holds_var(t); });
    if (!holds_vars) [[likely]]
      return;
    // Most hold a few types: no heap list for them.
    boost::container::small_vector<const Type *, 8> types;
    family_detail::visit_answer_types(answer, [&](const Type &t) { types.push_back(&t); });
    sanitize_types(s, std::span<const Type *const>(types.data(), types.size()), range, errors);
  }

  static void force_answer(AnswersSolver &s, Answer &answer) {
    family_detail::force_answer_types(s.solver(), answer);
  }

  static void before_record(AnswersSolver &s, Idx<K> idx) {
    if constexpr (kIsMain) publish_owned_lambda_params(s, idx);
  }

  // A forward reads the key it forwards to, whose own calculation records what it infers; the
  // lambda parameters a key owns are published with its answer, which may infer them.
  static bool may_record_traces(const AnswersSolver &s, Idx<K> idx, const Binding &b) {
    if constexpr (kIsMain) {
      switch (b.kind()) {
      case binding::BindingKind::Forward:
      case binding::BindingKind::PatternCapture:
      case binding::BindingKind::ForwardToFirstUse:
      case binding::BindingKind::PromoteForward:
        return !s.bindings().owned_lambda_params(idx).empty();
      default:
        return true;
      }
    } else {
      return true;
    }
  }

  static bool may_take_fast_path(const AnswersSolver &s, Idx<K> idx, const Binding &b) {
    if constexpr (kIsMain) {
      return family_detail::may_take_key_fast_path(s, idx, b);
    } else {
      return false;
    }
  }
  static std::optional<Answer> fast_path(AnswersSolver &s, Idx<K> idx, const Binding &b) {
    if constexpr (kIsMain) {
      return key_fast_path(s, idx, b);
    } else {
      return std::nullopt;
    }
  }

  static std::optional<Answer> loop_phi_bypass(AnswersSolver &s, const Binding &b) {
    if constexpr (kIsMain) {
      if (b.kind() != binding::BindingKind::LoopPhi) return std::nullopt;
      return *s.get_idx(b.template payload<binding::LoopPhiData>().prior);
    } else {
      return std::nullopt;
    }
  }

  static bool answers_equal(const Answer &old_answer, const Answer &new_answer) {
    TypeEqCtx ctx;
    return family_detail::answer_eq(old_answer, new_answer, ctx);
  }
  static AnswerSameness compare_answers(const Answer &old_answer, const Answer &new_answer) {
    TypeEqCtx ctx;
    const bool equal = family_detail::answer_eq(old_answer, new_answer, ctx);
    return AnswerSameness{equal, equal && ctx.pairs_only_self()};
  }
  static bool exported_answers_equal(const Answer &old_answer, const Answer &new_answer,
                                     TypeEqCtx &ctx) {
    return family_detail::answer_eq(old_answer, new_answer, ctx);
  }
  static std::string display_answer(const Answer &a) { return family_detail::display_answer(a); }
  static std::string debug_answer(const Answer &a) { return family_detail::display_answer(a); }
  static std::string debug_key(const K &) { return std::string(kName); }
};

// Inline: every demand reads the key's slot first.
template <class K>
[[gnu::always_inline]] inline const AnswerSlot<AnswerOf<K>> &Answers::slot(Idx<K> idx) const {
  if constexpr (binding::Keyed<K>::is_exported) {
    return exported_->template slot<KeyFamily<K>>(idx.idx());
  } else {
    const SlotTable<K> &table = slot_table<K>();
    if (idx.position() >= table.size()) {
      missing_answer_slot(binding::qualified_family_name(binding::Keyed<K>::family),
                          idx.position());
    }
    return table[idx.position()];
  }
}

template <class K>
const AnswerOf<K> *AnswersSolver::get_from_module(ModuleName module_name,
                                                  const std::optional<ModulePath> &path,
                                                  const K &key, bool *final) {
  if (final != nullptr) *final = false;
  const Answers &own = answers();
  if (path && module_name == own.module_name() && *path == own.module_path()) {
    std::optional<Idx<K>> idx = bindings().key_to_idx_hashed_opt(Hashed<const K &>(key));
    if (!idx) return nullptr;
    return get_idx(*idx).answer;
  }
  const binding::AnyExportedKey dep = exported_key_of(key);
  // The demand tree's node stays open for the whole read, solving included.
  std::optional<DemandSpan> span;
  std::optional<ModuleAnswersRef> target = read_other_module(module_name, path, dep, span);
  // The engine finds every module named with its path; a world without the module (tests
  // over made-up standard classes) answers absent.
  if (!target) return nullptr;
  const AnswerOf<K> *found = nullptr;
  if (target->solutions) {
    if (final != nullptr) *final = true;
    found = target->solutions->template get_hashed_opt<KeyFamily<K>>(Hashed<const K &>(key));
  } else {
    const Answers &other = *target->answers;
    std::optional<Idx<K>> idx = other.bindings().key_to_idx_hashed_opt(Hashed<const K &>(key));
    if (idx) {
      // A published answer (or one another thread is publishing: the slot waits for it) is
      // read as it is; only an answer nobody computed needs a solving context for that module.
      found = KeyFamily<K>::slot(other, *idx).get();
      if (final != nullptr) *final = found != nullptr;
      if (found == nullptr) {
        AnswersSolver there = for_module(target->shared_answers(), answer_scope());
        found = there.get_idx(*idx).answer;
      }
    }
  }
  if (found == nullptr) missing_foreign_key(module_name, dep);
  return found;
}

} // namespace torvane::alt
