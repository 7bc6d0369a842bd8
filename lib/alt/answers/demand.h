// The demand protocol: how the answer of one key is obtained, written once for every key
// family and instantiated per family.
//
//   force_idx<F>(solver, idx)
//     1. the binding; for families with fast paths (the main family), answers that need no
//        calculation of the key itself;
//     2. the published answer, if there is one (a pending slot is waited for);
//     3. the depth guard;
//     4. unless it is a member of a group on the stack, claim the key in its slot: while
//        another state calculates it, wait for that calculation (unless the wait would close a
//        chain of waits) and take its published answer; then push on the thread's calculation
//        stack, which says: calculate, use the group's answer for the key, or unwind a cycle (a
//        placeholder);
//     5. the calculation: solve the binding with a fresh error collector (capturing editor
//        traces when the module keeps them), finish leftover solver variables, and publish
//        (first publisher wins) - or, for a member of a group, record into the group;
//     6. pop; a group completed by this pop is driven to a fixpoint and committed;
//     7. the published answer wins over anything this call computed.
//
// A world of key families is described by three kinds of types (see the requirements below):
// a solving context S, its module answers M, and one family policy F per family. The real
// checker instantiates it over the 25 binding families (lib/alt/answers_solver.h); tests
// instantiate it over small synthetic families.
//
// Requirements.
//   S (the solving context, copied freely; every part but the answer scope is shared):
//     using Families = FamilyList<F...>;       // F::kFamily is the position in the list
//     using ModuleAnswers = M;
//     const M &answers() const;
//     ThreadState &thread_state() const;
//     AnswerScope &answer_scope() const;
//     error::ErrorCollector &context_errors() const;
//     S with_answer_scope(AnswerScope &) const;          // a copy using another scope
//     TargetAnswers<M> lookup_target_answers(const AnswersBase &module) const;
//     S for_module(std::shared_ptr<const M>, AnswerScope &) const;  // same thread state
//   M (one module's answers) derives from AnswersBase and has:
//     error::ErrorCollector &errors() const;
//     bool has_traces() const;
//     void merge_trace_side_effects(std::optional<TraceSideEffects>, AnyIdx recorder) const;
//     template <class P> bool publish_traced(TraceSideEffects &, AnyIdx, P &&)
//         const;  // runs the publication step, merging the traces under one lock on a win
//     std::span<const py::TextRange> annotated_metadata_ranges() const;   // sorted by start
//     void note_unsettled_group(std::vector<AnyIdx> members) const;     // see fixpoint.h
//   F (one family; derive from FamilyDefaults for the optional parts):
//     using Key, Binding, Answer;
//     static constexpr uint8_t kFamily; static constexpr std::string_view kName, kAnswerTypeName;
//     static constexpr bool kDeepForce;      // forced before publication in every path
//     static constexpr bool kHoldsTypes;     // forced in fixpoint passes
//     static const Binding &binding(const M &, Idx<Key>);        // fatal when missing
//     static const AnswerSlot<Answer> &slot(const M &, Idx<Key>); // fatal when missing
//     static py::TextRange error_range(const S &, Idx<Key>, const Binding &);
//     static SolveResult<F> solve(S &, Idx<Key>, const Binding &, py::TextRange range,
//                                 error::ErrorCollector &);
//     static Answer placeholder(S &, Idx<Key>, const Binding &, Var &var);
//     static void sanitize_answer_vars(S &, const Answer &, py::TextRange, error::ErrorCollector
//     &); static void force_answer(S &, Answer &); static bool answers_equal(const Answer
//     &old_answer, const Answer &new_answer); static std::string display_answer(const Answer &);
//     static std::string debug_answer(const Answer &);
//   and optionally (FamilyDefaults): kHasFastPath with
//     static bool may_take_fast_path(S &, Idx<Key>, const Binding &);  // false: surely none
//     static std::optional<Answer> fast_path(S &, Idx<Key>, const Binding &);
//   kHasLoopPhiBypass with
//     static std::optional<Answer> loop_phi_bypass(S &, const Binding &);
//   finalize_recursive_answer, before_record, kNeverRecursive.

#pragma once

#include "config/error_kind.h"
#include "graph/index.h"
#include "lib/alt/answers/answer_slot.h"
#include "lib/alt/answers/calc_stack.h"
#include "lib/alt/answers/idle_work.h"
#include "lib/alt/answers/solve_counts.h"
#include "lib/alt/answers/thread_state.h"
#include "lib/error/collector.h"
#include "types/type_info.h"
#include "util/stack_growth.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane::alt {

template <class... F> struct FamilyList { static constexpr size_t size = sizeof...(F); };

// Calls fn.template operator()<F>() for the family whose position is `family`.
template <class... F, class Fn> void dispatch_family(FamilyList<F...>, uint8_t family, Fn &&fn) {
  bool found = ((F::kFamily == family ? (fn.template operator()<F>(), true) : false) || ...);
  TORVANE_CHECK(found, "no key family at position {}", family);
}
template <class S, class Fn> void dispatch_family(uint8_t family, Fn &&fn) {
  dispatch_family(typename S::Families{}, family, std::forward<Fn>(fn));
}

