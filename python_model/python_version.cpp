/*
 * Turns loose text into a checked version and prints it back. from_str finds the first run of
 * numbers with a regular expression, converts each component, fills in the missing ones and then
 * applies the lower bound. The JSON and TOML readers settle only the type and absence of the value
 * and leave the rest to from_str, so the same text gives the same result from either source.
 */
#include "python_model/python_version.h"

#include "util/value_description.h"

#include <nlohmann/json.hpp>
#include <re2/re2.h>
#include <toml++/toml.h>

#include <charconv>

namespace torvane {

// \p{Nd}: any Unicode decimal digit matches, so that a non-ASCII number fails with the
// number message rather than "no version".
static const RE2 &version_regex() {
  // Groups 1, 3 and 5 hold the numbers, while 2 and 4 include the dot as well. The expression is
  // compiled on the first call and then reused.
  static const RE2 re(R"((\p{Nd}+)(\.(\p{Nd}+))?(\.(\p{Nd}+))?)");
  return re;
}

static Result<uint32_t> parse_component(std::string_view digits) {
  uint32_t out = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  // from_chars reads ASCII digits only, so it fails or stops short on other digits, and comparing
  // ptr with the end catches a number read in part. A value above 4294967295 fails too.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) {
    return Error::format("Invalid version number {}", digits);
  }
  return out;
}

Result<PythonVersion> PythonVersion::from_str(std::string_view text) {
  re2::StringPiece groups[6];
  if (!version_regex().Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                             RE2::UNANCHORED, groups, 6)) {
    return Error::format("Invalid version string: {}.", text);
  }
  auto view = [](const re2::StringPiece &p) { return std::string_view(p.data(), p.size()); };
  // A dot after the numbers that no number follows ("3.x", "3.12.") is a component that is not
  // one: reading the numbers before it would check for a version the user did not write.
  const size_t end = static_cast<size_t>(groups[0].data() - text.data()) + groups[0].size();
  if (end < text.size() && text[end] == '.' &&
      (end + 1 == text.size() || text[end + 1] < '0' || text[end + 1] > '9')) {
    return Error::format("Invalid version string: {}.", text);
  }
  TORVANE_TRY(uint32_t major, parse_component(view(groups[1])));
  std::optional<uint32_t> minor;
  std::optional<uint32_t> micro;
  // RE2 gives a group that took no part in the match a null data pointer, which marks a missing
  // component here.
  if (groups[3].data() != nullptr) {
    TORVANE_TRY(minor, parse_component(view(groups[3])));
  }
  if (groups[5].data() != nullptr) {
    TORVANE_TRY(micro, parse_component(view(groups[5])));
  }
  // "3" becomes 3.13.0, while "4" becomes 4.0.0 and "2" becomes 2.0.0, which the check below
  // rejects.
  PythonVersion v(major, minor.value_or(major == 3 ? 13 : 0), micro.value_or(0));
  // This bound and minimum(), which the message prints, state the same version and must change
  // together.
  if (v.major < 3 || (v.major == 3 && v.minor < 5)) {
    return Error::format("Python version {} is not supported; the minimum supported version is {}",
                         v, minimum());
  }
  return v;
}

std::string PythonVersion::to_string() const {
  return fmt::format("{}.{}.{}", major, minor, micro);
}

std::string PythonVersion::debug(bool pretty) const {
  if (pretty) {
    return fmt::format("PythonVersion {{\n    major: {},\n    minor: {},\n    micro: {},\n}}",
                       major, minor, micro);
  }
  return fmt::format("PythonVersion {{ major: {}, minor: {}, micro: {} }}", major, minor, micro);
}

Result<PythonVersion> python_version_from_json(const nlohmann::json &value) {
  // A number is refused even if it looks like a version: as a float, 3.10 is the same value as
  // 3.1.
  if (!value.is_string()) return invalid_type(value, "Python version");
  return PythonVersion::from_str(value.get_ref<const std::string &>());
}

Result<std::optional<PythonVersion>>
optional_python_version_from_json(const nlohmann::json &value) {
  // Null has to be caught here, since the reader below accepts only strings.
  if (value.is_null()) return std::optional<PythonVersion>();
  TORVANE_TRY(auto v, python_version_from_json(value));
  return std::optional<PythonVersion>(v);
}

Result<std::optional<PythonVersion>> optional_python_version_from_toml(const toml::node *node) {
  if (node == nullptr) return std::optional<PythonVersion>();
  if (!node->is_string()) return invalid_type(*node, "Python version");
  TORVANE_TRY(auto v, PythonVersion::from_str(node->as_string()->get()));
  return std::optional<PythonVersion>(v);
}

} // namespace torvane
