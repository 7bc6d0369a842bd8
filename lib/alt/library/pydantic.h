// What the checks of pydantic model input know of one field: its numeric bounds (the `gt`,
// `ge`, `lt`, `le` options) and the declared type whose lax form the argument is checked
// against. Built by class construction and by the `model_validate` input walk
// (call_pydantic.cpp).

#pragma once

#include "lib/error/collector.h"
#include "python_parser/ast.h"
#include "types/all.h"
#include "types/keywords.h"

#include <optional>

namespace torvane::alt {

struct PydanticRangeConstraints {
  std::optional<Type> gt;
  std::optional<Type> ge;
  std::optional<Type> lt;
  std::optional<Type> le;

  // The field's four bounds; none when it declares none.
  static std::optional<PydanticRangeConstraints> from_keywords(const DataclassFieldKeywords &kws);
};

struct PydanticParamConstraint {
  // Absent when only the bounds are checked.
  std::optional<Type> field_ty;
  std::optional<PydanticRangeConstraints> ranges;
  Name field_name;
};

class AnswersSolver;

// Whether lax validation accepts the literal for the constraint's declared type.
bool pydantic_lax_accepts_literal(AnswersSolver &s, const PydanticParamConstraint &c,
                                  const Type &lit);
// Reports the argument's violations of the constraint (each member of a union argument).
void emit_pydantic_argument_constraint(AnswersSolver &s, const Type &arg,
                                       const PydanticParamConstraint &c, py::TextRange range,
                                       error::ErrorCollector &errors);

// Whether a class base, or a type argument inside it at any depth, names an alias of
// `Annotated[T, Strict()]`.
bool base_names_pydantic_strict_alias(AnswersSolver &s, const py::Expr &e,
                                      error::ErrorCollector &errors);

} // namespace torvane::alt
