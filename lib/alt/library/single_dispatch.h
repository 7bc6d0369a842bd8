// `functools.singledispatch` as attribute reads see it.

#pragma once

#include "types/all.h"

namespace torvane::alt {

// `register` read from a singledispatch function (`member`, the read's result) carries the
// type the fallback dispatches on, so that registrations can be checked against it.
void mark_single_dispatch_register(const Type &base, Type &member);

} // namespace torvane::alt
