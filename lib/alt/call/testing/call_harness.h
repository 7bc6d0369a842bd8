// File: lib/alt/call/testing/call_harness.h
//
// Test support: calls a callee type (function, generic function, callable or overload) with
// the arguments of a parsed call expression through the call machinery, collecting the
// result and every diagnostic as "kind: message" lines.

#pragma once

#include "lib/alt/call/callable_infer.h"
#include "lib/alt/call/overloads.h"
#include "lib/alt/call/testing/fake_call_solver.h"

#include <string>
#include <vector>

namespace torvane::testing {

struct CallOutcome {
  Type ret;
  std::vector<std::string> errors;
  ArgMap arg_map;
  std::optional<size_t> overload_index;
};

class CallHarness {
public:
  CallHarness() : cx(f) {}

  SubsetFixture f;
  World &w = f.world;
  FakeCallSolver cx;

  // Calls `callee` with the arguments of `call_text` (e.g. "f(1, x=a)"); the names in the call
  // are looked up in `cx.names`.
  CallOutcome call(const Type &callee, std::string_view call_text,
                   std::optional<Type> receiver = std::nullopt,
                   std::optional<Type> hint = std::nullopt);
  // The same with arguments given directly.
  CallOutcome call_args(const Type &callee, std::span<const CallArg> args,
                        std::span<const CallKeyword> keywords, py::TextRange range,
                        std::optional<Type> receiver = std::nullopt,
                        std::optional<Type> hint = std::nullopt);

  // A function named `name` of module "m".
  Type fn(std::vector<Param> params, Type ret, std::string_view name = "f") {
    return World::fn(std::move(params), std::move(ret), name);
  }
  // The same function generic over `tparams`.
  Type generic_fn(std::vector<Quantified> tparams, std::vector<Param> params, Type ret,
                  std::string_view name = "f");
  // An overload of the given functions or generic functions, named after the first.
  Type overload(std::vector<Type> sigs);
};

} // namespace torvane::testing
