// Random edits of real code replayed through one long-lived state, each compared with a state
// that never saw the earlier texts: after every edit the edited modules must read exactly as
// fresh (their errors, the type recorded at every range, the answer of every key, their
// exports), whatever the state kept of its earlier analysis. The edits are of the kinds kept
// around a function body (overtypes of the same length, insertions and deletions inside
// bodies, new and pasted lines, blanks after a body's last statement, edits in methods and in
// nested functions, in docstrings) and of those that must not be kept (decorators, defaults),
// with undos back to the text before.
//
// The corpora are copies of Debian's Django and rich and of a few standard-library modules
// (skipped where they are not installed). The edits are drawn from a seed, and a failure prints
// it with the edit, the function it falls in and whether the edit alone, from the text before it,
// fails too. Environment: TORVANE_STATE_REPLAY_SEED (default 1), TORVANE_STATE_REPLAY_STEPS (steps
// per corpus of the long run), TORVANE_STATE_REPLAY_LOG=1 (every edit on standard error),
// TORVANE_STATE_REPLAY_CORPORA (a comma-separated list of corpus names: only those).

#include "lib/state/testing/project.h"
#include "lib/state/testing/reads.h"
#include "python_model/ast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace torvane {
namespace {

namespace fs = std::filesystem;
using testing::Seen;
using testing::TestProject;

std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

uint64_t env_number(const char *name, uint64_t fallback) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

// A corpus: where its modules come from, which of them are copied (relative to `source`'s
// parent, or to `source` itself when `under` names a folder to copy them into), and which are
// open and edited.
struct Corpus {
  const char *name;
  fs::path source;
  // Copied whole (a package), or only the open modules into the folder `under`.
  bool whole;
  const char *under;
  std::vector<const char *> open;
};

Corpus django_corpus(std::vector<const char *> open) {
  return {"django", "/usr/lib/python3/dist-packages/django", true, nullptr, std::move(open)};
}
Corpus rich_corpus(std::vector<const char *> open) {
  return {"rich", "/usr/lib/python3/dist-packages/rich", true, nullptr, std::move(open)};
}
// Standard-library modules copied under a package of their own, so that their imports still
// find the standard library's stubs.
Corpus stdlib_corpus(std::vector<const char *> open) {
  return {"stdlib", "/usr/lib/python3.11", false, "std", std::move(open)};
}

// Where an edit may fall: one function body (of a top-level function, of a method of a
// top-level class, or of a function nested in one), with what its statement holds.
struct Site {
  py::TextRange body;
  // Single-line simple statements of the body (at any depth), where lines are added or removed.
  std::vector<py::TextRange> simple;
  // The last statement's end (blanks typed there belong to the body).
  TextSize last_end = 0;
  // Decorators and parameter defaults: edits there change the function's type.
  std::vector<py::TextRange> outside;
  std::optional<py::TextRange> docstring;
  bool nested = false;
};

bool one_line(std::string_view text, py::TextRange r) {
  return text.substr(r.start, r.end - r.start).find('\n') == std::string_view::npos;
}

bool compound(const py::Stmt &s) {
  switch (s.kind()) {
  case py::StmtKind::FunctionDef:
  case py::StmtKind::ClassDef:
  case py::StmtKind::If:
  case py::StmtKind::For:
  case py::StmtKind::While:
  case py::StmtKind::With:
  case py::StmtKind::Try:
  case py::StmtKind::Match:
    return true;
  default:
    return false;
  }
}

void simple_statements(const py::Stmt &s, std::string_view text, std::vector<py::TextRange> &out,
                       std::vector<const py::StmtFunctionDef *> &nested) {
  if (s.kind() == py::StmtKind::FunctionDef) nested.push_back(&s.as<py::StmtFunctionDef>());
  if (!compound(s)) {
    if (one_line(text, s.range())) out.push_back(s.range());
    return;
  }
  if (s.kind() == py::StmtKind::FunctionDef || s.kind() == py::StmtKind::ClassDef) return;
  py::recurse_child_stmts(s, [&](const py::Stmt &c) { simple_statements(c, text, out, nested); });
}

void add_site(const py::StmtFunctionDef &def, std::string_view text, bool nested,
              std::vector<Site> &out) {
  if (def.body.empty()) return;
  Site site;
  site.nested = nested;
  site.body = py::TextRange{def.body.front().range().start, def.body.back().range().end};
  site.last_end = def.body.back().range().end;
  for (const py::Decorator &d : def.decorator_list) site.outside.push_back(d.range);
  auto defaults = [&](const py::NodeList<py::ParameterWithDefault> &list) {
    for (const py::ParameterWithDefault &p : list) {
      if (p.default_value) site.outside.push_back(p.default_value.range());
    }
  };
  if (def.parameters) {
    defaults(def.parameters->posonlyargs);
    defaults(def.parameters->args);
    defaults(def.parameters->kwonlyargs);
  }
  const py::Stmt &first = def.body.front();
  if (first.kind() == py::StmtKind::Expr &&
      first.as<py::StmtExpr>().value.kind() == py::ExprKind::StringLiteral) {
    site.docstring = first.range();
  }
  std::vector<const py::StmtFunctionDef *> inner;
  for (const py::Stmt &s : def.body) simple_statements(s, text, site.simple, inner);
  out.push_back(std::move(site));
  for (const py::StmtFunctionDef *d : inner) add_site(*d, text, true, out);
}

std::vector<Site> sites_of(const py::ModModule &module, std::string_view text) {
  std::vector<Site> out;
  for (const py::Stmt &s : module.body) {
    if (s.kind() == py::StmtKind::FunctionDef) {
      add_site(s.as<py::StmtFunctionDef>(), text, false, out);
    } else if (s.kind() == py::StmtKind::ClassDef) {
      for (const py::Stmt &m : s.as<py::StmtClassDef>().body) {
        if (m.kind() == py::StmtKind::FunctionDef) {
          add_site(m.as<py::StmtFunctionDef>(), text, false, out);
        }
      }
    }
  }
  return out;
}

// One edit: [start, end) of the text replaced by `text`.
struct Edit {
  std::string kind;
  size_t start = 0;
  size_t end = 0;
  std::string text;
};

std::string applied(const std::string &text, const Edit &e) {
  return text.substr(0, e.start) + e.text + text.substr(e.end);
}

std::string where(std::string_view text, size_t at) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return fmt::format("{}:{}", line, column);
}

