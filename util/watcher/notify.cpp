/*
 * Turns inotify records into a queue of file events handed out one at a time. inotify does not
 * watch recursively, so each directory gets its own watch, and a map from watch descriptor to path
 * lets the reader rebuild full paths. Taking an event empties the queue before polling the
 * descriptor again. Reading the creation of a directory adds watches in turn, so the map and the
 * queue both grow during a read. Nothing here locks this shared state.
 */
#include "util/watcher/notify.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace torvane {

namespace {

// IN_ONLYDIR makes the kernel refuse a path that is no longer a directory by the time the watch is
// added.
constexpr uint32_t kWatchMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

Error os_error(std::string_view what, int code) {
  return Error::format("{}: {} (os error {})", what, std::strerror(code), code);
}

} // namespace

Result<std::unique_ptr<FileWatcher>> FileWatcher::create() {
  // Non-blocking mode is required: read_events reads until EAGAIN, and a blocking descriptor would
  // hang there once drained.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return os_error("cannot start the file watcher", errno);
  return std::unique_ptr<FileWatcher>(new FileWatcher(fd));
}

FileWatcher::~FileWatcher() { ::close(fd_); }

Status FileWatcher::add_directory(const std::filesystem::path &dir, bool report_contents) {
  // The watch is placed before the listing, so an entry created in between is not missed, though
  // it may be reported twice. Adding a directory that is already watched returns the same
  // descriptor and just renews its path.
  const int wd = ::inotify_add_watch(fd_, dir.c_str(), kWatchMask);
  if (wd < 0) return os_error(fmt::format("cannot watch `{}`", dir.native()), errno);
  directories_[wd] = dir;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // Links to directories are not followed, so a link cycle cannot make the recursion endless.
    const bool is_dir = it->is_directory(ec) && !it->is_symlink(ec);
    if (report_contents) pending_.push_back(FileEvent{FileEventKind::Create, {it->path()}});
    // A directory that vanished meanwhile is simply not watched.
    if (is_dir) (void)add_directory(it->path(), report_contents);
  }
  return Ok{};
}

Status FileWatcher::watch_recursive(const std::filesystem::path &root) {
  std::error_code ec;
  if (!std::filesystem::exists(root, ec)) {
    return Error::format("cannot watch `{}`: No such file or directory (os error 2)",
                         root.native());
  }
  // Kept so that an overflow event can name every root.
  roots_.push_back(root);
  if (!std::filesystem::is_directory(root, ec)) {
    // A file root: watch its directory, and only events about it matter to the check.
    return add_directory(root.has_parent_path() ? root.parent_path() : ".", false);
  }
  return add_directory(root, false);
}

Status FileWatcher::read_events() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Ok{};
      if (errno == EINTR) continue;
      return os_error("reading file events failed", errno);
    }
    for (ssize_t at = 0; at < n;) {
      const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
      // Records vary in length: a fixed header followed by `len` bytes of padded name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      // This must come before the lookup, since an overflow record carries descriptor -1, which
      // matches no directory.
      if (e->mask & IN_Q_OVERFLOW) {
        pending_.push_back(FileEvent{FileEventKind::Any, roots_});
        continue;
      }
      auto dir = directories_.find(e->wd);
      if (dir == directories_.end()) continue;
      // The kernel sends this once a watch is gone, for instance after its directory was deleted,
      // so the entry is dropped.
      if (e->mask & IN_IGNORED) {
        directories_.erase(dir);
        continue;
      }
      // A length of zero means the event concerns the watched directory itself.
      const std::filesystem::path path = e->len > 0 ? dir->second / e->name : dir->second;
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
        pending_.push_back(FileEvent{FileEventKind::Create, {path}});
        if (e->mask & IN_ISDIR) (void)add_directory(path, true);
      } else if (e->mask & (IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF)) {
        // A deleted subdirectory can appear here twice, once through its parent's watch and once
        // through its own.
        pending_.push_back(FileEvent{FileEventKind::Remove, {path}});
      } else if (e->mask & (IN_MODIFY | IN_CLOSE_WRITE)) {
        pending_.push_back(FileEvent{FileEventKind::Modify, {path}});
      } else {
        pending_.push_back(FileEvent{FileEventKind::Other, {path}});
      }
    }
  }
}

Result<std::optional<FileEvent>>
FileWatcher::next(std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    if (!pending_.empty()) {
      FileEvent e = std::move(pending_.front());
      pending_.pop_front();
      return std::optional<FileEvent>(std::move(e));
    }
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::optional<FileEvent>();
      // The cast rounds down, so 2.7 ms left becomes 2, and adding one makes poll wait 3 ms
      // instead of waking early. With under 1 ms left, the deadline already counts as passed.
      timeout = static_cast<int>(left.count()) + 1;
    }
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return os_error("waiting for file events failed", errno);
    }
    // Looping back lets the deadline check above return the empty result.
    if (ready == 0) continue;
    TORVANE_RETURN_IF_ERROR(read_events());
  }
}

} // namespace torvane
