// File: lib/alt/call/call_context.h
//
// `AnswersCallContext`: the call machinery's view (`CallAnswersSolver`) of one module's solving
// context. Argument expressions are inferred, iterated and checked through the module's own
// operations, so a call made here behaves like any other inference of the module.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/call_answers_solver.h"

namespace torvane::alt {

// An adapter that holds one reference and no other state, so making one per call is cheap. The
// solver passed in must outlive it.
class AnswersCallContext final : public CallAnswersSolver {
public:
  explicit AnswersCallContext(AnswersSolver &s) : s_(s) {}

  Solver &solver() override { return s_.solver(); }
  // The solver itself serves as the query interface, so queries made through this view and direct
  // ones reach the same object.
  AnswersQueries &answers() override { return s_; }
  const Module &module() override { return s_.module(); }
  // Read from the solver's settings on each call rather than copied at construction, so the view
  // cannot disagree with the solver.
  bool spec_compliant_overloads() override {
    return s_.solver().settings().spec_compliant_overloads;
  }
  bool legacy_overload_expansion() override {
    return s_.solver().settings().legacy_overload_expansion;
  }
  bool preserves_contextual_comprehensions() override {
    return s_.preserves_contextual_comprehensions();
  }

  Type expr_infer(const py::Expr &e, ArgumentCache *cache, error::ErrorCollector &errors) override;
  // Takes two collectors, one for errors of the argument expression and one for errors of the
  // call, so a caller trying several signatures can keep or drop the two kinds separately.
  Type expr_with_hint(const py::Expr &e, ArgumentCache *cache, const Type &hint,
                      FunctionRef<error::TypeCheckContext()> context,
                      const CallContext &call_context, error::ErrorCollector &arg_errors,
                      error::ErrorCollector &call_errors) override;
  std::vector<std::string> narrowed_keys(const py::Expr &e, ArgumentCache *cache,
                                         error::ErrorCollector &errors) override;
  std::vector<IterationResult> iterate(const Type &t, py::TextRange range,
                                       error::ErrorCollector &errors) override;
  std::optional<std::pair<Type, Type>> unwrap_mapping(const Type &t) override;
  std::optional<Type> type_form_of_name(std::string_view name) override;
  std::optional<std::vector<Type>> enum_member_literals(const ClassType &cls) override;
  Arc<TParams> class_tparams(const ClassDef &cls) override;
  // Uses the same pair of collectors as `expr_with_hint`; passing them in the wrong order would
  // compile, as both have the same type.
  Type check_parameter_pattern(const Type &pattern, const py::Expr *expr, ArgumentCache *cache,
                               const Type &known, py::TextRange range,
                               FunctionRef<error::TypeCheckContext()> context,
                               const CallContext &call_context, error::ErrorCollector &arg_errors,
                               error::ErrorCollector &call_errors) override;

private:
  // Not owned. Being a reference, it also makes the view impossible to reassign.
  AnswersSolver &s_;
};

} // namespace torvane::alt
