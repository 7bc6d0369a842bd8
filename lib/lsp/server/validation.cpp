// Bringing the analysis up to date with the editor: in-memory validation of the open
// documents on the event loop (commit when the commit lock is free, otherwise a read-only
// transaction saved for requests), and the rechecks that run on `recheck_queue` after saves,
// watched-file changes and configuration changes, with their progress reports.
//
// At most one committable transaction exists at a time. A recheck holds it from its creation
// to its commit and streams the diagnostics of the open files it claimed
// (`streaming_handles`); meanwhile an edit is validated on a non-committable transaction and
// ends the claim: it publishes every open file, the importers its edit reaches included, before
// the next request is answered. A recheck takes no buffer the event loop has yet to commit: it
// leaves such edits to the event loop's validation after its `RecheckFinished`, so what it
// would stream after an edit is stale. A validation that follows no edit publishes only the
// open files the recheck did not claim.

#include "lib/lsp/server/server.h"

#include "lib/state/lsp/ide.h"
#include "lib/state/lsp/on_demand.h"
#include "util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <thread>

namespace torvane::lsp {

std::vector<Handle> Server::validate_in_memory_for_transaction(Transaction &transaction,
                                                               TelemetryEvent *event,
                                                               const ThreadPool *pool) {
  return validate_documents_in_memory(documents_, *state_, transaction, event, pool);
}

std::vector<std::filesystem::path>
Server::validate_held_documents_for_recheck(Transaction &transaction, TelemetryEvent *event) {
  std::vector<std::filesystem::path> pending;
  (void)validate_held_documents(documents_, *state_, transaction, event, pending);
  if (!pending.empty()) {
    publication_.end_streaming();
    TORVANE_LOG_DEBUG("Recheck left {} open file(s) with uncommitted edits to the event loop",
                      pending.size());
  }
  return pending;
}

namespace {

// The requests answered from the part of a module they need while its edit's solve runs.
bool answers_before_the_solve(std::string_view method) {
  return method == "textDocument/completion" || method == "textDocument/hover" ||
         method == "textDocument/signatureHelp";
}

bool names_document(const Json &params, const std::string &uri) {
  if (!params.is_object()) return false;
  auto document = params.find("textDocument");
  if (document == params.end() || !document->is_object()) return false;
  auto named = document->find("uri");
  return named != document->end() && named->is_string() && named->get<std::string>() == uri;
}

std::optional<LspPosition> request_position(const Json &params) {
  auto position = params.find("position");
  if (position == params.end() || !position->is_object()) return std::nullopt;
  auto line = position->find("line");
  auto character = position->find("character");
  if (line == position->end() || character == position->end() || !line->is_number_unsigned() ||
      !character->is_number_unsigned())
    return std::nullopt;
  return LspPosition{line->get<uint32_t>(), character->get<uint32_t>()};
}

// The time each step before the solve took in a transaction so far, summed over its modules.
std::array<uint64_t, kStepCount> step_nanos(const StepCounters &counters) {
  std::array<uint64_t, kStepCount> nanos{};
  for (size_t i = 0; i < kStepCount; ++i)
    nanos[i] = counters.step_nanos[i].load(std::memory_order_relaxed);
  return nanos;
}

// The steps before the solve one by one, for the debug lines: of an edit, the parse and the
// bindings of the edited module come before anything is solved or answered.
std::string earlier_steps(const std::array<uint64_t, kStepCount> &nanos,
                          const std::array<uint64_t, kStepCount> &before = {}) {
  auto millis = [&](Step step) {
    const size_t i = static_cast<size_t>(step);
    return format_millis(std::chrono::nanoseconds(nanos[i] - before[i]));
  };
  return fmt::format("load {}, parse {}, exports {}, bindings {}", millis(Step::Load),
                     millis(Step::Ast), millis(Step::Exports), millis(Step::Answers));
}

} // namespace

bool Server::serve_requests_while_validating(TransactionManager &transactions,
                                             const EditedDocument &edited,
                                             const std::atomic<bool> &validated,
                                             const std::function<void()> &cancel_solve) {
  // The open documents' new texts, solved only where a request asks. Dropped before the
  // commit, which waits for every live transaction.
  std::unique_ptr<Transaction> now;
  auto take = [&](const QueuedEvent &queued) {
    const auto *request = queued.event.get_if<events::LspRequest>();
    return request != nullptr && answers_before_the_solve(request->request.method) &&
           names_document(request->request.params, edited.uri);
  };
  while (lsp_queue_.front_is(take, validated)) {
    if (!now) {
      const Instant setup = std::chrono::steady_clock::now();
      now = state_->new_transaction(Require::OnDemand, nullptr);
      now->start_epoch_on_demand(set_documents_in_memory(documents_, *state_, *now));
      // Names that came or went change what the rest of the module reads: such an edit is
      // answered after its whole solve, and so is the first analysis of the module.
      std::unique_ptr<Transaction> before = state_->new_transaction(Require::OnDemand, nullptr);
      if (!before->get_solutions(edited.handle) ||
          ide::same_export_names(*now, *before, edited.handle) != true) {
        TORVANE_LOG_DEBUG("The edit changed the names {} exports: requests wait for its solve",
                          edited.handle.module());
        break;
      }
      TORVANE_LOG_DEBUG("Early answers of {}: texts and exports compared in {} ({})",
                        edited.handle.module(),
                        format_millis(std::chrono::steady_clock::now() - setup),
                        earlier_steps(step_nanos(now->counters())));
    }
    QueuedEvent queued = lsp_queue_.pop_front();
    const Request &request = queued.event.get_if<events::LspRequest>()->request;
    const std::string name = queued.event.describe();
    const Instant start = std::chrono::steady_clock::now();
    TelemetryEvent event(TelemetryEventKind{TelemetryEventKind::Type::LspEvent, name}, start,
                         telemetry_state());
    const Instant queued_at = queued.queued_at;
    event.queue_wait = start - queued_at;
    const std::array<uint64_t, kStepCount> steps_before = step_nanos(now->counters());
    std::optional<Module> module = ide::loaded_module(*now, edited.handle);
    std::optional<LspPosition> position = request_position(request.params);
    if (module && position) {
      const uint32_t offset =
          module->lined_buffer().from_lsp_position(*position, module->notebook(), std::nullopt);
      (void)ide::solve_around(*now, edited.handle, offset);
    }
    const Instant prepared = std::chrono::steady_clock::now();
    const bool stale = lsp_queue_.last_mutation_seq() > queued.seq;
    Result<ProcessEventResult> result =
        process_request(transactions, edited.canceled, edited.telemetry, event, stale,
                        std::move(queued), now.get());
    const auto duration = std::chrono::steady_clock::now() - start;
    edited.telemetry.record_event(std::move(event), duration,
                                  result.ok() ? nullptr : &result.error());
    if (!result.ok()) {
      TORVANE_LOG_ERROR("Error processing event `{}`: {}", name, result.error().alternate());
    } else {
      TORVANE_LOG_INFO("Language server processed event `{}` in {}s before the edit's solve", name,
                       format_seconds(duration));
      TORVANE_LOG_DEBUG("Early answer of `{}`: queued {}, bound and solved around the position "
                        "in {} ({}), handler {}",
                        name, format_millis(start - queued_at), format_millis(prepared - start),
                        earlier_steps(step_nanos(now->counters()), steps_before),
                        format_millis(std::chrono::steady_clock::now() - prepared));
    }
  }
  // Whether the solve is overtaken by a newer text of the document, queued last. Such a solve
  // is cancelled before the early answers' transaction is dropped, so that it winds down while
  // the event loop frees that transaction.
  const bool superseded = lsp_queue_.front_is(
      [&](const QueuedEvent &queued) {
        const auto *change = queued.event.get_if<events::DidChangeTextDocument>();
        return change != nullptr &&
               change->params.text_document.text_document_identifier.uri.as_str() == edited.uri &&
               lsp_queue_.last_mutation_seq() == queued.seq;
      },
      validated);
  if (superseded) cancel_solve();
  now.reset();
  return superseded;
}

namespace {

// Calls `solved` once, when the module `handle` first finishes its Solutions step in the run.
class FirstSolveSubscriber final : public Subscriber {
public:
  FirstSolveSubscriber(Handle handle, std::function<void(const Transaction &)> solved)
      : handle_(std::move(handle)), solved_(std::move(solved)) {}
  void start_work(const Handle &) override {}
  void finish_work(const Transaction &transaction, const Handle &handle,
                   const std::shared_ptr<const Load> &, bool) override {
    if (handle == handle_ && !called_.exchange(true, std::memory_order_acq_rel))
      solved_(transaction);
  }
  void step_computed(const Handle &, Step) override {}

private:
  const Handle handle_;
  const std::function<void(const Transaction &)> solved_;
  std::atomic<bool> called_{false};
};

} // namespace

std::vector<Handle> Server::validate_edited_first(Transaction &transaction, const Handle &edited,
                                                  Instant start, std::atomic<bool> &published) {
  std::vector<Handle> handles = set_documents_in_memory(documents_, *state_, transaction);
  // The edited module is solved first, its importers after it once its edit changed what it
  // exports: its list goes out as soon as it is solved, from the worker that solved it. In an
  // import cycle its partners may make it solve again; the list after the commit is sent too
  // when it differs.
  if (std::find(handles.begin(), handles.end(), edited) != handles.end()) {
    transaction.set_subscriber(
        std::make_unique<FirstSolveSubscriber>(edited, [&](const Transaction &solved) {
          publish_lists(solved, {edited}, DiagnosticSource::CommittingTransaction,
                        /*always=*/true);
          published.store(true, std::memory_order_release);
          TORVANE_LOG_DEBUG("The edited document's diagnostics went out {} after the edit's "
                            "validation began",
                            format_millis(std::chrono::steady_clock::now() - start));
        }));
  }
  transaction.run_internal(handles, Require::Everything, &validation_pool_).ignore_cancellation();
  transaction.set_subscriber(nullptr);
  return handles;
}

void Server::publish_edited_first(const Transaction &transaction,
                                  const std::vector<Handle> &handles, const EditedDocument *edited,
                                  DiagnosticSource source, bool edited_sent) {
  // The editor waits for the edited document's diagnostics; with many documents open, building
  // the lists of the others took longer than its own, so its list goes out before them. Each
  // module's errors are its file's, so the others get the lists they got in one batch, where
  // those differ from what they showed.
  auto at =
      edited == nullptr ? handles.end() : std::find(handles.begin(), handles.end(), edited->handle);
  if (at == handles.end()) {
    publish_for_handles(transaction, handles, source);
    return;
  }
  // Sent already by the solve: again only when the committed list differs.
  publish_lists(transaction, {*at}, source, /*always=*/!edited_sent);
  if (handles.size() > 1) {
    std::vector<Handle> others;
    others.reserve(handles.size() - 1);
    for (auto it = handles.begin(); it != handles.end(); ++it)
      if (it != at) others.push_back(*it);
    publish_lists(transaction, others, source);
  }
  // One refresh for the whole validation, and only when another open document can show
  // something new.
  send_refreshes(transaction, handles, &*at);
}

bool Server::serve_while_dropped_solve_stops(TransactionManager &transactions,
                                             const EditedDocument &edited) {
  return serve_requests_while_validating(transactions, edited, *stopping_solve_->done, [] {});
}

void Server::finish_stopping_solve() {
  if (!stopping_solve_) return;
  const Instant dropped = stopping_solve_->dropped;
  const Instant waited = std::chrono::steady_clock::now();
  stopping_solve_->thread.join();
  const Instant stopped = std::chrono::steady_clock::now();
  stopping_solve_.reset();
  TORVANE_LOG_DEBUG("The dropped solve stopped {} after it was dropped (the event loop waited "
                    "{} for it) and was freed in {}",
                    format_millis(stopped - dropped), format_millis(stopped - waited),
                    format_millis(std::chrono::steady_clock::now() - stopped));
}

void Server::validate_in_memory_and_commit_if_possible(TransactionManager &transactions,
                                                       TelemetryEvent &event, bool after_edit,
                                                       const EditedDocument *edited) {
  if (stopping_solve_) {
    // The commit lock is the dropped solve's until it stops; the requests on the newer text
    // are answered meanwhile. When a still newer change of the document came, this one is
    // dropped before its solve starts.
    if (edited != nullptr && after_edit && serve_while_dropped_solve_stops(transactions, *edited)) {
      TORVANE_LOG_INFO("Validation of the open files dropped for a newer change of {}",
                       edited->uri);
      return;
    }
    finish_stopping_solve();
  }
  if (std::unique_ptr<CommittingTransaction> committable =
          state_->try_new_committable_transaction()) {
    transactions.clear();
    // The commit waits for every live transaction: a running search would hold the event loop
    // until it ends, and its answer would describe the text before the edit anyway. Cancelled
    // now, not after the solve: a search that reads the modules the edit changed does much of
    // the solve's work and could otherwise finish first with that stale answer.
    if (after_edit) background_.cancel_all(/*forget=*/true);
    const Instant start = std::chrono::steady_clock::now();
    std::vector<Handle> handles;
    // Set by the solve once the edited document's list went out, ahead of the modules its
    // edit makes solve again.
    auto edited_published = std::make_shared<std::atomic<bool>>(false);
    if (edited != nullptr && after_edit) {
      // The solve runs beside the event loop, which meanwhile answers the requests that
      // need only part of the edited module. What the thread reads and writes lives on the
      // heap: a dropped solve's thread outlives this call.
      auto done = std::make_shared<std::atomic<bool>>(false);
      auto solved = std::make_shared<std::vector<Handle>>();
      CommittingTransaction *solving = committable.get();
      std::thread solve =
          spawn_thread(ThreadPool::stack_size_quiet(), nullptr,
                       [this, done, solved, solving, edited_handle = edited->handle, start,
                        early = edited_published] {
                         *solved = validate_edited_first(*solving, edited_handle, start, *early);
                         done->store(true, std::memory_order_release);
                         lsp_queue_.wake();
                       });
      // The next change of the same document, the last change queued, validates the newer
      // text at once: this solve would only delay it, and its diagnostics describe a text
      // the editor no longer shows.
      const CancellationHandle cancel = committable->cancellation_handle();
      if (serve_requests_while_validating(transactions, *edited, *done,
                                          [&cancel] { cancel.cancel(); })) {
        // The newer change answers its requests while this solve stops; the solve's
        // transaction is freed here, on the thread that took the commit lock, once it has.
        TORVANE_LOG_INFO("Validation of the open files dropped for a newer change of {}",
                         edited->uri);
        stopping_solve_.emplace(StoppingSolve{std::move(solve), std::move(committable),
                                              std::move(done), std::chrono::steady_clock::now()});
        return;
      }
      solve.join();
      handles = std::move(*solved);
      event.validate = std::chrono::steady_clock::now() - start;
    } else {
      handles = validate_in_memory_for_transaction(*committable, &event, &validation_pool_);
    }
    const Instant validated = std::chrono::steady_clock::now();
    const uint64_t solved = committable->counters().steps_run(Step::Solutions);
    const std::array<uint64_t, kStepCount> steps = step_nanos(committable->counters());
    const uint64_t solve_nanos = steps[static_cast<size_t>(Step::Solutions)];
    uint64_t earlier_nanos = 0;
    for (size_t i = 0; i < static_cast<size_t>(Step::Solutions); ++i) earlier_nanos += steps[i];
    TransactionTelemetry telemetry;
    // What the commit replaced is freed once the diagnostics are out.
    std::shared_ptr<void> replaced;
    std::unique_ptr<Transaction> fresh =
        state_->commit_transaction_downgrade(std::move(committable), telemetry, &replaced);
    publication_.end_streaming();
    const Instant committed = std::chrono::steady_clock::now();
    publish_edited_first(*fresh, handles, edited, DiagnosticSource::CommittingTransaction,
                         edited_published->load(std::memory_order_acquire));
    const Instant published = std::chrono::steady_clock::now();
    replaced.reset();
    TORVANE_LOG_INFO("Validated open files and committed transaction.");
    TORVANE_LOG_DEBUG("Validation of {} open file(s): validate {} ({} module(s) solved in {}, "
                      "earlier steps {}: {}), commit {}, publish {}, release {}",
                      handles.size(), format_millis(validated - start), solved,
                      format_millis(std::chrono::nanoseconds(solve_nanos)),
                      format_millis(std::chrono::nanoseconds(earlier_nanos)), earlier_steps(steps),
                      format_millis(committed - validated), format_millis(published - committed),
                      format_millis(std::chrono::steady_clock::now() - published));
    // Kept for the next request: it reads exactly what was committed.
    transactions.save(std::move(fresh));
    prune_saves_left_to_event_loop();
    return;
  }
  std::unique_ptr<Transaction> transaction = transactions.non_committable_transaction(*state_);
  std::vector<Handle> handles =
      validate_in_memory_for_transaction(*transaction, &event, &validation_pool_);
  if (after_edit) {
    // The recheck never sees this edit (it leaves uncommitted buffers to the event loop), so
    // what it would stream of the edit's importers is stale: it streams no more, and every
    // open file is published from the edit's transaction, which answers the next requests.
    // Taking the claim waits for a stream already going out.
    publication_.end_streaming();
  } else {
    publication_.drop_streamed(handles);
  }
  if (!handles.empty()) {
    publish_edited_first(*transaction, handles, edited,
                         DiagnosticSource::NonCommittableTransaction);
  } else {
    TORVANE_LOG_INFO("Skip publishDiagnostics, all open files are currently being rechecked");
  }
  transactions.save(std::move(transaction));
  TORVANE_LOG_INFO("Validated open files and saved non-committable transaction.");
}

namespace {

// Work-done progress of one recheck: started and finished modules, at most one report per
// 100 ms, a percentage that never decreases and never reaches 100 before the end.
class LspProgressSubscriber final : public Subscriber {
public:
  LspProgressSubscriber(Server &server, std::string token, std::string_view title)
      : server_(server), token_(std::move(token)),
        counts_(Counts{std::chrono::steady_clock::now()}) {
    send_progress({{"kind", "begin"}, {"title", title}, {"message", "0/0"}, {"percentage", 0}});
  }
  ~LspProgressSubscriber() override {
    std::string message;
    {
      auto counts = counts_.lock();
      if (counts->done) return;
      counts->done = true;
      message = fmt::format("{}/{}", counts->finished, counts->started);
    }
    send_progress({{"kind", "end"}, {"message", message}});
  }

