/*
 * Represents a module as a dotted path plus a shared set of module names, and answers from the two
 * whether the path was itself reached by an import. Extending the path copies the parts but keeps
 * pointing at the same set, so equality and ordering can skip the names when both sides share it.
 */
#include "types/module_type.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/type.h"

namespace torvane {

namespace {
std::string debug_set(const std::vector<ModuleName> &names) {
  std::string s = "{";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    debug_value(s, names[i]);
  }
  s += "}";
  return s;
}
} // namespace

ModuleType ModuleType::new_(Name root, std::vector<ModuleName> modules) {
  ModuleSet set;
  for (const auto &m : modules) {
    // The first name outside root is fatal, and the message prints the whole list. root is still
    // needed here, so it is moved only after the loop.
    if (!(m.first_component() == root)) {
      TORVANE_FATAL("{} {}", root.view(), debug_set(modules));
    }
    bool present = false;
    for (const auto &x : set.names) present = present || x == m;
    // Duplicates are dropped and the first occurrence keeps its place. Order matters, since
    // equality compares the names in sequence.
    if (!present) set.names.push_back(m);
  }
  std::vector<Name> parts;
  parts.push_back(std::move(root));
  return ModuleType(std::move(parts), Arc<ModuleSet>::make(std::move(set)));
}

ModuleType ModuleType::new_as(ModuleName m) {
  ModuleSet set;
  set.names.push_back(m);
  std::vector<Name> parts;
  for (auto c : m.components()) parts.emplace_back(c);
  return ModuleType(std::move(parts), Arc<ModuleSet>::make(std::move(set)));
}

ModuleType ModuleType::push_part(Name part) const {
  std::vector<Name> parts = parts_;
  parts.push_back(std::move(part));
  return ModuleType(std::move(parts), modules_);
}

bool ModuleType::is_submodules_imported_directly() const {
  for (const auto &m : modules_->names) {
    std::vector<std::string_view> comps = m.components();
    // A shorter name cannot have the path as its prefix, and skipping it keeps comps[i] in range.
    // With the set {a.b.c}, the path a.b matches, while a.b.c.d and a.x do not.
    if (comps.size() < parts_.size()) continue;
    bool match = true;
    for (size_t i = 0; i < parts_.size() && match; ++i) match = parts_[i] == comps[i];
    if (match) return true;
  }
  return false;
}

std::string ModuleType::display() const {
  std::string s;
  for (size_t i = 0; i < parts_.size(); ++i) {
    if (i) s += '.';
    s += parts_[i].view();
  }
  return s;
}

Type ModuleType::to_type() && { return Type::make<TypeKind::Module>(std::move(*this)); }

bool operator==(const ModuleType &a, const ModuleType &b) {
  return a.parts_ == b.parts_ &&
         (same(a.modules_, b.modules_) || a.modules_->names == b.modules_->names);
}

int compare(const ModuleType &a, const ModuleType &b) {
  TORVANE_CMP(a.parts_, b.parts_);
  if (same(a.modules_, b.modules_)) return 0;
  return cmp3(a.modules_->names, b.modules_->names);
}

void hash_into(Hasher &h, const ModuleType &m) {
  h.write(m.parts_);
  // Hashes the names and not the pointer, so equal types with separately built sets get the same
  // hash.
  h.write(m.modules_->names);
}

void debug_fmt(std::string &out, const ModuleType &m) {
  DebugStruct(out, "ModuleType")
      .field("parts", m.parts_)
      .field("modules", m.modules_->names)
      .finish();
}

} // namespace torvane
