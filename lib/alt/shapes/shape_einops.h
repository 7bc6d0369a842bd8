// Einops patterns (`b (h w) c -> b h w c`) for `rearrange`, `reduce` and `repeat`: each side
// parsed into groups of axes, the pattern validated by the rules of its operation, and
// evaluated against an input shape and the axis lengths given by keyword, splitting input
// compositions by division and composing output axes by multiplication.

#pragma once

#include "lib/alt/shapes/shape_broadcast.h"
#include "types/all.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace torvane::shapes {

enum class EinopsOperation : uint8_t { Rearrange, Reduce, Repeat };
std::string_view einops_operation_name(EinopsOperation op);

struct EinopsAxis {
  enum class Kind : uint8_t { Named, Anonymous, Ellipsis, ComposedEllipsis };
  Kind kind = Kind::Named;
  std::string name; // Named
  int64_t size = 0; // Anonymous
};

struct EinopsExpression {
  std::vector<std::vector<EinopsAxis>> groups;
  std::set<std::string> names;
  bool has_ellipsis = false;
  bool has_anonymous_axis = false;
};

struct EinopsPattern {
  EinopsExpression input;
  EinopsExpression output;
  EinopsOperation operation = EinopsOperation::Rearrange;
};

struct EinopsAxisLengths {
  std::map<std::string, Int> lengths;
  std::set<std::string> optional;
  bool open = false;
};

struct EinopsPatternError {
  enum class Kind : uint8_t {
    ArrowCount,
    UnknownCharacter,
    InvalidAxis,
    DuplicateAxis,
    NestedComposition,
    UnbalancedParentheses,
    MultipleEllipses,
    EllipsisInInputComposition,
    OutputEllipsisWithoutInput,
    UnsupportedAnonymousAxis,
    NonPositiveAnonymousAxis,
    AxesNotOnBothSides,
  };
  Kind kind;
  std::string text; // character, token or axis name
  int64_t value = 0;
  std::string message(EinopsOperation op) const;
};

std::string einops_unsupported_message(EinopsOperation op);

// The text before and after the one `->`, or the number of arrows when there is not exactly
// one.
std::variant<std::pair<std::string_view, std::string_view>, size_t>
split_einops_arrow(std::string_view text);
bool valid_einops_axis(std::string_view token);
std::variant<EinopsExpression, EinopsPatternError> parse_einops_expression(std::string_view text,
                                                                           bool input_side);
std::variant<EinopsPattern, EinopsPatternError> parse_einops_pattern(EinopsOperation op,
                                                                     std::string_view text);
ShapeResult<IntTuple> evaluate_einops_pattern(const EinopsPattern &pattern, const IntTuple &input,
                                              const EinopsAxisLengths &lengths);

// `einops.einsum` equations: axis names separated by blanks, an ellipsis per term broadcast
// across operands; named axes must agree exactly (no size-1 broadcasting).
struct EinopsEinsumItem {
  bool ellipsis = false;
  size_t axis = 0; // index into `axis_names`
};

struct EinopsEinsumEquation {
  std::vector<std::vector<EinopsEinsumItem>> inputs;
  std::vector<std::string> axis_names;
  std::vector<EinopsEinsumItem> output;
};

struct EinopsEinsumError {
  enum class Kind : uint8_t {
    ArrowCount,
    InvalidAxis,
    OutputAxisNotFound,
    OutputAxisRepeated,
    ParenthesizedAxes,
    MultipleEllipses,
    OutputEllipsisWithoutInput,
  };
  Kind kind;
  std::string text;
  size_t count = 0;
  std::string message() const;
};

std::variant<EinopsEinsumEquation, EinopsEinsumError>
parse_einops_einsum_equation(std::string_view text);
ShapeResult<IntTuple> evaluate_einops_einsum(const EinopsEinsumEquation &eq,
                                             std::span<const IntTuple> operands);

} // namespace torvane::shapes
