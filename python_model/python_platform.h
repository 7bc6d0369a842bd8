// The platforms a module is checked for: `All`, or a non-empty insertion-ordered set of
// `sys.platform` names. Aliases ("macos", "Windows", ...) are normalised on the way in;
// every other text is a platform name of its own, so building a platform never fails.
// Equality, ordering and hashing ignore insertion order (they go through the sorted names).

#pragma once

#include "ordered_containers/small_set1.h"
#include "util/result.h"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace toml {
inline namespace v3 {
class node;
}
} // namespace toml

namespace torvane {

class PythonPlatform {
public:
  enum class Kind : uint8_t { All, Platforms };

  // The single platform "linux".
  PythonPlatform();

  static PythonPlatform all();
  // Normalises one name; never fails.
  static PythonPlatform new_(std::string_view name);
  static PythonPlatform from_str(std::string_view name) { return new_(name); }
  // Combines several names: `All` wins, duplicates collapse, an empty list gives "darwin".
  static PythonPlatform new_many(std::vector<std::string> names);

  Kind kind() const { return names_ ? Kind::Platforms : Kind::All; }
  bool is_all() const { return !names_.has_value(); }

  // Absent for `All`; otherwise the names in insertion order.
  std::optional<std::vector<std::string>> possible_platforms() const;
  // The names of a set in ascending byte order (stable); empty for `All`.
  std::vector<std::string_view> sorted_platforms() const;
  // The name set; null for `All`.
  const SmallSet1<std::string> *names() const { return names_ ? &*names_ : nullptr; }
  bool contains(std::string_view name) const;

  // "all", or the sorted names joined by ", ".
  std::string to_string() const;
  // "All", or "Platforms(SmallSet1(...))"; `debug_string(p, true)` gives the multi-line form.
  std::string debug() const;
  template <typename Formatter> void debug_fmt(Formatter &f) const {
    if (!names_) {
      f.write_str("All");
      return;
    }
    f.debug_tuple("Platforms").field(*names_).finish();
  }

  // The hash stream: one byte 0 for `All`; one byte 1, the name count as u64, then each
  // sorted name's bytes and 0xFF. `h` needs write_u8, write_u64 and write_bytes.
  template <typename Hasher> void hash_into(Hasher &h) const {
    if (!names_) {
      h.write_u8(0);
      return;
    }
    h.write_u8(1);
    h.write_u64(static_cast<uint64_t>(names_->len()));
    for (std::string_view name : sorted_platforms()) {
      h.write_bytes(name.data(), name.size());
      h.write_u8(0xFF);
    }
  }
  // A 64-bit hash of the stream above (SipHash-1-3).
  uint64_t hash() const;
  void hash_into(VantorHasher &h) const { hash_into<VantorHasher>(h); }

  friend bool operator==(const PythonPlatform &a, const PythonPlatform &b);
  friend std::strong_ordering operator<=>(const PythonPlatform &a, const PythonPlatform &b);

private:
  explicit PythonPlatform(std::optional<SmallSet1<std::string>> names) : names_(std::move(names)) {}

  // Absent for `All`.
  std::optional<SmallSet1<std::string>> names_;
};

// Reader of an optional platform: `null` is absent; a string goes through `new_`, an array of
// strings through `new_many`; anything else fails with
// "data did not match any variant of untagged enum Platform".
Result<std::optional<PythonPlatform>>
optional_python_platform_from_json(const nlohmann::json &value);
Result<std::optional<PythonPlatform>> optional_python_platform_from_toml(const toml::node *node);
// The same without the null case (a missing key is the caller's business).
Result<PythonPlatform> python_platform_from_json(const nlohmann::json &value);

} // namespace torvane

template <> struct fmt::formatter<torvane::PythonPlatform> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(const torvane::PythonPlatform &p, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(p.to_string(), ctx);
  }
};
