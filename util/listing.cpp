// Listing the files a list of include globs selects through a GlobFilter. Named files
// (wildcard-free texts naming regular files) are taken as they are; the other globs give the
// directories to walk, and walked files are kept when a glob matches them and they have a
// Python extension. The two sorted arrays are merged into one sequence in path order without
// duplicates. With a limit (the language server's per-folder cap) the walk is sequential and
// in path order, so it can stop as soon as it has enough; without one it runs in parallel and
// is sorted afterwards. Both give the same sequence when no limit cuts it. What the walk
// cannot read (broken links, loops, unreadable directories) is passed over, never the end of
// the listing.

#include "util/glob.h"
#include "util/includes.h"
#include "util/line_index.h"
#include "util/lock.h"
#include "util/log.h"
#include "util/path.h"
#include "util/walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace torvane {

std::vector<std::filesystem::path> PathIterator::collect() {
  std::vector<std::filesystem::path> out;
  while (auto path = next()) out.push_back(std::move(*path));
  return out;
}

namespace {

// The threads of a parallel walk: one per processor, at most six. The walk is bound by the
// system's calls, and every open and close of a directory takes the lock of the process's
// file table: past six threads they mostly queue on it. Django's 2,555 directories are
// walked in a median 6.0-9.0 ms on six threads against 7.7-11.7 ms on twelve (25 interleaved
// runs each, three times, on a shared 15-processor machine).
size_t walk_threads() {
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cpus <= 0 ? 1 : std::min<size_t>(static_cast<size_t>(cpus), 6);
}

enum class FileKind : uint8_t { Missing, Regular, Directory, Other };

FileKind file_kind(const std::filesystem::path &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::Missing;
  if (S_ISREG(st.st_mode)) return FileKind::Regular;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

class EmptyIter final : public PathIterator {
public:
  std::optional<std::filesystem::path> next() override { return std::nullopt; }
};

class MergedIter final : public PathIterator {
public:
  MergedIter(std::vector<std::filesystem::path> named, std::vector<std::filesystem::path> walked,
             std::optional<size_t> limit)
      : named_(std::move(named)), walked_(std::move(walked)), remaining_(limit) {}

  std::optional<std::filesystem::path> next() override {
    if (remaining_ && *remaining_ == 0) return std::nullopt;
    std::filesystem::path taken;
    bool have_named = n_ < named_.size();
    bool have_walked = w_ < walked_.size();
    if (!have_named && !have_walked) return std::nullopt;
    if (have_named &&
        (!have_walked || compare_paths(named_[n_].native(), walked_[w_].native()) <= 0)) {
      taken = std::move(named_[n_++]);
    } else {
      taken = std::move(walked_[w_++]);
    }
    while (n_ < named_.size() && paths_equal(named_[n_].native(), taken.native())) ++n_;
    while (w_ < walked_.size() && paths_equal(walked_[w_].native(), taken.native())) ++w_;
    if (remaining_) --*remaining_;
    return taken;
  }

private:
  std::vector<std::filesystem::path> named_, walked_;
  size_t n_ = 0, w_ = 0;
  std::optional<size_t> remaining_;
};

// Paths one worker of the parallel walk collected; handed to the shared list when the worker
// is done, so the shared lock is taken once per worker.
class WalkedFiles {
public:
  explicit WalkedFiles(Mutex<std::vector<std::filesystem::path>> &shared) : shared_(shared) {}
  WalkedFiles(const WalkedFiles &) = delete;
  ~WalkedFiles() {
    if (paths_.empty()) return;
    auto list = shared_.lock();
    for (auto &p : paths_) list->push_back(std::move(p));
    paths_.clear();
  }
  void push(std::filesystem::path path) { paths_.push_back(std::move(path)); }

private:
  std::vector<std::filesystem::path> paths_;
  Mutex<std::vector<std::filesystem::path>> &shared_;
};

WalkOptions walk_options(const std::vector<std::filesystem::path> &roots,
                         const GlobFilter &filter) {
  WalkOptions options;
  options.roots = roots;
  options.extensions = {"py", "pyi", "pyw", "ipynb"};
  // The walker keeps its own copy of the filter.
  auto copy = std::make_shared<const GlobFilter>(filter);
  options.filter = [copy](std::string_view path, bool is_dir) {
    return !copy->is_excluded_text(path, is_dir);
  };
  return options;
}

bool globs_take(const Globs &globs, std::string_view path) {
  return Glob::should_include_file_text(path) && globs.covers_text(path);
}

// The path an error concerns: the innermost wrapper's path, a loop's child, or for a group its
// first member that has one.
const std::filesystem::path *concerned_path(const WalkError &error,
                                            const std::filesystem::path *concerned) {
  switch (error.kind) {
  case WalkError::Kind::Partial:
    for (const WalkError &member : error.errors) {
      if (const auto *found = concerned_path(member, concerned)) return found;
    }
    return nullptr;
  case WalkError::Kind::WithLineNumber:
  case WalkError::Kind::WithDepth:
    return concerned_path(*error.inner, concerned);
  case WalkError::Kind::WithPath:
    return concerned_path(*error.inner, &error.path);
  case WalkError::Kind::Loop:
    return &error.path;
  case WalkError::Kind::Io:
    break;
  }
  return concerned;
}

// A walk error never ends the listing: what cannot be read is passed over, and said only when
// it is a Python file the globs ask for (a broken link beside the sources, an unreadable
// module); links to missing non-Python files, as build trees leave them, stay silent.
// The system error at the bottom of a walk error (0 for a loop or a group).
int innermost_errno(const WalkError &error) {
  const WalkError *e = &error;
  while (e->inner) e = e->inner.get();
  return e->kind == WalkError::Kind::Io ? e->io_errno : 0;
}

void pass_over_walk_error(const Globs &globs, const GlobFilter &filter, const WalkError &error) {
  const int err = innermost_errno(error);
  if (auto reported = reported_walk_error(globs, filter, error)) {
    TORVANE_LOG_WARN("{}", reported->alternate());
  } else if ((err == EACCES || err == EPERM) && !Globs::should_skip_walk_error(filter, error)) {
    // A folder of the project we may not read hides every module in it: say so.
    TORVANE_LOG_WARN("{}", Globs::walk_error(error).alternate());
  } else {
    Globs::log_passed_over(error.to_string());
  }
}

// Whether pass_over_walk_error only logs the error at debug level.
bool walk_error_is_quiet(const Globs &globs, const GlobFilter &filter, const WalkError &error) {
  const int err = innermost_errno(error);
  if (reported_walk_error(globs, filter, error)) return false;
  return !((err == EACCES || err == EPERM) && !Globs::should_skip_walk_error(filter, error));
}

// Finds the path an error concerns: wrappers set it, the innermost one winning.
bool skip_error(const GlobFilter &filter, const WalkError &error,
                const std::filesystem::path *concerned) {
  switch (error.kind) {
  case WalkError::Kind::Partial:
    for (const WalkError &member : error.errors) {
      if (!skip_error(filter, member, concerned)) return false;
    }
    return true;
  case WalkError::Kind::WithLineNumber:
  case WalkError::Kind::WithDepth:
    return skip_error(filter, *error.inner, concerned);
  case WalkError::Kind::WithPath:
    return skip_error(filter, *error.inner, &error.path);
  case WalkError::Kind::Loop:
    concerned = &error.path;
    break;
  case WalkError::Kind::Io:
    break;
  }
  if (!concerned) return false;
  return filter.is_excluded_with_file_type(*concerned, false) ||
         filter.is_excluded_with_file_type(*concerned, true);
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
broken_link(const WalkError &error, const std::filesystem::path *concerned) {
  switch (error.kind) {
  case WalkError::Kind::Partial:
    for (const WalkError &member : error.errors) {
      if (auto found = broken_link(member, concerned)) return found;
    }
    return std::nullopt;
  case WalkError::Kind::WithLineNumber:
  case WalkError::Kind::WithDepth:
    return broken_link(*error.inner, concerned);
  case WalkError::Kind::WithPath:
    return broken_link(*error.inner, &error.path);
  case WalkError::Kind::Loop:
    return std::nullopt;
  case WalkError::Kind::Io:
    break;
  }
  if (!concerned || error.io_errno != ENOENT) return std::nullopt;
  struct stat st {};
  if (::lstat(concerned->c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::string target(PATH_MAX, '\0');
  ssize_t n = ::readlink(concerned->c_str(), target.data(), target.size());
  if (n < 0) return std::nullopt;
  target.resize(static_cast<size_t>(n));
  return std::make_pair(*concerned, std::filesystem::path(target));
}

// The text in double quotes with backslash escapes.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      if (static_cast<unsigned char>(c) < 0x20) {
        out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
      } else {
        out += c;
      }
    }
  }
  out += '"';
  return out;
}

} // namespace

