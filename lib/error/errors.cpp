// Gathering a run's diagnostics. Per module: gather the load, parse, binding and solve
// diagnostics, sort them by range, drop the `unknown-from-error` ones that another error
// explains, then classify each by its configured severity and the suppression verdict.
// Unused suppressions: mark, per governed line, the suppression names of the errors that a
// comment acted on (suppressed, shown or hinted ones; downgraded ones too), then report every
// own-tool, type or vask comment whose line used nothing (or, for code lists, the codes that
// were not used).

#include "lib/error/errors.h"

#include "lib/error/internal/text.h"
#include "lib/error/output_support.h"
#include "util/check.h"
#include "util/fs.h"

#include <re2/re2.h>

#include <algorithm>
#include <fmt/format.h>
#include <unordered_map>

namespace torvane::error {

namespace {

constexpr size_t kParallelThreshold = 64;

// Runs f(i) for every entry index, on the pool from 64 entries on.
void for_each_index(size_t n, const std::function<void(size_t)> &f) {
  if (n >= kParallelThreshold) {
    // Calls may run at the same time and in any order, so f(i) must write nothing but what belongs
    // to index i. The callers below give each index its own slot and join the slots afterwards.
    parallel_tasks(n, f);
  } else {
    for (size_t i = 0; i < n; ++i) f(i);
  }
}

// The last continuation range whose first line is at most `line`, when it also holds `line`.
const std::pair<LineNumber, LineNumber> *continuation_of(const ModuleRanges &ranges,
                                                         LineNumber line) {
  const auto &rs = ranges.continuation_ranges;
  auto it = std::upper_bound(rs.begin(), rs.end(), line,
                             [](LineNumber l, const auto &r) { return l < r.first; });
  // The line lies before the first range, or there are no ranges; stepping back from begin would
  // be invalid.
  if (it == rs.begin()) return nullptr;
  --it;
  if (line <= it->second) return &*it;
  return nullptr;
}

bool is_unused_ignore_kind(ErrorKind k) {
  return k == ErrorKind::UnusedIgnore || k == ErrorKind::UnusedTypeIgnore;
}

// An error explains an `unknown-from-error` when it is a real error inside its range.
bool counts_as_real(ErrorKind k) { return k == ErrorKind::UnknownFromError || is_hard_error(k); }

using UsedNames = SmallMap<LineNumber, SmallSet<std::string>>;

// The strongest effect of the comments on the lines after an error's first line that its range
// still covers: users put the comment of a multi-line call or assignment on any of its lines,
// most often after the closing bracket.
SuppressionEffect later_lines_effect(const Error &e, std::span<const std::string_view> names,
                                     const ErrorConfig &cfg) {
  SuppressionEffect effect = SuppressionEffect::NoEffect;
  if (is_unused_ignore_kind(e.error_kind())) return effect;
  const Ignore &table = e.module().ignore();
  const uint32_t end = e.end_line().get();
  // The first line is left out because callers ask Error::suppression_effect about it. For an
  // error on a single line the loop does not run.
  for (uint32_t l = e.start_line().get() + 1; l <= end; ++l) {
    for (std::string_view name : names) {
      effect = std::max(effect, table.suppression_effect(LineNumber(l), name, cfg.enabled_ignores,
                                                         cfg.type_ignore_unknown_tag_behavior));
    }
  }
  return effect;
}

// Marks the suppression names of the errors that comments acted on.
void mark_used(const Module &module, const ModuleRanges *ranges, const ErrorConfig &cfg,
               std::span<const Error *const> errors, UsedNames &used) {
  const Ignore &table = module.ignore();
  SuppressionEffect unknown = to_effect(cfg.type_ignore_unknown_tag_behavior);
  for (const Error *e : errors) {
    // Only the path is compared here, so a caller that needs the very same module has to check
    // that itself.
    TORVANE_CHECK(e->module().path() == module.path(),
                  "a module can only classify its own suppressed diagnostics");
    LineNumber start = e->start_line();
    auto names = suppression_names(e->error_kind());
    bool affected =
        e->suppression_effect(cfg.enabled_ignores, unknown) != SuppressionEffect::NoEffect ||
        later_lines_effect(*e, names, cfg) != SuppressionEffect::NoEffect;
    const std::pair<LineNumber, LineNumber> *range =
        ranges ? continuation_of(*ranges, start) : nullptr;
    // When no comment on the error's own lines acted, the first and last line of the enclosing
    // continuation range are tried. These are the places suppression_verdict looks at as well; if
    // the two disagreed, a comment that silenced an error could be reported as unused.
    if (!affected && range) {
      for (LineNumber line : {range->first, range->second}) {
        if (line == start) continue;
        for (std::string_view name : names) {
          if (table.suppression_effect(line, name, cfg.enabled_ignores,
                                       cfg.type_ignore_unknown_tag_behavior) !=
              SuppressionEffect::NoEffect)
            affected = true;
        }
      }
    }
    if (!affected) continue;
    auto add = [&](LineNumber line) {
      // All names of the kind are recorded, not just the one that matched, so a comment that uses
      // any of the kind's names counts as used.
      auto &set = used.entry(line).or_insert(SmallSet<std::string>{});
      for (std::string_view name : names) set.insert(std::string(name));
    };
    for (uint32_t l = start.get(); l <= e->end_line().get(); ++l) add(LineNumber(l));
    if (range) {
      add(range->first);
      add(range->second);
    }
  }
}

Error unused_error(const Module &m, SuppressionEdit edit, std::string message, ErrorKind kind) {
  // The range is read before the edit is moved into the quick fix below. The error covers exactly
  // the range its fix edits, and the filters for self-suppressed comments compare that range.
  Error e = Error::new_(m, edit.range, std::move(message), {}, kind);
  e.add_quick_fix(ErrorQuickFix{ErrorQuickFix::RemoveUnusedSuppression{std::move(edit)}});
  return e;
}

std::vector<Error> unused_suppressions(const Module &m, const ModuleRanges *ranges,
                                       const ErrorConfig &cfg, const UsedNames &used) {
  std::vector<Error> out;
  const Ignore &table = m.ignore();
  const SmallSet<std::string> empty;
  for (auto [line, suppressions] : table.ignores()) {
    // A line that no acted-on error marked has no entry; the empty set makes its comments come out
    // as unused.
    const SmallSet<std::string> *u = used.get(line);
    if (!u) u = &empty;
    for (const Suppression &s : suppressions) {
      // File-level suppressions also turn up among the per-line ones. They act on the whole
      // module, so use on a single line says nothing about them.
      if (ranges && std::find(ranges->file_suppressions.begin(), ranges->file_suppressions.end(),
                              s) != ranges->file_suppressions.end())
        continue;
      // Comments of a tool that is not enabled are not judged at all, neither as used nor as
      // unused.
      if (!cfg.enabled_ignores.contains(s.tool)) continue;
      switch (s.tool) {
      case Tool::Vask:
        // Codes in the comment play no part for this tool: any name used on the line keeps it.
        if (u->empty())
          out.push_back(unused_error(m, s.removal_edit(m.lined_buffer()),
                                     "Unused vask-fixme comment", ErrorKind::UnusedIgnore));
        break;
      case Tool::Type:
        if (u->empty())
          out.push_back(unused_error(m, s.removal_edit(m.lined_buffer()),
                                     "Unused `# type: ignore` comment",
                                     ErrorKind::UnusedTypeIgnore));
        break;
      case Tool::Torvane: {
        if (s.kind.empty()) {
          if (u->empty())
            out.push_back(unused_error(m, s.removal_edit(m.lined_buffer()),
                                       "Unused `# torvane: ignore` comment",
                                       ErrorKind::UnusedIgnore));
          break;
        }
        // Repeated codes are folded in order of first appearance, so that the sizes compared below
        // count distinct codes and a code is named once in the message.
        std::vector<std::string> unique;
        for (const std::string &c : s.kind)
          if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
        std::vector<std::string> unused;
        for (const std::string &c : unique)
          if (!u->contains(c)) unused.push_back(c);
        if (unused.empty()) break;
        std::string list = fmt::format("{}", fmt::join(unused, ", "));
        // For codes a, b, a with only a used, unique is {a, b} and unused is {b}: the sizes
        // differ, so the edit drops b alone. With neither used, both sizes are 2 and the edit is
        // made without a drop set.
        if (unused.size() == unique.size()) {
          out.push_back(
              unused_error(m, s.removal_edit(m.lined_buffer()),
                           fmt::format("Unused `# torvane: ignore` comment for code(s): {}", list),
                           ErrorKind::UnusedIgnore));
        } else {
          SmallSet<std::string> drop;
          for (const std::string &c : unused) drop.insert(c);
          out.push_back(
              unused_error(m, s.removal_edit(m.lined_buffer(), &drop),
                           fmt::format("Unused error code(s) in `# torvane: ignore`: {}", list),
                           ErrorKind::UnusedIgnore));
        }
        break;
      }
      // Comments of these tools may silence errors but are not reported when unused.
      case Tool::Pyright:
      case Tool::Mypy:
      case Tool::Ty:
      case Tool::Zuban:
        break;
      }
    }
  }
  return out;
}

void append_lists(BorrowedCollectedErrors &into, BorrowedCollectedErrors &&from) {
  into.append(std::move(from));
}

template <typename T, typename GetError>
std::vector<T> merge_display(std::vector<T> a, std::vector<T> b, GetError get) {
  // Errors of b go behind those of a, so on a full tie in the sort below the ones from a come
  // first. Nothing is removed: duplicates stay in the result.
  for (T &x : b) a.push_back(std::move(x));
  if (a.size() < 2) return a;
  // The order is by module name text, then path, then range, then place in the list. A list
  // holds tens of thousands of errors from some thousand modules, and each module's errors come
  // mostly together: the modules are ranked once, by name and path (modules equal in both share
  // a rank), and the errors sorted by integers.
  struct Distinct {
    Module module;
    ModuleName name;
    ModulePath path;
  };
  std::vector<Distinct> distinct;
  std::unordered_map<Module, uint32_t> index_of;
  std::vector<uint32_t> module_index(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const Module &m = get(a[i]).module();
    // Neighbours from the same module reuse the index just found, which saves a hash lookup for
    // each error of a run.
    if (i > 0 && m == get(a[i - 1]).module()) {
      module_index[i] = module_index[i - 1];
      continue;
    }
    // The value stored is the size before the push, which is the position the new entry gets on
    // the next line. The two steps must stay together, or the indices no longer point at their
    // modules.
    auto [at, fresh] = index_of.try_emplace(m, static_cast<uint32_t>(distinct.size()));
    if (fresh) distinct.push_back(Distinct{m, m.name(), m.path()});
    module_index[i] = at->second;
  }
  std::vector<uint32_t> by_name(distinct.size());
  for (uint32_t k = 0; k < by_name.size(); ++k) by_name[k] = k;
  auto before = [&](uint32_t x, uint32_t y) {
    const Distinct &p = distinct[x];
    const Distinct &q = distinct[y];
    if (p.name.as_str() != q.name.as_str()) return p.name.as_str() < q.name.as_str();
    return p.path < q.path;
  };
  std::sort(by_name.begin(), by_name.end(), before);
  std::vector<uint32_t> rank(distinct.size());
  for (size_t k = 0; k < by_name.size(); ++k) {
    // The list is sorted, so a predecessor that does not come before this entry is equal to it.
    // For sorted modules A, B, B', C where B and B' share name and path, the ranks are 0, 1, 1, 3;
    // gaps do no harm because ranks are only compared.
    const bool tie = k > 0 && !before(by_name[k - 1], by_name[k]);
    rank[by_name[k]] = tie ? rank[by_name[k - 1]] : static_cast<uint32_t>(k);
  }
  struct Key {
    uint32_t rank, start, end;
    size_t pos;
  };
  std::vector<Key> keys;
  keys.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const Error &e = get(a[i]);
    keys.push_back(Key{rank[module_index[i]], e.range().start, e.range().end, i});
  }
  // std::sort does not keep equal elements in order; the original position as the last key makes
  // the order total and the result repeatable.
  std::sort(keys.begin(), keys.end(), [](const Key &x, const Key &y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    if (x.start != y.start) return x.start < y.start;
    if (x.end != y.end) return x.end < y.end;
    return x.pos < y.pos;
  });
  std::vector<T> out;
  out.reserve(a.size());
  // Each position occurs in exactly one key, so no element is moved from twice.
  for (const Key &k : keys) out.push_back(std::move(a[k.pos]));
  return out;
}

} // namespace

