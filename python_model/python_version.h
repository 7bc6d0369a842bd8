// The Python version a module is checked for: (major, minor, micro), final release implied.
// Every textual source of a version (command line, configuration, interpreter reply, build
// manifests) goes through `PythonVersion::from_str`, which accepts loose forms such as
// "python3.11" or "3.12.1rc2" and rejects versions older than 3.5.

#pragma once

#include "util/result.h"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace toml {
inline namespace v3 {
class node;
}
} // namespace toml

namespace torvane {

struct PythonVersion {
  uint32_t major = 3;
  uint32_t minor = 13;
  uint32_t micro = 0;

  constexpr PythonVersion() = default;
  constexpr PythonVersion(uint32_t major_, uint32_t minor_, uint32_t micro_)
      : major(major_), minor(minor_), micro(micro_) {}

  static constexpr PythonVersion minimum() { return PythonVersion(3, 5, 0); }

  // Parses the leftmost "N[.N[.N]]" run of the text. Fails with "Invalid version string: {}.",
  // "Invalid version number {}" or the unsupported-version message.
  static Result<PythonVersion> from_str(std::string_view text);

  // "3.12.0": always three components.
  std::string to_string() const;
  // PythonVersion { major: 3, minor: 12, micro: 0 }, or one field per line when `pretty`.
  std::string debug(bool pretty = false) const;

  friend constexpr bool operator==(const PythonVersion &, const PythonVersion &) = default;
  friend constexpr auto operator<=>(const PythonVersion &, const PythonVersion &) = default;
};

// Readers of serialized records. Only a string is accepted; anything else fails with the
// reader's invalid-type message expecting "Python version".
Result<PythonVersion> python_version_from_json(const nlohmann::json &value);
// `null` means absent.
Result<std::optional<PythonVersion>> optional_python_version_from_json(const nlohmann::json &value);
// A missing key (null node) means absent.
Result<std::optional<PythonVersion>> optional_python_version_from_toml(const toml::node *node);

} // namespace torvane

template <> struct fmt::formatter<torvane::PythonVersion> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(const torvane::PythonVersion &v, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(v.to_string(), ctx);
  }
};
