/*
 * Compares a run's diagnostics with the rows of a baseline file and turns diagnostics back into
 * rows. When reading, apply_baseline loads the file, apply_baseline_index splits the shown list
 * and flags the rows that matched, and resolve reduces the outcome to a status, a stale count and
 * the rows to keep. Column-ordered matching rests on order: diagnostics are sorted by source
 * position, grouped by path and aligned with that path's rows. When writing, prepare_baseline_rows
 * brings a list into that order and baseline_rows converts a list as it stands.
 */
#include "lib/error/baseline.h"

#include "lib/error/internal/text.h"
#include "lib/error/legacy.h"
#include "util/fs.h"
#include "util/path.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <unordered_set>

namespace torvane::error {

namespace {

// Backslashes become slashes just as in normalize_baseline_path, because the two results are
// compared as strings. The path is not resolved against a base here, so it has to come in the form
// that the row paths get there.
std::string path_text(const Error &e) {
  std::string text = error_internal::lossy_utf8(e.module().path().as_path().native());
  for (char &c : text)
    if (c == '\\') c = '/';
  return text;
}

// Matching and writing both apply this test to neighbours in sorted order, so they agree on which
// diagnostics count as one.
bool same_spot(const Error &a, const Error &b) {
  return paths_equal(a.module().path().as_path().native(), b.module().path().as_path().native()) &&
         a.range() == b.range() && a.error_kind() == b.error_kind();
}

// Whether a file exists at `path`; unknown (an error other than "not found") counts as yes.
bool may_exist(const std::string &path) {
  // apply_baseline may drop a row whose file is gone, so only a definite absence answers no.
  // ENOTDIR is one: a parent of the path is not a directory. A permission error answers yes.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

// Where a shortest edit path between `a` and `b` crosses its middle (Myers' linear-space
// refinement): a forward and a backward search, one array of diagonals each, run until they
// overlap; none when they never do, which leaves the two sequences with nothing in common. The
// caller has trimmed any common prefix and suffix.
template <typename T>
std::optional<std::pair<size_t, size_t>> middle_split(std::span<const T> a, std::span<const T> b) {
  const auto n = static_cast<ptrdiff_t>(a.size());
  const auto m = static_cast<ptrdiff_t>(b.size());
  // Each search covers at most half of the longest edit script of n + m steps, rounded up. For n =
  // 3 and m = 2 this gives max_d = 3, offset = 3 and length = 8. Diagonal k sits at index offset +
  // k, with room at both ends for reading k - 1 and k + 1.
  const ptrdiff_t max_d = (n + m + 1) / 2;
  const ptrdiff_t offset = max_d;
  const ptrdiff_t length = 2 * max_d + 2;
  // The furthest x reached on each diagonal from the start, and from the end in the reversed
  // sequences (diagonal k there is diagonal delta - k here); -1 where no path has been.
  std::vector<ptrdiff_t> forward(static_cast<size_t>(length), -1);
  std::vector<ptrdiff_t> backward(static_cast<size_t>(length), -1);
  auto fw = [&](ptrdiff_t i) -> ptrdiff_t & { return forward[static_cast<size_t>(i)]; };
  auto bw = [&](ptrdiff_t i) -> ptrdiff_t & { return backward[static_cast<size_t>(i)]; };
  auto a_at = [&](ptrdiff_t i) -> const T & { return a[static_cast<size_t>(i)]; };
  auto b_at = [&](ptrdiff_t i) -> const T & { return b[static_cast<size_t>(i)]; };
  fw(offset + 1) = 0;
  bw(offset + 1) = 0;
  const ptrdiff_t delta = n - m;
  // If n - m is odd, the two paths first meet during a forward step, otherwise during a backward
  // step, so only one of the loops has to test for the overlap.
  const bool front = (delta % 2) != 0;
  // Diagonals that ran off the edit graph are not searched again.
  ptrdiff_t k1_start = 0, k1_end = 0, k2_start = 0, k2_end = 0;
  for (ptrdiff_t d = 0; d < max_d; ++d) {
    for (ptrdiff_t k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
      const ptrdiff_t i1 = offset + k1;
      // Extends the neighbour that got further: from diagonal k + 1 by a step in b, leaving x
      // unchanged, or from k - 1 by a step in a, making x one larger. At k = -d and k = d only one
      // neighbour qualifies.
      ptrdiff_t x1 =
          (k1 == -d || (k1 != d && fw(i1 - 1) < fw(i1 + 1))) ? fw(i1 + 1) : fw(i1 - 1) + 1;
      ptrdiff_t y1 = x1 - k1;
      while (x1 < n && y1 < m && a_at(x1) == b_at(y1)) {
        ++x1;
        ++y1;
      }
      fw(i1) = x1;
      if (x1 > n) {
        k1_end += 2;
      } else if (y1 > m) {
        k1_start += 2;
      } else if (front) {
        // bw counts elements from the end, so n - bw is a position from the start, and the paths
        // overlap once x1 reaches it. The range test is needed because delta can move the index
        // outside the array.
        const ptrdiff_t i2 = offset + delta - k1;
        if (i2 >= 0 && i2 < length && bw(i2) != -1 && x1 >= n - bw(i2)) {
          return std::pair{static_cast<size_t>(x1), static_cast<size_t>(y1)};
        }
      }
    }
    for (ptrdiff_t k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
      const ptrdiff_t i2 = offset + k2;
      ptrdiff_t x2 =
          (k2 == -d || (k2 != d && bw(i2 - 1) < bw(i2 + 1))) ? bw(i2 + 1) : bw(i2 - 1) + 1;
      ptrdiff_t y2 = x2 - k2;
      while (x2 < n && y2 < m && a_at(n - x2 - 1) == b_at(m - y2 - 1)) {
        ++x2;
        ++y2;
      }
      bw(i2) = x2;
      if (x2 > n) {
        k2_end += 2;
      } else if (y2 > m) {
        k2_start += 2;
      } else if (!front) {
        const ptrdiff_t i1 = offset + delta - k2;
        if (i1 >= 0 && i1 < length && fw(i1) != -1) {
          const ptrdiff_t x1 = fw(i1);
          const ptrdiff_t y1 = offset + x1 - i1;
          if (x1 >= n - x2) return std::pair{static_cast<size_t>(x1), static_cast<size_t>(y1)};
        }
      }
    }
  }
  return std::nullopt;
}

// Myers' diff over two sequences; marks the elements of the common subsequence it finds. It
// splits the problem where the shortest edit path crosses its middle instead of keeping every
// step's diagonals, so its memory stays linear in the input however far the sequences differ.
template <typename T>
void myers_match(std::span<const T> a, std::span<const T> b, std::vector<bool> &ma,
                 std::vector<bool> &mb, size_t a0, size_t b0) {
  // All marks are made in these two loops; splitting only goes on until common elements lie at an
  // end of a piece. a0 and b0 say where the pieces start in the full sequences that ma and mb
  // cover.
  while (!a.empty() && !b.empty() && a.front() == b.front()) {
    ma[a0] = mb[b0] = true;
    a = a.subspan(1);
    b = b.subspan(1);
    ++a0;
    ++b0;
  }
  while (!a.empty() && !b.empty() && a.back() == b.back()) {
    ma[a0 + a.size() - 1] = mb[b0 + b.size() - 1] = true;
    a = a.first(a.size() - 1);
    b = b.first(b.size() - 1);
  }
  if (a.empty() || b.empty()) return;
  // For rows A, B against diagnostics B, A the split is (2, 1). The left half, A, B against B,
  // marks B as a common suffix; the right half has no rows, so A stays unmatched on both sides.
  const std::optional<std::pair<size_t, size_t>> split = middle_split(a, b);
  if (!split) return;
  const auto [x, y] = *split;
  // A split at either end would hand the same problem on unchanged.
  if ((x == 0 && y == 0) || (x == a.size() && y == b.size())) return;
  myers_match(a.first(x), b.first(y), ma, mb, a0, b0);
  myers_match(a.subspan(x), b.subspan(y), ma, mb, a0 + x, b0 + y);
}

} // namespace

// Outside ConciseDescription a diagnostic is identified by its display column. The line is not in
// the key, so code moving up or down keeps it. BaselineIndex::new_ builds row keys by the same
// rule; change both together.
BaselineKey baseline_key_from_error(const Error &e, BaselineMatchingMode mode) {
  BaselineKey key;
  key.path = path_text(e);
  key.kind_name = std::string(to_name(e.error_kind()));
  if (mode == BaselineMatchingMode::ConciseDescription)
    key.detail = BaselineKey::ConciseDescription{e.msg_header()};
  else
    key.detail = BaselineKey::Column{e.display_range().start.column};
  return key;
}

void sort_by_source_position(std::vector<CollectedDiagnostic> &diagnostics) {
  struct Keyed {
    std::string path;
    CollectedDiagnostic d;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(diagnostics.size());
  for (const auto &d : diagnostics)
    keyed.push_back({error_internal::lossy_utf8(d.get().module().path().as_path().native()), d});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
    if (a.path != b.path) return a.path < b.path;
    const Error &x = a.d.get();
    const Error &y = b.d.get();
    if (x.range().start != y.range().start) return x.range().start < y.range().start;
    if (x.range().end != y.range().end) return x.range().end < y.range().end;
    return x.error_kind() < y.error_kind();
  });
  for (size_t i = 0; i < keyed.size(); ++i) diagnostics[i] = keyed[i].d;
}

// Only neighbours are joined: paths a, a, b, a give [0, 1], [2] and [3]. apply_baseline_index
// needs one group per path, since a second one would be aligned with the same rows again and
// overwrite their used flags.
std::vector<std::pair<std::string, std::vector<size_t>>>
group_by_path(std::span<const BaselineKey> keys) {
  std::vector<std::pair<std::string, std::vector<size_t>>> groups;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (groups.empty() || groups.back().first != keys[i].path) groups.push_back({keys[i].path, {}});
    groups.back().second.push_back(i);
  }
  return groups;
}

