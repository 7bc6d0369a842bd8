// The driver of the before/after corpus (test/quick_fixes/<topic>/*.py, see its README). Each
// file holds the modules before the action, with the selection marked by `«` and `»` (a
// cursor is `«»`), directive lines `#@ action: TITLE` (apply the action of that title and
// compare every module with its `# === after` section; modules without one must stay
// unchanged, an after section of a module not in the case is a module the action creates),
// `#@ refuse: TITLE` (no offered action's title starts with it) or `#@ disabled: TITLE --
// REASON` (offered without edits, for that reason), and optional `#@ python: 3.12`,
// `#@ crlf` and `#@ no-final-newline`. Every action offered for the selection (the quick-fix
// list and every refactoring) is checked for exact edits: ranges inside their documents and
// no two overlapping.

#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "lib/state/lsp/quick_fixes/quick_fixes.h"
#include "lib/state/testing/project.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <unistd.h>

namespace torvane::testing {
namespace {

namespace fs = std::filesystem;
using quick_fixes::LocalRefactorCodeAction;
using quick_fixes::TextEdit;

// Each marker is two UTF-8 bytes, so `parse_case` erases it by `size()` and counts the selection
// in bytes, the unit the edit ranges use too.
constexpr std::string_view kOpen = "\xc2\xab";  // «
constexpr std::string_view kClose = "\xc2\xbb"; // »

// Blank input gives an empty string. The `\r` in the set lets a directive or header line that ends
// in CRLF yield a plain title or path.
std::string trim(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return std::string(s.substr(a, b - a + 1));
}

// Expects text with bare line feeds: a `\r\n` already in the input would come out as `\r\r\n`.
std::string to_crlf(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One parsed case file. `sel_start` and `sel_end` are byte offsets into the text of
// `marked_module` as it stands in `before`, with the markers gone and the CRLF conversion done. An
// empty `marked_module` means that no complete pair of markers was found.
struct Case {
  std::vector<std::pair<std::string, std::string>> before; // path, text (markers removed)
  std::map<std::string, std::string> after;
  std::vector<std::string> actions;
  std::vector<std::string> refusals;
  std::vector<std::string> disabled; // "TITLE -- REASON"
  std::optional<std::string> python;
  std::vector<std::string> enabled; // error kinds turned on as errors
  bool crlf = false;
  bool no_final_newline = false; // the modules before the action end without a line break
  std::string marked_module;
  uint32_t sel_start = 0, sel_end = 0;
};

// Reads line by line and collects a section's text until the next header or the end of the file
// stores it. The remaining steps depend on their order: drop the final newline, take out the
// markers, then convert to CRLF, which has to shift the offsets found by the marker step.
Case parse_case(const fs::path &file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  Case c;
  std::string current = "main.py";
  bool in_after = false;
  std::string text;
  // Stores the section read so far under `current`. An empty `main.py` is left out while no other
  // module has been stored, so a case whose modules all have names doesn't gain an empty default
  // module. An empty module of another name is kept.
  auto flush = [&] {
    if (in_after) {
      c.after[current] = text;
    } else if (!text.empty() || !c.before.empty() || current != "main.py") {
      c.before.emplace_back(current, text);
    }
    text.clear();
  };
  std::istringstream lines(all);
  std::string line;
  bool started = false;
  while (std::getline(lines, line)) {
    // Directives are recognised in every section and are left out of the module text, so they
    // don't shift the selection.
    if (line.rfind("#@ ", 0) == 0) {
      std::string d = line.substr(3);
      if (d.rfind("action:", 0) == 0)
        c.actions.push_back(trim(d.substr(7)));
      else if (d.rfind("refuse:", 0) == 0)
        c.refusals.push_back(trim(d.substr(7)));
      else if (d.rfind("disabled:", 0) == 0)
        c.disabled.push_back(trim(d.substr(9)));
      else if (d.rfind("python:", 0) == 0)
        c.python = trim(d.substr(7));
      else if (d.rfind("enable:", 0) == 0)
        c.enabled.push_back(trim(d.substr(7)));
      else if (trim(d) == "crlf")
        c.crlf = true;
      else if (trim(d) == "no-final-newline")
        c.no_final_newline = true;
      else
        ADD_FAILURE() << file << ": unknown directive " << line;
      continue;
    }
    if (line.rfind("# --- ", 0) == 0) {
      // `started` is still false when this header opens the file, with at most directives before
      // it, and then there is nothing to store. Any other line before it, even a blank one, counts
      // as text of `main.py`.
      if (started) flush();
      started = true;
      in_after = false;
      current = trim(line.substr(6));
      continue;
    }
    if (line.rfind("# === after", 0) == 0) {
      if (started || !text.empty()) flush();
      started = true;
      in_after = true;
      // The path after the marker is optional: `# === after pkg/b.py` names `pkg/b.py`, while a
      // bare `# === after` stands for `main.py`.
      std::string p = trim(line.substr(11));
      current = p.empty() ? "main.py" : p;
      continue;
    }
    started = true;
    text += line;
    // `getline` drops the line break, so each line gets one back, even a last line that had none.
    // That is why a module without a final newline needs a directive of its own.
    text += '\n';
  }
  flush();
  // One line break is removed per module, and the `after` sections keep theirs.
  if (c.no_final_newline) {
    for (auto &entry : c.before) {
      if (!entry.second.empty() && entry.second.back() == '\n') entry.second.pop_back();
    }
  }
  // Markers.
  for (auto &[path, t] : c.before) {
    // The opening marker is erased before the closing one is looked for, so both offsets are valid
    // in the final text. For `a«b»c`, `open` is 1, the text becomes `ab»c`, `close` is 2, and the
    // selection [1, 2) is `b`. For a cursor the two offsets are equal.
    size_t open = t.find(kOpen);
    if (open == std::string::npos) continue;
    t.erase(open, kOpen.size());
    size_t close = t.find(kClose, open);
    EXPECT_NE(close, std::string::npos) << file << ": « without »";
    if (close == std::string::npos) continue;
    t.erase(close, kClose.size());
    c.marked_module = path;
    c.sel_start = static_cast<uint32_t>(open);
    c.sel_end = static_cast<uint32_t>(close);
  }
  if (c.crlf) {
    for (auto &entry : c.before) {
      const std::string &path = entry.first;
      std::string &t = entry.second;
      if (path == c.marked_module) {
        // Each line feed before an offset will gain one byte, so the offset moves by their number:
        // in `a\nb`, offset 2 becomes 3. The count has to be taken before `t` is converted below.
        auto crs = [&](uint32_t off) {
          return static_cast<uint32_t>(std::count(t.begin(), t.begin() + off, '\n'));
        };
        uint32_t s = c.sel_start + crs(c.sel_start);
        uint32_t e = c.sel_end + crs(c.sel_end);
        c.sel_start = s;
        c.sel_end = e;
      }
      t = to_crlf(t);
    }
    for (auto &[path, t] : c.after) t = to_crlf(t);
  }
  return c;
}

// Edits at one offset land in the order they are listed.
std::string apply_edits(std::string text, const std::vector<TextEdit> &edits) {
  std::vector<size_t> order(edits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Edits are applied from the back of the text to the front, so a replacement doesn't move the
  // ranges still to come.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (edits[a].range.start != edits[b].range.start)
      return edits[a].range.start > edits[b].range.start;
    // On equal starts the later edit goes first. With inserts `A` and `B` listed at offset 5, `B`
    // is put in, then `A` in front of it, giving `AB`.
    return a > b;
  });
  for (size_t i : order)
    text.replace(edits[i].range.start, edits[i].range.end - edits[i].range.start, edits[i].text);
  return text;
}

// Runs one case in a project of its own. The project name joins the process id, the topic folder
// and the file stem, so equal file names in two topics, or two test processes at once, get
// different names.
class CorpusCase {
public:
  explicit CorpusCase(const fs::path &file)
      : file_(file),
        project_(fmt::format("quick_fix_corpus_{}_{}_{}", ::getpid(),
                             file.parent_path().filename().string(), file.stem().string())) {}

