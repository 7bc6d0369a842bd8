// File: lib/alt/call/testing/fake_call_solver.h
//
// Test support: `FakeCallSolver`, the call machinery's view of the solving context over a
// `SubsetFixture` (hand-built classes, a real solver). Expressions are inferred from a small
// table: names from `names`, number and string literals as literals, tuple and list displays
// element by element, lambdas as the callable they are offered (else `(...) -> Any`). Iteration
// knows tuples and one-argument generic classes; mappings are `dict[K, V]`.

#pragma once

#include "lib/alt/call/call_args.h"
#include "lib/solver/testing/fake_answers.h"
#include "python_parser/parser.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace torvane::testing {

class FakeCallSolver : public CallAnswersSolver {
public:
  explicit FakeCallSolver(SubsetFixture &f);

  World &world() { return f_.world; }
  FakeAnswers &fake_answers() { return f_.answers; }

  std::map<std::string, Type, std::less<>> names;
  std::map<std::string, std::vector<Type>, std::less<>> enums; // class name -> member literals
  bool spec_compliant = false;
  bool legacy_expansion = false;
  size_t inferred = 0; // how many expressions were inferred

  Solver &solver() override { return f_.solver; }
  AnswersQueries &answers() override { return f_.answers; }
  const Module &module() override { return module_; }
  bool spec_compliant_overloads() override { return spec_compliant; }
  bool legacy_overload_expansion() override { return legacy_expansion; }
  bool preserves_contextual_comprehensions() override { return false; }
  Type expr_infer(const py::Expr &e, ArgumentCache *cache, error::ErrorCollector &errors) override;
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
  Type check_parameter_pattern(const Type &pattern, const py::Expr *expr, ArgumentCache *cache,
                               const Type &known, py::TextRange range,
                               FunctionRef<error::TypeCheckContext()> context,
                               const CallContext &call_context, error::ErrorCollector &arg_errors,
                               error::ErrorCollector &call_errors) override;

private:
  Type infer(const py::Expr &e, const Type *hint, error::ErrorCollector &errors);
  SubsetFixture &f_;
  Module module_;
};

// A parsed call expression `f(...)` whose arguments tests hand to the call machinery.
struct ParsedCall {
  py::ParsedExpression parsed;
  std::vector<CallArg> args;
  std::vector<CallKeyword> keywords;
  py::TextRange range;
};
// Parses `text` (a call expression); fatal on a syntax error.
std::unique_ptr<ParsedCall> parse_call(std::string_view text);

// One collector's error headers and kinds, "kind: header" in order.
std::vector<std::string> error_lines(error::ErrorCollector &c);

} // namespace torvane::testing
