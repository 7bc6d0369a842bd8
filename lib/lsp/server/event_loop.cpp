// The event loop, the initial-configuration wait in front of it, the queue threads, and the
// launcher that runs a whole connection.
//
// The initial-configuration wait in front of the loop is initial_configuration.h (the type
// server's loop uses it too).

#include "lib/lsp/server/server.h"

#include "lib/lsp/server/initial_configuration.h"
#include "util/check.h"
#include "util/log.h"
#include "util/thread_start.h"

#include <fmt/format.h>

#include <pthread.h>

#include <deque>
#include <system_error>
#include <thread>

namespace torvane::lsp {

void lsp_loop(Server &server, Telemetry &telemetry) {
  std::unordered_set<RequestId, RequestIdHash> canceled;
  TransactionManager transactions;
  {
    TelemetryEvent start(TelemetryEventKind{TelemetryEventKind::Type::Start, "start"},
                         server.session().start_time, server.telemetry_state());
    telemetry.record_event(std::move(start),
                           std::chrono::steady_clock::now() - server.session().start_time, nullptr);
  }
  InitialConfigurationEvents gate(server.lsp_queue(), server.initial_configuration_request(),
                                  server.session().initial_configuration_wait);
  uint64_t number = 1;
  while (std::optional<QueuedEvent> queued = gate.recv()) {
    // A document's edit is overtaken by a later edit, not by a save: the save's recheck would
    // otherwise do the edit's first analysis, with the whole recheck's cost.
    const bool subsequent_mutation = gate.followed_by_mutation(*queued);
    const std::string name = queued->event.describe();
    TelemetryServerState snapshot = server.telemetry_state();
    const Instant start = std::chrono::steady_clock::now();
    const auto queue_wait = start - queued->queued_at;
    TelemetryEvent event(TelemetryEventKind{TelemetryEventKind::Type::LspEvent, name}, start,
                         std::move(snapshot));
    event.queue_wait = queue_wait;
    event.event_number = number;
    Result<ProcessEventResult> result = server.process_event(
        transactions, canceled, telemetry, event, subsequent_mutation, std::move(*queued));
    // A dropped solve is left to stop only for the newer text change queued behind it; with
    // none queued (a change that validated nothing) it must not hold the commit lock, which a
    // background recheck may be waiting for.
    if (server.lsp_queue().last_content_mutation_seq() == 0) server.finish_stopping_solve();
    const auto duration = std::chrono::steady_clock::now() - start;
    telemetry.record_event(std::move(event), duration, result.ok() ? nullptr : &result.error());
    if (!result.ok()) {
      TORVANE_LOG_ERROR("Error processing event `{}`: {}", name, result.error().alternate());
    } else if (result.value() == ProcessEventResult::Exit) {
      break;
    } else {
      TORVANE_LOG_INFO("Language server processed event `{}` in {}s ({}s waiting)", name,
                       format_seconds(duration), format_seconds(queue_wait));
    }
    ++number;
  }
  TORVANE_LOG_INFO("waiting for connection to close");
  server.finish_stopping_solve();
  // The editor is gone: a recheck still running must not commit or write anything.
  server.shut_down_background_work();
  server.task_queues().stop_all();
}

void HeavyTaskQueue::run_until_stopped(Server &server, Telemetry &telemetry) {
  while (true) {
    Queued queued;
    {
      auto tasks = tasks_.lock();
      ready_.wait_until(tasks, [&] { return tasks->stop_requests > 0 || !tasks->queued.empty(); });
      if (tasks->stop_requests > 0) {
        --tasks->stop_requests;
        return;
      }
      queued = std::move(tasks->queued.front());
      tasks->queued.pop_front();
    }
    TORVANE_LOG_DEBUG("Dequeued task on {} heavy task queue", queue_name_text(name_));
    const uint64_t number = next_task_number_.fetch_add(1, std::memory_order_relaxed);
    TelemetryServerState snapshot = server.telemetry_state();
    const Instant start = std::chrono::steady_clock::now();
    const auto queue_time = start - queued.queued_at;
    TelemetryEvent event(TelemetryEventKind{TelemetryEventKind::Type::Task, queued.kind}, start,
                         std::move(snapshot));
    event.queue = name_;
    event.event_number = number;
    event.queue_wait = queue_time;
    queued.task(server, telemetry, event);
    const auto task_time = std::chrono::steady_clock::now() - start;
    telemetry.record_event(std::move(event), task_time, nullptr);
    TORVANE_LOG_INFO("Ran task on {} heavy task queue. Queue time: {}, task time: {}",
                     queue_name_text(name_), format_seconds(queue_time), format_seconds(task_time));
  }
}

std::thread spawn_thread(size_t stack_size, const char *name, std::function<void()> body,
                         const char *failure) {
  // A server without one of its threads cannot serve: every failure to start one is fatal.
  // The waiting wrapper below is a plain thread of its own, so its failure has the plain text.
  auto std_thread = [](std::function<void()> run, const char *message) {
    try {
      return std::thread(std::move(run));
    } catch (const std::system_error &e) {
      TORVANE_LOG_ERROR("{}", e.what());
      TORVANE_FATAL("{}", message);
    }
  };
  if (stack_size == 0) {
    std::thread thread = std_thread(std::move(body), failure);
    if (name) pthread_setname_np(thread.native_handle(), name);
    return thread;
  }
  // std::thread cannot set a stack size: start a thread of our own and join it through a
  // wrapper thread that waits for it.
  Result<pthread_t> started =
      start_thread({.stack_size = stack_size, .name = name}, std::move(body));
  if (!started.ok()) {
    TORVANE_LOG_ERROR("{}", started.error().alternate());
    TORVANE_FATAL("{}", failure);
  }
  const pthread_t handle = *started;
  return std_thread([handle] { pthread_join(handle, nullptr); }, kThreadSpawnFailure);
}

std::thread spawn_event_loop_thread(size_t stack_size, std::function<void()> body) {
  return spawn_thread(stack_size, "lsp-event-loop", std::move(body),
                      "failed to spawn LSP event loop thread");
}

namespace {

// How the session ended on the reading side: cleanly (the client asked for shutdown, then said
// exit or closed its end between frames), without a shutdown (the protocol's exit code 1: the
// client went away or ended the server abnormally), or inside a frame whose end was lost.
// Only the first is a normal exit; the others fail the command with the reason.
Status input_outcome(const MessageReader &reader) {
  if (const std::optional<ReadError> &failure = reader.last_failure())
    return Error(fmt::format("the client's messages could not be read: {}", failure->text));
  if (!reader.shutdown_requested())
    return Error("the client ended the session without a shutdown request");
  return Ok{};
}

// The connection's reader and sender are owned here, so that they are gone when it returns and
// the writer thread can finish.
Status serve_connection(Connection connection, MessageReader reader, ServerOptions options) {
  const MessageSender &sender = connection.sender;
  Result<std::optional<InitializeStart>> start = initialize_start(sender, reader);
  if (!start.ok()) return std::move(start).error();
  std::optional<InitializeStart> initialize = std::move(start).value();
  if (!initialize) return input_outcome(reader);
  const auto caps = capabilities(options.indexing_mode, initialize->params);
  if (!initialize_finish(sender, reader, initialize->id, caps, "torvane-lsp",
                         options.server_version))
    return input_outcome(reader);
  TORVANE_LOG_INFO("Reading messages");
  auto server = std::make_unique<Server>(sender, std::move(initialize->params),
                                         std::move(initialize->raw_params),
                                         initialize->markup_message_support, std::move(options));
  NoTelemetry telemetry;
  std::vector<std::thread> threads;
  threads.push_back(
      spawn_event_loop_thread(ThreadPool::stack_size(), [&] { lsp_loop(*server, telemetry); }));
  for (HeavyTaskQueue *queue : server->task_queues().all()) {
    threads.push_back(
        spawn_thread(0, nullptr, [&, queue] { queue->run_until_stopped(*server, telemetry); }));
  }
  dispatch_lsp_events(*server, sender, reader);
  for (std::thread &thread : threads) thread.join();
  return input_outcome(reader);
}

} // namespace

Status run_lsp(ConnectionParts parts, ServerOptions options) {
  IoThread io_thread = std::move(parts.io_thread);
  TORVANE_RETURN_IF_ERROR(
      serve_connection(std::move(parts.connection), std::move(parts.reader), std::move(options)));
  return io_thread.join();
}

} // namespace torvane::lsp
