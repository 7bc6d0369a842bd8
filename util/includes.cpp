/*
 * Gathers the ignore rules that apply to a project and decides whether a path belongs to its
 * files. `FilteredGlobs::make` climbs from the ignore root to find the ignore files and loads them
 * into a `GlobFilter` in order of precedence. Queries then test the include globs first and the
 * filter second. The filter works on path text alone, so callers tell it whether the path is a
 * directory. Problems with ignore files do not stop construction but wait in the filter until
 * `errors()` takes them.
 */
#include "util/includes.h"

#include "util/fs.h"
#include "util/path.h"

#include <sys/stat.h>

namespace torvane {

namespace {

// `stat` follows symbolic links, so a link to a regular file counts; a failed call, as for a
// missing path, reads as no.
bool is_regular(const std::filesystem::path &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `lstat` looks at the entry itself, so even a dangling link counts as present.
bool exists_no_follow(const std::filesystem::path &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The first line of a file, without its line end; nothing when it cannot be read.
std::optional<std::string> first_line(const std::filesystem::path &path) {
  Result<std::string> text = read_to_string(path, ReadLimit::Small);
  if (!text) return std::nullopt;
  // Without a line feed `find` gives npos and the whole text is the line.
  std::string line = text->substr(0, text->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string trim(std::string_view text) {
  size_t start = text.find_first_not_of(" \t\r\n\f\v");
  // Text of nothing but white space has no first character to keep and gives an empty string.
  if (start == std::string_view::npos) return {};
  size_t end = text.find_last_not_of(" \t\r\n\f\v");
  return std::string(text.substr(start, end - start + 1));
}

// The directory whose "info/exclude" belongs to the repository whose top holds `git`.
std::optional<std::filesystem::path> git_common_dir(const std::filesystem::path &top,
                                                    const std::filesystem::path &git) {
  // In an ordinary repository ".git" is the directory itself. In a linked worktree or a submodule
  // it is a file with a line such as "gitdir: ../.git/modules/x", whose path is relative to the
  // directory holding that file.
  std::error_code ec;
  if (std::filesystem::is_directory(git, ec)) return git;
  std::optional<std::string> line = first_line(git);
  if (!line || line->rfind("gitdir:", 0) != 0) return std::nullopt;
  std::filesystem::path gitdir = absolutize_from(trim(line->substr(7)), top);
  // A linked worktree's git directory has a "commondir" file, relative to that directory: "../.."
  // in "/r/.git/worktrees/w" means "/r/.git", where "info/exclude" lives. Without that file the
  // git directory is its own common directory.
  if (Result<std::string> common = read_to_string(gitdir / "commondir", ReadLimit::Small)) {
    return absolutize_from(trim(*common), gitdir);
  }
  return gitdir;
}

} // namespace

// `errors_` is left out on purpose, so a problem is reported by one object only. A field added to
// the class must be added here too, or copies silently lose it.
GlobFilter::GlobFilter(const GlobFilter &other)
    : excludes_(other.excludes_), ignore_matchers_(other.ignore_matchers_),
      ignore_files_(other.ignore_files_), hidden_dir_filter_(other.hidden_dir_filter_) {}

GlobFilter &GlobFilter::operator=(const GlobFilter &other) {
  // The temporary selects the defaulted move assignment, so this does not call itself. It also
  // replaces the target's errors with the copy's empty list.
  if (this != &other) *this = GlobFilter(other);
  return *this;
}

// Call order is precedence, as the first matcher that decides wins. The file is recorded even
// without a matcher, so `ignore_files_` may be longer than `ignore_matchers_` and their indexes
// need not correspond. Several errors of one file are joined into a single one, a line feed
// between them.
void GlobFilter::add_ignore_file(std::filesystem::path file, std::optional<Gitignore> matcher,
                                 std::vector<Error> errors) {
  ignore_files_.push_back(std::move(file));
  if (errors.size() == 1) {
    errors_.push_back(std::move(errors.front()));
  } else if (errors.size() > 1) {
    std::string group;
    for (size_t i = 0; i < errors.size(); ++i) {
      if (i > 0) group += '\n';
      group += errors[i].alternate();
    }
    errors_.push_back(Error(std::move(group)));
  }
  if (matcher) ignore_matchers_.push_back(std::move(*matcher));
}

bool GlobFilter::has_hidden_component(const std::filesystem::path &path,
                                      const std::optional<std::filesystem::path> &root,
                                      bool is_dir) {
  return has_hidden_component_text(path.native(), root ? &root->native() : nullptr, is_dir);
}

bool GlobFilter::has_hidden_component_text(std::string_view path, const std::string *root,
                                           bool is_dir) {
  std::string_view rest = path;
  if (root) {
    if (auto below = path_rest_after(path, *root)) rest = *below;
  }
  // The components of `rest`; a file's own (last) name does not count.
  PathComponents it(rest);
  // Each component is tested one step late, when another follows and so proves it a directory. In
  // "a/.b/c.py" reaching "c.py" exposes ".b"; in "a/.b" the loop ends with ".b" untested, and
  // `is_dir` decides.
  std::optional<PathComponent> previous;
  while (auto c = it.next()) {
    if (previous && previous->kind == PathComponentKind::Normal && previous->name.front() == '.') {
      return true;
    }
    previous = c;
  }
  return is_dir && previous && previous->kind == PathComponentKind::Normal &&
         previous->name.front() == '.';
}

bool GlobFilter::is_excluded_text(std::string_view path, bool is_dir) const {
  if (excludes_.covers_text(path)) return true;

  switch (hidden_dir_filter_.kind()) {
  case HiddenDirFilter::Kind::Disabled:
    break;
  case HiddenDirFilter::Kind::Everywhere:
    if (has_hidden_component_text(path, nullptr, is_dir)) return true;
    break;
  // The longest containing root wins. With roots "/p" and "/p/.venv/lib", the path
  // "/p/.venv/lib/a.py" is judged by "a.py" alone and stays; with "/p" only, ".venv" would exclude
  // it. When no root contains the path, `best` stays null and the whole path is tested.
  case HiddenDirFilter::Kind::BelowRoots: {
    const std::string *best = nullptr;
    for (const auto &root : hidden_dir_filter_.roots()) {
      if (!path_starts_with(path, root.native())) continue;
      if (!best || root.native().size() >= best->size()) best = &root.native();
    }
    if (has_hidden_component_text(path, best, is_dir)) return true;
    break;
  }
  }

  if (ignore_matchers_.empty()) return false;
  std::string_view text = path;
  if (text.substr(0, 2) == "./") text.remove_prefix(2);
  for (const Gitignore &matcher : ignore_matchers_) {
    if (matcher.empty()) continue;
    std::string_view relative;
    if (matcher.root() == ".") {
      if (!path_starts_with(path, ".")) continue;
      relative = text;
    } else {
      // An ignore file speaks only for paths below its own directory; for others the next matcher
      // is asked.
      std::optional<std::string_view> below = path_rest_after(path, matcher.root().native());
      if (!below) continue;
      relative = *below;
    }
    // Matchers expect plain relative paths: drop "." components and repeated separators.
    std::string cleaned;
    // Most paths need no rebuilding and skip the allocation. `relative` and later `probe` are
    // views into `cleaned`, so it must outlive the loop below.
    if (relative.find("//") != std::string_view::npos ||
        relative.find("/.") != std::string_view::npos ||
        (!relative.empty() && relative.back() == '/')) {
      cleaned = path_strip_prefix(relative, "").value_or(std::string(relative));
      relative = cleaned;
    }
    // The path itself, then each parent directory, nearest first.
    bool dir = is_dir;
    // "build/gen/a.py" is tried as itself, then "build/gen", then "build". The parents are passed
    // as directories, so that a directory-only rule such as "build/" applies to the files inside.
    std::string_view probe = relative;
    while (!probe.empty()) {
      switch (matcher.matched(probe, dir)) {
      case IgnoreMatch::Ignore:
        return true;
      // Ends the whole search, not just this matcher: a "!" rule also overrides parents not yet
      // tried and ignore files of lower precedence.
      case IgnoreMatch::Whitelist:
        return false;
      case IgnoreMatch::None:
        break;
      }
      size_t slash = probe.rfind('/');
      if (slash == std::string_view::npos) break;
      probe = probe.substr(0, slash);
      dir = true;
    }
  }
  return false;
}

std::string GlobFilter::to_string() const {
  std::string files;
  for (size_t i = 0; i < ignore_files_.size(); ++i) {
    if (i > 0) files += ", ";
    files += path_display(ignore_files_[i]);
  }
  return fmt::format("`project-excludes`: {}, ignore files [{}]", excludes_.to_string(), files);
}

FilteredGlobs FilteredGlobs::make(Globs includes, Globs excludes,
                                  std::optional<std::filesystem::path> ignore_root,
                                  HiddenDirFilter hidden) {
  GlobFilter filter(std::move(excludes), std::move(hidden));
  // Without an ignore root no ignore file is looked for; the exclude globs and the
  // hidden-directory rule still apply.
  if (!ignore_root) return FilteredGlobs(std::move(includes), std::move(filter));

  std::optional<std::filesystem::path> gitignore, ignore, exclude;
  std::filesystem::path gitignore_root, ignore_root_dir, exclude_root;
  std::filesystem::path dir = absolutize(*ignore_root);
  // Each kind of file is taken from the nearest directory that has it, so ".gitignore" and
  // ".ignore" may come from different levels. They are looked for before ".git" is tested, so
  // those at the repository's top still count.
  for (;;) {
    if (!gitignore && is_regular(dir / ".gitignore")) {
      gitignore = dir / ".gitignore";
      gitignore_root = dir;
    }
    if (!ignore && is_regular(dir / ".ignore")) {
      ignore = dir / ".ignore";
      ignore_root_dir = dir;
    }
    std::filesystem::path git = dir / ".git";
    // Any ".git" entry ends the climb, even one that leads to no git directory: ignore files above
    // the repository have no say.
    if (exists_no_follow(git)) {
      if (auto common = git_common_dir(dir, git)) {
        std::filesystem::path file = *common / "info" / "exclude";
        if (is_regular(file)) {
          exclude = file;
          // The patterns of "info/exclude" are relative to the top of the working tree, not to the
          // git directory that stores the file.
          exclude_root = dir;
        }
      }
      break;
    }
    std::filesystem::path parent = dir.parent_path();
    // The parent of "/" is "/" itself, which would otherwise loop forever.
    if (parent == dir || parent.empty()) break;
    dir = parent;
  }
  auto take = [&](const std::optional<std::filesystem::path> &file,
                  const std::filesystem::path &root) {
    if (!file) return;
    Gitignore::Built built = Gitignore::from_file(*file, root);
    filter.add_ignore_file(*file, std::move(built.matcher), std::move(built.errors));
  };
  // This order sets the precedence: "!gen.py" in ".gitignore" keeps a file that ".ignore" or
  // "info/exclude" would drop.
  take(gitignore, gitignore_root);
  take(ignore, ignore_root_dir);
  take(exclude, exclude_root);
  return FilteredGlobs(std::move(includes), std::move(filter));
}

std::vector<std::filesystem::path> FilteredGlobs::roots() const { return includes_.roots(); }

Result<FilesIter> FilteredGlobs::files_iter() const {
  return includes_.filtered_files_iter(filter_, std::nullopt);
}

bool FilteredGlobs::covers(const std::filesystem::path &path) const {
  // Tested first because it needs only the text; paths outside the includes never cost a file
  // system call.
  if (!includes_.covers(path)) return false;
  std::error_code ec;
  // A path that cannot be examined counts as a file, so its own last name cannot make it hidden.
  bool is_dir = std::filesystem::is_directory(path, ec);
  return !filter_.is_excluded_with_file_type(path, is_dir);
}

bool FilteredGlobs::covers_ignoring_excludes(const std::filesystem::path &path) const {
  return includes_.covers(path);
}

// Ask the object that `make` built, or one moved from it: a copy starts with no errors.
std::vector<Error> FilteredGlobs::errors() { return filter_.take_errors(); }

} // namespace torvane
