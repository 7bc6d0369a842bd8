// The call machinery's questions answered by the module's solving context.

#include "lib/alt/answers/argument_cache.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/type_form/type_form_context.h"

#include "lib/alt/call/args_expander.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/narrow/type_check.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_ops.h"

#include "lib/solver/subset.h"
#include "util/check.h"

namespace torvane::alt {

Type SolvingContextQueries::expr_infer(const py::Expr &e, ArgumentCache *cache,
                                       error::ErrorCollector &errors) {
  return expr_infer_with_hint(*s_, e, nullptr, errors, cache);
}

bool SolvingContextQueries::keeps_editor_traces() {
  return s_->thread_state().has_full_trace_sink();
}

Type SolvingContextQueries::call_with_arguments(const Type &callee, std::span<const CallArg> args,
                                                std::span<const CallKeyword> keywords,
                                                py::TextRange callee_range, py::TextRange range,
                                                error::ErrorCollector &errors) {
  return freeform_call_infer(*s_, callee, callee_range, range, args, keywords, std::nullopt, errors)
      .second;
}

Type SolvingContextQueries::expr_with_hint(const py::Expr &e, ArgumentCache *cache,
                                           const Type &hint,
                                           FunctionRef<error::TypeCheckContext()> context,
                                           const CallContext &call_context,
                                           error::ErrorCollector &arg_errors,
                                           error::ErrorCollector &call_errors) {
  // A `MapIntTuples` parameter pattern matches the argument's members through its mapper.
  if (const MapIntTuples *pattern = map_int_tuples_parameter_pattern(hint)) {
    return check_map_int_tuples_parameter_pattern(*s_, *pattern, e, call_context, context,
                                                  arg_errors, call_errors);
  }
  // A parameter of a registered shaped-array class hints its argument as a shaped array, and
  // the argument is checked in that form.
  Type shaped_hint = hint;
  canonicalize_shape_dsl_type(*s_, shaped_hint);
  const bool shaped = shaped_hint.is(TypeKind::ShapedArray);
  Type got = expr_infer_with_hint(*s_, e, shaped ? &shaped_hint : &hint, arg_errors, cache);
  if (shaped) {
    canonicalize_shape_dsl_type(*s_, got);
    reproject_tuple_carrier_shape(*s_, got);
  }
  // The check runs in the call's context, so that the call's variables are solved by it (an
  // overloaded argument leaves one row of solutions per signature that fits).
  CallContext active = call_context;
  ::torvane::narrow::TypeCheckOptions options{
      ::torvane::narrow::TypeCheckOptions::CallContextChoice::Borrowed, &active, call_errors,
      context};
  if (!check_type_with_options(*s_, got, hint, e.range(), options).is_ok()) return hint;
  return got;
}

std::vector<std::string> SolvingContextQueries::narrowed_keys(const py::Expr &e,
                                                              ArgumentCache *cache,
                                                              error::ErrorCollector &errors) {
  // The keys narrowing recorded on the value (`d["k"] = ...`, a dict display assigned to a name,
  // a `"k" in d` test) are the keys the unpacking passes for sure.
  TypeInfo info = expr_infer_type_info_with_hint(*s_, e, nullptr, errors, cache);
  std::vector<std::string> keys;
  for (auto &[key, ty] : info.key_facets_at({})) keys.push_back(std::move(key));
  return keys;
}

std::vector<IterationResult> SolvingContextQueries::iterate(const Type &t, py::TextRange range,
                                                            error::ErrorCollector &errors) {
  return alt::iterate(*s_, t, range, errors);
}

std::optional<std::pair<Type, Type>> SolvingContextQueries::unwrap_mapping(const Type &t) {
  Solver &solver = s_->solver();
  Var k = solver.fresh_unwrap(s_->uniques());
  Var v = solver.fresh_unwrap(s_->uniques());
  Type want = s_->stdlib().mapping(Type::var(k), Type::var(v)).to_type();
  Subset subset(solver, TypeOrder(s_->queries()));
  if (!subset.is_subset_eq(t, want).is_ok()) return std::nullopt;
  return std::make_pair(solver.expand_unwrap(k), solver.expand_unwrap(v));
}

std::optional<Type> SolvingContextQueries::type_form_of_name(std::string_view name) {
  // A name the module defines first, else a builtin; anything else is no type form here.
  const binding::LookupExport *exports = s_->exports();
  if (exports == nullptr) return std::nullopt;
  const Type *value = nullptr;
  const ModuleName own = s_->module().name();
  if (exports->export_exists(own, name)) {
    value = s_->get_from_export(own, s_->module().path(), name);
  } else {
    const ModuleName builtins = ModuleName::from_str("builtins");
    if (exports->export_exists(builtins, name))
      value = s_->get_from_export(builtins, std::nullopt, name);
  }
  if (value == nullptr) return std::nullopt;
  error::ErrorCollector dropped(s_->module(), error::ErrorStyle::Never);
  return untype_opt_with_context(*s_, *value, py::TextRange{}, TypeVarUseContext::ordinary(),
                                 dropped);
}

std::optional<std::vector<Type>> SolvingContextQueries::enum_member_literals(const ClassType &cls) {

  // A `Flag` (members combine into values that are no member) and a class that is no enum
  // have no fixed list of cases.
  if (!get_expandable_enum_member_count(cls.cls(), *this)) return std::nullopt;
  std::vector<Type> out;
  for (LitEnum &m : get_enum_members(cls.cls(), *this)) {
    out.push_back(Lit::enum_(std::move(m)).to_explicit_type());
  }
  return out;
}

namespace {
// The expansion with the context it asks about enum members, kept alive as long as it is.
class SolverArgsExpansion final : public ArgsExpansion {
public:
  SolverArgsExpansion(AnswersSolver &s, std::vector<Type> args)
      : cx_(s), inner_(cx_, std::move(args)) {}
  std::optional<std::vector<std::vector<Type>>> expand() override { return inner_.expand(); }

private:
  SolvingContextQueries cx_;
  TypeArgsExpander inner_;
};
} // namespace

std::unique_ptr<ArgsExpansion> SolvingContextAnswers::args_expander(std::vector<Type> args) {
  return std::make_unique<SolverArgsExpansion>(*s_, std::move(args));
}

Type SolvingContextQueries::check_parameter_pattern(const Type &pattern, const py::Expr *expr,
                                                    ArgumentCache *, const Type &known,
                                                    py::TextRange range,
                                                    FunctionRef<error::TypeCheckContext()> context,
                                                    const CallContext &call_context,
                                                    error::ErrorCollector &arg_errors,
                                                    error::ErrorCollector &call_errors) {
  const MapIntTuples *m = map_int_tuples_parameter_pattern(pattern);
  TORVANE_CHECK(m != nullptr, "a parameter pattern check was asked for a type that is none");
  if (expr != nullptr) {
    return check_map_int_tuples_parameter_pattern(*s_, *m, *expr, call_context, context, arg_errors,
                                                  call_errors);
  }
  return check_map_int_tuples_parameter_pattern(*s_, *m, known, range, call_context, context,
                                                call_errors);
}

} // namespace torvane::alt
