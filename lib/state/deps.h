// What one module used of another (`ModuleDeps`, kept by the user per used module) and, in the
// same shape, what changed in one module's exported facts between two computations
// (`ModuleChanges`). `ModuleChanges::affects` decides from the two whether a dependant must be
// recomputed, so that a module is re-solved only when a fact it read changed:
//   - a dependant that only tested that a name exists is affected when the name comes or goes;
//   - one that read the name's type, when the type changes;
//   - one that read other per-name facts (re-export source, deprecation, ...), when those do;
//   - any change of the wildcard set affects every dependant.
// `ModuleChanges::overlaps` decides whether two changes of one module within one run touch
// the same facts (a dependency cycle that keeps changing).

#pragma once

#include "lib/binding/key.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_parser/name.h"
#include "util/check.h"

#include <cstdint>
#include <string>

namespace torvane {

// A key other modules may depend on: the binder's record, which the engine only files.
using AnyExportedKey = binding::AnyExportedKey;

struct NameDep {
  // A per-name fact other than the type (special export, re-export source, deprecation, ...).
  bool metadata = false;
  // The name's exported type.
  bool type_ = false;

  friend bool operator==(NameDep, NameDep) = default;
  // "NameDep { metadata: false, type_: true }"
  std::string debug() const;
};

// Whether a read of a key of this kind is filed as its class index (`ModuleDeps::classes`).
// Inline: every read of another module's answer asks.
inline bool files_class_index(AnyExportedKey::Kind kind) {
  switch (kind) {
  case AnyExportedKey::Kind::KeyExport:
  case AnyExportedKey::Kind::KeyDjangoRelations:
  case AnyExportedKey::Kind::KeyTypeAlias:
    return false;
  case AnyExportedKey::Kind::KeyTParams:
  case AnyExportedKey::Kind::KeyClassBaseType:
  case AnyExportedKey::Kind::KeyClassField:
  case AnyExportedKey::Kind::KeyClassSynthesizedFields:
  case AnyExportedKey::Kind::KeyVariance:
  case AnyExportedKey::Kind::KeyClassMetadata:
  case AnyExportedKey::Kind::KeyClassMro:
  case AnyExportedKey::Kind::KeyClassDisjointBase:
  case AnyExportedKey::Kind::KeyAbstractClassCheck:
  case AnyExportedKey::Kind::KeyClassSubscriptSymmetry:
    return true;
  }
  TORVANE_UNREACHABLE("exported key kind {}", static_cast<int>(kind));
}

struct ModuleDeps {
  SmallMap<py::Name, NameDep> names;
  bool wildcard = false;
  SmallSet<uint32_t> classes;
  SmallSet<uint32_t> type_aliases;
  bool django_relations = false;

  // Files a read of an exported key: KeyExport sets the name's `type_`, KeyDjangoRelations
  // the flag, KeyTypeAlias its index, every other kind its class index.
  void add_key(const AnyExportedKey &key);
  // The name's entry, created with both flags false when absent.
  NameDep &name_entry(const py::Name &name);
  // Ors `other` into this record: name flags, both sets, both flags.
  void merge(const ModuleDeps &other);
  ModuleDeps clone() const { return *this; }

  bool empty() const {
    return names.empty() && !wildcard && classes.empty() && type_aliases.empty() &&
           !django_relations;
  }
  friend bool operator==(const ModuleDeps &, const ModuleDeps &) = default;
  // "ModuleDeps { names: {...}, wildcard: false, classes: {}, type_aliases: {}, ... }"
  std::string debug() const;
};

class ModuleChanges {
public:
  ModuleDeps &deps() { return deps_; }
  const ModuleDeps &deps() const { return deps_; }

  // Records that the key came into or went out of existence: a KeyExport name enters with no
  // flag (an existing entry keeps its flags); any other key is filed as by `add_key`.
  void add_key_existence(const AnyExportedKey &key);
  void add_key(const AnyExportedKey &key) { deps_.add_key(key); }
  // The name with no flag set (added or removed), unless already present.
  void add_name_existence(const py::Name &name) { deps_.name_entry(name); }
  // The name with `metadata` set.
  void add_name_metadata(const py::Name &name) { deps_.name_entry(name).metadata = true; }

  bool empty() const { return deps_.empty(); }
  // Whether these changes reach a dependant that recorded `used` for this module.
  bool affects(const ModuleDeps &used) const;
  // Whether `later` touches facts that `earlier` already changed.
  static bool overlaps(const ModuleChanges &earlier, const ModuleChanges &later);

  friend bool operator==(const ModuleChanges &, const ModuleChanges &) = default;
  // "ModuleChanges(ModuleDeps { ... })"
  std::string debug() const;

private:
  ModuleDeps deps_;
};

} // namespace torvane