bool word_byte(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

class EditMaker {
public:
  explicit EditMaker(uint64_t seed) : rng_(seed) {}

  size_t below(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
  }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  template <class T> const T &pick(const std::vector<T> &v) { return v[below(v.size())]; }

  // An edit of `text` (parsed as `module`), or none when the drawn kind finds no place.
  std::optional<Edit> make(const std::string &text, const py::ModModule &module) {
    const std::vector<Site> sites = sites_of(module, text);
    if (sites.empty()) return std::nullopt;
    // Now and then the next keystroke at the place of the last one.
    if (last_at_ && *last_at_ <= text.size() && chance(0.3)) {
      const size_t at = *last_at_;
      if (chance(0.7)) {
        static const std::vector<std::string> typed = {"x", "1", "_", " ", "a", "0", "."};
        Edit e{"keystroke again", at, at, pick(typed)};
        last_at_ = at + e.text.size();
        return e;
      }
      if (at > 0 && text[at - 1] != '\n') {
        last_at_ = at - 1;
        return Edit{"backspace again", at - 1, at, ""};
      }
    }
    last_at_.reset();
    const Site &site = pick(sites);
    const std::string_view body(text.data() + site.body.start, site.body.end - site.body.start);
    static const std::vector<std::string> kinds = {
        "overtype", "overtype", "overtype", "insert", "insert", "delete",     "delete",
        "new line", "new line", "paste",    "remove", "blank",  "decoration", "docstring"};
    const std::string &kind = pick(kinds);
    std::optional<Edit> e;
    if (kind == "overtype") e = overtype(text, site);
    if (kind == "insert") {
      static const std::vector<std::string> snippets = {
          "x",    "1",     " + 1", ".", "(", ")",    "\"",  "'",
          "None", "self.", ", ",   ":", " ", "not ", "[0]", " if True else 0",
          "*",    "#",     "_",    "0", "  "};
      const size_t at = site.body.start + below(body.size() + 1);
      e = Edit{kind, at, at, pick(snippets)};
    }
    if (kind == "delete") {
      size_t at = site.body.start + below(body.size());
      size_t end = at;
      const size_t n = 1 + below(6);
      while (end < site.body.end && end - at < n && text[end] != '\n') ++end;
      if (end == at) return std::nullopt;
      e = Edit{kind, at, end, ""};
    }
    if (kind == "new line" && !site.simple.empty()) {
      const py::TextRange after = pick(site.simple);
      const std::string indent = indent_at(text, after.start);
      static const std::vector<std::string> values = {
          "1",          "None",           "len(\"abc\")",   "[1, 2][0]", "{\"a\": 1}",
          "(1, \"a\")", "undefined_name", "str(1).upper()", "1 + \"a\"", "[v for v in range(3)]",
          "self"};
      std::string value = chance(0.5) ? word_in(body) : pick(values);
      if (value.empty()) value = "0";
      const std::string line = chance(0.8)
                                   ? fmt::format("probe_{} = {}", below(50), value)
                                   : (chance(0.5) ? std::string("pass") : "print(" + value + ")");
      e = Edit{kind, after.end, after.end, "\n" + indent + line};
    }
    if (kind == "paste" && !site.simple.empty()) {
      // A line of another body (or this one) pasted after a line of this one, at its indent.
      const Site &from = pick(sites);
      if (from.simple.empty()) return std::nullopt;
      const py::TextRange source = pick(from.simple);
      const py::TextRange after = pick(site.simple);
      e = Edit{kind, after.end, after.end,
               "\n" + indent_at(text, after.start) +
                   text.substr(source.start, source.end - source.start)};
    }
    if (kind == "remove" && site.simple.size() > 1) {
      const py::TextRange line = pick(site.simple);
      const size_t start = text.rfind('\n', line.start);
      if (start == std::string::npos) return std::nullopt;
      e = Edit{kind, start, line.end, ""};
    }
    if (kind == "blank") {
      const size_t at = site.last_end;
      if (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        e = Edit{"blank removed", at, at + 1, ""};
      } else {
        e = Edit{"blank typed", at, at, chance(0.5) ? " " : "\t"};
      }
    }
    if (kind == "decoration" && !site.outside.empty()) {
      const py::TextRange r = pick(site.outside);
      Site part = site;
      part.body = r;
      e = chance(0.5) ? overtype(text, part)
                      : std::optional<Edit>(Edit{kind, r.end, r.end, " or 1"});
      if (e) e->kind = "decoration or default";
    }
    if (kind == "docstring" && site.docstring) {
      const py::TextRange r = *site.docstring;
      const size_t at = r.start + 1 + below(r.end - r.start - 1);
      static const std::vector<std::string> words = {"x", " ", "lambda: 0", "a", "\n"};
      e = Edit{kind, at, at, pick(words)};
    }
    if (e) {
      if (site.nested) e->kind += " (nested)";
      if (e->kind.starts_with("insert") || e->kind.starts_with("keystroke")) {
        last_at_ = e->start + e->text.size();
      }
    }
    return e;
  }

private:
  // A letter or digit of the range replaced by another of its kind: the same length, no line
  // moved.
  std::optional<Edit> overtype(const std::string &text, const Site &site) {
    std::vector<size_t> places;
    for (size_t i = site.body.start; i < site.body.end; ++i) {
      if (word_byte(text[i])) places.push_back(i);
    }
    if (places.empty()) return std::nullopt;
    const size_t at = pick(places);
    const char c = text[at];
    const std::string digits = "0123456789", lower = "abcdefghijklmnopqrstuvwxyz",
                      upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string &from = c >= '0' && c <= '9'     ? digits
                              : (c >= 'a' && c <= 'z') ? lower
                              : (c >= 'A' && c <= 'Z') ? upper
                                                       : lower;
    char to = from[below(from.size())];
    if (to == c) to = from[(from.find(to) + 1) % from.size()];
    return Edit{"overtype", at, at + 1, std::string(1, to)};
  }

  static std::string indent_at(const std::string &text, size_t at) {
    const size_t line = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t start = line == std::string::npos ? 0 : line + 1;
    return text.substr(start, at - start);
  }

  // A word spelled in `body`, as a value for a new line.
  std::string word_in(std::string_view body) {
    std::vector<std::string_view> words;
    for (size_t i = 0; i < body.size();) {
      if (!word_byte(body[i]) || (body[i] >= '0' && body[i] <= '9')) {
        ++i;
        continue;
      }
      const size_t start = i;
      while (i < body.size() && word_byte(body[i])) ++i;
      words.push_back(body.substr(start, i - start));
    }
    return words.empty() ? std::string() : std::string(pick(words));
  }

  std::mt19937_64 rng_;
  std::optional<size_t> last_at_;
};

struct Run {
  std::vector<Seen> seen;
  uint64_t kept = 0;
};

Run run(State &state, TestProject &project, const std::vector<Handle> &open,
        const std::vector<fs::path> &changed) {
  std::unique_ptr<CommittingTransaction> t =
      state.new_committable_transaction(Require::OnDemand, nullptr);
  if (!changed.empty()) t->invalidate_disk(changed);
  std::vector<Handle> handles = project.handles();
  EXPECT_TRUE(t->run_internal(handles, Require::Everything).finished());
  Run out;
  // Everything, where definitions stand included: a module that reads a class or function of
  // another module an edit moved (without changing what it exports) must show it where it is
  // now, also through an import cycle back into the edited module.
  for (const Handle &h : open) out.seen.push_back(testing::seen(*t, h));
  out.kept = t->counters().kept_solves.load();
  state.commit_transaction(std::move(t), nullptr);
  return out;
}

// The first differences of one module's readings, for a failure's message: the entries of each
// side alone, and where the first two of them part.
std::string differences(const Seen &got, const Seen &fresh) {
  std::string out;
  size_t shown = 0;
  auto add = [&](const char *what, const std::vector<std::string> &a,
                 const std::vector<std::string> &b) {
    std::vector<std::string> only_a, only_b;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(only_a));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(only_b));
    if (!only_a.empty() && !only_b.empty()) {
      const std::string &x = only_a.front();
      const std::string &y = only_b.front();
      size_t at = 0;
      while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
      const size_t from = at > 200 ? at - 200 : 0;
      out += fmt::format("    {} parts at {}:\n      edited: ...{}\n      fresh:  ...{}\n", what,
                         at, x.substr(from, 400), y.substr(from, 400));
    }
    for (const std::string &line : only_a) {
      if (shown++ < 8) out += fmt::format("    {} edited only: {}\n", what, line.substr(0, 300));
    }
    for (const std::string &line : only_b) {
      if (shown++ < 8) out += fmt::format("    {} fresh only: {}\n", what, line.substr(0, 300));
    }
  };
  add("error", got.errors, fresh.errors);
  add("trace", got.traces, fresh.traces);
  add("key", got.keys, fresh.keys);
  add("export", got.exports, fresh.exports);
  if (shown > 8) out += fmt::format("    ... {} differences in all\n", shown);
  return out;
}

