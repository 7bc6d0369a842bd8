#include "util/glob.h"

#include "util/check.h"
#include "util/internal/glob_regex.h"
#include "util/line_index.h"
#include "util/path.h"

#include <re2/re2.h>

#include <algorithm>
#include <mutex>

namespace torvane {

namespace {

// The text with each byte that is not UTF-8 replaced by U+FFFD: one character per stray byte,
// for an expression compiled from UTF-8.
std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  while (!text.empty()) {
    const size_t valid = utf8_valid_prefix(text);
    out.append(text.substr(0, valid));
    text.remove_prefix(valid);
    if (text.empty()) break;
    out += "\xEF\xBF\xBD";
    text.remove_prefix(1);
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool has_wildcard(std::string_view name) { return name.find_first_of("*?[") != name.npos; }

// Whether a file name has an extension: a last "." that is not its first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

} // namespace

// The expression text checks the pattern's syntax, so compiling it cannot fail on user input.
struct GlobPattern::LazyRegex {
  explicit LazyRegex(std::string text) : text(std::move(text)) {}
  const RE2 *get() {
    std::call_once(once, [&] {
      RE2::Options options;
      options.set_log_errors(false);
      options.set_dot_nl(true);
      auto compiled = std::make_unique<const RE2>(text, options);
      TORVANE_DCHECK(compiled->ok(), "a glob's expression compiles");
      if (compiled->ok()) re = std::move(compiled);
      text = std::string();
    });
    return re.get();
  }
  std::string text;
  std::once_flag once;
  std::unique_ptr<const RE2> re;
};

Result<GlobPattern> GlobPattern::compile(std::string text) {
  Shape shape = Shape::Regex;
  std::string literal, name;
  if (!has_wildcard(text)) {
    shape = Shape::Literal;
    literal = text;
  } else {
    for (std::string_view tail : {std::string_view("/**/*"), std::string_view("/**")}) {
      std::string_view head = std::string_view(text).substr(0, text.size() - tail.size());
      if (ends_with(text, tail) && !head.empty() && !has_wildcard(head)) {
        shape = Shape::Below;
        literal = std::string(head) + "/";
        break;
      }
    }
    // "head/**/name" (the name at any depth below the head) and "head/**/name/**" or
    // "head/**/name/**/*" (everything below such a name), with no wildcard in head or name,
    // and the same from "**/" without a head: the default excludes ("**/node_modules",
    // "**/venv/**"). A text that is not UTF-8 keeps the expression, which reads it as
    // characters.
    size_t head = 0, rest_at = std::string::npos;
    if (text.starts_with("**/")) {
      rest_at = 3;
    } else if (const size_t at = text.find("/**/"); at != std::string::npos) {
      head = at + 1;
      rest_at = at + 4;
    }
    if (shape == Shape::Regex && rest_at != std::string::npos && is_valid_utf8(text) &&
        !has_wildcard(std::string_view(text).substr(0, head))) {
      const std::string_view rest = std::string_view(text).substr(rest_at);
      if (!rest.empty() && !has_wildcard(rest)) {
        shape = Shape::DeepName;
        literal = text.substr(0, head);
        name = std::string(rest);
      }
      for (std::string_view tail : {std::string_view("/**/*"), std::string_view("/**")}) {
        if (shape != Shape::Regex || !ends_with(rest, tail)) continue;
        const std::string_view inner = rest.substr(0, rest.size() - tail.size());
        if (inner.empty() || has_wildcard(inner)) break;
        shape = Shape::DeepBelow;
        literal = text.substr(0, head);
        name = fmt::format("/{}/", inner);
      }
    }
  }
  // The shapes matched by comparing bytes need no compiled expression (which costs kilobytes
  // and a compilation each: a project of many plain paths paid for one per path).
  // Only wildcards can be malformed, so only an expression's text needs checking.
  std::shared_ptr<LazyRegex> re;
  if (shape == Shape::Regex) {
    std::string regex, error;
    glob_internal::GlobSyntax syntax;
    if (!glob_internal::glob_to_regex(text, syntax, regex, error)) return Error(std::move(error));
    re = std::make_shared<LazyRegex>(std::move(regex));
  }
  return GlobPattern(std::move(text), std::move(re), shape, std::move(literal), std::move(name));
}

bool GlobPattern::matches(std::string_view text) const {
  if (is_valid_utf8(text)) return matches_utf8(text);
  // A name that is not UTF-8 (a file system allows any bytes) compares as it is with a plain
  // path; an expression sees one replacement character per stray byte.
  if (shape_ == Shape::Literal || shape_ == Shape::Below) return matches_utf8(text);
  return matches_utf8(utf8_lossy(text));
}

bool GlobPattern::matches_utf8(std::string_view text) const {
  switch (shape_) {
  case Shape::Literal:
    return text == literal_;
  case Shape::Below:
    return text.size() >= literal_.size() && text.compare(0, literal_.size(), literal_) == 0;
  case Shape::DeepName: {
    // head, then nothing or a run ending in "/", then the name.
    if (text.size() < literal_.size() + name_.size()) return false;
    if (text.compare(0, literal_.size(), literal_) != 0) return false;
    if (text.compare(text.size() - name_.size(), name_.size(), name_) != 0) return false;
    const size_t between = text.size() - literal_.size() - name_.size();
    return between == 0 || text[literal_.size() + between - 1] == '/';
  }
  case Shape::DeepBelow:
    // "/name/" at or after the head's own closing "/"; without a head, "name/" may also start
    // the text.
    if (literal_.empty()) {
      return text.compare(0, name_.size() - 1, std::string_view(name_).substr(1)) == 0 ||
             text.find(name_) != std::string_view::npos;
    }
    return text.size() >= literal_.size() && text.compare(0, literal_.size(), literal_) == 0 &&
           text.find(name_, literal_.size() - 1) != std::string_view::npos;
  case Shape::Regex: {
    const RE2 *re = re_->get();
    return re && RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re);
  }
  }
  return false;
}

Result<GlobPattern> Glob::base_pattern(std::string_view text) {
  std::string normalised(text);
  if (normalised.size() >= 2 && ends_with(normalised, "**")) {
    normalised += "/*";
  } else if (normalised.size() >= 3 && ends_with(normalised, "**/")) {
    normalised += "*";
  }
  std::string shown = normalised;
  return GlobPattern::compile(std::move(normalised))
      .context(fmt::format("While constructing glob pattern from {}", shown));
}

Glob Glob::from_base_pattern(GlobPattern pattern) {
  const std::string &text = pattern.text();
  std::optional<GlobPattern> descendants;
  if (!(text.size() >= 4 && ends_with(text, "**/*"))) {
    std::string below = text;
    if (!ends_with(below, "/")) below += '/';
    below += "**";
    if (auto compiled = GlobPattern::compile(std::move(below))) descendants = std::move(*compiled);
  }
  return Glob(std::move(pattern), std::move(descendants));
}

Result<Glob> Glob::parse(std::string_view text) {
  TORVANE_TRY(GlobPattern pattern, base_pattern(text));
  return from_base_pattern(std::move(pattern));
}

std::string Glob::escape_path(const std::filesystem::path &path) {
  std::string escaped;
  for (char c : path.native()) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      escaped += '[';
      escaped += c;
      escaped += ']';
    } else {
      escaped += c;
    }
  }
  return escaped;
}