// What a family's solve step returns: an answer, or (main family only) the index of another
// key of the same family whose published answer is to be shared.
template <class F> struct SolveResult {
  std::optional<typename F::Answer> answer;
  std::optional<Idx<typename F::Key>> forward;

  static SolveResult of(typename F::Answer a) { return SolveResult{std::move(a), std::nullopt}; }
  static SolveResult forward_to(Idx<typename F::Key> k) { return SolveResult{std::nullopt, k}; }
};

// The answer `force_idx` hands out: published in the key's own slot, or held for the solving
// run (a provisional answer of a group, a placeholder, a fast-path answer) by the context's
// answer scope.
template <class A> struct ForceResult {
  const A *answer;
  bool published;
  const A &operator*() const { return *answer; }
  const A *operator->() const { return answer; }
};

// Where another module's answers stand, as the transaction sees them.
enum class TargetAnswersKind : uint8_t { Found, Solved, Missing };
template <class M> struct TargetAnswers {
  TargetAnswersKind kind = TargetAnswersKind::Missing;
  std::shared_ptr<const M> answers;
};

// Defaults of the optional parts of a family policy.
struct FamilyDefaults {
  // Whether a driven pass may keep a member's answer of the pass before (see fixpoint.h).
  static bool keeps_answers() { return true; }
  static constexpr bool kHasFastPath = false;
  static constexpr bool kHasLoopPhiBypass = false;
  static constexpr bool kNeverRecursive = false;
  template <class S, class A> static A finalize_recursive_answer(S &, Var, A answer) {
    return answer;
  }
  template <class S, class I> static void before_record(S &, I) {}
  // Whether solving the binding may itself record into a trace sink; one that only reads other
  // keys, whose calculations keep their own records, is solved without a sink of its own.
  template <class S, class I, class B> static bool may_record_traces(S &, I, const B &) {
    return true;
  }
};

// How a member's new answer compares with its answer of the pass before: alike (what decides
// whether the pass changed anything), and the same value, identities included (what lets its
// readers keep theirs).
struct AnswerSameness {
  bool equal = false;
  bool identical = false;
};

namespace detail {
// A family's comparison; a family without `compare_answers` never calls two answers the same.
template <class F>
AnswerSameness compare_answers(const typename F::Answer &old_answer,
                               const typename F::Answer &new_answer) {
  if constexpr (requires { F::compare_answers(old_answer, new_answer); }) {
    return F::compare_answers(old_answer, new_answer);
  } else {
    return AnswerSameness{F::answers_equal(old_answer, new_answer), false};
  }
}

[[noreturn]] void downcast_failed(std::string_view message);
[[noreturn]] void never_recursive_unwound(std::string_view family);
// The depth-limit diagnostic.
void report_depth_limit(error::ErrorCollector &errors, py::TextRange range, uint32_t limit);
// Only errors of kinds unbound-name and unknown-name survive inside Annotated metadata.
std::optional<error::ErrorCollector>
retain_metadata_errors_within(std::span<const py::TextRange> metadata_ranges, py::TextRange range,
                              error::ErrorCollector &errors);
// The same, asked after every calculation: most modules have no Annotated metadata, and then
// there is nothing to call.
inline std::optional<error::ErrorCollector>
retain_annotated_metadata_errors(std::span<const py::TextRange> metadata_ranges,
                                 py::TextRange range, error::ErrorCollector &errors) {
  if (metadata_ranges.empty()) return std::nullopt;
  return retain_metadata_errors_within(metadata_ranges, range, errors);
}
// Whether TORVANE_FIXPOINT_DETAILS asks for the detail lines (read once per process).
bool fixpoint_details_enabled();
// Solves a key with the solving context's shared call-argument caches hidden: they hold what
// the calculation that demanded this one inferred, in its state.
template <class F, class S, class I, class B, class E>
SolveResult<F> solve_isolated(S &s, I idx, const B &binding, py::TextRange range, E &errors) {
  if constexpr (requires { typename S::ArgumentCacheBarrier; }) {
    typename S::ArgumentCacheBarrier barrier(s);
    return F::solve(s, idx, binding, range, errors);
  } else {
    return F::solve(s, idx, binding, range, errors);
  }
}
// The same with the thread's trace recording off.
template <class F, class S, class I, class B, class E>
[[gnu::noinline]] SolveResult<F> solve_untraced(S &s, I idx, const B &binding, py::TextRange range,
                                                E &errors) {
  return s.thread_state().without_tracing(
      [&] { return solve_isolated<F>(s, idx, binding, range, errors); });
}
// As above; a key of a module that keeps no traces also records none. Otherwise a calculation
// reached from a traced module would record its own module's ranges into the caller's sink,
// and whether it did would depend on which thread reached the key first. Inline in every
// calculation, which nearly always takes the first path: a call of its own cost a frame.
template <class F, class S, class I, class B, class E>
[[gnu::always_inline]] inline SolveResult<F> solve_apart(S &s, I idx, const B &binding,
                                                         py::TextRange range, E &errors) {
  if (s.answers().has_traces() || !s.thread_state().has_trace_sink()) [[likely]] {
    return solve_isolated<F>(s, idx, binding, range, errors);
  }
  return solve_untraced<F>(s, idx, binding, range, errors);
}
} // namespace detail

// Writes the overflow report of the thread's calculation stack and groups and of the key that
// tripped the guard to standard error, then stops the process. Never returns.
[[noreturn]] void handle_depth_overflow_panic_with_debug_info(const AnswersBase &module,
                                                              ThreadState &thread_state, AnyIdx key,
                                                              uint32_t limit);

