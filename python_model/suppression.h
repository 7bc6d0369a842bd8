// The grammar of suppression comments: which tools there are, how a comment segment such as
// "# type: ignore[attr]" or "# vask-fixme: reason" is read, and the configuration spellings
// of the two enumerations. Matching is case-sensitive and byte-exact; white space means
// Unicode White_Space. The per-module table built from these rules is `Ignore` (ignore.h).

#pragma once

#include "util/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// The tools whose suppression comments configuration may honour, in declaration order.
enum class Tool : uint8_t { Type, Torvane, Pyright, Mypy, Ty, Vask, Zuban };

inline constexpr std::array<Tool, 7> kAllTools = {
    Tool::Type, Tool::Torvane, Tool::Pyright, Tool::Mypy, Tool::Ty, Tool::Vask, Tool::Zuban};

// "type", "torvane", ...: the spelling in comments, configuration, JSON and the command line.
std::string_view tool_spelling(Tool tool);
// "Type", "Torvane", ...: the debug form.
std::string_view tool_debug_name(Tool tool);
// Help text of the `--enabled-ignores` value.
std::string_view tool_help(Tool tool);
// Exact lower-case spellings only; otherwise "unknown variant `{}`, expected one of ...".
Result<Tool> tool_from_str(std::string_view text);

// What a "# type: ignore" with foreign codes does; value for value a `SuppressionEffect`.
enum class TypeIgnoreUnknownTagBehavior : uint8_t { NoEffect, DowngradeToWarning, Suppress };

inline constexpr std::array<TypeIgnoreUnknownTagBehavior, 3> kAllUnknownTagBehaviors = {
    TypeIgnoreUnknownTagBehavior::NoEffect, TypeIgnoreUnknownTagBehavior::DowngradeToWarning,
    TypeIgnoreUnknownTagBehavior::Suppress};

std::string_view unknown_tag_behavior_spelling(TypeIgnoreUnknownTagBehavior b);
std::string_view unknown_tag_behavior_debug_name(TypeIgnoreUnknownTagBehavior b);
std::string_view unknown_tag_behavior_help(TypeIgnoreUnknownTagBehavior b);
Result<TypeIgnoreUnknownTagBehavior> unknown_tag_behavior_from_str(std::string_view text);

// What the suppressions of a line do to an error; ordered, stronger is greater.
enum class SuppressionEffect : uint8_t { NoEffect, DowngradeToWarning, Suppress };

inline SuppressionEffect to_effect(TypeIgnoreUnknownTagBehavior b) {
  return static_cast<SuppressionEffect>(static_cast<uint8_t>(b));
}

// One physical line: where it starts, where its content ends (its break, or the end of the
// text) and where the next line starts.
struct PhysicalLine {
  uint32_t start = 0;
  uint32_t content_end = 0;
  uint32_t next_start = 0;
  friend bool operator==(const PhysicalLine &, const PhysicalLine &) = default;
};

// Breaks are LF, CR LF and lone CR; no empty line follows a final break; an empty text has no
// lines.
std::vector<PhysicalLine> physical_line_ranges(std::string_view text);

// A cursor over the rest of one comment segment; operations consume from the front.
class Lexer {
public:
  explicit Lexer(std::string_view text) : rest_(text) {}

  std::string_view rest() const { return rest_; }
  bool empty() const { return rest_.empty(); }

  // If the text begins with a tool spelling and a colon (no space between), consumes both
  // and returns the tool; otherwise consumes nothing.
  std::optional<Tool> starts_with_tool();
  // Consumes `word` if the text begins with it.
  bool eat(std::string_view word);
  // Skips Unicode white space; returns whether any was skipped.
  bool skip_whitespace();

private:
  std::string_view rest_;
};

// Splits a bracket body at ",", trims each piece and keeps every piece, empty ones included.
std::vector<std::string> parse_error_codes(std::string_view body);

struct IgnoreErrorsBody {
  std::vector<std::string> codes;
  std::string_view rest;
};

// Reads "ignore-errors" with optional "[codes]" (empty codes dropped) from a cursor placed
// after a tool's colon and its white space. Nothing when the keyword is missing or a bracket
// is unclosed.
std::optional<IgnoreErrorsBody> parse_ignore_errors_body(Lexer &lexer);

// One suppression read from one segment of a comment.
struct ParsedSuppression {
  Tool tool;
  std::vector<std::string> codes;
};

// Reads one comment segment, from its "#" up to the next "#" or the end of the line's
// content. At most one suppression per segment.
std::optional<ParsedSuppression> parse_suppression_segment(std::string_view segment);

} // namespace torvane
