// `FunctionGlobals`: the module-level names that only function (or class) bodies define. A body
// that declares a name `global` and assigns it defines that module-level name even when the
// module itself never does; a read anywhere else in the module then sees the merge of those
// assignments, under `Key::Anywhere` at the range of the first such declaration in the source.
//
// Most modules have none, so nothing is scanned until the first name is asked, and a module
// whose text never says `global` is not walked at all. The part owns what the scan found; it
// reads only the module's statements and name table, and the names the module defines.

#pragma once

#include "lib/binding/key_tables.h"
#include "lib/binding/scope.h"
#include "python_model/sys_info.h"

#include <optional>
#include <span>
#include <string_view>

namespace torvane::binding {

class FunctionGlobals {
public:
  // `names` is the module's name table: the scan interns the declared names.
  FunctionGlobals(NameTable &names, ModuleName module, bool is_init, SysInfo sys_info)
      : names_(names), module_(module), is_init_(is_init), sys_info_(std::move(sys_info)) {}
  FunctionGlobals(const FunctionGlobals &) = delete;
  FunctionGlobals &operator=(const FunctionGlobals &) = delete;

  // The module's statements and source text, scanned when a name is first asked.
  void set_module(std::span<const py::Stmt> body, std::string_view contents) {
    body_ = body;
    contents_ = contents;
  }
  // The range of the first `global` declaration of `name` in a body that assigns it, when the
  // module (whose names are `module_names`) does not define it; null for any other name.
  const TextRange *range_of(NameId name, const Static &module_names);
  // After the walk: a name whose assigning bodies were never walked (they lie in code the
  // configuration excludes) has nothing to merge, and its merge is bound as implicit.
  void bind_unwalked(KeyTables &keys) const;

private:
  void scan(const Static &module_names);

  NameTable &names_;
  ModuleName module_;
  bool is_init_ = false;
  SysInfo sys_info_;
  std::span<const py::Stmt> body_;
  std::string_view contents_;
  // Empty until the first question.
  std::optional<SmallMap<NameId, TextRange>> ranges_;
};

} // namespace torvane::binding
