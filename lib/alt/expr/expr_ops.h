// Expression inference as free functions taking the solving context: container displays and
// comprehensions (expr_displays.cpp), operators, comparisons, boolean operations and
// conditions (operators.cpp), lambdas (expr_lambda.cpp) and f-strings (expr_fstring.cpp). The
// entry points every capability calls (`expr_infer` and its variants, `as_bool`) are declared
// in expr_infer.h, subscripts in subscript.h, unwrapping and hint decomposition in unwrap.h.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/types/infer_request.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::alt {

// One item of a dict display: a keyed item (an expression key, or a name spelled as a
// string key by `dict(name=...)`), or a `**` unpacking (no key).
struct DictEntry {
  const py::Expr *key = nullptr;
  std::optional<std::string_view> key_name;
  py::TextRange key_range{};
  const py::Expr *value = nullptr;
  bool is_unpack() const { return key == nullptr && !key_name; }
};
// The hint-candidate trial (`infer_with_decomposed_hint`): tries the hint's candidates in turn with
// the element hint that `decompose` extracts from each, keeping the first result that fits its
// candidate.
using DecomposeFn = FunctionRef<std::optional<std::vector<std::optional<Type>>>(const Type &)>;
using ElementInferFn =
    FunctionRef<Type(const std::optional<std::vector<std::optional<Type>>> &, const HintRef *)>;

// Container displays and comprehensions.
Type list_literal_infer(AnswersSolver &s, const py::ExprList &list, const Type *elt_hint,
                        const HintRef *hint, error::ErrorCollector &errors);
Type set_display_infer(AnswersSolver &s, const py::ExprSet &set, const HintRef *hint,
                       error::ErrorCollector &errors);
Type tuple_infer(AnswersSolver &s, const py::ExprTuple &tuple, const HintRef *hint,
                 error::ErrorCollector &errors);
Type dict_infer(AnswersSolver &s, std::span<const py::DictItem> items, const HintRef *hint,
                py::TextRange range, error::ErrorCollector &errors);
Type dict_entries_infer(AnswersSolver &s, std::span<const DictEntry> entries, const HintRef *hint,
                        py::TextRange range, error::ErrorCollector &errors);
Type dict_items_infer_inner(AnswersSolver &s, std::span<const DictEntry> entries,
                            const Type *key_hint, const Type *value_hint, const HintRef *hint,
                            py::TextRange range, error::ErrorCollector &errors);
Type dict_key_infer_with_hint(AnswersSolver &s, const py::Expr &key, const HintRef *hint,
                              error::ErrorCollector &errors);
Type comprehension_infer(AnswersSolver &s, const py::Expr &expr, const HintRef *hint,
                         error::ErrorCollector &errors);
void ifs_infer(AnswersSolver &s, std::span<const py::Comprehension> generators,
               error::ErrorCollector &errors);
Type infer_with_decomposed_hint(AnswersSolver &s, const HintRef *hint, DecomposeFn decompose,
                                ElementInferFn infer);
// Operators.
Type binop_types(AnswersSolver &s, const py::ExprBinOp &op, const Type &left, const Type &right,
                 error::ErrorCollector &errors);
// One dunder candidate of `try_binop_calls`: the method, its receiver and its argument.
struct BinopCandidate {
  Name method;
  Type receiver;
  Type arg;
};
// The dunder candidates tried in order as the runtime does; `default_type` is answered instead
// of an error when no candidate method exists.
Type try_binop_calls(AnswersSolver &s, std::span<const BinopCandidate> candidates,
                     py::TextRange range, error::ErrorCollector &errors,
                     FunctionRef<error::ErrorContext()> context,
                     const std::optional<Type> &default_type);
int binary_operator_order(AnswersSolver &s, py::Operator op, const Type &left, const Type &right);
Type tuple_concat(AnswersSolver &s, const Tuple &left, const Tuple &right);
// An operation through constrained (or union-bounded) type parameters: per constraint, tied
// back to the parameter when the result is the constraint itself; none when neither operand
// is such a parameter.
std::optional<Type> on_quantifieds(AnswersSolver &s, const Type &left, const Type &right,
                                   FunctionRef<Type(const Type &, const Type &)> op);
Type on_quantified(AnswersSolver &s, const Quantified &q, const Type *replacement,
                   FunctionRef<Type(const Type &)> g);
bool is_literal_zero(const Type &ty);
Type unop_type(AnswersSolver &s, const py::ExprUnaryOp &op, const Type &operand,
               error::ErrorCollector &errors);
// The type the target of `target op= value` holds afterwards (checked against the target's
// declared type when it has one).
Type augassign_infer(AnswersSolver &s, const py::StmtAugAssign &stmt,
                     binding::OptIdx<binding::KeyAnnotation> annotation,
                     error::ErrorCollector &errors);
Type compare_infer(AnswersSolver &s, const py::ExprCompare &cmp, error::ErrorCollector &errors);
// Where one link of a comparison stands: the whole comparison, which its errors cover, and its
// two operands, which their "has type" labels point at.
struct CompareRanges {
  py::TextRange whole;
  py::TextRange left;
  py::TextRange right;
};
Type compare_pair(AnswersSolver &s, py::CmpOp op, const Type &left, const Type &right,
                  const CompareRanges &at, error::ErrorCollector &errors);
Type boolop_infer(AnswersSolver &s, const py::ExprBoolOp &op, const HintRef *hint,
                  error::ErrorCollector &errors);
Type if_expr_infer(AnswersSolver &s, const py::ExprIf &e, const HintRef *hint,
                   error::ErrorCollector &errors, const InferRequest &request);
// Truthiness lints on a value used as a condition.
void check_implicit_bool(AnswersSolver &s, const Type &ty, py::TextRange range,
                         error::ErrorCollector &errors);
// Why a condition's outcome is fixed by its type (the full message), or none.
std::optional<std::string> condition_redundant_reason(AnswersSolver &s, const py::Expr &expr,
                                                      const Type &ty);
void check_redundant_condition(AnswersSolver &s, const py::Expr &expr, const Type &ty,
                               py::TextRange range, error::ErrorCollector &errors);
// A member known to be truthy (or falsy) in the current branch, marked so.
Type mark_truthiness(AnswersSolver &s, const Type &ty, bool truthy);
// Lambdas.
Type lambda_infer(AnswersSolver &s, const py::ExprLambda &lambda, const HintRef *hint,
                  error::ErrorCollector &errors);
// F-strings: infers every interpolated expression (format specifications included); the
// result says whether every interpolated value is a literal string.
bool fstring_infer_elements(AnswersSolver &s,
                            std::span<const py::InterpolatedStringElement> elements,
                            error::ErrorCollector &errors);
// Checks a literal format specification against one member of a value's type.
void check_fstring_format_spec_for_type(AnswersSolver &s, const Type &member, std::string_view spec,
                                        py::TextRange range, error::ErrorCollector &errors);
// A value used as a branch, loop or assert condition: its type, after the checks of its
// `__bool__` and the condition lints (redundant tests, implicit truthiness).
Type check_bool_expr(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors);

} // namespace torvane::alt
