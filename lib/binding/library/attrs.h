// The methods an attrs class body attaches to its fields with `@x.default`, `@x.validator`
// and `@x.converter`, found by a scan of the body before its fields are bound, and the
// parameter-list problems of each (attrs calls them with fixed arguments).

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_parser/ast.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torvane::binding {

// Why a decorated method cannot take the arguments attrs passes.
enum class AttrsMethodProblem : uint8_t {
  TooFewPositional = 0,    // it accepts too few positional parameters
  ExtraRequired = 1,       // it has required parameters that attrs does not pass
  RequiredKeywordOnly = 2, // it has a required keyword-only parameter
};
std::string_view attrs_problem_text(AttrsMethodProblem p);

struct AttrsMethodProblemEntry {
  std::string field;
  py::TextRange method_name;
  AttrsMethodProblem reason;
};

struct AttrsDecoratorMethods {
  std::vector<AttrsMethodProblemEntry> default_problems;
  std::vector<AttrsMethodProblemEntry> validator_problems;
  std::vector<AttrsMethodProblemEntry> converter_problems;
  // Field name -> range of its `@<field>.default` method's name; the last one met.
  SmallMap<std::string, py::TextRange> default_methods;
  SmallSet<std::string> duplicate_default_fields;
  // Field name -> range of its `@<field>.converter` method's name; the first one met.
  SmallMap<std::string, py::TextRange> converter_methods;
};

// Scans a class body (entering conditional and compound statements, not nested definitions)
// and adds what it finds to `out`.
void collect_attrs_decorator_methods(std::span<const py::Stmt> body, AttrsDecoratorMethods &out);

} // namespace torvane::binding