// Looks for comments from the widest to the most remote place: the whole file, the start line, the
// later lines of the error, and last the two ends of its continuation range. It stops as soon as
// the verdict is Suppress, since nothing is stronger; a weaker effect is kept and may still be
// raised by a later place.
SuppressionEffect suppression_verdict(const Error &e, const ModuleRanges &ranges,
                                      const ErrorConfig &cfg) {
  // Most modules have no suppression comment at all; their errors need no line numbers (each
  // one a search of the line table) and no names.
  if (ranges.file_suppressions.empty() && e.module().ignore().ignores().empty()) {
    return SuppressionEffect::NoEffect;
  }
  auto names = suppression_names(e.error_kind());
  // The kinds that report unused comments are not silenced by a file-level suppression.
  if (!is_unused_ignore_kind(e.error_kind())) {
    for (std::string_view name : names)
      if (suppressions_cover(name, ranges.file_suppressions, cfg.enabled_ignores))
        return SuppressionEffect::Suppress;
  }
  SuppressionEffect verdict =
      e.suppression_effect(cfg.enabled_ignores, to_effect(cfg.type_ignore_unknown_tag_behavior));
  if (verdict == SuppressionEffect::Suppress) return verdict;
  verdict = std::max(verdict, later_lines_effect(e, names, cfg));
  if (verdict == SuppressionEffect::Suppress) return verdict;
  LineNumber start = e.start_line();
  if (const auto *range = continuation_of(ranges, start)) {
    const Ignore &table = e.module().ignore();
    for (LineNumber line : {range->first, range->second}) {
      // The start line has been asked about already, so it is skipped when it is one end of the
      // range.
      if (line == start) continue;
      for (std::string_view name : names)
        verdict = std::max(verdict, table.suppression_effect(line, name, cfg.enabled_ignores,
                                                             cfg.type_ignore_unknown_tag_behavior));
    }
  }
  return verdict;
}

