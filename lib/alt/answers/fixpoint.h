// Fixpoint iteration of a completed strongly connected group, and its batch commit.
// Included by demand.h; see there for the world types S, M and F.
//
// The answers a group holds when it completes come from the pass that discovered the cycle,
// partly computed from placeholders. The driver throws them away and solves the group again
// from a cold start in numbered passes: pass 1 starts from nothing (every cut yields a
// placeholder), pass 2 always follows, and after passes 2, 3 and 4 the driver stops as soon as
// a pass changed no member's answer, or as soon as the next pass is known to repeat this one
// (`next_pass_repeats`: every answer read where the recursion was cut equals the answer that
// member got in the pass, so the pass that would follow reads the same answers and changes
// nothing, and this pass's answers are the ones it would commit); it stops after pass 5 in any
// case, unless that pass widened a type at a loop's head: the widening first meets its bound
// late (a type that grows a level per pass reaches it only in the last pass), and the cut type
// needs a pass more to settle, so such a group goes on while each pass widens, up to pass 9.
// How each head was widened is kept from pass to pass (`SccIterationState::widened_heads`): a
// head whose cut type still moves in pass 7 is widened to its classes from then on, which
// settles within the two passes after. Inside a pass the members are driven in `CalcId` order,
// so the answers do not depend on which member was demanded first or on which thread. A group
// still changing in its last pass is committed with that pass's answers, and each member where
// the recursion was cut in that pass and whose answer still moved gets a
// `non-convergent-recursion` diagnostic.
//
// A group that grows during a pass within the driver's reach first finishes discovering its
// members: the passes after it start from the answers the grown group holds (each member's
// newest), keep no errors or traces and are not counted, and the first of them that finds no
// new member ends the discovery with a cold start. The counted passes then run over the whole
// group, as if it had been known whole from the start, instead of being thrown away at each
// growth (a group reached through a long chain of calls grows a few times, each in a later
// pass than the one before). At most 10 growths per driver call; a group whose answers are
// still read elsewhere when it grew is restarted cold at once. A group that grew down to
// calculations below the driver is handed back to the group stack and driven by whoever pops
// its new anchor; one merged into an older group is left to that group's driver.
//
// Most members of a big group come out the same from one counted pass to the next. Each member
// notes the reads its calculation makes of other members and the version of each answer read
// (a member's answer keeps its version while it stays the same value); a member whose reads of
// the pass before would all give the same versions again keeps its answer, errors and traces
// of that pass: its calculation would repeat them. Its reads are made again first, in order,
// so that the members they calculate are calculated at the same point as before. This holds in
// the passes that look for members (which keep no errors) and from the second counted pass on
// (every counted pass keeps its errors: an answer also depends on whether errors are recorded);
// a calculation that met something its reads do not show (a placeholder, its own placeholder
// handed out where its recursion was cut, a loop head's widening, a fast path, a demand under a
// check's recursion guard or past the depth limit, keys that joined the group while it ran) is
// not kept.
// `TORVANE_CHECK_KEPT_ANSWERS` makes every such member of a counted pass calculated all the
// same and stops at one that comes out otherwise (the passes that look for members commit
// nothing and are not checked).
//
// A big group is claimed in the run-wide table of driven groups (driven_groups.h) for the
// driver call, with the members it finds in its passes added as it grows; when another state
// drives some of its members, this driver waits for that one to end first, and its passes then
// find those members published.
//
// Commit: every member's slot is reserved (ascending `CalcId` order) before any is published
// (descending order), so a thread that demands a member meanwhile waits for the publication
// instead of computing the key again; a member another thread published first keeps that
// answer and this group's errors for it are dropped.

#pragma once

#include "lib/alt/answers/demand.h"
#include "lib/alt/answers/driven_groups.h"
#include "lib/alt/answers/group_dump.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <vector>

