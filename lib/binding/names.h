// Names inside one module's bindings. Every identifier the binder keeps (in keys, bindings,
// scope and flow tables) is a `NameId`: a 32-bit number into the module's `NameTable`, which
// holds each distinct text once. Ids compare and hash as integers, so the binder's per-name
// tables never touch the text again after the identifier is first met. Id 0 is the empty
// name (the parser's placeholder for a missing identifier).
//
// Ids are numbered in order of first use within the module, so they are deterministic; they
// mean nothing outside the module that issued them.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/small_set.h"
#include "python_parser/name.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace torvane::binding {

struct NameId {
  uint32_t value = 0;

  constexpr bool empty() const { return value == 0; }
  friend constexpr bool operator==(NameId, NameId) = default;
  friend constexpr auto operator<=>(NameId, NameId) = default;
  void hash_into(VantorHasher &h) const { h.write_u32(value); }
};

class NameTable {
public:
  NameTable();

  // The id of a text, adding it when new.
  NameId intern(std::string_view text);
  NameId intern(py::Name name) {
    if (name.empty()) return NameId{};
    // The walk meets the same few names over and over: a direct-mapped memo of recent ones
    // answers most of them without a probe of the table.
    if (!recent_.empty()) {
      RecentName &slot = recent_[recent_slot(name)];
      if (slot.name == name) return slot.id;
      NameId id = intern_slow(name);
      slot = RecentName{name, id};
      return id;
    }
    return intern_slow(name);
  }
  NameId intern(const char *text) { return intern(std::string_view(text)); }
  // The id of a text already present, or nothing.
  std::optional<NameId> find(std::string_view text) const;
  // The same for an interned name: one probe, without hashing the text again.
  std::optional<NameId> find(py::Name name) const {
    if (name.empty()) return NameId{};
    if (std::optional<size_t> at = names_.get_index_of(name)) {
      return NameId{static_cast<uint32_t>(*at)};
    }
    return std::nullopt;
  }
  std::optional<NameId> find(const char *text) const { return find(std::string_view(text)); }

  std::string_view text(NameId id) const { return names_[id.value].view(); }
  const py::Name &name(NameId id) const { return names_[id.value]; }
  size_t size() const { return names_.len(); }
  // Room for `additional` more names without growing.
  void reserve(size_t additional) { names_.reserve(additional); }
  // Gives back the room the table grew into, once no name is added any more.
  void shrink_to_fit();
  // Bytes held by the table (entries, hashes and index, the text of long names).
  size_t memory_bytes() const;

private:
  struct RecentName {
    py::Name name;
    NameId id;
  };
  static constexpr size_t kRecentSlots = 256;

  static size_t recent_slot(py::Name name) {
    // The stored hash is well mixed; its top bits pick the slot.
    return static_cast<size_t>(name.hash() >> 56) & (kRecentSlots - 1);
  }
  NameId intern_slow(py::Name name);

  SmallSet<py::Name> names_;
  // Empty once the table is finished (`shrink_to_fit`): lookups then probe the table.
  std::vector<RecentName> recent_;
};

} // namespace torvane::binding
