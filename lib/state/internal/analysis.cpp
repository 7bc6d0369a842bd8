#include "lib/state/internal/analysis.h"

#include "lib/binding/bindings.h"
#include "lib/state/handle.h"
#include "lib/state/internal/answer_lookup.h"
#include "lib/state/internal/binder_lookup.h"
#include "python_parser/ast_ops.h"
#include "util/check.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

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
  options.keep_scope_tree =
      context.editor_data == EditorData::All && context.require >= Require::Index;
  // `check-unannotated-defs` makes a `def` without any annotation a checked function like any
  // other (its return type inferred as `infer-return-types` says); the bodies of the functions
  // that stay unchecked are walked only for the editor's queries.
  options.unannotated_defs_as_annotated = context.switches.check_unannotated_defs;
  options.check_unannotated_bodies = context.require >= Require::Index;
  options.infer_return_types = binder_infer_return_types(context.switches.infer_return_types);
  options.treat_all_caps_as_final = context.switches.treat_all_caps_as_final;
  options.docstring_parameter_types = context.switches.infer_param_types_from_docstring;
  options.infer_with_first_use = context.switches.infer_with_first_use;
  return options;
}

alt::AnswersOptions answers_options(const StepContext &context, const Load &load) {
  alt::AnswersOptions options;
  options.error_style =
      load.errors_disabled ? error::ErrorStyle::Never : error::ErrorStyle::Delayed;
  // Editor queries read the recorded types; references across modules read the index.
  options.traces =
      (context.editor_data != EditorData::None && context.require == Require::Everything) ||
      context.braskx_report || context.module_report;
  options.index = context.editor_data == EditorData::All && context.require >= Require::Index;
  options.solver.infer_with_first_use = context.switches.infer_with_first_use;
  options.solver.tensor_shapes_available = context.switches.tensor_shapes;
  options.solver.strict_callable_subtyping = context.switches.strict_callable_subtyping;
  options.solver.strict_partial_subtyping = context.switches.strict_partial_subtyping;
  options.solver.spec_compliant_overloads = context.switches.spec_compliant_overloads;
  options.solver.legacy_overload_expansion = context.switches.legacy_overload_expansion;
  return options;
}

std::optional<uint32_t> recursion_limit(const StepContext &context) {
  if (context.recursion_handler == RecursionHandler::None) return std::nullopt;
  return context.recursion_limit;
}

std::optional<RecursionOverflowHandler> recursion_handler(const StepContext &context) {
  switch (context.recursion_handler) {
  case RecursionHandler::BreakWithPlaceholder:
    return RecursionOverflowHandler::BreakWithPlaceholder;
  case RecursionHandler::PanicWithDebugInfo:
    return RecursionOverflowHandler::PanicWithDebugInfo;
  case RecursionHandler::None:
    break;
  }
  return std::nullopt;
}

// Files each change `Solutions::changed_exports` reports as the engine's dependency record,
// names by text.
struct EngineChanges {
  ModuleChanges *changes;
  template <class F>
  void add_key_existence(const typename F::Key &key, const binding::NameTable *names) {
    changes->add_key_existence(record_of(key, names));
  }
  template <class F> void add_key(const typename F::Key &key, const binding::NameTable *names) {
    changes->add_key(record_of(key, names));
  }

private:
  template <class K>
  static binding::AnyExportedKey record_of(const K &key, const binding::NameTable *names) {
    if (names == nullptr) TORVANE_FATAL("exported keys of a module come with its name table");
    return alt::exported_key_named(key, *names);
  }
};

} // namespace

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
  std::shared_ptr<const alt::Answers> answers =
      alt::Answers::new_(bindings, answers_options(context, load));
  return std::make_shared<const ModuleAnswers>(
      ModuleAnswers{std::move(bindings), std::move(answers), parsed.parse_errors,
                    std::move(binding_errors), parsed.module_ranges, load.errors_disabled});
}