// --- Slot operations of a module's answers, per family.

// The guard each publication of a key runs its step in: the traces merge under the trace lock
// around the step (`publish_traced`); with no traces (null) the step runs alone. Inline in the
// publication: a call of its own, made by nearly every calculation, cost more than the step.
template <class M> struct TracedPublication {
  const M &answers;
  TraceSideEffects *traces;
  AnyIdx at;
  template <class P> [[gnu::always_inline]] bool operator()(P &&publish) const {
    if (traces == nullptr) return publish();
    return answers.publish_traced(*traces, at, publish);
  }
};
template <class F, class M>
TracedPublication<M> traced_publication(const M &answers, Idx<typename F::Key> idx,
                                        TraceSideEffects *traces) {
  return {answers, traces, AnyIdx{F::kFamily, idx.idx()}};
}

// Publishes the answer with its errors and traces (first publisher wins) and returns the answer
// now in the slot: this one, or the earlier winner's. The traces are the caller's (taken from
// when merged; null when the calculation recorded none): no copy of them is made per
// calculation.
// The traces are merged under the trace lock around the publication itself (see
// `publish_traced`), so that whoever meets the answer also finds its traces.
// A small answer is kept in the slot itself (see `AnswerSlot::record_value_with_errors`).
template <class F, class M>
[[gnu::always_inline]] inline const typename F::Answer *
record(const M &answers, Idx<typename F::Key> idx, typename F::Answer &&answer,
       error::ErrorCollector &&errors, TraceSideEffects *traces) {
  auto traced = traced_publication<F>(answers, idx, traces);
  auto r =
      F::slot(answers, idx)
          .record_value_with_errors(std::move(answer), std::move(errors), answers.errors(), traced);
  if (SolveCounts::on()) [[unlikely]] {
    SolveCounts::note_published(answers, AnyIdx{F::kFamily, idx.idx()}, F::kName, r.won);
  }
  return r.answer;
}

// Publishes the key as an alias of `target`'s published answer (fatal when it is not
// published); errors and traces as for `record`.
template <class F, class M>
const typename F::Answer *record_alias(const M &answers, Idx<typename F::Key> idx,
                                       Idx<typename F::Key> target, error::ErrorCollector &&errors,
                                       TraceSideEffects *traces) {
  const auto &target_slot = F::slot(answers, target);
  auto traced = traced_publication<F>(answers, idx, traces);
  auto r = F::slot(answers, idx)
               .record_alias_with_errors(target_slot, std::move(errors), answers.errors(), traced);
  if (SolveCounts::on()) [[unlikely]] {
    SolveCounts::note_published(answers, AnyIdx{F::kFamily, idx.idx()}, F::kName, r.won);
  }
  return r.answer;
}

template <class F, class M>
void publish_reserved(const M &answers, Idx<typename F::Key> idx,
                      std::optional<error::ErrorCollector> errors,
                      std::optional<TraceSideEffects> traces) {
  auto traced = traced_publication<F>(answers, idx, traces ? &*traces : nullptr);
  const bool published =
      F::slot(answers, idx).publish_reserved(std::move(errors), answers.errors(), traced);
  if (!published && SolveCounts::on()) [[unlikely]]
    SolveCounts::note_reserved_lost();
}

template <class S> void iterative_resolve_scc(const S &solver, Scc scc);

// --- Claims: a key calculated outside a group is claimed in its slot by the solving state.

// A claim word keeps its owner's address above three tag bits.
static_assert(alignof(ThreadState) >= 8);

namespace detail {
// Enters `state` in the run-wide chain of waits (driven_groups.h) as waiting for `owner`;
// false when that wait would close the chain. `end_claim_wait` takes it out.
bool begin_claim_wait(const ThreadState &state, const void *owner);
void end_claim_wait(const ThreadState &state);
} // namespace detail

// A state's claim on one key, ended (when no answer replaced it) once the calculation and any
// group it completes are done, unless the key became a member of a group still on the stack:
// then the state keeps the claim for the group.
template <class A> class [[nodiscard]] KeyClaimHold {
public:
  KeyClaimHold() = default;
  KeyClaimHold(const KeyClaimHold &) = delete;
  KeyClaimHold &operator=(const KeyClaimHold &) = delete;
  ~KeyClaimHold() {
    if (slot_ != nullptr) slot_->release_claim(state_);
  }
  void hold(const AnswerSlot<A> &slot, const ThreadState &state) {
    slot_ = &slot;
    state_ = &state;
  }
  bool held() const { return slot_ != nullptr; }
  // Forgets the claim once an answer stands in the slot: the answer replaced it, and a release
  // would find nothing to end.
  void answered() { slot_ = nullptr; }
  // Hands the claim over to the state, which keeps it (and `answers`, which hold the slot)
  // while it has groups on its stack.
  void keep_for_group(ThreadState &state, std::shared_ptr<const void> answers) {
    state.keep_member_claim({slot_, &AnswerSlot<A>::release_claim_at, std::move(answers)});
    slot_ = nullptr;
  }

private:
  const AnswerSlot<A> *slot_ = nullptr;
  const ThreadState *state_ = nullptr;
};

