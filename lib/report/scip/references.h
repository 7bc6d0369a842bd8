// The reference finder: walks a module's statements and turns every use of a name,
// attribute, imported module or imported name, and every name written inside a string
// annotation or a type comment, that the run can resolve into a reference occurrence with the
// definition's symbol. Definitions are the collector's: stored names and recorded attributes are
// skipped. Uses nothing resolves produce nothing, except that a lambda parameter read in the
// lambda's body gets the parameter's local symbol.

#pragma once

#include "lib/report/lookup/definitions.h"
#include "lib/report/scip/indexer.h"

#include <string_view>
#include <utility>
#include <vector>

namespace torvane::report::scip {

class References {
public:
  References(Indexer &indexer, const Handle &handle, const Module &module, const Definitions &sites,
             Indexer::Seen &seen);

  void visit_stmt(const py::Stmt &s);
  // The names written in the module's type comments, read as quoted annotations are.
  void visit_type_comments();
  std::vector<PendingOccurrence> take() { return std::move(occurrences_); }

private:
  void visit_body(const py::NodeList<py::Stmt> &body) {
    for (const py::Stmt &s : body) visit_stmt(s);
  }
  void visit_expr(const py::Expr &e);
  void visit_annotation(const py::Expr &e);
  void visit_keyword(const py::Keyword &k);
  void visit_pattern(const py::Pattern &p);
  void visit_import(const py::StmtImport &s);
  void visit_import_from(const py::StmtImportFrom &s);
  void visit_name(const py::ExprName &n);
  void push(py::TextRange range, const DefinitionItem *item, int32_t roles);

  Indexer *indexer_;
  Handle handle_;
  Module module_;
  const Definitions *sites_;
  Indexer::Seen *seen_;
  DefinitionLookup lookup_;
  std::vector<PendingOccurrence> occurrences_;
  std::vector<std::vector<std::pair<std::string_view, py::TextRange>>> lambda_parameters_;
  bool in_annotation_ = false;
};

} // namespace torvane::report::scip