namespace torvane::alt {

namespace detail {
inline constexpr uint32_t kLastPass = 5;
inline constexpr uint32_t kLastWidenedPass = kLastDepthCutPass + 2;
inline constexpr uint32_t kDemotionLimit = 10;

[[noreturn]] void cross_module_drive_failed(const CalcId &c);
[[noreturn]] void reservation_without_answers();

// One member's final answer, with the errors and traces of its last calculation.
struct FinalAnswer {
  CalcId calc;
  AnyAnswer answer;
  std::optional<error::ErrorCollector> errors;
  std::optional<TraceSideEffects> traces;
};

// The group's final answers in `CalcId` order; the group must have stopped in `Single` form.
std::vector<FinalAnswer> into_final_answers(Scc &scc);

// The six detail lines of a non-convergence diagnostic.
std::vector<std::string> fixpoint_detail_lines(const CalcId &member, std::string_view answer_type,
                                               const std::optional<std::string> &previous,
                                               const std::string &current);
std::string non_convergence_message(bool is_type, const std::string &answer);
} // namespace detail

// The answers that own a group member: the driving module's, another live module's, or none
// (`kind` says why: the member's module was solved meanwhile, which published its answer, or the
// run does not know the module).
template <class S> struct MemberOwner {
  using M = typename S::ModuleAnswers;
  TargetAnswersKind kind = TargetAnswersKind::Missing;
  // Found: the owner.
  const M *answers = nullptr;
  // Found in another module: keeps its answers alive; null for the driving module's own.
  std::shared_ptr<const M> retained;
};

template <class S> MemberOwner<S> member_owner(const S &solver, const CalcId &c) {
  if (c.same_module(solver.answers()))
    return MemberOwner<S>{TargetAnswersKind::Found, &solver.answers(), nullptr};
  auto target = solver.lookup_target_answers(c.module());
  if (target.kind != TargetAnswersKind::Found) return MemberOwner<S>{target.kind, nullptr, nullptr};
  const auto *answers = target.answers.get();
  return MemberOwner<S>{TargetAnswersKind::Found, answers, std::move(target.answers)};
}

// Demands one member on the driving context (for a member of another module, on a context made
// for that module).
template <class S> void drive_member(const S &driving, const CalcId &c, AnswerScope &scope) {
  auto force = [&](const S &solver) {
    S s = solver;
    dispatch_family<S>(c.family(),
                       [&]<class F>() { force_idx<F>(s, Idx<typename F::Key>::new_(c.idx())); });
  };
  MemberOwner<S> owner = member_owner(driving, c);
  switch (owner.kind) {
  case TargetAnswersKind::Found:
    if (!owner.retained) {
      force(driving);
    } else {
      force(driving.for_module(std::move(owner.retained), scope));
    }
    return;
  case TargetAnswersKind::Solved:
    return;
  case TargetAnswersKind::Missing:
    detail::cross_module_drive_failed(c);
  }
}

// Whether a member's answer has been published meanwhile (by another state that calculated it
// alongside this one); a member of a module that is no longer live counts as published.
template <class S> bool member_published(const S &solver, const CalcId &c) {
  MemberOwner<S> owner = member_owner(solver, c);
  if (owner.kind != TargetAnswersKind::Found) return true;
  bool published = true;
  dispatch_family<S>(c.family(), [&]<class F>() {
    published = !F::slot(*owner.answers, Idx<typename F::Key>::new_(c.idx())).is_open();
  });
  return published;
}

// Whether the next pass would repeat the one just ended: a pass is determined by the answers it
// reads where the recursion is cut (every other read is of an answer the pass itself made, or a
// published one), so when each of those equals the answer the same member got in this pass, the
// next pass reads what this one read, makes the same answers, errors and traces, and changes
// nothing. The answers, errors and traces of this pass are then the ones it would commit.
// Not so when the pass cut at a placeholder (the next one reads an answer there), when loop
// heads were widened (that depends on the pass number and the previous pass), or when a
// member was published by another state (the next pass reads that answer).
template <class S> bool next_pass_repeats(const S &solver, const Scc &scc) {
  const SccIterationState &it = scc.iteration_state;
  if (it.discovering || it.answers.merged || it.widened || it.placeholder_cuts ||
      !it.widened_heads.empty()) {
    return false;
  }
  for (const CalcId &member : it.previous_reads) {
    auto current = it.answers.find_current(member);
    auto previous = it.answers.find_previous(member);
    if (!current || !previous) return false;
    bool same = false;
    dispatch_family<S>(member.family(), [&]<class F>() {
      using A = typename F::Answer;
      const A *cur = current->first->answer_at(current->second).template downcast<A>();
      const A *prev = previous->first->answer_at(previous->second).template downcast<A>();
      same = cur && prev && F::answers_equal(*prev, *cur);
    });
    if (!same) return false;
  }
  for (const auto &entry : scc.node_state) {
    if (entry.second.kind != SccNodeStateKind::Done) return false;
    if (member_published(solver, entry.first)) return false;
  }
  return true;
}

template <class S> void report_non_convergent_members(Scc &scc) {
  const bool details = detail::fixpoint_details_enabled();
  const SccAnswers &answers = scc.iteration_state.answers;
  for (auto &[scc_member, scc_state] : scc.node_state) {
    // Plain references: a structured binding cannot be captured by every supported compiler.
    const auto &member = scc_member;
    auto &state = scc_state;
    if (!scc.iteration_state.previous_reads.contains(member)) continue;
    if (state.kind != SccNodeStateKind::Done) continue;
    if (!state.errors())
      TORVANE_FATAL("a final non-convergent SCC member must have collected errors");
    auto current = answers.find_current(member);
    if (!current) TORVANE_FATAL("Done SCC node must have a current answer");
    auto previous = answers.find_previous(member);
    const AnyAnswer &current_any = current->first->answer_at(current->second);
    const AnyAnswer *previous_any =
        previous ? &previous->first->answer_at(previous->second) : nullptr;
    dispatch_family<S>(member.family(), [&]<class F>() {
      using A = typename F::Answer;
      const A *cur = current_any.template downcast<A>();
      const A *prev = previous_any ? previous_any->template downcast<A>() : nullptr;
      if (cur && prev && F::answers_equal(*prev, *cur)) return;
      if (!cur) TORVANE_FATAL("report_non_convergent_member: type mismatch");
      std::string message =
          detail::non_convergence_message(std::is_same_v<A, TypeInfo>, F::display_answer(*cur));
      std::vector<std::string> detail_lines;
      if (details) {
        if (previous_any && !prev) {
          TORVANE_FATAL("report_non_convergent_member: previous answer type mismatch");
        }
        std::optional<std::string> prev_debug;
        if (prev) prev_debug = F::debug_answer(*prev);
        detail_lines = detail::fixpoint_detail_lines(member, F::kAnswerTypeName, prev_debug,
                                                     F::debug_answer(*cur));
      }
      const AnswersBase &module = member.module();
      state.errors()
          ->builder(module.key_range(member.key()), ErrorKind::NonConvergentRecursion, message)
          .with_details(std::move(detail_lines))
          .emit();
    });
  }
}

// A reservation made by a commit; publishes or rolls back its slot exactly once.
template <class S> class ReservedSlot {
public:
  using M = typename S::ModuleAnswers;
  ReservedSlot(const S &solver, CalcId calc, std::shared_ptr<const M> retained,
               std::optional<error::ErrorCollector> errors, std::optional<TraceSideEffects> traces)
      : solver_(&solver), calc_(calc), retained_(std::move(retained)), errors_(std::move(errors)),
        traces_(std::move(traces)) {}
  ReservedSlot(ReservedSlot &&o) noexcept
      : solver_(std::exchange(o.solver_, nullptr)), calc_(o.calc_),
        retained_(std::move(o.retained_)), errors_(std::move(o.errors_)),
        traces_(std::move(o.traces_)) {}
  ReservedSlot(const ReservedSlot &) = delete;
  ~ReservedSlot() {
    if (!solver_) return;
    // Still pending: roll the reservation back so that the key can be solved again. A key of
    // another module is rolled back in the answers the commit reserved it in, never in this
    // module's table.
    const M *owner = retained_.get();
    if (owner == nullptr) {
      if (!calc_.same_module(solver_->answers())) detail::reservation_without_answers();
      owner = &solver_->answers();
    }
    dispatch_family<S>(calc_.family(), [&]<class F>() {
      F::slot(*owner, Idx<typename F::Key>::new_(calc_.idx())).rollback_reserved_if_pending();
    });
  }

  // Publishes the reserved answer with its errors and traces into the member's module.
  void publish() {
    MemberOwner<S> owner = member_owner(*solver_, calc_);
    if (owner.kind == TargetAnswersKind::Solved) {
      errors_.reset();
      traces_.reset();
      return;
    }
    if (owner.kind == TargetAnswersKind::Missing) return;
    dispatch_family<S>(calc_.family(), [&]<class F>() {
      publish_reserved<F>(*owner.answers, Idx<typename F::Key>::new_(calc_.idx()),
                          std::move(errors_), std::move(traces_));
    });
    errors_.reset();
    traces_.reset();
  }
  // Drops the errors and traces (an abandoned commit publishes answers without them).
  void take_payload() {
    errors_.reset();
    traces_.reset();
  }

private:
  const S *solver_;
  CalcId calc_;
  std::shared_ptr<const M> retained_;
  std::optional<error::ErrorCollector> errors_;
  std::optional<TraceSideEffects> traces_;
};

// Holds a commit's reservations; if dropped before every one was published (a failure during
// the commit), publishes each remaining one, last first, without its errors and traces.
template <class S> class SccReservationGuard {
public:
  SccReservationGuard() = default;
  SccReservationGuard(const SccReservationGuard &) = delete;
  ~SccReservationGuard() {
    while (!slots_.empty()) {
      slots_.back().take_payload();
      slots_.back().publish();
      slots_.pop_back();
    }
  }
  void reserve(size_t n) { slots_.reserve(n); }
  void push(ReservedSlot<S> slot) { slots_.push_back(std::move(slot)); }
  // Publishes every reservation, the last reserved (greatest `CalcId`) first.
  void publish_all() {
    while (!slots_.empty()) {
      slots_.back().publish();
      slots_.pop_back();
    }
  }

private:
  std::vector<ReservedSlot<S>> slots_;
};

// `unsettled`: the group's passes ended without settling; each module holding members notes
// them as one group (`AnswersState::note_unsettled_group`).
template <class S> void commit_scc(const S &solver, Scc scc, bool unsettled) {
  using M = typename S::ModuleAnswers;
  std::vector<detail::FinalAnswer> finals = detail::into_final_answers(scc);
  std::vector<std::pair<const M *, std::vector<AnyIdx>>> noted;
  auto note = [&](const M &owner, const CalcId &calc) {
    if (!unsettled) return;
    auto it =
        std::find_if(noted.begin(), noted.end(), [&](const auto &n) { return n.first == &owner; });
    if (it == noted.end()) {
      noted.emplace_back(&owner, std::vector<AnyIdx>{});
      it = std::prev(noted.end());
    }
    it->second.push_back(AnyIdx{calc.family(), calc.idx()});
  };
  // Modules found for the members, kept alive until their groups are noted.
  std::vector<std::shared_ptr<const M>> owners;
  SccReservationGuard<S> guard;
  guard.reserve(finals.size());
  const bool counting = SolveCounts::on();
  std::vector<SolveCounts::GroupMember> counted;
  if (counting) [[unlikely]]
    counted.reserve(finals.size());
  auto count = [&](const CalcId &calc, bool kept) {
    if (!counting) return;
    dispatch_family<S>(calc.family(), [&]<class F>() {
      counted.push_back({calc.module_ptr(), calc.key(), F::kName, kept});
    });
  };
  for (detail::FinalAnswer &f : finals) {
    const CalcId calc = f.calc;
    MemberOwner<S> found = member_owner(solver, calc);
    if (found.kind != TargetAnswersKind::Found) {
      count(calc, false);
      continue; // dropped with its payload
    }
    const M *owner = found.answers;
    std::shared_ptr<const M> retained = std::move(found.retained);
    const bool same = retained == nullptr;
    if (unsettled && !same) owners.push_back(retained);
    note(*owner, calc);
    bool reserved = false;
    dispatch_family<S>(calc.family(), [&]<class F>() {
      using A = typename F::Answer;
      std::optional<AnswerBox<A>> box = f.answer.template take<A>();
      if (!box) {
        if (same) TORVANE_FATAL("reserve_same_module: type mismatch in batch commit");
        TORVANE_FATAL("Answers::reserve_typed: type mismatch: {}", f.answer.debug());
      }
      reserved = F::slot(*owner, Idx<typename F::Key>::new_(calc.idx())).reserve(std::move(*box));
    });
    count(calc, reserved);
    if (!reserved) continue; // another writer published the key first
    guard.push(ReservedSlot<S>(solver, calc, std::move(retained), std::move(f.errors),
                               std::move(f.traces)));
  }
  // Noted before the answers are published: whoever reads a member's answer and then the
  // groups finds the member there.
  for (auto &[owner, members] : noted) owner->note_unsettled_group(std::move(members));
  guard.publish_all();
  if (counting) [[unlikely]]
    SolveCounts::note_group_commit(counted);
}

template <class S> void iterative_resolve_scc(const S &solver, Scc scc) {
  if (scc.driver_active) TORVANE_FATAL("iterative SCC already has a driver");
  scc.driver_active = true;
  const uint64_t token = scc.ownership_token;
  const bool counting = SolveCounts::on();
  const auto drive_start = counting || group_dump_threshold() != 0
                               ? std::chrono::steady_clock::now()
                               : std::chrono::steady_clock::time_point{};
  // Members that need no calculation leave the group in the first pass, so a group whose
  // other driver ended first costs this one little more than the wait.
  DrivenGroups::Claim claim = claim_driven_group(solver.thread_state(), scc);
  const auto claimed =
      counting ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  std::vector<SolveCounts::GroupDrive::Pass> pass_times;
  auto pass_start = claimed;
  scc.reset_for_cold_start();
  uint32_t demotions = 0;
  uint32_t cold_restarts = 0;
  uint32_t discovery_passes = 0;
  uint32_t passes_driven = 0;
  bool repeat_skipped = false;
  CalcStack &stack = solver.thread_state().calc_stack();
  for (;;) {
    {
      AnswerScope scope;
      S driving = solver.with_answer_scope(scope);
      stack.scc_stack().borrow_mut()->push_back(std::move(scc));
      for (;;) {
        std::optional<CalcId> next;
        {
          auto groups = stack.scc_stack().borrow_mut();
          if (groups->empty())
            TORVANE_FATAL("iterative SCC disappeared while its driver was active");
          next = groups->back().first_fresh_member();
        }
        if (!next) break;
        drive_member(driving, *next, scope);
        bool calculated_nothing;
        {
          auto groups = stack.scc_stack().borrow();
          calculated_nothing = false;
          if (!groups->empty()) {
            auto it = groups->back().node_state.find(*next);
            calculated_nothing =
                it != groups->back().node_state.end() && it->second.kind == SccNodeStateKind::Fresh;
          }
        }
        if (calculated_nothing) {
          // Its answer needed no calculation (published meanwhile, or its module is solved):
          // it leaves the group.
          auto groups = stack.scc_stack().borrow_mut();
          if (groups->empty())
            TORVANE_FATAL("no iterating SCC for a Fresh member after a no-op drive");
          groups->back().remove_member(*next);
        }
      }
      auto groups = stack.scc_stack().borrow_mut();
      if (groups->empty()) TORVANE_FATAL("iterative SCC disappeared while its driver was active");
      Scc &top = groups->back();
      if (!top.driver_active || top.ownership_token != token) return; // abandoned: merged away
      if (stack.len() > top.anchor_position) {
        // It grew below this driver: whoever pops its new anchor drives it.
        top.driver_active = false;
        return;
      }
      scc = std::move(top);
      groups->pop_back();
    } // the pass's scope and driving context end here
    ++passes_driven;
    SccIterationState &it = scc.iteration_state;
    if (counting) [[unlikely]] {
      const auto now = std::chrono::steady_clock::now();
      pass_times.push_back(
          {static_cast<uint64_t>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(now - pass_start).count()),
           it.discovering, it.answers.merged});
      pass_start = now;
    }
    if (it.answers.merged) {
      if (demotions == detail::kDemotionLimit) {
        TORVANE_FATAL("iterative_resolve_scc: SCC {} exceeded {} demotions; likely infinite "
                      "membership expansion",
                      scc.detected_at.debug(), detail::kDemotionLimit);
      }
      ++demotions;
      // Another state's driver that meets a member found in this pass waits for this one.
      extend_driven_group(claim, scc);
      // The members found in this pass are reached from the answers the group has now; more
      // may be reached from theirs. Passes that start from the answers before them look for
      // those until one finds none, and only then do the counted passes start.
      const uint32_t next = std::clamp(it.iteration + 1, uint32_t{2}, detail::kLastPass);
      if (scc.start_discovery_pass(next)) {
        ++discovery_passes;
        continue;
      }
      scc.reset_for_cold_start();
      ++cold_restarts;
      continue;
    }
    if (it.discovering) {
      // A pass that found nobody new: the group is whole.
      scc.reset_for_cold_start();
      ++cold_restarts;
      continue;
    }
    const uint32_t n = it.iteration;
    if (n >= 2 && !it.changed) break;
    if (n >= detail::kLastPass && !(it.widened && n < detail::kLastWidenedPass)) break;
    if (n >= 2 && next_pass_repeats(solver, scc)) {
      // The next pass would change nothing: the group settles with this pass's answers.
      repeat_skipped = true;
      break;
    }
    it.answers.previous = {std::move(it.answers.current.front())};
    it.answers.current = {std::make_shared<AnswerGeneration>(scc.node_state.size())};
    scc.advance_states();
    it.iteration = n + 1;
    it.changed = false;
    it.widened = false;
    it.placeholder_cuts = false;
    it.previous_reads = {};
  }
  if (counting) [[unlikely]] {
    SolveCounts::note_group_drive(SolveCounts::GroupDrive{
        scc.detected_at.debug(), scc.node_state.size(), scc.iteration_state.iteration,
        passes_driven, cold_restarts, discovery_passes,
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - drive_start)
                                  .count()),
        repeat_skipped,
        static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(claimed - drive_start).count()),
        std::move(pass_times)});
  }
  if (const size_t dump = group_dump_threshold(); dump != 0 && scc.node_state.size() >= dump)
      [[unlikely]] {
    fmt::print(stderr, "{}", describe_group(scc, drive_start));
  }
  if (scc.iteration_state.iteration >= detail::kLastPass) report_non_convergent_members<S>(scc);
  // Still changing in its last pass (a settled group stops on a pass that changed nothing).
  const bool still_changing = scc.iteration_state.changed && !repeat_skipped;
  bool widened_to_classes = false;
  for (const auto &[head, how] : scc.iteration_state.widened_heads) {
    widened_to_classes = widened_to_classes || how == HeadWidening::ClassForm;
  }
  commit_scc(solver, std::move(scc), still_changing || widened_to_classes);
}

} // namespace torvane::alt
