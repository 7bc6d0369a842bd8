// `ArgsExpander`: when no overload accepts a call's arguments as they are, the argument types
// split into their cases (union members, the two bools, enum members, constraints, tuples of
// cases), one more argument per step, left to right, over every argument list of the step
// before; at most 100 argument lists per call.

#pragma once

#include "lib/alt/call/call_args.h"

#include <optional>
#include <utility>
#include <vector>

namespace torvane {

inline constexpr int kArgsExpansionBudget = 100;

struct ArgLists {
  std::vector<CallArg> args;
  std::vector<CallKeyword> keywords;
  // For each argument whose type was a type variable with constraints: the variable and the
  // constraint this list gives that argument, in the order the arguments were expanded.
  std::vector<std::pair<Type, Type>> constraint_cases;
};

class ArgsExpander {
public:
  ArgsExpander(SolverQueries &cx, std::vector<CallArg> args, std::vector<CallKeyword> keywords);

  // The next step's argument lists; none when expansion is over.
  std::optional<std::vector<ArgLists>> expand(error::ErrorCollector &errors, CallWithTypes &arena);
  // The cases a type expands into; empty when it does not expand.
  std::vector<Type> expand_type(const Type &t);

private:
  SolverQueries &cx_;
  bool keyword_phase_;
  size_t index_ = 0;
  std::vector<ArgLists> current_;
  int budget_ = kArgsExpansionBudget;
};

// The cases a type expands into (union members, the two bools, enum members, constraints,
// `type[]` of a union's members, tuples of cases); empty when it does not expand.
std::vector<Type> expand_argument_type(SolverQueries &cx, const Type &t);

// The same expansion over plain argument types, for the assignability checker's question
// whether an overloaded callable covers every case of a callable's parameter types. Each step
// expands one more argument, left to right, over every list of the step before.
class TypeArgsExpander final : public ArgsExpansion {
public:
  TypeArgsExpander(SolverQueries &cx, std::vector<Type> args);
  std::optional<std::vector<std::vector<Type>>> expand() override;

private:
  SolverQueries &cx_;
  size_t index_ = 0;
  std::vector<std::vector<Type>> current_;
  int budget_ = kArgsExpansionBudget;
};

} // namespace torvane
