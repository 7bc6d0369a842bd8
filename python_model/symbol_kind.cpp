/*
 * Turns a symbol kind into its name through a switch without a default, so a value outside the
 * enumerators runs past it into the unreachable check. The returned views point at string literals
 * and stay valid for the whole run.
 */
#include "python_model/symbol_kind.h"

#include "util/check.h"

namespace torvane {

std::string_view symbol_kind_name(SymbolKind kind) {
  switch (kind) {
  case SymbolKind::Module:
    return "Module";
  case SymbolKind::Attribute:
    return "Attribute";
  case SymbolKind::Variable:
    return "Variable";
  case SymbolKind::Constant:
    return "Constant";
  case SymbolKind::Parameter:
    return "Parameter";
  case SymbolKind::TypeParameter:
    return "TypeParameter";
  case SymbolKind::TypeAlias:
    return "TypeAlias";
  case SymbolKind::Function:
    return "Function";
  case SymbolKind::Method:
    return "Method";
  case SymbolKind::Class:
    return "Class";
  }
  TORVANE_UNREACHABLE("symbol kind {}", static_cast<int>(kind));
}

} // namespace torvane
