#include "python_model/python_platform.h"

#include "python_model/internal/text.h"

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <algorithm>

namespace torvane {

static constexpr std::string_view kUntaggedPlatformError =
    "data did not match any variant of untagged enum Platform";

PythonPlatform::PythonPlatform() { names_.emplace_back("linux"); }

PythonPlatform PythonPlatform::all() { return PythonPlatform(Kind::All); }

static std::optional<std::string_view> alias(std::string_view name) {
  if (name == "linux" || name == "Linux") return "linux";
  if (name == "darwin" || name == "Darwin" || name == "mac" || name == "macos") return "darwin";
  if (name == "win32" || name == "Win32" || name == "windows" || name == "Windows") return "win32";
  return std::nullopt;
}

PythonPlatform PythonPlatform::new_(std::string_view name) {
  if (name == "all" || name == "All") return all();
  PythonPlatform p(Kind::Platforms);
  p.names_.emplace_back(alias(name).value_or(name));
  return p;
}

void PythonPlatform::add(std::string name) {
  if (!contains(name)) names_.push_back(std::move(name));
}

PythonPlatform PythonPlatform::new_many(std::vector<std::string> names) {
  PythonPlatform p(Kind::Platforms);
  for (auto &name : names) {
    if (name == "all" || name == "All") return all();
    if (auto a = alias(name)) {
      p.add(std::string(*a));
    } else {
      p.add(std::move(name));
    }
  }
  if (p.names_.empty()) p.names_.emplace_back("darwin");
  return p;
}

std::optional<std::vector<std::string>> PythonPlatform::possible_platforms() const {
  if (kind_ == Kind::All) return std::nullopt;
  return names_;
}

std::vector<std::string_view> PythonPlatform::sorted_platforms() const {
  std::vector<std::string_view> out(names_.begin(), names_.end());
  std::stable_sort(out.begin(), out.end());
  return out;
}

bool PythonPlatform::contains(std::string_view name) const {
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::string PythonPlatform::to_string() const {
  if (kind_ == Kind::All) return "all";
  std::string out;
  for (std::string_view name : sorted_platforms()) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

std::string PythonPlatform::debug() const {
  if (kind_ == Kind::All) return "All";
  if (names_.size() == 1)
    return fmt::format("Platforms(SmallSet1(One({})))", text::debug_quote(names_[0]));
  std::string inner;
  for (const auto &name : names_) {
    if (!inner.empty()) inner += ", ";
    inner += text::debug_quote(name);
  }
  return fmt::format("Platforms(SmallSet1(Set({{{}}})))", inner);
}

namespace {
// FNV-1a over the hash stream; enough for callers that key plain hash tables.
struct StreamHasher {
  uint64_t state = 0xcbf29ce484222325ULL;
  void write_u8(uint8_t b) {
    state ^= b;
    state *= 0x100000001b3ULL;
  }
  void write_u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) write_u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void write_bytes(std::string_view s) {
    for (char c : s) write_u8(static_cast<uint8_t>(c));
  }
};
} // namespace

uint64_t PythonPlatform::hash() const {
  StreamHasher h;
  hash_into(h);
  return h.state;
}

bool operator==(const PythonPlatform &a, const PythonPlatform &b) {
  if (a.kind_ != b.kind_) return false;
  if (a.kind_ == PythonPlatform::Kind::All) return true;
  if (a.names_.size() != b.names_.size()) return false;
  for (const auto &name : a.names_) {
    if (!b.contains(name)) return false;
  }
  return true;
}

std::strong_ordering operator<=>(const PythonPlatform &a, const PythonPlatform &b) {
  if (a.kind_ != b.kind_) return a.kind_ <=> b.kind_;
  if (a.kind_ == PythonPlatform::Kind::All) return std::strong_ordering::equal;
  auto sa = a.sorted_platforms();
  auto sb = b.sorted_platforms();
  return std::lexicographical_compare_three_way(sa.begin(), sa.end(), sb.begin(), sb.end());
}

Result<PythonPlatform> python_platform_from_json(const nlohmann::json &value) {
  if (value.is_string()) return PythonPlatform::new_(value.get_ref<const std::string &>());
  if (value.is_array()) {
    std::vector<std::string> names;
    for (const auto &item : value) {
      if (!item.is_string()) return Error(std::string(kUntaggedPlatformError));
      names.push_back(item.get<std::string>());
    }
    return PythonPlatform::new_many(std::move(names));
  }
  return Error(std::string(kUntaggedPlatformError));
}

Result<std::optional<PythonPlatform>>
optional_python_platform_from_json(const nlohmann::json &value) {
  if (value.is_null()) return std::optional<PythonPlatform>();
  TORVANE_TRY(auto p, python_platform_from_json(value));
  return std::optional<PythonPlatform>(std::move(p));
}

Result<std::optional<PythonPlatform>> optional_python_platform_from_toml(const toml::node *node) {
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