// Sorting by path makes the joined results independent of the order in which modules were handed
// in. The sort is stable, so entries with the same path keep their given order.
Errors::Errors(std::vector<ModuleErrorEntry> entries) : entries_(std::move(entries)) {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const ModuleErrorEntry &a, const ModuleErrorEntry &b) {
                     return a.module.path() < b.module.path();
                   });
}

SmallMap<ModulePath, ConfigRef> Errors::config_by_path() const {
  SmallMap<ModulePath, ConfigRef> out;
  for (const ModuleErrorEntry &m : entries_) out.insert(m.module.path(), m.config);
  return out;
}

// Entries with style Never are left out, the same ones for which no diagnostics are collected. The
// paths come in entry order, which is sorted.
std::vector<std::filesystem::path> Errors::checked_paths() const {
  std::vector<std::filesystem::path> out;
  for (const ModuleErrorEntry &m : entries_)
    if (m.style != ErrorStyle::Never) out.push_back(m.module.path().as_path());
  return out;
}

// Returns no value for a module whose style is Never, and possibly empty lists for others. The
// lists hold pointers to errors stored in the entry, so they are valid only while the entry stays
// alive and unchanged.
std::optional<BorrowedCollectedErrors>
Errors::collect_module_error_refs(const ModuleErrorEntry &m) const {
  if (m.style == ErrorStyle::Never) return std::nullopt;
  TORVANE_CHECK(m.module_ranges != nullptr,
                "module_ranges must be present when error style is not Never");
  TORVANE_CHECK(m.parse_errors.has_value(),
                "a module with module_ranges must have parse diagnostics");
  ErrorConfig cfg = m.config->get_error_config(m.module.path());

  // Binding and solve diagnostics may be absent; parse diagnostics may not. The order of these
  // loops matters, because the stable sort below keeps it among errors with equal ranges.
  std::vector<const Error *> all;
  for (const Error &e : m.load_errors.errors()) all.push_back(&e);
  for (const Error &e : m.parse_errors->errors()) all.push_back(&e);
  if (m.binding_errors)
    for (const Error &e : m.binding_errors->errors()) all.push_back(&e);
  if (m.solve_errors)
    for (const Error &e : m.solve_errors->errors()) all.push_back(&e);
  std::stable_sort(all.begin(), all.end(), [](const Error *a, const Error *b) {
    if (a->range().start != b->range().start) return a->range().start < b->range().start;
    return a->range().end < b->range().end;
  });

  BorrowedCollectedErrors out;
  // Errors of generated code are then left out of every list, so they do not show up as disabled
  // or suppressed either.
  if (m.module.is_generated() && cfg.ignore_errors_in_generated_code) return out;

  std::vector<bool> dropped(all.size(), false);
  // With the kind turned off there is nothing to drop: its errors go to the disabled list in the
  // classification below. Dropped errors, by contrast, end up in no list.
  if (cfg.display_config().severity(ErrorKind::UnknownFromError) != Severity::Ignore) {
    for (size_t i = 0; i < all.size(); ++i) {
      const Error &u = *all[i];
      if (u.error_kind() != ErrorKind::UnknownFromError) continue;
      uint32_t a = u.range().start, b = u.range().end;
      // The list is sorted by start, so the scan can begin at the first error starting at or after
      // a and end at the first one starting past b.
      auto first = std::lower_bound(all.begin(), all.end(), a, [](const Error *e, uint32_t s) {
        return e->range().start < s;
      });
      for (auto it = first; it != all.end() && (*it)->range().start <= b; ++it) {
        const Error &p = **it;
        // An error the configuration hides cannot explain another one; otherwise both would vanish
        // and the reader would see neither.
        if (cfg.display_config().severity(p.error_kind()) == Severity::Ignore) continue;
        if (!counts_as_real(p.error_kind())) continue;
        // The explaining error must lie wholly inside. For an unknown error at 10 to 30, a hard
        // error at 12 to 20 drops it, while one at 12 to 35 does not.
        if (p.range().end > b) continue;
        // This skips the error itself, which the scan meets as well, and others of its kind with
        // the same range. Without it each such error would drop itself. One with a smaller range
        // inside does explain the outer one.
        if (p.error_kind() == ErrorKind::UnknownFromError && p.range() == u.range()) continue;
        dropped[i] = true;
        break;
      }
    }
  }

  for (size_t i = 0; i < all.size(); ++i) {
    if (dropped[i]) continue;
    const Error &e = *all[i];
    Severity s = cfg.display_config().severity(e.error_kind());
    BaselineStatus st = e.baseline_status();
    // Revealed types are the result of an explicit request, so suppression comments are not
    // consulted for them. When the kind is turned off, the disabled entry carries the error's own
    // severity instead of Ignore.
    if (e.error_kind() == ErrorKind::RevealType) {
      if (s != Severity::Ignore)
        out.reveal_types.push_back({&e, s, st});
      else
        out.disabled.push_back({&e, e.severity(), st});
      continue;
    }
    // Reports of misplaced ignore comments skip the verdict, so no comment can silence them.
    if (e.error_kind() != ErrorKind::MisplacedIgnore) {
      SuppressionEffect v = suppression_verdict(e, *m.module_ranges, cfg);
      if (v == SuppressionEffect::Suppress) {
        // Suppression is decided before the severity is looked at, so this list can hold errors
        // that are configured as Ignore. Those who count used comments have to filter them out.
        out.suppressed.push_back({&e, s, st});
        continue;
      }
      // A downgrade can only lower: Error becomes Warn, while a severity already below Warn stays.
      // This relies on the enumerators being ordered by weight.
      if (v == SuppressionEffect::DowngradeToWarning) s = std::min(s, Severity::Warn);
    }
    switch (s) {
    case Severity::Info:
    case Severity::Warn:
    case Severity::Error:
      out.shown.push_back({&e, s, st});
      break;
    case Severity::Hint:
      out.hints.push_back({&e, Severity::Hint, st});
      break;
    case Severity::Ignore:
      out.disabled.push_back({&e, e.severity(), st});
      break;
    }
  }
  return out;
}

