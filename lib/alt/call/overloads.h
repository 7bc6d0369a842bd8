// Overload resolution (`call_overloads`): the arity filter, evaluation of the passing overloads
// in declaration order, argument-type expansion, elimination of Any ambiguity, and the
// no-match diagnostic that names the closest overload and explains why it failed.

#pragma once

#include "lib/alt/call/args_expander.h"
#include "lib/alt/call/callable_infer.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane {

struct OverloadCallRequest {
  // In declaration order; never empty.
  std::span<const OverloadType> overloads;
  const FuncMetadata *metadata = nullptr;
  std::optional<Type> receiver;
  std::span<const CallArg> args;
  std::span<const CallKeyword> keywords;
  py::TextRange range{};
  error::ErrorCollector *arg_errors = nullptr;
  error::ErrorCollector *call_errors = nullptr;
  error::ErrorCollector *return_errors = nullptr;
  const ErrorContextFn *context = nullptr;
  std::optional<HintRef> hint;
  // The type arguments of a class under construction: each evaluation solves its own copy and
  // the chosen one's replaces them.
  TArgs *ctor_targs = nullptr;
  // Runs the shape function an overload (else the overload set) is linked to, in each
  // evaluation; none runs without it.
  const ShapeFunctionRunner *run_shape_function = nullptr;
};

struct OverloadCallResult {
  Type ret;
  // The chosen overload's signature (the closest one's when none matched).
  Callable signature;
  OverloadTable table;
  // Declaration index of that overload.
  size_t index = 0;
  bool matched = false;
};

// The evaluation of one overload with the call's arguments.
struct CalledOverload {
  // User-provided: on aggregate initialization GCC zero-fills the whole record (the call result
  // with its argument map) before the fields are set.
  CalledOverload(size_t index, error::ErrorCollector &&arg_errors,
                 error::ErrorCollector &&call_errors)
      : index(index), arg_errors(std::move(arg_errors)), call_errors(std::move(call_errors)) {}

  size_t index = 0;
  CallBoundaryResult result;
  error::ErrorCollector arg_errors;
  error::ErrorCollector call_errors;
  // This evaluation's copy of the constructor's type arguments.
  std::optional<TArgs> ctor_targs;

  // Hard errors of the call plus specialization errors; 0 means the overload matches.
  size_t hard_error_count();
};

OverloadCallResult call_overloads(SolverQueries &cx, const OverloadCallRequest &req);

// The arity distance of one signature from the call's argument counts (0: the counts fit).
struct CallArgCounts {
  size_t positional = 0; // plain positional arguments, the receiver included
  size_t keyword = 0;    // named keyword arguments
  bool stars = false;
  bool double_stars = false;
};
CallArgCounts call_arg_counts(std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                              bool has_receiver);
size_t arity_distance(const ArgCounts &sig, const CallArgCounts &call);

// The signature line of the no-match diagnostic showing only the parameters in `visible` (and
// unnamed positional-only, `*args` and `**kwargs` ones), the others as "..."; none when the
// signature is no plain list or lacks one of the names.
std::optional<std::string> shortened_signature(const Callable &c, std::span<const Name> visible);

// Runs each branch with a fresh collector and merges the results of those without hard
// errors; with none, the first failing branch's result and errors.
Type read_overloaded_branches(
    SolverQueries &cx, std::span<const Type> branches,
    FunctionRef<Type(const Type &branch, error::ErrorCollector &errors)> step,
    error::ErrorCollector &errors);

} // namespace torvane
