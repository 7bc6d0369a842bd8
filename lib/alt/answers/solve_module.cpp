// Solving a whole module: every key of every family at the top level, then its solutions.

#include "lib/alt/answers/answers_solver.h"

namespace torvane::alt {

namespace {
template <class F> void force_family(AnswersSolver &base, ThreadState &, const Answers &answers) {
  using K = typename F::Key;
  const uint32_t n = static_cast<uint32_t>(answers.bindings().template keys<K>().len());
  if (n == 0) return;
  // One context for the family: solving a key leaves it as it found it (what a call or a
  // subscript sets aside, it puts back), so every key starts from `base` as a copy would.
  AnswerScope first;
  AnswersSolver s = base.with_answer_scope(first);
  for (uint32_t i = 1; i <= n; ++i) {
    // A fresh scope per top-level key: what it kept alive is released after the key.
    AnswerScope scope;
    s.use_answer_scope(scope);
    (void)s.get_idx(Idx<K>::new_(i));
  }
}

// A family forced only when the whole module is solved: none of its answers is read by other
// modules, so a module nobody wants errors of leaves them to whoever demands them.
template <class K> constexpr bool kOnlyWhenSolvingEverything = !binding::Keyed<K>::is_exported;

template <class... F>
void force_families_if(FamilyList<F...>, bool everything, AnswersSolver &base, ThreadState &ts,
                       const Answers &answers) {
  auto one = [&]<class G>() {
    if (everything || !kOnlyWhenSolvingEverything<typename G::Key>) {
      force_family<G>(base, ts, answers);
    }
  };
  (one.template operator()<F>(), ...);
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

} // namespace

ModuleSolveResult solve_module(const LookupAnswer &handle, std::shared_ptr<const Answers> answers,
                               ThreadState &thread_state, const Stdlib &stdlib,
                               const binding::LookupExport *exports, bool solve_everything) {
  AnswerScope base_scope;
  const Answers &a = *answers;
  AnswersSolver base(handle, answers, thread_state, base_scope, a.errors(), stdlib, exports);
  force_families_if(SolveOrder{}, solve_everything, base, thread_state, a);
  ModuleSolveResult out;
  out.errors = a.errors().take_errors();
  out.solutions = a.into_solutions();
  return out;
}

} // namespace torvane::alt