// Each module is collected into its own slot and the slots are joined in entry order, so the
// result does not depend on which task ends first.
CollectedErrors Errors::collect_errors() const {
  std::vector<CollectedErrors> per(entries_.size());
  for_each_index(entries_.size(), [&](size_t i) {
    // A module with style Never leaves its slot empty.
    if (auto refs = collect_module_error_refs(entries_[i])) refs->into_owned(per[i]);
  });
  CollectedErrors out;
  for (CollectedErrors &c : per) {
    auto move = [](std::vector<Error> &from, std::vector<Error> &to) {
      for (Error &e : from) to.push_back(std::move(e));
    };
    move(c.shown, out.shown);
    move(c.hints, out.hints);
    move(c.reveal_types, out.reveal_types);
    move(c.suppressed, out.suppressed);
    move(c.disabled, out.disabled);
  }
  return out;
}

std::vector<Error> Errors::merge_display_errors(std::vector<Error> a, std::vector<Error> b) {
  return merge_display(std::move(a), std::move(b),
                       [](const Error &e) -> const Error & { return e; });
}

// The elements are small records that point at errors, so merging reorders the records and leaves
// the errors where they are.
std::vector<CollectedDiagnostic> Errors::merge_display_errors(std::vector<CollectedDiagnostic> a,
                                                              std::vector<CollectedDiagnostic> b) {
  return merge_display(std::move(a), std::move(b),
                       [](const CollectedDiagnostic &d) -> const Error & { return d.get(); });
}

