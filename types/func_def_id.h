// Function identities: `FuncDefId` names one `def` of one module (equal by module name,
// module path and definition index); `FuncSymbol` names a function by module, optional class
// and name, which also covers methods the checker synthesizes. Both are held shared by the
// function kinds, so copying a kind never copies a qualified name.

#pragma once

#include "types/arc.h"
#include "types/class.h"
#include "types/deps/adapters.h"

#include <optional>
#include <string>
#include <string_view>

namespace torvane {

struct FuncDefIndex {
  uint32_t value = 0;
  friend bool operator==(FuncDefIndex, FuncDefIndex) = default;
};

class FuncDefId : public RefCounted {
public:
  FuncDefId(QName q, std::optional<Class> c, FuncDefIndex i)
      : qname(std::move(q)), cls(std::move(c)), def_index(i) {}

  QName qname;
  std::optional<Class> cls;
  FuncDefIndex def_index;

  // True when the definition is the top-level function `func` of module `module`.
  bool has_toplevel_qname(std::string_view module, std::string_view func) const;

  friend bool operator==(const FuncDefId &a, const FuncDefId &b) {
    return a.def_index == b.def_index && a.qname.module_name() == b.qname.module_name() &&
           a.qname.module_path() == b.qname.module_path();
  }
  friend int compare(const FuncDefId &a, const FuncDefId &b);
  friend void hash_into(Hasher &h, const FuncDefId &d);
  friend void debug_fmt(std::string &out, const FuncDefId &d);
};

class FuncSymbol : public RefCounted {
public:
  FuncSymbol(Module m, std::optional<Class> c, Name n)
      : module(std::move(m)), cls(std::move(c)), name(std::move(n)) {}

  Module module;
  std::optional<Class> cls;
  Name name;

  friend bool operator==(const FuncSymbol &a, const FuncSymbol &b);
  friend int compare(const FuncSymbol &a, const FuncSymbol &b);
  friend void hash_into(Hasher &h, const FuncSymbol &s);
  friend void debug_fmt(std::string &out, const FuncSymbol &s);
};

// By value, with a shortcut for the same record.
inline bool arc_value_equal(const Arc<FuncDefId> &a, const Arc<FuncDefId> &b) {
  return same(a, b) || (a && b && *a == *b);
}

} // namespace torvane
