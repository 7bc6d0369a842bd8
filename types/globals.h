// Names every module has without assigning them (`__name__`, `__file__`, ...) with their
// types, and the recognition of the capitalised aliases that the typing stubs declare as
// `List = _Alias()`.

#pragma once

#include "python_parser/ast.h"
#include "types/deps/adapters.h"
#include "types/type.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace torvane {

class Stdlib;
class TypeHeap;

struct ImplicitGlobal {
  std::string_view name;
  // The global's type, built on request from the environment's standard classes.
  Type (*ty)(const Stdlib &stdlib, const TypeHeap &heap);

  // `__doc__`: str when the module has a docstring, None otherwise.
  static ImplicitGlobal doc(bool has_docstring);

  Type type(const Stdlib &stdlib, const TypeHeap &heap) const { return ty(stdlib, heap); }
  friend void debug_fmt(std::string &out, const ImplicitGlobal &g);
};

// dict[str, Any] (an explicit Any).
Type dict_str_any(const Stdlib &stdlib, const TypeHeap &heap);

// The eleven implicit globals of every module, `__doc__` aside, in binding order.
extern const std::array<ImplicitGlobal, 11> IMPLICIT_GLOBALS;

// For `<target> = _Alias()` in typing or typing_extensions: the module and name of the class
// the alias stands for (List -> builtins.list, DefaultDict -> collections.defaultdict, ...).
std::optional<std::pair<ModuleName, std::string_view>>
resolve_typeshed_alias(const ModuleName &module, std::string_view target, const py::Expr &value);

} // namespace torvane
