// The statement walk that the report's passes share: it keeps a stack of the scopes it is in
// (module, exported functions and classes and the parts of their headers) and tells a
// visitor about every scope change, statement and expression. Which function an expression
// belongs to depends on the pass (a decorator runs in the enclosing scope for the expression
// types but in the decorated target for the call graph), so `Scopes::current_exported_function`
// takes the pass's settings.
//
// Expressions are visited in source order, each before its sub-expressions, on an explicit
// stack: a walk over the deepest trees the parser accepts needs no deep recursion.

#pragma once

#include "lib/report/corvik/context.h"
#include "python_parser/ast.h"

#include <map>
#include <optional>
#include <vector>

namespace torvane::corvik {

// One `def` of the module, by the order of its `KeyDecoratedFunction` key.
struct DefInfo {
  Idx<binding::KeyDecoratedFunction> decorated_idx =
      Idx<binding::KeyDecoratedFunction>::from_position(0);
  uint32_t def_index = 0;
  // The name as the module's code spells it.
  std::string_view name;
  py::TextRange name_range;
  bool exported = false;
  // The class whose body holds the `def`, when it is one.
  std::optional<Class> defining_class;
  const alt::UndecoratedFunction *undecorated = nullptr;
  const binding::BindingUndecoratedFunction *binding = nullptr;
};

// One class of the module, by the order of its `KeyClass` key.
struct ClassInfo {
  Idx<binding::KeyClass> idx = Idx<binding::KeyClass>::from_position(0);
  std::optional<Class> cls;
  std::string_view name;
  py::TextRange name_range;
  bool synthesized = false;
  std::optional<NestingContext> parent;
};

// The module's definitions indexed for the walks.
struct ModuleDefs {
  std::vector<DefInfo> defs;
  std::vector<ClassInfo> classes;
  // By the start of the name: the `def` or class statement it names.
  std::map<uint32_t, size_t> def_by_name;
  std::map<uint32_t, size_t> class_by_name;
  // Every name a module-level assignment binds, with its answer, in module order (as
  // `for_each_global_assignment` gives them): listed once for the passes that read them.
  std::vector<std::pair<const py::ExprName *, const TypeInfo *>> global_assignments;

  static ModuleDefs build(const ModuleContext &ctx);
  const DefInfo *def_at(py::TextRange name_range) const;
  const ClassInfo *class_at(py::TextRange name_range) const;
  // The scope parent of a definition from its nesting.
  ScopeParent scope_parent(const std::optional<NestingContext> &parent) const;
};

struct Scope {
  enum class Kind : uint8_t {
    TopLevel,
    ExportedFunction,
    ExportedClass,
    NonExportedFunction,
    NonExportedClass,
    FunctionDecorators,
    FunctionTypeParams,
    FunctionParameters,
    FunctionReturnAnnotation,
    ClassDecorators,
    ClassTypeParams,
    ClassArguments
  };
  Kind kind = Kind::TopLevel;
  // Exported function: the def index; exported class: the class id.
  uint32_t id = 0;
  // The interned name of the `def` or class.
  std::string_view name;
};

// What a scope of a `def` or class header counts as, for one pass.
enum class HeaderRule : uint8_t {
  // The function or class scope decides.
  Owner,
  // Look past the owner, further out.
  Skip,
  // The decorated target of the function (decorators only); none for other scopes.
  DecoratedTarget,
  None
};

struct ScopeSettings {
  bool include_top_level = true;
  bool include_class_top_level = true;
  HeaderRule class_decorators = HeaderRule::Skip;
  HeaderRule parameters = HeaderRule::Owner;
  HeaderRule function_decorators = HeaderRule::DecoratedTarget;
};

class Scopes {
public:
  std::vector<Scope> stack;

