// Two walks of the module: the types of the expressions through which values flow into calls
// and attribute reads (names, attribute bases, call arguments), per exported function, and the
// variables of enclosing functions that an exported function rebinds through `nonlocal`.

#include "lib/report/corvik/module_report.h"

#include <map>
#include <unordered_map>

namespace torvane::corvik {

namespace {

// Expression types belong to the function whose body or parameters hold them; decorators and
// the other header parts to the code around the `def`.
constexpr ScopeSettings kTypeSettings{true, true, HeaderRule::Skip, HeaderRule::Owner,
                                      HeaderRule::Skip};

struct Builder {
  FunctionTypeOfExpressions data;
  // By the module-wide number of a description: its index in the type table.
  std::unordered_map<uint32_t, uint32_t> ids;
};

class TypeOfExpressionVisitor final : public TypeOfExpressionsPass {
public:
  explicit TypeOfExpressionVisitor(const ModuleContext &ctx) : ctx_(ctx) {}

  void on_scope_update(const Scopes &scopes) override {
    current_ =
        scopes.current_exported_function(ctx_.module_id(), ctx_.module_name(), kTypeSettings);
    builder_ = current_ ? &builders_.try_emplace(current_->function_id).first->second : nullptr;
  }

  void visit_expression(const py::Expr &expr, const py::Expr *, const py::Stmt *,
                        const Scopes &) override {
    if (!current_) return;
    switch (expr.kind()) {
    case py::ExprKind::Name:
      maybe_export_type(expr);
      return;
    case py::ExprKind::Attribute:
      maybe_export_type(expr.as<py::ExprAttribute>().value);
      return;
    case py::ExprKind::Call: {
      const py::Arguments &args = expr.as<py::ExprCall>().arguments;
      for (const py::Expr &a : args.args) maybe_export_type(a);
      for (const py::Keyword &k : args.keywords) maybe_export_type(k.value);
      return;
    }
    default:
      return;
    }
  }

  ModuleTypeOfExpressions finish() && override {
    ModuleTypeOfExpressions out;
    for (auto &[id, builder] : builders_) out.emplace(id, std::move(builder.data));
    return out;
  }

private:
  void maybe_export_type(const py::Expr &expr) {
    std::optional<Type> type = ctx_.answers().get_type_trace(expr.range());
    if (!type) return;
    Builder &builder = *builder_;
    auto [at, fresh] = builder.data.locations.try_emplace(ctx_.location(expr.range()), 0);
    if (!fresh) return;
    const ModuleContext::DescribedType &described = ctx_.described(*type);
    auto [it, inserted] = builder.ids.try_emplace(
        described.number, static_cast<uint32_t>(builder.data.type_table.size()));
    if (inserted) builder.data.type_table.push_back(&described.type);
    at->second = it->second;
  }

  const ModuleContext &ctx_;
  std::optional<FunctionRef> current_;
  Builder *builder_ = nullptr;
  std::map<FunctionId, Builder> builders_;
};

// The captured-variable walk: a `nonlocal` name in an exported function refers to the nearest
// enclosing function that binds it; `global` names are module variables, not captures.
class CapturedVariableVisitor final : public AstScopedVisitor {
public:
  explicit CapturedVariableVisitor(const ModuleContext &ctx) : ctx_(ctx) {}

  void on_scope_update(const Scopes &scopes) override {
    current_ = scopes.current_exported_function(
        ctx_.module_id(), ctx_.module_name(),
        ScopeSettings{true, true, HeaderRule::Skip, HeaderRule::Skip, HeaderRule::Skip});
  }

  void visit_statement(const py::Stmt &stmt, const Scopes &scopes) override {
    const auto *nonlocal = stmt.dyn<py::StmtNonlocal>();
    if (!nonlocal || !current_) return;
    for (const py::Identifier &name : nonlocal->names) {
      std::optional<FunctionRef> outer = enclosing_function(scopes);
      if (!outer || *outer == *current_) continue;
      auto &list = table_[*current_];
      std::string text(name.id.view());
      // A later record of the same name replaces an earlier one.
      std::erase_if(list, [&](const CapturedVariableRef &c) { return c.name == text; });
      list.push_back(CapturedVariableRef{*outer, std::move(text)});
    }
  }

  bool wants_expressions() const override { return false; }
  void visit_expression(const py::Expr &, const py::Expr *, const py::Stmt *,
                        const Scopes &) override {}

  CaptureTable finish() && {
    for (auto &[fn, list] : table_) sort_dedup(list);
    return std::move(table_);
  }

private:
  // The function scope around the current one: the innermost exported function below the
  // current function's own scope.
  std::optional<FunctionRef> enclosing_function(const Scopes &scopes) const {
    bool passed_own = false;
    for (size_t i = scopes.stack.size(); i-- > 0;) {
      const Scope &s = scopes.stack[i];
      if (s.kind != Scope::Kind::ExportedFunction && s.kind != Scope::Kind::NonExportedFunction) {
        continue;
      }
      if (!passed_own) {
        passed_own = true;
        continue;
      }
      if (s.kind == Scope::Kind::NonExportedFunction) return std::nullopt;
      return FunctionRef{ctx_.module_id(), ctx_.module_name(), FunctionId::function(s.id), s.name};
    }
    return std::nullopt;
  }

  const ModuleContext &ctx_;
  std::optional<FunctionRef> current_;
  CaptureTable table_;
};

} // namespace

ModuleTypeOfExpressions build_type_of_expressions(const ModuleContext &ctx,
                                                  const ModuleDefs &defs) {
  TypeOfExpressionVisitor visitor(ctx);
  walk_module(ctx.bindings().ast(), defs, visitor);
  return std::move(visitor).finish();
}

std::unique_ptr<TypeOfExpressionsPass> type_of_expressions_pass(const ModuleContext &ctx) {
  return std::make_unique<TypeOfExpressionVisitor>(ctx);
}

CaptureTable collect_captured_variables(const ModuleContext &ctx, const ModuleDefs &defs) {
  CapturedVariableVisitor visitor(ctx);
  walk_module(ctx.bindings().ast(), defs, visitor);
  return std::move(visitor).finish();
}

} // namespace torvane::corvik
