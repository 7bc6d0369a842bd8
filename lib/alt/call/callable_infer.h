// Calling one signature (`callable_infer`): choosing how to use the contextual type,
// instantiating the signature's own type parameters, trying the hint against the return type,
// matching the arguments, closing the call boundary and resolving the return type; and the
// return-type resolution that construction and overload resolution share (`finish_return`,
// `combine_overload_results`, `disambiguate_overload_results`).

#pragma once

#include "lib/alt/call/call_errors.h"
#include "lib/alt/call/param_matching.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane {

// The result of calling one signature.
struct CallBoundaryResult {
  // User-provided so that `CallBoundaryResult{}` does not zero the argument map's inline slots
  // first: every field has its own initializer.
  CallBoundaryResult() {}

  Type ret;
  std::vector<TypeVarSpecializationError> specialization_errors;
  std::vector<ReturnTypeResolutionError> return_errors;
  ArgMap arg_map;
  SmallSet<Quantified> quantified;
  OverloadTable table;
};

// Runs the shape function `transform` linked to a callee on what matching bound, turning the
// return type `ret` into the one it computes and reporting its errors into `errors` (the
// engine's shape hook, with the call's receiver and range).
using ShapeFunctionRunner =
    FunctionRef<void(const ShapeTransform &transform, ShapeArguments arguments, Type &ret,
                     error::ErrorCollector &errors)>;

struct CallableInferRequest {
  Callable signature = Callable::ellipsis(Type::any_implicit());
  const FuncMetadata *metadata = nullptr;
  const TParams *tparams = nullptr;
  std::optional<Type> receiver;
  std::span<const CallArg> args;
  std::span<const CallKeyword> keywords;
  py::TextRange range{};
  error::ErrorCollector *arg_errors = nullptr;
  error::ErrorCollector *call_errors = nullptr;
  const ErrorContextFn *context = nullptr;
  std::optional<HintRef> hint;
  // Type parameters that the hint test represents by Unwrap variables.
  const SmallSet<Quantified> *unwrap_tparams = nullptr;
  // The type arguments of a class under construction: replaced by fresh variables that the
  // call solves.
  TArgs *ctor_targs = nullptr;
  // Whether the result's `arg_map` is filled in (overload resolution reads it); it stays empty
  // otherwise, as most calls read none.
  bool record_arg_map = false;
  // A shape function linked to the callee, run on the arguments matching binds once the call
  // boundary is closed and before the return type is resolved, by `run_shape_function`.
  const ShapeTransform *shape_transform = nullptr;
  const ShapeFunctionRunner *run_shape_function = nullptr;
};

CallBoundaryResult callable_infer(SolverQueries &cx, CallableInferRequest req);
// The body, run once per hint alternative with one hint (or none) and one pair of collectors.
CallBoundaryResult callable_infer_inner(SolverQueries &cx, const CallableInferRequest &req,
                                        const Type *hint);

std::pair<Type, std::vector<ReturnTypeResolutionError>>
finish_return(SolverQueries &cx, const OverloadTable &table, const Type &ret);
Type combine_overload_results(SolverQueries &cx, std::vector<Type> results, bool disambiguate);
// The result that decides a call several overloads match because of `Any` arguments: the
// first, when every result is equivalent to it; none (the call's result is `Any`) otherwise.
std::optional<size_t> disambiguate_overload_results(SolverQueries &cx,
                                                    std::span<const Type> results);

} // namespace torvane
