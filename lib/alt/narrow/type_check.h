// `TypeChecks`: checking a value's type against the type wanted where it is used, with the
// checker's own hints (the `None` hints, the enum-member suggestion, the string passed as an
// iterable of strings), and the plain reporting primitives that answer the error `Any` so
// inference can go on after a problem.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/error/context.h"
#include "lib/solver/subset.h"
#include "types/function_ref.h"

#include <optional>
#include <string>
#include <string_view>

namespace torvane::narrow {

using TypeCheckContextFn = FunctionRef<error::TypeCheckContext()>;

// How one check runs: under which call context, into which collector, and the context of its
// message (called only when a message is built).
struct TypeCheckOptions {
  enum class CallContextChoice : uint8_t { None, Fresh, Borrowed };
  CallContextChoice call_context = CallContextChoice::None;
  CallContext *borrowed = nullptr; // Borrowed only; updated by the check
  error::ErrorCollector &errors;
  TypeCheckContextFn type_check_context;
};

class TypeChecks {
public:
  explicit TypeChecks(SolverQueries &cx) : cx_(&cx) {}

  // Success, or the failure (already reported).
  SubsetResult check_type_with_options(const Type &got, const Type &want, TextRange range,
                                       TypeCheckOptions &options);
  void check_type(const Type &got, const Type &want, TextRange range, error::ErrorCollector &errors,
                  TypeCheckContextFn context);
  // got when the check passes, else want.
  Type check_and_return_type(Type got, const Type &want, TextRange range,
                             error::ErrorCollector &errors, TypeCheckContextFn context);
  void check_type_as_call_argument(const Type &got, const Type &want, TextRange range,
                                   error::ErrorCollector &errors, TypeCheckContextFn context);
  void report_type_error(const Type &got, const Type &want, error::ErrorCollector &errors,
                         TextRange range, TypeCheckContextFn context, SubsetError error);

  Type error(error::ErrorCollector &errors, TextRange range, ErrorKind kind, std::string message);
  Type error_with_context(error::ErrorCollector &errors, TextRange range, ErrorKind kind,
                          std::function<error::ErrorContext()> context, std::string message);
  void add_implicit_any_error(error::ErrorCollector &errors, TextRange range,
                              std::string_view generic_name,
                              std::optional<std::string_view> tparam_name);
  void error_explicit_any_use(error::ErrorCollector &errors, TextRange range,
                              std::string_view subject);
  void error_unknown_from_error(error::ErrorCollector &errors, TextRange range,
                                std::string_view subject);

private:
  SolverQueries *cx_;
};

} // namespace torvane::narrow
