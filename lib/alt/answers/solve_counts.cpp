/*
 * Tallies solver work in one process-wide table under one mutex. The note_ functions bump running
 * totals, and those that name a key also raise that key's solve count; totals() copies the running
 * figures and derives the per-key ones from the map, and summary() turns that copy into text. The
 * note_ functions do not test the on/off flag themselves, so checking on() first is up to the
 * caller.
 */
#include "lib/alt/answers/solve_counts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <tuple>

namespace torvane::alt {

// Constant-initialised, so the flag already reads false while other static objects are being
// constructed.
constinit std::atomic<bool> SolveCounts::on_{false};

namespace {

// A key by text, so that answers rebuilt at a reused address never share an entry.
struct KeyName {
  std::string module;
  std::string path;
  uint8_t family;
  uint32_t idx;
  // The path takes part in the order, so two modules that share a name but not a path keep
  // separate entries.
  friend bool operator<(const KeyName &a, const KeyName &b) {
    return std::tie(a.module, a.path, a.family, a.idx) <
           std::tie(b.module, b.path, b.family, b.idx);
  }
};

struct KeyEntry {
  uint32_t solves = 0;
  std::string family;
};

// The mutex guards both the totals and the key map; hold it for every access to either.
struct Table {
  std::mutex mutex;
  SolveCounts::Totals totals;
  std::map<KeyName, KeyEntry> keys;
};

// Built on first use and never destroyed, so a worker still running at exit finds it.
Table &table() {
  // A local static is initialised once even when several threads make the first call together.
  static Table *t = new Table();
  return *t;
}

KeyName key_name(const AnswersBase &module, AnyIdx key) {
  return KeyName{fmt::format("{}", module.module_name()), fmt::format("{}", module.module_path()),
                 key.family, key.idx};
}

// Counts one more solve of the key; returns the solves before this one.
uint32_t count_solve(Table &t, const AnswersBase &module, AnyIdx key, std::string_view family) {
  // The caller must hold the table's mutex. A key seen for the first time gets an entry with zero
  // solves here, so the function returns 0 for it and 1 for the next solve.
  KeyEntry &entry = t.keys[key_name(module, key)];
  if (entry.family.empty()) entry.family = family;
  return entry.solves++;
}

// The map yields names in ascending order and the stable sort keeps that order among equal counts:
// a=2, b=5, c=2 comes out as b, a, c.
std::vector<SolveCounts::Tally> by_largest(const std::map<std::string, uint64_t> &counts) {
  std::vector<SolveCounts::Tally> out;
  out.reserve(counts.size());
  for (const auto &[name, keys] : counts) out.push_back({name, keys});
  std::stable_sort(out.begin(), out.end(),
                   [](const auto &a, const auto &b) { return a.keys > b.keys; });
  return out;
}

std::string tally_line(std::string_view what, const std::vector<SolveCounts::Tally> &tallies) {
  constexpr size_t kShown = 10;
  std::string line = fmt::format("solve counts: solved again by {}:", what);
  for (size_t i = 0; i < tallies.size() && i < kShown; ++i) {
    line += fmt::format(" {} {}", tallies[i].name, tallies[i].keys);
  }
  // With 13 tallies, ten are listed and the line ends in "(+3 more)".
  if (tallies.size() > kShown) line += fmt::format(" (+{} more)", tallies.size() - kShown);
  return line;
}

} // namespace

bool diagnostic_switch_on(const char *name) {
  const char *v = std::getenv(name);
  if (v == nullptr) return false;
  std::string_view s(v);
  // Only the exact text "0" counts as off besides empty, so "false" or "00" switches the
  // diagnostic on.
  return !(s.empty() || s == "0");
}

void SolveCounts::enable_from_environment() {
  // Since the choice is cached, a later call puts it back over whatever set_for_testing stored.
  static const bool enabled = diagnostic_switch_on("TORVANE_SOLVE_COUNTS");
  // Written only when it changes, so runs after the first store nothing a worker may read.
  if (on_.load(std::memory_order_relaxed) != enabled) on_.store(enabled, std::memory_order_relaxed);
}

void SolveCounts::set_for_testing(bool enabled) { on_.store(enabled, std::memory_order_relaxed); }

void SolveCounts::note_calculation(CalcKind kind) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  switch (kind) {
  case CalcKind::Plain:
    ++t.totals.plain_calculations;
    return;
  // Counted in both totals, so the second is a subset of the first: three Plain and two
  // PlainUnderGroup calls give 5 plain, 2 under a group.
  case CalcKind::PlainUnderGroup:
    ++t.totals.plain_calculations;
    ++t.totals.under_group_calculations;
    return;
  case CalcKind::Detection:
    ++t.totals.detection_calculations;
    return;
  case CalcKind::GroupPass:
    ++t.totals.group_pass_calculations;
    return;
  }
}

void SolveCounts::note_published(const AnswersBase &module, AnyIdx key, std::string_view family,
                                 bool won) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  ++(won ? t.totals.publications_won : t.totals.publications_lost);
  // A lost publication still counts as a solve, so one key won once and lost once shows up as
  // solved twice.
  count_solve(t, module, key, family);
}

