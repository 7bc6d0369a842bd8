// File: lib/alt/solve_module.cpp
//
// Solving a whole module: every key of every family at the top level, then its solutions.

#include "lib/alt/answers_solver.h"

namespace torvane::alt {

namespace {
template <class F> void force_family(AnswersSolver &base, ThreadState &, const Answers &answers) {
  using K = typename F::Key;
  const uint32_t n = static_cast<uint32_t>(answers.bindings().template keys<K>().len());
  for (uint32_t i = 1; i <= n; ++i) {
    // A fresh scope per top-level key: what it kept alive is released after the key.
    AnswerScope scope;
    AnswersSolver s = base.with_answer_scope(scope);
    (void)s.get_idx(Idx<K>::new_(i));
  }
}

template <class... F>
void force_families(FamilyList<F...>, AnswersSolver &base, ThreadState &ts,
                    const Answers &answers) {
  (force_family<F>(base, ts, answers), ...);
}
} // namespace

ModuleSolveResult solve_module(const LookupAnswer &handle, std::shared_ptr<const Answers> answers,
                               ThreadState &thread_state, const Stdlib &stdlib,
                               const binding::LookupExport *exports) {
  AnswerScope base_scope;
  const Answers &a = *answers;
  AnswersSolver base(handle, answers, thread_state, base_scope, a.errors(), stdlib, exports);
  force_families(AllFamilies{}, base, thread_state, a);
  ModuleSolveResult out;
  out.solutions = a.into_solutions();
  const auto &errs = *out.solutions->solve_errors();
  out.errors.assign(errs.begin(), errs.end());
  return out;
}

} // namespace torvane::alt
