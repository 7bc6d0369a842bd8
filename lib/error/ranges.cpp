#include "lib/error/ranges.h"

#include "lib/error/internal/text.h"
#include "python_parser/visitor.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace torvane::error {

namespace {

bool is_string_kind(py::ExprKind k) {
  return k == py::ExprKind::StringLiteral || k == py::ExprKind::BytesLiteral ||
         k == py::ExprKind::FString || k == py::ExprKind::TString;
}

bool is_operator_kind(py::ExprKind k) {
  return k == py::ExprKind::BoolOp || k == py::ExprKind::BinOp || k == py::ExprKind::If ||
         k == py::ExprKind::Compare;
}

// The last range whose first line is at most `line`, when it also holds `line`.
bool inside(std::span<const LineRange> sorted, LineNumber line) {
  const LineRange *r = last_starting_at_or_before(sorted, line);
  return r != nullptr && line <= r->second;
}

class BracketCollector : public py::Visitor {
public:
  explicit BracketCollector(const Module &m) : module_(m) {}
  void visit_expr(const py::Expr &e) override {
    if (is_operator_kind(e.kind())) {
      DisplayRange r = module_.display_range(e.range());
      if (r.start.line != r.end.line) ranges.push_back({r.start.line, r.end.line});
    }
    walk_expr(e);
  }
  std::vector<LineRange> ranges;

private:
  const Module &module_;
};

// One comment of the header scan: "#" and what follows, trimmed.
struct HeaderComment {
  std::string_view text; // after the "#", leading white space removed
  size_t offset;         // of the "#" within the line
  size_t end;            // end of the comment within the line
};

} // namespace

const LineRange *last_starting_at_or_before(std::span<const LineRange> sorted, LineNumber line) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), line,
                             [](LineNumber l, const LineRange &r) { return l < r.first; });
  if (it == sorted.begin()) return nullptr;
  return &*(it - 1);
}

// Outside the unnamed namespace: `ModuleStringRanges` holds one.
namespace ranges_detail {

// Finds the multi-line literals of expressions visited mostly in text order. An expression
// with no line start inside it holds none, so its operands are not visited; the line of the
// last expression is kept, as the next one nearly always starts on it or the line after.
class StringRangeWalk {
public:
  StringRangeWalk(const Module &module, std::vector<LineRange> &out)
      : module_(module), starts_(module.lined_buffer().line_index().line_starts()), out_(out) {}

  void visit(const py::Expr &expr) {
    const py::TextRange r = expr.range();
    const TextSize next = next_line_start(r.start);
    // The two ends sit on different lines only when a line starts inside the literal or right
    // after it.
    if (next == kNoLine || next > r.end) return;
    if (is_string_kind(expr.kind())) {
      LineNumber a = module_.lined_buffer().line_of(r.start);
      LineNumber b = module_.lined_buffer().line_of(r.end);
      if (a != b) {
        out_.push_back({a, b});
        return;
      }
    }
    py::recurse(expr, [&](const py::Expr &sub) { visit(sub); });
  }

private:
  static constexpr TextSize kNoLine = std::numeric_limits<TextSize>::max();

  // The first line start after `at`, or `kNoLine`.
  TextSize next_line_start(TextSize at) {
    const size_t n = starts_.size();
    for (size_t k = line_; k < n && k <= line_ + 1; ++k) {
      if (starts_[k] <= at && (k + 1 == n || at < starts_[k + 1])) {
        line_ = k;
        return k + 1 == n ? kNoLine : starts_[k + 1];
      }
    }
    auto next = std::upper_bound(starts_.begin(), starts_.end(), at);
    line_ = next == starts_.begin() ? 0 : static_cast<size_t>(next - starts_.begin()) - 1;
    return next == starts_.end() ? kNoLine : *next;
  }

  const Module &module_;
  const std::vector<TextSize> &starts_;
  std::vector<LineRange> &out_;
  size_t line_ = 0;
};

} // namespace ranges_detail
using ranges_detail::StringRangeWalk;

std::vector<LineRange> module_string_ranges(const py::NodeList<py::Stmt> &body,
                                            const Module &module) {
  std::vector<LineRange> out;
  StringRangeWalk walk(module, out);
  for (const py::Stmt &s : body) py::recurse_exprs(s, [&](const py::Expr &e) { walk.visit(e); });
  std::sort(out.begin(), out.end());
  return out;
}