void SolveCounts::note_group_commit(std::span<const GroupMember> members) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  ++t.totals.group_commits;
  bool again = false;
  for (const GroupMember &m : members) {
    ++(m.kept ? t.totals.group_members_kept : t.totals.group_members_dropped);
    // Runs for every member, kept or dropped, with no early exit once `again` is set, because each
    // member's own count must rise.
    if (count_solve(t, *m.module, m.key, m.family) != 0) again = true;
  }
  // Rises at most once per commit, however many of its members had been solved before.
  if (again) ++t.totals.groups_solved_again;
}

// Raises a total only; no key is named, so no solve count moves.
void SolveCounts::note_reserved_lost() {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  ++t.totals.reserved_lost;
}

void SolveCounts::note_member_kept(bool kept) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  ++(kept ? t.totals.members_kept : t.totals.members_kept_not);
}

void SolveCounts::note_wait_refused() {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  ++t.totals.waits_refused;
}

void SolveCounts::note_claim_wait(uint64_t nanos) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  ++t.totals.claim_waits;
  t.totals.claim_wait_nanos += nanos;
}

void SolveCounts::note_group_drive(GroupDrive drive) {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  ++t.totals.group_drives;
  std::vector<GroupDrive> &longest = t.totals.longest_drives;
  // The list is kept longest first, so this finds the first shorter drive; a tie goes after the
  // drives already there. With 9, 7, 5, 3, 1 stored, a drive of 6 lands before 5 and the 1 is
  // dropped below.
  auto at = std::find_if(longest.begin(), longest.end(),
                         [&](const GroupDrive &d) { return d.nanos < drive.nanos; });
  // A full list with nothing shorter in it stays as it is.
  if (at == longest.end() && longest.size() >= kLongestDrives) return;
  longest.insert(at, std::move(drive));
  if (longest.size() > kLongestDrives) longest.pop_back();
}

SolveCounts::Totals SolveCounts::totals() {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  // The per-key figures are added to this copy and never to the table, so repeated calls do not
  // add them up twice.
  Totals out = t.totals;
  std::map<std::string, uint64_t> families;
  std::map<std::string, uint64_t> modules;
  for (const auto &[name, entry] : t.keys) {
    if (entry.solves == 0) continue;
    ++out.keys_solved;
    if (entry.solves < 2) continue;
    ++out.keys_solved_again;
    ++families[entry.family];
    // Grouped by name alone, so modules with the same name but different paths are pooled here.
    ++modules[name.module];
  }
  out.again_by_family = by_largest(families);
  out.again_by_module = by_largest(modules);
  return out;
}

// Clears the figures but leaves the on/off flag as it was.
void SolveCounts::reset() {
  Table &t = table();
  std::lock_guard lock(t.mutex);
  t.totals = Totals{};
  t.keys.clear();
}

std::string SolveCounts::summary() {
  // totals() takes and releases the mutex itself, so the formatting below works on a snapshot
  // without blocking the hooks. Holding the mutex here would deadlock, as it is not recursive.
  const Totals t = totals();
  std::string out;
  out += fmt::format("solve counts: calculations {} plain ({} under a group, {} waits refused), {} "
                     "finding groups, {} in group passes ({} members kept from the pass before, "
                     "{} tried)\n",
                     t.plain_calculations, t.under_group_calculations, t.waits_refused,
                     t.detection_calculations, t.group_pass_calculations, t.members_kept,
                     t.members_kept + t.members_kept_not);
  out += fmt::format("solve counts: keys solved {}, solved more than once {}, groups solved more "
                     "than once {}\n",
                     t.keys_solved, t.keys_solved_again, t.groups_solved_again);
  out += fmt::format("solve counts: answers discarded {} (publications lost {}, group members "
                     "dropped {}, reservations lost {}); publications won {}, group commits {} "
                     "keeping {} members\n",
                     t.publications_lost + t.group_members_dropped + t.reserved_lost,
                     t.publications_lost, t.group_members_dropped, t.reserved_lost,
                     t.publications_won, t.group_commits, t.group_members_kept);
  // Both tallies are empty when no key was solved twice, so their lines are left out.
  if (t.keys_solved_again != 0) {
    out += tally_line("family", t.again_by_family) + "\n";
    out += tally_line("module", t.again_by_module) + "\n";
  }
  out += fmt::format("solve counts: claim waits {} ({:.2f} s waiting), group drives {}\n",
                     t.claim_waits, static_cast<double>(t.claim_wait_nanos) / 1e9, t.group_drives);
  for (const GroupDrive &d : t.longest_drives) {
    out += fmt::format("solve counts: group drive {:.2f} s ({:.2f} s claiming), {} members, {} "
                       "passes ({} driven), {} cold restarts, {} discovery passes, {} repeat "
                       "skipped, found at {}\n",
                       static_cast<double>(d.nanos) / 1e9, static_cast<double>(d.claim_nanos) / 1e9,
                       d.members, d.passes, d.passes_driven, d.cold_restarts, d.discovery_passes,
                       d.repeat_skipped ? 1 : 0, d.at);
    if (d.pass_times.empty()) continue;
    out += "solve counts:   its passes in ms (d: looking for members, +: found some):";
    for (const GroupDrive::Pass &pass : d.pass_times) {
      // A pass of 12,500,000 ns that looked for members and found some prints as "d12.5+".
      out += fmt::format(" {}{:.1f}{}", pass.discovery ? "d" : "",
                         static_cast<double>(pass.nanos) / 1e6, pass.grew ? "+" : "");
    }
    out += "\n";
  }
  return out;
}

} // namespace torvane::alt
