// `Handle`: the identity of one module to analyse: its name (with the mark saying whether the
// name was guessed from a fallback search path), where its text comes from and the Python version
// and platform it is checked for. The key of the engine's module tables; configurations and
// build-system source databases make them. Three words, cheap to copy.

#pragma once

#include "ordered_containers/hash.h"
#include "python_model/module_name.h"
#include "python_model/module_path.h"
#include "python_model/sys_info.h"

#include <fmt/format.h>

#include <string>

namespace torvane {

class Handle {
public:
  Handle(ModuleNameWithKind module, ModulePath path, SysInfo sys_info)
      : module_(module), path_(path), sys_info_(sys_info) {}

  ModuleName module() const { return module_.name; }
  const ModuleNameWithKind &module_kind() const { return module_; }
  ModulePath path() const { return path_; }
  SysInfo sys_info() const { return sys_info_; }

  // Name, path and SysInfo; whether the name was guessed does not count.
  friend bool operator==(const Handle &a, const Handle &b) {
    return a.module_.name == b.module_.name && a.path_ == b.path_ && a.sys_info_ == b.sys_info_;
  }
  void hash_into(VantorHasher &h) const {
    module_.name.hash_into(h);
    path_.hash_into(h);
    sys_info_.hash_into(h);
  }

  // Handle { module: ModuleName("a"), path: ModulePath(FileSystem(/a.py)), sys_info: ... }
  std::string debug() const {
    return fmt::format("Handle {{ module: {}, path: {}, sys_info: {} }}", module_.name.debug(),
                       path_.debug(), sys_info_.debug());
  }

private:
  ModuleNameWithKind module_;
  ModulePath path_;
  SysInfo sys_info_;
};

} // namespace torvane
