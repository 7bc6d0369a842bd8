// Helpers of operator and subscript inference shared by their files: a method call whose
// failures read as errors of the operation, and the test that tells `%` formatting from
// division.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/call_args.h"
#include "lib/alt/types/error_context_fn.h"

namespace torvane::alt {

// `receiver.method(*args)` whose failures (a missing method, a bad argument) are reported under
// the operation's context, as an indexing, unary-operator or `with` error. `what` names the
// operation in lookup failures; a deprecated method is reported when `report_deprecation` is set.
Type call_method_in_context(AnswersSolver &s, const Type &receiver, const Name &method,
                            py::TextRange range, std::span<const Type> args,
                            error::ErrorCollector &errors, const ErrorContextFn &context,
                            std::string_view what = "Expr::operator",
                            bool report_deprecation = true);
// The same with arguments that may still be expressions, inferred against the parameters.
Type call_method_with_args_in_context(AnswersSolver &s, const Type &receiver, const Name &method,
                                      py::TextRange range, std::span<const CallArg> args,
                                      error::ErrorCollector &errors, const ErrorContextFn &context,
                                      std::string_view what = "Expr::operator",
                                      bool report_deprecation = true);

// The operand a display on the right of operator `op` (`in_place` for `op=`) is read as:
// against the parameter of `receiver`'s method of the operator (each signature's, for an
// overload) when that is a method of the receiver and no signature is generic, if the display
// fits one; otherwise on its own.
Type infer_display_operand(AnswersSolver &s, const py::Expr &operand, const Type &receiver,
                           py::Operator op, bool in_place, error::ErrorCollector &errors);

// `%` on a string or bytes formats it: a zero on the right is a value, not a divisor. A left
// operand of unknown type may be either, so it is not taken for a division.
bool may_be_format_string(AnswersSolver &s, const Type &ty);

} // namespace torvane::alt