  std::optional<FunctionRef> current_exported_function(ModuleId module_id, ModuleName module_name,
                                                       const ScopeSettings &settings) const;
  // Sets `current` to `current_exported_function`, true when that changed it. Scopes change at
  // every header part of a `def` while the function stays the same: its name is copied only
  // when another function becomes current.
  bool update_current_function(std::optional<FunctionRef> &current, ModuleId module_id,
                               ModuleName module_name, const ScopeSettings &settings) const;

private:
  // The id and name of the function `current_exported_function` names.
  std::optional<std::pair<FunctionId, std::string_view>>
  current_exported_id(const ScopeSettings &settings) const;
};

class AstScopedVisitor {
public:
  virtual ~AstScopedVisitor() = default;
  virtual void on_scope_update(const Scopes &scopes) = 0;
  virtual void visit_statement(const py::Stmt &stmt, const Scopes &scopes) {
    (void)stmt;
    (void)scopes;
  }
  // Whether the walk goes into expressions at all; a visitor of statements only saves it.
  virtual bool wants_expressions() const { return true; }
  // `parent` is null for an expression held by the statement itself.
  virtual void visit_expression(const py::Expr &expr, const py::Expr *parent, const py::Stmt *stmt,
                                const Scopes &scopes) = 0;
  virtual void enter_function_scope(const py::StmtFunctionDef &def, const Scopes &scopes) {
    (void)def;
    (void)scopes;
  }
  virtual void exit_function_scope(const py::StmtFunctionDef &def, const Scopes &scopes) {
    (void)def;
    (void)scopes;
  }
  virtual void enter_class_scope(const py::StmtClassDef &cls, const Scopes &scopes) {
    (void)cls;
    (void)scopes;
  }
  virtual void exit_class_scope(const py::StmtClassDef &cls, const Scopes &scopes) {
    (void)cls;
    (void)scopes;
  }
};

// Passes every event of a walk to two visitors, `first` before `second`, and to a third after
// them when there is one: passes that need the same walk share it.
class PairedVisitor final : public AstScopedVisitor {
public:
  PairedVisitor(AstScopedVisitor &first, AstScopedVisitor &second,
                AstScopedVisitor *third = nullptr)
      : first_(first), second_(second), third_(third),
        first_expressions_(first.wants_expressions()),
        second_expressions_(second.wants_expressions()),
        third_expressions_(third && third->wants_expressions()) {}
  void on_scope_update(const Scopes &scopes) override {
    first_.on_scope_update(scopes);
    second_.on_scope_update(scopes);
    if (third_) third_->on_scope_update(scopes);
  }
  void visit_statement(const py::Stmt &stmt, const Scopes &scopes) override {
    first_.visit_statement(stmt, scopes);
    second_.visit_statement(stmt, scopes);
    if (third_) third_->visit_statement(stmt, scopes);
  }
  bool wants_expressions() const override {
    return first_expressions_ || second_expressions_ || third_expressions_;
  }
  void visit_expression(const py::Expr &expr, const py::Expr *parent, const py::Stmt *stmt,
                        const Scopes &scopes) override {
    if (first_expressions_) first_.visit_expression(expr, parent, stmt, scopes);
    if (second_expressions_) second_.visit_expression(expr, parent, stmt, scopes);
    if (third_expressions_) third_->visit_expression(expr, parent, stmt, scopes);
  }
  void enter_function_scope(const py::StmtFunctionDef &def, const Scopes &scopes) override {
    first_.enter_function_scope(def, scopes);
    second_.enter_function_scope(def, scopes);
    if (third_) third_->enter_function_scope(def, scopes);
  }
  void exit_function_scope(const py::StmtFunctionDef &def, const Scopes &scopes) override {
    first_.exit_function_scope(def, scopes);
    second_.exit_function_scope(def, scopes);
    if (third_) third_->exit_function_scope(def, scopes);
  }
  void enter_class_scope(const py::StmtClassDef &cls, const Scopes &scopes) override {
    first_.enter_class_scope(cls, scopes);
    second_.enter_class_scope(cls, scopes);
    if (third_) third_->enter_class_scope(cls, scopes);
  }
  void exit_class_scope(const py::StmtClassDef &cls, const Scopes &scopes) override {
    first_.exit_class_scope(cls, scopes);
    second_.exit_class_scope(cls, scopes);
    if (third_) third_->exit_class_scope(cls, scopes);
  }

private:
  AstScopedVisitor &first_;
  AstScopedVisitor &second_;
  AstScopedVisitor *third_;
  // Asked once: the answer does not change during a walk, and expressions are many.
  const bool first_expressions_;
  const bool second_expressions_;
  const bool third_expressions_;
};

// Walks the module's top-level statements with a fresh scope stack (the module's top level),
// announcing that first scope before the first statement.
void walk_module(const py::ModModule &module, const ModuleDefs &defs, AstScopedVisitor &visitor);

// The expressions of `expr` in walk order (it first, each before its sub-expressions), with
// their parents; `parent` is the parent of `expr`.
void walk_expression(const py::Expr &expr, const py::Expr *parent,
                     const std::function<void(const py::Expr &, const py::Expr *)> &f);

} // namespace torvane::corvik
