// Keeping baselines tidy while the user works: after a background recheck, the entries of
// saved files whose errors are gone are removed from the baseline of a configuration that asks
// for it (`baseline-auto-update`). Nothing is ever added, a file saved with a new error keeps
// its entries, and a baseline someone else changed meanwhile is left alone.

#include "lib/error/baseline.h"
#include "lib/lsp/server/server.h"
#include "util/fs.h"
#include "util/log.h"

#include <unordered_set>

namespace torvane::lsp {

namespace {

struct PruneResult {
  std::vector<BaselineError> kept;
  size_t removed = 0;
  std::optional<Severity> min_severity;
  std::string text;
  // Paths of files with current errors the baseline does not cover.
  std::unordered_set<std::string> uncovered;
};

std::optional<PruneResult> prune_pass(const Transaction &transaction,
                                      const std::filesystem::path &baseline,
                                      const std::filesystem::path &base, const ConfigFile &config,
                                      const std::vector<Handle> &handles) {
  const error::Errors errors = transaction.get_errors(handles);
  const error::CollectedErrors collected = errors.collect_errors();
  const error::CollectedErrors unused = errors.collect_unused_ignore_errors_for_display(collected);
  std::vector<error::CollectedDiagnostic> current;
  for (const auto *list : {&collected.shown, &unused.shown, &unused.hints, &collected.hints})
    for (const error::Error &e : *list)
      current.push_back({&e, e.severity(), error::BaselineStatus::NotCompared});
  Result<std::string> text = read_to_string(baseline, ReadLimit::ErrorList);
  if (!text.ok()) return std::nullopt;
  Result<TrackedBaselineProcessor> processor =
      TrackedBaselineProcessor::from_json(text.value(), base, config.baseline_matching_mode);
  if (!processor.ok()) return std::nullopt;
  // Only files whose errors the state holds count as rechecked: a saved file that was never
  // solved has no errors to show, which says nothing about whether its entries are still due.
  std::unordered_set<std::string> rechecked;
  for (const error::ModuleErrorEntry &entry : errors.entries())
    if (entry.solve_errors && entry.style != error::ErrorStyle::Never)
      rechecked.insert(normalize_baseline_path(entry.module.path().as_path(), base));
  std::vector<error::CollectedDiagnostic> matched;
  const std::vector<bool> used =
      error::apply_baseline_index(processor.value().index, current, matched);
  PruneResult out;
  out.text = std::move(text).value();
  out.min_severity = processor.value().min_severity;
  const std::vector<BaselineError> &rows = processor.value().rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows name paths relative to the base; both sides compare in normalized form.
    if (rechecked.count(normalize_baseline_path(rows[i].path, base)) &&
        !(i < used.size() && used[i])) {
      ++out.removed;
    } else {
      out.kept.push_back(rows[i]);
    }
  }
  const Severity floor = out.min_severity.value_or(Severity::Error);
  for (const error::CollectedDiagnostic &d : current)
    if (d.severity >= floor) out.uncovered.insert(d.get().module().path().as_path().string());
  return out;
}

} // namespace

void Server::prune_baselines(
    const std::map<std::filesystem::path, std::shared_ptr<const LspFile>> &saved) {
  if (saved.empty()) return;
  struct Group {
    ArcConfigFile config;
    std::vector<Handle> handles;
  };
  // By baseline path, in the order first seen.
  std::vector<std::pair<std::filesystem::path, Group>> groups;
  for (const auto &[path, content] : saved) {
    // Closed or edited again since the save: its saved text is not what was checked.
    std::optional<std::shared_ptr<const LspFile>> open = documents_.open_file(path);
    if (!open || *open != content) continue;
    const Handle handle = handle_for_path(path, false);
    const ArcConfigFile config = state_->config_finder().python_file(
        ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed},
        ModulePath::filesystem(path));
    if (!config->baseline_auto_update || !config->baseline) continue;
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const auto &g) { return g.first == *config->baseline; });
    if (it == groups.end()) {
      groups.push_back({*config->baseline, Group{config, {}}});
      it = std::prev(groups.end());
    }
    it->second.handles.push_back(handle);
  }
  if (groups.empty()) return;
  std::unique_ptr<Transaction> transaction = state_->new_transaction(Require::OnDemand, nullptr);
  for (auto &[baseline, group] : groups) {
    std::filesystem::path base = group.config->config_directory().value_or(baseline.parent_path());
    std::optional<PruneResult> result =
        prune_pass(*transaction, baseline, base, *group.config, group.handles);
    if (!result) continue;
    if (!result->uncovered.empty()) {
      // Files with new errors keep their entries; the others are pruned on their own.
      std::erase_if(group.handles, [&](const Handle &h) {
        return result->uncovered.count(h.path().as_path().string()) > 0;
      });
      if (group.handles.empty()) continue;
      result = prune_pass(*transaction, baseline, base, *group.config, group.handles);
      if (!result) continue;
    }
    if (result->removed == 0) continue;
    // The editor left while this ran: nothing is written behind its back.
    if (shutting_down()) return;
    Result<bool> written = write_baseline_file(
        baseline, BaselineErrors{result->min_severity, std::move(result->kept)}, result->text);
    if (!written.ok()) {
      TORVANE_LOG_WARN("{}", written.error().alternate());
    } else if (written.value()) {
      TORVANE_LOG_INFO("Baseline `{}` changed while it was being pruned; leaving it alone",
                       baseline.string());
    }
  }
}

} // namespace torvane::lsp
