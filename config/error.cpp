/*
 * Stores severities in a byte array indexed by kind and resolves what severity a kind has in a
 * scope. Writers read the old slot through get first, which keeps size_ equal to the number of set
 * slots. Lookups fall through from a kind to its relations, so merge_user_overrides must clear
 * entries that would hide an override before it copies the overrides in.
 */
#include "config/error.h"

namespace torvane {

ErrorDisplayConfig::ErrorDisplayConfig(std::initializer_list<value_type> entries)
    : ErrorDisplayConfig() {
  for (const auto &[kind, severity] : entries) insert(kind, severity);
}

std::optional<Severity> ErrorDisplayConfig::insert(ErrorKind kind, Severity severity) {
  std::optional<Severity> old = get(kind);
  // Replacing warn with error leaves the count alone; filling an unset slot raises it.
  if (!old) ++size_;
  entries_[index_of(kind)] = static_cast<uint8_t>(severity);
  return old;
}

std::optional<Severity> ErrorDisplayConfig::remove(ErrorKind kind) {
  std::optional<Severity> old = get(kind);
  if (old) {
    --size_;
    entries_[index_of(kind)] = kUnset;
  }
  return old;
}

Severity ErrorDisplayConfig::severity(ErrorKind kind) const {
  if (auto own = get(kind)) return *own;
  if (auto alias = deprecated_alias(kind)) {
    if (auto aliased = get(*alias)) return *aliased;
  }
  if (auto parent = parent_kind(kind)) {
    if (auto inherited = get(*parent)) return *inherited;
  }
  return default_severity(kind);
}

void ErrorDisplayConfig::set_default_severity(ErrorKind kind, Severity severity) {
  if (!contains(kind)) insert(kind, severity);
}

void ErrorDisplayConfig::merge_user_overrides(const ErrorDisplayConfig &overrides) {
  const auto overridden = [&](std::optional<ErrorKind> kind) {
    return kind && overrides.contains(*kind);
  };
  // Removal must finish before insertion, or an override set for both an umbrella kind and its
  // sub-kind would lose the sub-kind's entry.
  for (std::size_t i = next_set(0); i < kErrorKindCount; i = next_set(i + 1)) {
    const auto kind = static_cast<ErrorKind>(i);
    if (overridden(kind) || overridden(parent_kind(kind)) || overridden(deprecated_alias(kind))) {
      remove(kind);
    }
  }
  for (const auto &[kind, severity] : overrides) insert(kind, severity);
}

} // namespace torvane