GlobPattern Glob::pattern_relative_to_root(const std::filesystem::path &root,
                                           std::string_view text) {
  std::filesystem::path absolute = absolutize_from(std::filesystem::path(std::string(text)),
                                                   std::filesystem::path(escape_path(root)));
  // The bytes as they are where the pattern is a plain path (compared byte for byte); an
  // expression needs UTF-8.
  const std::string &absolute_text = absolute.native();
  auto compiled = GlobPattern::compile(
      is_valid_utf8(absolute_text) || has_no_wildcards(absolute_text) ? absolute_text
                                                                      : utf8_lossy(absolute_text));
  if (!compiled) {
    TORVANE_FATAL("Got invalid Glob pattern relative to root that was assumed to be safe. Please "
                  "report this to the Torvane maintainers on our GitHub.");
  }
  return std::move(compiled).value();
}

bool Glob::has_no_wildcards(std::string_view text) {
  PathComponents it(text);
  while (auto c = it.next()) {
    if (c->kind == PathComponentKind::Normal && has_wildcard(c->name)) return false;
  }
  return true;
}

std::filesystem::path Glob::get_glob_root(std::string_view text) {
  std::filesystem::path root;
  std::optional<PathComponent> last;
  PathComponents it(text);
  while (auto c = it.next()) {
    if (c->kind == PathComponentKind::Normal && has_wildcard(c->name)) break;
    root /= std::string(c->name);
    last = c;
  }
  if (last && last->kind == PathComponentKind::Normal && extension_of(last->name)) {
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) root = root.parent_path();
  }
  return root;
}

