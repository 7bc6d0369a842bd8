/*
 * Turns the lines of an ignore file into an ordered list of patterns and answers queries by
 * walking that list from its end. A line is stripped of its markers, made into a glob and
 * translated to a regular expression, which checks its syntax. It then gets a byte-comparison
 * shape if one gives the same answer, and only the remaining lines are compiled with RE2. The list
 * keeps file order, on which the last-match rule rests, and is const once built, so copies of a
 * matcher share it.
 */
#include "util/gitignore.h"

#include "util/fs.h"
#include "util/internal/glob_regex.h"
#include "util/line_index.h"
#include "util/path.h"

#include <re2/re2.h>

namespace torvane {

// Common lines match by comparing bytes; the rest through their own expression. (Named, not
// file-local: the compiled matcher, a class with linkage, holds it.)
namespace gitignore_detail {
enum class IgnoreShape : uint8_t {
  Regex,
  Name,       // "name" at any depth: the last component equals the text
  NameSuffix, // "*.ext" at any depth: the last component ends with the text
  Path,       // "a/b" relative to the root: the whole path equals the text
};
} // namespace gitignore_detail
using gitignore_detail::IgnoreShape;

struct Gitignore::Compiled {
  using Shape = IgnoreShape;
  // `text` is filled for the byte-comparison shapes and `re` for Regex alone. matched()
  // dereferences `re` without a test, so a Regex pattern must not enter the list without one.
  struct Pattern {
    bool whitelist;
    bool dir_only;
    Shape shape;
    std::string text;
    std::unique_ptr<RE2> re;
  };
  std::vector<Pattern> patterns;
};

namespace {

// `glob` has lost its "!" and outer slashes but keeps its backslashes, which the glob translation
// reads as escapes.
struct Line {
  std::string glob;
  bool whitelist = false;
  bool dir_only = false;
};

// Trailing spaces are dropped unless the last one is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  while (!line.empty() && line.back() == ' ') {
    // An odd run of backslashes means the last one escapes the space. After "a" and one backslash
    // the space stays; after two, which are an escaped backslash, it goes.
    size_t backslashes = 0;
    for (size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
    if (backslashes % 2 == 1) break; // "\ " keeps the space
    line.remove_suffix(1);
  }
  return line;
}

// Turns one line into a glob relative to the root; nothing for blank and comment lines.
std::optional<Line> parse_line(std::string_view line) {
  // Must come before the trimming, or the "\r" of a CRLF line would shield the spaces in front of
  // it.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  line = trim_trailing_spaces(line);
  if (line.empty()) return std::nullopt;
  Line out;
  if (line.front() == '!') {
    out.whitelist = true;
    line.remove_prefix(1);
  }
  // The closing slash has to go before the search for a middle slash below; otherwise "out/" would
  // count as anchored and miss "a/out".
  if (!line.empty() && line.back() == '/' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
    out.dir_only = true;
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
  }
  bool anchored = false;
  if (!line.empty() && line.front() == '/') {
    anchored = true;
    while (!line.empty() && line.front() == '/') line.remove_prefix(1);
  }
  // Lines such as "/" or "!" have nothing left to match.
  if (line.empty()) return std::nullopt;
  if (line.find('/') != std::string_view::npos) anchored = true;
  out.glob = anchored ? std::string(line) : "**/" + std::string(line);
  return out;
}

// A backslash counts as special too: the byte shapes would compare it literally instead of as an
// escape.
bool plain(std::string_view text) { return text.find_first_of("*?[\\") == std::string_view::npos; }

// The byte-comparison shape of a line's glob, if it has one.
IgnoreShape shape_of(std::string_view glob, std::string &text) {
  using Shape = IgnoreShape;
  if (glob.substr(0, 3) == "**/") {
    std::string_view rest = glob.substr(3);
    if (rest.find('/') == std::string_view::npos) {
      if (!rest.empty() && plain(rest)) {
        text = std::string(rest);
        return Shape::Name;
      }
      if (rest.size() > 1 && rest[0] == '*' && plain(rest.substr(1))) {
        text = std::string(rest.substr(1));
        return Shape::NameSuffix;
      }
    }
    return Shape::Regex;
  }
  if (plain(glob)) {
    text = std::string(glob);
    return Shape::Path;
  }
  return Shape::Regex;
}

} // namespace