// Claims the key for this state before it is calculated here. When another state holds the
// claim, waits for it to end and gives the answer it published; with none (the key went into
// a group), asks again. Null when this state is to calculate the key: it holds the claim now,
// or held it already (the key is on its own stack), or waiting would close a chain of waits
// (then it calculates alongside the owner, and the first to publish wins).
template <class A>
const A *claim_key_contended(const ThreadState &ts, const AnswerSlot<A> &slot,
                             KeyClaimHold<A> &hold, typename AnswerSlot<A>::Claim claim) {
  using Kind = typename AnswerSlot<A>::ClaimKind;
  for (;;) {
    switch (claim.kind) {
    case Kind::Claimed:
      hold.hold(slot, ts);
      return nullptr;
    case Kind::Mine:
      return nullptr;
    case Kind::Answered:
      return cell_at<A>(claim.word);
    case Kind::Other:
      break;
    }
    // The chain is entered before waiting, so that the owner, should it need a key this state
    // holds, sees the chain and calculates that key itself.
    if (!detail::begin_claim_wait(ts, detail::claim_owner(claim.word))) {
      if (SolveCounts::on()) [[unlikely]]
        SolveCounts::note_wait_refused();
      return nullptr;
    }
    const bool counting = SolveCounts::on();
    const auto wait_start =
        counting ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    detail::idle_while_claimed(slot.raw_word(), claim.word);
    (void)slot.wait_while_claimed(claim.word);
    if (counting) [[unlikely]] {
      SolveCounts::note_claim_wait(
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - wait_start)
                                    .count()));
    }
    detail::end_claim_wait(ts);
    if (const A *published = slot.get()) return published;
    claim = slot.claim(&ts);
  }
}

// Nearly every claim finds the slot empty and takes it: that costs no call.
template <class A>
[[gnu::always_inline]] inline const A *claim_key(const ThreadState &ts, const AnswerSlot<A> &slot,
                                                 KeyClaimHold<A> &hold) {
  const auto claim = slot.claim(&ts);
  if (claim.kind == AnswerSlot<A>::ClaimKind::Claimed) [[likely]] {
    hold.hold(slot, ts);
    return nullptr;
  }
  return claim_key_contended(ts, slot, hold, claim);
}

// After a key's calculation and any group it completed: a claim on a key that is now a member
// of a group on the stack stays with the state until that group is committed; once no group is
// left on the stack, the claims kept for groups end (the committed ones are answers by now).
template <class A, class S>
void keep_or_release_claims_slow(const S &s, const CalcId &calc, KeyClaimHold<A> &hold) {
  ThreadState &ts = s.thread_state();
  if (!ts.calc_stack().has_scc()) {
    if (ts.has_member_claims()) ts.release_member_claims();
    return;
  }
  if (hold.held() && ts.calc_stack().is_scc_member(calc))
    hold.keep_for_group(ts, s.module_answers());
}
// Nearly always there is nothing to keep or release (no group on the stack, no claims kept for
// one): that costs no call, and the slow path is reached only with something to do.
template <class A, class S>
[[gnu::always_inline]] inline void keep_or_release_claims(const S &s, const CalcId &calc,
                                                          KeyClaimHold<A> &hold) {
  const ThreadState &ts = s.thread_state();
  if (!ts.has_member_claims() && (!hold.held() || !ts.calc_stack().has_scc())) return;
  keep_or_release_claims_slow(s, calc, hold);
}

// --- The demand protocol.

template <class F, class S>
const typename F::Answer &attempt_to_unwind_cycle_from_here(S &s, const CalcId &calc,
                                                            Idx<typename F::Key> idx);

template <class F, class S>
const typename F::Answer *calculate_and_record_answer(S &s, const CalcId &calc,
                                                      Idx<typename F::Key> idx,
                                                      const typename F::Binding &binding);

template <class F, class S>
const typename F::Answer *calculate_and_record_answer_iterative(S &s, const CalcId &calc,
                                                                Idx<typename F::Key> idx,
                                                                const typename F::Binding &binding);

namespace detail {
// Step 6's group, driven and committed apart from the demand that completed it: the group is
// held in this frame, not in that of every demand.
template <class S> [[gnu::noinline]] void resolve_completed_scc(const S &s) {
  if (std::optional<Scc> completed = s.thread_state().calc_stack().take_completed_scc())
    iterative_resolve_scc(s, std::move(*completed));
}

template <class F, class S>
ForceResult<typename F::Answer> force_unpublished(S &s, Idx<typename F::Key> idx,
                                                  const typename F::Binding *known_binding,
                                                  const AnswerSlot<typename F::Answer> &slot);

// Step 1's answer from the thread's state, held by the context's answer scope; null when the
// fast path has none. Apart from `force_idx`, which nearly never takes it: inline, its answer
// on the stack would have every demand save registers and make room for it.
template <class F, class S>
[[gnu::noinline]] const typename F::Answer *fast_path_answer(S &s, Idx<typename F::Key> idx,
                                                             const typename F::Binding &binding) {
  using A = typename F::Answer;
  std::optional<A> fast = F::fast_path(s, idx, binding);
  if (!fast) return nullptr;
  // The answer came from the thread's state (a lambda frame, a first use), which the reads
  // a group member notes do not show.
  if (s.thread_state().calc_stack().has_scc()) [[unlikely]]
    s.thread_state().calc_stack().taint_top_calculation();
  const AnyAnswer &held = s.answer_scope().add_detached(AnyAnswer::from_value<A>(std::move(*fast)));
  const A *p = held.template downcast<A>();
  if (!p) detail::downcast_failed("temporary answer type must match its binding key");
  return p;
}

// A demand whose key may have a fast path: step 1, then what `force_idx` does for the rest.
template <class F, class S>
[[gnu::noinline]] ForceResult<typename F::Answer>
force_after_fast_path(S &s, Idx<typename F::Key> idx, const typename F::Binding &binding) {
  using A = typename F::Answer;
  if (const A *fast = fast_path_answer<F>(s, idx, binding)) return {fast, false};
  const auto &slot = F::slot(s.answers(), idx);
  if (const A *published = slot.published_now()) return {published, true};
  return force_unpublished<F>(s, idx, &binding, slot);
}
} // namespace detail

