// Line ranges of statements that span several physical lines. A suppression comment can only
// end a physical line, so the comment that covers an error on an inner line of a multi-line
// string, of a backslash-continued statement or of an operator expression broken inside
// brackets sits on the construct's first or last line. The gathering reads the first two kinds
// (`ModuleRanges::continuation_ranges`); the suppression edit engine uses all three to decide
// where a new comment goes. Lines are 1-based; a range is (first line, last line).
//
// Also `compute_module_ranges`, what the engine's Ast step stores per module: the
// continuation ranges, the file-level suppressions of the header and the lines of file-level
// suppressions that stand after it.

#pragma once

#include "python_model/ignore.h"
#include "python_model/module.h"
#include "python_parser/ast.h"
#include "util/positions.h"

#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::error {

using LineRange = std::pair<LineNumber, LineNumber>;

// Per module: 1-based line ranges of multi-line strings and backslash continuations (sorted),
// the file-level suppressions and the lines of misplaced file-level suppressions.
struct ModuleRanges {
  std::vector<LineRange> continuation_ranges;
  std::vector<Suppression> file_suppressions;
  std::vector<LineNumber> misplaced_file_suppression_lines;
};

// The last of `sorted` ranges whose first line is at most `line`; null when there is none.
const LineRange *last_starting_at_or_before(std::span<const LineRange> sorted, LineNumber line);

// The ranges of the multi-line string, bytes, f- and t-string literals of every expression of
// every statement (not looking inside a multi-line literal); sorted.
std::vector<LineRange> module_string_ranges(const py::NodeList<py::Stmt> &body,
                                            const Module &module);

// The same ranges, found as far as they are asked about: `holds(line)` walks only the
// statements that start on the line or before it, which for the lines of a module's header is
// its first few statements.
class ModuleStringRanges {
public:
  ModuleStringRanges(const py::NodeList<py::Stmt> &body, const Module &module);
  ModuleStringRanges(const ModuleStringRanges &) = delete;
  ModuleStringRanges &operator=(const ModuleStringRanges &) = delete;
  ~ModuleStringRanges();

  // Whether a multi-line literal holds the line.
  bool holds(LineNumber line);
  // Every range, as `module_string_ranges` gives them.
  const std::vector<LineRange> &all();

private:
  struct Walk;
  void walk_through(LineNumber line);

  std::vector<LineRange> ranges_;
  std::unique_ptr<Walk> walk_;
  // The first statement not walked yet.
  uint32_t next_ = 0;
};

// `lines` are the physical lines without their breaks.
std::vector<LineRange>
sorted_backslash_continuation_ranges(std::span<const std::string_view> lines,
                                     std::span<const LineRange> string_ranges,
                                     const Ignore &ignore);

// Boolean, binary, conditional and comparison expressions that span lines, sorted and merged.
std::vector<LineRange> sorted_bracketed_continuation_ranges(const py::NodeList<py::Stmt> &body,
                                                            const Module &module);

// The physical lines of a text without their breaks.
std::vector<std::string_view> physical_lines(std::string_view text);

// The continuation ranges are only found for a module with a suppression comment: no one else
// reads them (a range only carries a suppression from one of its lines to the others).
ModuleRanges compute_module_ranges(const Module &module, const py::NodeList<py::Stmt> &body);

} // namespace torvane::error