bool same(const Seen &a, const Seen &b) {
  return a.errors == b.errors && a.traces == b.traces && a.keys == b.keys && a.exports == b.exports;
}

// What a replay did, for its closing line.
struct Tally {
  size_t steps = 0;
  size_t kept = 0;
  size_t failures = 0;
};

Tally replay(const Corpus &corpus, uint64_t seed, size_t steps) {
  Tally tally;
  TestProject project(testing::per_test_name(std::string("replay_") + corpus.name));
  std::vector<fs::path> open;
  if (corpus.whole) {
    // The Python sources only (Django ships megabytes of translations).
    const fs::path parent = corpus.source.parent_path();
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(corpus.source)) {
      const fs::path ext = e.path().extension();
      if (!e.is_regular_file() || (ext != ".py" && ext != ".pyi")) continue;
      const fs::path to = project.root() / e.path().lexically_relative(parent);
      fs::create_directories(to.parent_path());
      fs::copy_file(e.path(), to);
    }
    for (const char *rel : corpus.open) open.push_back(project.root() / rel);
  } else {
    fs::create_directories(project.root() / corpus.under);
    write_text(project.root() / corpus.under / "__init__.py", "");
    for (const char *rel : corpus.open) {
      open.push_back(project.root() / corpus.under / rel);
      fs::copy_file(corpus.source / rel, open.back());
    }
  }
  for (const fs::path &p : open) project.add_path(p);
  std::vector<Handle> handles;
  for (const fs::path &p : open) handles.push_back(project.handle(p));
  std::vector<std::string> texts;
  for (const fs::path &p : open) texts.push_back(read_text(p));

  const bool log = env_number("TORVANE_STATE_REPLAY_LOG", 0) == 1;
  EditMaker maker(seed);
  std::unique_ptr<State> state = project.state(2);
  (void)run(*state, project, handles, {});
  // The text before each file's last edit, for undos.
  std::vector<std::string> before(texts);
  const PythonVersion version(3, 13, 0);
  for (size_t step = 1; step <= steps; ++step) {
    const size_t f = maker.below(open.size());
    const std::string &text = texts[f];
    auto parsed = Ast::parse_with_version(text, version, py::SourceType::Python);
    std::optional<Edit> edit;
    // A text that no longer parses is mostly undone at once, as an editor's user would.
    if (text != before[f] &&
        (parsed.parsed.has_syntax_errors() ? maker.chance(0.7) : maker.chance(0.08))) {
      size_t start = 0;
      while (start < text.size() && start < before[f].size() && text[start] == before[f][start]) {
        ++start;
      }
      size_t tail = 0;
      while (tail < text.size() - start && tail < before[f].size() - start &&
             text[text.size() - 1 - tail] == before[f][before[f].size() - 1 - tail]) {
        ++tail;
      }
      edit = Edit{"undo", start, text.size() - tail,
                  before[f].substr(start, before[f].size() - tail - start)};
    } else {
      for (int tries = 0; tries < 8 && !edit; ++tries) {
        edit = maker.make(text, parsed.parsed.module);
      }
    }
    if (!edit) continue;
    const std::string after = applied(text, *edit);
    const std::string told =
        fmt::format("{} replay, seed {}, step {}: {} in {} at {} replacing \"{}\" by \"{}\"",
                    corpus.name, seed, step, edit->kind, corpus.open[f], where(text, edit->start),
                    text.substr(edit->start, edit->end - edit->start), edit->text);
    if (log) fmt::print(stderr, "{}\n", told);
    // An undo is not undone again.
    before[f] = edit->kind == "undo" ? after : text;
    texts[f] = after;
    write_text(open[f], after);
    const Run edited = run(*state, project, handles, {open[f]});
    tally.kept += edited.kept;
    ++tally.steps;
    std::unique_ptr<State> fresh_state = project.state(2);
    const Run fresh = run(*fresh_state, project, handles, {});
    std::string failed;
    for (size_t i = 0; i < open.size(); ++i) {
      if (!same(edited.seen[i], fresh.seen[i])) {
        failed += fmt::format("  {} differs from a fresh state:\n{}", corpus.open[i],
                              differences(edited.seen[i], fresh.seen[i]));
      }
    }
    if (failed.empty()) continue;
    ++tally.failures;
    // The edit alone, from the text before it, in a state that saw only that text.
    write_text(open[f], before[f]);
    std::unique_ptr<State> alone = project.state(2);
    (void)run(*alone, project, handles, {});
    write_text(open[f], after);
    const Run alone_run = run(*alone, project, handles, {open[f]});
    const bool reproduces = !same(alone_run.seen[f], fresh.seen[f]);
    // The two texts, to make a case of them.
    if (const char *dump = std::getenv("TORVANE_STATE_REPLAY_DUMP"); dump != nullptr && *dump) {
      const std::string stem = fmt::format("{}/{}-{}-{}", dump, corpus.name, seed, step);
      write_text(stem + ".before.py", before[f]);
      write_text(stem + ".after.py", after);
    }
    ADD_FAILURE() << told << " (kept " << edited.kept << ")\n"
                  << failed << "  the edit alone, from the text before it, "
                  << (reproduces ? "fails too" : "reads as fresh")
                  << "\n  again: TORVANE_STATE_REPLAY_SEED=" << seed;
    // Go on from a state that agrees again.
    state = std::move(fresh_state);
  }
  fmt::print(stderr, "{} replay, seed {}: {} edits, {} kept, {} differing\n", corpus.name, seed,
             tally.steps, tally.kept, tally.failures);
  return tally;
}

