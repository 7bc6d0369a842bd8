// Implicit module globals and the aliases of the typing stubs.

#include "types/globals.h"

#include "types/heap.h"
#include "types/internal/debug.h"
#include "types/stdlib.h"
#include "types/type_ops.h"

namespace torvane {

namespace {

// These builders share the signature of `ImplicitGlobal::ty`, so the table can hold them as plain
// function pointers. Each names both parameters' types even where it reads neither, as
// `implicit_any` and `none_type` do.
Type str_type(const Stdlib &s, const TypeHeap &) { return s.str().to_type(); }
Type bool_type(const Stdlib &s, const TypeHeap &) { return s.bool_().to_type(); }
Type implicit_any(const Stdlib &, const TypeHeap &) { return Type::any_implicit(); }
Type none_type(const Stdlib &, const TypeHeap &) { return Type::none(); }
Type optional_str(const Stdlib &s, const TypeHeap &) { return optional(s.str().to_type()); }
Type sequence_of_str(const Stdlib &s, const TypeHeap &) {
  return s.mutable_sequence(s.str().to_type()).to_type();
}

} // namespace

// Defined outside the unnamed namespace because the header declares it for other callers. Its
// value type is the explicit Any, unlike `implicit_any` above, which yields the implicit one.
Type dict_str_any(const Stdlib &stdlib, const TypeHeap &) {
  return stdlib.dict(stdlib.str().to_type(), Type::any_explicit()).to_type();
}

const std::array<ImplicitGlobal, 11> IMPLICIT_GLOBALS = {{
    {"__annotations__", dict_str_any},
    {"__builtins__", implicit_any},
    {"__cached__", str_type},
    {"__debug__", bool_type},
    {"__dict__", dict_str_any},
    {"__file__", str_type},
    {"__loader__", implicit_any},
    {"__name__", str_type},
    {"__package__", optional_str},
    {"__path__", sequence_of_str},
    {"__spec__", implicit_any},
}};

// `__doc__` is made per module because its type depends on the docstring, which a constant table
// cannot express. Only the builder is chosen here; the type is built when `type` is called.
ImplicitGlobal ImplicitGlobal::doc(bool has_docstring) {
  return ImplicitGlobal{"__doc__", has_docstring ? str_type : none_type};
}

// The type cannot be built without a `Stdlib`, so the builder's address is printed in its place.
void debug_fmt(std::string &out, const ImplicitGlobal &g) {
  DebugStruct(out, "ImplicitGlobal")
      .field("name", g.name)
      .field("ty", fmt::format("{}", reinterpret_cast<const void *>(g.ty)))
      .finish();
}

std::optional<std::pair<ModuleName, std::string_view>>
resolve_typeshed_alias(const ModuleName &module, std::string_view target, const py::Expr &value) {
  std::string_view m = module.as_str();
  if (m != "typing" && m != "typing_extensions") return std::nullopt;
  const auto *call = value.dyn<py::ExprCall>();
  // Only a call without arguments qualifies, so `List = _Alias()` passes and `List = _Alias(list)`
  // gives nullopt.
  if (!call || !call->arguments.empty()) return std::nullopt;
  const auto *callee = call->func.dyn<py::ExprName>();
  if (!callee || callee->id.view() != "_Alias") return std::nullopt;

  struct Row {
    std::string_view alias;
    std::string_view module;
    std::string_view cls;
  };
  static constexpr Row kRows[] = {
      {"List", "builtins", "list"},
      {"Dict", "builtins", "dict"},
      {"Set", "builtins", "set"},
      {"FrozenSet", "builtins", "frozenset"},
      {"Deque", "collections", "deque"},
      {"Counter", "collections", "Counter"},
      {"ChainMap", "collections", "ChainMap"},
      {"DefaultDict", "collections", "defaultdict"},
      {"OrderedDict", "collections", "OrderedDict"},
  };
  // `DefaultDict` matches the eighth row and gives `collections` with `defaultdict`; a target
  // without a row falls through to nullopt. The returned class name views a string literal, so it
  // stays valid after the call.
  for (const Row &r : kRows) {
    if (r.alias == target) return std::make_pair(ModuleName::from_str(r.module), r.cls);
  }
  return std::nullopt;
}

} // namespace torvane
