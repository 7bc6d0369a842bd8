// The binding memory report: for every module of a run, the key and binding records of all
// 25 key families counted by (module, record type, constructor name), one CSV row per group
// with the count and the bytes the records take in the binding tables, largest first.

#pragma once

#include "lib/state/state.h"

#include <span>
#include <string>
#include <string_view>

namespace torvane::report {

// Every handle must still hold its answers (fatal otherwise).
std::string binding_memory(Transaction &transaction, std::span<const Handle> handles);

// The name that begins a record's one-line text: up to the first "(" or "{" (a space before
// it dropped), after the last "::".
std::string constructor_name(std::string_view text);

} // namespace torvane::report
