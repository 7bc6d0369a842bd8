// The parts of the server that own a piece of its state: each holds what it guards behind its
// own lock (`Mutex`/`RwLock`) or in atomics, so that no field is guarded by a neighbour by
// convention. Which thread writes what is said at each part; the operations that span several
// parts (validation, publication, invalidation) are the `Server`'s (server.h).

#pragma once

#include "config/config_file.h"
#include "config/source_database.h"
#include "lib/error/lsp_diagnostic.h"
#include "lib/lsp/message.h"
#include "lsp_messages/workspace.h"
#include "python_model/handle.h"
#include "util/fs.h"
#include "util/lock.h"
#include "util/task_heap.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace torvane::lsp {

enum class IndexingMode : uint8_t { None, LazyNonBlockingBackground, LazyBlocking };

// The state of the last build-system query of a live source database.
struct BuildSystemStatus {
  enum class Kind : uint8_t { Building, Ready, Failed };
  Kind kind = Kind::Ready;
  std::string error;
  // "building", "ready" or "error: {}".
  std::string text() const;
};

// Publication of diagnostics: what was published for closed files of the workspace sweep,
// and which open files the running recheck streams. Written by whichever thread publishes
// (the event loop, the recheck thread).
class DiagnosticPublication {
public:
  // What the sweep's list of a closed file comes to against the one last published for it.
  enum class WorkspaceList : uint8_t {
    Changed,
    // The same list was published last: nothing goes out.
    Unchanged,
    // An empty list where none was published: nothing goes out.
    NothingToClear,
  };
  // Records the fingerprint of a closed file's list (none for an empty list, which forgets
  // the one recorded).
  WorkspaceList record_workspace_list(const std::string &uri, std::optional<uint64_t> fingerprint);
  // Forgets the sweep's fingerprint of `uri`; whether one was recorded.
  bool forget_workspace_list(const std::string &uri);
  void forget_workspace_lists();

  // Records the list sent for an open document; false when it is the one last sent with the
  // same version.
  bool record_published(const std::string &uri, std::optional<int32_t> version,
                        const std::vector<LspDiagnostic> &diagnostics);
  // Forgets what was last published for `uri`: the editor's view of it changed without a
  // versioned publication (opened, closed), so the next list goes out whatever it holds.
  void forget_published(const std::string &uri);

  // Records, for each of `handles` that `source` gives an analysis for (none: not open), the
  // analysis its semantic tokens are read from now, under one lock. Whether the editor should
  // ask for tokens again: a refresh was due, or a document's analysis other than `edited`'s
  // was replaced.
  bool record_token_sources(
      const std::vector<Handle> &handles, const Handle *edited,
      const std::function<std::optional<std::shared_ptr<const void>>(const Handle &)> &source);
  void forget_token_source(const std::string &path);
  // Something other than a document's results may have changed what its tokens show.
  void mark_tokens_refresh_due() { tokens_refresh_due_.store(true, std::memory_order_release); }

  // The flag the override code-lens handler sets when the editor can refresh code lenses
  // (handed to the handlers).
  std::atomic<bool> &override_code_lens_refresh() { return override_code_lens_refresh_; }
  bool code_lens_refresh_wanted() const {
    return override_code_lens_refresh_.load(std::memory_order_acquire);
  }

  // Calls `publish` when the running recheck streams the diagnostics of `handle`, with the
  // claim held, so that an edit that ends the claim publishes after any stream going out.
  void stream_if_claimed(const Handle &handle, const std::function<void()> &publish) const;
  // Drops from `handles` those the running recheck streams (under the claim's read lock).
  void drop_streamed(std::vector<Handle> &handles) const;
  // An edit takes the file out of the running recheck's claim.
  void stop_streaming(const Handle &handle);
  // A recheck claims the files it streams; its end, or an edit it never sees, ends the claim
  // (waiting for a stream already going out).
  void claim_streaming(const std::vector<Handle> &handles);
  void end_streaming();

private:
  // URI to the fingerprint of the diagnostics last published for it by the sweep.
  Mutex<std::unordered_map<std::string, uint64_t>> workspace_diagnostic_fingerprints_;
  // What the editor last got for an open document: the version and the records its list was
  // written from, so that an unchanged list of a document the edit did not touch is neither
  // written nor sent again. Records, not text: comparing them costs no allocation.
  struct PublishedList {
    std::optional<int32_t> version;
    std::vector<LspDiagnostic> diagnostics;
  };
  Mutex<std::unordered_map<std::string, PublishedList>> published_lists_;
  // The analysis each open document's semantic tokens were last read from, by path: a
  // refresh is asked for only when another open document's results were replaced (or a
  // settings change may have changed them, `tokens_refresh_due_`). A weak reference, so that
  // no old result is kept alive and a freed one never compares equal to a new one.
  Mutex<std::unordered_map<std::string, std::weak_ptr<const void>>> token_sources_;
  std::atomic<bool> tokens_refresh_due_{true};
  // The handles whose diagnostics the running recheck streams; none outside a recheck.
  RwLock<std::optional<std::vector<Handle>>> streaming_handles_;
  // Set (never cleared) by the override code-lens handler when the editor can refresh code
  // lenses: every publication then asks it to.
  std::atomic<bool> override_code_lens_refresh_{false};
};

