// `SpecialExport`: the closed set of names that need treatment no annotation can express
// (typing forms, a few builtins, library decorators and field functions, the tensor-shape
// companion package). A name is special only when both tests hold: its text maps to a
// variant (`special_export_new`, exact and case-sensitive: "type" and "Type" differ, the typing
// name "Any" is not special while the builtin "any" is), and the module it really comes from
// defines that variant (`special_export_defined_in`, by full dotted name). Callers apply the
// first test, resolve the name's origin through imports, then apply the second.

#pragma once

#include "python_model/module_name.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvane {

enum class SpecialExport : uint8_t {
#define TORVANE_SPECIAL_EXPORT(V) V,
#include "lib/export/special_export.def"
};

inline constexpr int kSpecialExportCount = 89;

// The variant name ("TypingNamedTuple").
std::string_view special_export_name(SpecialExport e);

// The variant whose name text equals `name` exactly; never a dotted path.
std::optional<SpecialExport> special_export_new(std::string_view name);

// Whether `module` is one of the modules that define `e`.
bool special_export_defined_in(SpecialExport e, ModuleName module);

// The variant `name` is when `module` defines it: both tests at once, for a name known to be
// defined in `module` itself.
std::optional<SpecialExport> special_export_defined_by(std::string_view name, ModuleName module);

// Whether subscripting the variant's name (`Union[...]`, `dict[...]`) is a type expression.
bool special_export_is_static_type_subscript(SpecialExport e);

} // namespace torvane
