// `ModuleType`: the type of a name bound by an import: the dotted path the name stands for
// (`parts`) and the shared, insertion-ordered set of modules imported under its top-level
// package (`modules`). `push_part` shares the set.

#pragma once

#include "types/arc.h"
#include "types/deps/adapters.h"
#include "types/type.h"

#include <string>
#include <vector>

namespace torvane {

struct ModuleSet : RefCounted {
  std::vector<ModuleName> names; // insertion order, no repeats
};

class ModuleType {
public:
  // Every module of `modules` must have `root` as its first component (fatal otherwise).
  static ModuleType new_(Name root, std::vector<ModuleName> modules);
  // import a.b as c: parts a, b; the set holds a.b.
  static ModuleType new_as(ModuleName m);

  const std::vector<Name> &parts() const { return parts_; }
  const std::vector<ModuleName> &modules() const { return modules_->names; }
  const Arc<ModuleSet> &module_set() const { return modules_; }

  ModuleType push_part(Name part) const;
  bool is_submodules_imported_directly() const;
  // The parts joined by ".".
  std::string display() const;

  Type to_type() &&;

  friend bool operator==(const ModuleType &a, const ModuleType &b);
  friend int compare(const ModuleType &a, const ModuleType &b);
  friend void hash_into(Hasher &h, const ModuleType &m);
  friend void debug_fmt(std::string &out, const ModuleType &m);

private:
  ModuleType(std::vector<Name> parts, Arc<ModuleSet> set)
      : parts_(std::move(parts)), modules_(std::move(set)) {}
  std::vector<Name> parts_;
  Arc<ModuleSet> modules_;
};

} // namespace torvane