// Every exit of the common path (a published answer) is a return or a jump: what is rare (a
// possible fast path, a slot not settled yet) is left to a call in tail position, so the
// demand saves no registers for it.
template <class F, class S>
ForceResult<typename F::Answer> force_idx(S &s, Idx<typename F::Key> idx) {
  using A = typename F::Answer;
  const auto &answers = s.answers();
  // The binding is read here only for a fast path: a published answer needs none.
  const typename F::Binding *binding = nullptr;
  if constexpr (F::kHasFastPath) {
    binding = &F::binding(answers, idx);
    if (F::may_take_fast_path(s, idx, *binding)) [[unlikely]]
      return detail::force_after_fast_path<F>(s, idx, *binding);
  }

  const auto &slot = F::slot(answers, idx);
  if (const A *published = slot.published_now()) [[likely]]
    return {published, true};
  return detail::force_unpublished<F>(s, idx, binding, slot);
}

namespace detail {
// Steps 3 to 7 for a key with no answer published when `force_idx` looked (a pending one is
// waited for first). Apart from the published case, which most demands take, so that it costs
// little more than a load.
template <class F, class S>
[[gnu::noinline]] ForceResult<typename F::Answer>
force_unpublished(S &s, Idx<typename F::Key> idx, const typename F::Binding *known_binding,
                  const AnswerSlot<typename F::Answer> &slot) {
  using A = typename F::Answer;
  // A pending slot is waited for here, and then read as published or rolled back.
  if (const A *published = slot.get()) return {published, true};
  const auto &answers = s.answers();
  const auto &binding = known_binding != nullptr ? *known_binding : F::binding(answers, idx);
  CalcId calc(&answers, AnyIdx{F::kFamily, idx.idx()});
  ThreadState &ts = s.thread_state();
  const A *v = nullptr;

  std::optional<RecursionOverflowHandler> handler = ts.overflow_handler();
  if (handler && ts.calc_stack().len() > ts.depth_limit()) [[unlikely]] {
    if (*handler == RecursionOverflowHandler::PanicWithDebugInfo) {
      handle_depth_overflow_panic_with_debug_info(answers, ts, calc.key(), ts.depth_limit());
    }
    detail::report_depth_limit(s.context_errors(), F::error_range(s, idx, binding),
                               ts.depth_limit());
    // A cut made for the depth of the stack, which the demanding member's reads do not show.
    if (ts.calc_stack().has_scc()) ts.calc_stack().taint_top_calculation();
    v = &attempt_to_unwind_cycle_from_here<F>(s, calc, idx);
  } else {
    // A member of a group on the stack gets its answer from the group: it is not claimed, and
    // never waited for. Any other key is claimed, also while a group is being found or driven,
    // so that two states do not both calculate it.
    KeyClaimHold<A> hold;
    CalcStack &stack = ts.calc_stack();
    // The group search serves the push too: a claim leaves the stack as it was.
    const bool grouped = stack.has_scc();
    // What a key calculated under a check's recursion guards gives may depend on them.
    if (grouped && ts.guards_active()) [[unlikely]]
      stack.taint_top_calculation();
    const uint32_t group = grouped ? stack.lowest_scc_with(calc) : CalcStack::kNoGroup;
    if (group == CalcStack::kNoGroup) {
      if (const A *published = claim_key(ts, slot, hold)) return {published, true};
    }
    auto [action, guard] = stack.push(calc, s.answer_scope(), group, grouped, hold.held());
    switch (action.kind) {
    case BindingActionKind::Calculate: {
      // A member of the top group is calculated into it. (A plain copy: a structured binding
      // cannot be captured by every supported compiler.)
      const bool top_member = action.top_member;
      // The stack is nearly never short: checked here, the calculation is called directly
      // (the closure for a fresh stack is only made when one is needed).
      if (!::torvane::detail::stack_nearly_exhausted()) [[likely]] {
        v = top_member ? calculate_and_record_answer_iterative<F>(s, calc, idx, binding)
                       : calculate_and_record_answer<F>(s, calc, idx, binding);
      } else {
        maybe_grow_stack([&] {
          v = top_member ? calculate_and_record_answer_iterative<F>(s, calc, idx, binding)
                         : calculate_and_record_answer<F>(s, calc, idx, binding);
        });
      }
      break;
    }
    case BindingActionKind::SccLocalAnswer:
      v = action.answer->template downcast<A>();
      if (!v) detail::downcast_failed("SccLocalAnswer downcast failed: type mismatch");
      break;
    case BindingActionKind::CycleDetected:
      v = &attempt_to_unwind_cycle_from_here<F>(s, calc, idx);
      break;
    }
    if (guard.pop_completing_scc()) [[unlikely]]
      resolve_completed_scc(s);
    keep_or_release_claims(s, calc, hold);
    // Nearly always the calculation published the key: then there is no claim left to end.
    if (const A *published = slot.get()) [[likely]] {
      hold.answered();
      return {published, true};
    }
  }

  if (const A *published = slot.get()) return {published, true};
  return {v, false};
}
} // namespace detail

