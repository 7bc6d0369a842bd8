// mypy's `exclude` is one regular expression; project excludes are globs. The conversion is an
// approximation: the expression is parsed into a normalised syntax tree, `RegexConverter` walks
// it into the small `Ir` form (literal text, concatenations, alternations), `Ir::into_strings`
// expands one string per alternative, and each string becomes a glob matching at any depth.
// Literal text survives, "." stays a dot, a repetition becomes "*", a class a glob set; anchors
// decide where the glob may match.
//
// The parser is our own because the output depends on its normal form (adjacent characters
// merged into one literal, nested concatenations and alternations flattened, an alternation of
// single characters or classes made one class, a common leading run of an alternation's
// concatenations factored out, "." the class of every character, letters under `(?i)` the class
// of their case variants); it reads the usual syntax: groups (capturing, `(?:...)`, named),
// alternation, classes with ranges, negation, escapes and POSIX names, repetition (`*`, `+`,
// `?`, counted, lazy), anchors and word boundaries, and the flags `i`, `x`, `s`, `m`, `U`.

#pragma once

#include "util/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::migration {

// A node of the normalised syntax tree.
struct RegexNode {
  enum class Kind : uint8_t { Empty, Literal, Class, Look, Repetition, Group, Concat, Alternation };
  Kind kind = Kind::Empty;
  // Literal: the text (UTF-8).
  std::string literal;
  // Class: sorted, disjoint, non-adjacent inclusive code point ranges.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  // Repetition and Group: one child; Concat and Alternation: the parts.
  std::vector<std::unique_ptr<RegexNode>> children;

  friend bool operator==(const RegexNode &a, const RegexNode &b);
};

// Parses with "." matching every character; the error names what is wrong and where.
Result<std::unique_ptr<RegexNode>> parse_regex(std::string_view pattern);

struct Ir {
  enum class Kind : uint8_t { Literal, Concat, Alternation };
  Kind kind = Kind::Literal;
  std::string text;
  std::vector<Ir> parts;

  // One string per alternative (a concatenation multiplies out, first part first).
  std::vector<std::string> into_strings() &&;
};

class RegexConverter {
public:
  // Walks the tree depth first, children in order.
  void walk(const RegexNode &node);
  void visit_pre(const RegexNode &node);
  void visit_post(const RegexNode &node);
  void push_ir(Ir ir);
  std::vector<Ir> &stack() { return stack_; }
  // What the globs cannot keep of the expression, each said once.
  const std::vector<std::string> &notes() const { return notes_; }

private:
  void note(std::string text);
  std::vector<std::string> notes_;
  // The repetition being passed over (identity: no node contains an equal one).
  const RegexNode *skip_ = nullptr;
  std::vector<Ir> stack_;
};

// The glob patterns (still to be compiled) of a mypy `exclude` expression, one per expanded
// string, as mypy reads it: unanchored at the start the match may begin inside a name
// ("**/*" in front; "**/" where the text starts with "/"), `^` roots it at the configuration's
// directory, and without `$` "*" follows unless the text ends with "/" or ".py". A character
// class becomes a glob set, `x?` the alternatives with and without `x`; what a glob cannot say
// (other repetitions, which become "*"; classes a set cannot write) is named in `notes`.
struct ExcludePatterns {
  std::vector<std::string> patterns;
  std::vector<std::string> notes;
};
Result<ExcludePatterns> exclude_regex_to_patterns(std::string_view expression);

} // namespace torvane::migration