// The walk as far as it is needed: the statements are walked in order, each once, only as far
// as the lines asked about. Statements are disjoint and in text order, so the literals of one
// statement all sort before those of the next, and sorting each statement's own keeps the list
// sorted as a whole.
struct ModuleStringRanges::Walk {
  Walk(const py::NodeList<py::Stmt> &body, const Module &module, std::vector<LineRange> &out)
      : body(body), module(module), visit(module, out) {}
  const py::NodeList<py::Stmt> &body;
  const Module &module;
  StringRangeWalk visit;
};

ModuleStringRanges::ModuleStringRanges(const py::NodeList<py::Stmt> &body, const Module &module)
    : walk_(std::make_unique<Walk>(body, module, ranges_)) {}

ModuleStringRanges::~ModuleStringRanges() = default;

void ModuleStringRanges::walk_through(LineNumber line) {
  const py::NodeList<py::Stmt> &body = walk_->body;
  const LinedBuffer &buffer = walk_->module.lined_buffer();
  while (next_ < body.size()) {
    const py::Stmt &s = body[next_];
    if (buffer.line_of(s.range().start) > line) return;
    const size_t before = ranges_.size();
    py::recurse_exprs(s, [&](const py::Expr &e) { walk_->visit.visit(e); });
    std::sort(ranges_.begin() + static_cast<std::ptrdiff_t>(before), ranges_.end());
    ++next_;
  }
}

bool ModuleStringRanges::holds(LineNumber line) {
  walk_through(line);
  return inside(ranges_, line);
}

const std::vector<LineRange> &ModuleStringRanges::all() {
  walk_through(LineNumber(std::numeric_limits<uint32_t>::max()));
  return ranges_;
}

std::vector<std::string_view> physical_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for (const PhysicalLine &l : physical_line_ranges(text))
    out.push_back(text.substr(l.start, l.content_end - l.start));
  return out;
}

namespace {

// The backslash continuations of `lines` (indexed by line from 0, each line without its
// break); `next_candidate(i)` is the first line from `i` on that holds a backslash
// (`lines.size()` when none does), as only such a line can end its code with one.
template <class Lines, class NextCandidate>
std::vector<LineRange> backslash_ranges(const Lines &lines,
                                        std::span<const LineRange> string_ranges,
                                        const Ignore &ignore, NextCandidate next_candidate) {
  std::vector<LineRange> out;
  auto code_part = [&](size_t i) {
    std::string_view line = lines[i];
    if (auto start = ignore.comment_start(LineNumber(static_cast<uint32_t>(i + 1))))
      line = line.substr(0, std::min(*start, line.size()));
    return error_internal::trim_end(line);
  };
  size_t n = lines.size();
  size_t i = 0;
  while (i < n) {
    i = next_candidate(i);
    if (i >= n) break;
    LineNumber number(static_cast<uint32_t>(i + 1));
    std::string_view code = code_part(i);
    if (inside(string_ranges, number) || !code.ends_with('\\')) {
      ++i;
      continue;
    }
    size_t j = i;
    size_t last = n;
    for (; j < n; ++j) {
      LineNumber jn(static_cast<uint32_t>(j + 1));
      auto comment = ignore.comment_start(jn);
      std::string_view cj = code_part(j);
      if ((comment && *comment == 0) || lines[j].empty() || cj.empty() || !cj.ends_with('\\') ||
          inside(string_ranges, jn)) {
        last = j + 1;
        break;
      }
    }
    out.push_back({number, LineNumber(static_cast<uint32_t>(last))});
    i = last;
  }
  return out;
}

} // namespace

std::vector<LineRange>
sorted_backslash_continuation_ranges(std::span<const std::string_view> lines,
                                     std::span<const LineRange> string_ranges,
                                     const Ignore &ignore) {
  return backslash_ranges(lines, string_ranges, ignore, [&](size_t i) {
    while (i < lines.size() && lines[i].find('\\') == std::string_view::npos) ++i;
    return i;
  });
}

