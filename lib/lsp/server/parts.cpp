// The operations of the server's parts that own their state: each takes its own lock only.

#include "lib/lsp/server/parts.h"

#include "util/check.h"

#include <algorithm>

namespace torvane::lsp {

void DiagnosticPublication::stream_if_claimed(const Handle &handle,
                                              const std::function<void()> &publish) const {
  auto streamed = streaming_handles.read();
  if (*streamed &&
      std::find((*streamed)->begin(), (*streamed)->end(), handle) != (*streamed)->end())
    publish();
}

void DiagnosticPublication::stop_streaming(const Handle &handle) {
  auto streamed = streaming_handles.write();
  if (*streamed) std::erase(**streamed, handle);
}

void DiagnosticPublication::forget_published(const std::string &uri) {
  published_lists.lock()->erase(uri);
}

bool Indexing::claim_config(const ArcConfigFile &config) {
  return populated_configs.lock()->emplace(config.as_ptr(), config).second;
}

void Indexing::run_queued() { ++pending_.lock()->runs; }

void Indexing::run_finished() {
  {
    auto p = pending_.lock();
    TORVANE_CHECK(p->runs > 0, "an indexing run ended that was never queued");
    --p->runs;
  }
  runs_ended_.notify_all();
}

void Indexing::hold_until_configured() { pending_.lock()->held = true; }

void Indexing::configured() {
  pending_.lock()->held = false;
  runs_ended_.notify_all();
}

bool Indexing::indexing() const { return pending(*pending_.lock()); }

bool Indexing::wait_until_indexed(const std::function<bool()> &stop) const {
  auto p = pending_.lock();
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
    auto running = background_transaction_.lock();
    shutting_down_.store(true, std::memory_order_release);
    if (*running) (*running)->cancel();
  }
  cancel_all(false);
}

RequestId OutgoingRequests::next_id() {
  return RequestId(next_request_id_.fetch_add(1, std::memory_order_relaxed));
}

void OutgoingRequests::record(const RequestId &id, Request request) {
  requests_.lock()->insert_or_assign(id, std::move(request));
}

std::optional<Request> OutgoingRequests::take(const RequestId &id) {
  auto requests = requests_.lock();
  auto it = requests->find(id);
  if (it == requests->end()) return std::nullopt;
  Request request = std::move(it->second);
  requests->erase(it);
  return request;
}

std::vector<CompletionMru::Entry> CompletionMru::snapshot() const { return *entries_.lock(); }

void DiagnosticPublication::claim_streaming(const std::vector<Handle> &handles) {
  *streaming_handles.write() = handles;
}

void DiagnosticPublication::end_streaming() { streaming_handles.write()->reset(); }

void Watchers::add_pending_changes(std::vector<lsp_types::FileEvent> changes) {
  auto pending = pending_watched_file_changes.lock();
  for (auto &change : changes) pending->push_back(std::move(change));
}

std::vector<lsp_types::FileEvent> Watchers::take_pending_changes() {
  std::vector<lsp_types::FileEvent> changes;
  changes.swap(*pending_watched_file_changes.lock());
  return changes;
}

void BuildSystem::set_status(std::optional<BuildSystemStatus> replacement) {
  *status.lock() = std::move(replacement);
}

std::optional<std::string> BuildSystem::status_text() const {
  auto current = status.lock();
  if (!*current) return std::nullopt;
  return (*current)->text();
}

std::vector<std::shared_ptr<const SourceDatabase>> BuildSystem::take_changed_source_dbs() {
  std::vector<std::shared_ptr<const SourceDatabase>> dbs;
  dbs.swap(*changed_source_dbs.lock());
  return dbs;
}

} // namespace torvane::lsp
