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

// The tree the binder binds and keeps. The binder writes into it (a string annotation becomes
// the expression it spells), so it gets the parse's own tree only when no other reader can see
// that tree again: `taken` (the caller took `parsed` out of the module's slot, or parsed it for
// the step alone) and nobody else holds the parse or its tree. Otherwise a copy, which leaves
// the tree every other reader sees as it was. `kept_long`: the bindings live on (a module
// nobody solves whole); a parse whose arena reserved more than a copy needs is copied then,
// into one block of the tree's size, and a parse that nobody else can read is emptied once
// copied, so that its arena is not held beside the copy while the module is bound.
struct BinderTree {
  std::unique_ptr<py::Parsed> tree;
  bool handed_over = false;
};
BinderTree tree_for_binder(const std::shared_ptr<const ParsedModule> &parsed, bool taken,
                           bool kept_long);
// The room a copy of a tree whose parse used `parsed_bytes` is made in (the arena's size hint,
// which it fits to the allocator's block sizes). A copy lives as long as the bindings (to the
// end of a check for an imported stub), where the parse's arena reserves several times the
// text and its blocks doubling from a small one leave about a third unused.
size_t copy_block_bytes(size_t parsed_bytes);

// Binds `tree` (from `tree_for_binder` over `parsed`) and makes the module's answer slots.
std::shared_ptr<const ModuleAnswers> build_answers(const StepContext &context, const Load &load,
                                                   const ParsedModule &parsed,
                                                   std::unique_ptr<py::Parsed> tree,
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