// The file watchers registered with the editor and the watched-file changes not applied yet.
class Watchers {
public:
  struct Registration {
    std::vector<WatchPattern> patterns;
    bool registered = false;
  };
  // Held while registrations are written, so that two overlapping set-ups do not interleave.
  Mutex<Registration>::Guard hold_registration() { return registration_.lock(); }
  // Sorts `wanted` into the rooted patterns (`roots`) and the single files not registered
  // before (`new_exact`, recorded as registered now), under one lock.
  void sort_wanted(std::vector<WatchPattern> &wanted, std::vector<WatchPattern> &roots,
                   std::vector<std::filesystem::path> &new_exact);

  // Added by the main thread, taken whole by the event loop.
  void add_pending_changes(std::vector<lsp_types::FileEvent> changes);
  std::vector<lsp_types::FileEvent> take_pending_changes();

  // Adds the event loop's sorted events, under one lock.
  void add_categorized(const CategorizedEvents &events);
  // The sorted events, shared with the invalidation task that takes them whole.
  std::shared_ptr<Mutex<CategorizedEvents>> categorized_events() const {
    return categorized_file_events_;
  }

private:
  friend struct ServerTestAccess;
  Mutex<Registration> registration_;
  Mutex<std::unordered_set<std::string>> registered_exact_files_;
  Mutex<std::vector<lsp_types::FileEvent>> pending_watched_file_changes_;
  std::shared_ptr<Mutex<CategorizedEvents>> categorized_file_events_ =
      std::make_shared<Mutex<CategorizedEvents>>();
};

// Project and workspace indexing: what has been (or is being) indexed.
struct Indexing {
  Indexing(IndexingMode mode, size_t workspace_limit)
      : mode(mode), workspace_limit(workspace_limit) {}
  const IndexingMode mode;
  // Most files indexed per workspace root.
  const size_t workspace_limit;
  Mutex<std::unordered_map<const ConfigFile *, ArcConfigFile>> populated_configs;
  Mutex<std::set<std::filesystem::path>> populated_workspace_roots;

  // Marks the configuration's project as indexed; false when it already was.
  bool claim_config(const ArcConfigFile &config);

  // An indexing run queued on `recheck_queue`, and its end once committed. Searches across the
  // project wait for the runs to end, so that no answer (a rename least of all) leaves out
  // files the index has not reached yet.
  void run_queued();
  void run_finished();
  // Until the editor's first settings have come, indexing has not been queued yet: a search
  // then waits as for a queued run.
  void hold_until_configured();
  void configured();
  // Whether a run is queued or running.
  bool indexing() const;
  // Waits until no run is queued or running, or `stop()` holds (asked every 50 ms); false when
  // it stopped first.
  bool wait_until_indexed(const std::function<bool()> &stop) const;

private:
  struct Pending {
    size_t runs = 0;
    bool held = false;
  };
  bool pending(const Pending &p) const { return p.runs > 0 || p.held; }
  mutable Mutex<Pending> pending_;
  mutable Condvar runs_ended_;
};

// The build-system status shown to the editor and the source databases whose rebuild changed
// what they answer. Written by the source-database thread (or the asking thread in the
// blocking mode); the event loop takes the changed databases.
class BuildSystem {
public:
  explicit BuildSystem(bool blocking) : blocking_(blocking) {}
  // Rebuilds run at once on the asking thread instead of on `sourcedb_queue`.
  bool blocking() const { return blocking_; }

