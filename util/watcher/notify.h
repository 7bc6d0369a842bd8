// A recursive file-system watcher over inotify. Directories created under a watched root are
// watched as they appear (and the files already inside them reported as created), so a
// checkout that adds a package is seen whole. Events come out one at a time, waiting until a
// deadline; an overflow of the kernel's queue is reported as one event of unknown kind for
// every root, so that the re-check looks at everything.

#pragma once

#include "util/fs.h"
#include "util/result.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace torvane {

class FileWatcher {
public:
  static Result<std::unique_ptr<FileWatcher>> create();
  ~FileWatcher();
  FileWatcher(const FileWatcher &) = delete;
  FileWatcher &operator=(const FileWatcher &) = delete;

  // Watches `root` and every directory below it. Fails when `root` cannot be watched.
  Status watch_recursive(const std::filesystem::path &root);

  // The next event; none when the deadline passed first (no deadline: wait as long as it
  // takes). Fails when reading the watcher fails.
  Result<std::optional<FileEvent>>
  next(std::optional<std::chrono::steady_clock::time_point> deadline);

private:
  explicit FileWatcher(int fd) : fd_(fd) {}
  Status add_directory(const std::filesystem::path &dir, bool report_contents);
  Status read_events();

  int fd_;
  std::map<int, std::filesystem::path> directories_;
  std::vector<std::filesystem::path> roots_;
  std::deque<FileEvent> pending_;
};

} // namespace torvane