  // Builds the project, analyses it, gathers what is offered for the selection, then checks the
  // directives against that list. A failed `ASSERT` here leaves this method only, so the remaining
  // cases of the folder still run.
  void run() {
    Case c = parse_case(file_);
    ASSERT_FALSE(c.marked_module.empty()) << file_ << ": no selection marked";
    std::optional<std::string> python = c.python;
    std::vector<std::string> enabled = c.enabled;
    project_.adjust_config([python, enabled](ConfigFile &cfg) {
      if (python) cfg.python_environment.python_version = PythonVersion::from_str(*python).value();
      for (const std::string &k : enabled) {
        // The table of error severities is optional in the config, so it has to exist before the
        // first kind is put in.
        if (!cfg.root.errors) cfg.root.errors = ErrorDisplayConfig();
        cfg.root.errors->insert(error_kind_from_name(k).value(), Severity::Error);
      }
    });
    std::map<std::string, fs::path> paths;
    for (const auto &[path, text] : c.before) paths[path] = project_.file(path, text);
    std::unique_ptr<State> state = project_.state(2);
    std::unique_ptr<CommittingTransaction> t =
        state->new_committable_transaction(Require::OnDemand, nullptr);
    std::vector<Handle> handles = project_.handles();
    // All modules are analysed, not just the marked one, because an action may edit several of
    // them.
    ASSERT_TRUE(t->run_internal(handles, Require::Everything).finished());
    Handle handle = project_.handle(paths.at(c.marked_module));

    std::vector<LocalRefactorCodeAction> offered;
    if (auto fixes = quick_fixes::local_quickfix_code_actions_sorted(
            *t, handle, c.sel_start, c.sel_end, ide::ImportFormat::Absolute, state->threads())) {
      // A quick fix has no kind, so it is given one here and the checks below can treat fixes and
      // refactorings as one list.
      for (auto &f : *fixes) offered.push_back({f.title, f.edits, "quickfix"});
    }
    for (auto &a : quick_fixes::refactoring_code_actions(
             *t, handle, TextRange{c.sel_start, c.sel_end}, ide::ImportFormat::Absolute))
      offered.push_back(std::move(a));

    std::vector<std::string> disabled;
    // Asked for by itself because its result can carry a reason for being disabled, which a plain
    // action has no field for. A disabled move goes into `disabled` and not into `offered`, so a
    // `refuse` directive doesn't match it.
    if (auto moved = quick_fixes::move_module_member_to_new_file_code_action(
            *t, handle, TextRange{c.sel_start, c.sel_end}, ide::ImportFormat::Absolute)) {
      if (moved->disabled_reason) {
        EXPECT_TRUE(moved->action.edits.empty()) << moved->action.title;
        disabled.push_back(moved->action.title + " -- " + *moved->disabled_reason);
      } else {
        // The action's new text uses line feeds, while a `crlf` case expects `\r\n`, so the edits
        // are adapted before any comparison.
        quick_fixes::adapt_line_endings(moved->action.edits);
        offered.push_back(std::move(moved->action));
      }
    }
    for (const std::string &d : c.disabled) {
      EXPECT_NE(std::find(disabled.begin(), disabled.end(), d), disabled.end())
          << file_.filename() << ": `" << d << "` not offered disabled";
    }

    std::string titles;
    for (const auto &a : offered) titles += "\n  " + a.title;
    // This covers each offered action, including those that no directive names.
    for (const auto &a : offered) check_exact(a);
    for (const std::string &r : c.refusals) {
      for (const auto &a : offered) {
        EXPECT_FALSE(a.title.rfind(r, 0) == 0)
            << file_.filename() << ": offered `" << a.title << "`, expected no `" << r << "`";
      }
    }
    for (const std::string &title : c.actions) {
      // `action` needs the whole title, unlike `refuse`, which matches a prefix. A missing title
      // is reported with the list of offered ones, and the next directive is still tried.
      auto it = std::find_if(offered.begin(), offered.end(),
                             [&](const auto &a) { return a.title == title; });
      if (it == offered.end()) {
        ADD_FAILURE() << file_.filename() << ": `" << title << "` not offered; offered:" << titles;
        continue;
      }
      std::map<std::string, std::vector<TextEdit>> by_module;
      for (const TextEdit &e : it->edits) {
        // The case file names modules by paths relative to the project root with forward slashes,
        // so the edits' absolute paths are brought to that form.
        std::string rel =
            e.module.path().as_path().lexically_relative(project_.root()).generic_string();
        by_module[rel].push_back(e);
      }
      // Each action starts from the `before` texts, so several `action` directives in one case
      // don't build on each other. A module is erased from `by_module` once compared, and what is
      // left over goes to the two loops below.
      for (const auto &[path, text] : c.before) {
        std::string result = text;
        if (auto m = by_module.find(path); m != by_module.end())
          result = apply_edits(text, m->second);
        std::string expected = c.after.count(path) ? c.after.at(path) : text;
        EXPECT_EQ(result, expected)
            << file_.filename() << ": " << path << " after `" << title << "`";
        by_module.erase(path);
      }
      for (const auto &[path, expected] : c.after) {
        auto m = by_module.find(path);
        if (m == by_module.end()) continue;
        // A new module has no earlier text, so its edits are applied to an empty string.
        EXPECT_EQ(apply_edits("", m->second), expected)
            << file_.filename() << ": new " << path << " after `" << title << "`";
        by_module.erase(m);
      }
      for (const auto &[path, edits] : by_module) {
        ADD_FAILURE() << file_.filename() << ": edit of a module not in the case: " << path;
      }
    }
  }

private:
  // Groups the ranges by module, because ranges in different modules can't overlap.
  void check_exact(const LocalRefactorCodeAction &a) {
    std::map<std::string, std::vector<TextRange>> ranges;
    for (const TextEdit &e : a.edits) {
      EXPECT_LE(e.range.start, e.range.end) << a.title;
      EXPECT_LE(e.range.end, e.module.contents().size())
          << file_.filename() << ": `" << a.title << "` edits past the end";
      ranges[e.module.path().as_path().string()].push_back(e.range);
    }
    for (auto &[path, rs] : ranges) {
      std::sort(rs.begin(), rs.end(), [](TextRange x, TextRange y) {
        // The end breaks ties so that an insert at 5 sorts before a replacement of [5, 8) and
        // passes as 5 <= 5. In the other order the test would be 8 <= 5 and fail.
        return std::pair(x.start, x.end) < std::pair(y.start, y.end);
      });
      for (size_t i = 1; i < rs.size(); ++i) {
        // In sorted order it is enough to compare neighbours. Ranges may touch: [3, 5) and [5, 8)
        // pass, [3, 6) and [5, 8) don't.
        EXPECT_LE(rs[i - 1].end, rs[i].start)
            << file_.filename() << ": `" << a.title << "` has overlapping edits";
      }
    }
  }

  fs::path file_;
  TestProject project_;
};

// Takes the `.py` files directly in the folder, without its subfolders. They are sorted because
// directory iteration has no fixed order. An unset variable gives an empty list, which the test
// below reports as a failure.
std::vector<fs::path> corpus_files() {
  const char *dir = std::getenv("TORVANE_QUICK_FIX_CORPUS");
  std::vector<fs::path> out;
  if (!dir) return out;
  for (const auto &e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".py") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(QuickFixCorpus, Folder) {
  std::vector<fs::path> files = corpus_files();
  ASSERT_FALSE(files.empty()) << "set TORVANE_QUICK_FIX_CORPUS to a folder of cases";
  for (const fs::path &f : files) {
    SCOPED_TRACE(f.filename().string());
    CorpusCase(f).run();
  }
}

} // namespace
} // namespace torvane::testing
