// Edit cases kept in files, so that a test of edits shows the Python before and after each edit
// and what is expected of it side by side (the layout is described in lib/state/README.md):
//
//   ## inside a function body           a case, named
//   kept: 1                             what is expected of it, as `key: value` lines
//   -    y = x + 1                      the lines the edit takes out of the module
//   +    y = x + 2                      the lines it puts in their place
//
// A line starting with a space is context (in the text before and after the edit), `in
// <file>:` starts a hunk of another file of the case, and `\ no newline at end` says that the
// line above it ends the text without a line break. Blanks that end a line are written ␠
// (space) and ␉ (tab), so that they show. A line starting with `#` (and not `##`) is a comment;
// an empty line inside a hunk is an empty context line. A case's hunk stands where its
// earlier lines first occur, starting a line.
//
// A malformed file is a broken test: it ends in the crash path, naming the file and line.
#pragma once

#include "util/check.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::testing {

// The source tree's fixtures of edits (ctest gives the tests TORVANE_SOURCE_DIR; a test run by
// hand from the source root finds them too).
inline std::filesystem::path reuse_testdata() {
  const char *src = std::getenv("TORVANE_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "lib/state/testdata/reuse";
}

inline std::string read_fixture(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  TORVANE_CHECK(in.good(), "cannot read the fixture {}", path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// One file's change in a case: its text before and after, as far as the hunk reaches.
struct Hunk {
  // Empty: the case's own module.
  std::string file;
  std::string before;
  std::string after;
};

struct EditCase {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
  std::vector<Hunk> hunks;

  std::optional<std::string> key(std::string_view wanted) const {
    for (const auto &[k, v] : keys)
      if (k == wanted) return v;
    return std::nullopt;
  }
  // `kept`: a count, or -1 for "either way".
  int kept() const {
    const std::optional<std::string> v = key("kept");
    TORVANE_CHECK(v.has_value(), "the case {:?} does not say what is kept", name);
    return *v == "either way" ? -1 : std::stoi(*v);
  }
  const Hunk &hunk() const {
    TORVANE_CHECK(!hunks.empty() && hunks[0].file.empty(), "the case {:?} edits nothing", name);
    return hunks[0];
  }
};

namespace edit_cases_detail {

inline void replace_all(std::string &s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

inline std::string unescaped(std::string_view line) {
  std::string out(line);
  replace_all(out, "\u2420", " ");
  replace_all(out, "\u2409", "\t");
  return out;
}

} // namespace edit_cases_detail

inline std::vector<EditCase> read_edit_cases(const std::filesystem::path &path) {
  const std::string text = read_fixture(path);
  std::vector<EditCase> cases;
  // Empty lines met inside a hunk, kept until a hunk line shows that they belong to it.
  size_t pending_blank = 0;
  // The sides of the last hunk line, for a `\ no newline at end` after it.
  bool last_before = false, last_after = false;
  size_t number = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string where = fmt::format("{}:{}", path.string(), number);
    if (line.starts_with("## ")) {
      cases.push_back(EditCase{line.substr(3), {}, {}});
      pending_blank = 0;
      continue;
    }
    if (line.empty()) {
      if (!cases.empty() && !cases.back().hunks.empty()) ++pending_blank;
      continue;
    }
    if (line.starts_with('#')) continue;
    TORVANE_CHECK(!cases.empty(), "{}: a line before the first case", where);
    EditCase &c = cases.back();
    const char kind = line[0];
    if (kind == '-' || kind == '+' || kind == ' ') {
      if (c.hunks.empty()) c.hunks.push_back(Hunk{});
      Hunk &h = c.hunks.back();
      for (; pending_blank > 0; --pending_blank) {
        h.before += '\n';
        h.after += '\n';
      }
      const std::string body =
          edit_cases_detail::unescaped(std::string_view(line).substr(1)) + '\n';
      last_before = kind != '+';
      last_after = kind != '-';
      if (last_before) h.before += body;
      if (last_after) h.after += body;
      continue;
    }
    if (line.starts_with('\\')) {
      TORVANE_CHECK(!c.hunks.empty(), "{}: no line to end the text", where);
      if (last_before) c.hunks.back().before.pop_back();
      if (last_after) c.hunks.back().after.pop_back();
      continue;
    }
    if (line.starts_with("in ") && line.ends_with(':')) {
      c.hunks.push_back(Hunk{line.substr(3, line.size() - 4), {}, {}});
      pending_blank = 0;
      continue;
    }
    const size_t colon = line.find(": ");
    TORVANE_CHECK(colon != std::string::npos && c.hunks.empty(),
                  "{}: neither a hunk line nor a `key: value` line before the hunks", where);
    c.keys.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  TORVANE_CHECK(!cases.empty(), "{} holds no case", path.string());
  return cases;
}

// Where the hunk's earlier lines first stand at the start of a line of `text`.
inline std::optional<size_t> hunk_offset(std::string_view text, const Hunk &h) {
  for (size_t at = text.find(h.before); at != std::string_view::npos;
       at = text.find(h.before, at + 1)) {
    if (at == 0 || text[at - 1] == '\n') return at;
  }
  return std::nullopt;
}

} // namespace torvane::testing
