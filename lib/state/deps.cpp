/*
 * Keeps one record shape for two uses: what a dependant read of a module, and what changed in that
 * module. Reads and changes are both filed by key kind through `add_key`, and `merge` unions two
 * records. `affects` then compares a change record with a read record, while `overlaps` compares
 * two change records. In a change record, a name entry with no flag set means the name itself came
 * or went, so both comparisons treat it as touching everything about that name.
 */
#include "lib/state/deps.h"

#include "util/check.h"

#include <fmt/format.h>

namespace torvane {

std::string NameDep::debug() const {
  return fmt::format("NameDep {{ metadata: {}, type_: {} }}", metadata, type_);
}

NameDep &ModuleDeps::name_entry(const py::Name &name) {
  return names.entry(name).or_insert(NameDep{});
}

void ModuleDeps::add_key(const AnyExportedKey &key) {
  // Class-filed kinds leave here, so the switch handles just the kinds for which
  // `files_class_index` returns false. A new kind that returns false there needs its own case
  // below, or it ends in the unreachable check.
  if (files_class_index(key.kind)) {
    classes.insert(key.index);
    return;
  }
  switch (key.kind) {
  case AnyExportedKey::Kind::KeyExport:
    name_entry(key.name).type_ = true;
    return;
  case AnyExportedKey::Kind::KeyDjangoRelations:
    django_relations = true;
    return;
  case AnyExportedKey::Kind::KeyTypeAlias:
    type_aliases.insert(key.index);
    return;
  default:
    break;
  }
  TORVANE_UNREACHABLE("exported key kind {}", static_cast<int>(key.kind));
}

void ModuleDeps::merge(const ModuleDeps &other) {
  for (const auto &[name, dep] : other.names) {
    // Creates the entry even when `dep` has no flag, so a bare existence record survives the
    // merge.
    NameDep &mine = name_entry(name);
    mine.metadata |= dep.metadata;
    mine.type_ |= dep.type_;
  }
  for (uint32_t c : other.classes) classes.insert(c);
  for (uint32_t t : other.type_aliases) type_aliases.insert(t);
  wildcard |= other.wildcard;
  django_relations |= other.django_relations;
}

namespace {

std::string set_debug(const SmallSet<uint32_t> &set) {
  std::string out = "{";
  bool first = true;
  for (uint32_t v : set) {
    out += first ? "" : ", ";
    out += std::to_string(v);
    first = false;
  }
  return out + "}";
}

} // namespace

std::string ModuleDeps::debug() const {
  std::string name_text = "{";
  bool first = true;
  for (const auto &[name, dep] : names) {
    name_text += fmt::format("{}\"{}\": {}", first ? "" : ", ", name.view(), dep.debug());
    first = false;
  }
  name_text += "}";
  return fmt::format("ModuleDeps {{ names: {}, wildcard: {}, classes: {}, type_aliases: {}, "
                     "django_relations: {} }}",
                     name_text, wildcard, set_debug(classes), set_debug(type_aliases),
                     django_relations);
}

void ModuleChanges::add_key_existence(const AnyExportedKey &key) {
  if (key.kind == AnyExportedKey::Kind::KeyExport) {
    // Going through `add_key` would set `type_`, and a dependant that read only metadata would
    // then no longer match in `affects`.
    deps_.name_entry(key.name);
    return;
  }
  deps_.add_key(key);
}

bool ModuleChanges::affects(const ModuleDeps &used) const {
  const ModuleDeps &c = deps_;
  // Decided before any fact is compared, so a wildcard reader is affected even by an empty change
  // record.
  if (used.wildcard || c.wildcard) return true;
  for (const auto &[name, d] : used.names) {
    const NameDep *changed = c.names.get(name);
    if (changed == nullptr) continue;
    if (!changed->metadata && !changed->type_) return true;
    // Flags must meet on the same side: a change of {type_} leaves a reader of {metadata}, or of
    // bare existence, unaffected.
    if (changed->type_ && d.type_) return true;
    if (changed->metadata && d.metadata) return true;
  }
  if (used.django_relations && c.django_relations) return true;
  for (uint32_t cls : used.classes) {
    if (c.classes.contains(cls)) return true;
  }
  for (uint32_t alias : used.type_aliases) {
    if (c.type_aliases.contains(alias)) return true;
  }
  return false;
}

bool ModuleChanges::overlaps(const ModuleChanges &earlier, const ModuleChanges &later) {
  const ModuleDeps &a = earlier.deps_;
  const ModuleDeps &b = later.deps_;
  if (a.wildcard || b.wildcard) return true;
  if (a.django_relations && b.django_relations) return true;
  for (const auto &[name, x] : a.names) {
    const NameDep *y = b.names.get(name);
    if (y == nullptr) continue;
    const bool x_only_metadata = x.metadata && !x.type_;
    const bool x_only_type = x.type_ && !x.metadata;
    const bool y_only_metadata = y->metadata && !y->type_;
    const bool y_only_type = y->type_ && !y->metadata;
    // Only metadata alone against type alone counts as disjoint. {metadata} then {type_} moves on
    // to the next name; {metadata, type_} then {type_} overlaps, as does a flagless entry on
    // either side.
    if ((x_only_metadata && y_only_type) || (x_only_type && y_only_metadata)) continue;
    return true;
  }
  for (uint32_t cls : a.classes) {
    if (b.classes.contains(cls)) return true;
  }
  for (uint32_t alias : a.type_aliases) {
    if (b.type_aliases.contains(alias)) return true;
  }
  return false;
}

std::string ModuleChanges::debug() const { return fmt::format("ModuleChanges({})", deps_.debug()); }

} // namespace torvane
