/*
 * Gives each origin kind its variant name, which the debug form puts before the escaped, quoted
 * value.
 */
#include "config/origin.h"

#include "ordered_containers/debug.h"
#include "util/check.h"

namespace torvane {

std::string_view to_name(ConfigOriginKind kind) {
  switch (kind) {
  case ConfigOriginKind::CommandLine:
    return "CommandLine";
  case ConfigOriginKind::Auto:
    return "Auto";
  case ConfigOriginKind::Lsp:
    return "Lsp";
  case ConfigOriginKind::ConfigFile:
    return "ConfigFile";
  }
  // Without a default case, a compiler can warn when a new kind has no name.
  TORVANE_UNREACHABLE("unknown configuration origin");
}

std::string origin_debug(ConfigOriginKind kind, std::string_view value) {
  return fmt::format("{}({})", to_name(kind), debug_quoted(value, InvalidUtf8::Escape));
}

} // namespace torvane