std::pair<std::vector<bool>, std::vector<bool>> align(std::span<const BaselineKey> rows,
                                                      std::span<const BaselineKey> diags) {
  std::vector<bool> mr(rows.size(), false), md(diags.size(), false);
  size_t pre = 0;
  while (pre < rows.size() && pre < diags.size() && rows[pre] == diags[pre]) {
    mr[pre] = md[pre] = true;
    ++pre;
  }
  size_t suf = 0;
  // Subtracting pre keeps an element from being matched from both ends. One row A against
  // diagnostics A, A has pre = 1 and no room left for a suffix, so the second diagnostic stays
  // unmatched.
  while (suf < rows.size() - pre && suf < diags.size() - pre &&
         rows[rows.size() - 1 - suf] == diags[diags.size() - 1 - suf]) {
    mr[rows.size() - 1 - suf] = md[diags.size() - 1 - suf] = true;
    ++suf;
  }
  myers_match(rows.subspan(pre, rows.size() - pre - suf),
              diags.subspan(pre, diags.size() - pre - suf), mr, md, pre, pre);
  return {std::move(mr), std::move(md)};
}

// The lookup decides how often a row may match. In a set, one row covers every diagnostic with its
// key, and duplicate rows are all flagged as used. With rows by path, each row pairs with at most
// one key, and the caller's list also ends up in source order.
std::vector<bool> apply_baseline_index(const BaselineIndex &index,
                                       std::vector<CollectedDiagnostic> &diagnostics,
                                       std::vector<CollectedDiagnostic> &baselined) {
  std::vector<bool> used(index.keys.size(), false);
  std::vector<bool> matched;
  std::vector<CollectedDiagnostic> below;
  if (const auto *set = std::get_if<BaselineIndex::Set>(&index.lookup)) {
    std::unordered_set<BaselineKey, BaselineKeyHash> hit;
    matched.resize(diagnostics.size());
    for (size_t i = 0; i < diagnostics.size(); ++i) {
      BaselineKey key = baseline_key_from_error(diagnostics[i].get(), index.mode);
      matched[i] = set->count(key) > 0;
      if (matched[i]) hit.insert(std::move(key));
    }
    for (size_t r = 0; r < index.keys.size(); ++r) used[r] = hit.count(index.keys[r]) > 0;
  } else {
    const auto &by_path = std::get<BaselineIndex::ByPath>(index.lookup);
    // Diagnostics under the threshold stored in the file take no part in the alignment. They stay
    // shown, placed after the others.
    if (by_path.min_severity) {
      std::vector<CollectedDiagnostic> kept;
      for (const auto &d : diagnostics)
        (d.severity < *by_path.min_severity ? below : kept).push_back(d);
      diagnostics = std::move(kept);
    }
    sort_by_source_position(diagnostics);
    // Diagnostics of one path, range and kind share a key.
    std::vector<BaselineKey> keys;
    // Two diagnostics on one spot and a third elsewhere give keys 0 and 1 and key_of = {0, 0, 1},
    // so a single row takes out the first two. This fits prepare_baseline_rows, which keeps just
    // one of such a pair.
    std::vector<size_t> key_of(diagnostics.size());
    for (size_t i = 0; i < diagnostics.size(); ++i) {
      if (i == 0 || !same_spot(diagnostics[i - 1].get(), diagnostics[i].get()))
        keys.push_back(baseline_key_from_error(diagnostics[i].get(), index.mode));
      key_of[i] = keys.size() - 1;
    }
    std::vector<bool> key_matched(keys.size(), false);
    for (auto &[path, positions] : group_by_path(keys)) {
      std::vector<size_t> row_ids;
      if (auto it = by_path.rows.find(path); it != by_path.rows.end()) row_ids = it->second;
      std::vector<BaselineKey> row_keys, group_keys;
      for (size_t r : row_ids) row_keys.push_back(index.keys[r]);
      for (size_t p : positions) group_keys.push_back(keys[p]);
      auto [rf, df] = align(row_keys, group_keys);
      for (size_t i = 0; i < row_ids.size(); ++i) used[row_ids[i]] = rf[i];
      for (size_t i = 0; i < positions.size(); ++i) key_matched[positions[i]] = df[i];
    }
    matched.resize(diagnostics.size());
    for (size_t i = 0; i < diagnostics.size(); ++i) matched[i] = key_matched[key_of[i]];
  }
  std::vector<CollectedDiagnostic> rest;
  for (size_t i = 0; i < diagnostics.size(); ++i)
    (matched[i] ? baselined : rest).push_back(diagnostics[i]);
  for (const auto &d : below) rest.push_back(d);
  diagnostics = std::move(rest);
  return used;
}

