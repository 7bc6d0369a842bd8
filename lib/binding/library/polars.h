// `polars_column_mutation`: whether a method call changes a data frame's columns in place,
// and how (`PolarsMutationKind`). The binder narrows the receiver's name with it after an
// expression statement; it reports nothing and does not know whether the receiver really is
// a data frame.

#pragma once

#include "lib/binding/names.h"
#include "lib/binding/narrow.h"
#include "python_parser/ast.h"

#include <optional>
#include <string_view>

namespace torvane::binding {

std::optional<PolarsMutationKind>
polars_column_mutation(std::string_view method, const py::ExprCall &call, NameTable &names);

} // namespace torvane::binding
