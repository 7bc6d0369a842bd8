// `ErrorDisplayConfig`: the severities that one configuration scope (the root of a
// configuration, a sub-configuration, a build-system target) gives to error kinds. A kind without
// an entry takes its deprecated alias's entry, else its parent kind's entry, else its default
// severity; each relation is followed one step only.
//
// The map is a dense array indexed by kind number (166 bytes), so a lookup is an index, a copy is
// a memcpy and iteration runs in kind order, the same on every run. Maps are built while a
// configuration loads and are read-only afterwards; readers on any thread need no lock.
//
// Reading the `[errors]` table and writing it back: config/error_io.h.

#pragma once

#include "config/error_kind.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>

namespace torvane {

class ErrorDisplayConfig {
public:
  using value_type = std::pair<ErrorKind, Severity>;

  // An empty map: every kind takes its default severity.
  ErrorDisplayConfig() { entries_.fill(kUnset); }
  // A map with these entries; a later entry for the same kind replaces an earlier one.
  ErrorDisplayConfig(std::initializer_list<value_type> entries);

  // The entry for exactly this kind, if the map has one.
  std::optional<Severity> get(ErrorKind kind) const {
    const uint8_t raw = entries_[index_of(kind)];
    if (raw == kUnset) return std::nullopt;
    return static_cast<Severity>(raw);
  }
  bool contains(ErrorKind kind) const { return entries_[index_of(kind)] != kUnset; }
  // Sets the kind's entry; returns the severity it replaced, if any.
  std::optional<Severity> insert(ErrorKind kind, Severity severity);
  // Removes the kind's entry; returns it, if there was one.
  std::optional<Severity> remove(ErrorKind kind);
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The severity of `kind` in this scope: its own entry, else its deprecated alias's entry, else
  // its parent kind's entry, else its own default severity. Never fails, never allocates.
  Severity severity(ErrorKind kind) const;

  // Gives `kind` this severity unless the map already has an entry for exactly that kind
  // (entries for its parent or alias do not count).
  void set_default_severity(ErrorKind kind, Severity severity);

  // Lays `overrides` over this map: first every entry of this map whose kind, whose parent kind
  // or whose deprecated alias the overrides set is removed, then every entry of the overrides is
  // inserted. So an override of an umbrella kind reaches the sub-kinds that this map (a preset)
  // set one by one, and an override under a deprecated name reaches its successor.
  void merge_user_overrides(const ErrorDisplayConfig &overrides);

  // Iteration over the entries in kind order.
  class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = ErrorDisplayConfig::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = value_type;

    Iterator() = default;
    value_type operator*() const {
      return {static_cast<ErrorKind>(index_), static_cast<Severity>(map_->entries_[index_])};
    }
    Iterator &operator++() {
      index_ = map_->next_set(index_ + 1);
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iterator &a, const Iterator &b) { return a.index_ == b.index_; }

  private:
    friend class ErrorDisplayConfig;
    Iterator(const ErrorDisplayConfig *map, std::size_t index) : map_(map), index_(index) {}
    const ErrorDisplayConfig *map_ = nullptr;
    std::size_t index_ = kErrorKindCount;
  };
  Iterator begin() const { return Iterator(this, next_set(0)); }
  Iterator end() const { return Iterator(this, kErrorKindCount); }

  friend bool operator==(const ErrorDisplayConfig &, const ErrorDisplayConfig &) = default;

private:
  static constexpr uint8_t kUnset = 0xFF;

  std::size_t next_set(std::size_t from) const {
    while (from < kErrorKindCount && entries_[from] == kUnset) ++from;
    return from;
  }

  std::array<uint8_t, kErrorKindCount> entries_;
  uint16_t size_ = 0;
};

static_assert(sizeof(ErrorDisplayConfig) <= 168, "one byte per kind plus a count");

} // namespace torvane
