// The operations of the server's parts that own their state: each takes its own lock only.

#include "lib/lsp/server/parts.h"

#include "util/check.h"

#include <algorithm>

namespace torvane::lsp {

// Keeps the server's shared records consistent between threads by doing each lookup and its update
// under one lock. The publication methods compare a new result with the one last recorded and tell
// the caller whether anything has to be sent, while the queues are emptied by swapping them out
// whole. Indexing counts its runs and wakes the searches waiting for them, and background work is
// cancelled through handles stored by request id. Callbacks such as `publish`, `source`, `stop`
// and `announce` run with a lock held, so they must not call a method that needs the same lock: a
// `publish` that ended the claim would wait for itself.
void DiagnosticPublication::stream_if_claimed(const Handle &handle,
                                              const std::function<void()> &publish) const {
  auto streamed = streaming_handles_.read();
  if (*streamed &&
      std::find((*streamed)->begin(), (*streamed)->end(), handle) != (*streamed)->end())
    publish();
}

// Only this handle leaves the claim; the others keep streaming. The write lock is granted once no
// reader is inside `stream_if_claimed`.
void DiagnosticPublication::stop_streaming(const Handle &handle) {
  auto streamed = streaming_handles_.write();
  if (*streamed) std::erase(**streamed, handle);
}

void DiagnosticPublication::drop_streamed(std::vector<Handle> &handles) const {
  auto streamed = streaming_handles_.read();
  if (*streamed) {
    std::erase_if(handles, [&](const Handle &h) {
      return std::find((*streamed)->begin(), (*streamed)->end(), h) != (*streamed)->end();
    });
  }
}

// For one URI, the fingerprints 7, 7, none, none give Changed, Unchanged, Changed, NothingToClear:
// the first empty list must still go out to clear what was shown.
DiagnosticPublication::WorkspaceList
DiagnosticPublication::record_workspace_list(const std::string &uri,
                                             std::optional<uint64_t> fingerprint) {
  auto fingerprints = workspace_diagnostic_fingerprints_.lock();
  if (fingerprint) {
    auto it = fingerprints->find(uri);
    if (it != fingerprints->end() && it->second == *fingerprint) return WorkspaceList::Unchanged;
    fingerprints->insert_or_assign(uri, *fingerprint);
  } else if (fingerprints->erase(uri) == 0) {
    return WorkspaceList::NothingToClear;
  }
  return WorkspaceList::Changed;
}

// After this an empty list counts as NothingToClear, so a caller that gets true has to see to
// clearing the shown list itself.
bool DiagnosticPublication::forget_workspace_list(const std::string &uri) {
  return workspace_diagnostic_fingerprints_.lock()->erase(uri) != 0;
}

void DiagnosticPublication::forget_workspace_lists() {
  workspace_diagnostic_fingerprints_.lock()->clear();
}

bool DiagnosticPublication::record_published(const std::string &uri, std::optional<int32_t> version,
                                             const std::vector<LspDiagnostic> &diagnostics) {
  auto lists = published_lists_.lock();
  // `inserted` matters because a fresh entry has no version and no diagnostics: without the test,
  // a first empty list without a version would look already sent.
  auto [it, inserted] = lists->try_emplace(uri);
  if (!inserted && it->second.version == version && it->second.diagnostics == diagnostics)
    return false;
  it->second.version = version;
  it->second.diagnostics = diagnostics;
  return true;
}

bool DiagnosticPublication::record_token_sources(
    const std::vector<Handle> &handles, const Handle *edited,
    const std::function<std::optional<std::shared_ptr<const void>>(const Handle &)> &source) {
  // The flag is taken before the sources are read, so a refresh marked during the loop stays due
  // for the next call.
  bool changed = tokens_refresh_due_.exchange(false, std::memory_order_acq_rel);
  auto sources = token_sources_.lock();
  for (const Handle &handle : handles) {
    std::optional<std::shared_ptr<const void>> now = source(handle);
    if (!now) continue;
    auto [it, inserted] = sources->try_emplace(handle.path().as_path().string(), *now);
    // Neither pointer ordering before the other means the same owner. This works on an expired
    // weak reference too, without locking it.
    const bool replaced =
        inserted || it->second.owner_before(*now) || now->owner_before(it->second);
    // The edited document is recorded as well, so that a later call for another edit does not
    // report this replacement.
    it->second = *now;
    // The editor asks for the edited document's tokens again by itself.
    if (replaced && (edited == nullptr || handle != *edited)) changed = true;
  }
  return changed;
}

void DiagnosticPublication::forget_token_source(const std::string &path) {
  token_sources_.lock()->erase(path);
}

void DiagnosticPublication::forget_published(const std::string &uri) {
  published_lists_.lock()->erase(uri);
}

// The test and the insertion are one step, so of two threads claiming the same configuration
// object exactly one gets true. The key is the object's address, not its contents.
bool Indexing::claim_config(const ArcConfigFile &config) {
  return populated_configs.lock()->emplace(config.as_ptr(), config).second;
}

void Indexing::run_queued() { ++pending_.lock()->runs; }

// Must pair with one earlier `run_queued`, since the count is unsigned and may not go below zero.
// With 2 runs queued, the first end leaves 1 and waiting searches wake only to wait again.
void Indexing::run_finished() {
  {
    auto p = pending_.lock();
    TORVANE_CHECK(p->runs > 0, "an indexing run ended that was never queued");
    --p->runs;
  }
  runs_ended_.notify_all();
}

void Indexing::hold_until_configured() { pending_.lock()->held = true; }

// Runs that searches should wait for have to be queued before this call: once the hold is gone and
// the count is 0, waiters go on at once.
void Indexing::configured() {
  pending_.lock()->held = false;
  runs_ended_.notify_all();
}

bool Indexing::indexing() const { return pending(*pending_.lock()); }

bool Indexing::wait_until_indexed(const std::function<bool()> &stop) const {
  auto p = pending_.lock();
  // The condition is tested again after each wake-up. The wait is bounded because nothing signals
  // `runs_ended_` when `stop` starts to hold.
  while (pending(*p)) {
    if (stop()) return false;
    (void)runs_ended_.wait_for(p, std::chrono::milliseconds(50));
  }
  return true;
}

void BackgroundWork::register_handle(const RequestId &id, CancellationHandle handle) {
  handles_.lock()->insert_or_assign(id, std::move(handle));
}

void BackgroundWork::forget(const RequestId &id) { handles_.lock()->erase(id); }

// An id without an entry is ignored, so a cancellation that comes after the work was forgotten
// does no harm.
void BackgroundWork::cancel(const RequestId &id) {
  auto handles = handles_.lock();
  if (auto it = handles->find(id); it != handles->end()) {
    it->second.cancel();
    handles->erase(it);
  }
}

void BackgroundWork::cancel_all(bool forget) {
  auto handles = handles_.lock();
  for (auto &[id, handle] : *handles) handle.cancel();
  if (forget) handles->clear();
}

bool BackgroundWork::start_search(const RequestId &id, const CancellationHandle &placeholder,
                                  CancellationHandle handle) {
  // A `cancel` under this lock either comes first, and the placeholder shows it, or comes later
  // and finds the new handle. The shutdown sets its flag before it takes this lock, so it is
  // either seen here or cancels the handle registered below.
  auto handles = handles_.lock();
  if (placeholder.is_cancelled() || shutting_down()) {
    // Whoever cancelled removed the entry already, except the shutdown.
    handles->erase(id);
    return false;
  }
  handles->insert_or_assign(id, std::move(handle));
  return true;
}

void BackgroundWork::set_background_transaction(CancellationHandle handle) {
  auto running = background_transaction_.lock();
  *running = std::move(handle);
  // The flag is read under the lock that `shut_down` sets it under, so a transaction made
  // after the shutdown began is cancelled here.
  if (shutting_down()) (*running)->cancel();
}

bool BackgroundWork::finish_background_transaction() {
  auto running = background_transaction_.lock();
  running->reset();
  return !shutting_down();
}

void BackgroundWork::shut_down() {
  {
    // The flag has to be set before `cancel_all`, or a search could register after the sweep and
    // keep running. This lock is released first, so the two locks are not held together.
    auto running = background_transaction_.lock();
    shutting_down_.store(true, std::memory_order_release);
    if (*running) (*running)->cancel();
  }
  cancel_all(false);
}

RequestId OutgoingRequests::next_id() {
  // Relaxed order is enough, as only the uniqueness of the number matters.
  return RequestId(next_request_id_.fetch_add(1, std::memory_order_relaxed));
}

void OutgoingRequests::record(const RequestId &id, Request request) {
  requests_.lock()->insert_or_assign(id, std::move(request));
}

// The entry is removed with the lookup, so a second answer with the same id gets none.
std::optional<Request> OutgoingRequests::take(const RequestId &id) {
  auto requests = requests_.lock();
  auto it = requests->find(id);
  if (it == requests->end()) return std::nullopt;
  Request request = std::move(it->second);
  requests->erase(it);
  return request;
}

std::vector<CompletionMru::Entry> CompletionMru::snapshot() const { return *entries_.lock(); }

// Replaces the previous claim as a whole instead of adding to it.
void DiagnosticPublication::claim_streaming(const std::vector<Handle> &handles) {
  *streaming_handles_.write() = handles;
}

void DiagnosticPublication::end_streaming() { streaming_handles_.write()->reset(); }

void Watchers::sort_wanted(std::vector<WatchPattern> &wanted, std::vector<WatchPattern> &roots,
                           std::vector<std::filesystem::path> &new_exact) {
  auto exact_files = registered_exact_files_.lock();
  for (WatchPattern &pattern : wanted) {
    if (pattern.is_root()) {
      // The pattern is moved from, so `wanted` should not be read afterwards. Rooted patterns are
      // handed out on each call, while a single file is handed out once, even if listed twice.
      roots.push_back(std::move(pattern));
    } else if (exact_files->insert(pattern.path().string()).second) {
      new_exact.push_back(pattern.path());
    }
  }
}

void Watchers::add_categorized(const CategorizedEvents &events) {
  auto categorized = categorized_file_events_->lock();
  // Events are appended, so arrival order is kept within a kind but not between kinds.
  auto append = [](auto &to, const auto &from) { to.insert(to.end(), from.begin(), from.end()); };
  append(categorized->created, events.created);
  append(categorized->modified, events.modified);
  append(categorized->removed, events.removed);
  append(categorized->unknown, events.unknown);
}

void Watchers::add_pending_changes(std::vector<lsp_types::FileEvent> changes) {
  auto pending = pending_watched_file_changes_.lock();
  for (auto &change : changes) pending->push_back(std::move(change));
}

std::vector<lsp_types::FileEvent> Watchers::take_pending_changes() {
  std::vector<lsp_types::FileEvent> changes;
  // The temporary guard lasts until the end of the statement, so the swap happens under the lock
  // and each change is taken once.
  changes.swap(*pending_watched_file_changes_.lock());
  return changes;
}

void BuildSystem::set_status(std::optional<BuildSystemStatus> replacement) {
  *status_.lock() = std::move(replacement);
}

std::optional<std::string> BuildSystem::status_text() const {
  auto current = status_.lock();
  if (!*current) return std::nullopt;
  return (*current)->text();
}

void BuildSystem::add_changed_source_dbs(std::vector<std::shared_ptr<const SourceDatabase>> dbs,
                                         const std::function<void()> &announce) {
  auto changed = changed_source_dbs_.lock();
  for (auto &db : dbs) {
    // Databases are compared by pointer, not by content.
    if (std::find(changed->begin(), changed->end(), db) == changed->end())
      changed->push_back(std::move(db));
  }
  // Runs even when no database was new. It must not wait for the thread that takes the set, which
  // is blocked until this lock is released.
  announce();
}

std::vector<std::shared_ptr<const SourceDatabase>> BuildSystem::take_changed_source_dbs() {
  std::vector<std::shared_ptr<const SourceDatabase>> dbs;
  dbs.swap(*changed_source_dbs_.lock());
  return dbs;
}

} // namespace torvane::lsp
