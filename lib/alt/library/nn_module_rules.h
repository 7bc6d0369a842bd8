// The attribute step of a `torch.nn.ModuleDict` typed by a TypedDict, and the call of a
// `torch.nn.Sequential` typed by the tuple of its modules.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attr_recursion.h"
#include "lib/alt/expr/expr_recursion.h"

#include <optional>

namespace torvane::alt {

// `module_dict.key` on an instance of `ModuleDict[TD]` (`cls` is a `ModuleDict`): the declared
// key's submodule type, read as a plain read-write attribute; none when the ordinary lookup
// answers.
std::optional<Type> try_nn_module_dict_attr(AnswersSolver &s, const ClassType &cls,
                                            const Name &name);

// `module_dict[key]` on an instance of `ModuleDict` (typed by a TypedDict argument).
Type try_nn_module_dict_index(AnswersSolver &s, const ClassType &cls, const Type &object,
                              const py::Expr &index, py::TextRange range,
                              error::ErrorCollector &errors);

// `m(x)` where `m: torch.nn.Sequential[tuple[A, B, ...]]`: `x` threaded through `A`, `B`, ...;
// none when the call is not of that shape.
std::optional<Type> try_nn_sequential_chain(AnswersSolver &s, const py::ExprCall &call,
                                            const Type &callee, error::ErrorCollector &errors);

} // namespace torvane::alt
