// The scripted cases of the collector's tests, kept in files under testdata/collector/ so that
// each case reads as what is done and what must then hold:
//
//   ## a record first stands for a later error of its span and kind      a case, named
//   record implicit-any at b                                             its steps, in order
//   hand over implicit-any "x" at b
//   taken: - at b                                                        what it expects
//
// A step is words: its verb (the words the test gives a meaning), then in any order an error
// kind by its name, a "quoted headline", `at` one of the spans `a`, `b`, `c` (the names the
// test's module marks), `with a fix`, and a number. A `key: value` line (before any quote) says
// what the case expects; a line starting with `#` (not `## `) is a comment. A malformed file is
// a broken test: it ends in the crash path, naming the file and line.
#pragma once

#include "config/error_kind.h"
#include "util/check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::error::testing {

// The spans of the scripted cases' modules, by the names they mark.
inline constexpr std::string_view kSpanNames[] = {"a", "b", "c"};

// One line of a scripted case: `hand over implicit-any "x" at b with a fix` is the verb "hand
// over", that kind, that headline, span 1 and a quick fix.
struct Step {
  std::string verb;
  std::optional<ErrorKind> kind;
  std::string header;
  size_t span = 0;
  bool fix = false;
  size_t number = 0;
};

struct ScriptCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::pair<std::string, std::string>> expected;

  const std::string &expect(std::string_view key) const {
    for (const auto &[k, v] : expected)
      if (k == key) return v;
    TORVANE_FATAL("the case {:?} does not say `{}`", name, key);
  }
  bool has(std::string_view key) const {
    return std::any_of(expected.begin(), expected.end(),
                       [&](const auto &kv) { return kv.first == key; });
  }
  size_t count(std::string_view key) const { return std::stoul(expect(key)); }
  // A list written `x at a, y at b`.
  std::vector<std::string> list(std::string_view key) const {
    std::vector<std::string> out;
    const std::string &text = expect(key);
    for (size_t at = 0; at <= text.size();) {
      const size_t comma = std::min(text.find(", ", at), text.size());
      out.push_back(text.substr(at, comma - at));
      at = comma + 2;
    }
    return out;
  }
};

// The words of a step, a quoted headline as one word (with its quotes).
inline std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> out;
  for (size_t at = 0; at < line.size();) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    const bool quoted = line[at] == '"';
    size_t end = quoted ? line.find('"', at + 1) : line.find(' ', at);
    if (quoted && end != std::string_view::npos) ++end;
    end = std::min(end, line.size());
    out.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

inline Step parse_step(const std::string &line, const std::string &where) {
  Step step;
  const std::vector<std::string> words = words_of(line);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    if (word.starts_with('"')) {
      TORVANE_CHECK(word.size() >= 2 && word.ends_with('"'), "{}: an unclosed headline", where);
      step.header = word.substr(1, word.size() - 2);
    } else if (word == "at" && i + 1 < words.size()) {
      const std::string &name = words[++i];
      const auto *it = std::find(std::begin(kSpanNames), std::end(kSpanNames), name);
      TORVANE_CHECK(it != std::end(kSpanNames), "{}: no span {:?}", where, name);
      step.span = static_cast<size_t>(it - std::begin(kSpanNames));
    } else if (word == "with" && i + 2 < words.size() && words[i + 1] == "a" &&
               words[i + 2] == "fix") {
      step.fix = true;
      i += 2;
    } else if (std::optional<ErrorKind> kind = find_error_kind(word); kind && !step.verb.empty()) {
      step.kind = kind;
    } else if (std::isdigit(static_cast<unsigned char>(word[0]))) {
      step.number = std::stoul(word);
    } else {
      step.verb += step.verb.empty() ? word : " " + word;
    }
  }
  return step;
}

// The cases of testdata/collector/`file`: `## name` starts a case, `key: value` lines say what
// it expects, every other line is a step; `#` starts a comment line.
inline std::vector<ScriptCase> read_cases(const std::string &file) {
  const char *src = std::getenv("TORVANE_SOURCE_DIR");
  const std::filesystem::path path =
      std::filesystem::path(src ? src : ".") / "lib/error/testdata/collector" / file;
  std::ifstream in(path);
  TORVANE_CHECK(in.good(), "cannot read {}", path.string());
  std::vector<ScriptCase> cases;
  size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.starts_with("## ")) {
      cases.push_back(ScriptCase{line.substr(3), {}, {}});
      continue;
    }
    if (line.empty() || line.starts_with('#')) continue;
    const std::string where = fmt::format("{}:{}", path.string(), number);
    TORVANE_CHECK(!cases.empty(), "{}: a line before the first case", where);
    // A step's headline may hold ": "; a key comes before any quote.
    const size_t colon = line.find(": ");
    if (colon != std::string::npos && line.find('"') > colon) {
      cases.back().expected.emplace_back(line.substr(0, colon), line.substr(colon + 2));
    } else {
      cases.back().steps.push_back(parse_step(line, where));
    }
  }
  TORVANE_CHECK(!cases.empty(), "{} holds no case", path.string());
  return cases;
}

} // namespace torvane::error::testing