bool installed(const Corpus &c) {
  if (!fs::exists(c.source)) return false;
  for (const char *rel : c.open) {
    if (!fs::exists((c.whole ? c.source.parent_path() : c.source) / rel)) return false;
  }
  return true;
}

void replay_all(const std::vector<Corpus> &corpora, size_t steps) {
  const uint64_t seed = env_number("TORVANE_STATE_REPLAY_SEED", 1);
  size_t ran = 0, kept = 0;
  const char *only = std::getenv("TORVANE_STATE_REPLAY_CORPORA");
  for (const Corpus &c : corpora) {
    if (!installed(c)) continue;
    if (only != nullptr && *only != '\0' &&
        ("," + std::string(only) + ",").find("," + std::string(c.name) + ",") ==
            std::string::npos) {
      continue;
    }
    SCOPED_TRACE(c.name);
    const Tally t = replay(c, seed, steps);
    ran += t.steps;
    kept += t.kept;
  }
  if (ran == 0) GTEST_SKIP() << "none of the corpora is installed";
  // A replay that never keeps anything tests nothing of what is kept.
  EXPECT_GT(kept, 0u);
}

// A short run for every build: standard-library modules, whose imports are the bundled stubs.
TEST(StateReplay, EditsOfRealCodeReadAsAFreshState) {
  replay_all({stdlib_corpus({"textwrap.py", "shlex.py", "fractions.py"})}, 40);
}

// The long run (labelled slow): larger modules of Django and rich, and more of the standard
// library.
TEST(StateReplayLong, EditsOfRealCodeReadAsAFreshState) {
  const size_t steps = env_number("TORVANE_STATE_REPLAY_STEPS", 150);
  replay_all(
      {
          stdlib_corpus({"argparse.py", "configparser.py", "difflib.py", "ipaddress.py",
                         "calendar.py", "pprint.py", "statistics.py"}),
          rich_corpus({"rich/text.py", "rich/table.py", "rich/segment.py", "rich/progress.py",
                       "rich/pretty.py", "rich/style.py"}),
          django_corpus({"django/utils/text.py", "django/utils/functional.py",
                         "django/db/models/query.py", "django/db/models/sql/query.py",
                         "django/forms/fields.py", "django/template/base.py"}),
      },
      steps);
}

} // namespace
} // namespace torvane