FilesIter Globs::merged_files_iter(std::vector<std::filesystem::path> named,
                                   std::vector<std::filesystem::path> walked,
                                   std::optional<size_t> limit) {
  return std::make_unique<MergedIter>(std::move(named), std::move(walked), limit);
}

std::vector<std::filesystem::path> Globs::sorted_walk_roots() const {
  std::vector<std::filesystem::path> roots;
  for (const Glob &glob : globs_) {
    const std::string &text = glob.as_str();
    if (Glob::has_no_wildcards(text)) {
      if (file_kind(text) == FileKind::Directory) roots.emplace_back(text);
      continue;
    }
    std::filesystem::path root = Glob::get_glob_root(text);
    if (root.empty()) root = ".";
    if (file_kind(root) == FileKind::Directory) roots.push_back(std::move(root));
  }
  std::stable_sort(roots.begin(), roots.end(), PathLess());
  roots.erase(
      std::unique(roots.begin(), roots.end(),
                  [](const auto &a, const auto &b) { return paths_equal(a.native(), b.native()); }),
      roots.end());
  if (!roots.empty()) {
    std::vector<PathComponent> first = path_components(roots.front().native());
    if (first.size() == 1 && first[0].kind == PathComponentKind::CurDir) {
      return {roots.front()};
    }
  }
  std::vector<std::filesystem::path> kept;
  for (auto &root : roots) {
    bool inside = std::any_of(kept.begin(), kept.end(), [&](const std::filesystem::path &k) {
      return path_starts_with(root.native(), k.native());
    });
    if (!inside) kept.push_back(std::move(root));
  }
  return kept;
}

