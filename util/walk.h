// The directory walker under project file listing. It follows symbolic links, reads no ignore
// files and skips no hidden entries of its own: what to leave out is the caller's entry filter
// (a directory it rejects is not entered) and a set of accepted file extensions (directories
// are unaffected). Roots are reported and entered without either. Reported paths are the root
// followed by the names from the root to the entry, joined with "/".
//
// Two ways to walk: sequentially, with every directory's entries in name order and each
// directory entered at its place (so the whole walk runs in path order); or in parallel on n
// threads, in no particular order.

#pragma once

#include "util/result.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// What went wrong during a walk. Errors nest: a path or depth wraps the error it explains.
struct WalkError {
  enum class Kind : uint8_t { Partial, WithLineNumber, WithPath, WithDepth, Loop, Io };
  Kind kind = Kind::Io;
  std::vector<WalkError> errors;          // Partial
  std::shared_ptr<const WalkError> inner; // WithLineNumber, WithPath, WithDepth
  uint64_t number = 0;                    // line or depth
  std::filesystem::path path;             // WithPath; Loop: the child
  std::filesystem::path ancestor;         // Loop
  int io_errno = 0;                       // Io

  static WalkError io(int err);
  static WalkError with_path(std::filesystem::path path, WalkError inner);
  static WalkError with_depth(uint64_t depth, WalkError inner);
  static WalkError loop(std::filesystem::path ancestor, std::filesystem::path child);

  // The text shown to users.
  std::string to_string() const;
};

struct WalkEntry {
  std::string path;
  bool is_dir = false;
  size_t depth = 0;
};

enum class WalkState : uint8_t { Continue, Quit };

struct WalkOptions {
  std::vector<std::filesystem::path> roots;
  // Extensions (without ".") of the files reported; empty: every file.
  std::vector<std::string> extensions;
  // Keeps an entry (not a root); a rejected directory is not entered.
  std::function<bool(std::string_view path, bool is_dir)> filter;
};

// Either an entry or an error, handed to the visitor.
struct WalkItem {
  const WalkEntry *entry = nullptr;
  const WalkError *error = nullptr;
};

// Walks in path order on the calling thread until the end or until `visit` says Quit.
void walk_sorted(const WalkOptions &options,
                 const std::function<WalkState(const WalkItem &)> &visit);

// Walks on `threads` threads. `make_visitor` is called once per thread for that thread's
// visitor; visitors are destroyed (on their threads) before the call returns. Quit from any
// visitor stops the whole walk soon.
void walk_parallel(const WalkOptions &options, size_t threads,
                   const std::function<std::function<WalkState(const WalkItem &)>()> &make_visitor);

class Globs;
class GlobFilter;

// Project file listing (util/listing.cpp) passes over every walk error; this is the error it
// shows for one: only one that concerns a Python file the globs select and the filter keeps
// (the rest are passed over silently).
std::optional<Error> reported_walk_error(const Globs &globs, const GlobFilter &filter,
                                         const WalkError &error);

} // namespace torvane