template <class F, class S>
const typename F::Answer &attempt_to_unwind_cycle_from_here(S &s, const CalcId &calc,
                                                            Idx<typename F::Key> idx) {
  using A = typename F::Answer;
  const auto &answers = s.answers();
  // Another thread may have published the key meanwhile: the published answer wins.
  if (const A *published = F::slot(answers, idx).get()) return *published;
  const auto &binding = F::binding(answers, idx);
  if constexpr (F::kNeverRecursive) {
    detail::never_recursive_unwound(F::kName);
  } else {
    Var var = kVarZero;
    A placeholder = F::placeholder(s, idx, binding, var);
    const AnyAnswer &held = s.thread_state().calc_stack().set_iteration_placeholder(
        s.answer_scope(), calc, var, AnyAnswer::from_value<A>(std::move(placeholder)));
    const A *p = held.template downcast<A>();
    if (!p) detail::downcast_failed("placeholder answer type must match its binding key");
    return *p;
  }
}

// The answer of a solve result: a forward is replaced by a copy of its target's answer.
template <class F, class S> typename F::Answer into_answer(S &s, SolveResult<F> result) {
  if (result.forward) return *force_idx<F>(s, *result.forward);
  return std::move(*result.answer);
}

namespace detail {
// What follows a calculation's solve: the answer goes to the top group (the key became its
// member while it was calculated) or is published with the calculation's errors and its traces
// (null when the module keeps none).
template <class F, class S>
[[gnu::always_inline]] inline const typename F::Answer *
record_calculation(S &s, const CalcId &calc, Idx<typename F::Key> idx, py::TextRange range,
                   SolveResult<F> &result, error::ErrorCollector &errors,
                   TraceSideEffects *traces) {
  using A = typename F::Answer;
  const auto &answers = s.answers();
  ThreadState &ts = s.thread_state();
  const bool detecting = ts.calc_stack().is_top_scc_member(calc);
  if (SolveCounts::on()) [[unlikely]] {
    SolveCounts::note_calculation(detecting ? SolveCounts::CalcKind::Detection
                                  : ts.calc_stack().has_scc()
                                      ? SolveCounts::CalcKind::PlainUnderGroup
                                      : SolveCounts::CalcKind::Plain);
  }
  if (detecting) {
    // The cycle-detection pass: the answer goes to the group, its errors and traces are
    // dropped (the group is solved again from scratch).
    A answer = into_answer<F>(s, std::move(result));
    if (std::optional<Var> var = ts.calc_stack().get_iteration_placeholder(calc)) {
      answer = F::finalize_recursive_answer(s, *var, std::move(answer));
    }
    F::sanitize_answer_vars(s, answer, range, errors);
    if constexpr (F::kDeepForce) F::force_answer(s, answer);
    const AnyAnswer &canonical = ts.calc_stack().on_calculation_finished(
        s.answer_scope(), calc, AnyAnswer::from_value<A>(std::move(answer)), std::nullopt,
        std::nullopt);
    const A *p = canonical.template downcast<A>();
    if (!p) detail::downcast_failed("on_calculation_finished canonical answer downcast failed");
    return p;
  }

  F::before_record(s, idx);
  if (result.forward) {
    std::optional<error::ErrorCollector> kept = detail::retain_annotated_metadata_errors(
        answers.annotated_metadata_ranges(), range, errors);
    return record_alias<F>(answers, idx, *result.forward,
                           kept ? std::move(*kept) : std::move(errors), traces);
  }
  A &answer = *result.answer;
  F::sanitize_answer_vars(s, answer, range, errors);
  if constexpr (F::kDeepForce) F::force_answer(s, answer);
  std::optional<error::ErrorCollector> kept =
      detail::retain_annotated_metadata_errors(answers.annotated_metadata_ranges(), range, errors);
  return record<F>(answers, idx, std::move(answer), kept ? std::move(*kept) : std::move(errors),
                   traces);
}

// The same for a module that keeps traces: the recorded ones are taken first, into the
// thread's held record (`finish_trace_sink`). A calculation that recorded nothing publishes
// without a record, as an empty one would.
template <class F, class S>
[[gnu::noinline]] const typename F::Answer *
record_traced_calculation(S &s, const CalcId &calc, Idx<typename F::Key> idx, py::TextRange range,
                          SolveResult<F> &result, error::ErrorCollector &errors) {
  ThreadState &ts = s.thread_state();
  if (ts.traces_held()) [[unlikely]] {
    // A publication calculating again: its record is taken off the thread.
    if (ts.drop_trace_sink_if_empty()) {
      return record_calculation<F>(s, calc, idx, range, result, errors, nullptr);
    }
    std::optional<TraceSideEffects> traces = ts.take_recorded_traces();
    return record_calculation<F>(s, calc, idx, range, result, errors, traces ? &*traces : nullptr);
  }
  TraceSideEffects *recorded = ts.finish_trace_sink();
  if (recorded == nullptr) {
    return record_calculation<F>(s, calc, idx, range, result, errors, nullptr);
  }
  const typename F::Answer *answer =
      record_calculation<F>(s, calc, idx, range, result, errors, recorded);
  ts.release_held_traces();
  return answer;
}
} // namespace detail

