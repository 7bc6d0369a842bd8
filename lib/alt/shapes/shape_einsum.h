// Einsum equations (`ij,jk->ik`): parsing the equation text into which operand axes carry
// which label and which labels form the output, and evaluating a parsed equation on operand
// shapes. Only the explicit form (one `->`, no ellipsis) is evaluated; implicit-output and
// ellipsis equations are recognised and answered as unsupported.

#pragma once

#include "lib/alt/shapes/shape_broadcast.h"
#include "types/all.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane::shapes {

struct EinsumLocation {
  size_t operand = 0;
  size_t axis = 0;
  friend bool operator==(const EinsumLocation &, const EinsumLocation &) = default;
};

struct EinsumLabel {
  std::string name;
  std::vector<EinsumLocation> locations;
};

struct EinsumEquation {
  std::vector<size_t> operand_ranks;
  std::vector<EinsumLabel> labels;
  std::vector<size_t> output; // indices into `labels`

  // For each label, each location paired with every later location of the same label.
  std::vector<std::pair<EinsumLocation, EinsumLocation>> equalities() const;
};

struct EinsumEquationError {
  enum class Kind : uint8_t {
    UnsupportedCharacter,
    IncompleteEllipsis,
    MultipleEllipses,
    ArrowCount,
    OutputIndexNotFound,
    OutputIndexRepeated,
  };
  Kind kind;
  std::string text; // the character or letter
  size_t count = 0; // ArrowCount
  std::string message() const;
};

struct EinsumUnsupported {
  enum class Kind : uint8_t { ImplicitOutput, Ellipsis };
  Kind kind;
  std::string message() const;
};

using EinsumParse = std::variant<EinsumEquation, EinsumUnsupported, EinsumEquationError>;

EinsumParse parse_einsum_equation(std::string_view text);
// The result shape, always concrete.
ShapeResult<IntTuple> evaluate_einsum(const EinsumEquation &eq, std::span<const IntTuple> operands);

} // namespace torvane::shapes
