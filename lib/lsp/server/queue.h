// The event queue of the language server and its background task queues.
//
// Every state change of the server starts as an `LspEvent` on the `LspQueue`: the reading
// thread queues the editor's notifications, requests and responses, background tasks queue
// their completions, and the event loop takes one at a time. The queue decides three things
// the rest of the server relies on:
//   - order: the four control events travel on a priority channel that overtakes everything
//     queued earlier;
//   - staleness: every event takes a number from one counter, and the mutation events (the
//     document, file, workspace and configuration changes, and `Exit`) store theirs as the
//     last-mutation mark, which returns to 0 when that very event is received. A request taken
//     with a number below the mark was overtaken by a change that still waits;
//   - inlay-hint debouncing: one request can be held back until a due time, and the receive
//     itself releases it, so no timer thread is needed.
//
// A `HeavyTaskQueue` runs long work (rechecks, searches, source-database rebuilds) on a thread
// of its own, one task at a time, in the order queued; a stop request overtakes the waiting
// tasks but never interrupts the running one.

#pragma once

#include "lib/lsp/channel.h"
#include "lib/lsp/message.h"
#include "lsp_messages/notebook.h"
#include "lsp_messages/workspace.h"
#include "util/lock.h"
#include "util/telemetry.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace torvane::lsp {

using Instant = std::chrono::steady_clock::time_point;

// Seconds with two decimals ("0.25"), as the server's log lines print durations; a negative
// duration prints as 0.00.
std::string format_seconds(std::chrono::nanoseconds duration);
// Milliseconds with one decimal and the unit ("12.5 ms"), for debug lines that time steps.
std::string format_millis(std::chrono::nanoseconds duration);

// The payloads of the event kinds, in the order of `LspEvent`.
namespace events {
struct RecheckFinished {};
struct CancelRequest {
  RequestId id;
};
struct InitialWorkspaceConfigurationApplied {};
struct InitialWorkspaceConfigurationDrained {};
struct DidOpenTextDocument {
  lsp_types::DidOpenTextDocumentParams params;
};
struct DidChangeTextDocument {
  lsp_types::DidChangeTextDocumentParams params;
};
struct DidCloseTextDocument {
  lsp_types::DidCloseTextDocumentParams params;
};
struct DidSaveTextDocument {
  lsp_types::DidSaveTextDocumentParams params;
};
struct DidChangeWatchedFiles {};
struct DidChangeWorkspaceFolders {
  lsp_types::WorkspaceFoldersChangeEvent event;
};
struct DidChangeConfiguration {
  lsp_types::DidChangeConfigurationParams params;
};
struct DidOpenNotebookDocument {
  lsp_types::DidOpenNotebookDocumentParams params;
};
struct DidCloseNotebookDocument {
  lsp_types::DidCloseNotebookDocumentParams params;
};
struct DidChangeNotebookDocument {
  lsp_types::DidChangeNotebookDocumentParams params;
};
struct DidSaveNotebookDocument {
  lsp_types::DidSaveNotebookDocumentParams params;
};
struct InvalidateConfigFind {};
struct LspResponse {
  Response response;
};
struct LspRequest {
  Request request;
};
// A request of an extra type-server connection, with the sender that answers on it.
struct TspExtraRequest {
  Request request;
  MessageSender sender;
};
struct Exit {};
} // namespace events

// One unit of work of the event loop.
class LspEvent {
public:
  using Payload = std::variant<
      events::RecheckFinished, events::CancelRequest, events::InitialWorkspaceConfigurationApplied,
      events::InitialWorkspaceConfigurationDrained, events::DidOpenTextDocument,
      events::DidChangeTextDocument, events::DidCloseTextDocument, events::DidSaveTextDocument,
      events::DidChangeWatchedFiles, events::DidChangeWorkspaceFolders,
      events::DidChangeConfiguration, events::DidOpenNotebookDocument,
      events::DidCloseNotebookDocument, events::DidChangeNotebookDocument,
      events::DidSaveNotebookDocument, events::InvalidateConfigFind, events::LspResponse,
      events::LspRequest, events::TspExtraRequest, events::Exit>;

  template <typename T> LspEvent(T payload) : payload_(std::move(payload)) {} // NOLINT

  // The kind's position in `Payload` (0 `RecheckFinished` ... 19 `Exit`).
  size_t kind() const { return payload_.index(); }
  // "RecheckFinished" ... "Exit"; "LspRequest(textDocument/hover)" for the request kinds.
  std::string describe() const;
  // Kinds 4 to 15 and `Exit`: their queuing moves the last-mutation mark.
  bool is_mutation() const;
  // The mutations other than saves: a save changes no text, so it moves only the first mark.
  bool is_content_mutation() const;
  // Kinds 0 to 3 travel on the priority channel.
  bool is_priority() const { return kind() <= 3; }

  template <typename T> bool is() const { return std::holds_alternative<T>(payload_); }
  template <typename T> T *get_if() { return std::get_if<T>(&payload_); }
  template <typename T> const T *get_if() const { return std::get_if<T>(&payload_); }
  Payload &payload() { return payload_; }

private:
  Payload payload_;
};

struct QueuedEvent {
  LspEvent event;
  Instant queued_at;
  uint64_t seq = 0;
};

