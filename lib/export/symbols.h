// The flat symbol index of a module: classes, functions and methods, module variables and
// constants, class attributes, attributes assigned through `self`/`cls` in methods, and type
// aliases, each with the range of its name, its kind and its parent, in pre-order (a parent
// precedes its children). Built from the syntax tree alone in one pass; names are read back
// from the source through the ranges. Branches are not pruned: both arms of a version test
// give their symbols.

#pragma once

#include "python_model/symbol_kind.h"
#include "python_parser/ast.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace torvane {

struct FlatSymbol {
  py::TextRange name_range;
  // 0 at module level; otherwise the parent's index plus 1.
  uint32_t parent = 0;
  SymbolKind kind = SymbolKind::Variable;

  friend bool operator==(const FlatSymbol &, const FlatSymbol &) = default;
};
static_assert(sizeof(FlatSymbol) == 16);

namespace symbols {

enum class Container : uint8_t { Module, Class, Function };

struct Context {
  Container container = Container::Module;
  uint32_t parent = 0;
  // The first parameter of the enclosing method, when `self.x` assignments are recorded.
  std::optional<std::string_view> self_name;
  // The parent value of those attributes (the method's class).
  uint32_t self_owner = 0;
};

// Appends the symbols of the statements to `out`.
void build(const py::NodeList<py::Stmt> &statements, const Context &context,
           std::vector<FlatSymbol> &out);

} // namespace symbols
} // namespace torvane
