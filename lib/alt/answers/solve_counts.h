// Debug tallies of how often each key is solved and published, to tell whether workers repeat
// each other's work: a key solved twice, a group committed again, an answer dropped because
// another writer got there first. Off unless `TORVANE_SOLVE_COUNTS` is set (to anything but
// empty or 0) when a run starts; then every run prints the tallies so far to standard error at
// its end.
//
// PERFORMANCE WARNING: when off, each hook is one relaxed load of a flag that never changes
// during a run (a plain load) and one predictable branch. When on, every hook takes one
// process-wide lock: the figures are for reading, not for timing.

#pragma once

#include "lib/alt/answers/calc_id.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::alt {

// Whether the environment variable `name`, a diagnostic switch, is set to anything but empty or
// "0".
bool diagnostic_switch_on(const char *name);

class SolveCounts {
public:
  // What one calculation of a key was for.
  enum class CalcKind : uint8_t {
    // Outside any group: its answer is published.
    Plain,
    // As Plain, but reached from a group being found or driven.
    PlainUnderGroup,
    // The pass that found a group: its answer only seeds the group and is thrown away.
    Detection,
    // One pass of a group's fixpoint driver.
    GroupPass,
  };

  // One member of a group commit; `kept` is false when its slot was published by somebody
  // else first, or its module was already solved, so the group's answer was dropped.
  struct GroupMember {
    const AnswersBase *module;
    AnyIdx key;
    std::string_view family;
    bool kept;
  };

  // One call of a group's fixpoint driver that ended in a commit: where the group was found,
  // its size at the commit, the passes of its last cold start and of all of them, how often it
  // grew and started cold again, and how long the call took (waiting for another driver
  // included).
  struct GroupDrive {
    std::string at;
    uint64_t members = 0;
    uint32_t passes = 0;
    uint32_t passes_driven = 0;
    uint32_t cold_restarts = 0;
    // Passes that only looked for members the group lacked.
    uint32_t discovery_passes = 0;
    uint64_t nanos = 0;
    // Whether the drive stopped before a pass found to repeat the one before it.
    bool repeat_skipped = false;
    // Of `nanos`, the wait for the claim on the group (another state driving some of it).
    uint64_t claim_nanos = 0;
    // Each pass in order: how long it took, whether it only looked for members, whether it
    // found some (the group then grew).
    struct Pass {
      uint64_t nanos = 0;
      bool discovery = false;
      bool grew = false;
    };
    std::vector<Pass> pass_times;
  };
  // A repeated-key tally by family or by module name.
  struct Tally {
    std::string name;
    uint64_t keys = 0;
  };

  struct Totals {
    uint64_t plain_calculations = 0;
    // Of the plain ones, those reached from a group being found or driven.
    uint64_t under_group_calculations = 0;
    // Waits for another state's claim not made because they would close a chain of waits.
    uint64_t waits_refused = 0;
    // Waits for another state's claim to end, and the time spent in them (the waiting state's
    // thread does nothing meanwhile).
    uint64_t claim_waits = 0;
    uint64_t claim_wait_nanos = 0;
    uint64_t detection_calculations = 0;
    uint64_t group_pass_calculations = 0;
    // Members of a driven pass whose answer of the pass before was kept (their reads all gave
    // the same answers again), and those whose reads were made again but one differed.
    uint64_t members_kept = 0;
    uint64_t members_kept_not = 0;
    uint64_t publications_won = 0;
    uint64_t publications_lost = 0;
    uint64_t group_commits = 0;
    uint64_t group_members_kept = 0;
    uint64_t group_members_dropped = 0;
    uint64_t reserved_lost = 0;
    uint64_t keys_solved = 0;
    uint64_t keys_solved_again = 0;
    uint64_t groups_solved_again = 0;
    // Keys solved more than once, largest first (ties by name).
    std::vector<Tally> again_by_family;
    std::vector<Tally> again_by_module;
    // The longest driver calls, longest first (at most `kLongestDrives`). While one state
    // drives a group, every other state that needs one of its keys waits on the claim, so
    // these are the stretches where a big cycle can keep one worker busy and the rest idle.
    std::vector<GroupDrive> longest_drives;
    uint64_t group_drives = 0;
  };
  static constexpr size_t kLongestDrives = 5;

  static bool on() { return on_.load(std::memory_order_relaxed); }
  // Reads the environment the first time only; later calls keep that choice.
  static void enable_from_environment();
  static void set_for_testing(bool enabled);

  static void note_calculation(CalcKind kind);
  // A key's answer offered for publication outside a group: `won` when it is the one kept.
  static void note_published(const AnswersBase &module, AnyIdx key, std::string_view family,
                             bool won);
  static void note_group_commit(std::span<const GroupMember> members);
  // A reserved group answer that found its slot published at publication time.
  static void note_reserved_lost();
  static void note_wait_refused();
  static void note_claim_wait(uint64_t nanos);
  // A member whose answer of the pass before was kept (`kept`), or not after all.
  static void note_member_kept(bool kept);
  static void note_group_drive(GroupDrive drive);

  static Totals totals();
  static void reset();
  // The totals as the lines printed at the end of a run.
  static std::string summary();

private:
  static std::atomic<bool> on_;
};

} // namespace torvane::alt