bool Glob::should_include_file_text(std::string_view path) {
  std::optional<PathComponent> last;
  PathComponents it(path);
  while (auto c = it.next()) last = c;
  if (!last || last->kind != PathComponentKind::Normal) return false;
  if (last->name.front() == '.') return false;
  auto ext = extension_of(last->name);
  return ext && (*ext == "py" || *ext == "pyi" || *ext == "pyw" || *ext == "ipynb");
}

bool Glob::matches_text(std::string_view text) const {
  return pattern_.matches(text) || (descendants_ && descendants_->matches(text));
}

bool Glob::matches(const std::filesystem::path &path) const { return matches_text(path.native()); }

Result<Globs> Globs::parse(const std::vector<std::string> &texts) {
  std::vector<Glob> globs;
  globs.reserve(texts.size());
  for (const std::string &text : texts) {
    TORVANE_TRY(Glob glob, Glob::parse(text));
    globs.push_back(std::move(glob));
  }
  return Globs(std::move(globs));
}

std::vector<std::filesystem::path> Globs::roots() const {
  std::vector<std::filesystem::path> roots;
  roots.reserve(globs_.size());
  for (const Glob &glob : globs_) roots.push_back(Glob::get_glob_root(glob.as_str()));
  std::stable_sort(roots.begin(), roots.end(), PathLess());
  roots.erase(
      std::unique(roots.begin(), roots.end(),
                  [](const auto &a, const auto &b) { return paths_equal(a.native(), b.native()); }),
      roots.end());
  return roots;
}

void Globs::append(const Globs &other) {
  globs_.insert(globs_.end(), other.globs_.begin(), other.globs_.end());
}

Globs Globs::from_root(const std::filesystem::path &root) && {
  std::vector<Glob> out;
  out.reserve(globs_.size());
  for (const Glob &glob : globs_) {
    out.push_back(Glob::from_base_pattern(Glob::pattern_relative_to_root(root, glob.as_str())));
  }
  return Globs(std::move(out));
}

bool Globs::covers_text(std::string_view path) const {
  if (globs_.empty()) return false;
  if (!is_valid_utf8(path)) {
    return std::any_of(globs_.begin(), globs_.end(),
                       [&](const Glob &g) { return g.matches_text(path); });
  }
  return std::any_of(globs_.begin(), globs_.end(), [&](const Glob &g) {
    return g.pattern().matches_utf8(path) ||
           (g.descendants_pattern() && g.descendants_pattern()->matches_utf8(path));
  });
}

std::string Globs::to_string() const {
  std::string out = "[";
  for (size_t i = 0; i < globs_.size(); ++i) {
    if (i > 0) out += ", ";
    out += globs_[i].as_str();
  }
  out += ']';
  return out;
}

} // namespace torvane
