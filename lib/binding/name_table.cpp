// The module's name table: each distinct identifier text once, numbered in order of first use.

#include "lib/binding/names.h"

namespace torvane::binding {

NameTable::NameTable() : recent_(kRecentSlots) { names_.insert(py::Name()); }

NameId NameTable::intern(std::string_view text) {
  if (text.empty()) return NameId{};
  return intern(py::Name(text));
}

NameId NameTable::intern_slow(py::Name name) {
  // Names hash by their interned record, so the probe never reads the text.
  Hashed<py::Name> probe(name);
  if (std::optional<size_t> at = names_.get_index_of_hashed(probe)) {
    return NameId{static_cast<uint32_t>(*at)};
  }
  names_.insert_hashed_unique_unchecked(probe);
  return NameId{static_cast<uint32_t>(names_.len() - 1)};
}

std::optional<NameId> NameTable::find(std::string_view text) const {
  if (text.empty()) return NameId{};
  // A text never interned anywhere cannot be in this table.
  std::optional<py::Name> name = py::Name::find(text);
  if (!name) return std::nullopt;
  if (std::optional<size_t> at = names_.get_index_of(*name)) {
    return NameId{static_cast<uint32_t>(*at)};
  }
  return std::nullopt;
}

void NameTable::shrink_to_fit() {
  // A copy has room for exactly the names and keeps their stored hashes.
  if (names_.capacity() > names_.len()) names_ = SmallSet<py::Name>(names_);
  // A vector moved in, not `{}`: assigning an empty list keeps the 4 KiB of slots reserved.
  recent_ = std::vector<RecentName>();
}

size_t NameTable::memory_bytes() const {
  // Entry, stored hash and (past 16 entries) an index slot per member; the texts live in the
  // process-wide name interner and are shared with the syntax tree.
  size_t bytes = names_.capacity() * (sizeof(py::Name) + sizeof(uint64_t));
  if (names_.has_index()) bytes += names_.capacity() * 2 * sizeof(uint32_t);
  return bytes + recent_.capacity() * sizeof(RecentName);
}

} // namespace torvane::binding
