/*
 * Builds, compares, prints and hashes a set of platform names, and reads it from JSON and TOML.
 * The readers end in new_ or new_many, which map aliases to one spelling, so later steps compare
 * plain strings. An absent names_ stands for all platforms and is tested before the set is used.
 * Text, ordering and hash go through sorted_platforms, so sets built in different orders give the
 * same results.
 */
#include "python_model/python_platform.h"

#include "ordered_containers/debug.h"
#include "ordered_containers/sip_hash.h"
#include "python_model/internal/text.h"

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <algorithm>

namespace torvane {

static constexpr std::string_view kUntaggedPlatformError =
    "data did not match any variant of untagged enum Platform";

PythonPlatform::PythonPlatform() : names_(SmallSet1<std::string>("linux")) {}

PythonPlatform PythonPlatform::all() { return PythonPlatform(std::nullopt); }

// Matches exact spellings only: "macos" gives "darwin", while "MacOS" gives nothing and the
// callers keep it as typed. The returned views point at string literals, so they stay valid.
static std::optional<std::string_view> alias(std::string_view name) {
  if (name == "linux" || name == "Linux") return "linux";
  if (name == "darwin" || name == "Darwin" || name == "mac" || name == "macos") return "darwin";
  if (name == "win32" || name == "Win32" || name == "windows" || name == "Windows") return "win32";
  return std::nullopt;
}

PythonPlatform PythonPlatform::new_(std::string_view name) {
  if (name == "all" || name == "All") return all();
  return PythonPlatform(SmallSet1<std::string>(std::string(alias(name).value_or(name))));
}

PythonPlatform PythonPlatform::new_many(std::vector<std::string> names) {
  // The set cannot be empty, so it is created from the first name and the optional stays unset
  // until then.
  std::optional<SmallSet1<std::string>> set;
  for (auto &name : names) {
    // "all" anywhere in the list discards the names gathered so far.
    if (name == "all" || name == "All") return all();
    // Normalising before the insert is what makes "linux" and "Linux" collapse into one name.
    std::string normalised = alias(name) ? std::string(*alias(name)) : std::move(name);
    if (set) {
      set->insert(std::move(normalised));
    } else {
      set.emplace(std::move(normalised));
    }
  }
  // An empty list gives "darwin", not the "linux" of the default constructor.
  if (!set) set.emplace("darwin");
  return PythonPlatform(std::move(set));
}

std::optional<std::vector<std::string>> PythonPlatform::possible_platforms() const {
  if (!names_) return std::nullopt;
  return std::vector<std::string>(names_->begin(), names_->end());
}

// The views point at strings held in names_, so the result must not outlive this object.
std::vector<std::string_view> PythonPlatform::sorted_platforms() const {
  std::vector<std::string_view> out;
  if (!names_) return out;
  out.reserve(names_->len());
  for (const auto &name : *names_) out.emplace_back(name);
  std::stable_sort(out.begin(), out.end());
  return out;
}

bool PythonPlatform::contains(std::string_view name) const {
  // False for all platforms, since there is no set to search. The name is compared as given: after
  // new_("macos"), "darwin" is found and "macos" is not.
  return names_ && names_->contains(name);
}

std::string PythonPlatform::to_string() const {
  if (!names_) return "all";
  std::string out;
  for (std::string_view name : sorted_platforms()) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string PythonPlatform::debug() const { return debug_string(*this); }

uint64_t PythonPlatform::hash() const {
  SipHasher13 h;
  hash_into(h);
  return h.finish();
}

bool operator==(const PythonPlatform &a, const PythonPlatform &b) {
  if (!a.names_ || !b.names_) return !a.names_ && !b.names_;
  // A set holds no duplicates, so once the sizes agree a one-way check is enough.
  if (a.names_->len() != b.names_->len()) return false;
  for (const auto &name : *a.names_) {
    if (!b.names_->contains(name)) return false;
  }
  return true;
}

std::strong_ordering operator<=>(const PythonPlatform &a, const PythonPlatform &b) {
  if (!a.names_ && !b.names_) return std::strong_ordering::equal;
  if (!a.names_) return std::strong_ordering::less;
  if (!b.names_) return std::strong_ordering::greater;
  auto sa = a.sorted_platforms();
  auto sb = b.sorted_platforms();
  // A list that is the beginning of a longer one sorts first: [darwin] < [darwin, linux] <
  // [linux].
  return std::lexicographical_compare_three_way(sa.begin(), sa.end(), sb.begin(), sb.end());
}

Result<PythonPlatform> python_platform_from_json(const nlohmann::json &value) {
  if (value.is_string()) return PythonPlatform::new_(value.get_ref<const std::string &>());
  if (value.is_array()) {
    std::vector<std::string> names;
    for (const auto &item : value) {
      // One item that is not a string fails the whole array, even next to "all", because the names
      // are combined only after the loop.
      if (!item.is_string()) return Error(std::string(kUntaggedPlatformError));
      names.push_back(item.get<std::string>());
    }
    return PythonPlatform::new_many(std::move(names));
  }
  return Error(std::string(kUntaggedPlatformError));
}

Result<std::optional<PythonPlatform>>
optional_python_platform_from_json(const nlohmann::json &value) {
  // Null must be handled first, because the reader below rejects it.
  if (value.is_null()) return std::optional<PythonPlatform>();
  TORVANE_TRY(auto p, python_platform_from_json(value));
  return std::optional<PythonPlatform>(std::move(p));
}

Result<std::optional<PythonPlatform>> optional_python_platform_from_toml(const toml::node *node) {
  // A null node is a missing key. An empty array is not absent: it goes to new_many and gives
  // "darwin".
  if (node == nullptr) return std::optional<PythonPlatform>();
  if (auto s = node->as_string())
    return std::optional<PythonPlatform>(PythonPlatform::new_(s->get()));
  if (auto arr = node->as_array()) {
    std::vector<std::string> names;
    for (const auto &item : *arr) {
      auto s = item.as_string();
      if (s == nullptr) return Error(std::string(kUntaggedPlatformError));
      names.push_back(s->get());
    }
    return std::optional<PythonPlatform>(PythonPlatform::new_many(std::move(names)));
  }
  return Error(std::string(kUntaggedPlatformError));
}

} // namespace torvane