// The first part borrows errors from the entries. The unused-comment errors are created here and
// stored nowhere else, so they are handed back by value and the caller must keep them alive while
// anything points at them.
std::pair<BorrowedCollectedErrors, std::vector<Error>>
Errors::collect_error_refs_with_unused_ignores() const {
  std::vector<BorrowedCollectedErrors> lists(entries_.size());
  std::vector<std::vector<Error>> unused(entries_.size());
  for_each_index(entries_.size(), [&](size_t i) {
    const ModuleErrorEntry &m = entries_[i];
    if (auto refs = collect_module_error_refs(m)) lists[i] = std::move(*refs);
    ErrorConfig cfg = m.config->get_error_config(m.module.path());
    std::vector<const Error *> acted;
    // A suppressed error that configuration turns off would not be shown anyway: it does not
    // use the comment.
    for (const auto *list : {&lists[i].suppressed, &lists[i].shown, &lists[i].hints})
      for (const CollectedDiagnostic &d : *list)
        if (d.severity != Severity::Ignore) acted.push_back(d.error);
    // Stricter than the test in mark_used: the modules themselves must be equal, not just their
    // paths.
    for (const Error *e : acted)
      TORVANE_CHECK(e->module() == m.module,
                    "a module can only classify its own suppressed diagnostics");
    UsedNames used;
    // Marking has to be finished for all errors of the module before unused comments are sought,
    // because one line can be used by several errors.
    mark_used(m.module, m.module_ranges.get(), cfg, acted, used);
    unused[i] = unused_suppressions(m.module, m.module_ranges.get(), cfg, used);
  });
  std::pair<BorrowedCollectedErrors, std::vector<Error>> out;
  for (size_t i = 0; i < entries_.size(); ++i) {
    append_lists(out.first, std::move(lists[i]));
    for (Error &e : unused[i]) out.second.push_back(std::move(e));
  }
  return out;
}

// Finds the own-tool comments that list "unused-ignore" among their codes. Such a comment silences
// a report about itself, so callers drop unused-ignore errors whose path and range are in this
// list.
std::vector<std::pair<ModulePath, py::TextRange>>
Errors::self_suppressed_unused_ignore_ranges() const {
  std::vector<std::pair<ModulePath, py::TextRange>> out;
  for (const ModuleErrorEntry &m : entries_) {
    for (auto [line, suppressions] : m.module.ignore().ignores()) {
      (void)line;
      for (const Suppression &s : suppressions) {
        if (s.tool != Tool::Torvane) continue;
        if (std::find(s.kind.begin(), s.kind.end(), "unused-ignore") == s.kind.end()) continue;
        std::pair<ModulePath, py::TextRange> item{m.module.path(),
                                                  s.removal_edit(m.module.lined_buffer()).range};
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
      }
    }
  }
  return out;
}

