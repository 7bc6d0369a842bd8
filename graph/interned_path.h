// `InternedPath`: a file path held once in the process-wide path interner, so that equal paths
// (component by component: a//b/./c/ is a/b/c) share one handle and compare by pointer.
// Interning a path that is already there takes no lock and allocates nothing.

#pragma once

#include "ordered_containers/path_intern.h"
#include "util/path.h"
#include "util/result.h"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace torvane {

class InternedPath {
public:
  // Takes the path: it is moved into the interner when new, dropped otherwise.
  static InternedPath new_(std::filesystem::path path) {
    return InternedPath(PATH_INTERNER.intern(std::move(path)));
  }
  // Borrows the path: it is copied only when new.
  static InternedPath from_path(const std::filesystem::path &path) {
    return InternedPath(PATH_INTERNER.intern(std::string_view(path.native())));
  }

  const std::filesystem::path &as_path() const { return handle_.get(); }
  const std::filesystem::path &operator*() const { return handle_.get(); }
  const std::filesystem::path *operator->() const { return &handle_.get(); }

  friend bool operator==(InternedPath a, InternedPath b) { return a.handle_ == b.handle_; }
  // Path order, for sorted output.
  friend std::strong_ordering operator<=>(InternedPath a, InternedPath b) {
    if (a == b) return std::strong_ordering::equal;
    return compare_paths(a.as_path().native(), b.as_path().native());
  }
  void hash_into(VantorHasher &h) const { handle_.hash_into(h); }
  // The interner's 64-bit hash of the path's components.
  uint64_t stored_hash() const { return handle_.stored_hash(); }
  // The path as displayed, without quotes.
  template <typename F> void debug_fmt(F &f) const { f.write_str(path_display(as_path())); }

  // The path as a JSON string; a path that is not UTF-8 fails with "path contains invalid
  // UTF-8 characters".
  Result<std::string> to_json() const;

private:
  explicit InternedPath(Intern<std::filesystem::path> handle) : handle_(handle) {}
  Intern<std::filesystem::path> handle_;
};

// A non-empty JSON array of path strings (a build-system manifest's `srcs` values).
Result<std::vector<InternedPath>> interned_paths_from_json(const nlohmann::json &value);

} // namespace torvane

template <> struct fmt::formatter<torvane::InternedPath> : fmt::formatter<std::string_view> {
  auto format(torvane::InternedPath p, format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(torvane::path_display(p.as_path()), ctx);
  }
};
