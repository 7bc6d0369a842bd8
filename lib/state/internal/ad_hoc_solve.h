// One-off solving of a binding: a throwaway solving context over a module that the
// transaction has already brought to its Answers step, for questions that no binding holds
// (class ancestry, constructors, synthesized members, the attributes of a type). Nothing the
// closure computes is published except the answers of keys it solves on demand, which the
// answer slots publish as any solving does; the errors it raises go to a private collector
// and are dropped.
//
// This is the one place outside the engine's steps where the solver is reached. Only the
// engine's own sources (lib/state/internal) include this header; everything else, the
// editor queries of lib/state/lsp included, asks its questions through `AdHocQueries`
// (lib/state/ad_hoc_queries.h).

#pragma once

#include "lib/state/state.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace torvane {

namespace alt {
class AnswersSolver;
} // namespace alt

// Runs `solve` once with a solving context of the module; false (and `solve` never called)
// when the module has no Load result or its Answers are not held (never computed, or dropped
// once its solutions were built). `task` names the work for telemetry.
bool ad_hoc_solve_with(Transaction &transaction, const Handle &handle, std::string_view task,
                       const std::function<void(alt::AnswersSolver &)> &solve);

// The same returning the closure's value; none when the module is not far enough along.
template <class F>
auto ad_hoc_solve(Transaction &transaction, const Handle &handle, std::string_view task, F &&solve)
    -> std::optional<std::invoke_result_t<F, alt::AnswersSolver &>> {
  std::optional<std::invoke_result_t<F, alt::AnswersSolver &>> out;
  ad_hoc_solve_with(transaction, handle, task,
                    [&](alt::AnswersSolver &solver) { out.emplace(solve(solver)); });
  return out;
}

} // namespace torvane
