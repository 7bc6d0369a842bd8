/*
 * Keeps search results per module behind one lock and hands them back only while the stamp and the
 * question both still match. A caller takes a stamp, asks `find`, and after a miss searches the
 * module and passes the same stamp to `store`. Stale entries are not swept in the background: they
 * go when `find` or `store` next touches that module.
 */
#include "lib/state/lsp/reference_index.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

namespace torvane::ide {

namespace {

// Whether a weak identity still names `current` (never when either is gone).
template <class T> bool names(const std::weak_ptr<const T> &kept, const T *current) {
  if (current == nullptr) return false;
  // Locking, rather than comparing a remembered address, matters because a new object may reuse a
  // freed one's address.
  std::shared_ptr<const T> alive = kept.lock();
  return alive && alive.get() == current;
}

// An empty stamp matches nothing, not even itself. Two absent file stamps do compare equal, so for
// modules without one the identities decide alone.
bool same_stamp(const ReferenceIndex::Stamp &a, const ReferenceIndex::Stamp &b) {
  std::shared_ptr<const Load> load = b.load.lock();
  std::shared_ptr<const ModuleSolutions> solutions = b.solutions.lock();
  return names(a.load, load.get()) && names(a.solutions, solutions.get()) && a.file == b.file;
}

// The modification time and size of a file on disk; none for other modules and unreadable
// files.
std::optional<std::pair<int64_t, uintmax_t>> file_stamp(const ModulePath &path) {
  if (path.kind() != ModulePathKind::FileSystem) return std::nullopt;
  // The error-code overloads report a missing file without throwing; one deleted between the two
  // calls also ends in no stamp.
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path.as_path(), ec);
  if (ec) return std::nullopt;
  const uintmax_t size = std::filesystem::file_size(path.as_path(), ec);
  if (ec) return std::nullopt;
  return std::pair{
      static_cast<int64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()),
      size};
}

// Fields are listed by hand: an option left out here would let a search receive an answer found
// under a different setting.
bool same_options(const ReferenceOptions &a, const ReferenceOptions &b) {
  return a.include_declaration == b.include_declaration &&
         a.include_counterpart_declaration == b.include_counterpart_declaration &&
         a.include_recorded_attribute_references == b.include_recorded_attribute_references;
}

} // namespace

ReferenceIndex::Stamp ReferenceIndex::Stamp::of(const Transaction &t, const Handle &handle) {
  std::shared_ptr<const Load> load = t.get_load(handle);
  std::shared_ptr<const ModuleSolutions> solutions = t.get_solutions(handle);
  if (!load || !solutions || !solutions->solutions) return Stamp{};
  return Stamp{load, solutions, file_stamp(handle.path())};
}

// False once either side's text is gone. Bindings are compared in order, so callers must build
// them in a consistent order.
bool ReferenceIndex::Query::same(const Query &other) const {
  std::shared_ptr<const Load> load = other.module_load.lock();
  return module_path == other.module_path && names(module_load, load.get()) &&
         range == other.range && name == other.name && bindings == other.bindings &&
         metadata == other.metadata && same_options(options, other.options) &&
         function_local == other.function_local && parameter == other.parameter;
}

std::optional<ReferenceIndex::Found> ReferenceIndex::find(const Handle &handle, const Stamp &stamp,
                                                          const Query &query) {
  if (stamp.empty()) return std::nullopt;
  auto modules = modules_.lock();
  Entry *entry = modules->get_mut(handle);
  if (entry == nullptr) return std::nullopt;
  if (!same_stamp(entry->stamp, stamp)) {
    // Analysed anew since: nothing kept for it holds any more.
    modules->shift_remove(handle);
    return std::nullopt;
  }
  // The answer is copied out, so it stays usable after the lock is released and the entry changes.
  for (const auto &[asked, found] : entry->queries) {
    if (asked.same(query)) return found;
  }
  return std::nullopt;
}

void ReferenceIndex::store(const Handle &handle, const Stamp &stamp, const Query &query,
                           Found found) {
  if (stamp.empty()) return;
  auto modules = modules_.lock();
  Entry &entry = modules->entry(handle).or_insert(Entry{stamp, {}});
  // An entry made under another stamp is emptied before the new result goes in, so one entry never
  // mixes results of two analyses.
  if (!same_stamp(entry.stamp, stamp)) entry = Entry{stamp, {}};
  std::erase_if(entry.queries, [&](const auto &kept) {
    // A definition whose text is gone can never be asked about again.
    return kept.first.module_load.expired() || kept.first.same(query);
  });
  // Runs after the erasure above, so storing a repeated question again does not push out another.
  // With 16 different ones kept, a new one drops the first. Lookups do not reorder the list, so
  // age counts from the last store.
  if (entry.queries.size() >= kQueriesPerModule) entry.queries.erase(entry.queries.begin());
  entry.queries.emplace_back(query, std::move(found));
}

// Includes modules whose kept analysis is already outdated but has not been looked at since.
size_t ReferenceIndex::module_count() const { return modules_.lock()->len(); }

} // namespace torvane::ide
