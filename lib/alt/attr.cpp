// File: lib/alt/attr.cpp
//
// Attribute access: reading attributes of values and looking up magic methods.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

Type AnswersSolver::type_of_attr_get(const Type &, const Name &attr, py::TextRange range,
                                     error::ErrorCollector &errors) {
  not_built_yet(errors, range, fmt::format("reading the attribute `{}`", attr));
  // The receiver's type is never consulted, so the answer is the same implicit `Any` for every
  // value, and the caller always has a type to go on with.
  return Type::any_implicit();
}

std::optional<Type> AnswersSolver::type_of_magic_dunder_attr(const Type &, const Name &dunder,
                                                             py::TextRange range,
                                                             error::ErrorCollector &errors) {
  not_built_yet(errors, range, fmt::format("looking up the magic method `{}`", dunder));
  // Empty for every receiver and name: unlike the attribute read above, the result carries no
  // `Any`, so a caller must test it before using it as a type.
  return std::nullopt;
}

} // namespace torvane::alt
