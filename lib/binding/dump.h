// The debug dump of a module's bindings: every family's keys in index order, each with its
// binding in printed form, then the binding errors and the constructs not bound yet. The
// `bindings_dump` tool prints it and the golden tests compare it.
//
//   Key 12  Key::Definition(x 3:1-2) = NameAssign(x, None, 1)
//   KeyExpect 1  KeyExpect::TypeCheckExpr(...) = TypeCheckExpr(...)
//   error 3:5-6 unknown-name: Could not find name `y`
//   not bound yet 7:1-9:10: match statement

#pragma once

#include "lib/binding/bindings.h"

#include <string>
#include <vector>

namespace torvane::binding {

std::string dump_bindings(const Bindings &bindings);

// Every issued Idx that holds no binding, one "Family key" line each; empty when every key
// the binder issued received its binding.
std::vector<std::string> keys_lacking_bindings(const Bindings &bindings);

} // namespace torvane::binding
