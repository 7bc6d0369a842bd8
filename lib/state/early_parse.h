// Loading and parsing the bundled standard-library stubs that every check reads first
// (builtins, typing and what they import), on threads of their own from the moment a command
// starts, before its configuration is read and its files listed; the first load of each
// module that would compute the very same result takes it instead of doing the work.
//
// Nothing done early depends on a configuration: the text is the archive's, and the parse is
// made as for a dependency's load, with errors disabled. The target version decides only which
// unsupported-syntax errors are reported, and with errors disabled none is, so the tree and the
// record are those of any version. A load takes the early result only when it would compute
// exactly that: the same module name and the same bundled path (a search path, a typeshed
// directory or a `builtins.pyi` of the project's gives the module another path, and the early
// work is dropped), errors disabled, no tokens kept. Each result is handed over once; a load
// that finds its module's early work running waits for it, one that finds it not yet begun
// does it itself.

#pragma once

#include "lib/state/steps.h"
#include "python_model/module_name.h"

#include <memory>
#include <span>
#include <vector>

namespace torvane {

class EarlyParses {
public:
  // Starts one thread per group, each loading and parsing its modules in order; modules the
  // bundled stubs do not have are skipped. Until the handle goes, loads take what it made.
  static std::unique_ptr<EarlyParses> start(std::span<const std::vector<ModuleName>> groups);
  // builtins, typing and the modules their bindings read first, in three groups.
  static std::unique_ptr<EarlyParses> start_standard();

  // Threads stop before their next module and are joined; loads from now on do their own work.
  ~EarlyParses();
  EarlyParses(const EarlyParses &) = delete;
  EarlyParses &operator=(const EarlyParses &) = delete;

  // For tests: whether a load, and its parse, of the module took the early result.
  bool load_taken(ModuleName name) const;
  bool parse_taken(ModuleName name) const;

  struct Shared;

private:
  explicit EarlyParses(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

// The Load and Ast steps' hand-over: the early result for this load, when one was made for
// exactly what the step would compute and not yet taken; null otherwise.
std::shared_ptr<const Load> take_early_load(const StepContext &context);
// The early parse of `load` when `load` is an early result itself.
std::shared_ptr<const ParsedModule> take_early_parse(const StepContext &context, const Load &load);

} // namespace torvane
