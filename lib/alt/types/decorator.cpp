/*
 * Renders a decorator by its type alone; a deprecation never shows.
 */
#include "lib/alt/types/decorator.h"

#include <fmt/format.h>

namespace torvane {

std::string display_string(const Decorator &d) { return fmt::format("Decorator[{}]", d.ty); }

} // namespace torvane