std::vector<LineRange> sorted_bracketed_continuation_ranges(const py::NodeList<py::Stmt> &body,
                                                            const Module &module) {
  BracketCollector c(module);
  c.visit_body(body);
  std::sort(c.ranges.begin(), c.ranges.end());
  std::vector<LineRange> merged;
  for (const LineRange &r : c.ranges) {
    if (merged.empty() || r.first > merged.back().second)
      merged.push_back(r);
    else
      merged.back().second = std::max(merged.back().second, r.second);
  }
  return merged;
}

namespace {

// `physical_lines` of the module's text, each read when asked for from the line starts its
// buffer already holds: only the lines of the header, of comments and of backslashes are read.
class ModuleLines {
public:
  explicit ModuleLines(const Module &module)
      : text_(module.contents()), starts_(module.lined_buffer().line_index().line_starts()),
        // A text ending in a break has no line after it.
        size_(static_cast<size_t>(std::lower_bound(starts_.begin(), starts_.end(), text_.size()) -
                                  starts_.begin())) {}

  size_t size() const { return size_; }
  // Where line `k` starts in the text.
  size_t start(size_t k) const { return starts_[k]; }
  std::string_view operator[](size_t k) const {
    const size_t begin = starts_[k];
    size_t end = text_.size();
    // A line with a next one ends in its break: "\n", "\r\n" or "\r", which is dropped.
    if (k + 1 < starts_.size()) {
      end = starts_[k + 1] - 1;
      if (text_[end] == '\n' && end > begin && text_[end - 1] == '\r') --end;
    }
    return text_.substr(begin, end - begin);
  }

private:
  std::string_view text_;
  const std::vector<TextSize> &starts_;
  size_t size_;
};

} // namespace

