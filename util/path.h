// Paths as the rest of the program compares them: component by component. A path's
// components are the root ("/"), "." (only as the first component), "..", and ordinary names;
// repeated separators, a trailing separator and "." after the first component make no
// difference, so a//b/./c/ and a/b/c are the same path.
//
// Path order: component by component, kinds ordered root < "." < ".." < name, names as byte
// strings, a prefix first. So a/b sorts before a.b although "/" is greater than "." as a byte.
// Every file listing of the program is handed out in this order.
//
// Also: making a path absolute by text alone (`absolutize`, `absolutize_from`).

#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

enum class PathComponentKind : uint8_t { Root, CurDir, ParentDir, Normal };

struct PathComponent {
  PathComponentKind kind;
  std::string_view name; // the name of a Normal component; "/" ".", ".." otherwise
  friend bool operator==(const PathComponent &, const PathComponent &) = default;
};

// Walks the components of a path text without allocating.
class PathComponents {
public:
  explicit PathComponents(std::string_view path);
  // The next component, or nothing at the end.
  std::optional<PathComponent> next();
  // The text not yet walked.
  std::string_view rest() const { return rest_; }

private:
  std::string_view rest_;
  bool at_start_ = true;
};

std::vector<PathComponent> path_components(std::string_view path);

// Path order (see the file comment).
std::strong_ordering compare_paths(std::string_view a, std::string_view b);
bool paths_equal(std::string_view a, std::string_view b);
// Whether `prefix`'s components begin `path`'s (a path starts with itself).
bool path_starts_with(std::string_view path, std::string_view prefix);
// The path below `prefix` when it starts with it ("" for the prefix itself).
std::optional<std::string> path_strip_prefix(std::string_view path, std::string_view prefix);
// The text of `path` after the components of `prefix`, separators after them skipped; nothing
// when `prefix` does not begin `path`. Unlike path_strip_prefix it keeps "." components and
// repeated separators inside the rest, and allocates nothing.
std::optional<std::string_view> path_rest_after(std::string_view path, std::string_view prefix);
// Whether `path`'s components end with `suffix`'s (neither may be absolute for a match
// unless both are equal).
bool path_ends_with(std::string_view path, std::string_view suffix);

// A byte string whose plain order is the path order of `path` (for sorting many paths: one
// key per path, then memcmp comparisons).
std::string path_sort_key(std::string_view path);
// Sorts paths in path order, keeping the order of equal paths.
void sort_paths(std::vector<std::filesystem::path> &paths);

// Function object for sorting in path order.
struct PathLess {
  bool operator()(const std::filesystem::path &a, const std::filesystem::path &b) const {
    return compare_paths(a.native(), b.native()) < 0;
  }
};

// Feeds the components of a path to `h` (h.write_bytes / h.write_u8 of the hasher), so that
// paths equal by components hash alike.
template <typename H> void hash_path_components(H &h, std::string_view path) {
  PathComponents it(path);
  while (auto c = it.next()) {
    h.write_u8(static_cast<uint8_t>(c->kind));
    if (c->kind == PathComponentKind::Normal) h.write_bytes(c->name);
  }
}

// The path made absolute against the process's current directory (read once, at first use),
// "." dropped and ".." removing the component before it (never above the root), by text only:
// symbolic links are not followed and nothing needs to exist. Never fails: when the current
// directory cannot be read the path comes back unchanged.
std::filesystem::path absolutize(const std::filesystem::path &path);
// The same against `base` (made absolute first when relative). An absolute path ignores it.
std::filesystem::path absolutize_from(const std::filesystem::path &path,
                                      const std::filesystem::path &base);
// Normalises `path` against an absolute `base` by text (the shared step of both).
std::filesystem::path normalize_against(const std::filesystem::path &path,
                                        const std::filesystem::path &base);

// The path's text as it is, with each byte that is not UTF-8 written visibly as "\xNN".
std::string path_display(const std::filesystem::path &path);
// The same display of a path's text, for callers that hold only the text.
std::string path_text_display(std::string_view text);
// The paths' displays joined by ", " (a list's contents in the settings' one-line forms).
std::string path_list_display(std::span<const std::filesystem::path> paths);

} // namespace torvane
