// File: lib/state/internal/analysis.h
//
// The engine's calls into binding and solving, kept in one place so that the steps and
// change detection do not depend on how those stages are built. Until the binder and the
// answer tables are part of the build, the Answers step here resolves the module's imports
// through its lookup handle (so dependencies, reverse dependencies and invalidation work as
// they will) and the Solutions step reports one `internal-error` per module saying that type
// analysis is not built in: a visibly unfinished result, never a plausible empty one.

#pragma once

#include "lib/state/deps.h"
#include "lib/state/steps.h"

#include <memory>
#include <optional>

namespace torvane {

class Transaction;
class Stdlib;

namespace analysis {

std::shared_ptr<const ModuleAnswers> build_answers(const StepContext &context, const Load &load,
                                                   const ParsedModule &parsed,
                                                   const Exports &exports);

std::shared_ptr<const ModuleSolutions> build_solutions(const StepContext &context, const Load &load,
                                                       const ParsedModule *parsed,
                                                       const ModuleAnswers &answers);

// Records in `changes` the exported keys whose answers differ between two solutions.
void changed_exports(const ModuleSolutions &old_solutions, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes);
// The same against answers that were computed before the module's last reset.
void changed_answers(const ModuleAnswers &old_answers, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes);

// The headline of the `internal-error` every module reports while type analysis is missing.
std::string_view missing_analysis_message();

} // namespace analysis
} // namespace torvane

namespace torvane::analysis {

// Whether answers of other modules can be looked up; the standard-class tables of a run are
// built from them and stay the bootstrap tables until then.
inline constexpr bool kAnswersAvailable = false;

} // namespace torvane::analysis
