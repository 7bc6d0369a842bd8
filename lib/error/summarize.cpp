/*
 * Tallies diagnostics by error kind and formats the tallies as lines of text, which the print
 * functions pass on to standard error. The count report reads the ascending result of
 * `count_error_kinds` from the back, while the summary groups by module path first and derives its
 * overall totals from the per-file tallies. The two order equal counts differently: the summary
 * sorts them by name, the count report puts the kind first seen later ahead.
 */
#include "lib/error/summarize.h"

#include "ordered_containers/small_map.h"
#include "util/display.h"
#include "util/panic.h"

#include <algorithm>
#include <unordered_map>

namespace torvane::error {

namespace {

using KindCounts = SmallMap<ErrorKind, size_t>;

std::vector<std::pair<ErrorKind, size_t>> to_pairs(const KindCounts &m) {
  std::vector<std::pair<ErrorKind, size_t>> out;
  for (auto [k, v] : m) out.emplace_back(k, v);
  return out;
}

// Count descending, then kind name ascending.
void sort_desc_by_name(std::vector<std::pair<ErrorKind, size_t>> &v) {
  std::stable_sort(v.begin(), v.end(), [](const auto &a, const auto &b) {
    if (a.second != b.second) return a.second > b.second;
    return to_name(a.first) < to_name(b.first);
  });
}

void print_lines(const std::vector<std::string> &lines) {
  for (const std::string &line : lines) write_stderr_or_panic(line);
}

} // namespace

std::vector<std::pair<ErrorKind, size_t>>
count_error_kinds(std::span<const CollectedDiagnostic> errors) {
  KindCounts counts;
  for (const CollectedDiagnostic &d : errors) counts.entry(d.get().error_kind()).or_insert(0) += 1;
  auto pairs = to_pairs(counts);
  // Stability matters to the caller that walks this backwards: first-seen counts A 2, B 5, C 2
  // become A, C, B here and are reported as B, C, A.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto &a, const auto &b) { return a.second < b.second; });
  return pairs;
}

std::vector<std::string> error_count_lines(std::span<const CollectedDiagnostic> errors,
                                           size_t limit) {
  auto pairs = count_error_kinds(errors);
  // Zero becomes the number of kinds, so the loop never stops early; with no diagnostics both are
  // zero and no line is made.
  if (limit == 0) limit = pairs.size();
  std::vector<std::string> lines;
  for (auto it = pairs.rbegin(); it != pairs.rend() && lines.size() < limit; ++it) {
    lines.push_back(
        fmt::format("{} instances of {}\n", number_thousands(it->second), to_name(it->first)));
  }
  return lines;
}

std::vector<std::string> error_summary_lines(std::span<const CollectedDiagnostic> errors) {
  std::vector<std::string> lines{"=== Error Summary ===\n"};
  if (errors.empty()) {
    lines.push_back("No errors found!\n");
    return lines;
  }
  struct File {
    ModulePath path;
    KindCounts kinds;
    size_t total = 0;
    std::string display;
    std::vector<std::pair<ErrorKind, size_t>> sorted;
  };
  std::vector<File> files;
  // Holds positions rather than pointers, since `files` may reallocate as it grows.
  std::unordered_map<ModulePath, size_t> index;
  for (const CollectedDiagnostic &d : errors) {
    ModulePath p = d.get().module().path();
    // The size before the push is the position a new file will get; for a known path `emplace`
    // changes nothing and yields the stored position. Paths a, b, a give 0, 1, 0.
    auto [it, inserted] = index.emplace(p, files.size());
    if (inserted) files.push_back(File{p, {}, 0, {}, {}});
    files[it->second].kinds.entry(d.get().error_kind()).or_insert(0) += 1;
  }
  lines.push_back("\nTop 30 Files by Error Count:\n");
  for (File &f : files) {
    f.sorted = to_pairs(f.kinds);
    sort_desc_by_name(f.sorted);
    for (auto &[k, c] : f.sorted) f.total += c;
    f.display = f.path.to_string();
  }
  // Pointers are fine from here on because `files` no longer grows.
  std::vector<const File *> order;
  for (const File &f : files) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(), [](const File *a, const File *b) {
    if (a->total != b->total) return a->total > b->total;
    return a->display < b->display;
  });
  for (size_t i = 0; i < order.size() && i < 30; ++i) {
    const File &f = *order[i];
    lines.push_back(fmt::format("{}: {}\n", f.display, count(f.total, "error")));
    for (auto [k, c] : f.sorted)
      lines.push_back(fmt::format("  {}: {}\n", to_name(k), number_thousands(c)));
  }
  lines.push_back("\nTop Errors by Count:\n");
  // Sums over all files, not just the 30 listed above, so these totals can exceed what the listed
  // files add up to.
  KindCounts totals;
  for (const File &f : files)
    for (auto [k, c] : f.kinds) totals.entry(k).or_insert(0) += c;
  auto pairs = to_pairs(totals);
  sort_desc_by_name(pairs);
  for (auto [k, c] : pairs)
    lines.push_back(fmt::format("{}: {}\n", to_name(k), count(c, "instance")));
  return lines;
}

void print_error_counts(std::span<const CollectedDiagnostic> errors, size_t limit) {
  print_lines(error_count_lines(errors, limit));
}

void print_error_summary(std::span<const CollectedDiagnostic> errors) {
  print_lines(error_summary_lines(errors));
}

} // namespace torvane::error