Gitignore::Built Gitignore::from_file(const std::filesystem::path &file,
                                      const std::filesystem::path &root) {
  Result<std::string> bytes = read(file, ReadLimit::Small);
  // The one case that leaves `matcher` absent; from_text sets it even when no line was usable.
  if (!bytes) {
    Built built;
    built.errors.push_back(std::move(bytes).error());
    return built;
  }
  return from_text(*bytes, root, path_display(file));
}

Gitignore::Built Gitignore::from_text(std::string_view text, const std::filesystem::path &root,
                                      std::string_view source) {
  Built built;
  auto compiled = std::make_shared<Compiled>();
  RE2::Options options;
  options.set_log_errors(false);
  // File names may contain a newline, which "." would otherwise not match.
  options.set_dot_nl(true);
  glob_internal::GlobSyntax syntax;
  syntax.literal_separator = true;
  syntax.backslash_escape = true;
  syntax.strict_recursive = false;

  size_t number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    // Steps over the newline. Text that ends in one leaves `start` at its size, so no extra empty
    // line is counted.
    start = end + 1;
    // Counted before anything is skipped, so blank and comment lines keep the numbers in errors
    // true to the file.
    ++number;
    if (!is_valid_utf8(raw)) {
      built.errors.push_back(
          Error::format("{}: line {}: the line is not valid UTF-8", source, number));
      continue;
    }
    std::optional<Line> line = parse_line(raw);
    if (!line) continue;
    std::string regex, error;
    // Runs for byte-comparison lines as well, whose expression is then discarded.
    if (!glob_internal::glob_to_regex(line->glob, syntax, regex, error)) {
      built.errors.push_back(
          Error::format("{}: line {}: invalid pattern `{}`: {}", source, number, raw, error));
      continue;
    }
    Compiled::Pattern pattern{line->whitelist, line->dir_only, Compiled::Shape::Regex, {}, nullptr};
    pattern.shape = shape_of(line->glob, pattern.text);
    if (pattern.shape == Compiled::Shape::Regex) {
      pattern.re = std::make_unique<RE2>(regex, options);
      if (!pattern.re->ok()) {
        built.errors.push_back(Error::format("{}: line {}: invalid pattern `{}`: {}", source,
                                             number, raw, pattern.re->error()));
        continue;
      }
    }
    compiled->patterns.push_back(std::move(pattern));
  }
  built.matcher = Gitignore(root, std::move(compiled));
  return built;
}

bool Gitignore::empty() const { return compiled_->patterns.empty(); }
size_t Gitignore::num_patterns() const { return compiled_->patterns.size(); }

IgnoreMatch Gitignore::matched(std::string_view relative, bool is_dir) const {
  const auto &patterns = compiled_->patterns;
  size_t slash = relative.rfind('/');
  std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // The last line that matches decides.
  for (size_t i = patterns.size(); i-- > 0;) {
    const Compiled::Pattern &p = patterns[i];
    // Passes the question on to earlier lines, which may still match a plain file.
    if (p.dir_only && !is_dir) continue;
    bool hit = false;
    switch (p.shape) {
    case Compiled::Shape::Name:
      hit = name == p.text;
      break;
    case Compiled::Shape::NameSuffix:
      // The star may stand for nothing, so "*.pyc" also matches a file named ".pyc".
      hit = name.ends_with(p.text);
      break;
    case Compiled::Shape::Path:
      hit = relative == p.text;
      break;
    case Compiled::Shape::Regex:
      hit = RE2::FullMatch(re2::StringPiece(relative.data(), relative.size()), *p.re);
      break;
    }
    if (hit) return p.whitelist ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
  }
  return IgnoreMatch::None;
}

} // namespace torvane
