// The check of the dotted target string given to `unittest.mock.patch`: its module part must
// be a module that can be found, and each later part an attribute of what comes before it.
// The check only reports (kind `missing-attribute-patch-target`); it never changes the call's
// type.

#pragma once

#include "lib/alt/answers/answers_solver.h"

#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace torvane::alt {

// The module part of a patch target split at its dots (`parts`: two or more, none empty): the
// longest proper prefix that names the module being solved or a module that can be found,
// tried from all parts but the last down to the first part alone, as (its number of parts,
// its module name); none when no prefix names a module.
std::optional<std::pair<size_t, ModuleName>>
patch_target_module_prefix(const AnswersSolver &s, std::span<const std::string_view> parts);

// Checks the target of `call` when `callee` (its callee's type, variables expanded) is
// `unittest.mock.patch` and the target is a string literal; reports into `errors`.
void check_unittest_mock_patch_target(AnswersSolver &s, const py::ExprCall &call,
                                      const Type &callee, error::ErrorCollector &errors);

} // namespace torvane::alt