class LspQueue {
public:
  LspQueue() = default;
  LspQueue(const LspQueue &) = delete;
  LspQueue &operator=(const LspQueue &) = delete;

  // Numbers and queues the event; gives it back when the queue is closed.
  std::optional<LspEvent> send(LspEvent event);

  enum class RecvStatus : uint8_t { Event, Timeout, Closed };
  struct Received {
    RecvStatus status = RecvStatus::Closed;
    std::optional<QueuedEvent> event;
  };
  // Waits for an event (priority channel first) until `deadline`; the held-back request is
  // released when its own due time comes first. Without a deadline and without a held-back
  // request it never reports a timeout.
  Received recv_until(std::optional<Instant> deadline);
  // A priority event if one is waiting; never waits.
  std::optional<QueuedEvent> try_recv_priority();
  // Waits until the normal channel holds an event and tells whether its first one is one
  // `take` accepts; false at once when `stop` is set (or the queue closed). Priority events
  // are left alone. Whoever sets `stop` calls `wake` afterwards.
  bool front_is(const std::function<bool(const QueuedEvent &)> &take,
                const std::atomic<bool> &stop);
  // Takes the first event of the normal channel, which `front_is` just accepted (only the
  // event loop takes events, so it is still there), keeping the last-mutation mark as
  // `recv_until` does.
  QueuedEvent pop_front();
  // Wakes the waits of `front_is`.
  void wake();
  // Holds `event` until `due`; gives back the event the slot held before.
  std::optional<QueuedEvent> send_delayed(QueuedEvent event, Instant due);

  // The number of the last mutation queued and not yet received; 0 when none.
  uint64_t last_mutation_seq() const { return last_mutation_seq_.load(std::memory_order_acquire); }
  // The same for the mutations other than saves: an edit followed only by its save is not
  // overtaken (the save's own work would otherwise be the edit's first analysis).
  uint64_t last_content_mutation_seq() const {
    return last_content_mutation_seq_.load(std::memory_order_acquire);
  }
  // Whether a mutation was queued after `queued`. A text or notebook change is overtaken only by
  // a later content change still waiting; any other event is stale once any mutation came after
  // it, also one already processed: the held-back request goes through admission again with its
  // old number, and a change made meanwhile makes it stale.
  bool followed_by_mutation(const QueuedEvent &queued) const;
  // When the last text or notebook change was queued.
  std::optional<Instant> last_text_change() const;
  // Refuses every later send and ends waits with `Closed` once the channels are empty.
  void close();

private:
  struct Channels {
    std::deque<QueuedEvent> priority;
    std::deque<QueuedEvent> normal;
    std::optional<std::pair<QueuedEvent, Instant>> delayed;
    bool closed = false;
  };
  Mutex<Channels> channels_;
  // Signalled when the channels gain an event or close.
  Condvar ready_;
  mutable Mutex<std::optional<Instant>> last_text_change_;
  std::atomic<uint64_t> next_seq_{1};
  std::atomic<uint64_t> last_mutation_seq_{0};
  std::atomic<uint64_t> last_content_mutation_seq_{0};
  // The number of the last mutation queued, taken or not; 0 before any.
  std::atomic<uint64_t> mutation_mark_{0};
  // The two marks above return to 0 when the event they name is taken.
  void clear_marks_of(uint64_t seq);
};

class Server;

class HeavyTaskQueue {
public:
  using Task = std::function<void(Server &, Telemetry &, TelemetryEvent &)>;

  explicit HeavyTaskQueue(QueueName name) : name_(name) {}
  HeavyTaskQueue(const HeavyTaskQueue &) = delete;
  HeavyTaskQueue &operator=(const HeavyTaskQueue &) = delete;

  // `kind` names the task in telemetry.
  void queue_task(std::string kind, Task task);
  // The queue thread's loop: runs tasks in order until it takes a stop request.
  void run_until_stopped(Server &server, Telemetry &telemetry);
  // Sends one stop request; does not wait.
  void stop();
  QueueName name() const { return name_; }

private:
  struct Queued {
    Task task;
    std::string kind;
    Instant queued_at;
  };
  struct Tasks {
    std::deque<Queued> queued;
    size_t stop_requests = 0;
  };
  Mutex<Tasks> tasks_;
  Condvar ready_;
  std::atomic<uint64_t> next_task_number_{1};
  QueueName name_;
};

// The server's three background task queues, each served by a thread of its own.
class TaskQueues {
public:
  // Rechecks, indexing and the other invalidation tasks.
  HeavyTaskQueue &recheck() { return recheck_; }
  // Searches across the project that answer their request later.
  HeavyTaskQueue &find_reference() { return find_reference_; }
  // Source-database rebuilds.
  HeavyTaskQueue &sourcedb() { return sourcedb_; }
  // Every queue, in the order their threads are started.
  std::array<HeavyTaskQueue *, 3> all() { return {&recheck_, &find_reference_, &sourcedb_}; }
  // Sends each queue one stop request; waits for none.
  void stop_all() {
    for (HeavyTaskQueue *queue : all()) queue->stop();
  }

private:
  HeavyTaskQueue recheck_{QueueName::RecheckQueue};
  HeavyTaskQueue find_reference_{QueueName::FindReferenceQueue};
  HeavyTaskQueue sourcedb_{QueueName::SourceDbQueue};
};

} // namespace torvane::lsp
