// The arbitrary-precision integer behind a big `LitInt` (Boost.Multiprecision), for the few
// callers that compute with integers beyond 64 bits.

#pragma once

#include "types/lit_int.h"

#include <boost/multiprecision/cpp_int.hpp>

namespace torvane {

struct BigInt {
  boost::multiprecision::cpp_int value;
};

} // namespace torvane
