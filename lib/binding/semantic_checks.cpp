/*
 * Answers the syntax checker's questions about the walk's position from the open scopes, and turns
 * what it finds into module errors. Each statement or expression is visited with this object as
 * the context, so during the visit the checker calls back into the scope queries and files
 * findings through `report_semantic_error`. Findings queue up until `report`, which filters them,
 * emits the rest and empties the queue. The answers describe the scope stack at the moment of the
 * call, so a node has to be checked while its own scopes are open.
 */
#include "lib/binding/semantic_checks.h"

#include <algorithm>
#include <utility>

namespace torvane::binding {

py::PyVersion SemanticChecks::python_version() const {
  const PythonVersion &v = sys_info_.version();
  // Clamped before narrowing: a plain cast would turn 256 into 0.
  return py::PyVersion{static_cast<uint8_t>(std::min<uint32_t>(v.major, 255)),
                       static_cast<uint8_t>(std::min<uint32_t>(v.minor, 255))};
}

bool SemanticChecks::in_module_scope() const {
  return scopes_.current().kind.is(ScopeKind::Kind::Module);
}

// Looks at the current scope alone, so a `def` nested in a loop body does not count as inside that
// loop.
bool SemanticChecks::in_loop_context() const { return !scopes_.current().loops.empty(); }

bool SemanticChecks::in_function_scope() const {
  for (size_t i = scopes_.depth(); i-- > 0;) {
    if (scopes_.at(i).kind.is_function_like()) return true;
  }
  return false;
}

bool SemanticChecks::in_async_function() const {
  for (size_t i = scopes_.depth(); i-- > 0;) {
    // The innermost function decides: a plain `def` inside an `async def` answers false.
    if (scopes_.at(i).kind.is_function_like()) return scopes_.at(i).kind.is_async();
  }
  return false;
}

std::optional<TextRange> SemanticChecks::global_declaration(const py::Name &name) const {
  auto id = names_.find(name.view());
  if (!id) return std::nullopt;
  return scopes_.get_global_declaration(*id);
}

bool SemanticChecks::is_bound_parameter(const py::Name &name) const {
  auto id = names_.find(name.view());
  return id && scopes_.is_bound_parameter(*id);
}

void SemanticChecks::report_semantic_error(py::SemanticSyntaxError e) {
  found_.push_back(std::move(e));
}

void SemanticChecks::check_stmt(const py::Stmt &s) {
  // The state is moved out for the visit and stored back afterwards, so what one statement teaches
  // the checker carries over to the next.
  py::SemanticSyntaxChecker checker = std::exchange(checker_, {});
  checker.visit_stmt(s, *this);
  checker_ = checker;
}

void SemanticChecks::check_expr(const py::Expr &e) {
  py::SemanticSyntaxChecker checker = std::exchange(checker_, {});
  checker.visit_expr(e, *this);
  checker_ = checker;
}

void SemanticChecks::report(error::ErrorCollector &errors) {
  using SK = py::SemanticSyntaxErrorKind;
  for (const py::SemanticSyntaxError &e : found_) {
    switch (e.kind) {
    case SK::IrrefutableCaseCapture:
    case SK::IrrefutableCaseWildcard:
      if (std::any_of(irrefutable_alternatives_.begin(), irrefutable_alternatives_.end(),
                      [&](TextRange alt) { return alt.contains_range(e.range); })) {
        // Leaves the switch, not the loop: this finding is dropped and the next one is looked at.
        break;
      }
      errors.builder(e.range, ErrorKind::InvalidSyntax, e.message()).emit();
      break;
    case SK::LateFutureImport:
    case SK::ReboundComprehensionVariable:
    case SK::DuplicateTypeParameter:
    case SK::MultipleCaseAssignment:
    case SK::SingleStarredAssignment:
    case SK::DuplicateMatchKey:
    case SK::DuplicateMatchClassAttribute:
    case SK::DuplicateParameter:
    case SK::DuplicateKeywordArgument:
    case SK::NonlocalAtModuleLevel:
    case SK::NonModuleStarImport:
    case SK::BreakOutsideLoop:
    case SK::ContinueOutsideLoop:
    case SK::DifferentMatchPatternBindings:
      errors.builder(e.range, ErrorKind::InvalidSyntax, e.message()).emit();
      break;
    case SK::StarredExpressionUsage:
      break;
    }
  }
  found_.clear();
  irrefutable_alternatives_.clear();
}

} // namespace torvane::binding
