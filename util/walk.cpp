#include "util/walk.h"

#include "util/task_heap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

namespace torvane {

WalkError WalkError::io(int err) {
  WalkError e;
  e.kind = Kind::Io;
  e.io_errno = err;
  return e;
}

WalkError WalkError::with_path(std::filesystem::path path, WalkError inner) {
  WalkError e;
  e.kind = Kind::WithPath;
  e.path = std::move(path);
  e.inner = std::make_shared<const WalkError>(std::move(inner));
  return e;
}

WalkError WalkError::with_depth(uint64_t depth, WalkError inner) {
  WalkError e;
  e.kind = Kind::WithDepth;
  e.number = depth;
  e.inner = std::make_shared<const WalkError>(std::move(inner));
  return e;
}

WalkError WalkError::loop(std::filesystem::path ancestor, std::filesystem::path child) {
  WalkError e;
  e.kind = Kind::Loop;
  e.ancestor = std::move(ancestor);
  e.path = std::move(child);
  return e;
}

std::string WalkError::to_string() const {
  switch (kind) {
  case Kind::Partial: {
    std::string out;
    for (size_t i = 0; i < errors.size(); ++i) {
      if (i > 0) out += '\n';
      out += errors[i].to_string();
    }
    return out;
  }
  case Kind::WithLineNumber:
    return fmt::format("line {}: {}", number, inner->to_string());
  case Kind::WithPath:
    return fmt::format("{}: {}", path.string(), inner->to_string());
  case Kind::WithDepth:
    return inner->to_string();
  case Kind::Loop:
    return fmt::format("File system loop found: {} points to an ancestor {}", path.string(),
                       ancestor.string());
  case Kind::Io:
    return fmt::format("{} (os error {})", std::strerror(io_errno), io_errno);
  }
  return {};
}

namespace {

// The directories from the root to the one being read, for loop detection.
struct Ancestor {
  dev_t dev;
  ino_t ino;
  std::filesystem::path path;
  std::shared_ptr<const Ancestor> parent;
};

struct DirItem {
  std::string path;
  size_t depth;
  std::shared_ptr<const Ancestor> ancestors; // up to the parent of `path`
};

std::string join(const std::string &dir, std::string_view name) {
  std::string text;
  text.reserve(dir.size() + 1 + name.size());
  text = dir;
  if (!text.empty() && text.back() != '/') text += '/';
  text.append(name);
  return text;
}

bool has_extension(std::string_view name, const std::vector<std::string> &extensions) {
  if (extensions.empty()) return true;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = name.substr(dot + 1);
  return std::find(extensions.begin(), extensions.end(), ext) != extensions.end();
}

// The directories that really hold `root` (its resolved path's parents, up to "/"): a link
// inside the walk to one of them (to "/", to "..") would lead back over the root, so it counts
// as a loop like a link to a directory of the walk itself.
std::shared_ptr<const Ancestor> real_ancestors(const std::filesystem::path &root) {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical(root, ec);
  if (ec) return nullptr;
  std::vector<std::filesystem::path> parents;
  for (std::filesystem::path p = real.parent_path(); !p.empty(); p = p.parent_path()) {
    parents.push_back(p);
    if (p == p.root_path()) break;
  }
  std::shared_ptr<const Ancestor> chain;
  for (auto it = parents.rbegin(); it != parents.rend(); ++it) {
    struct stat st {};
    if (::stat(it->c_str(), &st) != 0) continue;
    chain = std::make_shared<const Ancestor>(Ancestor{st.st_dev, st.st_ino, *it, chain});
  }
  return chain;
}

struct RawEntry {
  std::string name;
  unsigned char type;
};

// Where a thread's directory reads land; one per walking thread, reused for every directory.
// getdents64 straight into it takes no DIR stream, whose opening costs a stat, two fcntl calls
// (one of them under the lock of the process's file table, which the walking threads then
// queue on) and an allocation of this size per directory.
struct DirBuffer {
  static constexpr size_t kSize = 32 * 1024;
  std::unique_ptr<char[]> bytes = std::make_unique<char[]>(kSize);
};

// The entries of the open directory `fd` but "." and "..", in the order the system gives them.
// A read that fails ends the list, as readdir does.
void read_entries(int fd, DirBuffer &buffer, std::vector<RawEntry> &entries) {
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer.bytes.get(), DirBuffer::kSize);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto *e = reinterpret_cast<const struct dirent64 *>(buffer.bytes.get() + at);
      at += e->d_reclen;
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back(RawEntry{std::string(name), e->d_type});
    }
  }
}

class Walker {
public:
  explicit Walker(const WalkOptions &options) : options_(options) {}