// The result points into `errors`, so the caller must keep that storage alive and in place as long
// as the result is used.
std::vector<CollectedDiagnostic>
Errors::shown_unused_ignore_errors(std::span<const Error> errors) const {
  std::vector<CollectedDiagnostic> out;
  if (errors.empty()) return out;
  auto configs = config_by_path();
  auto self = self_suppressed_unused_ignore_ranges();
  for (const Error &e : errors) {
    std::pair<ModulePath, py::TextRange> key{e.module().path(), e.range()};
    // The exemption holds for unused-ignore alone; an unused `# type: ignore` is reported even
    // when its range is in the list.
    if (e.error_kind() == ErrorKind::UnusedIgnore &&
        std::find(self.begin(), self.end(), key) != self.end())
      continue;
    const ConfigRef *cfg = configs.get(e.module().path());
    // An error whose path belongs to no entry has no configuration to give it a severity and is
    // left out.
    if (!cfg) continue;
    Severity s =
        (*cfg)->get_error_config(e.module().path()).display_config().severity(e.error_kind());
    if (s == Severity::Ignore) continue;
    out.push_back({&e, s, e.baseline_status()});
  }
  return out;
}

std::vector<Error>
Errors::collect_unused_ignore_errors_from(const ModuleErrorEntry &m,
                                          std::span<const Error *const> errors) const {
  // The caller chooses which errors count as having met a comment; all of them must belong to the
  // path of `m`, or the check in mark_used fails.
  ErrorConfig cfg = m.config->get_error_config(m.module.path());
  UsedNames used;
  mark_used(m.module, m.module_ranges.get(), cfg, errors, used);
  return unused_suppressions(m.module, m.module_ranges.get(), cfg, used);
}

CollectedErrors
Errors::collect_unused_ignore_errors_for_display(const CollectedErrors &errors) const {
  // Owned errors have lost their link to an entry, so they are grouped by path to find their way
  // back to it. Errors with severity Ignore are left out, as they do not use a comment.
  SmallMap<ModulePath, std::vector<const Error *>> groups;
  for (const auto *list : {&errors.suppressed, &errors.shown, &errors.hints})
    for (const Error &e : *list)
      if (e.severity() != Severity::Ignore)
        groups.entry(e.module().path()).or_insert({}).push_back(&e);
  std::vector<std::vector<Error>> per(entries_.size());
  for_each_index(entries_.size(), [&](size_t i) {
    const ModuleErrorEntry &m = entries_[i];
    const std::vector<const Error *> *group = groups.get(m.module.path());
    // A module without a group is still examined, with an empty list: its comments acted on
    // nothing and have to be reported.
    std::vector<const Error *> none;
    per[i] = collect_unused_ignore_errors_from(m, group ? *group : none);
  });
  CollectedErrors out;
  size_t total = 0;
  for (const auto &p : per) total += p.size();
  // With nothing to report, the configuration map and the scan for self-suppressed comments are
  // not needed.
  if (total == 0) return out;
  auto configs = config_by_path();
  auto self = self_suppressed_unused_ignore_ranges();
  for (auto &p : per) {
    for (Error &e : p) {
      std::pair<ModulePath, py::TextRange> key{e.module().path(), e.range()};
      if (e.error_kind() == ErrorKind::UnusedIgnore &&
          std::find(self.begin(), self.end(), key) != self.end())
        continue;
      const ConfigRef *cfg = configs.get(e.module().path());
      if (!cfg) continue;
      Severity s =
          (*cfg)->get_error_config(e.module().path()).display_config().severity(e.error_kind());
      // The severity must be set before the error is moved into one of the lists below. Unlike
      // shown_unused_ignore_errors, this keeps errors with severity Ignore, as disabled ones.
      e.set_severity(s);
      switch (s) {
      case Severity::Info:
      case Severity::Warn:
      case Severity::Error:
        out.shown.push_back(std::move(e));
        break;
      case Severity::Hint:
        out.hints.push_back(std::move(e));
        break;
      case Severity::Ignore:
        out.disabled.push_back(std::move(e));
        break;
      }
    }
  }
  return out;
}

