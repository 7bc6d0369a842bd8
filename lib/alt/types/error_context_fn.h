// What a caller hands down for the context of the errors its callees report: a producer,
// called only when an error is reported, so that a call that succeeds builds no message.

#pragma once

#include "lib/error/context.h"

#include <functional>

namespace torvane {

using ErrorContextFn = std::function<error::ErrorContext()>;

} // namespace torvane
