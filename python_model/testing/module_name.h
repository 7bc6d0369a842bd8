// `m("a.b")`: the module name of a text, the short form tests write.
#pragma once

#include "python_model/module_name.h"

namespace torvane::testing_names {

inline ModuleName m(const char *text) { return ModuleName::from_str(text); }

} // namespace torvane::testing_names
