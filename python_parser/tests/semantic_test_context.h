// A stand-in for the binder that drives the semantic syntax checker: it walks a module in
// source order with a stack of scopes, calls `visit_stmt` on each statement before its
// children and `visit_expr` on each expression as it enters it, and collects the errors.
// Scopes follow CPython: function, lambda, class and comprehension bodies are scopes of
// their own; decorators, defaults, annotations, class arguments and a comprehension's first
// iterable belong to the enclosing scope; a loop's body (not its `else`) is a loop context.

#pragma once

#include "python_parser/semantic_syntax.h"
#include "python_parser/visitor.h"

#include <vector>

namespace torvane::py::testing {

class SemanticTestContext : public SemanticSyntaxContext, private Visitor {
public:
  explicit SemanticTestContext(PyVersion version = PyVersion::latest()) : version_(version) {}

  // Checks every node of `module`; the errors collect in `errors`.
  void run(const ModModule &module) { visit_body(module.body); }

  std::vector<SemanticSyntaxError> errors;

  PyVersion python_version() const override { return version_; }
  bool in_module_scope() const override { return scopes_.back().kind == ScopeKind::Module; }
  bool in_loop_context() const override { return scopes_.back().loop_depth > 0; }
  bool in_function_scope() const override {
    return scopes_.back().kind == ScopeKind::Function || scopes_.back().kind == ScopeKind::Lambda;
  }
  bool in_async_function() const override {
    for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
      if (it->kind == ScopeKind::Function || it->kind == ScopeKind::Lambda) return it->is_async;
      if (it->kind == ScopeKind::Class) return false;
    }
    return false;
  }
  std::optional<TextRange> global_declaration(const Name &) const override { return std::nullopt; }
  bool is_bound_parameter(const Name &) const override { return false; }
  void report_semantic_error(SemanticSyntaxError error) override {
    errors.push_back(std::move(error));
  }

private:
  enum class ScopeKind { Module, Class, Function, Lambda, Comprehension };
  struct Scope {
    ScopeKind kind;
    bool is_async = false;
    int loop_depth = 0;
  };

  void visit_stmt(const Stmt &s) override {
    checker_.visit_stmt(s, *this);
    switch (s.kind()) {
    case StmtKind::FunctionDef: {
      const auto &f = s.as<StmtFunctionDef>();
      for (const Decorator &d : f.decorator_list) visit_decorator(d);
      if (f.type_params) visit_type_params(*f.type_params);
      if (f.parameters) visit_parameters(*f.parameters);
      if (f.returns) visit_expr(f.returns);
      scopes_.push_back(Scope{ScopeKind::Function, f.is_async});
      visit_body(f.body);
      scopes_.pop_back();
      return;
    }
    case StmtKind::ClassDef: {
      const auto &c = s.as<StmtClassDef>();
      for (const Decorator &d : c.decorator_list) visit_decorator(d);
      if (c.type_params) visit_type_params(*c.type_params);
      if (c.arguments) visit_arguments(*c.arguments);
      scopes_.push_back(Scope{ScopeKind::Class});
      visit_body(c.body);
      scopes_.pop_back();
      return;
    }
    case StmtKind::For: {
      const auto &f = s.as<StmtFor>();
      visit_expr(f.target);
      visit_expr(f.iter);
      loop_body(f.body);
      visit_body(f.orelse);
      return;
    }
    case StmtKind::While: {
      const auto &w = s.as<StmtWhile>();
      visit_expr(w.test);
      loop_body(w.body);
      visit_body(w.orelse);
      return;
    }
    default:
      walk_stmt(s);
      return;
    }
  }

  void visit_expr(const Expr &e) override {
    checker_.visit_expr(e, *this);
    if (auto *lambda = e.dyn<ExprLambda>()) {
      if (lambda->parameters) visit_parameters(*lambda->parameters);
      scopes_.push_back(Scope{ScopeKind::Lambda});
      visit_expr(lambda->body);
      scopes_.pop_back();
      return;
    }
    if (const NodeList<Comprehension> *clauses = comprehension_clauses(e)) {
      if (!clauses->empty()) visit_expr((*clauses)[0].iter);
      scopes_.push_back(Scope{ScopeKind::Comprehension});
      for (uint32_t i = 0; i < clauses->size(); ++i) {
        const Comprehension &c = (*clauses)[i];
        visit_expr(c.target);
        if (i > 0) visit_expr(c.iter);
        for (const Expr &cond : c.ifs) visit_expr(cond);
      }
      comprehension_elements(e);
      scopes_.pop_back();
      return;
    }
    walk_expr(e);
  }

  void loop_body(const NodeList<Stmt> &body) {
    ++scopes_.back().loop_depth;
    visit_body(body);
    --scopes_.back().loop_depth;
  }

  void comprehension_elements(const Expr &e) {
    if (auto *c = e.dyn<ExprListComp>()) visit_expr(c->elt);
    if (auto *c = e.dyn<ExprSetComp>()) visit_expr(c->elt);
    if (auto *c = e.dyn<ExprGenerator>()) visit_expr(c->elt);
    if (auto *c = e.dyn<ExprDictComp>()) {
      if (c->key) visit_expr(c->key);
      visit_expr(c->value);
    }
  }

  PyVersion version_;
  SemanticSyntaxChecker checker_;
  std::vector<Scope> scopes_{Scope{ScopeKind::Module}};
};

} // namespace torvane::py::testing
