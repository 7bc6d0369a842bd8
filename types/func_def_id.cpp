/*
 * Implements identity, ordering, hashing and debug text for two kinds of function key. FuncDefId
 * is keyed by module and definition index, FuncSymbol by module, class and name. Within each type,
 * comparison and hashing must draw on the same fields.
 */
#include "types/func_def_id.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"

namespace torvane {

// The module path is not checked, so same-named modules at different paths both match.
bool FuncDefId::has_toplevel_qname(std::string_view module, std::string_view func) const {
  return qname.module_name().as_str() == module && qname.parent().is_toplevel() &&
         qname.name() == func;
}

// Neither cls nor the function's own name takes part, so ids differing only there compare equal.
int compare(const FuncDefId &a, const FuncDefId &b) {
  TORVANE_CMP(a.qname.module_name(), b.qname.module_name());
  TORVANE_CMP(a.qname.module_path(), b.qname.module_path());
  return cmp3(a.def_index.value, b.def_index.value);
}

void hash_into(Hasher &h, const FuncDefId &d) {
  h.write(d.qname.module_name());
  h.write(d.qname.module_path());
  h.write_u64(d.def_index.value);
}

void debug_fmt(std::string &out, const FuncDefId &d) {
  DebugStruct(out, "FuncDefId")
      .field("qname", d.qname)
      .field("cls", d.cls)
      .field("def_index", fmt::format("FuncDefIndex({})", d.def_index.value))
      .finish();
}

bool operator==(const FuncSymbol &a, const FuncSymbol &b) {
  return a.module.name() == b.module.name() && a.module.path() == b.module.path() &&
         a.cls == b.cls && a.name == b.name;
}

int compare(const FuncSymbol &a, const FuncSymbol &b) {
  TORVANE_CMP(a.module.name(), b.module.name());
  TORVANE_CMP(a.module.path(), b.module.path());
  TORVANE_CMP(a.cls, b.cls);
  return cmp3(a.name, b.name);
}

// Covers the four fields operator== tests, so equal symbols feed identical input.
void hash_into(Hasher &h, const FuncSymbol &s) {
  h.write(s.module.name());
  h.write(s.module.path());
  h.write(s.cls);
  h.write(s.name);
}

// Omits the module path, so unequal symbols can print alike.
void debug_fmt(std::string &out, const FuncSymbol &s) {
  DebugStruct(out, "FuncSymbol")
      .field("module", s.module.name())
      .field("cls", s.cls)
      .field("name", s.name)
      .finish();
}

} // namespace torvane
