// Generalized-ufunc signatures (`(m,n),(n,p)->(m,p)`): each operand ends in the core
// dimensions its parenthesised list names, and the leading (batch) dimensions of all operands
// broadcast together. Signatures with optional or frozen core dimensions, or several outputs,
// are validated but answered as unsupported.

#pragma once

#include "lib/alt/shapes/shape_broadcast.h"
#include "types/all.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane::shapes {

struct ParsedDimension {
  bool frozen = false;
  std::string name; // Named
  int64_t size = 0; // Frozen
  bool optional = false;
};

using ParsedSide = std::vector<std::vector<ParsedDimension>>;

struct GufuncSignature {
  std::vector<std::vector<std::string>> inputs;
  std::vector<std::string> output;
};

struct GufuncUnsupported {
  enum class Kind : uint8_t { MultipleOutputs, OptionalDimensions, FrozenDimensions };
  Kind kind;
};

struct GufuncSignatureError {
  enum class Kind : uint8_t {
    UnsupportedCharacter,
    ArrowCount,
    MissingArgument,
    Unexpected,
    InvalidFrozenSize,
    InconsistentOptional,
    OutputDimensionNotInInputs,
  };
  Kind kind;
  std::string text;    // the character, side name, expectation, digits or name
  std::string found;   // Unexpected: the character found (empty at the end)
  bool at_end = false; // Unexpected
  size_t count = 0;    // ArrowCount
  std::string message() const;
};

// One side of a signature, read from left to right.
class SideParser {
public:
  SideParser(std::string_view text, std::string_view side_name)
      : text_(text), side_name_(side_name) {}
  std::variant<ParsedSide, GufuncSignatureError> parse();

private:
  void skip_blanks();
  GufuncSignatureError unexpected(std::string_view expected) const;
  std::string_view text_;
  std::string_view side_name_;
  size_t pos_ = 0;
};

using GufuncParse = std::variant<GufuncSignature, GufuncUnsupported, GufuncSignatureError>;

GufuncParse parse_gufunc_signature(std::string_view text);
ShapeResult<IntTuple> evaluate_gufunc(const GufuncSignature &sig,
                                      std::span<const IntTuple> operands);

} // namespace torvane::shapes
