// jaxtyping annotations (`Float[Tensor, "batch channels"]`) read as shapes inside a definition
// declared with `@static_jaxtyping(...)`: the shape string becomes the shape argument of the
// array class. Outside such a definition, or for an array class without one open shape
// parameter, the annotation is left to the ordinary rules.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/type_form/type_form_context.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane::alt {

namespace jaxtyping {

struct NumberAtom {
  int64_t value = 0;
};
struct NameAtom {
  std::string name;
};
using ShapeAtom = std::variant<NumberAtom, NameAtom>;

struct ShapeDim {
  enum class Kind : uint8_t { Fixed, Anonymous, Named, Plus, Minus };
  Kind kind = Kind::Anonymous;
  int64_t fixed = 0; // Fixed
  std::string name;  // Named
  ShapeAtom left;    // Plus, Minus
  ShapeAtom right;
};

struct ShapeVariadic {
  enum class Kind : uint8_t { Named, Anonymous };
  Kind kind = Kind::Anonymous;
  std::string name;
};

struct ShapeSpec {
  std::vector<ShapeDim> prefix;
  std::optional<ShapeVariadic> variadic;
  std::vector<ShapeDim> suffix;
};

struct ShapeStringError {
  enum class Kind : uint8_t { UnsupportedToken, MultipleVariadics };
  Kind kind = Kind::UnsupportedToken;
  std::string token;
};

// The dtype wrappers whose subscripts are read as shapes.
bool is_dtype_name(std::string_view name);
std::variant<ShapeSpec, ShapeStringError> parse_shape_string(std::string_view text);
std::optional<ShapeAtom> parse_shape_atom(std::string_view text);

} // namespace jaxtyping

// Whether the subscript's object is a jaxtyping dtype wrapper (`Float`, `jaxtyping.Int32`).
bool is_jaxtyping_form(AnswersSolver &solver, const py::ExprSubscript &subscript);
// The annotation's type, or none when the form is not one read here.
std::optional<Type> parse_jaxtyping_type_form(AnswersSolver &solver, const py::Expr &object,
                                              const py::Expr &argument, py::TextRange range,
                                              const TypeFormContext &ctx,
                                              error::ErrorCollector &errors);

} // namespace torvane::alt
