// PATH_INTERNER: the process-wide interner of file paths (the interned-path handle of the
// shared utilities wraps it). Paths are compared and hashed by their components
// (ordered_containers/path_hash.h), so a//b/ and a/b intern to the same record; the record
// keeps the spelling that arrived first.
//
//   Intern<std::filesystem::path> p = PATH_INTERNER.intern(std::string_view("a//b"));
//   PATH_INTERNER.intern(std::filesystem::path("a/b")) == p   // true

#pragma once

#include "ordered_containers/intern.h"
#include "ordered_containers/path_hash.h"

#include <filesystem>

namespace torvane {

struct PathInternTraits {
  using Key = std::string_view;
  static Key key(const std::filesystem::path &path) { return path.native(); }
  static uint64_t hash(Key key) {
    SipHasher13 h;
    write_path(h, key);
    return h.finish();
  }
  static bool equal(Key stored, Key key) { return path_components_equal(stored, key); }
  static std::filesystem::path to_owned(Key key) { return std::filesystem::path(std::string(key)); }
};

template <> struct InternTraits<std::filesystem::path> : PathInternTraits {};

inline constinit GlobalInterner<std::filesystem::path> PATH_INTERNER;

} // namespace torvane