namespace detail {
// Demands a group member from the calculation on top of the stack, as the calculation itself
// would (on a context for the member's module); false when the member's module is no longer
// live.
template <class S> bool force_member_read(S &s, const CalcId &key) {
  auto force = [&](S &on) {
    dispatch_family<S>(key.family(), [&]<class G>() {
      (void)force_idx<G>(on, Idx<typename G::Key>::new_(key.idx()));
    });
  };
  if (key.same_module(s.answers())) {
    force(s);
    return true;
  }
  auto target = s.lookup_target_answers(key.module());
  if (target.kind != TargetAnswersKind::Found) return false;
  S other = s.for_module(std::move(target.answers), s.answer_scope());
  force(other);
  return true;
}

// Whether the member's answer of the pass before can be kept for this pass: every read its
// calculation made then gives the same value now (see `CalcStack::keepable_reads`). The reads
// are made again, in order; when one differs, those made so far stay made (the calculation
// makes them first, in the same order, and finds them done).
template <class S> bool member_reads_repeat(S &s, const CalcId &calc) {
  CalcStack &stack = s.thread_state().calc_stack();
  std::optional<std::vector<SccMemberRead>> reads = stack.keepable_reads(calc);
  if (!reads) return false;
  for (size_t i = 0; i < reads->size(); ++i) {
    const SccMemberRead &read = (*reads)[i];
    const uint32_t before = stack.version_read_before(read);
    if (before == 0 || !force_member_read(s, read.key) ||
        stack.version_read_now(calc, i, read.key) != before) {
      stack.forget_reads(calc);
      if (SolveCounts::on()) [[unlikely]]
        SolveCounts::note_member_kept(false);
      return false;
    }
  }
  return true;
}

// Whether TORVANE_CHECK_KEPT_ANSWERS asks to calculate every member whose answer would be kept
// and to stop when the calculation gives an answer that is not alike (identities made afresh,
// such as a type variable's, may differ) or another number of errors (read once per process).
// For finding what a calculation depends on that its reads do not show.
bool kept_answers_checked();
[[noreturn]] void kept_answer_differs(const CalcId &calc, const std::string &how);

// The member's answer of the pass before, recorded as its answer of this pass with the errors
// and traces of the pass before, once `member_reads_repeat` found that it can be kept; null
// when it no longer can.
template <class F, class S> const typename F::Answer *keep_member_answer(S &s, const CalcId &calc) {
  using A = typename F::Answer;
  CalcStack &stack = s.thread_state().calc_stack();
  const AnyAnswer *previous = stack.get_previous_answer(s.answer_scope(), calc);
  const A *previous_typed = previous ? previous->template downcast<A>() : nullptr;
  const AnyAnswer *kept =
      previous_typed == nullptr
          ? nullptr
          : stack.keep_previous_answer(s.answer_scope(), calc,
                                       AnyAnswer::from_value<A>(*previous_typed));
  if (SolveCounts::on()) [[unlikely]]
    SolveCounts::note_member_kept(kept != nullptr);
  if (kept == nullptr) {
    stack.forget_reads(calc);
    return nullptr;
  }
  const A *p = kept->template downcast<A>();
  if (!p) detail::downcast_failed("iteration answer type must match its binding key");
  return p;
}
} // namespace detail

template <class F, class S>
const typename F::Answer *calculate_and_record_answer(S &s, const CalcId &calc,
                                                      Idx<typename F::Key> idx,
                                                      const typename F::Binding &binding) {
  const auto &answers = s.answers();
  ThreadState &ts = s.thread_state();
  const bool traces_kept = answers.has_traces() && F::may_record_traces(s, idx, binding);
  if (traces_kept) ts.install_trace_sink(answers.trace_level());
  auto errors = error::ErrorCollector::local(answers.module(), error::ErrorStyle::Delayed,
                                             answers.errors().keeping());
  const py::TextRange range = F::error_range(s, idx, binding);
  SolveResult<F> result = detail::solve_apart<F>(s, idx, binding, range, errors);
  // NOTE: g++ clears the whole storage of a default-made std::optional (128 bytes for the
  // traces), so the traces get one only in the path that takes them.
  if (traces_kept) return detail::record_traced_calculation<F>(s, calc, idx, range, result, errors);
  return detail::record_calculation<F>(s, calc, idx, range, result, errors, nullptr);
}