  // Reads one directory: reports its entries through `visit`, and hands each subdirectory to
  // `enter` (in name order). Returns false when the visitor quit.
  template <typename Visit, typename Enter>
  bool read_dir(DirItem dir, DirBuffer &buffer, Visit &visit, Enter &enter, bool sorted) {
    int fd = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      return report_error(
          visit,
          WalkError::with_path(dir.path, WalkError::with_depth(dir.depth, WalkError::io(errno))));
    }
    struct stat st {};
    ::fstat(fd, &st);
    for (const Ancestor *a = dir.ancestors.get(); a; a = a->parent.get()) {
      if (a->dev == st.st_dev && a->ino == st.st_ino) {
        ::close(fd);
        return report_error(visit,
                            WalkError::with_depth(dir.depth, WalkError::loop(a->path, dir.path)));
      }
    }
    std::vector<RawEntry> entries;
    read_entries(fd, buffer, entries);
    ::close(fd);
    auto self = std::make_shared<const Ancestor>(
        Ancestor{st.st_dev, st.st_ino, std::filesystem::path(std::move(dir.path)), dir.ancestors});
    const std::string &dir_path = self->path.native();
    if (sorted) {
      std::sort(entries.begin(), entries.end(),
                [](const RawEntry &a, const RawEntry &b) { return a.name < b.name; });
    }
    size_t depth = dir.depth + 1;
    for (const RawEntry &raw : entries) {
      // A regular file of another extension is passed over before its path is made.
      if (raw.type == DT_REG && !has_extension(raw.name, options_.extensions)) continue;
      WalkEntry entry{join(dir_path, raw.name), false, depth};
      if (raw.type == DT_DIR) {
        entry.is_dir = true;
      } else if (raw.type != DT_REG) {
        struct stat target {};
        if (::stat(entry.path.c_str(), &target) != 0) {
          if (!report_error(visit,
                            WalkError::with_path(
                                entry.path, WalkError::with_depth(depth, WalkError::io(errno))))) {
            return false;
          }
          continue;
        }
        entry.is_dir = S_ISDIR(target.st_mode);
        if (!entry.is_dir && !has_extension(raw.name, options_.extensions)) continue;
      }
      if (options_.filter && !options_.filter(entry.path, entry.is_dir)) continue;
      if (visit(WalkItem{&entry, nullptr}) == WalkState::Quit) return false;
      if (entry.is_dir) {
        if (!enter(DirItem{std::move(entry.path), depth, self})) return false;
      }
    }
    return true;
  }

  // Reports a root: a directory root is handed to `enter`.
  template <typename Visit, typename Enter>
  bool visit_root(const std::filesystem::path &root, Visit &visit, Enter &enter) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0) {
      return report_error(
          visit, WalkError::with_path(root, WalkError::with_depth(0, WalkError::io(errno))));
    }
    WalkEntry entry{root.native(), S_ISDIR(st.st_mode), 0};
    if (visit(WalkItem{&entry, nullptr}) == WalkState::Quit) return false;
    if (entry.is_dir) return enter(DirItem{root.native(), 0, real_ancestors(root)});
    return true;
  }

private:
  template <typename Visit> static bool report_error(Visit &visit, const WalkError &error) {
    return visit(WalkItem{nullptr, &error}) != WalkState::Quit;
  }

  const WalkOptions &options_;
};

} // namespace

void walk_sorted(const WalkOptions &options,
                 const std::function<WalkState(const WalkItem &)> &visit) {
  Walker walker(options);
  auto visit_fn = [&](const WalkItem &item) { return visit(item); };
  // Depth first: a directory is read completely before the next sibling. Its entries are
  // taken out of the buffer before the first subdirectory is entered, so one buffer serves all.
  DirBuffer buffer;
  std::function<bool(DirItem)> enter = [&](DirItem dir) {
    return walker.read_dir(std::move(dir), buffer, visit_fn, enter, /*sorted=*/true);
  };
  for (const auto &root : options.roots) {
    if (!walker.visit_root(root, visit_fn, enter)) return;
  }
}

void walk_parallel(
    const WalkOptions &options, size_t threads,
    const std::function<std::function<WalkState(const WalkItem &)>()> &make_visitor) {
  if (threads == 0) threads = 1;
  Walker walker(options);
  // Deeper directories first keeps the queue short; newest first among equals.
  TaskHeap<size_t, DirItem> heap;
  CancellationHandle stop = heap.cancellation_handle();
  {
    auto visitor = make_visitor();
    auto visit_fn = [&](const WalkItem &item) {
      WalkState state = visitor(item);
      if (state == WalkState::Quit) stop.cancel();
      return state;
    };
    auto enqueue = [&](DirItem dir) {
      heap.push(dir.depth, std::move(dir), true);
      return true;
    };
    for (const auto &root : options.roots) {
      if (!walker.visit_root(root, visit_fn, enqueue)) return;
    }
  }
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      auto visitor = make_visitor();
      auto visit_fn = [&](const WalkItem &item) {
        if (stop.is_cancelled()) return WalkState::Quit;
        WalkState state = visitor(item);
        if (state == WalkState::Quit) stop.cancel();
        return state;
      };
      auto enqueue = [&](DirItem dir) {
        heap.push(dir.depth, std::move(dir), true);
        return !stop.is_cancelled();
      };
      DirBuffer buffer;
      heap.work([&](size_t, DirItem dir) {
        walker.read_dir(std::move(dir), buffer, visit_fn, enqueue, false);
      });
    });
  }
  for (auto &w : workers) w.join();
}

} // namespace torvane
