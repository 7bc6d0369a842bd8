// File patterns of a project: `Glob` (one pattern) and `Globs` (an ordered list). A glob
// matches a path either by itself or as a directory that contains the path, so naming a
// directory takes everything below it.
//
// Pattern language: "?" is any one character, "*" any run of characters (also across "/"),
// "**" as a whole component any run of components, "[...]" one character of a set (ranges with
// "-", "!" first for the complement); a special character in brackets stands for itself, every
// other character for itself. Matching is case-sensitive and takes the whole path text; a path
// that is not valid UTF-8 still matches (util/README.md says how and why).
//
// Where the listing of a project's files lives: util/includes.h.

#pragma once

#include "util/result.h"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace torvane {

class GlobFilter;
struct WalkError;

// A sequence of paths handed out one at a time.
class PathIterator {
public:
  virtual ~PathIterator() = default;
  // The next path, or nothing at the end.
  virtual std::optional<std::filesystem::path> next() = 0;
  // Everything that is left.
  std::vector<std::filesystem::path> collect();
};
using FilesIter = std::unique_ptr<PathIterator>;

// A compiled pattern with its text.
class GlobPattern {
public:
  const std::string &text() const { return text_; }
  // Whether the whole of `text` matches; text that is not UTF-8 compares byte for byte with a
  // plain path and as one replacement character per stray byte with a wildcard pattern.
  bool matches(std::string_view text) const;
  // The same for text known to be UTF-8.
  bool matches_utf8(std::string_view text) const;

  // Compiles a pattern text; the error is the matcher's own description.
  static Result<GlobPattern> compile(std::string text);

private:
  // Most project patterns are a plain path or a plain directory followed by "/**": those match
  // by comparing bytes, without the regular-expression engine (whose shared state costs a
  // lock round trip per match when many threads walk at once).
  // The others compile their expression on the first match: a configuration of many patterns
  // (a hundred thousand `project-includes`) pays kilobytes and a compilation only for those a
  // path is tested against. Copies share it.
  // So are a plain name at any depth below a plain directory, and everything below such a
  // name (the default excludes).
  struct LazyRegex;
  enum class Shape : uint8_t { Regex, Literal, Below, DeepName, DeepBelow };
  GlobPattern(std::string text, std::shared_ptr<LazyRegex> re, Shape shape, std::string literal,
              std::string name)
      : text_(std::move(text)), re_(std::move(re)), shape_(shape), literal_(std::move(literal)),
        name_(std::move(name)) {}
  std::string text_;
  std::shared_ptr<LazyRegex> re_;
  Shape shape_ = Shape::Regex;
  // Literal: the whole text; Below, DeepName and DeepBelow: the directory followed by "/".
  std::string literal_;
  // DeepName: the name; DeepBelow: the name between two "/".
  std::string name_;
};

class Glob {
public:
  // Normalises a trailing "**" (to "**/*") and compiles the text. The error reads "While
  // constructing glob pattern from {}" with the matcher's complaint as cause.
  static Result<GlobPattern> base_pattern(std::string_view text);
  // The glob of a compiled pattern, with its descendants pattern (text + "/**") when the text
  // does not already end in "**/*".
  static Glob from_base_pattern(GlobPattern pattern);
  // base_pattern, then from_base_pattern.
  static Result<Glob> parse(std::string_view text);

  // `path` with its glob characters ("*", "?", "[", "]") escaped, so that it matches itself.
  static std::string escape_path(const std::filesystem::path &path);
  // `text` made absolute against `root`, whose own special characters are escaped. Fatal when
  // the result does not compile.
  static GlobPattern pattern_relative_to_root(const std::filesystem::path &root,
                                              std::string_view text);
  // No ordinary name of the text holds "*", "?" or "[".
  static bool has_no_wildcards(std::string_view text);
  // Where a search for the text's paths starts (possibly the empty path).
  static std::filesystem::path get_glob_root(std::string_view text);
  // A Python source, stub or notebook name (.py, .pyi, .pyw, .ipynb) not starting with ".".
  static bool should_include_file(const std::filesystem::path &path) {
    return should_include_file_text(path.native());
  }
  static bool should_include_file_text(std::string_view path);

  const std::string &as_str() const { return pattern_.text(); }
  const GlobPattern &pattern() const { return pattern_; }
  const std::optional<GlobPattern> &descendants_pattern() const { return descendants_; }
  // The pattern or the descendants pattern matches the whole path text.
  bool matches(const std::filesystem::path &path) const;
  bool matches_text(std::string_view text) const;