  void start_work(const Handle &) override { count(true); }
  void finish_work(const Transaction &, const Handle &, const std::shared_ptr<const Load> &,
                   bool) override {
    count(false);
  }
  void step_computed(const Handle &, Step) override {}

private:
  void count(bool start) {
    const auto now = std::chrono::steady_clock::now();
    Json value;
    {
      auto counts = counts_.lock();
      if (counts->done) return;
      (start ? counts->started : counts->finished) += 1;
      if (now - counts->last_sent < std::chrono::milliseconds(100)) return;
      counts->last_sent = now;
      const uint32_t ratio = counts->started == 0
                                 ? 0
                                 : static_cast<uint32_t>(std::min<uint64_t>(
                                       99, 100 * counts->finished / counts->started));
      counts->percentage = std::max(counts->percentage, ratio);
      value = {{"kind", "report"},
               {"message", fmt::format("{}/{}", counts->finished, counts->started)},
               {"percentage", counts->percentage}};
    }
    send_progress(std::move(value));
  }

  void send_progress(Json value) {
    server_.connection().send(Notification{
        "$/progress", Json{{"token", token_}, {"value", std::move(value)}}, std::nullopt});
  }

  struct Counts {
    Instant last_sent;
    uint64_t started = 0;
    uint64_t finished = 0;
    uint32_t percentage = 0;
    bool done = false;
  };
  Server &server_;
  const std::string token_;
  Mutex<Counts> counts_;
};

} // namespace

std::unique_ptr<Subscriber> Server::make_recheck_subscriber(std::vector<Handle> streamed) {
  std::vector<std::unique_ptr<Subscriber>> members;
  SmallSet<Handle> set;
  for (auto &handle : streamed) set.insert(std::move(handle));
  members.push_back(std::make_unique<PublishDiagnosticsSubscriber>(
      std::move(set), [this](const Transaction &transaction, const Handle &handle) {
        // Once an edit took the file out of the claim, its diagnostics come from the edit.
        publication_.stream_if_claimed(handle, [&] {
          publish_for_handles(transaction, {handle}, DiagnosticSource::Streaming);
        });
      }));
  if (std::unique_ptr<Subscriber> progress = make_progress_subscriber("Torvane: Rechecking"))
    members.push_back(std::move(progress));
  return std::make_unique<CompositeSubscriber>(std::move(members));
}

std::unique_ptr<Subscriber> Server::make_progress_subscriber(std::string_view title) {
  const auto &window = session_.initialize_params.capabilities.window;
  if (!window || !window->work_done_progress.value_or(false)) return nullptr;
  const uint64_t number = next_progress_token_.fetch_add(1, std::memory_order_relaxed);
  std::string token = fmt::format("torvane-progress-{}", number);
  send_request(lsp_types::LspRequestMethod::Kind::WorkDoneProgressCreate, Json{{"token", token}});
  return std::make_unique<LspProgressSubscriber>(*this, std::move(token), title);
}

namespace {

// The open files whose diagnostics a recheck streams.
std::vector<Handle> streamed_handles(Server &server) {
  std::vector<Handle> out;
  for (const Handle &handle : server.get_open_file_handles())
    if (server.workspaces().should_stream_diagnostics(handle.path().as_path()))
      out.push_back(handle);
  return out;
}

} // namespace

// Claims the streamed files and opens the recheck's committable transaction (waiting for the
// commit lock).
std::unique_ptr<CommittingTransaction> Server::begin_recheck() {
  std::vector<Handle> streamed = streamed_handles(*this);
  if (!streamed.empty()) publication_.claim_streaming(streamed);
  return new_background_transaction(make_recheck_subscriber(std::move(streamed)));
}

// Finishes and commits the recheck; false when the server is shutting down and nothing was
// committed. The commit waits for the background searches instead of cancelling them: a recheck
// runs off the event loop, so waiting holds up no edit, and a search cancelled by the server
// answers as if the editor had cancelled it, which editors take as the echo of their own
// cancel and drop (the request would never be answered).
bool Server::finish_recheck(std::unique_ptr<CommittingTransaction> transaction) {
  transaction->run_internal({}, Require::Everything).ignore_cancellation();
  const uint64_t solved = transaction->counters().steps_run(Step::Solutions);
  rechecks_.count_solved(solved);
  TORVANE_LOG_DEBUG("Recheck solved {} module(s)", solved);
  // The progress end goes out before the commit makes the new diagnostics current.
  transaction->set_subscriber(nullptr);
  const bool committed = commit_background_transaction(std::move(transaction));
  publication_.end_streaming();
  return committed;
}

// The saved files whose buffer the recheck left to the event loop were not checked with their
// saved text: their baseline pruning waits until the event loop has committed that text.
void Server::leave_unchecked_saves(
    std::map<std::filesystem::path, std::shared_ptr<const LspFile>> &saved,
    const std::vector<std::filesystem::path> &pending) {
  bool left = false;
  for (const std::filesystem::path &path : pending) {
    auto it = saved.find(path);
    if (it == saved.end()) continue;
    // A later save of the file, already recorded, is the newer text.
    documents_.restore_saved(path, std::move(it->second));
    saved.erase(it);
    left = true;
  }
  if (left) rechecks_.leave_prune_to_event_loop();
}

std::unique_ptr<CommittingTransaction>
Server::new_background_transaction(std::unique_ptr<Subscriber> subscriber) {
  std::unique_ptr<CommittingTransaction> transaction =
      state_->new_committable_transaction(Require::OnDemand, std::move(subscriber));
  background_.set_background_transaction(transaction->cancellation_handle());
  return transaction;
}

bool Server::commit_background_transaction(std::unique_ptr<CommittingTransaction> transaction) {
  if (!background_.finish_background_transaction()) {
    // Dropped: nothing the editor left behind is committed, published or written.
    TORVANE_LOG_INFO("Shutting down: dropped the background transaction without committing");
    return false;
  }
  state_->commit_transaction(std::move(transaction));
  return true;
}

void Server::shut_down_background_work() { background_.shut_down(); }

void Server::prune_saves_left_to_event_loop() {
  // Only after a commit of the event loop: a recheck queued while another one holds the
  // commit lock would find the same saves uncommitted and leave them again, and two such
  // rounds in flight would keep each other going without end.
  if (!rechecks_.take_prune_left()) return;
  // The recheck that left them read those files with the text the state held before this
  // commit: they are read again, or their errors stay those of the older text.
  std::vector<std::filesystem::path> left = documents_.saved_paths();
  invalidate(
      "save",
      [left = std::move(left)](Transaction &transaction) { transaction.invalidate_disk(left); },
      false);
}

void Server::invalidate(std::string kind, std::function<void(Transaction &)> invalidation,
                        bool reregister_watchers, std::optional<bool> config_find) {
  task_queues_.recheck().queue_task(
      std::move(kind), [invalidation = std::move(invalidation), reregister_watchers,
                        config_find](Server &server, Telemetry &, TelemetryEvent &event) {
        if (config_find) event.config_invalidation = config_find;
        std::map<std::filesystem::path, std::shared_ptr<const LspFile>> saved =
            server.documents_.take_saved();
        std::unique_ptr<CommittingTransaction> transaction = server.begin_recheck();
        const auto start = std::chrono::steady_clock::now();
        invalidation(*transaction);
        event.invalidate = std::chrono::steady_clock::now() - start;
        const std::vector<std::filesystem::path> pending =
            server.validate_held_documents_for_recheck(*transaction, &event);
        while (server.rechecks().commit_held() && !server.shutting_down())
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!server.finish_recheck(std::move(transaction))) return;
        server.leave_unchecked_saves(saved, pending);
        server.prune_baselines(saved);
        if (reregister_watchers) {
          TORVANE_LOG_INFO("[Torvane] Re-registering file watchers");
          server.setup_file_watcher_if_necessary(nullptr);
        }
        TORVANE_LOG_INFO("Invalidated state, prepare to recheck open files.");
        (void)server.lsp_queue().send(events::RecheckFinished{});
      });
}

void Server::invalidate_config_and_validate_in_memory(bool initial) {
  task_queues_.recheck().queue_task(
      "invalidate_config", [initial](Server &server, Telemetry &, TelemetryEvent &event) {
        std::unique_ptr<CommittingTransaction> transaction = server.begin_recheck();
        const auto start = std::chrono::steady_clock::now();
        transaction->invalidate_config();
        event.invalidate = std::chrono::steady_clock::now() - start;
        (void)server.validate_held_documents_for_recheck(*transaction, &event);
        if (!server.finish_recheck(std::move(transaction))) return;
        if (initial) (void)server.lsp_queue().send(events::InitialWorkspaceConfigurationApplied{});
        if (server.documents().open_file_count() > 0) {
          TORVANE_LOG_INFO("Invalidated config, prepare to recheck open files.");
          (void)server.lsp_queue().send(events::RecheckFinished{});
        } else {
          TORVANE_LOG_INFO("Invalidated config, but no open files to recheck.");
        }
      });
}

} // namespace torvane::lsp
