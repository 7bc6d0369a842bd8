// What takes a path out of a project, and a project's set of source files.
//
// `GlobFilter` excludes a path when (first rule that decides wins): an exclude glob matches
// it; it lies in a hidden directory (by `HiddenDirFilter`); or the nearest `.gitignore`, the
// nearest `.ignore` or git's `info/exclude` ignores it or one of its parent directories (a
// "!" line that matches first keeps it).
//
// `FilteredGlobs` (include globs plus a filter) is a project's set of files as the
// configuration, the check command and the language server see it, through the `Includes`
// interface. Listing its files is Globs::filtered_files_iter (util/listing.cpp).

#pragma once

#include "util/gitignore.h"
#include "util/glob.h"
#include "util/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

class HiddenDirFilter {
public:
  enum class Kind : uint8_t { Disabled, Everywhere, BelowRoots };

  static HiddenDirFilter disabled() { return HiddenDirFilter(Kind::Disabled, {}); }
  // A path is hidden when any of its directory names, from the root down, starts with ".".
  static HiddenDirFilter everywhere() { return HiddenDirFilter(Kind::Everywhere, {}); }
  // Only names below the longest root that contains the path count; other paths are tested
  // as with everywhere().
  static HiddenDirFilter below_roots(std::vector<std::filesystem::path> roots) {
    return HiddenDirFilter(Kind::BelowRoots, std::move(roots));
  }

  Kind kind() const { return kind_; }
  const std::vector<std::filesystem::path> &roots() const { return roots_; }

private:
  HiddenDirFilter(Kind kind, std::vector<std::filesystem::path> roots)
      : kind_(kind), roots_(std::move(roots)) {}
  Kind kind_;
  std::vector<std::filesystem::path> roots_;
};

class GlobFilter {
public:
  GlobFilter(Globs excludes, HiddenDirFilter hidden)
      : excludes_(std::move(excludes)), hidden_dir_filter_(std::move(hidden)) {}
  // A copy shares the matchers; its error list is empty.
  GlobFilter(const GlobFilter &other);
  GlobFilter &operator=(const GlobFilter &other);
  GlobFilter(GlobFilter &&) = default;
  GlobFilter &operator=(GlobFilter &&) = default;

  bool is_excluded_with_file_type(const std::filesystem::path &path, bool is_dir) const {
    return is_excluded_text(path.native(), is_dir);
  }
  bool is_excluded_text(std::string_view path, bool is_dir) const;
  // Whether a directory name of `path` below `root` (or anywhere, without a root or when the
  // path is not under it) starts with "."; a file's own name does not count.
  static bool has_hidden_component(const std::filesystem::path &path,
                                   const std::optional<std::filesystem::path> &root, bool is_dir);
  static bool has_hidden_component_text(std::string_view path, const std::string *root,
                                        bool is_dir);

  const Globs &excludes() const { return excludes_; }
  const std::vector<Gitignore> &ignore_matchers() const { return ignore_matchers_; }
  const std::vector<std::filesystem::path> &ignore_files() const { return ignore_files_; }
  const HiddenDirFilter &hidden_dir_filter() const { return hidden_dir_filter_; }
  // Hands over the errors met while reading ignore files, leaving none.
  std::vector<Error> take_errors() { return std::move(errors_); }
  const std::vector<Error> &errors() const { return errors_; }

  void add_ignore_file(std::filesystem::path file, std::optional<Gitignore> matcher,
                       std::vector<Error> errors);

  // "`project-excludes`: [..], ignore files [..]".
  std::string to_string() const;

private:
  Globs excludes_;
  std::vector<Gitignore> ignore_matchers_;
  std::vector<std::filesystem::path> ignore_files_;
  std::vector<Error> errors_;
  HiddenDirFilter hidden_dir_filter_;
};

// A project's set of source files.
class Includes {
public:
  virtual ~Includes() = default;
  // The directories the set starts from.
  virtual std::vector<std::filesystem::path> roots() const = 0;
  // Every path of the set, or why there is none.
  virtual Result<FilesIter> files_iter() const = 0;
  virtual bool covers(const std::filesystem::path &path) const = 0;
  // Whether the path matches the includes, whatever would exclude it.
  virtual bool covers_ignoring_excludes(const std::filesystem::path &path) const = 0;
  // Hands over the errors gathered while the set was built; a second call returns none.
  virtual std::vector<Error> errors() = 0;
};

class FilteredGlobs : public Includes {
public:
  // Looks for ignore files from `ignore_root` upwards when one is given. Never fails: problems
  // with ignore files are kept for errors().
  static FilteredGlobs make(Globs includes, Globs excludes,
                            std::optional<std::filesystem::path> ignore_root,
                            HiddenDirFilter hidden);

  const Globs &includes() const { return includes_; }
  const GlobFilter &filter() const { return filter_; }

  std::vector<std::filesystem::path> roots() const override;
  Result<FilesIter> files_iter() const override;
  bool covers(const std::filesystem::path &path) const override;
  bool covers_ignoring_excludes(const std::filesystem::path &path) const override;
  std::vector<Error> errors() override;

private:
  FilteredGlobs(Globs includes, GlobFilter filter)
      : includes_(std::move(includes)), filter_(std::move(filter)) {}
  Globs includes_;
  GlobFilter filter_;
};

} // namespace torvane