std::vector<WalkError> Globs::named_files_and_roots(const GlobFilter &filter,
                                                    std::vector<std::filesystem::path> &named,
                                                    std::vector<std::filesystem::path> &roots,
                                                    std::vector<std::string> *missing) const {
  std::vector<WalkError> unexaminable;
  for (const Glob &glob : globs_) {
    const std::string &text = glob.as_str();
    if (!Glob::has_no_wildcards(text)) continue;
    struct stat st {};
    if (::stat(text.c_str(), &st) != 0) {
      const int err = errno;
      if (err == ENOENT || err == ENOTDIR) {
        if (missing) missing->push_back(text);
      } else if (!filter.is_excluded_with_file_type(text, false)) {
        unexaminable.push_back(WalkError::with_path(text, WalkError::io(err)));
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::filesystem::path path(text);
    std::string name = path.filename().native();
    if (is_valid_utf8(name) && !name.empty() && name.front() == '.') continue;
    if (filter.is_excluded_with_file_type(path, false)) continue;
    named.push_back(std::move(path));
  }
  roots = sorted_walk_roots();
  return unexaminable;
}

Result<std::vector<std::filesystem::path>>
Globs::walk_files_sorted(const std::vector<std::filesystem::path> &roots, const GlobFilter &filter,
                         std::optional<size_t> limit, bool warn) const {
  std::vector<std::filesystem::path> out;
  if (roots.empty()) return out;
  walk_sorted(walk_options(roots, filter), [&](const WalkItem &item) {
    if (item.error) {
      if (warn) pass_over_walk_error(*this, filter, *item.error);
      return WalkState::Continue;
    }
    if (item.entry->is_dir) return WalkState::Continue;
    if (!globs_take(*this, item.entry->path)) return WalkState::Continue;
    out.emplace_back(item.entry->path);
    if (limit && out.size() >= *limit) return WalkState::Quit;
    return WalkState::Continue;
  });
  return out;
}

Result<std::vector<std::filesystem::path>>
Globs::walk_files_parallel(const std::vector<std::filesystem::path> &roots,
                           const GlobFilter &filter) const {
  if (roots.empty()) return std::vector<std::filesystem::path>{};
  const size_t threads = walk_threads();
  Mutex<std::vector<std::filesystem::path>> shared;
  walk_parallel(walk_options(roots, filter), threads, [&] {
    auto files = std::make_shared<WalkedFiles>(shared);
    return [this, &filter, files](const WalkItem &item) {
      if (item.error) {
        pass_over_walk_error(*this, filter, *item.error);
        return WalkState::Continue;
      }
      if (item.entry->is_dir) return WalkState::Continue;
      if (globs_take(*this, item.entry->path)) files->push(std::filesystem::path(item.entry->path));
      return WalkState::Continue;
    };
  });
  return std::move(shared.get_mut());
}

std::optional<Error> reported_walk_error(const Globs &globs, const GlobFilter &filter,
                                         const WalkError &error) {
  if (Globs::should_skip_walk_error(filter, error)) return std::nullopt;
  const std::filesystem::path *concerned = concerned_path(error, nullptr);
  if (!concerned || !globs_take(globs, concerned->native())) return std::nullopt;
  return Globs::walk_error(error);
}

bool Globs::should_skip_walk_error(const GlobFilter &filter, const WalkError &error) {
  return skip_error(filter, error, nullptr);
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
Globs::broken_symlink_walk_error(const WalkError &error) {
  return broken_link(error, nullptr);
}

Error Globs::walk_error(const WalkError &error) {
  if (auto link = broken_symlink_walk_error(error)) {
    return Error(error.to_string())
        .context(fmt::format("Broken symlink when walking project files: `{}` points to {}",
                             path_display(link->first), quote_text(path_display(link->second))));
  }
  return Error(error.to_string()).context("When walking project files");
}

Error Globs::no_matched_files_error() const {
  if (globs_.empty()) return Error("There are no patterns to match Python files.");
  if (globs_.size() == 1) {
    const std::string &text = globs_[0].as_str();
    if (Glob::has_no_wildcards(text) && file_kind(text) == FileKind::Missing) {
      return Error::format("Path `{}` does not exist", text);
    }
    return Error::format("No Python files matched pattern `{}`", text);
  }
  std::string list;
  for (size_t i = 0; i < globs_.size(); ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("`{}`", globs_[i].as_str());
  }
  return Error::format("No Python files matched patterns {}", list);
}

std::optional<Globs::QuietListing> Globs::quiet_filtered_files(const GlobFilter &filter) const {
  std::vector<std::filesystem::path> named, roots;
  // A named path that cannot be examined is warned about: the loud listing does that.
  if (!named_files_and_roots(filter, named, roots).empty()) return std::nullopt;
  std::vector<std::filesystem::path> walked;
  Mutex<std::vector<std::string>> passed_over;
  if (!roots.empty()) {
    const size_t threads = walk_threads();
    Mutex<std::vector<std::filesystem::path>> shared;
    std::atomic<bool> failed{false};
    walk_parallel(walk_options(roots, filter), threads, [&] {
      auto files = std::make_shared<WalkedFiles>(shared);
      return [this, &filter, &failed, &passed_over, files](const WalkItem &item) {
        if (item.error) {
          // Only what a walk passes over without a warning: kept to be logged with the list.
          if (walk_error_is_quiet(*this, filter, *item.error)) {
            passed_over.lock()->push_back(item.error->to_string());
          } else {
            failed.store(true, std::memory_order_relaxed);
          }
          return WalkState::Continue;
        }
        if (item.entry->is_dir) return WalkState::Continue;
        if (globs_take(*this, item.entry->path))
          files->push(std::filesystem::path(item.entry->path));
        return WalkState::Continue;
      };
    });
    if (failed.load(std::memory_order_relaxed)) return std::nullopt;
    walked = std::move(shared.get_mut());
  }
  if (named.empty() && walked.empty()) return std::nullopt;
  sort_paths(named);
  sort_paths(walked);
  FilesIter merged = merged_files_iter(std::move(named), std::move(walked), std::nullopt);
  QuietListing out;
  while (std::optional<std::filesystem::path> p = merged->next())
    out.files.push_back(std::move(*p));
  out.passed_over = std::move(passed_over.get_mut());
  return out;
}

void Globs::log_passed_over(std::string_view error) {
  TORVANE_LOG_DEBUG("Passed over when walking project files: {}", error);
}

Result<FilesIter> Globs::filtered_files_iter(const GlobFilter &filter,
                                             std::optional<size_t> limit) const {
  if (limit && *limit == 0) return FilesIter(std::make_unique<EmptyIter>());
  std::vector<std::filesystem::path> named, roots;
  std::vector<std::string> missing;
  for (const WalkError &error : named_files_and_roots(filter, named, roots, &missing))
    TORVANE_LOG_WARN("{}", Globs::walk_error(error).alternate());
  auto walked =
      limit ? walk_files_sorted(roots, filter, limit) : walk_files_parallel(roots, filter);
  if (!walked) return std::move(walked).error();
  if (!named.empty() || !walked->empty()) {
    // Beside paths that were found a missing one fails nothing, but a misspelt argument must
    // not pass silently.
    for (const std::string &text : missing) TORVANE_LOG_WARN("Path `{}` does not exist", text);
    sort_paths(named);
    sort_paths(*walked);
    return merged_files_iter(std::move(named), std::move(*walked), limit);
  }
  Error nothing = no_matched_files_error();
  if (!filter.excludes().empty() || !filter.ignore_files().empty()) {
    // Would anything have been found without the excludes and ignore files?
    // (What cannot be read was warned about already.)
    GlobFilter bare(Globs(), filter.hidden_dir_filter());
    std::vector<std::filesystem::path> bare_named, bare_roots;
    (void)named_files_and_roots(bare, bare_named, bare_roots);
    auto bare_walked = walk_files_sorted(bare_roots, bare, 1, /*warn=*/false);
    if (!bare_named.empty() || (bare_walked && !bare_walked->empty())) {
      return Error::format("{}\n{}", filter.to_string(), nothing.message());
    }
  }
  return nothing;
}

} // namespace torvane
