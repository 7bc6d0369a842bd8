// Gathering a transaction's errors: per module the loaded source, its three lists of
// diagnostics (parse, binding, solving), its line ranges and its configuration, handed to
// `Errors`, which sorts them by module path and applies severities, suppressions, baselines
// and filters. Only shared references are copied.

#include "lib/state/state.h"

namespace torvane {

namespace {

// Works for a record of the transaction and for committed data alike, since both readers offer the
// same getters. A module that has not been loaded has no source to report against and gives
// nullopt.
std::optional<error::ModuleErrorEntry> entry_from(const ModuleStateReader &reader,
                                                  const ArcConfigFile &config) {
  std::shared_ptr<const Load> load = reader.get_load();
  if (!load) return std::nullopt;
  // A load made with errors disabled keeps its entry but gets the style `Never`; other loads get
  // `Delayed`.
  error::ModuleErrorEntry entry{load->module,
                                load->errors,
                                load->errors_disabled ? error::ErrorStyle::Never
                                                      : error::ErrorStyle::Delayed,
                                reader.parse_errors(),
                                reader.binding_errors(),
                                reader.solve_errors(),
                                reader.module_ranges(),
                                config.shared()};
  return entry;
}

} // namespace

// The transaction's own record of a handle wins over the committed one. A handle found in neither
// adds no entry, and one listed twice adds two.
error::Errors Transaction::get_errors(std::span<const Handle> handles) const {
  std::vector<error::ModuleErrorEntry> entries;
  entries.reserve(handles.size());
  for (const Handle &handle : handles) {
    if (const ModuleRef *record = updated_modules_.get(handle)) {
      ArcConfigFile config = (*record)->get_config();
      if (auto entry = entry_from(LiveStateReader((*record)->state), config)) {
        entries.push_back(std::move(*entry));
      }
      // Reached also when the record has no load yet: the committed errors are older than the
      // record and must not stand in for it.
      continue;
    }
    if (const ModuleData *data = committed().modules.get(handle)) {
      if (auto entry = entry_from(CommittedStateReader(data->state), data->config)) {
        entries.push_back(std::move(*entry));
      }
    }
  }
  return error::Errors(std::move(entries));
}

// Takes the transaction's records first, then the committed modules it has no record of, so a
// module in both tables is reported once, from its newer state.
error::Errors Transaction::get_all_errors() const {
  std::vector<error::ModuleErrorEntry> entries;
  updated_modules_.iter_unordered([&](const Handle &, const ModuleRef &record) {
    if (auto entry = entry_from(LiveStateReader(record->state), record->get_config())) {
      entries.push_back(std::move(*entry));
    }
  });
  for (const auto &[handle, data] : committed().modules) {
    if (updated_modules_.get(handle) != nullptr) continue;
    if (auto entry = entry_from(CommittedStateReader(data.state), data.config)) {
      entries.push_back(std::move(*entry));
    }
  }
  return error::Errors(std::move(entries));
}

// Size of the union of both tables: with 3 updated modules and 5 committed, 2 of them shared, the
// count is 3 + 3 = 6.
size_t Transaction::module_count() const {
  size_t count = updated_modules_.len();
  for (const auto &[handle, data] : committed().modules) {
    if (updated_modules_.get(handle) == nullptr) ++count;
  }
  return count;
}

// Returns lines in `project` first, lines elsewhere second, over the same union of modules.
std::pair<size_t, size_t> Transaction::split_line_count(const SmallSet<Handle> &project) const {
  size_t in_project = 0, elsewhere = 0;
  auto add = [&](const Handle &handle, const std::shared_ptr<const Load> &load) {
    // A module not loaded yet counts as zero lines.
    const size_t lines = load ? load->module.line_count() : 0;
    (project.contains(handle) ? in_project : elsewhere) += lines;
  };
  updated_modules_.iter_unordered([&](const Handle &handle, const ModuleRef &record) {
    add(handle, record->state.steps.load.get());
  });
  for (const auto &[handle, data] : committed().modules) {
    if (updated_modules_.get(handle) == nullptr) add(handle, data.state.load);
  }
  return {in_project, elsewhere};
}

} // namespace torvane
