// A matcher of gitignore-syntax patterns, built from the lines of one ignore file and rooted at
// a directory. Asked about a path relative to that root (and whether it is a directory), it
// answers Ignore, Whitelist (a "!" line matched) or None; the last matching line decides.
//
// Syntax: blank lines and lines starting with "#" are skipped; trailing spaces are dropped
// unless escaped; "\" escapes the next character ("\#", "\!", "\ ", "\*"); a leading "!"
// negates; a trailing "/" matches directories only; a pattern with a "/" at its start or in its
// middle is relative to the root, one without matches at any depth; "*", "?" and "[...]" stop
// at "/"; "**" as a whole component crosses directories ("**/x", "x/**", "a/**/b").
//
// This matcher does not look at parent directories: callers ask about each parent themselves.

#pragma once

#include "util/result.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

enum class IgnoreMatch : uint8_t { None, Ignore, Whitelist };

struct GitignoreBuilt;

class Gitignore {
public:
  using Built = GitignoreBuilt;

  // Reads `file` and builds a matcher rooted at `root`.
  static Built from_file(const std::filesystem::path &file, const std::filesystem::path &root);
  // Builds from text; `source` names it in error messages.
  static Built from_text(std::string_view text, const std::filesystem::path &root,
                         std::string_view source);

  // Whether any pattern was taken.
  bool empty() const;
  size_t num_patterns() const;
  const std::filesystem::path &root() const { return root_; }

  // The answer for `relative` (a path relative to the root, "/"-separated).
  IgnoreMatch matched(std::string_view relative, bool is_dir) const;

private:
  struct Compiled;
  Gitignore(std::filesystem::path root, std::shared_ptr<const Compiled> compiled)
      : root_(std::move(root)), compiled_(std::move(compiled)) {}
  std::filesystem::path root_;
  std::shared_ptr<const Compiled> compiled_;
};

struct GitignoreBuilt {
  // Absent when the matcher could not be built at all.
  std::optional<Gitignore> matcher;
  // Problems met on the way (unreadable file, lines that are not UTF-8, refused patterns).
  // Lines with problems are skipped; the rest still take effect.
  std::vector<Error> errors;
};

} // namespace torvane