// Returns the diagnostics to publish and, apart from them, those the baseline accounts for. Both
// lists may point into `unused` as well as into the entries, which is why the caller supplies that
// vector and must keep it.
std::pair<std::vector<CollectedDiagnostic>, std::vector<CollectedDiagnostic>>
Errors::collect_lsp_error_refs_with_baselines(std::vector<Error> &unused) const {
  auto [lists, unused_errors] = collect_error_refs_with_unused_ignores();
  // The errors have to be in their final place before pointers to them are taken for shown_unused.
  unused = std::move(unused_errors);
  auto configs = config_by_path();
  std::vector<CollectedDiagnostic> shown_unused = shown_unused_ignore_errors(unused);
  // Revealed types go straight to the published list and are not compared with a baseline.
  std::vector<CollectedDiagnostic> published = lists.reveal_types;
  std::vector<CollectedDiagnostic> baselined;
  struct Group {
    ConfigRef config;
    std::filesystem::path baseline;
    std::vector<CollectedDiagnostic> diagnostics;
  };
  std::vector<Group> groups;
  for (const auto *list : {&lists.shown, &lists.hints, &shown_unused}) {
    for (const CollectedDiagnostic &d : *list) {
      const ConfigRef *cfg = configs.get(d.get().module().path());
      std::optional<std::filesystem::path> baseline = cfg ? (*cfg)->baseline : std::nullopt;
      if (!baseline) {
        published.push_back(d);
        continue;
      }
      // Diagnostics that share a configuration are gathered first, so that its baseline is read
      // and parsed once and not for each diagnostic.
      auto it = std::find_if(groups.begin(), groups.end(),
                             [&](const Group &g) { return g.config == *cfg; });
      if (it == groups.end()) {
        groups.push_back(Group{*cfg, *baseline, {}});
        // The push may have moved the storage, which makes the old iterator invalid, so it is
        // taken anew.
        it = groups.end() - 1;
      }
      it->diagnostics.push_back(d);
    }
  }
  for (Group &g : groups) {
    // The directory of the configuration file is preferred, then that of the baseline file. It
    // stays empty when neither has a parent.
    std::filesystem::path dir;
    if (const std::filesystem::path *source = g.config->source.file_path();
        source && source->has_parent_path())
      dir = source->parent_path();
    else if (g.baseline.has_parent_path())
      dir = g.baseline.parent_path();
    // A baseline that cannot be read or parsed is passed over without an error; the group then
    // stays whole and all its diagnostics are published.
    auto text = read_to_string(g.baseline, ReadLimit::ErrorList);
    if (text.ok()) {
      auto processor = BaselineProcessor::from_json(*text, dir, g.config->baseline_matching_mode);
      if (processor.ok()) (void)apply_baseline_index(processor->index, g.diagnostics, baselined);
    }
    for (const CollectedDiagnostic &d : g.diagnostics) published.push_back(d);
  }
  // Merging with an empty list is used for its sorting: the published list was filled group by
  // group, which is not display order.
  return {merge_display_errors(std::move(published), {}),
          merge_display_errors(std::move(baselined), {})};
}

// ---- Expectations

std::vector<PendingExpectation> Expectation::parse_markers(std::string_view line) {
  // Markers are cut off from the right, so each one's text runs up to the next marker or the end.
  // From "f() # E: a # E: b # !E: c" the loops take c, then b, then a, and the reversal gives a,
  // b, c. Negated markers are taken first, so a "# E:" standing after a "# !E:" belongs to the
  // negated text.
  std::vector<PendingExpectation> pushed;
  std::string_view text = error_internal::trim(line);
  while (true) {
    size_t at = text.rfind("# !E:");
    if (at == std::string_view::npos) break;
    pushed.push_back({{std::string(error_internal::trim(text.substr(at + 5)))}, true});
    text = error_internal::trim_end(text.substr(0, at));
  }
  text = error_internal::trim(text);
  while (true) {
    size_t at = text.rfind("# E:");
    if (at == std::string_view::npos) break;
    pushed.push_back({{std::string(error_internal::trim(text.substr(at + 4)))}, false});
    text = error_internal::trim_end(text.substr(0, at));
  }
  std::reverse(pushed.begin(), pushed.end());
  return pushed;
}

Expectation Expectation::parse(std::string_view text) {
  Expectation out;
  auto add = [&](uint32_t line, const PendingExpectation &p) {
    std::string joined = fmt::format("{}", fmt::join(p.texts, " "));
    (p.negated ? out.forbidden : out.expected).emplace_back(line, std::move(joined));
  };
  std::vector<std::pair<uint32_t, PendingExpectation>> pending;
  uint32_t n = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    // A final newline leaves pos at the end of the text; stopping here avoids counting an extra
    // empty line. A last line without a newline sets pos past the end and finishes the loop.
    if (nl == std::string_view::npos && pos == text.size()) break;
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (!line.empty() && line.back() == '\r' && nl != std::string_view::npos) line.remove_suffix(1);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++n;
    std::string_view lead = error_internal::trim_start(line);
    if (lead.starts_with("#")) {
      std::string_view after = error_internal::trim_start(lead.substr(1));
      // A marker that opens a comment line speaks about the next line of code, so it waits in
      // pending. Rebuilding it with "# " lets "#E:" be found by parse_markers too.
      if (after.starts_with("E:") || after.starts_with("!E:")) {
        for (auto &p : parse_markers(fmt::format("# {}", after)))
          pending.emplace_back(n, std::move(p));
        continue;
      }
    }
    if (!pending.empty()) {
      if (line.empty()) continue;
      if (lead.starts_with("#")) {
        std::string_view rest = lead.substr(1);
        if ((rest.starts_with("  ") || rest.starts_with("\t")) && !error_internal::is_blank(rest)) {
          pending.back().second.texts.emplace_back(error_internal::trim(rest));
        }
        continue;
      }
      if (error_internal::is_blank(line)) continue;
      // Waiting markers take the number of this code line, ahead of the markers written on the
      // line itself.
      for (auto &[l, p] : pending) add(n, p);
      pending.clear();
    }
    for (auto &p : parse_markers(line)) add(n, p);
  }
  // No code followed these markers, so they keep the line they were written on.
  for (auto &[l, p] : pending) add(l, p);
  return out;
}

