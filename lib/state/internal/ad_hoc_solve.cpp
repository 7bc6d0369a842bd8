// The throwaway solving context of `ad_hoc_solve`, built the way the Solutions step builds
// the context that solves a module (internal/analysis.cpp), but with a private error
// collector and under the module configuration's read lock.

#include "lib/state/internal/ad_hoc_solve.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/state/handle.h"
#include "lib/state/internal/answer_lookup.h"
#include "lib/state/internal/binder_lookup.h"
#include "util/log.h"

#include <chrono>

namespace torvane {

bool ad_hoc_solve_with(Transaction &transaction, const Handle &handle, std::string_view task,
                       const std::function<void(alt::AnswersSolver &)> &solve) {
  ModuleRef record = transaction.get_module_ex(handle, transaction.default_require()).first;
  std::shared_ptr<const Load> load = record->state.steps.load.get();
  if (!load) return false;
  std::shared_ptr<const ModuleAnswers> answers = record->state.steps.answers.get();
  if (!answers || !answers->answers) return false;
  // Whatever the closure's solving reports is dropped with this collector.
  error::ErrorCollector errors(load->module, error::ErrorStyle::Never);
  std::shared_ptr<const Stdlib> stdlib = transaction.get_stdlib(handle.sys_info());
  // A configuration change waits for the solve to end.
  auto config = record->config.read();
  const ConfigFile &c = **config;
  std::optional<uint32_t> limit;
  std::optional<RecursionOverflowHandler> handler;
  if (c.root.recursion_depth_limit && *c.root.recursion_depth_limit != 0) {
    limit = *c.root.recursion_depth_limit;
    handler =
        c.root.recursion_overflow_handler.value_or(RecursionOverflowHandler::BreakWithPlaceholder);
  }
  const auto start = std::chrono::steady_clock::now();
  {
    TransactionHandle lookup_handle(transaction, record);
    analysis::AnswerLookup lookup(lookup_handle);
    analysis::BinderLookup binder_lookup(lookup_handle);
    alt::ThreadState thread_state(limit, handler);
    alt::AnswerScope scope;
    alt::AnswersSolver solver(lookup, answers->answers, thread_state, scope, errors, *stdlib,
                              &binder_lookup);
    solve(solver);
  }
  TORVANE_LOG_DEBUG("ad hoc solve `{}` of `{}` took {}us", task, handle.module(),
                    std::chrono::duration_cast<std::chrono::microseconds>(since(start)).count());
  return true;
}

} // namespace torvane
