// The five analysis steps of a module. Each is a pure function of the earlier steps' results
// and of the per-module `StepContext`; it produces one immutable, shared result that module
// demand stores in the module's slot. The order never changes: Load (the text), Ast (the
// parse, its errors and line facts), Exports (the export table), Answers (the bindings and
// the empty answer tables), Solutions (every key solved, the exported answers kept).
//
// Where the diagnostics live: load errors in `Load`, parse errors in `ParsedModule` (copied
// into the later results), binding and solving errors in the results of Answers and
// Solutions, so every list survives when the syntax tree and the answers are dropped.
//
// The step functions keep no state, take no engine lock and see other modules only through
// the lookup handle of the context.

#pragma once

#include <atomic>

#include "config/config_base.h"
#include "config/config_file.h"
#include "lib/alt/answers/answers_fwd.h"
#include "lib/error/collector.h"
#include "lib/error/errors.h"
#include "lib/export/exports.h"
#include "lib/state/deps.h"
#include "lib/state/load.h"
#include "lib/state/step.h"
#include "python_model/handle.h"
#include "python_model/sys_info.h"
#include "python_parser/parser.h"
#include "util/arc_id.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace torvane {

namespace binding {
class Bindings;
}
namespace alt {
struct AnswersOptions;
}
class Stdlib;
class TransactionHandle;

// The result of Ast.
struct ParsedModule {
  // The syntax tree with its arena (its token list moved out below). Made mutable and read
  // through const: the Answers step hands it to the binder, which writes into the tree it
  // keeps, when nobody else can read it any more (`tree_for_binder`, internal/analysis.h).
  std::shared_ptr<const py::Parsed> ast;
  error::ModuleDiagnostics parse_errors;
  std::shared_ptr<const error::ModuleRanges> module_ranges;
  // Present only at `Require::Everything`.
  std::shared_ptr<const std::vector<py::Token>> tokens;

  const py::ModModule &module() const { return ast->module; }
};

// The result of Answers: the module's bindings and answer tables, with copies of the lists of
// diagnostics that must outlive the syntax tree.
struct ModuleAnswers {
  // Owns the statements it binds: the parse's own tree or a copy (`tree_for_binder`).
  std::shared_ptr<const binding::Bindings> bindings;
  // The answer slots over those bindings, filled on demand from any thread.
  std::shared_ptr<const alt::Answers> answers;
  error::ModuleDiagnostics parse_errors;
  error::ModuleDiagnostics binding_errors;
  std::shared_ptr<const error::ModuleRanges> module_ranges;
  // The load's errors-disabled flag: every collector of the module drops what it is given.
  bool errors_disabled = false;
  // What the answers were made to keep and how they solve, to make them again elsewhere (the
  // records of a definition another module's edit moved swapped in).
  std::shared_ptr<const alt::AnswersOptions> options;
};

// The result of Solutions: the exported answers other modules read after the answers are
// gone, and the module's final diagnostics.
struct ModuleSolutions {
  // The exported answers, all published.
  // Null when the module could not be solved (its diagnostics say why).
  std::shared_ptr<const alt::ModuleSolutions> solutions;
  error::ModuleDiagnostics parse_errors;
  error::ModuleDiagnostics binding_errors;
  error::ModuleDiagnostics solve_errors;
  std::shared_ptr<const error::ModuleRanges> module_ranges;
  // The configuration whose turned-off kinds were dropped from `solve_errors` (none when
  // nothing was dropped): under another configuration the module is solved again.
  std::optional<ArcConfigFile> errors_filtered_with;
};

// The per-file switches that binding and solving read, in the order the configuration gives
// them.
struct SolvingSwitches {
  InferReturnTypes infer_return_types = InferReturnTypes::Checked;
  bool check_unannotated_defs = true;
  bool infer_with_first_use = true;
  bool tensor_shapes = false;
  bool strict_callable_subtyping = false;
  bool strict_partial_subtyping = false;
  bool spec_compliant_overloads = false;
  bool legacy_overload_expansion = false;
  bool treat_all_caps_as_final = false;
  bool infer_param_types_from_docstring = false;
  bool reveal_type_qualified_names = false;
};