BaselineApplyResult apply_baseline(std::span<const std::filesystem::path> checked_paths,
                                   std::vector<CollectedDiagnostic> &shown,
                                   std::vector<CollectedDiagnostic> &baselined,
                                   const std::optional<std::filesystem::path> &path,
                                   const std::filesystem::path &base, BaselineMatchingMode mode,
                                   bool track_stale) {
  if (!path) return {BaselineApplyResult::NoBaseline{}};
  std::string context = fmt::format("failed to read baseline file `{}`", path_display(*path));
  std::error_code ec;
  // Only a clear answer that the file is absent counts as missing. If the check itself fails, the
  // read below is still tried.
  if (!std::filesystem::exists(*path, ec) && !ec) return {BaselineApplyResult::Missing{}};
  auto text = read_to_string(*path, ReadLimit::ErrorList);
  if (!text.ok()) return {BaselineApplyResult::Failed{std::move(text).error().context(context)}};
  // Without tracking, Applied comes back with no rows and a stale count of zero, whatever matched.
  if (!track_stale) {
    auto processor = BaselineProcessor::from_json(*text, base, mode);
    if (!processor.ok())
      return {BaselineApplyResult::Failed{std::move(processor).error().context(context)}};
    (void)apply_baseline_index(processor->index, shown, baselined);
    return {BaselineApplyResult::Applied{}};
  }
  auto processor = TrackedBaselineProcessor::from_json(*text, base, mode);
  if (!processor.ok())
    return {BaselineApplyResult::Failed{std::move(processor).error().context(context)}};
  std::unordered_set<std::string> checked;
  for (const auto &p : checked_paths) checked.insert(normalize_baseline_path(p, base));
  std::vector<bool> used = apply_baseline_index(processor->index, shown, baselined);
  BaselineApplyResult::Applied applied;
  applied.min_severity = processor->min_severity;
  for (size_t r = 0; r < processor->rows.size(); ++r) {
    const std::string &key_path = processor->index.keys[r].path;
    // An unmatched row is stale if its file was checked or is gone. If the file still exists but
    // was not part of this run, the row is kept, as nothing was learned about it. Rows, keys and
    // used flags share one numbering.
    bool keep = used[r] || (!checked.count(key_path) && may_exist(key_path));
    if (keep)
      applied.rows.push_back(std::move(processor->rows[r]));
    else
      ++applied.stale_count;
  }
  return {std::move(applied)};
}

