// Solving a whole module: every key of every family at the top level, then its solutions;
// optionally stopped between keys when a newer run overtakes it.

#include "lib/alt/answers/cancellable_solve.h"

namespace torvane::alt {

namespace {
// False when the solve was cancelled before the family's last key.
template <class F>
bool force_family(AnswersSolver &base, ThreadState &, const Answers &answers,
                  SolveCancellation *cancel) {
  using K = typename F::Key;
  const uint32_t n = static_cast<uint32_t>(answers.bindings().template keys<K>().len());
  if (n == 0) return true;
  // One context for the family: solving a key leaves it as it found it (what a call or a
  // subscript sets aside, it puts back), so every key starts from `base` as a copy would.
  AnswerScope first;
  AnswersSolver s = base.with_answer_scope(first);
  // One scope for the keys, emptied after each: what a key kept alive is released after it.
  AnswerScope scope;
  s.use_answer_scope(scope);
  for (uint32_t i = 1; i <= n; ++i) {
    if (cancel != nullptr) {
      // Between top-level keys the solving stack is empty, so stopping leaves every answer
      // published so far whole; a later solve of the module finds them and goes on.
      if (cancel->forced % SolveCancellation::kKeysPerCheck == 0 &&
          cancel->flag->load(std::memory_order_relaxed))
        return false;
      ++cancel->forced;
    }
    (void)s.get_idx(Idx<K>::new_(i));
    scope.release_all();
  }
  return true;
}

// A family forced only when the whole module is solved: none of its answers is read by other
// modules, so a module nobody wants errors of leaves them to whoever demands them.
template <class K> constexpr bool kOnlyWhenSolvingEverything = !binding::Keyed<K>::is_exported;

// False when cancelled: the families after the one that stopped are not started.
template <class... F>
bool force_families_if(FamilyList<F...>, bool everything, AnswersSolver &base, ThreadState &ts,
                       const Answers &answers, SolveCancellation *cancel) {
  auto one = [&]<class G>() {
    return !(everything || !kOnlyWhenSolvingEverything<typename G::Key>) ||
           force_family<G>(base, ts, answers, cancel);
  };
  return (one.template operator()<F>() && ...);
}

// The order in which a module's keys are solved: values first (their expectations right
// after), then type aliases and exports, functions, classes from the class object through
// its fields to its checks, annotations, the rest of the class answers, and yields last.
using SolveOrder = FamilyList<
    KeyFamily<binding::Key>, KeyFamily<binding::KeyExpect>, KeyFamily<binding::KeyTypeAlias>,
    KeyFamily<binding::KeyExport>, KeyFamily<binding::KeyDecorator>,
    KeyFamily<binding::KeyDecoratedFunction>, KeyFamily<binding::KeyUndecoratedFunction>,
    KeyFamily<binding::KeyUndecoratedFunctionRange>, KeyFamily<binding::KeyClass>,
    KeyFamily<binding::KeyTParams>, KeyFamily<binding::KeyClassBaseType>,
    KeyFamily<binding::KeyClassField>, KeyFamily<binding::KeyClassSynthesizedFields>,
    KeyFamily<binding::KeyVariance>, KeyFamily<binding::KeyClassChecks>,
    KeyFamily<binding::KeyAnnotation>, KeyFamily<binding::KeyClassMetadata>,
    KeyFamily<binding::KeyDjangoRelations>, KeyFamily<binding::KeyClassMro>,
    KeyFamily<binding::KeyClassDisjointBase>, KeyFamily<binding::KeyAbstractClassCheck>,
    KeyFamily<binding::KeyClassSubscriptSymmetry>, KeyFamily<binding::KeyLegacyTypeParam>,
    KeyFamily<binding::KeyYield>, KeyFamily<binding::KeyYieldFrom>>;

std::optional<ModuleSolveResult> solve(const LookupAnswer &handle,
                                       std::shared_ptr<const Answers> answers,
                                       ThreadState &thread_state, const Stdlib &stdlib,
                                       const binding::LookupExport *exports, bool solve_everything,
                                       SolveCancellation *cancel) {
  AnswerScope base_scope;
  const Answers &a = *answers;
  AnswersSolver base(handle, answers, thread_state, base_scope, a.errors(), stdlib, exports);
  // Cancelled: the errors stay in the collector with the answers they came from.
  if (!force_families_if(SolveOrder{}, solve_everything, base, thread_state, a, cancel))
    return std::nullopt;
  ModuleSolveResult out;
  out.errors = a.errors().take_errors_for_gathering();
  out.solutions = a.into_solutions();
  return out;
}

} // namespace

ModuleSolveResult solve_module(const LookupAnswer &handle, std::shared_ptr<const Answers> answers,
                               ThreadState &thread_state, const Stdlib &stdlib,
                               const binding::LookupExport *exports, bool solve_everything) {
  return *solve(handle, std::move(answers), thread_state, stdlib, exports, solve_everything,
                nullptr);
}

std::optional<ModuleSolveResult>
solve_module_unless_cancelled(const LookupAnswer &handle, std::shared_ptr<const Answers> answers,
                              ThreadState &thread_state, const Stdlib &stdlib,
                              const binding::LookupExport *exports, bool solve_everything,
                              SolveCancellation &cancel) {
  return solve(handle, std::move(answers), thread_state, stdlib, exports, solve_everything,
               &cancel);
}

} // namespace torvane::alt
