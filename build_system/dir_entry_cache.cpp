/*
 * Answers existence questions from directory listings that are read once per normalized path, and
 * recognizes the two marker files that change how a package is treated. A query splits its path
 * into parent and name, fetches the parent's listing through `get_entries`, and reads the
 * directory flag stored for the name. `Probe` puts two kept listings in front of that, so repeated
 * questions about the same parents skip the normalization and the map lookup. The marker checks go
 * through `read_capped`, which also feeds the optional counters. Map keys must come from
 * `normalize_path_text`, since they are compared as bytes.
 */
#include "build_system/dir_entry_cache.h"

#include "build_system/internal/text.h"
#include "util/check.h"
#include "util/path.h"

// The PCRE2 header needs this defined before it is included; 8 selects the functions that work on
// byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace torvane {

namespace {

using Clock = std::chrono::steady_clock;

// A path split into its parent directory and its last component, as views into the path's
// text. Nothing when the last component is not a plain name (a root, ".", ".." or empty).
struct LastComponent {
  std::string_view parent;
  std::string_view name;
};

// For example, "pkg//m.pyi" gives ("pkg", "m.pyi"), "/a" gives ("/", "a") and "a/b/." gives ("a",
// "b"), while "a/.." gives nothing. Apart from the literals "." and "/", the views point into the
// text of `path`, which must outlive them.
std::optional<LastComponent> split_last(std::string_view path) {
  // Trailing separators and "." components after the first do not count.
  while (true) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(2);
      if (path.empty()) path = "/";
      continue;
    }
    break;
  }
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string_view parent;
  if (slash == std::string_view::npos) {
    // A bare relative name lives in the current directory.
    parent = ".";
  } else {
    parent = path.substr(0, slash);
    while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
    // For "/a" the text before the slash is empty, yet the parent is the root; left empty, it
    // would be listed as the current directory.
    if (parent.empty()) parent = "/";
  }
  return LastComponent{parent, name};
}

// Whether a status query on the path (links followed) says it is a directory.
bool stat_is_dir(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::shared_ptr<const DirListing> read_listing(const std::filesystem::path &dir) {
  const std::string &text = dir.native();
  DIR *handle = ::opendir(text.empty() ? "." : text.c_str());
  if (handle == nullptr) return nullptr;
  auto listing = std::make_shared<DirListing>();
  std::string full;
  // One string is reused for the joined names, so the returned reference holds its text just until
  // the next call.
  auto joined = [&](std::string_view name) -> const std::string & {
    full.assign(text.empty() ? "." : text);
    if (full.back() != '/') full.push_back('/');
    full.append(name);
    return full;
  };
  while (true) {
    errno = 0;
    struct dirent *entry = ::readdir(handle);
    if (entry == nullptr) break;
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool is_dir = false;
    unsigned char type = entry->d_type;
    // Some file systems do not report a type. `lstat` keeps a link recognizable as a link, so that
    // the branch below can resolve it; if the query fails, the entry is still listed, as a
    // non-directory.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(joined(name).c_str(), &st) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
    }
    if (type == DT_DIR) {
      is_dir = true;
    } else if (type == DT_LNK) {
      is_dir = stat_is_dir(joined(name));
    }
    listing->insert(std::string(name), is_dir);
  }
  ::closedir(handle);
  return listing;
}

uint64_t nanos_since(Clock::time_point start) {
  auto elapsed = Clock::now() - start;
  // A start later than now counts as zero instead of wrapping to a huge unsigned value.
  if (elapsed.count() < 0) return 0;
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

} // namespace

// The counters are independent, so relaxed additions are enough: no addition is lost, but a
// concurrent reader may see a slow count before its nanoseconds. An operation of exactly 1,000,000
// ns is not slow, one of 1,000,001 ns is.
void FileSystemStats::record_stat(Clock::time_point start) {
  stat_count.fetch_add(1, std::memory_order_relaxed);
  uint64_t nanos = nanos_since(start);
  if (nanos > kSlowNanos) {
    stat_slow_count.fetch_add(1, std::memory_order_relaxed);
    stat_slow_nanos.fetch_add(nanos, std::memory_order_relaxed);
  }
}

void FileSystemStats::record_read(Clock::time_point start) {
  read_count.fetch_add(1, std::memory_order_relaxed);
  uint64_t nanos = nanos_since(start);
  if (nanos > kSlowNanos) {
    read_slow_count.fetch_add(1, std::memory_order_relaxed);
    read_slow_nanos.fetch_add(nanos, std::memory_order_relaxed);
  }
}

// Whether the path is normal already: no separator followed by another, by "./" or by a last
// ".", and no trailing separator. One pass over the separators.
static bool is_normal_path_text(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') return false;
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    const std::string_view after = path.substr(slash + 1);
    // A leading "./" passes, because the test looks at text after a separator: "./a" is normal,
    // "/./a" is not.
    if (after.starts_with('/') || after.starts_with("./") || after == ".") return false;
  }
  return true;
}

