// The module's name table: each distinct identifier text once, numbered in order of first use.

#include "lib/binding/names.h"

namespace torvane::binding {

NameTable::NameTable() { names_.insert(py::Name()); }

NameId NameTable::intern(std::string_view text) {
  if (text.empty()) return NameId{};
  // Looked up by the text itself: a name and its text hash alike.
  Hashed<std::string_view> probe(text);
  if (std::optional<size_t> at = names_.get_index_of_hashed(probe)) {
    return NameId{static_cast<uint32_t>(*at)};
  }
  names_.insert_hashed_unique_unchecked(Hashed<py::Name>::with_hash(py::Name(text), probe.hash()));
  return NameId{static_cast<uint32_t>(names_.len() - 1)};
}

std::optional<NameId> NameTable::find(std::string_view text) const {
  if (text.empty()) return NameId{};
  if (std::optional<size_t> at = names_.get_index_of_hashed(Hashed<std::string_view>(text))) {
    return NameId{static_cast<uint32_t>(*at)};
  }
  return std::nullopt;
}

size_t NameTable::memory_bytes() const {
  // Entry, stored hash and (past 16 entries) an index slot per member, plus the bytes of
  // names too long to be held inline.
  constexpr size_t kInline = 23;
  size_t bytes = names_.capacity() * (sizeof(py::Name) + sizeof(uint64_t));
  if (names_.has_index()) bytes += names_.capacity() * 2 * sizeof(uint32_t);
  for (const py::Name &n : names_) {
    if (n.size() > kInline) bytes += n.size() + 16;
  }
  return bytes;
}

} // namespace torvane::binding
