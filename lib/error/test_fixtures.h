// Shared fixtures of the lib/error tests: modules and a table of diagnostics over several
// files, kinds and severities, with multi-line ranges, non-ASCII text and a notebook.

#pragma once

#include "lib/error/collector.h"
#include "util/testing/marked_text.h"

#include <deque>
#include <ostream>

namespace torvane {
// Failed expectations name kinds as users know them.
inline void PrintTo(ErrorKind kind, std::ostream *os) { *os << to_name(kind); }
} // namespace torvane

namespace torvane::error::testing {

// A source text with ⟦marked⟧ spans and their byte ranges.
using Marked = ::torvane::testing::MarkedText<py::TextRange>;

// Builds a module around text held in memory; `path` and `name` only label it, so tests can use
// paths such as `/w/proj/src/a.py`.
inline Module make_module(std::string path, std::string text, std::string name = "m") {
  return Module::new_(ModuleName::from_str(name), ModulePath::filesystem(path),
                      std::make_shared<const std::string>(std::move(text)));
}

// Each string becomes one code cell, in the order given. Building the notebook can fail, so the
// result is checked before its value is moved out.
inline Module make_notebook(std::string path, std::vector<std::string> cells) {
  std::vector<NotebookCell> cs;
  for (auto &c : cells)
    cs.push_back(NotebookCell{CellKind::Code, std::move(c), std::nullopt, nullptr});
  auto nb = Notebook::from_cells(std::move(cs));
  TORVANE_CHECK(nb.ok(), "notebook");
  return Module::new_notebook(ModuleName::from_str("nb"), ModulePath::filesystem(path),
                              std::make_shared<const Notebook>(std::move(nb).value()));
}

// The byte range of the `nth` occurrence of `needle` in the module text.
inline py::TextRange find(const Module &m, std::string_view needle, size_t nth = 0) {
  return ::torvane::testing::find_range<py::TextRange>(m.contents(), needle, nth);
}

// The modules are initialised before the constructor body runs, which lets it look up ranges in
// them by text rather than by fixed offsets. Changing a module's text can therefore shift or break
// those lookups.
struct Table {
  Module a = make_module("/w/proj/src/a.py",
                         "def f(x: int) -> str:\n"
                         "    return x  # é\n"
                         "y = (1 +\n"
                         "     \"s\")\n",
                         "src.a");
  Module b = make_module("/w/proj/src/b.py", "import os\nz: int = 'ü'\n", "src.b");
  Module out = make_module("/elsewhere/c.py", "x: int = \"%,:\"\n", "c");
  Module nb = make_notebook("/w/proj/nb.ipynb", {"a = 1\n", "b = 2\nc = a + b\n"});
  // `records` points into this container. A deque keeps its elements in place when more are
  // appended at the end, whereas a vector could reallocate and leave earlier pointers dangling. A
  // copied Table would still point at the errors of its source.
  std::deque<Error> errors;
  std::vector<CollectedDiagnostic> records;

  Table() {
    // `nth` counts from zero: occurrence 0 of `x` is the parameter, 1 is the one in `return x`.
    Error e1 = Error::new_(a, find(a, "x", 1), "Returned type `int` is not assignable to `str`",
                           {"Expected `str`", "got `int`"}, ErrorKind::BadReturn);
    e1.add_secondary_annotation({find(a, "str"), "declared here"});
    add(std::move(e1), Severity::Error, BaselineStatus::Unmatched);
    TextSize start = find(a, "(1").start;
    add(Error::new_(a, {start, find(a, "\")").end}, "`+` is not supported between `int` and `str`",
                    {}, ErrorKind::UnsupportedOperation),
        Severity::Warn, BaselineStatus::Unmatched);
    add(Error::new_(b, find(b, "os"), "Import `os` is unused — remove it", {},
                    ErrorKind::UnusedImport),
        Severity::Info, BaselineStatus::Unmatched);
    // Ranges count bytes: `ü` takes two in UTF-8, so this three-character literal spans four
    // bytes, 19 to 23.
    add(Error::new_(b, find(b, "'ü'"), "`Literal['ü']` is not assignable to `int`", {},
                    ErrorKind::BadAssignment),
        Severity::Error, BaselineStatus::Matched);
    add(Error::new_(b, find(b, "z"), "hidden", {}, ErrorKind::BadAssignment), Severity::Ignore,
        BaselineStatus::Unmatched);
    // The message mixes quotes, markup characters, a CRLF break and a percent sign, and `]]>`
    // would end an XML CDATA section.
    add(Error::new_(out, find(out, "\"%,:\""), "Bad \"quote\" <x> & 'y'\r\n100%", {"]]> here"},
                    ErrorKind::BadAssignment),
        Severity::Hint, BaselineStatus::Unmatched);
    add(Error::new_(nb, find(nb, "a + b"), "`+` is odd", {}, ErrorKind::UnsupportedOperation),
        Severity::Warn, BaselineStatus::Unmatched);
  }

  // The error is stored first, because the record needs the address of the stored element, not of
  // the parameter. Both containers grow together, so equal indexes match.
  void add(Error e, Severity s, BaselineStatus st) {
    errors.push_back(std::move(e));
    records.push_back(CollectedDiagnostic{&errors.back(), s, st});
  }
};

} // namespace torvane::error::testing
