// `Name`: the text of an identifier, interned. Every distinct text is stored once, for the life
// of the process, in `NAME_INTERNER`; a name is one pointer to that record (null for the empty
// name), so copies are free, equality compares pointers and hashing feeds the record's stored
// 64-bit hash without reading the text. Ordering compares the texts. A name never points into
// the source text, because trees outlive the texts they were parsed from.
//
// The parser interns each identifier as it builds the node; other code makes names from text
// with `Name(text)` (which interns) or, to test whether a text was ever interned without adding
// it, `Name::find(text)`.
//
// NOTE: a name hashes by its record, not like its text: a container keyed by `Name` cannot be
// searched with a string_view. Look the text up with `Name::find` and search with the name.

#pragma once

#include "ordered_containers/intern.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace torvane::py {

// The texts of identifiers (names in trees, keys, bindings and qualified names).
inline constinit GlobalInterner<std::string> NAME_INTERNER;

class Name {
public:
  // The empty name (placeholders of missing names).
  constexpr Name() noexcept = default;
  // Interns `text`.
  explicit Name(std::string_view text) : record_(text.empty() ? nullptr : intern(text)) {}
  Name(const char *text) : Name(std::string_view(text)) {}

  // The name of `text` if it was interned already (the empty name for an empty text); never
  // interns.
  static std::optional<Name> find(std::string_view text);

  std::string_view view() const {
    return record_ == nullptr ? std::string_view() : std::string_view(record_->data);
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  size_t size() const { return view().size(); }
  bool empty() const { return record_ == nullptr; }

  // The stored 64-bit hash of the text (0 for the empty name), the same in every run.
  uint64_t hash() const { return record_ == nullptr ? 0 : record_->hash; }
  // Feeds the stored hash to a container hasher (one word; the text is not read).
  template <typename Hasher> void hash_into(Hasher &h) const { h.write_u64(hash()); }

  friend bool operator==(Name a, Name b) { return a.record_ == b.record_; }
  friend bool operator==(Name a, std::string_view b) { return a.view() == b; }
  friend bool operator==(Name a, const char *b) { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(Name a, Name b) {
    if (a.record_ == b.record_) return std::strong_ordering::equal;
    return a.view().compare(b.view()) <=> 0;
  }

private:
  using Record = InternedData<std::string>;
  explicit Name(const Record *record) : record_(record) {}
  static const Record *intern(std::string_view text);

  const Record *record_ = nullptr;
};

static_assert(sizeof(Name) == sizeof(void *));
static_assert(std::is_trivially_copyable_v<Name> && std::is_trivially_destructible_v<Name>);

} // namespace torvane::py

template <> struct torvane::is_trivially_relocatable<torvane::py::Name> : std::true_type {};

// A name hashes its record, not its text: search name-keyed containers with names
// (`Name::find` for a text).
template <typename Q>
inline constexpr bool torvane::kLookupCompatible<torvane::py::Name, Q> =
    std::is_same_v<Q, torvane::py::Name>;

template <> struct std::hash<torvane::py::Name> {
  size_t operator()(torvane::py::Name n) const { return n.hash(); }
};

template <> struct fmt::formatter<torvane::py::Name> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(torvane::py::Name n, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(n.view(), ctx);
  }
};
