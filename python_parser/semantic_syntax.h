// The semantic syntax checker: errors that CPython raises after parsing (in its symbol table
// and compiler) and that need no types, only the node at hand and a little scope knowledge.
// The binder drives it: it calls `visit_stmt` on every statement before binding it and
// `visit_expr` on every expression as its walk enters it, passing itself as the
// `SemanticSyntaxContext` that answers the scope questions and receives the errors.
//
// Each call checks only its own node, since the binder already visits every node; a rule that
// needs a subtree the binder does not visit node by node (patterns, comprehension clauses,
// parameter lists) inspects it locally. The only state is the two flags of the `__future__`
// rule, which change on module-level statements only.

#pragma once

#include "python_parser/ast.h"
#include "python_parser/parse_error.h"
#include "python_parser/text_size.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane::py {

enum class SemanticSyntaxErrorKind : uint8_t {
  // `from __future__ import` after the docstring and other `__future__` imports.
  LateFutureImport,
  // `x := ...` in a comprehension whose `for` binds `x`.
  ReboundComprehensionVariable,
  DuplicateTypeParameter,
  // data: the name bound twice in one case pattern.
  MultipleCaseAssignment,
  // data: the captured name of an irrefutable pattern that is not the last alternative.
  IrrefutableCaseCapture,
  IrrefutableCaseWildcard,
  // `*a = b`, `for *a in b`, `with c as *a`, `[x for *x in y]`.
  SingleStarredAssignment,
  // data: the key as written.
  DuplicateMatchKey,
  // data: the attribute name.
  DuplicateMatchClassAttribute,
  // data: the parameter name.
  DuplicateParameter,
  // data: the keyword name.
  DuplicateKeywordArgument,
  NonlocalAtModuleLevel,
  // data: the module as written, leading dots included.
  NonModuleStarImport,
  BreakOutsideLoop,
  ContinueOutsideLoop,
  DifferentMatchPatternBindings,
  // A lone starred value outside a display or call: `x = *a`, `return *a`, `for x in *a:`.
  StarredExpressionUsage,
};

std::string_view semantic_syntax_error_kind_name(SemanticSyntaxErrorKind kind);

struct SemanticSyntaxError {
  SemanticSyntaxErrorKind kind = SemanticSyntaxErrorKind::LateFutureImport;
  // The name, key or module the message quotes; empty for kinds that quote nothing.
  std::string data;
  TextRange range;
  // The target version the context reported when the error was found.
  PyVersion python_version;

  // The user-visible text, e.g. "Duplicate parameter \"a\"".
  std::string message() const;

  friend bool operator==(const SemanticSyntaxError &, const SemanticSyntaxError &) = default;
};

// What the checker needs to know about the place of a node. The binder implements it; the
// answers describe the scope of the node being visited.
class SemanticSyntaxContext {
public:
  virtual ~SemanticSyntaxContext() = default;

  virtual PyVersion python_version() const = 0;
  // Directly in the module (statements nested in `if`, `for`, ... at top level included);
  // false in class and function bodies.
  virtual bool in_module_scope() const = 0;
  // Inside the body of a `for` or `while` of the current function or class (not its `else`).
  virtual bool in_loop_context() const = 0;
  virtual bool in_function_scope() const = 0;
  virtual bool in_async_function() const = 0;
  // The range of the `global` statement of the current scope that declares `name`, if any.
  virtual std::optional<TextRange> global_declaration(const Name &name) const = 0;
  // True when `name` is a parameter of the current function.
  virtual bool is_bound_parameter(const Name &name) const = 0;
  virtual void report_semantic_error(SemanticSyntaxError error) = 0;
};

class SemanticSyntaxChecker {
public:
  SemanticSyntaxChecker() = default;

  // Checks `stmt` itself (not its nested statements or expressions, which get their own
  // calls). Call it on every statement in source order, before binding it.
  void visit_stmt(const Stmt &stmt, SemanticSyntaxContext &ctx);
  // Checks `expr` itself. Call it on every expression as the walk enters it. Most kinds have
  // no rule of their own, so the test for them is inline and only the rest make a call.
  void visit_expr(const Expr &expr, SemanticSyntaxContext &ctx) {
    if (has_expr_rules(expr.kind())) check_expr(expr, ctx);
  }

private:
  // The expression kinds `check_expr` has a rule for.
  static constexpr bool has_expr_rules(ExprKind kind) {
    switch (kind) {
    case ExprKind::Call:
    case ExprKind::Lambda:
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::DictComp:
    case ExprKind::Generator:
    case ExprKind::Yield:
      return true;
    default:
      return false;
    }
  }
  void check_expr(const Expr &expr, SemanticSyntaxContext &ctx);
  void update_future_flags(const Stmt &stmt, SemanticSyntaxContext &ctx);

  // A module-level statement other than the docstring came first, so the docstring can no
  // longer appear.
  bool seen_docstring_boundary_ = false;
  // A module-level statement other than the docstring and `__future__` imports came first.
  bool seen_futures_boundary_ = false;
};

} // namespace torvane::py
