// Shapes attached to an ordinarily written type: `Shaped[T, "[M, N]"]` (inside a
// `@shape_vars` declaration, where the binder parsed the string) and `# shaped:` comments on
// an annotation or one of its components. Both combine the written type (the base) with the
// shape expression (the payload) in `shaped_type`.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/binding/shapes/shape_comments.h"

#include "lib/alt/shapes/shape_hooks.h"
#include <optional>
#include <span>

namespace torvane::alt {

// What `shaped_type` combines.
struct ShapedTypeInput {
  Type base;                         // the type the component denotes without its shape
  error::ErrorCollector base_errors; // diagnostics of evaluating the base
  const py::Expr &base_expr;
  const py::Expr &payload;
  binding::ShapeCommentMode mode = binding::ShapeCommentMode::Concise;
};

Type shaped_type(AnswersSolver &solver, ShapedTypeInput input, py::TextRange range,
                 const TypeFormContext &ctx, error::ErrorCollector &errors);
// The component `expr` (without its comment) combined with the bound comment.
Type comment_shaped_type(AnswersSolver &solver, const py::Expr &expr,
                         const binding::BoundShapeComment &comment, const TypeFormContext &ctx,
                         error::ErrorCollector &errors);
// `Shaped[T, payload]`: none when the binder did not record the subscript at `range`.
std::optional<Type> parse_shaped_annotation(AnswersSolver &solver, const py::Expr &argument,
                                            py::TextRange range, const TypeFormContext &ctx,
                                            error::ErrorCollector &errors);

// Whether a carrier shape accepts these dimensions, literal position by literal position.
bool carrier_allows(const IntTuple &carrier, std::span<const Int> dims);
// Whether a carrier shape and a payload shape can describe the same values.
bool carrier_agrees(const IntTuple &carrier, const IntTuple &shape);

} // namespace torvane::alt
