// The engine's calls into binding and solving, kept in one place so that the steps and
// change detection do not depend on how those stages are built. The Answers step runs the
// binder, which sees other modules through the module's lookup handle (so imports are memoised
// and every fact read of another module becomes a dependency), and makes the module's answer
// slots; the Solutions step solves every key on the computing thread, reading other modules'
// answers through the same handle (internal/answer_lookup.h).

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

// `kept_answers` as for `step_solutions`.
std::shared_ptr<const ModuleSolutions>
build_solutions(const StepContext &context, const Load &load, const ParsedModule *parsed,
                const ModuleAnswers &answers,
                std::shared_ptr<const ModuleAnswers> *kept_answers = nullptr);

// Records in `changes` the exported keys whose answers differ between two solutions.
void changed_exports(const ModuleSolutions &old_solutions, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes);
// The same against answers that were computed before the module's last reset.
void changed_answers(const ModuleAnswers &old_answers, const ModuleSolutions &new_solutions,
                     ModuleChanges &changes);

// Whether a module's answers can be dropped once its Solutions exist: other modules then read
// its exported answers from its solutions (by name, through the name table they keep). A
// module that could not be solved has no solutions to read and keeps them.
bool answers_droppable(const ModuleSolutions &solutions);

} // namespace analysis
} // namespace torvane
