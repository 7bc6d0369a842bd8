// `SemanticChecks`: the syntax rules that need to know where a statement stands (a `break`
// outside a loop, `nonlocal` at module level, a late `from __future__` import, duplicate
// parameters, ...). The walk hands each statement and expression to the checker as it meets
// them; the checker asks back where the walk is, which this part answers from the open scopes,
// and keeps what it finds until the module is finished (`report`).
//
// It owns the checker's state and the errors found; it reads the scope stack and the module's
// names, and writes only the module's errors when asked to report.

#pragma once

#include "lib/binding/scope_stack.h"
#include "lib/error/collector.h"
#include "python_model/sys_info.h"
#include "python_parser/semantic_syntax.h"

#include <vector>

namespace torvane::binding {

class SemanticChecks final : public py::SemanticSyntaxContext {
public:
  SemanticChecks(const ScopeStack &scopes, const NameTable &names, SysInfo sys_info)
      : scopes_(scopes), names_(names), sys_info_(std::move(sys_info)) {}
  SemanticChecks(const SemanticChecks &) = delete;
  SemanticChecks &operator=(const SemanticChecks &) = delete;

  void check_stmt(const py::Stmt &s);
  void check_expr(const py::Expr &e);
  // Reports what was found as syntax errors of the module, once.
  void report(error::ErrorCollector &errors);
  // An or-pattern alternative already reported as irrefutable before the last one: a capture or
  // wildcard inside it is the same fault, so the syntax error for it is not reported again.
  void reported_irrefutable_alternative(TextRange range) {
    irrefutable_alternatives_.push_back(range);
  }

  // ---- Where the walk stands, for the checker
  py::PyVersion python_version() const override;
  bool in_module_scope() const override;
  bool in_loop_context() const override;
  bool in_function_scope() const override;
  bool in_async_function() const override;
  std::optional<TextRange> global_declaration(const py::Name &name) const override;
  bool is_bound_parameter(const py::Name &name) const override;
  void report_semantic_error(py::SemanticSyntaxError error) override;

private:
  const ScopeStack &scopes_;
  const NameTable &names_;
  SysInfo sys_info_;
  py::SemanticSyntaxChecker checker_;
  std::vector<py::SemanticSyntaxError> found_;
  std::vector<TextRange> irrefutable_alternatives_;
};

} // namespace torvane::binding
