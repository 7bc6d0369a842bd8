#include "util/gitignore.h"

#include "util/fs.h"
#include "util/internal/glob_regex.h"
#include "util/line_index.h"
#include "util/path.h"

#include <re2/re2.h>
#include <re2/set.h>

namespace torvane {

struct Gitignore::Compiled {
  struct Pattern {
    bool whitelist;
    bool dir_only;
  };
  std::vector<Pattern> patterns;
  std::unique_ptr<RE2::Set> set;
};

namespace {

struct Line {
  std::string glob;
  bool whitelist = false;
  bool dir_only = false;
};

// Trailing spaces are dropped unless the last one is escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  while (!line.empty() && line.back() == ' ') {
    size_t backslashes = 0;
    for (size_t i = line.size() - 1; i > 0 && line[i - 1] == '\\'; --i) ++backslashes;
    if (backslashes % 2 == 1) break; // "\ " keeps the space
    line.remove_suffix(1);
  }
  return line;
}

// Turns one line into a glob relative to the root; nothing for blank and comment lines.
std::optional<Line> parse_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return std::nullopt;
  line = trim_trailing_spaces(line);
  if (line.empty()) return std::nullopt;
  Line out;
  if (line.front() == '!') {
    out.whitelist = true;
    line.remove_prefix(1);
  }
  if (!line.empty() && line.back() == '/' && !(line.size() >= 2 && line[line.size() - 2] == '\\')) {
    out.dir_only = true;
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
  }
  bool anchored = false;
  if (!line.empty() && line.front() == '/') {
    anchored = true;
    while (!line.empty() && line.front() == '/') line.remove_prefix(1);
  }
  if (line.empty()) return std::nullopt;
  if (line.find('/') != std::string_view::npos) anchored = true;
  out.glob = anchored ? std::string(line) : "**/" + std::string(line);
  return out;
}

} // namespace

Gitignore::Built Gitignore::from_file(const std::filesystem::path &file,
                                      const std::filesystem::path &root) {
  Result<std::string> bytes = read(file);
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
  options.set_dot_nl(true);
  compiled->set = std::make_unique<RE2::Set>(options, RE2::ANCHOR_BOTH);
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
    start = end + 1;
    ++number;
    if (!is_valid_utf8(raw)) {
      built.errors.push_back(
          Error::format("{}: line {}: the line is not valid UTF-8", source, number));
      continue;
    }
    std::optional<Line> line = parse_line(raw);
    if (!line) continue;
    std::string regex, error;
    if (!glob_internal::glob_to_regex(line->glob, syntax, regex, error)) {
      built.errors.push_back(
          Error::format("{}: line {}: invalid pattern `{}`: {}", source, number, raw, error));
      continue;
    }
    if (compiled->set->Add(regex, &error) < 0) {
      built.errors.push_back(
          Error::format("{}: line {}: invalid pattern `{}`: {}", source, number, raw, error));
      continue;
    }
    compiled->patterns.push_back(Compiled::Pattern{line->whitelist, line->dir_only});
  }
  if (!compiled->patterns.empty() && !compiled->set->Compile()) {
    built.errors.push_back(Error::format("{}: the patterns could not be compiled", source));
    return built;
  }
  built.matcher = Gitignore(root, std::move(compiled));
  return built;
}

bool Gitignore::empty() const { return compiled_->patterns.empty(); }
size_t Gitignore::num_patterns() const { return compiled_->patterns.size(); }

IgnoreMatch Gitignore::matched(std::string_view relative, bool is_dir) const {
  if (compiled_->patterns.empty()) return IgnoreMatch::None;
  thread_local std::vector<int> hits;
  hits.clear();
  if (!compiled_->set->Match(re2::StringPiece(relative.data(), relative.size()), &hits)) {
    return IgnoreMatch::None;
  }
  int best = -1;
  for (int i : hits) {
    if (i > best && (!compiled_->patterns[i].dir_only || is_dir)) best = i;
  }
  if (best < 0) return IgnoreMatch::None;
  return compiled_->patterns[best].whitelist ? IgnoreMatch::Whitelist : IgnoreMatch::Ignore;
}

} // namespace torvane