  friend bool operator==(const Glob &a, const Glob &b) { return a.as_str() == b.as_str(); }

private:
  Glob(GlobPattern pattern, std::optional<GlobPattern> descendants)
      : pattern_(std::move(pattern)), descendants_(std::move(descendants)) {}
  GlobPattern pattern_;
  std::optional<GlobPattern> descendants_;
};

class Globs {
public:
  Globs() = default;
  explicit Globs(std::vector<Glob> globs) : globs_(std::move(globs)) {}
  // One glob per text, in order; the first failing text fails the whole call.
  static Result<Globs> parse(const std::vector<std::string> &texts);

  const std::vector<Glob> &globs() const { return globs_; }
  bool empty() const { return globs_.empty(); }
  size_t size() const { return globs_.size(); }

  // The roots of every glob, in path order, equal neighbours reduced to one.
  std::vector<std::filesystem::path> roots() const;
  // Appends copies of `other`'s globs.
  void append(const Globs &other);
  // Every glob made absolute against `root`.
  Globs from_root(const std::filesystem::path &root) &&;
  // Whether any glob matches the path.
  bool covers(const std::filesystem::path &path) const { return covers_text(path.native()); }
  bool covers_text(std::string_view path) const;
  // "[a, b]".
  std::string to_string() const;

  // --- Listing the files the globs select (util/listing.cpp) ---------------------------------

  // The paths the globs name or select through `filter`, sorted in path order without
  // duplicates, at most `limit` of them. With a limit the walk is sequential and stops early;
  // without one it runs in parallel. Finding nothing is an error that says why.
  // The paths filtered_files_iter (without a limit) lists, when its walk meets no error it
  // would warn about and finds a path; nothing otherwise. Logs nothing, so that it may run
  // ahead of time: the errors passed over come back, for log_passed_over when the list is used.
  struct QuietListing {
    std::vector<std::filesystem::path> files;
    std::vector<std::string> passed_over;
  };
  std::optional<QuietListing> quiet_filtered_files(const GlobFilter &filter) const;
  // The debug line of a walk error passed over.
  static void log_passed_over(std::string_view error);
  Result<FilesIter> filtered_files_iter(const GlobFilter &filter,
                                        std::optional<size_t> limit) const;
  // The named files (wildcard-free texts naming regular files, unless hidden or excluded) and
  // the directories to walk, in path order, none inside another. Returns the walk errors of
  // wildcard-free texts that cannot be examined for another reason than naming nothing (a
  // symbolic link loop, a directory that may not be searched), unless excluded: a walk meeting
  // the same path warns about it. The texts that name nothing go to `missing` when given.
  std::vector<WalkError> named_files_and_roots(const GlobFilter &filter,
                                               std::vector<std::filesystem::path> &named,
                                               std::vector<std::filesystem::path> &roots,
                                               std::vector<std::string> *missing = nullptr) const;
  std::vector<std::filesystem::path> sorted_walk_roots() const;
  // Without `warn`, the errors the walk passes over are not logged.
  Result<std::vector<std::filesystem::path>>
  walk_files_sorted(const std::vector<std::filesystem::path> &roots, const GlobFilter &filter,
                    std::optional<size_t> limit, bool warn = true) const;
  Result<std::vector<std::filesystem::path>>
  walk_files_parallel(const std::vector<std::filesystem::path> &roots,
                      const GlobFilter &filter) const;
  // The error of a listing that found nothing.
  Error no_matched_files_error() const;
  static bool should_skip_walk_error(const GlobFilter &filter, const WalkError &error);
  static Error walk_error(const WalkError &error);
  // The link and its target when the error is about a broken symbolic link.
  static std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
  broken_symlink_walk_error(const WalkError &error);
  // Merges two sorted arrays (equal paths once, the named one first), at most `limit` paths.
  static FilesIter merged_files_iter(std::vector<std::filesystem::path> named,
                                     std::vector<std::filesystem::path> walked,
                                     std::optional<size_t> limit);

  friend bool operator==(const Globs &, const Globs &) = default;

private:
  std::vector<Glob> globs_;
};

} // namespace torvane

template <> struct fmt::formatter<torvane::Glob> : fmt::formatter<std::string_view> {
  auto format(const torvane::Glob &g, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(g.as_str(), ctx);
  }
};
template <> struct fmt::formatter<torvane::Globs> : fmt::formatter<std::string_view> {
  auto format(const torvane::Globs &g, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(g.to_string(), ctx);
  }
};
