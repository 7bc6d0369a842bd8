// `SymbolKind`: what a named thing in a module is, for symbol listings, the flat symbol index
// and the export table. One byte; the order is fixed because per-module tables store it.

#pragma once

#include <cstdint>
#include <string_view>

namespace torvane {

enum class SymbolKind : uint8_t {
  Module,
  Attribute,
  Variable,
  Constant,
  Parameter,
  TypeParameter,
  TypeAlias,
  Function,
  Method,
  Class,
};

// The variant's name ("Module", "TypeAlias", ...).
std::string_view symbol_kind_name(SymbolKind kind);

} // namespace torvane