ModuleRanges compute_module_ranges(const Module &module, const py::NodeList<py::Stmt> &body) {
  ModuleRanges out;
  const Ignore &ignore = module.ignore();
  // Without a comment there is no header suppression, nothing misplaced and no suppression to
  // carry: most of the modules a check reads (stubs, a library's own files) have none.
  if (ignore.comments().empty()) return out;
  const ModuleLines lines(module);
  ModuleStringRanges strings(body, module);
  if (!ignore.ignores().empty()) {
    out.continuation_ranges = strings.all();
    // The lines are views of the module's text from its line starts: one search of the text
    // finds the next line holding a backslash, skipping the lines in between at once.
    const std::string_view contents = module.contents();
    const std::vector<TextSize> &starts = module.lined_buffer().line_index().line_starts();
    std::vector<LineRange> backslash =
        backslash_ranges(lines, strings.all(), ignore, [&](size_t i) -> size_t {
          if (i >= lines.size()) return lines.size();
          const size_t from = lines.start(i);
          const void *hit = std::memchr(contents.data() + from, '\\', contents.size() - from);
          if (hit == nullptr) return lines.size();
          const auto at = static_cast<TextSize>(static_cast<const char *>(hit) - contents.data());
          return static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) -
                                     starts.begin()) -
                 1;
        });
    out.continuation_ranges.insert(out.continuation_ranges.end(), backslash.begin(),
                                   backslash.end());
    std::sort(out.continuation_ranges.begin(), out.continuation_ranges.end());
  }

  auto comment_of = [&](size_t i) -> std::optional<HeaderComment> {
    auto start = ignore.comment_start(LineNumber(static_cast<uint32_t>(i + 1)));
    if (!start || *start >= lines[i].size()) return std::nullopt;
    std::string_view c = lines[i].substr(*start + 1);
    std::string_view trimmed = error_internal::trim_end(c);
    return HeaderComment{error_internal::trim_start(trimmed), *start, *start + 1 + trimmed.size()};
  };
  auto record = [](Tool tool, std::vector<std::string> codes, size_t line, const HeaderComment &c) {
    return Suppression{tool, std::move(codes), LineNumber(static_cast<uint32_t>(line + 1)),
                       c.offset, c.end};
  };
  // "tool: ignore-errors[codes]" and nothing else.
  auto ignore_errors =
      [](const HeaderComment &c) -> std::optional<std::pair<Tool, std::vector<std::string>>> {
    Lexer lex(c.text);
    auto tool = lex.starts_with_tool();
    if (!tool) return std::nullopt;
    lex.skip_whitespace();
    auto body = parse_ignore_errors_body(lex);
    if (!body) return std::nullopt;
    if (!error_internal::is_blank(body->rest)) return std::nullopt;
    return std::make_pair(*tool, std::move(body->codes));
  };

  bool docstring_seen = false;
  // A bare "tool: ignore" waiting for the blank or comment line that confirms it.
  bool pending = false;
  Tool pending_tool = Tool::Torvane;
  size_t pending_line = 0;
  HeaderComment pending_comment{};
  size_t header_end = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    LineNumber number(static_cast<uint32_t>(i + 1));
    // A multi-line docstring counts as seen from its first line on, as a one-line one does: a
    // bare "tool: ignore" below either is no longer at the top of the file.
    if (strings.holds(number)) {
      docstring_seen = true;
      continue;
    }
    std::string_view line = error_internal::trim(lines[i]);
    if (line.starts_with("\"\"\"") || line.starts_with("'''")) {
      docstring_seen = true;
      continue;
    }
    auto comment = comment_of(i);
    bool comment_only = comment && error_internal::is_blank(lines[i].substr(0, comment->offset));
    if (!line.empty() && !comment_only) {
      header_end = i;
      break;
    }
    // A blank or comment line confirms a bare "tool: ignore" seen before it.
    if (pending) {
      out.file_suppressions.push_back(record(pending_tool, {}, pending_line, pending_comment));
      pending = false;
    }
    if (!comment) continue;
    if (comment->text.starts_with("vask-ignore-all-errors")) {
      out.file_suppressions.push_back(record(Tool::Vask, {}, i, *comment));
      continue;
    }
    if (auto found = ignore_errors(*comment)) {
      auto [tool, codes] = std::move(*found);
      if (tool != Tool::Torvane && !codes.empty()) continue;
      out.file_suppressions.push_back(record(tool, std::move(codes), i, *comment));
      continue;
    }
    Lexer lex(comment->text);
    if (auto tool = lex.starts_with_tool(); tool && !docstring_seen) {
      lex.skip_whitespace();
      // Another comment may follow the directive: "# type: ignore # reason".
      std::string_view rest = lex.rest();
      std::string_view after = rest.starts_with("ignore") ? rest.substr(6) : "x";
      if (after.empty() || error_internal::trim_start(after).starts_with('#')) {
        pending = true;
        pending_tool = *tool;
        pending_line = i;
        pending_comment = *comment;
      }
    }
  }
  // Only a comment line of this program's own file-level form can be misplaced: a trailing
  // comment or another tool's directive is not one. The comment table already lists the lines
  // holding a comment, so the lines below the header are not read one by one.
  const std::string_view text = module.contents();
  const std::vector<TextSize> &line_starts = module.lined_buffer().line_index().line_starts();
  for (const auto &[number, comment_entry] : ignore.comments()) {
    const size_t i = number.get() - 1;
    if (i < header_end || i >= lines.size()) continue;
    // Only a comment that names this checker can be one: the rest of its line, from the "#"
    // on, is searched once for the name before the line is read and trimmed.
    const size_t from = std::min<size_t>(lines.start(i) + comment_entry.offset, text.size());
    const size_t to = i + 1 < line_starts.size() ? line_starts[i + 1] : text.size();
    if (text.substr(from, to - std::min(from, to)).find("torvane:") == std::string_view::npos)
      continue;
    // Trimming the end cannot uncover a "#" at the start.
    if (!error_internal::trim_start(lines[i]).starts_with('#')) continue;
    auto comment = comment_of(i);
    if (!comment || !error_internal::is_blank(lines[i].substr(0, comment->offset))) continue;
    Lexer lex(comment->text);
    if (lex.starts_with_tool() != Tool::Torvane) continue;
    lex.skip_whitespace();
    auto body = parse_ignore_errors_body(lex);
    if (!body) continue;
    std::string_view rest = error_internal::trim_start(body->rest);
    // The literals are walked last, for the few lines that would be misplaced suppressions.
    if ((rest.empty() || rest.starts_with('#')) && !strings.holds(number))
      out.misplaced_file_suppression_lines.push_back(number);
  }
  // The table lists its lines in ascending order when built from a parse; sorting keeps the
  // answer ordered whatever order it was filled in.
  std::sort(out.misplaced_file_suppression_lines.begin(),
            out.misplaced_file_suppression_lines.end());
  return out;
}

} // namespace torvane::error
