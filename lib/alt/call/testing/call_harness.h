// Test support: calls a callee type (function, generic function, callable or overload) with
// the arguments of a parsed call expression through the call machinery, collecting the
// result and every diagnostic as "kind: message" lines.

#pragma once

#include "lib/alt/call/callable_infer.h"
#include "lib/alt/call/overloads.h"
#include "lib/alt/queries/testing/fake_solver_queries.h"
#include "python_parser/parser.h"

#include <string>
#include <vector>

namespace torvane::testing {

// A parsed call expression `f(...)` whose arguments tests hand to the call machinery.
struct ParsedCall {
  py::ParsedExpression parsed;
  std::vector<CallArg> args;
  std::vector<CallKeyword> keywords;
  py::TextRange range;
};
// Parses `text` (a call expression); fatal on a syntax error.
std::unique_ptr<ParsedCall> parse_call(std::string_view text);

// One collector's error headers and kinds, "kind: header" in order ("kind (no message)" for an
// error recorded without its message).
std::vector<std::string> error_lines(error::ErrorCollector &c);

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
  FakeSolverQueries cx;
  // What the caller's collectors keep whole (every error when null).
  std::shared_ptr<const error::ErrorKeeping> keeping;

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