// Stops at the first mismatch and reports it; later modules are then not looked at. Modules with
// style Never are skipped.
Status Errors::check_against_expectations(
    const std::function<std::string(const ModulePath &)> &name_of) const {
  static const RE2 reveal_re("(?s)^revealed type: (.*)$");
  TORVANE_CHECK(reveal_re.ok(), "invalid regex");
  for (const ModuleErrorEntry &m : entries_) {
    auto refs = collect_module_error_refs(m);
    if (!refs) continue;
    CollectedErrors owned;
    refs->into_owned(owned);
    // Only shown errors and revealed types are held against the markers; hints, suppressed and
    // disabled errors do not count.
    std::vector<Error> checked =
        merge_display_errors(std::move(owned.shown), std::move(owned.reveal_types));
    Expectation exp = Expectation::parse(m.module.contents());
    std::string name = name_of ? name_of(m.module.path()) : m.module.path().to_string();
    // The number of expected markers must equal the number of errors before any text is compared,
    // so an error without a marker fails the module as well.
    if (exp.expected.size() != checked.size())
      return torvane::Error(
          fmt::format("Expectations failed for {}: expected {} errors, but got {}", name,
                      exp.expected.size(), checked.size()));
    // A marker sits on one line, so each newline of the message is replaced by a backslash and an
    // n. A header "a" with detail "b" is matched as a\n  b.
    auto comparison = [](const Error &e) {
      std::string text = e.msg();
      std::string out;
      for (char c : text) {
        if (c == '\n')
          out += "\\n";
        else
          out += c;
      }
      return out;
    };
    for (const auto &[line, want] : exp.expected) {
      std::optional<std::string> remembered;
      bool found = false;
      for (const Error &e : checked) {
        if (e.start_line().get() != line) continue;
        if (e.error_kind() == ErrorKind::RevealType) {
          TORVANE_CHECK(!e.msg_details().has_value(), "e.msg_details().is_none()");
          std::vector<std::string_view> parts;
          // A type printed over several lines is joined into one line with single spaces, so that
          // a marker can quote it.
          for (std::string_view l : error_internal::split_lines(e.msg_header()))
            parts.push_back(error_internal::trim(l));
          std::string joined = fmt::format("{}", fmt::join(parts, " "));
          std::string revealed;
          TORVANE_CHECK(RE2::FullMatch(joined, reveal_re, &revealed), "revealed type must match");
          if (joined.find(want) == std::string::npos) continue;
          // A part of the type is not enough. For "revealed type: list[int]", the marker "revealed
          // type: list" occurs in the message but does not contain "list[int]", so it fails.
          if (want.find(revealed) != std::string::npos) {
            found = true;
            break;
          }
          // The first near miss is kept for the failure text, and the search goes on because
          // another revealed type on the line may match in full.
          if (!remembered) remembered = revealed;
        } else if (comparison(e).find(want) != std::string::npos) {
          found = true;
          break;
        }
      }
      if (found) continue;
      if (remembered) {
        std::string_view shown = want;
        // The prefix "revealed type: " is 15 characters long; it is removed so that the failure
        // text shows two bare types.
        if (shown.starts_with("revealed type: ")) shown.remove_prefix(15);
        return torvane::Error(fmt::format(
            "Expectations failed for {}: reveal_type expectation (line {}) must contain the full "
            "revealed type. Expectation: `{}`, actual revealed type: `{}`",
            name, line, shown, *remembered));
      }
      return torvane::Error(fmt::format(
          "Expectations failed for {}: can't find error (line {}): {}", name, line, want));
    }
    // A forbidden text fails the module when any checked error starting on its line contains it;
    // the same text on another line is allowed.
    for (const auto &[line, text] : exp.forbidden) {
      for (const Error &e : checked) {
        if (e.start_line().get() == line && comparison(e).find(text) != std::string::npos)
          return torvane::Error(
              fmt::format("Expectations failed for {}: error unexpectedly contains (line {}): {}",
                          name, line, text));
      }
    }
  }
  return Ok{};
}

} // namespace torvane::error