// Without a baseline the defaults stand, with status NotConfigured. An applied one gets Unmatched
// even when stale_count is 0, so the status alone does not tell whether rows are stale.
Result<ResolvedBaseline> resolve(BaselineApplyResult result, bool regenerating) {
  ResolvedBaseline out;
  if (std::holds_alternative<BaselineApplyResult::NoBaseline>(result.value)) return out;
  if (std::holds_alternative<BaselineApplyResult::Missing>(result.value)) {
    out.status = BaselineStatus::NotCompared;
    return out;
  }
  if (auto *failed = std::get_if<BaselineApplyResult::Failed>(&result.value)) {
    if (!regenerating) return std::move(failed->error);
    std::string line = "Ignoring unreadable baseline while regenerating it with "
                       "`--update-baseline`: " +
                       failed->error.alternate() + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    out.status = BaselineStatus::NotCompared;
    return out;
  }
  auto &applied = std::get<BaselineApplyResult::Applied>(result.value);
  out.stale_count = applied.stale_count;
  out.status = BaselineStatus::Unmatched;
  out.rows = std::move(applied.rows);
  out.min_severity = applied.min_severity;
  return out;
}

void prepare_baseline_rows(std::vector<CollectedDiagnostic> &diagnostics,
                           BaselineMatchingMode mode) {
  sort_by_source_position(diagnostics);
  // The alignment offers one key per spot, so a second row for the same spot would find no partner
  // and turn stale. A set lookup does not count rows, so the other modes keep duplicates.
  if (mode != BaselineMatchingMode::ColumnOrdered) return;
  std::vector<CollectedDiagnostic> kept;
  for (const auto &d : diagnostics) {
    if (!kept.empty() && same_spot(kept.back().get(), d.get())) continue;
    kept.push_back(d);
  }
  diagnostics = std::move(kept);
}

