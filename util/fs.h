// File helpers whose failures carry the path: every error's first message names the file
// ("When reading file `{}`", "When writing file `{}`", "When creating directory `{}`") and its
// cause is the operating system's message. Also the filter that sorts a batch of file-change
// events and drops uninteresting paths, and `into_map` for vectors.

#pragma once

#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace torvane {

// The most one read takes, by kind of file. Real files of each kind stay far below; a bound
// turns a device, a runaway generator or a mistaken path into an error before it fills memory.
enum class ReadLimit : uint64_t {
  // A configuration, ignore file, argument file, git pointer file or other small text.
  Small = uint64_t(16) << 20,
  // A Python module or stub (checking takes several dozen bytes of memory per source byte).
  Source = uint64_t(32) << 20,
  // A notebook, whose outputs may embed images.
  Notebook = uint64_t(256) << 20,
  // A list of errors: a baseline, or the records `suppress --json` reads. A million errors take
  // about 250 MB, and parsing takes several times the text: a larger file is a mistaken path.
  ErrorList = uint64_t(256) << 20,
  // Timings or other JSON data the program wrote or a build system made.
  Data = uint64_t(1) << 30,
};

// The whole file as bytes. Only regular files are read (symbolic links followed): a directory,
// FIFO, socket or device fails at once, as does a file larger than `limit`.
Result<std::string> read(const std::filesystem::path &path, ReadLimit limit);
// The whole file as UTF-8 text; text that is not UTF-8 is a failure like any other.
Result<std::string> read_to_string(const std::filesystem::path &path, ReadLimit limit);
// Reads an open descriptor (a pipe, standard input) to its end, failing once more than `limit`
// bytes arrive; `what` names the source in errors.
Result<std::string> read_stream(int fd, std::string_view what, ReadLimit limit);
// Creates the file or replaces its contents (not atomically).
Status write(const std::filesystem::path &path, std::string_view contents);
// Creates the directory and its missing parents (mode 0777 before the umask); an existing
// directory is success.
Status create_dir_all(const std::filesystem::path &path);

// Consumes `items` and returns f applied to each, in order.
template <typename T, typename F>
auto into_map(std::vector<T> items, F f) -> std::vector<std::invoke_result_t<F, T &&>> {
  std::vector<std::invoke_result_t<F, T &&>> out;
  out.reserve(items.size());
  for (T &item : items) out.push_back(f(std::move(item)));
  return out;
}

// One event of the platform's file watcher.
enum class FileEventKind : uint8_t { Create, Modify, Remove, Any, Access, Other };
struct FileEvent {
  FileEventKind kind;
  std::vector<std::filesystem::path> paths;
};

// The changed paths of one batch of events, by kind, each list in arrival order. Paths inside
// a `__pycache__` directory and standard-library files are dropped; access events and events
// of other kinds are ignored.
struct CategorizedEvents {
  std::vector<std::filesystem::path> created;
  std::vector<std::filesystem::path> modified;
  std::vector<std::filesystem::path> removed;
  std::vector<std::filesystem::path> unknown;

  static CategorizedEvents new_notify(const std::vector<FileEvent> &events);
  // Whether a changed path is worth reporting (the filter of new_notify).
  static bool keeps(const std::filesystem::path &path);
  bool empty() const {
    return created.empty() && modified.empty() && removed.empty() && unknown.empty();
  }
};

} // namespace torvane
