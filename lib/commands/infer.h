// `infer`: inferred types written into source files as annotations (infer.cpp). Declared here
// beside the command: the parameter query it reads and the edit application its tests use.

#pragma once

#include "lib/commands/args.h"
#include "lib/commands/status.h"
#include "python_parser/text_size.h"
#include "types/type.h"
#include "util/thread_pool.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane {
class Handle;
class Transaction;
namespace alt {
class Answers;
} // namespace alt
namespace py {
struct Parameter;
class Expr;
} // namespace py
} // namespace torvane

namespace torvane::commands {

// One parameter of a function of the module: the type recorded for its default value (none
// without a default or a recorded type), where an annotation would go (the end of its name, or
// of its annotation when it has one), whether it has one and whether the body binds the name
// again. `self`, `cls` and `_cls` give none.
struct ParameterAnnotation {
  std::optional<Type> type;
  uint32_t position = 0;
  // Where the default value begins, when there is one.
  std::optional<uint32_t> default_start;
  bool has_annotation = false;
  bool reassigned = false;
  // The function's dotted name inside its module ("C.m", "f.inner") and the parameter's name.
  std::string function;
  std::string name;
};

// The record of one parameter (its `reassigned` and `function` left for the caller): the type
// the answers recorded for its default value; none for `self`, `cls` and `_cls`.
std::optional<ParameterAnnotation> parameter_annotation(const py::Parameter &parameter,
                                                        const py::Expr *default_value,
                                                        const alt::Answers *answers);

// Every function definition of the module, nested ones included, in source order.
std::vector<ParameterAnnotation> infer_parameter_annotations(const Transaction &transaction,
                                                             const Handle &handle);

// Applies edits from the end of the text: the largest start first, edits at one start in
// ascending order of their text.
std::string apply_infer_edits(std::string text,
                              std::vector<std::pair<py::TextRange, std::string>> edits);

CommandStatusResult run_infer(InferArgs args, ThreadCount threads);

} // namespace torvane::commands
