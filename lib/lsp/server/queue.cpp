/*
 * Passes events from sending threads to the event loop through two deques and one held-back slot,
 * guarded by one mutex and signalled by one condition variable. Sending numbers an event and
 * raises the mutation marks; taking it from a deque lowers those that still name it. The marks are
 * atomics, so staleness can be asked without the channel lock. The heavy task queues have their
 * own lock, and here only gain tasks and stop requests.
 */
#include "lib/lsp/server/queue.h"

#include "util/check.h"
#include "util/log.h"

#include <fmt/format.h>

namespace torvane::lsp {

std::string format_seconds(std::chrono::nanoseconds duration) {
  if (duration.count() < 0) duration = std::chrono::nanoseconds(0);
  const float seconds = static_cast<float>(duration.count()) / 1e9f;
  return fmt::format("{:.2f}", seconds);
}

// Unlike `format_seconds`, keeps the sign: -1,500,000 ns gives "-1.5 ms".
std::string format_millis(std::chrono::nanoseconds duration) {
  return fmt::format("{:.1f} ms", static_cast<double>(duration.count()) / 1e6);
}

namespace {

// Indexed by `kind()`, so the order must match `LspEvent::Payload`; the assertion below compares
// only the counts.
constexpr std::string_view kEventNames[] = {
    "RecheckFinished",
    "CancelRequest",
    "InitialWorkspaceConfigurationApplied",
    "InitialWorkspaceConfigurationDrained",
    "DidOpenTextDocument",
    "DidChangeTextDocument",
    "DidCloseTextDocument",
    "DidSaveTextDocument",
    "DidChangeWatchedFiles",
    "DidChangeWorkspaceFolders",
    "DidChangeConfiguration",
    "DidOpenNotebookDocument",
    "DidCloseNotebookDocument",
    "DidChangeNotebookDocument",
    "DidSaveNotebookDocument",
    "InvalidateConfigFind",
    "LspResponse",
    "LspRequest",
    "TspExtraRequest",
    "Exit",
};
static_assert(std::size(kEventNames) == std::variant_size_v<LspEvent::Payload>);

} // namespace

std::string LspEvent::describe() const {
  if (const auto *request = get_if<events::LspRequest>())
    return fmt::format("LspRequest({})", request->request.method);
  if (const auto *request = get_if<events::TspExtraRequest>())
    return fmt::format("TspExtraRequest({})", request->request.method);
  return std::string(kEventNames[kind()]);
}

bool LspEvent::is_mutation() const {
  const size_t k = kind();
  // 4 is `DidOpenTextDocument` and 15 `InvalidateConfigFind`; reordering the payloads changes what
  // counts as a mutation.
  return (k >= 4 && k <= 15) || is<events::Exit>();
}

bool LspEvent::is_content_mutation() const {
  return is_mutation() && !is<events::DidSaveTextDocument>() &&
         !is<events::DidSaveNotebookDocument>();
}

void LspQueue::clear_marks_of(uint64_t seq) {
  // Nothing newer is pending once the last mutation itself is taken.
  uint64_t expected = seq;
  // With mutations 5 and 8 queued, taking 5 leaves the mark at 8, and taking 8 resets it.
  last_mutation_seq_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  // A failed exchange overwrites `expected` with the current mark, so it is set again.
  expected = seq;
  last_content_mutation_seq_.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

std::optional<LspEvent> LspQueue::send(LspEvent event) {
  const uint64_t seq = next_seq_.fetch_add(1, std::memory_order_acq_rel);
  if (event.is_mutation()) {
    // Stored before the event is pushed: were it received first, its mark would be set afterwards
    // and never cleared by it.
    last_mutation_seq_.store(seq, std::memory_order_release);
    mutation_mark_.store(seq, std::memory_order_release);
  }
  if (event.is_content_mutation()) last_content_mutation_seq_.store(seq, std::memory_order_release);
  if (event.is<events::DidChangeTextDocument>() || event.is<events::DidChangeNotebookDocument>())
    *last_text_change_.lock() = std::chrono::steady_clock::now();
  const bool priority = event.is_priority();
  {
    auto channels = channels_.lock();
    if (channels->closed) return event;
    QueuedEvent queued{std::move(event), std::chrono::steady_clock::now(), seq};
    (priority ? channels->priority : channels->normal).push_back(std::move(queued));
  }
  ready_.notify_one();
  return std::nullopt;
}

// Events already queued are returned even when `deadline` has passed. Closing still lets both
// channels drain, but does not wait for the held-back event.
LspQueue::Received LspQueue::recv_until(std::optional<Instant> deadline) {
  auto channels = channels_.lock();
  while (true) {
    std::deque<QueuedEvent> *channel = !channels->priority.empty() ? &channels->priority
                                       : !channels->normal.empty() ? &channels->normal
                                                                   : nullptr;
    if (channel) {
      QueuedEvent event = std::move(channel->front());
      channel->pop_front();
      clear_marks_of(event.seq);
      return {RecvStatus::Event, std::move(event)};
    }
    if (channels->closed) return {RecvStatus::Closed, std::nullopt};
    std::optional<Instant> wake = deadline;
    // On a tie the held-back event wins over the timeout.
    const bool delayed_first = channels->delayed && (!wake || channels->delayed->second <= *wake);
    if (delayed_first) wake = channels->delayed->second;
    if (!wake) {
      ready_.wait(channels);
      continue;
    }
    if (ready_.wait_deadline(channels, *wake)) continue;
    if (std::chrono::steady_clock::now() < *wake) continue;
    // An event may have arrived as the wait ran out; it goes before the held-back one.
    if (!channels->priority.empty() || !channels->normal.empty()) continue;
    if (delayed_first && channels->delayed) {
      QueuedEvent event = std::move(channels->delayed->first);
      channels->delayed.reset();
      return {RecvStatus::Event, std::move(event)};
    }
    return {RecvStatus::Timeout, std::nullopt};
  }
}

std::optional<QueuedEvent> LspQueue::try_recv_priority() {
  auto channels = channels_.lock();
  if (channels->priority.empty()) return std::nullopt;
  QueuedEvent event = std::move(channels->priority.front());
  channels->priority.pop_front();
  return event;
}

bool LspQueue::front_is(const std::function<bool(const QueuedEvent &)> &take,
                        const std::atomic<bool> &stop) {
  auto channels = channels_.lock();
  while (!stop.load(std::memory_order_acquire)) {
    // `take` runs with the channels locked, so senders wait until it returns and the front cannot
    // change under it.
    if (!channels->normal.empty()) return take(channels->normal.front());
    if (channels->closed) return false;
    ready_.wait(channels);
  }
  return false;
}

QueuedEvent LspQueue::pop_front() {
  auto channels = channels_.lock();
  TORVANE_CHECK(!channels->normal.empty(), "pop_front after front_is accepted an event");
  QueuedEvent event = std::move(channels->normal.front());
  channels->normal.pop_front();
  clear_marks_of(event.seq);
  return event;
}

void LspQueue::wake() {
  // Taken so that a waiter between its check of `stop` and its wait cannot miss the signal.
  { auto channels = channels_.lock(); }
  ready_.notify_all();
}

std::optional<QueuedEvent> LspQueue::send_delayed(QueuedEvent event, Instant due) {
  std::optional<QueuedEvent> displaced;
  {
    auto channels = channels_.lock();
    if (channels->delayed) displaced = std::move(channels->delayed->first);
    channels->delayed.emplace(std::move(event), due);
  }
  // A receiver may be asleep with a later wake time or none, and must work it out again from
  // `due`.
  ready_.notify_one();
  return displaced;
}

// Once edit 5 is taken with only save 6 behind it, the content mark is 0, so the edit is not
// overtaken. A request numbered 7 stays stale after edit 8 is taken, because `mutation_mark_` is
// never lowered.
bool LspQueue::followed_by_mutation(const QueuedEvent &queued) const {
  const bool document_event = queued.event.is<events::DidChangeTextDocument>() ||
                              queued.event.is<events::DidChangeNotebookDocument>();
  if (document_event) return last_content_mutation_seq() > queued.seq;
  return mutation_mark_.load(std::memory_order_acquire) > queued.seq;
}

std::optional<Instant> LspQueue::last_text_change() const { return *last_text_change_.lock(); }

void LspQueue::close() {
  channels_.lock()->closed = true;
  // `recv_until` and `front_is` sleep on the same condition, so all waiters are woken.
  ready_.notify_all();
}

void HeavyTaskQueue::queue_task(std::string kind, Task task) {
  tasks_.lock()->queued.push_back(
      Queued{std::move(task), std::move(kind), std::chrono::steady_clock::now()});
  ready_.notify_one();
  TORVANE_LOG_DEBUG("Enqueued task on {} heavy task queue", queue_name_text(name_));
}

void HeavyTaskQueue::stop() {
  // Counted, not flagged, so repeated requests stay distinct.
  ++tasks_.lock()->stop_requests;
  ready_.notify_one();
}

} // namespace torvane::lsp
