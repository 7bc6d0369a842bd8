/*
 * Hands out the version text that the build defines as `TORVANE_VERSION`.
 */
#include "config/version.h"

#ifndef TORVANE_VERSION
#error "the build defines TORVANE_VERSION"
#endif

namespace torvane {

std::string_view program_version() { return TORVANE_VERSION; }

} // namespace torvane
