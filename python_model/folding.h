// Collects the foldable regions of a module for the editor: compound statements and their
// clauses, docstrings at the head of every body, and bracketed displays and calls that span
// more than one line (or more than one notebook cell), plus the ranges of string literals so
// that the folding query can ignore region markers inside strings. The collector only
// appends; ordering and conversion to editor lines belong to the query.

#pragma once

#include "python_model/module.h"
#include "python_parser/ast.h"
#include "python_parser/visitor.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace torvane {

enum class FoldKind : uint8_t { Block, Docstring, Section, Region };

// A visitor of the syntax tree whose walks keep the folding order: a statement's own folds
// first, then its parts in source order.
class FoldingRangeCollector : public py::Visitor {
public:
  explicit FoldingRangeCollector(Module module_) : module(std::move(module_)) {}

  std::vector<std::pair<py::TextRange, FoldKind>> ranges;
  std::vector<py::TextRange> string_ranges;
  Module module;

  // Appends the statement's own folds, then walks its parts in source order.
  void visit_stmt(const py::Stmt &stmt) override;
  // Appends the expression's string range or multi-line fold, then walks its parts.
  void visit_expr(const py::Expr &expr) override;
  // All defaults first, then all annotations (star parameters included).
  void visit_parameters(const py::Parameters &parameters) override;
  void visit_pattern(const py::Pattern &pattern) override;
  // The replacement field's expression, then its format specification's fields.
  void visit_interpolated_string_element(const py::InterpolatedElement &element) override;

private:
  void visit_fold_body(const py::NodeList<py::Stmt> &body);
  void visit_elements(const py::NodeList<py::InterpolatedStringElement> &elements);
  void fold_type_params(const py::TypeParams *type_params);
  void fold_arguments(const py::Arguments &arguments);
  void add_if_multiline(py::TextRange range);
};

} // namespace torvane