  void set_status(std::optional<BuildSystemStatus> status);
  // The status's text; none before the first query.
  std::optional<std::string> status_text() const;
  // Adds the databases not waiting already, then calls `announce` with the set still locked
  // (the event loop takes the set under that lock).
  void add_changed_source_dbs(std::vector<std::shared_ptr<const SourceDatabase>> dbs,
                              const std::function<void()> &announce);
  std::vector<std::shared_ptr<const SourceDatabase>> take_changed_source_dbs();

private:
  const bool blocking_;
  mutable Mutex<std::optional<BuildSystemStatus>> status_;
  Mutex<std::vector<std::shared_ptr<const SourceDatabase>>> changed_source_dbs_;
};

using CancellationHandles = std::unordered_map<RequestId, CancellationHandle, RequestIdHash>;

// The cancellable work of the server: each request's and background search's cancellation
// handle by request id, the running background transaction, and the shutdown flag.
class BackgroundWork {
public:
  // Registers (or replaces) the handle of request `id`.
  void register_handle(const RequestId &id, CancellationHandle handle);
  void forget(const RequestId &id);
  // Cancels and forgets the handle of request `id`, if any.
  void cancel(const RequestId &id);
  // Cancels every registered handle; forgets them when `forget` is set.
  void cancel_all(bool forget);
  // Registers `handle` for a search about to run, unless `placeholder` (the handle that stood
  // for it while it was queued) was cancelled or the server is shutting down: then the entry
  // is removed and false is given.
  bool start_search(const RequestId &id, const CancellationHandle &placeholder,
                    CancellationHandle handle);

  // The running background transaction (at most one), known until it is committed or dropped;
  // a transaction made once the shutdown began is cancelled at once.
  void set_background_transaction(CancellationHandle handle);
  // Forgets it; false once the server is shutting down.
  bool finish_background_transaction();
  // Cancels the background transaction and every registered handle; from now on
  // `shutting_down` holds.
  void shut_down();
  bool shutting_down() const { return shutting_down_.load(std::memory_order_acquire); }

private:
  Mutex<CancellationHandles> handles_;
  // The flag is set under this lock and read under it by `set_background_transaction`.
  Mutex<std::optional<CancellationHandle>> background_transaction_;
  std::atomic<bool> shutting_down_{false};
};

// The requests the server sent to the editor and awaits answers to.
class OutgoingRequests {
public:
  // The id of the next request; ids are never reused.
  RequestId next_id();
  void record(const RequestId &id, Request request);
  // The request answered by `id`, forgotten.
  std::optional<Request> take(const RequestId &id);

private:
  std::atomic<int32_t> next_request_id_{1};
  Mutex<std::unordered_map<RequestId, Request, RequestIdHash>> requests_;
};

// What is known of the background rechecks beyond their transactions: whether their commit is
// held back (a request of the tests), how many modules they solved, and whether one left
// saved files to the event loop. Read and written by the event loop and the recheck thread.
class RecheckControl {
public:
  // While held, a recheck waits before its commit (the requests that tests send to hold one).
  void hold_commit(bool held) { commit_held_.store(held, std::memory_order_release); }
  bool commit_held() const { return commit_held_.load(std::memory_order_acquire); }
  void count_solved(uint64_t modules) {
    solved_modules_.fetch_add(modules, std::memory_order_relaxed);
  }
  // A recheck left saved files whose text it did not check: the event loop queues their
  // baseline pruning again after it has committed them.
  void leave_prune_to_event_loop() { prune_left_.store(true, std::memory_order_release); }
  // Whether a recheck left one, forgotten.
  bool take_prune_left() { return prune_left_.exchange(false, std::memory_order_acq_rel); }

private:
  friend struct ServerTestAccess;
  std::atomic<bool> commit_held_{false};
  // Modules solved by background rechecks, for the log and the tests.
  std::atomic<uint64_t> solved_modules_{0};
  std::atomic<bool> prune_left_{false};
};

// The recently chosen completions, most recent first.
class CompletionMru {
public:
  // One recently chosen completion: its label and, for an auto-import, where it comes from
  // (the item's detail); both trimmed.
  struct Entry {
    std::string label;
    std::string detail;
    friend bool operator==(const Entry &, const Entry &) = default;
  };
  static constexpr size_t kCapacity = 128;
  // Called for "completionItem/resolve" (the user is about to accept the item): the item moves
  // to the front. `detail` is the item's detail for an auto-import (an item with additional
  // edits) and empty otherwise; a label of blanks records nothing.
  void record(std::string_view label, std::string_view detail);
  // A copy of the list, most recent first.
  std::vector<Entry> snapshot() const;

private:
  // At most `kCapacity` entries.
  mutable Mutex<std::vector<Entry>> entries_;
};

} // namespace torvane::lsp
