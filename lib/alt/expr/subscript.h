// Subscripts in value position as free functions taking the solving context
// (subscript.cpp): narrowed facets of the base first, then a rule per member of
// the base type.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/type_form/type_form_recursion.h"

#include <span>

namespace torvane::alt {

TypeInfo subscript_infer(AnswersSolver &s, const TypeInfo &base, const py::ExprSubscript &sub,
                         error::ErrorCollector &errors);
// The same in a type-form context (a subscript read as a possible type).
TypeInfo subscript_infer(AnswersSolver &s, const TypeInfo &base, const py::ExprSubscript &sub,
                         const TypeFormContext &ctx, error::ErrorCollector &errors);
Type subscript_infer_for_type(AnswersSolver &s, const Type &base, const py::Expr &index,
                              py::TextRange range, error::ErrorCollector &errors);
// The same told whether a membership test proved the key present, in a given type-form context.
Type subscript_infer_for_type_with_key_present(AnswersSolver &s, const Type &base,
                                               const py::Expr &index, py::TextRange range,
                                               error::ErrorCollector &errors, bool key_present,
                                               const TypeFormContext &ctx);
// The one type that stands for every dimension an unpacked shape may have: its prefix, the
// elements of its middle, its suffix; the gradual dimension when any of them is gradual.
Type unpacked_shape_element_type(AnswersSolver &s, std::span<const Type> prefix, const Type &middle,
                                 std::span<const Type> suffix);

} // namespace torvane::alt
