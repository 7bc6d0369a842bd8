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

// A path as a key of the cache's maps: its normalized text (repeated separators, "." after
// the first component and trailing separators removed), so that paths equal by components
// are equal as bytes, and compared and hashed as bytes.
// PERFORMANCE: a component-wise hash and comparison of every probed path cost more than the
// rest of an import lookup; normal paths (all the finder makes) are used as they are.
struct DirKey {
  std::string path;
  void hash_into(VantorHasher &h) const { h.write_str(path); }
  friend bool operator==(const DirKey &a, const DirKey &b) { return a.path == b.path; }
};

// A borrowed, already normalized form of DirKey for lookups.
struct DirKeyRef {
  std::string_view path;
  void hash_into(VantorHasher &h) const { h.write_str(path); }
  friend bool operator==(const DirKey &a, const DirKeyRef &b) { return a.path == b.path; }
};

// The normalized text of `path`: the path itself when already normal, else a normalized copy
// in `scratch`.
std::string_view normalize_path_text(std::string_view path, std::string &scratch);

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
  std::shared_ptr<const DirListing> get_entries(std::string_view dir);
  std::shared_ptr<const DirListing> get_entries(const std::filesystem::path &dir) {
    return get_entries(std::string_view(dir.native()));
  }

  // Whether `path` is a directory, from its parent's listing; when the parent cannot be
  // listed (or the path has no plain last component), whether the path itself can be listed.
  bool dir_exists(std::string_view path);
  bool dir_exists(const std::filesystem::path &path) {
    return dir_exists(std::string_view(path.native()));
  }
  // Whether `path` is a non-directory entry of its parent's listing (false when the parent
  // cannot be read); a path without a plain last component asks the file system directly.
  bool file_exists(std::string_view path);
  bool file_exists(const std::filesystem::path &path) {
    return file_exists(std::string_view(path.native()));
  }

  // Existence tests of candidates that mostly share their parent directory (the names one
  // module part may take under a root), each answering as `file_exists` or `dir_exists` does.
  // The listings of the last two parents asked about are kept, so that a dozen candidates in
  // two directories look up two listings, not a dozen. For one thread and a short while: what
  // it keeps stays valid only as long as the cache does.
  class Probe {
  public:
    explicit Probe(DirEntryCache &cache) : cache_(cache) {}
    bool file_exists(std::string_view path);
    bool dir_exists(std::string_view path);

  private:
    // The listing of `dir` as `get_entries` gives it.
    const DirListing *listing(std::string_view dir);

    struct Seen {
      std::string dir;
      std::shared_ptr<const DirListing> listing;
    };
    // The kept directory that is `path`'s parent as splitting the path would give it, with
    // the last component put in `name`: `path` is the directory, "/" and a plain name. Null
    // when no kept directory is (the path is then split as usual).
    const Seen *kept_parent(std::string_view path, std::string_view &name) const;
    // The listing of `path`'s parent (null when it has none) in `parent` and its last component
    // in `name`, from a kept directory where one is the parent; false when `path` does not split.
    bool parent_listing(std::string_view path, const DirListing *&parent, std::string_view &name);
    DirEntryCache &cache_;
    Seen seen_[2];
    size_t filled_ = 0;
    // The slot the next new directory takes.
    size_t next_ = 0;
  };

  // Whether a "py.typed" file says "partial" (whitespace around it ignored, case kept; a file
  // of 128 bytes or more never does). Cached per path.
  bool is_partial_py_typed(const std::filesystem::path &py_typed, FileSystemStats *stats);

  // Verdicts of `is_pkgutil_namespace`, filled by the in-root search.
  LockedMap<DirKey, bool> pkgutil_namespaces;
  // Per root, the compiled modules whose file names carry a platform tag; filled by the
  // in-root search.
  LockedMap<DirKey, std::shared_ptr<const CompiledModuleMap>> compiled_modules;

private:
  LockedMap<DirKey, std::shared_ptr<const DirListing>> entries_;
  LockedMap<DirKey, bool> partial_py_typed_;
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
