// Tensor-shape restrictions of type parameters from the companion package `dimkits`:
// `FlagDomain` (which plain values a Flag[...] parameter admits) and `DimkitRestriction`
// (Flag[...], Index or NamedInts). Plain copyable values; the operations on them
// (from_type, accepts, upper bounds) live in types/shapes/dimkit_ops.h.

#pragma once

#include "types/hash.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

// Which tuples of ints a flag domain admits.
struct FlagTuple {
  enum class Kind : uint8_t { Absent, Fixed, Unbounded };
  Kind kind = Kind::Absent;
  size_t size = 0; // Fixed only

  static FlagTuple absent() { return {}; }
  static FlagTuple fixed(size_t n) { return FlagTuple{Kind::Fixed, n}; }
  static FlagTuple unbounded() { return FlagTuple{Kind::Unbounded, 0}; }
  bool is_absent() const { return kind == Kind::Absent; }

  friend bool operator==(const FlagTuple &a, const FlagTuple &b) {
    return a.kind == b.kind && (a.kind != Kind::Fixed || a.size == b.size);
  }
};

enum class FlagMember : uint8_t { IntMember, BoolMember, StrMember, TupleMember, NoneMember };

struct FlagDomain {
  bool integer = false;
  bool boolean = false;
  bool string = false;
  FlagTuple tuple;
  bool none = false;

  friend bool operator==(const FlagDomain &, const FlagDomain &) = default;
};

struct DimkitRestriction {
  enum class Kind : uint8_t { Flag, Index, NamedInts };
  Kind kind = Kind::Index;
  FlagDomain flag; // Flag only

  static DimkitRestriction flag_of(FlagDomain d) { return DimkitRestriction{Kind::Flag, d}; }
  static DimkitRestriction index() { return DimkitRestriction{Kind::Index, {}}; }
  static DimkitRestriction named_ints() { return DimkitRestriction{Kind::NamedInts, {}}; }

  friend bool operator==(const DimkitRestriction &a, const DimkitRestriction &b) {
    return a.kind == b.kind && (a.kind != Kind::Flag || a.flag == b.flag);
  }
};

int compare(const FlagTuple &a, const FlagTuple &b);
int compare(const FlagDomain &a, const FlagDomain &b);
int compare(const DimkitRestriction &a, const DimkitRestriction &b);
void hash_into(Hasher &h, const FlagTuple &t);
void hash_into(Hasher &h, const FlagDomain &d);
void hash_into(Hasher &h, const DimkitRestriction &r);
void debug_fmt(std::string &out, const FlagTuple &t);
void debug_fmt(std::string &out, const FlagDomain &d);
void debug_fmt(std::string &out, const DimkitRestriction &r);
std::string_view debug_name(FlagMember m);

} // namespace torvane
