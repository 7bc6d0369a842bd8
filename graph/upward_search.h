// `UpwardSearch<V>` finds the file that governs a directory: from an absolute directory it
// walks towards the root, looks in each directory for the names of an ordered list of file
// groups, loads a file that is there into a value (once per file for the life of the search)
// and asks the group whether that value counts. Groups are the outer loop: a name of an
// earlier group accepted anywhere within reach beats a later group's name in a nearer
// directory; within a group the nearer directory wins, within a directory the earlier name.
//
// Answers are remembered for the start directory and every directory up to the one holding the
// file, so all directories governed by one file receive the identical value, and a search
// below an answered directory stops there. At most 100 levels are searched.
//
// V is a cheap-to-copy shared handle (the configuration finder uses ArcId<ConfigFile>).

#pragma once

#include "ordered_containers/path_hash.h"
#include "ordered_containers/small_map.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace torvane {

// A path as a map key: equal and hashed component by component.
struct PathKey {
  std::filesystem::path path;
  friend bool operator==(const PathKey &a, const PathKey &b) {
    return paths_equal(a.path.native(), b.path.native());
  }
  void hash_into(VantorHasher &h) const { write_path(h, path.native()); }
};

template <typename V> struct FileGroup {
  // Relative names, tried in order within one directory.
  std::vector<std::filesystem::path> names;
  // Whether a loaded value counts as a find for this group.
  std::function<bool(const V &)> accept;

  // A group that accepts whatever it finds.
  static FileGroup new_simple(std::vector<std::filesystem::path> names) {
    return FileGroup{std::move(names), [](const V &) { return true; }};
  }
};

template <typename V> class UpwardSearch {
public:
  static constexpr size_t kMaxLevels = 100;

  // `load` cannot fail: a loader that meets a problem returns a value that records it.
  UpwardSearch(std::vector<FileGroup<V>> groups,
               std::function<V(const std::filesystem::path &)> load)
      : groups_(std::move(groups)), load_(std::move(load)) {}

  // The value governing the absolute directory `dir`, if any.
  std::optional<V> directory_absolute(const std::filesystem::path &start) {
    const std::filesystem::path dir = normalized(start);
    struct Hit {
      std::optional<V> value;
      std::shared_ptr<const std::filesystem::path> path;
      size_t depth;
    };
    std::optional<Hit> hit;
    {
      auto cache = directory_cache_.read();
      std::filesystem::path cur = dir;
      for (size_t depth = 0;; ++depth) {
        if (const Found *found = cache->get(PathKey{cur})) {
          if (depth == 0) return found->first;
          hit = Hit{found->first, found->second, depth};
          break;
        }
        if (!step_up(cur)) break;
      }
    }

    const size_t limit = hit ? hit->depth : kMaxLevels;
    SmallMap<PathKey, bool> exists;
    std::optional<Found> result;
    size_t to_record = 0;
    for (const FileGroup<V> &group : groups_) {
      std::filesystem::path cur = dir;
      for (size_t level = 0; level < limit && !result; ++level) {
        for (const auto &name : group.names) {
          std::filesystem::path candidate = cur / name;
          if (!present(exists, candidate)) continue;
          V value = load_once(candidate);
          if (!group.accept(value)) continue;
          result = Found{std::move(value),
                         std::make_shared<const std::filesystem::path>(std::move(candidate))};
          to_record = level + 1;
          break;
        }
        if (result || !step_up(cur)) break;
      }
      if (result) break;
      if (hit && hit->value) {
        bool decided = false;
        for (const auto &name : group.names) {
          if (!path_ends_with(hit->path->native(), name.native())) continue;
          if (group.accept(*hit->value)) {
            result = Found{hit->value, hit->path};
            to_record = hit->depth + 1;
          }
          decided = true;
          break;
        }
        if (result) break;
        if (decided) continue;
      }
    }
    if (!result) {
      if (hit) {
        result = Found{hit->value, hit->path};
        to_record = hit->depth;
      } else {
        result = Found{std::nullopt, std::make_shared<const std::filesystem::path>("/")};
        to_record = kMaxLevels;
      }
    }

    auto cache = directory_cache_.write();
    std::filesystem::path cur = dir;
    for (size_t i = 0; i < to_record; ++i) {
      if (const Found *already = cache->get(PathKey{cur})) {
        // Another thread recorded it first: its answer stands.
        if (i == 0) return already->first;
        break;
      }
      cache->insert(PathKey{cur}, *result);
      if (!step_up(cur)) break;
    }
    return result->first;
  }

  // The value loaded from `file`, loading it at most once per search; concurrent callers for
  // the same file wait for the first.
  V load_once(const std::filesystem::path &file) {
    std::shared_ptr<Cell> cell;
    {
      auto cache = load_cache_.write();
      if (std::shared_ptr<Cell> *have = cache->get_mut(PathKey{file})) {
        cell = *have;
      } else {
        cell = std::make_shared<Cell>();
        cache->insert(PathKey{file}, cell);
      }
    }
    std::call_once(cell->once, [&] { cell->value.emplace(load_(file)); });
    return *cell->value;
  }

private:
  using Found = std::pair<std::optional<V>, std::shared_ptr<const std::filesystem::path>>;
  struct Cell {
    std::once_flag once;
    std::optional<V> value;
  };

  // The path without "." components and trailing separators.
  static std::filesystem::path normalized(const std::filesystem::path &path) {
    std::string text;
    PathComponents it(path.native());
    while (auto c = it.next()) {
      if (c->kind == PathComponentKind::Root) {
        text = "/";
        continue;
      }
      if (!text.empty() && text.back() != '/') text += '/';
      text += c->name;
    }
    return std::filesystem::path(std::move(text));
  }

  // Moves to the parent directory; false at the root (or for a path without one).
  static bool step_up(std::filesystem::path &path) {
    std::filesystem::path parent = path.parent_path();
    if (parent.empty() || parent == path) return false;
    path = std::move(parent);
    return true;
  }

  // Whether an entry of any kind is there (symbolic links followed), asked once per call.
  static bool present(SmallMap<PathKey, bool> &memo, const std::filesystem::path &candidate) {
    if (const bool *known = memo.get(PathKey{candidate})) return *known;
    struct stat st {};
    bool there = ::stat(candidate.c_str(), &st) == 0;
    if (!there && errno != ENOENT && errno != ENOTDIR) {
      // A link that leads nowhere or in a circle, or a folder we may not read: the search
      // goes on above it, but not silently.
      const int err = errno;
      TORVANE_LOG_WARN("Skipping `{}` when searching for configuration files: {} (os error {})",
                       candidate.string(), std::strerror(err), err);
    } else if (!there && ::lstat(candidate.c_str(), &st) == 0) {
      TORVANE_LOG_WARN("Skipping `{}` when searching for configuration files: a symbolic link to "
                       "nothing",
                       candidate.string());
    }
    memo.insert(PathKey{candidate}, there);
    return there;
  }

  std::vector<FileGroup<V>> groups_;
  std::function<V(const std::filesystem::path &)> load_;
  RwLock<SmallMap<PathKey, Found>> directory_cache_;
  RwLock<SmallMap<PathKey, std::shared_ptr<Cell>>> load_cache_;
};

} // namespace torvane
