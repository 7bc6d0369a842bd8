/*
 * Treats paths as text split into components, on which comparison, sorting, prefix tests and
 * normalisation are built. The file system is asked only for the current directory, once, so
 * symbolic links are never resolved. Because whole components are compared, repeated slashes,
 * inner "." parts and a trailing slash make no difference. The display functions work on raw bytes
 * instead and escape what is not UTF-8.
 */
#include "util/path.h"

#include <fmt/format.h>

#include "util/line_index.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace torvane {

// Only a view is kept, so the path text must outlive this object and the names it hands out.
PathComponents::PathComponents(std::string_view path) : rest_(path) {}

// Root and a leading "." can only come from the first call. For example "//a/./b/" gives the root,
// "a" and "b", while "./a/../b" gives ".", "a", ".." and "b"; ".." is reported, not resolved.
std::optional<PathComponent> PathComponents::next() {
  if (at_start_) {
    at_start_ = false;
    if (!rest_.empty() && rest_.front() == '/') {
      while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
      return PathComponent{PathComponentKind::Root, "/"};
    }
    // A leading "." is kept: ./a differs from a.
    if (rest_ == "." || rest_.substr(0, 2) == "./") {
      // Leaves "/a" of "./a". As at_start_ is already false, that slash is skipped as a separator
      // and not taken for a root.
      rest_.remove_prefix(1);
      return PathComponent{PathComponentKind::CurDir, "."};
    }
  }
  for (;;) {
    while (!rest_.empty() && rest_.front() == '/') rest_.remove_prefix(1);
    if (rest_.empty()) return std::nullopt;
    size_t end = rest_.find('/');
    std::string_view name = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end);
    if (name == ".") continue;
    if (name == "..") return PathComponent{PathComponentKind::ParentDir, ".."};
    return PathComponent{PathComponentKind::Normal, name};
  }
}

std::vector<PathComponent> path_components(std::string_view path) {
  std::vector<PathComponent> out;
  PathComponents it(path);
  while (auto c = it.next()) out.push_back(*c);
  return out;
}

// Ordering by component differs from ordering by bytes: "a/b" comes before "a-b", because the name
// "a" is a prefix of "a-b", although '-' is a smaller byte than '/'.
std::strong_ordering compare_paths(std::string_view a, std::string_view b) {
  PathComponents ia(a), ib(b);
  for (;;) {
    auto ca = ia.next();
    auto cb = ib.next();
    // The path that runs out first sorts first, since false is less than true; if both end
    // together they are equal.
    if (!ca || !cb) return bool(ca) <=> bool(cb);
    if (ca->kind != cb->kind) return ca->kind <=> cb->kind;
    if (ca->kind == PathComponentKind::Normal) {
      int c = ca->name.compare(cb->name);
      if (c != 0) return c <=> 0;
    }
  }
}

bool paths_equal(std::string_view a, std::string_view b) { return compare_paths(a, b) == 0; }

std::string path_sort_key(std::string_view path) {
  // Each component: its kind (1 root, 2 ".", 3 "..", 4 a name), the name, then a 0 byte that
  // sorts below every byte a name can hold, so a name sorts before the names it begins.
  std::string key;
  key.reserve(path.size() + 8);
  PathComponents it(path);
  while (auto c = it.next()) {
    // Adding 1 keeps the kind byte above the 0 that ends a component. "a/b" becomes 4, 'a', 0, 4,
    // 'b', 0, so comparing keys as strings gives the same order as compare_paths.
    key.push_back(static_cast<char>(static_cast<uint8_t>(c->kind) + 1));
    if (c->kind == PathComponentKind::Normal) key.append(c->name);
    key.push_back('\0');
  }
  return key;
}

void sort_paths(std::vector<std::filesystem::path> &paths) {
  // Each path is split once here instead of at every comparison. The index says which path to move
  // after sorting.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) keys.emplace_back(path_sort_key(paths[i].native()), i);
  // Spellings with equal keys, such as "a/b" and "a//b", keep their input order.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::filesystem::path> sorted;
  sorted.reserve(paths.size());
  // Each index occurs once, so no path is moved from twice.
  for (const auto &[key, i] : keys) sorted.push_back(std::move(paths[i]));
  paths = std::move(sorted);
}

// Matches whole components: "/ab" does not start with "/a". An empty prefix matches every path.
bool path_starts_with(std::string_view path, std::string_view prefix) {
  PathComponents ip(path), ix(prefix);
  for (;;) {
    auto cx = ix.next();
    if (!cx) return true;
    auto cp = ip.next();
    if (!cp || !(*cp == *cx)) return false;
  }
}

