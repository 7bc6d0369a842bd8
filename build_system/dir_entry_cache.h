// File: build_system/dir_entry_cache.h
//
// `DirEntryCache`: every file-system question of the module search, answered once per cache.
// A directory is listed at most once; whether a file or a directory exists is read from its
// parent's listing, so probing a dozen candidate names under a root costs one directory read,
// not a dozen status queries. Two marker files change what a package means and are read
// through capped reads and cached per path: "py.typed" holding "partial" (a partial stub
// package) and an `__init__` file that extends `__path__` (a pkgutil-style namespace package).
//
// Nothing is ever refreshed or removed: a change on disk is seen only by a new cache. All maps
// are `LockedMap`s, so lookups never block and the first value stored for a key stays; two
// threads that miss the same key may both do the work, and the later insert is dropped.
//
// No file-system error is reported: what cannot be read counts as absent. So an unreadable
// directory lists as nothing, an unreadable marker says "not partial" and "not pkgutil", and
// an entry whose type or link target cannot be read (a dangling link) lists as a file.

#pragma once

#include "graph/locked_map.h"
#include "graph/upward_search.h"
#include "ordered_containers/path_hash.h"
#include "ordered_containers/small_map.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace torvane {

// Counters of file-system work that the caller may pass down. Every field is an atomic
// addition; the search never reads or resets them.
struct FileSystemStats {
  std::atomic<uint64_t> stat_count{0};
  std::atomic<uint64_t> stat_slow_count{0};
  std::atomic<uint64_t> stat_slow_nanos{0};
  std::atomic<uint64_t> read_count{0};
  std::atomic<uint64_t> read_slow_count{0};
  std::atomic<uint64_t> read_slow_nanos{0};

  // An operation is slow when it took strictly more than this.
  static constexpr uint64_t kSlowNanos = 1'000'000;

  // One existence test of the in-root search that started at `start`.
  void record_stat(std::chrono::steady_clock::time_point start);
  // One successful capped read that started at `start`.
  void record_read(std::chrono::steady_clock::time_point start);
};

// The entries of one directory: each name (the raw bytes the operating system gives, not
// necessarily UTF-8) with whether it is a directory (links followed), in listing order.
using DirListing = SmallMap<std::string, bool>;

// Module name (text) to the compiled file that provides it, for one root.
using CompiledModuleMap = SmallMap<std::string, std::filesystem::path>;

class DirEntryCache {
public:
  DirEntryCache() = default;
  DirEntryCache(const DirEntryCache &) = delete;
  DirEntryCache &operator=(const DirEntryCache &) = delete;

  // The directory's listing, read on first request; null when it cannot be read.
  std::shared_ptr<const DirListing> get_entries(const std::filesystem::path &dir);

  // Whether `path` is a directory, from its parent's listing; when the parent cannot be
  // listed (or the path has no plain last component), whether the path itself can be listed.
  bool dir_exists(const std::filesystem::path &path);
  // Whether `path` is a non-directory entry of its parent's listing (false when the parent
  // cannot be read); a path without a plain last component asks the file system directly.
  bool file_exists(const std::filesystem::path &path);

  // Whether a "py.typed" file says "partial" (whitespace around it ignored, case kept; a file
  // of 128 bytes or more never does). Cached per path.
  bool is_partial_py_typed(const std::filesystem::path &py_typed, FileSystemStats *stats);

  // Verdicts of `is_pkgutil_namespace`, filled by the in-root search.
  LockedMap<PathKey, bool> pkgutil_namespaces;
  // Per root, the compiled modules whose file names carry a platform tag; filled by the
  // in-root search.
  LockedMap<PathKey, std::shared_ptr<const CompiledModuleMap>> compiled_modules;

private:
  LockedMap<PathKey, std::shared_ptr<const DirListing>> entries_;
  LockedMap<PathKey, bool> partial_py_typed_;
};

// Fills `buffer` from the start of the file and returns the number of bytes read (at most the
// buffer's size); nothing when the file cannot be opened or a read fails. Counts successful
// reads in `stats`.
std::optional<size_t> read_capped(const std::filesystem::path &path, std::span<char> buffer,
                                  FileSystemStats *stats);

// Whether an init file extends `__path__` with `extend_path(...)` within its first 4096 bytes
// (a line of the form `__path__ = ... extend_path(`, not behind a comment). Not cached.
bool is_pkgutil_namespace(const std::filesystem::path &init_file, FileSystemStats *stats);

} // namespace torvane