namespace {

// Drops the errors that the gathering of a run (lib/error/errors.h) can never show, count or
// match: their kind is turned off for the file and no suppression comment acts on them (a
// suppressed error of a turned-off kind uses no comment either). On a project without
// annotations most errors are of turned-off kinds, and a finished module's errors are kept to
// the end of the run.
void drop_never_gathered(std::vector<error::Error> &errors, const ConfigFile &config,
                         const Module &module, const error::ModuleRanges &ranges) {
  const ErrorConfig cfg = config.get_error_config(module.path());
  std::erase_if(errors, [&](const error::Error &e) {
    return cfg.display_config().severity(e.error_kind()) == Severity::Ignore &&
           error::suppression_verdict(e, ranges, cfg) == SuppressionEffect::NoEffect;
  });
}

} // namespace

std::shared_ptr<const ModuleSolutions> build_solutions(const StepContext &context, const Load &load,
                                                       const ParsedModule *,
                                                       const ModuleAnswers &answers) {
  // Every type rule may read a standard class, and reading a missing one stops the program:
  // without the whole table the module is reported unsolved instead.
  if (std::vector<std::string> missing = missing_standard_classes(context.stdlib);
      !missing.empty()) {
    error::ErrorCollector collector(load.module, answers.errors_disabled
                                                     ? error::ErrorStyle::Never
                                                     : error::ErrorStyle::Delayed);
    const size_t shown = std::min<size_t>(missing.size(), 3);
    collector.internal_error(
        py::TextRange::empty_at(0),
        fmt::format(
            "Type inference does not handle a standard library without its standard "
            "classes yet (not found: {}{})",
            fmt::join(missing.begin(), missing.begin() + static_cast<ptrdiff_t>(shown), ", "),
            missing.size() > shown ? ", ..." : ""));
    return std::make_shared<const ModuleSolutions>(
        ModuleSolutions{nullptr, answers.parse_errors, answers.binding_errors,
                        std::move(collector).finish(), answers.module_ranges});
  }
  alt::ThreadState thread_state(recursion_limit(context), recursion_handler(context));
  AnswerLookup lookup(*context.lookup);
  BinderLookup exports(*context.lookup);
  // A module nobody wants errors or reports of is solved only as far as other modules read it.
  const bool everything = context.braskx_report || context.module_report ||
                          context.require != Require::OnDemand || !answers.errors_disabled;
  alt::ModuleSolveResult solved = alt::solve_module(lookup, answers.answers, thread_state,
                                                    *context.stdlib, &exports, everything);
  if (!thread_state.calc_stack().empty()) {
    TORVANE_FATAL("The calculation stack should be empty in the final thread state");
  }
  if (thread_state.calc_stack().has_scc()) {
    TORVANE_FATAL("The SCC stack should be empty in the final thread state");
  }
  std::optional<ArcConfigFile> filtered_with;
  if (context.config && answers.module_ranges) {
    drop_never_gathered(solved.errors, **context.config, load.module, *answers.module_ranges);
    filtered_with = context.config;
  }
  // Cleaning copies what is left into a list of its exact size.
  error::ModuleErrors cleaned{false, std::move(solved.errors)};
  cleaned.cleanup();
  error::ModuleDiagnostics solve_errors =
      error::ModuleDiagnostics(std::move(cleaned.items))
          .without_ranges(answers.bindings->no_type_check_ranges());
  return std::make_shared<const ModuleSolutions>(
      ModuleSolutions{std::move(solved.solutions), answers.parse_errors, answers.binding_errors,
                      std::move(solve_errors), answers.module_ranges, std::move(filtered_with)});
}

bool answers_droppable(const ModuleSolutions &solutions) { return solutions.solutions != nullptr; }

void changed_exports(const ModuleSolutions &old_solutions, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes) {
  // A module left unsolved has no exported answers to compare.
  if (!old_solutions.solutions || !new_solutions.solutions) return;
  EngineChanges sink{&changes};
  old_solutions.solutions->changed_exports(*new_solutions.solutions, sink);
}

void changed_answers(const ModuleAnswers &old_answers, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes) {
  if (!new_solutions.solutions) return;
  EngineChanges sink{&changes};
  new_solutions.solutions->changed_since(*old_answers.answers->exported_table(),
                                         &old_answers.bindings->names(), sink);
}

} // namespace torvane::analysis
