// `Unique`, a process-unique number, and `UniqueFactory`, which hands them out. Apart from
// util/arc_id.h so that headers holding a `Unique` (the type model's solver variables) stay
// light.

#pragma once

#include <fmt/core.h>

#include <atomic>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvane {

// A process-unique number; 0 never comes from a factory and prints as "_".
//
// NOTE: a factory shared by several threads hands out numbers in thread-schedule order, so the
// number of a given thing differs from run to run. Never write one into text that users, tests
// or golden files read; printers renumber (types/README.md).
class Unique {
public:
  constexpr Unique() = default;
  constexpr explicit Unique(uint64_t n) : n_(n) {}
  constexpr uint64_t get() const { return n_; }
  friend constexpr auto operator<=>(Unique, Unique) = default;
  template <typename H> void hash_into(H &h) const { h.write_u64(n_); }
  template <typename F> void debug_fmt(F &f) const { f.write_fmt("Unique({})", n_); }
  std::string to_string() const { return n_ == 0 ? "_" : std::to_string(n_); }

private:
  uint64_t n_ = 0;
};

class UniqueFactory {
public:
  UniqueFactory() = default;
  UniqueFactory(const UniqueFactory &) = delete;
  UniqueFactory &operator=(const UniqueFactory &) = delete;

  // A number no other call of this factory returns (1, 2, ... in some order across threads).
  Unique fresh() { return Unique(next_.fetch_add(1, std::memory_order_relaxed)); }

  // The process's factory, made on first use.
  static UniqueFactory &global();

private:
  std::atomic<uint64_t> next_{1};
};

} // namespace torvane

// Formats like its text. Defined out of line (util/arc_id.cpp), where the base's definition
// is visible, so this header needs only fmt/core.h.
template <> struct fmt::formatter<torvane::Unique> : fmt::formatter<std::string_view> {
  format_context::iterator format(torvane::Unique u, format_context &ctx) const;
};
