// The pydantic rules that read the solving context: field options written inside annotations,
// numeric bounds checked against a field's type, lax-mode input types, and the checks of a
// model's construction and `model_validate` input (pydantic.cpp). The records they use are in
// pydantic.h.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/call_args.h"
#include "lib/alt/call/call_recursion.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/library/pydantic.h"

namespace torvane::alt {

// The pydantic field options written inside a model field's annotation (a field specifier
// in `Annotated[...]`, strict aliases, metadata with its own schema or that the checks do not
// follow); none when the annotation says nothing of them (call_pydantic.cpp).
std::optional<DataclassFieldKeywords>
extract_pydantic_field_from_annotation(AnswersSolver &s, Idx<binding::KeyAnnotation> annotation,
                                       const ClassMetadata &md);
// Whether pydantic accepts a value of this type as a bound of a `Decimal` field.
bool is_pydantic_decimal_constraint_value(AnswersSolver &s, const Type &t);
// The bounds `gt`, `lt`, `ge`, `le` of a model field against its type, then its integer
// default against them.
void check_pydantic_field_constraints(AnswersSolver &s, const Type &field_ty,
                                      const DataclassFieldKeywords &opts, const Name &name,
                                      py::TextRange range, error::ErrorCollector &errors);

// Pydantic input checks (call_pydantic.cpp): the type of the values lax validation accepts
// for a declared field type; literal arguments of a model's construction checked against
// each field's lax type and numeric bounds; the dict-display input of `model_validate`
// (`budget` counts nesting levels left).
Type expand_type_for_lax_mode(AnswersSolver &s, const Type &declared);
void check_pydantic_constructor_arguments(AnswersSolver &s, const ClassType &cls,
                                          std::span<const CallArg> args,
                                          std::span<const CallKeyword> keywords,
                                          error::ErrorCollector &errors);
void check_pydantic_model_validate_input(AnswersSolver &s, const Type &target,
                                         const py::Expr &input, std::optional<bool> by_name,
                                         std::optional<bool> by_alias, int &budget,
                                         error::ErrorCollector &errors);
void check_pydantic_model_validate_call(AnswersSolver &s, const py::ExprCall &call,
                                        const Type &member, error::ErrorCollector &errors);

} // namespace torvane::alt
