#include "lib/state/internal/analysis.h"

#include "lib/state/handle.h"
#include "python_model/module_name.h"
#include "python_parser/visitor.h"

namespace torvane::analysis {

namespace {

// Every import statement of the module, nested bodies included, in source order.
class ImportCollector final : public py::Visitor {
public:
  std::vector<const py::Stmt *> imports;
  void visit_stmt(const py::Stmt &s) override {
    if (s.is<py::StmtImport>() || s.is<py::StmtImportFrom>()) {
      imports.push_back(&s);
      return;
    }
    walk_stmt(s);
  }
  // Imports are statements; expressions hold none.
  void visit_expr(const py::Expr &) override {}
};

// Resolves each import the way binding does, which records what the module uses of others.
void resolve_imports(const StepContext &context, const Load &load, const ParsedModule &parsed) {
  TransactionHandle &lookup = *context.lookup;
  ImportCollector collector;
  for (const py::Stmt &stmt : parsed.module().body) collector.visit_stmt(stmt);
  const bool is_init = load.module.path().is_init();
  for (const py::Stmt *stmt : collector.imports) {
    if (const auto *import = stmt->dyn<py::StmtImport>()) {
      for (const py::Alias &alias : import->names) {
        (void)lookup.module_exists(ModuleName::from_str(alias.name.view()));
      }
      continue;
    }
    const auto &from = *stmt->dyn<py::StmtImportFrom>();
    std::optional<std::string_view> suffix;
    if (from.module) suffix = from.module->view();
    std::optional<ModuleName> target =
        ModuleName::new_maybe_relative(context.module_name, is_init, from.level, suffix);
    if (!target) continue;
    for (const py::Alias &alias : from.names) {
      if (alias.name.view() == "*") {
        (void)lookup.get_wildcard(*target);
      } else if (!lookup.export_exists(*target, alias.name.view())) {
        // `from pkg import submodule`.
        (void)lookup.module_exists(target->append(alias.name.view()));
      }
    }
  }
}

} // namespace

std::string_view missing_analysis_message() {
  return "Type analysis of this module is not available: this build has no binder or solver "
         "yet, so only loading, parsing and export tables ran";
}

std::shared_ptr<const ModuleAnswers> build_answers(const StepContext &context, const Load &load,
                                                   const ParsedModule &parsed, const Exports &) {
  resolve_imports(context, load, parsed);
  return std::make_shared<const ModuleAnswers>(ModuleAnswers{
      parsed.parse_errors, error::ModuleDiagnostics(), parsed.module_ranges, load.errors_disabled});
}

std::shared_ptr<const ModuleSolutions> build_solutions(const StepContext &, const Load &load,
                                                       const ParsedModule *,
                                                       const ModuleAnswers &answers) {
  error::ErrorCollector collector(
      load.module, answers.errors_disabled ? error::ErrorStyle::Never : error::ErrorStyle::Delayed);
  collector.internal_error(py::TextRange::empty_at(0), std::string(missing_analysis_message()));
  return std::make_shared<const ModuleSolutions>(
      ModuleSolutions{answers.parse_errors, answers.binding_errors, std::move(collector).finish(),
                      answers.module_ranges});
}

void changed_exports(const ModuleSolutions &, const ModuleSolutions &, ModuleChanges &) {}

void changed_answers(const ModuleAnswers &, const ModuleSolutions &, ModuleChanges &) {}

} // namespace torvane::analysis
