// Solving a whole module that a newer run may overtake: the solve reads a cancellation flag
// between its top-level keys and stops, without finishing the module, once the flag is set.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace torvane::alt {

struct SolveCancellation {
  // Read (relaxed) before every `kKeysPerCheck`-th top-level key: one load per many keys
  // keeps the check off the solver's profile, and one key rarely takes long.
  static constexpr uint64_t kKeysPerCheck = 16;
  const std::atomic<bool> *flag = nullptr;
  // The top-level keys this solve started.
  uint64_t forced = 0;
};

// As `solve_module`; none when the flag was found set. A cancelled solve publishes no
// solutions and takes no errors: the answers keep what was solved, and a later solve of the
// same answers finishes the module as if it had never stopped.
std::optional<ModuleSolveResult>
solve_module_unless_cancelled(const LookupAnswer &handle, std::shared_ptr<const Answers> answers,
                              ThreadState &thread_state, const Stdlib &stdlib,
                              const binding::LookupExport *exports, bool solve_everything,
                              SolveCancellation &cancel);

} // namespace torvane::alt
