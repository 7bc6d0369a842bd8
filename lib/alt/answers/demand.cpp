/*
 * Holds the out-of-line helpers of demand solving that take no answer type as a template
 * parameter. Most either end the process on a broken invariant or build diagnostic text. The main
 * data path hands a finished SCC over: the answers in its one generation are joined with the
 * errors and traces in its node states, giving one list to commit. The claim waits go through a
 * registry shared by the whole run, so every thread sees the same waits.
 */
#include "lib/alt/answers/demand.h"

#include "lib/alt/answers/driven_groups.h"

#include "util/check.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace torvane::alt {

namespace detail {

// The address of `state` names the waiter, so the matching `end_claim_wait` must get the same
// object, still at the same address.
bool begin_claim_wait(const ThreadState &state, const void *owner) {
  return DrivenGroups::run_wide().begin_wait(&state, owner);
}

void end_claim_wait(const ThreadState &state) { DrivenGroups::run_wide().end_wait(&state); }

// The text goes in as an argument, not as the format string, so braces in it print unchanged.
void downcast_failed(std::string_view message) { TORVANE_FATAL("{}", message); }

void never_recursive_unwound(std::string_view family) {
  // The family by its key type's own name, without the namespaces of its debug form.
  const size_t colon = family.rfind("::");
  // Adding 2 skips both colons: `binding::Key` becomes `Key`, and a name without `::` stays whole.
  if (colon != std::string_view::npos) family.remove_prefix(colon + 2);
  TORVANE_UNREACHABLE("{} should never be recursive", family);
}

// Returns normally after emitting, so stopping the descent is left to the caller.
void report_depth_limit(error::ErrorCollector &errors, py::TextRange range, uint32_t limit) {
  errors
      .report(range, ErrorKind::InternalError,
              "Recursion depth limit ({}) exceeded; possible stack overflow prevented", limit)
      .emit();
}

// `metadata_ranges` must be sorted by start for the binary search. With ranges 10-30 and 40-60, a
// key at 45-50 lies within the second and gets a collector; one at 45-70 runs past its end and
// gets none.
std::optional<error::ErrorCollector>
retain_metadata_errors_within(std::span<const py::TextRange> metadata_ranges, py::TextRange range,
                              error::ErrorCollector &errors) {
  // The last metadata range starting at or before the key's range; only that one is tested.
  auto after =
      std::upper_bound(metadata_ranges.begin(), metadata_ranges.end(), range.start,
                       [](uint32_t start, const py::TextRange &r) { return start < r.start; });
  // Both early returns come before `take_errors`, so on none the caller's errors are untouched.
  if (after == metadata_ranges.begin()) return std::nullopt;
  const py::TextRange &candidate = *(after - 1);
  if (candidate.end < range.end) return std::nullopt;
  auto kept = error::ErrorCollector::local(errors.module(), error::ErrorStyle::Delayed);
  // From here `errors` is drained: name errors move to the returned collector, and the others are
  // dropped with `all`.
  std::vector<error::Error> all = errors.take_errors();
  std::vector<error::Error> names;
  for (error::Error &e : all) {
    if (e.error_kind() == ErrorKind::UnboundName || e.error_kind() == ErrorKind::UnknownName) {
      names.push_back(std::move(e));
    }
  }
  kept.append_if(names, [] { return true; });
  return kept;
}

bool fixpoint_details_enabled() {
  // The switch is read once, on the first call; later changes to it have no effect in this
  // process.
  static const bool enabled = diagnostic_switch_on("TORVANE_FIXPOINT_DETAILS");
  return enabled;
}

bool kept_answers_checked() {
  static const bool enabled = diagnostic_switch_on("TORVANE_CHECK_KEPT_ANSWERS");
  return enabled;
}

void kept_answer_differs(const CalcId &calc, const std::string &how) {
  TORVANE_FATAL("the kept answer of {} differs from its calculation ({})", calc.display(), how);
}

void cross_module_drive_failed(const CalcId &c) {
  TORVANE_FATAL("drive_member: cross-module driving failed for {}. The target module's Answers "
                "may not be loaded.",
                c.display());
}

void reservation_without_answers() {
  TORVANE_FATAL("cross-module reservation must retain its Answers");
}

// Consumes the SCC's answers, errors and traces, so it can run only once per SCC, after every
// member is done.
std::vector<FinalAnswer> into_final_answers(Scc &scc) {
  SccAnswers &answers = scc.iteration_state.answers;
  if (answers.merged || answers.current.size() != 1) {
    TORVANE_FATAL("cannot commit SCC answers that require a cold restart");
  }
  // The lists are emptied before the count is checked, since a reference left in them would count
  // as a reader. `take_all` then empties a generation that nobody else holds.
  GenerationRef generation = std::move(answers.current.front());
  answers.current.clear();
  answers.previous.clear();
  scc.iteration_state.previous_reads = {};
  if (generation.use_count() != 1)
    TORVANE_FATAL("completed SCC generation still has active readers");
  auto [slot_of, list] = generation->take_all();
  if (slot_of.size() != scc.node_state.size()) {
    TORVANE_FATAL("SCC node state and answer generation must have identical members");
  }
  std::vector<FinalAnswer> out;
  out.reserve(slot_of.size());
  // The members in `CalcId` order, each with its slot: with as many slots as members, every
  // member having one means both list the same keys.
  for (auto &[member, state] : scc.node_state) {
    // Slots need not follow member order: if a, b, c have slots 1, 2, 0, the output is `list[1]`,
    // `list[2]`, `list[0]`.
    const size_t *slot = slot_of.get(member);
    if (slot == nullptr) {
      TORVANE_FATAL("SCC node and answer generation must have identical members");
    }
    if (state.kind != SccNodeStateKind::Done) {
      TORVANE_FATAL("SCC node {} is {} when collecting final answers", member.display(),
                    state.debug());
    }
    AnyAnswer &answer = list[*slot];
    if (answer.empty()) TORVANE_FATAL("answer generation index must identify one answer");
    out.push_back(FinalAnswer{member, std::move(answer), state.take_errors(), state.take_traces()});
  }
  return out;
}

std::string non_convergence_message(bool is_type, const std::string &answer) {
  return fmt::format("Fixpoint iteration did not converge. Inferred {} `{}`. Adding annotations "
                     "may help.",
                     is_type ? "type" : "result", answer);
}

// Returns the lines without printing them; each carries the same prefix, so they can be picked out
// of mixed output.
std::vector<std::string> fixpoint_detail_lines(const CalcId &member, std::string_view answer_type,
                                               const std::optional<std::string> &previous,
                                               const std::string &current) {
  const AnswersBase &m = member.module();
  return {
      fmt::format("[TORVANE_FIXPOINT_DETAILS] key={} key_idx={}", m.debug_any_idx(member.key()),
                  m.debug_idx(member.key())),
      fmt::format("[TORVANE_FIXPOINT_DETAILS] module={} path={}", m.module_name(), m.module_path()),
      fmt::format("[TORVANE_FIXPOINT_DETAILS] binding={}", m.debug_binding(member.key())),
      fmt::format("[TORVANE_FIXPOINT_DETAILS] answer_type={}", answer_type),
      fmt::format("[TORVANE_FIXPOINT_DETAILS] previous={}", previous ? *previous : "<none>"),
      fmt::format("[TORVANE_FIXPOINT_DETAILS] current={}", current),
  };
}

} // namespace detail

} // namespace torvane::alt
