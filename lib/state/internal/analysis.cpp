#include "lib/state/internal/analysis.h"

#include "lib/binding/bindings.h"
#include "lib/state/handle.h"
#include "lib/state/internal/binder_lookup.h"
#include "python_parser/ast_ops.h"
#include "util/check.h"

namespace torvane::analysis {

namespace {

binding::InferReturnTypes binder_infer_return_types(InferReturnTypes value) {
  switch (value) {
  case InferReturnTypes::Never:
    return binding::InferReturnTypes::Never;
  case InferReturnTypes::Annotated:
    return binding::InferReturnTypes::Annotated;
  case InferReturnTypes::Checked:
    return binding::InferReturnTypes::Checked;
  }
  TORVANE_UNREACHABLE("infer-return-types value {}", static_cast<int>(value));
}

binding::BindingsOptions binder_options(const StepContext &context, const Load &load) {
  binding::BindingsOptions options;
  options.error_style =
      load.errors_disabled ? error::ErrorStyle::Never : error::ErrorStyle::Delayed;
  // Editor queries walk the scope tree; a plain check never does.
  options.keep_scope_tree = context.require >= Require::Index;
  options.check_unannotated_bodies = context.switches.check_unannotated_defs;
  options.infer_return_types = binder_infer_return_types(context.switches.infer_return_types);
  options.treat_all_caps_as_final = context.switches.treat_all_caps_as_final;
  options.docstring_parameter_types = context.switches.infer_param_types_from_docstring;
  options.infer_with_first_use = context.switches.infer_with_first_use;
  return options;
}

} // namespace

std::string_view missing_analysis_message() {
  return "Type analysis of this module is not available: binding ran, but type inference is "
         "not built into this program yet";
}

std::shared_ptr<const ModuleAnswers> build_answers(const StepContext &context, const Load &load,
                                                   const ParsedModule &parsed,
                                                   const Exports &exports) {
  // The binder owns the tree it binds; the parsed module keeps its own for the editor.
  auto tree = std::make_unique<py::Parsed>();
  tree->module = py::clone(parsed.module(), tree->arena);
  BinderLookup lookup(*context.lookup);
  BinderExports own_exports(exports, *context.lookup);
  std::shared_ptr<const binding::Bindings> bindings = binding::Bindings::new_(
      std::move(tree), load.module, parsed.parse_errors, parsed.module_ranges, own_exports, lookup,
      context.sys_info, binder_options(context, load));
  error::ModuleDiagnostics binding_errors = bindings->binding_errors();
  return std::make_shared<const ModuleAnswers>(
      ModuleAnswers{std::move(bindings), parsed.parse_errors, std::move(binding_errors),
                    parsed.module_ranges, load.errors_disabled});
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
