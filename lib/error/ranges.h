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

ModuleRanges compute_module_ranges(const Module &module, const py::NodeList<py::Stmt> &body);

} // namespace torvane::error