BaselineErrors baseline_rows(const std::filesystem::path &base,
                             std::span<const CollectedDiagnostic> diagnostics,
                             BaselineMatchingMode mode, BaselineFormat format,
                             Severity min_severity) {
  BaselineErrors file;
  if (mode == BaselineMatchingMode::ColumnOrdered) file.min_severity = min_severity;
  for (const CollectedDiagnostic &d : diagnostics) {
    const Error &e = d.get();
    BaselineError row;
    row.column = e.display_range().start.column;
    // normalize_baseline_path resolves this against the base again on reading, so writing and
    // reading need the same base directory for the keys to match.
    row.path = relative_path(base, e.module().path().as_path());
    row.name = std::string(to_name(e.error_kind()));
    row.concise_description = e.msg_header();
    row.severity = d.severity;
    if (auto cell = e.start_cell()) row.cell = *cell;
    // Besides path and name, a minimal row keeps just the field its mode matches by. Read in a
    // mode that needs the other field, it makes BaselineIndex::new_ fail.
    if (format == BaselineFormat::Minimal) {
      row.severity.reset();
      row.cell.reset();
      if (mode == BaselineMatchingMode::ConciseDescription)
        row.column.reset();
      else
        row.concise_description.reset();
    }
    file.errors.push_back(std::move(row));
  }
  return file;
}

Status write_baseline_errors_to_file(const std::filesystem::path &path,
                                     const std::filesystem::path &base,
                                     std::span<const CollectedDiagnostic> diagnostics,
                                     BaselineMatchingMode mode, BaselineFormat format,
                                     Severity min_severity) {
  BaselineErrors file = baseline_rows(base, diagnostics, mode, format, min_severity);
  TORVANE_TRY(bool abandoned, write_baseline_file(path, file));
  (void)abandoned;
  return Ok{};
}

} // namespace torvane::error
