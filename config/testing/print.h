// How tests print severities and error kinds in failure messages: by name.
#pragma once

#include "config/error_kind.h"

#include <ostream>

namespace torvane {

inline void PrintTo(Severity severity, std::ostream *os) { *os << to_name(severity); }
inline void PrintTo(ErrorKind kind, std::ostream *os) { *os << to_name(kind); }

} // namespace torvane
