// A module's suppression table: for every line, the suppression comments that apply to it,
// and for every physical line holding a comment, where that comment starts. A suppression
// that follows code applies to its own line; one on a comment-only line is carried to the
// next line that has no comment or has code before its comment. The table is built either
// from the text (running the tokenizer) or from the token list of the module's parse; both
// give equal tables. Also the effect of a line's suppressions on an error and the edit that
// removes an unused suppression or some of its codes.

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/suppression.h"
#include "python_parser/parse_error.h"
#include "python_parser/text_size.h"
#include "python_parser/token.h"
#include "util/positions.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// The comment token of one physical line.
struct Comment {
  py::TextRange range;
  // Offset of its "#" from the start of its physical line.
  size_t offset = 0;

  friend bool operator==(const Comment &, const Comment &) = default;
  std::string debug() const;
};

struct SuppressionEdit {
  Tool tool;
  py::TextRange range;
  // The text the range holds now (the suppression's segment).
  std::string expected;
  // Empty when the whole suppression goes.
  std::string replacement;

  friend bool operator==(const SuppressionEdit &, const SuppressionEdit &) = default;
  std::string debug() const;
};

struct Suppression {
  Tool tool;
  // The bracketed codes, trimmed, in written order; empty for a blanket suppression.
  std::vector<std::string> kind;
  // The line the comment is written on (not necessarily the line it applies to).
  LineNumber comment_line{1};
  // Offsets within that line of its "#" and of the end of its segment.
  size_t comment_offset = 0;
  size_t comment_end_offset = 0;

  friend bool operator==(const Suppression &, const Suppression &) = default;
  std::string debug() const;

  // What this suppression does to an error named `code`.
  SuppressionEffect effect(std::string_view code, TypeIgnoreUnknownTagBehavior behavior) const;
  // The edit removing the whole suppression (`drop` null) or only the codes in `drop`. Offsets
  // outside the line, a partial edit of a suppression without "[", or dropping every code
  // are broken invariants.
  SuppressionEdit removal_edit(const LinedBuffer &buffer,
                               const SmallSet<std::string> *drop = nullptr) const;
};

// All seven tools, in declaration order.
SmallSet<Tool> all_tools();

class Ignore {
public:
  Ignore() = default;

  // Runs the tokenizer over the whole text, in the mode the text is parsed in. A notebook's
  // escape commands may hold a `#` that module mode would read as a comment (`%magic a#b`),
  // so tokenizing a notebook in module mode could disagree with its parse.
  static Ignore new_(std::string_view text, py::Mode mode = py::Mode::Module);
  // From the token list of the module's parse.
  static Ignore from_tokens(std::string_view text, std::span<const py::Token> tokens);
  // The same with the text's line index at hand.
  static Ignore from_tokens(std::string_view text, const LineIndex &lines,
                            std::span<const py::Token> tokens);
  // Completes a table from the comments collected per physical line (in ascending order).
  static Ignore parse(std::string_view text, const LineIndex &lines,
                      SmallMap<LineNumber, Comment> comments);

  const SmallMap<LineNumber, std::vector<Suppression>> &ignores() const { return ignores_; }
  const SmallMap<LineNumber, Comment> &comments() const { return comments_; }

  // The offset within `line` of its comment's "#", if the line has a comment.
  std::optional<size_t> comment_start(LineNumber line) const;

  // The strongest effect of the enabled suppressions that apply to `line`.
  SuppressionEffect suppression_effect(LineNumber line, std::string_view code,
                                       const SmallSet<Tool> &enabled,
                                       TypeIgnoreUnknownTagBehavior behavior) const;
  // Whether the suppressions applying to `line` silence an error named `code` that spans
  // `first` to `last` (an unknown tag silences here).
  bool is_ignored_by_suppression_line(LineNumber line, LineNumber first, LineNumber last,
                                      std::string_view code, const SmallSet<Tool> &enabled) const;

  friend bool operator==(const Ignore &a, const Ignore &b) {
    return a.ignores_ == b.ignores_ && a.comments_ == b.comments_;
  }
  std::string debug() const;

private:
  SmallMap<LineNumber, std::vector<Suppression>> ignores_;
  SmallMap<LineNumber, Comment> comments_;
};

} // namespace torvane