template <class F, class S>
const typename F::Answer *
calculate_and_record_answer_iterative(S &s, const CalcId &calc, Idx<typename F::Key> idx,
                                      const typename F::Binding &binding) {
  using A = typename F::Answer;
  const auto &answers = s.answers();
  ThreadState &ts = s.thread_state();
  CalcStack &stack = ts.calc_stack();
  const uint32_t pass = stack.top_scc_iteration().value_or(0);
  const bool first_pass = stack.has_scc() && pass < 2;

  if constexpr (F::kHasLoopPhiBypass) {
    // A loop merge is not solved in the first pass: it takes the answer of the first key it
    // carries, so that the loop starts from what flows into it.
    std::optional<A> bypass;
    if (first_pass) bypass = F::loop_phi_bypass(s, binding);
    if (bypass) {
      A answer = std::move(*bypass);
      F::force_answer(s, answer);
      // Not a calculation of the key: no answer to keep in the next pass.
      stack.taint_top_calculation();
      stack.mark_iteration_changed();
      const AnyAnswer &held = stack.set_iteration_node_done(
          s.answer_scope(), calc, AnyAnswer::from_value<A>(std::move(answer)), std::nullopt,
          std::nullopt);
      const A *p = held.template downcast<A>();
      if (!p) detail::downcast_failed("LoopPhi bypass: K must be Key when AnyIdx::Key matches");
      return p;
    }
  }

  // The passes that find or look for members keep neither errors nor traces: their answers are
  // not the ones committed. The first counted pass keeps them, so that the pass after it may
  // keep a member's answer with them (an answer also depends on whether errors are recorded).
  const bool discarded = (stack.has_scc() && pass == 0) || stack.top_scc_discovering();
  if (ts.guards_active()) [[unlikely]]
    stack.taint_top_calculation();
  // Checked: the previous answer and its number of errors, to hold the calculation against.
  std::optional<std::pair<const A *, size_t>> kept_check;
  if (F::keeps_answers() && detail::member_reads_repeat(s, calc)) {
    if (!detail::kept_answers_checked()) [[likely]] {
      if (const A *kept = detail::keep_member_answer<F>(s, calc)) return kept;
    } else if (std::optional<std::pair<const AnyAnswer *, size_t>> before =
                   stack.top_scc_discovering()
                       ? std::nullopt
                       : stack.previous_answer_and_error_count(s.answer_scope(), calc)) {
      const A *typed = before->first->template downcast<A>();
      if (typed != nullptr) kept_check.emplace(typed, before->second);
    }
    // The calculation notes its reads afresh.
    if (detail::kept_answers_checked()) [[unlikely]]
      stack.forget_reads(calc);
  }
  const bool traces_kept = answers.has_traces();
  if (traces_kept) ts.install_trace_sink(answers.trace_level());
  auto errors = error::ErrorCollector::local(
      answers.module(), discarded ? error::ErrorStyle::Never : error::ErrorStyle::Delayed,
      answers.errors().keeping());
  const py::TextRange range = F::error_range(s, idx, binding);
  SolveResult<F> result = detail::solve_apart<F>(s, idx, binding, range, errors);
  if (SolveCounts::on()) [[unlikely]] {
    SolveCounts::note_calculation(SolveCounts::CalcKind::GroupPass);
  }
  A answer = into_answer<F>(s, std::move(result));
  std::optional<TraceSideEffects> traces;
  if (traces_kept) traces = ts.take_recorded_traces();
  if (discarded) traces.reset();
  if (std::optional<Var> var = stack.get_iteration_placeholder(calc)) {
    answer = F::finalize_recursive_answer(s, *var, std::move(answer));
    // The answer is finished against the placeholder its readers were given: it depends on
    // what they made of it, not only on what this calculation read.
    stack.taint_top_calculation();
  }
  F::sanitize_answer_vars(s, answer, range, errors);
  if constexpr (F::kHoldsTypes) F::force_answer(s, answer);

  AnyAnswer boxed = AnyAnswer::from_value<A>(std::move(answer));
  const AnyAnswer *previous = stack.get_previous_answer(s.answer_scope(), calc);
  const A *previous_typed = previous ? previous->template downcast<A>() : nullptr;
  if (previous && !previous_typed)
    detail::downcast_failed("answers_equal_typed: type mismatch on old answer");
  const AnswerSameness same =
      previous_typed ? detail::compare_answers<F>(*previous_typed, *boxed.template downcast<A>())
                     : AnswerSameness{};
  if (!same.equal) stack.mark_iteration_changed();
  F::before_record(s, idx);
  std::optional<error::ErrorCollector> kept_errors;
  if (!discarded) {
    std::optional<error::ErrorCollector> kept = detail::retain_annotated_metadata_errors(
        answers.annotated_metadata_ranges(), range, errors);
    kept_errors.emplace(kept ? std::move(*kept) : std::move(errors));
  }
  if (kept_check && (!same.equal || previous_typed != kept_check->first ||
                     (kept_errors && kept_errors->len() != kept_check->second))) {
    // The stop says what differed, so that a failure reads without a debugger.
    const auto g = stack.scc_stack().borrow();
    const auto &pass = g->back().iteration_state;
    detail::kept_answer_differs(
        calc, fmt::format("pass {}{}: {} errors kept, {} calculated; kept {}, calculated {}",
                          pass.iteration, pass.discovering ? " (finding members)" : "",
                          kept_check->second, kept_errors ? kept_errors->len() : 0,
                          F::debug_answer(*kept_check->first),
                          F::debug_answer(*boxed.template downcast<A>())));
  }
  const AnyAnswer &held =
      stack.set_iteration_node_done(s.answer_scope(), calc, std::move(boxed),
                                    std::move(kept_errors), std::move(traces), same.identical);
  const A *p = held.template downcast<A>();
  if (!p) detail::downcast_failed("iteration answer type must match its binding key");
  return p;
}

} // namespace torvane::alt

#include "lib/alt/answers/fixpoint.h"
