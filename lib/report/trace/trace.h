// The type trace: for each module the run still holds, the type the checker inferred for every
// name and attribute that a statement holds directly, and where go-to-definition finds it.
// Pretty JSON, locations as display ranges.

#pragma once

#include "lib/state/state.h"

#include <span>
#include <string>

namespace torvane::report {

std::string trace(Transaction &transaction, std::span<const Handle> handles);

} // namespace torvane::report