// The result is a view of either `path` or `scratch`, so both must outlive it and `scratch` must
// not be changed meanwhile. A ".." is kept: removing it together with the component before it
// could name another place when that component is a link.
std::string_view normalize_path_text(std::string_view path, std::string &scratch) {
  if (is_normal_path_text(path)) return path;
  scratch.clear();
  size_t start = 0;
  bool rooted = path.starts_with('/');
  if (rooted) scratch.push_back('/');
  bool first = true;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view component = path.substr(start, end - start);
    // In "/a/./b/." the components "a" and "b" are kept and both "." are dropped, which gives
    // "/a/b". In "./a/" the leading "." stays, because the path is not rooted, and the result is
    // "./a".
    bool keep = !component.empty() && !(component == "." && (!first || rooted));
    if (keep) {
      if (!scratch.empty() && scratch.back() != '/') scratch.push_back('/');
      scratch.append(component);
      first = false;
    } else if (!component.empty()) {
      first = false;
    }
    start = end + 1;
  }
  return scratch;
}

std::shared_ptr<const DirListing> DirEntryCache::get_entries(std::string_view dir) {
  std::string scratch;
  std::string_view key = normalize_path_text(dir, scratch);
  // This tests whether the key is present, not whether there is a listing: a directory that could
  // not be read is stored as null and is not tried again.
  if (const auto *found = entries_.get(DirKeyRef{key})) return *found;
  std::shared_ptr<const DirListing> listing = read_listing(std::filesystem::path(std::string(dir)));
  entries_.insert(DirKey{std::string(key)}, listing);
  // Whoever stored first wins; both callers hand out the stored listing.
  return *entries_.get(DirKeyRef{key});
}

// When the parent lists, its flag decides without opening the directory itself, so a directory
// that cannot be read still exists. Listing the path directly matters where the parent may be
// entered but not read.
bool DirEntryCache::dir_exists(std::string_view path) {
  if (auto last = split_last(path)) {
    auto listing = get_entries(last->parent);
    if (listing) {
      const bool *is_dir = listing->get(last->name);
      return is_dir != nullptr && *is_dir;
    }
  }
  return get_entries(path) != nullptr;
}

bool DirEntryCache::file_exists(std::string_view path) {
  auto last = split_last(path);
  if (!last) {
    struct stat st;
    // Whatever exists counts here, so "pkg/.." is true although it is a directory. This answer is
    // not cached.
    return ::stat(std::string(path).c_str(), &st) == 0;
  }
  auto listing = get_entries(last->parent);
  if (!listing) return false;
  const bool *is_dir = listing->get(last->name);
  return is_dir != nullptr && !*is_dir;
}

// The returned pointer outlives the reuse of its slot, because the cache's map still holds the
// listing. Directories are compared as spelled, so two spellings of one directory may take both
// slots; the answers stay the same.
const DirListing *DirEntryCache::Probe::listing(std::string_view dir) {
  for (size_t i = 0; i < filled_; ++i) {
    if (seen_[i].dir == dir) return seen_[i].listing.get();
  }
  Seen &slot = seen_[next_];
  // The slots are reused in turn: after directories A and B, a third one C replaces A.
  next_ = (next_ + 1) % 2;
  if (filled_ < 2) ++filled_;
  slot.dir.assign(dir);
  slot.listing = cache_.get_entries(dir);
  return slot.listing.get();
}

const DirEntryCache::Probe::Seen *DirEntryCache::Probe::kept_parent(std::string_view path,
                                                                    std::string_view &name) const {
  // The candidates of one module part are a kept directory and one more component, and the
  // test costs less than splitting. A directory ending in "/" is not one a split gives.
  for (size_t i = 0; i < filled_; ++i) {
    const std::string &dir = seen_[i].dir;
    // The length test keeps the index below in range and leaves at least one character for the
    // name. With "/r/pkg" kept, "/r/pkg/m.pyi" has its separator at index 6 and leaves "m.pyi";
    // "/r/pkg/sub/x" leaves "sub/x" and is rejected.
    if (dir.empty() || dir.back() == '/' || path.size() <= dir.size() + 1) continue;
    if (path[dir.size()] != '/' || !path.starts_with(dir)) continue;
    const std::string_view rest = path.substr(dir.size() + 1);
    if (rest.find('/') != std::string_view::npos || rest == "." || rest == "..") continue;
    name = rest;
    return &seen_[i];
  }
  return nullptr;
}

