// `SpecialExport`: the names that mean something special to the checker (typing forms, some
// builtins, library decorators and field functions, the tensor-shape companion package). The
// export service owns the table; the binder uses it under its own namespace.

#pragma once

#include "lib/export/special_export.h"

namespace torvane::binding {

using ::torvane::kSpecialExportCount;
using ::torvane::special_export_defined_in;
using ::torvane::special_export_is_static_type_subscript;
using ::torvane::special_export_name;
using ::torvane::special_export_new;
using ::torvane::SpecialExport;

} // namespace torvane::binding
