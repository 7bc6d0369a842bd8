// What the server's own tests reach inside `Server`: the parts they set up or look into
// directly, and the recheck flags, as the atomics they are. Included by tests only.

#pragma once

#include "lib/lsp/server/server.h"

#include <atomic>
#include <cstdint>

namespace torvane::lsp {

struct ServerTestAccess {
  static Documents &documents(Server &server) { return server.documents_; }
  static Workspaces &workspaces(Server &server) { return *server.workspaces_; }
  static Watchers &watchers(Server &server) { return server.watchers_; }
  static Mutex<std::vector<lsp_types::FileEvent>> &pending_watched_file_changes(Server &server) {
    return server.watchers_.pending_watched_file_changes_;
  }
  static std::atomic<bool> &do_not_commit_recheck(Server &server) {
    return server.rechecks_.commit_held_;
  }
  static std::atomic<uint64_t> &recheck_solved_modules(Server &server) {
    return server.rechecks_.solved_modules_;
  }
  static std::atomic<bool> &prune_left_to_event_loop(Server &server) {
    return server.rechecks_.prune_left_;
  }
};

} // namespace torvane::lsp
