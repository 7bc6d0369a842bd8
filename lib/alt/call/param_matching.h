// Binding the arguments of one call to the parameters of one parameter list
// (`callable_infer_params`): positional arguments, keywords, `*args`, `**kwargs`, unpacked
// arguments, `**kwargs: Unpack[TD]`, `*args: *Ts`, and ParamSpec values and forwarding; every
// problem of arity and of argument type is reported into the call's collectors.

#pragma once

#include "lib/alt/call/call_args.h"

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane {

// What a call hands a shape function linked to its callee, as matching binds it: the argument
// type of each named parameter (a keyword's value type under the keyword's name), and the types
// a `*args` parameter took, in order, with its name.
struct ShapeArguments {
  std::map<std::string, Type> by_name;
  std::optional<std::string> args_name;
  std::vector<Type> args;
};

struct MatchRequest {
  const std::optional<FunctionKind> *callee = nullptr;
  const ParamList *params = nullptr;
  // ParamSpec mode: the solver variable whose value supplies parameters once the list runs out.
  std::optional<Var> param_spec;
  const CallArg *receiver = nullptr;
  // Variables finished right after the first positional argument is matched (taken then).
  std::optional<QuantifiedHandle> *pending = nullptr;
  std::span<const CallArg> args;
  std::span<const CallKeyword> keywords;
  py::TextRange range{};
  error::ErrorCollector *arg_errors = nullptr;
  error::ErrorCollector *call_errors = nullptr;
  const ErrorContextFn *context = nullptr;
  const CallContext *call_context = nullptr;
  // Where to record which parameter each argument went to (emptied first); none: unrecorded.
  ArgMap *arg_map = nullptr;
  // Filled for a callee linked to a shape function; none otherwise.
  ShapeArguments *shape_arguments = nullptr;
};

void callable_infer_params(SolverQueries &cx, const MatchRequest &req);

// When the call forwards `*args: P.args, **kwargs: P.kwargs` as its last positional and last
// keyword argument: the other arguments. Otherwise reports "Expected *-unpacked ..." and gives
// nothing.
struct ForwardedRest {
  std::span<const CallArg> args;
  std::span<const CallKeyword> keywords;
};
std::optional<ForwardedRest>
paramspec_forwarding(SolverQueries &cx, const Quantified &p, const CallArg *first,
                     std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                     py::TextRange range, error::ErrorCollector &arg_errors,
                     error::ErrorCollector &call_errors, const ErrorContextFn *context,
                     const CallContext &call_context);

bool is_param_spec_args(SolverQueries &cx, const CallArg &arg, const Quantified &p,
                        error::ErrorCollector &arg_errors, const CallContext &call_context);

// Adds the strings of a string literal or a union of them; false for any other type.
bool collect_finite_string_literals(const Type &t, SmallSet<Name> &out);

// The parameters `*args: Any, **kwargs: Any` (implicit Any, unnamed).
ParamList gradual_param_list();

} // namespace torvane