// The remainder is rebuilt from components, so "a//b/./c" without "a" gives "b/c". Equal paths
// give an empty string, which is distinct from nullopt for a prefix that does not match.
std::optional<std::string> path_strip_prefix(std::string_view path, std::string_view prefix) {
  PathComponents ip(path), ix(prefix);
  for (;;) {
    auto cx = ix.next();
    if (!cx) break;
    auto cp = ip.next();
    if (!cp || !(*cp == *cx)) return std::nullopt;
  }
  std::string rest;
  while (auto c = ip.next()) {
    if (!rest.empty()) rest += '/';
    rest += c->name;
  }
  return rest;
}

// Unlike path_strip_prefix, this returns a view into `path` with the original spelling: "a//b/./c"
// after "a" gives "b/./c". The caller must keep the text of `path` alive.
std::optional<std::string_view> path_rest_after(std::string_view path, std::string_view prefix) {
  PathComponents ip(path), ix(prefix);
  for (;;) {
    auto cx = ix.next();
    if (!cx) break;
    auto cp = ip.next();
    if (!cp || !(*cp == *cx)) return std::nullopt;
  }
  std::string_view rest = ip.rest();
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest;
}

bool path_ends_with(std::string_view path, std::string_view suffix) {
  std::vector<PathComponent> p = path_components(path);
  std::vector<PathComponent> s = path_components(suffix);
  // Keeps the iterator arithmetic below inside the vector.
  if (s.size() > p.size()) return false;
  return std::equal(s.begin(), s.end(), p.end() - static_cast<ptrdiff_t>(s.size()));
}

namespace {

std::optional<std::filesystem::path> read_cwd() {
  // The error_code overload reports failure, such as a deleted directory, without throwing.
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd;
}

// The current directory as first read; absent when it could not be read then.
const std::optional<std::filesystem::path> &cached_cwd() {
  // Initialised once even with several threads calling; a failed read is remembered too and not
  // retried.
  static const std::optional<std::filesystem::path> cwd = read_cwd();
  return cwd;
}

} // namespace

// Works on text alone: "../x" against "/a/b" collects "a" and "b", drops "b" and adds "x", giving
// "/a/x". A ".." with nothing left to drop is ignored, so "/../a" becomes "/a". An absolute path
// ignores the base.
std::filesystem::path normalize_against(const std::filesystem::path &path,
                                        const std::filesystem::path &base) {
  // Views into `path` and `base`, both of which live until the result has been assembled.
  std::vector<std::string_view> parts;
  std::string_view text = path.native();
  bool absolute = !text.empty() && text.front() == '/';
  if (!absolute) {
    PathComponents ib(base.native());
    while (auto c = ib.next()) {
      if (c->kind == PathComponentKind::Normal) parts.push_back(c->name);
      if (c->kind == PathComponentKind::ParentDir && !parts.empty()) parts.pop_back();
    }
  }
  PathComponents ip(text);
  while (auto c = ip.next()) {
    switch (c->kind) {
    case PathComponentKind::Root:
    case PathComponentKind::CurDir:
      break;
    case PathComponentKind::ParentDir:
      if (!parts.empty()) parts.pop_back();
      break;
    case PathComponentKind::Normal:
      parts.push_back(c->name);
      break;
    }
  }
  std::string out = "/";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return std::filesystem::path(std::move(out));
}

// Without a known current directory a relative path comes back unchanged, so callers cannot count
// on an absolute result.
std::filesystem::path absolutize(const std::filesystem::path &path) {
  if (path.is_absolute()) return normalize_against(path, "/");
  if (const auto &cwd = cached_cwd()) return normalize_against(path, *cwd);
  // The directory is read once: a later read could name another one, and paths made
  // absolute in one run must agree.
  return path;
}

std::filesystem::path absolutize_from(const std::filesystem::path &path,
                                      const std::filesystem::path &base) {
  std::filesystem::path abs_base = base;
  if (!base.is_absolute()) {
    const auto &cwd = cached_cwd();
    // Nothing is normalised in this case, and the result stays relative unless `path` is absolute,
    // in which case operator/ drops the base.
    if (!cwd) return base / path;
    abs_base = normalize_against(base, *cwd);
  }
  return normalize_against(path, abs_base);
}

std::string path_display(const std::filesystem::path &path) {
  return path_text_display(path.native());
}

std::string path_list_display(std::span<const std::filesystem::path> paths) {
  std::string out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i != 0) out += ", ";
    out += path_display(paths[i]);
  }
  return out;
}

// The bytes 61 FF 62 are shown as `a\xFFb`. This is for display only: a name that really contains
// those backslash characters looks the same.
std::string path_text_display(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    size_t valid = utf8_valid_prefix(text);
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    // A stray byte is shown, not replaced: the name stays the name on disk.
    out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text.front()));
    // Dropping just one byte lets valid text resume right after it, and guarantees progress when
    // the valid prefix is empty.
    text.remove_prefix(1);
  }
  return out;
}

} // namespace torvane