// True with a null `parent` means that the path did split but its parent could not be listed.
// Callers must tell this apart from false, which leaves both outputs untouched.
bool DirEntryCache::Probe::parent_listing(std::string_view path, const DirListing *&parent,
                                          std::string_view &name) {
  if (const Seen *kept = kept_parent(path, name)) {
    parent = kept->listing.get();
    return true;
  }
  auto last = split_last(path);
  if (!last) return false;
  parent = listing(last->parent);
  name = last->name;
  return true;
}

bool DirEntryCache::Probe::dir_exists(std::string_view path) {
  const DirListing *parent = nullptr;
  std::string_view name;
  if (parent_listing(path, parent, name) && parent != nullptr) {
    const bool *is_dir = parent->get(name);
    return is_dir != nullptr && *is_dir;
  }
  return listing(path) != nullptr;
}

bool DirEntryCache::Probe::file_exists(std::string_view path) {
  const DirListing *parent = nullptr;
  std::string_view name;
  if (!parent_listing(path, parent, name)) return cache_.file_exists(path);
  if (parent == nullptr) return false;
  const bool *is_dir = parent->get(name);
  return is_dir != nullptr && !*is_dir;
}

bool DirEntryCache::is_partial_py_typed(const std::filesystem::path &py_typed,
                                        FileSystemStats *stats) {
  std::string scratch;
  std::string_view key = normalize_path_text(py_typed.native(), scratch);
  if (const bool *found = partial_py_typed_.get(DirKeyRef{key})) return *found;
  char buffer[128];
  bool partial = false;
  // A full buffer means the file may go on, so it is refused; with 127 bytes or fewer the whole
  // file has been read. A failed read leaves the verdict false, and that is cached as well.
  if (auto n = read_capped(py_typed, buffer, stats); n && *n < sizeof(buffer)) {
    std::string text = build_system_internal::utf8_lossy(std::string_view(buffer, *n));
    partial = build_system_internal::trim_unicode_whitespace(text) == "partial";
  }
  partial_py_typed_.insert(DirKey{std::string(key)}, partial);
  return partial;
}

std::optional<size_t> read_capped(const std::filesystem::path &path, std::span<char> buffer,
                                  FileSystemStats *stats) {
  // Without counters the clock is not read at all.
  Clock::time_point start = stats != nullptr ? Clock::now() : Clock::time_point();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  size_t filled = 0;
  while (filled < buffer.size()) {
    // One `read` may return fewer bytes than asked for, so the loop goes on until the buffer is
    // full or the file ends.
    ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  if (stats != nullptr) stats->record_read(start);
  return filled;
}

namespace {

// The compiled extend_path pattern, built once for the process.
class PkgutilPattern {
public:
  PkgutilPattern() {
    // Multiline mode lets `^` match at the start of a line. `[^#\n]*` keeps a comment sign or a
    // line break from lying between the assigned value's start and the call, and `\b` rejects
    // "my_extend_path", as an underscore is a word character.
    static constexpr std::string_view kPattern = R"(^\s*__path__\s*=\s*[^#\n]*\bextend_path\s*\()";
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPattern.data()), kPattern.size(),
                          PCRE2_MULTILINE | PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code_ == nullptr) TORVANE_FATAL("PKGUTIL_EXTEND_PATH_PATTERN regex should be valid");
  }
  PkgutilPattern(const PkgutilPattern &) = delete;
  PkgutilPattern &operator=(const PkgutilPattern &) = delete;
  ~PkgutilPattern() { pcre2_code_free(code_); }

  // `text` must be valid UTF-8.
  bool matches(std::string_view text) const {
    // Matching writes to the match data, so each call makes its own; the compiled pattern is just
    // read and can be shared between threads.
    pcre2_match_data *data = pcre2_match_data_create_from_pattern(code_, nullptr);
    // PCRE2 is told to skip its validity check, and its behaviour on invalid UTF-8 is then
    // undefined; hence the precondition on `text`.
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                         PCRE2_NO_UTF_CHECK, data, nullptr);
    pcre2_match_data_free(data);
    // Negative codes cover both "no match" and matching errors such as an exceeded limit; either
    // counts as no match.
    return rc >= 0;
  }

private:
  pcre2_code *code_ = nullptr;
};

} // namespace

bool is_pkgutil_namespace(const std::filesystem::path &init_file, FileSystemStats *stats) {
  static const PkgutilPattern pattern;
  char buffer[4096];
  auto n = read_capped(init_file, buffer, stats);
  if (!n) return false;
  // The pattern needs the name, which making the text valid UTF-8 neither makes nor breaks
  // (it replaces only invalid sequences, never an ASCII byte): most init files lack it.
  static constexpr std::string_view kName = "extend_path";
  if (std::string_view(buffer, *n).find(kName) == std::string_view::npos) return false;
  // A character cut in two by the 4096-byte limit is repaired here too, which `matches` relies on.
  return pattern.matches(build_system_internal::utf8_lossy(std::string_view(buffer, *n)));
}

} // namespace torvane