// What overflowing the recursion limit does; `None` when no limit is configured.
enum class RecursionHandler : uint8_t { BreakWithPlaceholder, PanicWithDebugInfo, None };

struct StepContext {
  FileSystemStats *read_stats = nullptr;
  ModuleName module_name;
  ModulePath module_path;
  SysInfo sys_info;
  MemoryFilesLookup memory;
  UniqueFactory *uniques = nullptr;
  std::shared_ptr<const Stdlib> stdlib;
  // The only way the module sees other modules.
  TransactionHandle *lookup = nullptr;
  uint32_t recursion_limit = 0;
  RecursionHandler recursion_handler = RecursionHandler::None;
  Require require = Require::OnDemand;
  // The module's configuration (its error settings decide which diagnostics are kept).
  std::optional<ArcConfigFile> config;
  SolvingSwitches switches;
  bool braskx_report = false;
  // A per-module report reads the module's traces after its Solutions step.
  bool module_report = false;
  // What is built for the readers of the finished analysis (`State::set_editor_data`).
  EditorData editor_data = EditorData::All;
  // The module's results before an edit of its text, set by module demand only when nothing
  // the module read of other modules can have changed since: the Solutions step may then keep
  // what the edit cannot reach (internal/reuse.h).
  std::shared_ptr<const ModuleAnswers> previous_answers;
  std::shared_ptr<const ModuleSolutions> previous_solutions;
  // What those results read of other modules, recorded again when they are kept.
  std::shared_ptr<const SmallMap<Handle, ModuleDeps>> previous_deps;
  // Set for the solves a run's workers do: the Solutions step then stops between keys once the
  // run is cancelled and gives no solutions (the step stays undone).
  const std::atomic<bool> *cancelled = nullptr;
  // Counts the kept solves whose kept answers had to be rewritten to this run's definitions.
  std::atomic<uint64_t> *moved_rewrites = nullptr;
  // Count the Answers steps whose binder took the parsed tree over, and those that copied it.
  std::atomic<uint64_t> *trees_handed_over = nullptr;
  std::atomic<uint64_t> *trees_copied = nullptr;
};

// The Load and Ast steps take what early work made for them (early_parse.h) when it is the
// same; the compute_ functions always do the work.
std::shared_ptr<const Load> step_load(const StepContext &context);
std::shared_ptr<const ParsedModule> step_ast(const StepContext &context, const Load &load);
std::shared_ptr<const Load> compute_load(const StepContext &context);
std::shared_ptr<const ParsedModule> compute_ast(const StepContext &context, const Load &load);
std::shared_ptr<const Exports> step_exports(const StepContext &context, const Load &load,
                                            const ParsedModule &parsed);
// `taken`: the caller took `parsed` out of the module's slot (nothing reads the tree there after
// this step) or parsed it for this step alone; its tree then becomes the binder's, unless some
// other reader still holds it or the module is analysed only on demand (`tree_for_binder`).
std::shared_ptr<const ModuleAnswers> step_answers(const StepContext &context, const Load &load,
                                                  std::shared_ptr<const ParsedModule> parsed,
                                                  bool taken, const Exports &exports);
// `parsed` may be null: the tree can be released after Answers. When the results of the
// previous text were kept for the part an edit did not reach, the answers they were kept in
// replace `answers` as the module's, and are stored in `*kept_answers`. Null when
// `context.cancelled` was found set.
std::shared_ptr<const ModuleSolutions>
step_solutions(const StepContext &context, const Load &load, const ParsedModule *parsed,
               const ModuleAnswers &answers,
               std::shared_ptr<const ModuleAnswers> *kept_answers = nullptr);

// The misplaced file-level suppression message.
std::string_view misplaced_ignore_message();

} // namespace torvane
