// What a `match` case pattern narrows (`MatchSubject`) and what it establishes when it
// matches (`PatternNarrowOps`). `BindingsBuilder::bind_pattern` (pattern.cpp) walks a pattern,
// defines its captures, records how each structural part reads its value from the matched
// value, and returns the narrowing; the `match` statement applies and negates it.

#pragma once

#include "lib/binding/narrow.h"

#include <optional>
#include <utility>
#include <vector>

namespace torvane::binding {

struct PatternNarrowOps {
  // Holds when the pattern matches; the subject's entry is negated for later cases.
  NarrowOps narrow_ops;
  // Holds when the pattern matches; never negated.
  NarrowOps match_only_ops;
  // Narrows a subject that is an expression without narrowing subject, or a tuple display.
  std::optional<std::pair<NarrowOp, TextRange>> subject_op;

  // Conjoins `op` into `subject_op` (a two-part And; ranges covered).
  void and_subject(std::optional<std::pair<NarrowOp, TextRange>> op);
  // Conjoins a sub-pattern's result.
  void merge(PatternNarrowOps r);
};

struct MatchSubject {
  enum class Kind : uint8_t { NoSubject, Subject, Expr, Tuple };
  Kind kind = Kind::NoSubject;
  NarrowingSubject subject;                              // Subject
  TextRange range;                                       // Expr
  std::vector<std::optional<NarrowingSubject>> elements; // Tuple

  static MatchSubject none() { return MatchSubject{}; }
  static MatchSubject of(NarrowingSubject s) {
    MatchSubject m;
    m.kind = Kind::Subject;
    m.subject = std::move(s);
    return m;
  }
  bool is_subject() const { return kind == Kind::Subject; }
  bool is_expr_or_tuple() const { return kind == Kind::Expr || kind == Kind::Tuple; }

  // The narrowing of `op` applied to this subject.
  PatternNarrowOps subject_narrow_op(NarrowOp op, TextRange range) const;
};

} // namespace torvane::binding
