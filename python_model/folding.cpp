/*
 * Walks a module's syntax tree and gathers candidate folding ranges, along with the ranges of
 * string expressions in a separate list. Compound statements append their own range and then
 * descend into their expressions and suites; containers and calls append theirs when they span
 * more than one line. Statement, expression, pattern and parameter visitors call one another and
 * share the two output vectors. Entries stay in visiting order, which is not strictly source
 * order, and nothing here sorts them or removes duplicates.
 */
#include "python_model/folding.h"

#include <algorithm>

namespace torvane {

void FoldingRangeCollector::add_if_multiline(py::TextRange range) {
  const LinedBuffer &buffer = module.lined_buffer();
  const Notebook *nb = module.notebook();
  // In LSP a notebook cell is a document with its own line numbers, so two ends in different cells
  // could show the same line. Cells are therefore compared first; if either lookup finds no cell,
  // the line comparison below decides.
  if (nb != nullptr) {
    auto start_cell = buffer.to_cell_for_lsp(range.start, nb);
    auto end_cell = buffer.to_cell_for_lsp(range.end, nb);
    if (start_cell && end_cell && *start_cell != *end_cell) {
      ranges.emplace_back(range, FoldKind::Block);
      return;
    }
  }
  if (buffer.to_lsp_position(range.start, nb).line != buffer.to_lsp_position(range.end, nb).line) {
    ranges.emplace_back(range, FoldKind::Block);
  }
}

// A definition's fold starts after its decorators: past the decorators' span and the line
// break that ends it.
static py::TextRange past_decorators(py::TextRange range,
                                     const py::NodeList<py::Decorator> &decorators) {
  if (decorators.empty()) return range;
  const auto &first = decorators.front().range;
  const auto &last = decorators.back().range;
  // With decorators at 10..12 and 13..15 in a definition that starts at 10, the span is 5 and the
  // fold starts at 10 + 5 + 1 = 16. The min below keeps the start from passing the end of the
  // definition.
  const uint32_t span = std::max(first.end, last.end) - std::min(first.start, last.start);
  const uint32_t start = std::min(range.end, range.start + span + 1);
  return py::TextRange{start, range.end};
}

void FoldingRangeCollector::visit_fold_body(const py::NodeList<py::Stmt> &body) {
  if (!body.empty()) {
    // This holds for every suite passed in, loop and branch bodies included, and a literal on one
    // line is recorded too. The loop below visits the same statement again, so the literal's range
    // also lands in string_ranges. An f-string is a different node kind and does not match.
    if (auto *expr = body[0].dyn<py::StmtExpr>(); expr && expr->value.is<py::ExprStringLiteral>()) {
      ranges.emplace_back(expr->range, FoldKind::Docstring);
    }
  }
  for (const auto &s : body) visit_stmt(s);
}

void FoldingRangeCollector::fold_type_params(const py::TypeParams *type_params) {
  if (type_params == nullptr) return;
  for (const auto &p : type_params->type_params) {
    // Of the three kinds, just a TypeVar has a bound; it is visited before the default, as written
    // in the source.
    if (auto *tv = p.dyn<py::TypeParamTypeVar>()) {
      if (tv->bound) visit_expr(tv->bound);
      if (tv->default_value) visit_expr(tv->default_value);
    } else if (auto *ps = p.dyn<py::TypeParamParamSpec>()) {
      if (ps->default_value) visit_expr(ps->default_value);
    } else if (auto *tt = p.dyn<py::TypeParamTypeVarTuple>()) {
      if (tt->default_value) visit_expr(tt->default_value);
    }
  }
}

// Positional and keyword arguments sit in two lists, but Python lets them mix, as in f(k=x, *y).
// Collected list by list, that gives *y, x; sorting by start offset restores x, *y. The vector
// holds pointers into the tree, so the nodes must stay in place until the visits are done.
void FoldingRangeCollector::fold_arguments(const py::Arguments &arguments) {
  std::vector<const py::Expr *> parts;
  parts.reserve(arguments.len());
  for (const auto &a : arguments.args) parts.push_back(&a);
  for (const auto &k : arguments.keywords) parts.push_back(&k.value);
  std::stable_sort(parts.begin(), parts.end(), [](const py::Expr *a, const py::Expr *b) {
    return a->range().start < b->range().start;
  });
  for (const py::Expr *e : parts) visit_expr(*e);
}

void FoldingRangeCollector::visit_parameters(const py::Parameters &p) {
  auto defaults = [&](const py::NodeList<py::ParameterWithDefault> &list) {
    for (const auto &x : list) {
      if (x.default_value) visit_expr(x.default_value);
    }
  };
  auto annotations = [&](const py::NodeList<py::ParameterWithDefault> &list) {
    for (const auto &x : list) {
      if (x.parameter.annotation) visit_expr(x.parameter.annotation);
    }
  };
  // Defaults of the whole signature come before its annotations, so for (a: X = p, b: Y = q) the
  // order is p, q, X, Y. Starred parameters take no default and appear in the annotation pass
  // alone, *args ahead of the keyword-only ones.
  defaults(p.posonlyargs);
  defaults(p.args);
  defaults(p.kwonlyargs);
  annotations(p.posonlyargs);
  annotations(p.args);
  if (p.vararg && p.vararg->annotation) visit_expr(p.vararg->annotation);
  annotations(p.kwonlyargs);
  if (p.kwarg && p.kwarg->annotation) visit_expr(p.kwarg->annotation);
}

void FoldingRangeCollector::visit_pattern(const py::Pattern &p) {
  // MatchAs below passes its inner pattern on unchecked, and a bare capture or the wildcard _ has
  // none, so an empty pattern must be accepted here.
  if (!p) return;
  switch (p.kind()) {
  case py::PatternKind::MatchValue:
    visit_expr(p.as<py::PatternMatchValue>().value);
    return;
  case py::PatternKind::MatchSingleton:
  case py::PatternKind::MatchStar:
    return;
  case py::PatternKind::MatchSequence:
    for (const auto &s : p.as<py::PatternMatchSequence>().patterns) visit_pattern(s);
    return;
  case py::PatternKind::MatchMapping: {
    const auto &m = p.as<py::PatternMatchMapping>();
    for (size_t i = 0; i < m.keys.size(); ++i) {
      visit_expr(m.keys[i]);
      // Keys and patterns are parallel lists; the check keeps the index in range if there are
      // fewer patterns than keys.
      if (i < m.patterns.size()) visit_pattern(m.patterns[i]);
    }
    return;
  }
  case py::PatternKind::MatchClass: {
    const auto &c = p.as<py::PatternMatchClass>();
    visit_expr(c.cls);
    for (const auto &s : c.arguments.patterns) visit_pattern(s);
    for (const auto &k : c.arguments.keywords) visit_pattern(k.pattern);
    return;
  }
  case py::PatternKind::MatchAs:
    visit_pattern(p.as<py::PatternMatchAs>().pattern);
    return;
  case py::PatternKind::MatchOr:
    for (const auto &s : p.as<py::PatternMatchOr>().patterns) visit_pattern(s);
    return;
  }
}

void FoldingRangeCollector::visit_elements(
    const py::NodeList<py::InterpolatedStringElement> &elements) {
  for (const auto &element : elements) {
    if (auto *interp = element.dyn<py::InterpolatedElement>()) {
      visit_interpolated_string_element(*interp);
    }
  }
}

void FoldingRangeCollector::visit_interpolated_string_element(const py::InterpolatedElement &e) {
  visit_expr(e.expression);
  // A format spec can hold replacement fields of its own, as in f"{x:{width}}", so this recurses
  // through visit_elements until a spec has none left.
  if (e.format_spec) visit_elements(e.format_spec->elements);
}

void FoldingRangeCollector::visit_stmt(const py::Stmt &stmt) {
  // Unlike add_if_multiline, this does not compare lines, so a statement written on one line is
  // recorded as well. Whoever reads the ranges must be ready for that.
  auto fold = [&](py::TextRange r) { ranges.emplace_back(r, FoldKind::Block); };
  // Lets the cases below pass optional children directly, such as the value of a bare return or
  // the test of an else clause.
  auto expr = [&](const py::Expr &e) {
    if (e) visit_expr(e);
  };
  switch (stmt.kind()) {
  case py::StmtKind::FunctionDef: {
    const auto &d = stmt.as<py::StmtFunctionDef>();
    // The definition's own range goes in before its children are visited, so an outer fold
    // precedes the folds nested in it.
    if (!d.body.empty()) fold(past_decorators(d.range, d.decorator_list));
    for (const auto &dec : d.decorator_list) expr(dec.expression);
    fold_type_params(d.type_params.get());
    if (d.parameters) visit_parameters(*d.parameters);
    expr(d.returns);
    visit_fold_body(d.body);
    return;
  }
  case py::StmtKind::ClassDef: {
    const auto &d = stmt.as<py::StmtClassDef>();
    if (!d.body.empty()) fold(past_decorators(d.range, d.decorator_list));
    for (const auto &dec : d.decorator_list) expr(dec.expression);
    fold_type_params(d.type_params.get());
    if (d.arguments) fold_arguments(*d.arguments);
    visit_fold_body(d.body);
    return;
  }
  case py::StmtKind::For: {
    const auto &f = stmt.as<py::StmtFor>();
    if (!f.body.empty()) fold(f.range);
    expr(f.target);
    expr(f.iter);
    visit_fold_body(f.body);
    // The else suite gets no Block fold for itself; it lies within the loop's range. It is still
    // walked for the folds inside it.
    visit_fold_body(f.orelse);
    return;
  }
  case py::StmtKind::While: {
    const auto &w = stmt.as<py::StmtWhile>();
    if (!w.body.empty()) fold(w.range);
    expr(w.test);
    visit_fold_body(w.body);
    visit_fold_body(w.orelse);
    return;
  }
  case py::StmtKind::With: {
    const auto &w = stmt.as<py::StmtWith>();
    if (!w.body.empty()) fold(w.range);
    for (const auto &item : w.items) {
      expr(item.context_expr);
      expr(item.optional_vars);
    }
    visit_fold_body(w.body);
    return;
  }
  case py::StmtKind::If: {
    const auto &i = stmt.as<py::StmtIf>();
    if (!i.body.empty()) fold(i.range);
    // Here each elif or else clause has its own fold, next to the one for the whole statement.
    // They are appended before the test and the bodies are visited, so the fold of an else clause
    // comes ahead of a multi-line list in the first body.
    for (const auto &clause : i.elif_else_clauses) {
      if (!clause.body.empty()) fold(clause.range);
    }
    expr(i.test);
    visit_fold_body(i.body);
    for (const auto &clause : i.elif_else_clauses) {
      expr(clause.test);
      visit_fold_body(clause.body);
    }
    return;
  }
  case py::StmtKind::Match: {
    const auto &m = stmt.as<py::StmtMatch>();
    // No body check here: a match statement has no suite of its own, just cases, which are checked
    // one by one.
    fold(m.range);
    for (const auto &c : m.cases) {
      if (!c.body.empty()) fold(c.range);
    }
    expr(m.subject);
    for (const auto &c : m.cases) {
      visit_pattern(c.pattern);
      expr(c.guard);
      visit_fold_body(c.body);
    }
    return;
  }
  case py::StmtKind::Try: {
    const auto &t = stmt.as<py::StmtTry>();
    if (!t.body.empty()) fold(t.range);
    for (const auto &h : t.handlers) {
      if (!h.body.empty()) fold(h.range);
    }
    visit_fold_body(t.body);
    for (const auto &h : t.handlers) {
      expr(h.type);
      visit_fold_body(h.body);
    }
    // Handlers have folds of their own, but the else and finally suites are walked without one.
    visit_fold_body(t.orelse);
    visit_fold_body(t.finalbody);
    return;
  }
  case py::StmtKind::Return:
    expr(stmt.as<py::StmtReturn>().value);
    return;
  case py::StmtKind::Delete:
    for (const auto &t : stmt.as<py::StmtDelete>().targets) expr(t);
    return;
  case py::StmtKind::TypeAlias: {
    const auto &a = stmt.as<py::StmtTypeAlias>();
    expr(a.name);
    fold_type_params(a.type_params.get());
    expr(a.value);
    return;
  }
  case py::StmtKind::Assign:
    for (const auto &t : stmt.as<py::StmtAssign>().targets) expr(t);
    expr(stmt.as<py::StmtAssign>().value);
    return;
  case py::StmtKind::AugAssign:
    expr(stmt.as<py::StmtAugAssign>().target);
    expr(stmt.as<py::StmtAugAssign>().value);
    return;
  case py::StmtKind::AnnAssign: {
    const auto &a = stmt.as<py::StmtAnnAssign>();
    expr(a.target);
    expr(a.annotation);
    expr(a.value);
    return;
  }
  case py::StmtKind::Raise:
    expr(stmt.as<py::StmtRaise>().exc);
    expr(stmt.as<py::StmtRaise>().cause);
    return;
  case py::StmtKind::Assert:
    expr(stmt.as<py::StmtAssert>().test);
    expr(stmt.as<py::StmtAssert>().msg);
    return;
  case py::StmtKind::Expr:
    expr(stmt.as<py::StmtExpr>().value);
    return;
  // These statements add nothing, even an import spread over several lines. The switch has no
  // default, so compiler warnings about unhandled enumerators can point out a kind that is added
  // later.
  case py::StmtKind::Import:
  case py::StmtKind::ImportFrom:
  case py::StmtKind::Global:
  case py::StmtKind::Nonlocal:
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
  case py::StmtKind::IpyEscapeCommand:
    return;
  }
}

void FoldingRangeCollector::visit_expr(const py::Expr &e) {
  if (!e) return;
  auto sub = [&](const py::Expr &c) {
    if (c) visit_expr(c);
  };
  auto list = [&](const py::NodeList<py::Expr> &l) {
    for (const auto &c : l) sub(c);
  };
  auto clauses = [&](const py::NodeList<py::Comprehension> &gens) {
    for (const auto &g : gens) {
      sub(g.target);
      sub(g.iter);
      list(g.ifs);
    }
  };
  switch (e.kind()) {
  case py::ExprKind::StringLiteral:
  case py::ExprKind::BytesLiteral:
    // Strings go to string_ranges whatever their line count, and not to ranges. Adjacent literals
    // joined by Python form one expression and give one entry.
    string_ranges.push_back(e.range());
    return;
  case py::ExprKind::FString:
    string_ranges.push_back(e.range());
    for (const auto &part : e.as<py::ExprFString>().value) {
      // An f-string expression can also contain plain literal parts, as in "a" f"{b}"; those have
      // no replacement fields to visit.
      if (auto *fs = part.dyn<py::FString>()) visit_elements(fs->elements);
    }
    return;
  case py::ExprKind::TString:
    for (const auto &part : e.as<py::ExprTString>().value) visit_elements(part.elements);
    return;
  case py::ExprKind::Dict:
    add_if_multiline(e.range());
    for (const auto &item : e.as<py::ExprDict>().items) {
      // The key is empty for a ** entry, which sub skips.
      sub(item.key);
      sub(item.value);
    }
    return;
  case py::ExprKind::Set:
    add_if_multiline(e.range());
    list(e.as<py::ExprSet>().elts);
    return;
  case py::ExprKind::Call:
    // A call's range includes the callee. In a chain such as a(...).b(...) spread over lines, the
    // outer call is recorded first and the inner one when func is visited, both with the same
    // start.
    add_if_multiline(e.range());
    sub(e.as<py::ExprCall>().func);
    fold_arguments(e.as<py::ExprCall>().arguments);
    return;
  case py::ExprKind::List:
    add_if_multiline(e.range());
    list(e.as<py::ExprList>().elts);
    return;
  case py::ExprKind::Tuple:
    add_if_multiline(e.range());
    list(e.as<py::ExprTuple>().elts);
    return;
  case py::ExprKind::BoolOp:
    list(e.as<py::ExprBoolOp>().values);
    return;
  case py::ExprKind::Named:
    sub(e.as<py::ExprNamed>().target);
    sub(e.as<py::ExprNamed>().value);
    return;
  case py::ExprKind::BinOp:
    sub(e.as<py::ExprBinOp>().left);
    sub(e.as<py::ExprBinOp>().right);
    return;
  case py::ExprKind::UnaryOp:
    sub(e.as<py::ExprUnaryOp>().operand);
    return;
  case py::ExprKind::Lambda: {
    const auto &l = e.as<py::ExprLambda>();
    if (l.parameters) visit_parameters(*l.parameters);
    sub(l.body);
    return;
  }
  case py::ExprKind::If: {
    const auto &x = e.as<py::ExprIf>();
    // This follows the written form, body if test else orelse, not the order of evaluation.
    sub(x.body);
    sub(x.test);
    sub(x.orelse);
    return;
  }
  case py::ExprKind::ListComp:
    // Comprehensions and generators add no range of their own; folds come from the expressions
    // within them. The element is visited before the for clauses, as it is written.
    sub(e.as<py::ExprListComp>().elt);
    clauses(e.as<py::ExprListComp>().generators);
    return;
  case py::ExprKind::SetComp:
    sub(e.as<py::ExprSetComp>().elt);
    clauses(e.as<py::ExprSetComp>().generators);
    return;
  case py::ExprKind::DictComp:
    sub(e.as<py::ExprDictComp>().key);
    sub(e.as<py::ExprDictComp>().value);
    clauses(e.as<py::ExprDictComp>().generators);
    return;
  case py::ExprKind::Generator:
    sub(e.as<py::ExprGenerator>().elt);
    clauses(e.as<py::ExprGenerator>().generators);
    return;
  case py::ExprKind::Await:
    sub(e.as<py::ExprAwait>().value);
    return;
  case py::ExprKind::Yield:
    sub(e.as<py::ExprYield>().value);
    return;
  case py::ExprKind::YieldFrom:
    sub(e.as<py::ExprYieldFrom>().value);
    return;
  case py::ExprKind::Compare:
    sub(e.as<py::ExprCompare>().left);
    list(e.as<py::ExprCompare>().comparators);
    return;
  case py::ExprKind::Attribute:
    sub(e.as<py::ExprAttribute>().value);
    return;
  case py::ExprKind::Subscript:
    sub(e.as<py::ExprSubscript>().value);
    sub(e.as<py::ExprSubscript>().slice);
    return;
  case py::ExprKind::Starred:
    sub(e.as<py::ExprStarred>().value);
    return;
  case py::ExprKind::Slice:
    // Each of the three parts may be absent, as in x[:], and sub then does nothing.
    sub(e.as<py::ExprSlice>().lower);
    sub(e.as<py::ExprSlice>().upper);
    sub(e.as<py::ExprSlice>().step);
    return;
  case py::ExprKind::NumberLiteral:
  case py::ExprKind::BooleanLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::EllipsisLiteral:
  case py::ExprKind::Name:
  case py::ExprKind::IpyEscapeCommand:
    return;
  }
}

} // namespace torvane
