// The program's version text, fixed at build time; `required-version` is checked against it.

#pragma once

#include <string_view>

namespace torvane {

std::string_view program_version();

} // namespace torvane
