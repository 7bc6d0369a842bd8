// The solver side of the type-shape language: which intrinsic a call in a shape-function body
// names, the table that tells the evaluator what each call node of a validated body calls, and
// the reading of shape-function calls written in type expressions.

#pragma once

#include "types/type.h"
// (the context record names `Type` without including it)
#include "lib/alt/type_form/type_form_context.h"
#include "lib/error/collector.h"
#include "python_parser/ast.h"
#include "types/shapes/shape_dsl.h"

#include "lib/alt/shapes/shape_hooks.h"
#include <cstdint>
#include <optional>
#include <vector>

namespace torvane::alt {

class AnswersSolver;

// A parameter domain as messages show it (`Int | None`, `Flag[...]`, ...).
std::string display_input_domain(const TypeShapeDslInputDomain &d);

// The intrinsic a callee names, by the callee's type; none for anything else.
std::optional<TypeShapeDslIntrinsic>
resolve_type_shape_dsl_intrinsic(AnswersSolver &s, const py::Expr &callee,
                                 error::ErrorCollector &errors);

// The value class (`Int`, `IntTuple` or `IntTuples` of the shape package) whose `gradual`
// method the callee is, by the callee's type; none for anything else.
std::optional<TypeShapeDslDomain> resolve_type_shape_dsl_gradual(AnswersSolver &s,
                                                                 const py::Expr &callee);

Type parse_type_level_dsl_call(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                               const TypeFormContext &ctx, error::ErrorCollector &errors);

} // namespace torvane::alt
