// The main family's hooks of the demand protocol (the placeholder variable of a key being
// calculated, the finishing of answers, the fast paths that need no calculation) and the lambda
// parameter operations on the thread's lambda frames.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/solve/family_solve.h"
#include "lib/alt/solve/lambda_params.h"
#include "types/summary.h"

#include <fmt/format.h>

#include <span>

namespace torvane::alt {

// --- Recursion hooks of the main family.

Var fresh_recursive_var(AnswersSolver &s) { return s.solver().fresh_recursive(s.uniques()); }

TypeInfo finalize_recursive_key_answer(AnswersSolver &s, Var var, TypeInfo answer) {
  Type ty = s.solver().record_recursive(var, std::move(answer.ty));
  answer.ty = std::move(ty);
  return answer;
}

namespace {

[[gnu::noinline]] void sanitize_held_vars(AnswersSolver &s, std::span<const Type *const> types,
                                          py::TextRange range, error::ErrorCollector &errors) {
  std::vector<Var> vars;
  for (const Type *t : types) {
    if (!holds_var(*t)) continue;
    std::vector<Var> found = collect_all_vars(*t);
    vars.insert(vars.end(), found.begin(), found.end());
  }
  if (vars.empty()) return;
  for (const PinError &pin : s.solver().sanitize_vars(std::move(vars))) {
    report_pin_error(pin, range, errors);
  }
}

} // namespace

void sanitize_types(AnswersSolver &s, std::span<const Type *const> types, py::TextRange range,
                    error::ErrorCollector &errors) {
  // Most answers hold no variable, and their summaries say so without a walk: the list of
  // variables (and its frame) is set up out of line, only when one is there.
  for (const Type *t : types) {
    if (holds_var(*t)) {
      sanitize_held_vars(s, types, range, errors);
      return;
    }
  }
}

void report_pin_error(const PinError &pin, py::TextRange range, error::ErrorCollector &errors) {
  switch (pin.kind) {
  case PinError::Kind::EmptyContainer:
    errors
        .report(pin.range, ErrorKind::ImplicitAnyEmptyContainer,
                "Cannot infer type of empty container; it will be treated as containing `Any`")
        .with_detail("Consider adding a type annotation or initializing with a non-empty value")
        .emit();
    return;
  case PinError::Kind::UnfinishedQuantified: {
    std::string q;
    if (pin.quantified) q = pin.quantified->name.str();
    errors.internal_error(range, fmt::format("Unfinished Variable::Quantified: {}", q));
    return;
  }
  }
}

// --- Lambda parameters.

QualifiedLambdaParam qualified_lambda_param(const AnswersSolver &s, binding::LambdaParamId id) {
  return QualifiedLambdaParam{s.answers().module_name(), s.answers().module_path(), id.value};
}

std::optional<Type> get_lambda_param_type(const AnswersSolver &s, binding::LambdaParamId id) {
  return s.thread_state().lambda_frames().get_lambda_param_type(qualified_lambda_param(s, id));
}

void set_lambda_param_type(AnswersSolver &s, binding::LambdaParamId id, Type type) {
  s.thread_state().lambda_frames().set_lambda_param_type(qualified_lambda_param(s, id),
                                                         std::move(type));
}

Type resolve_lambda_param_type(AnswersSolver &s, binding::LambdaParamId id,
                               Idx<binding::Key> lambda_key) {
  (void)s.get_idx(lambda_key);
  if (std::optional<Type> t = get_lambda_param_type(s, id)) return std::move(*t);
  if (std::optional<Type> t = s.answers().published_lambda_param_type(id.value))
    return std::move(*t);
  return Type::any_implicit();
}

std::vector<Type> active_first_use_types(const AnswersSolver &s) {
  return s.thread_state().active_first_use_types();
}

std::shared_ptr<const TypeInfo> check_partial_answer(const AnswersSolver &s,
                                                     Idx<binding::Key> idx) {
  return s.thread_state().check_partial_answer(idx.idx());
}

namespace {

[[gnu::noinline]] void publish_lambda_params(AnswersSolver &s,
                                             std::span<const binding::LambdaParamId> params) {
  for (binding::LambdaParamId p : params) {
    std::optional<Type> t = get_lambda_param_type(s, p);
    if (!t) continue;
    s.solver().expand_mut(*t);
    s.answers().publish_lambda_param_type(p.value, std::move(*t));
  }
}

} // namespace

void publish_owned_lambda_params(AnswersSolver &s, Idx<binding::Key> idx) {
  // Called before every answer of the family is recorded; nearly every key owns none.
  std::span<const binding::LambdaParamId> params = s.bindings().owned_lambda_params(idx);
  if (!params.empty()) [[unlikely]]
    publish_lambda_params(s, params);
}

namespace {

// The slow cases of `key_fast_path`, out of line: most keys take none of them, and their
// dispatch then needs no frame.

// A narrowed read of a lambda parameter, answered in the parameter's lambda frame.
[[gnu::noinline]] TypeInfo lambda_parameter_read(AnswersSolver &s, Idx<binding::Key> idx,
                                                 const binding::Binding &b,
                                                 binding::LambdaParamId param) {
  LambdaReadKey read{s.answers().module_name(), s.answers().module_path(), idx.idx()};
  return s.thread_state().lambda_frames().lambda_binding_answer(
      qualified_lambda_param(s, param), read, [&] {
        py::TextRange range = s.bindings().idx_to_key(idx).range();
        // Solved apart like a calculation, then handed to the module's collector: what it
        // counts is its own errors, never those other calculations hand over meanwhile.
        error::ErrorCollector own = error::ErrorCollector::local_like(s.context_errors());
        TypeInfo out = binding_to_type_info(s, idx, b, range, own);
        s.context_errors().extend(std::move(own));
        return out;
      });
}

[[gnu::noinline]] std::optional<TypeInfo> first_use_partial_answer(AnswersSolver &s,
                                                                   const binding::Binding &b) {
  Idx<binding::Key> k = b.key_idx();
  const binding::Binding &target = s.bindings().get(k);
  if (target.kind() != binding::BindingKind::NameAssign) return std::nullopt;
  if (!target.payload<binding::NameAssignData>().def_idx) return std::nullopt;
  if (std::shared_ptr<const TypeInfo> partial = check_partial_answer(s, k)) return *partial;
  return std::nullopt;
}

[[gnu::noinline]] std::optional<TypeInfo> lambda_parameter_answer(AnswersSolver &s,
                                                                  const binding::Binding &b) {
  using BK = binding::BindingKind;
  switch (b.kind()) {
  case BK::LambdaParameter:
    return TypeInfo(resolve_lambda_param_type(s, b.lambda_id(), b.lambda_owner()));
  case BK::StaticLambdaParameter:
    return TypeInfo(Type::any_implicit());
  case BK::TypeLevelLambdaParameter: {
    const auto &p = b.payload<binding::TypeLevelLambdaParameterData>();
    return TypeInfo(resolve_map_int_tuples_mapper_parameter(
        s, p.identifier.range, s.bindings().names().name(p.identifier.name)));
  }
  default:
    return std::nullopt;
  }
}

} // namespace

std::optional<TypeInfo> key_fast_path(AnswersSolver &s, Idx<binding::Key> idx,
                                      const binding::Binding &b) {
  using BK = binding::BindingKind;
  switch (b.kind()) {
  case BK::Phi:
    if (b.phi_join() != binding::JoinStyleKind::NarrowOf) return std::nullopt;
    [[fallthrough]];
  case BK::Forward:
  case BK::Narrow: {
    // Most reads are of no lambda parameter: the origin's band check (inline) answers them
    // before any call.
    std::optional<binding::LambdaParamId> param = s.bindings().lambda_parameter_origin(idx);
    if (!param) return std::nullopt;
    return lambda_parameter_read(s, idx, b, *param);
  }
  case BK::ForwardToFirstUse:
    return first_use_partial_answer(s, b);
  case BK::LambdaParameter:
  case BK::StaticLambdaParameter:
  case BK::TypeLevelLambdaParameter:
    return lambda_parameter_answer(s, b);
  default:
    return std::nullopt;
  }
}

} // namespace torvane::alt
