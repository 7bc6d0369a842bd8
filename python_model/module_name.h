// `ModuleName`: an interned dotted module name ("os.path"). One pointer: equality compares
// pointers, hashing reads a stored hash, ordering compares the texts. No rule is enforced on
// the text (the empty name is valid: a relative import resolved to the top, a bare package
// `__init__`). Also every way a name is made: from text, by appending, by resolving a
// relative import, and from file paths under import roots or stub trees.

#pragma once

#include "ordered_containers/hash.h"
#include "ordered_containers/intern.h"
#include "python_parser/name.h"
#include "util/result.h"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

class ModuleName {
public:
  // The empty name (interned once: every default-made style and key starts with it).
  ModuleName() : ModuleName(empty_name()) {}

  static ModuleName from_str(std::string_view text);
  static ModuleName from_string(std::string text);
  static ModuleName from_name(const py::Name &name) { return from_str(name.view()); }

  std::string_view as_str() const { return *handle_; }
  bool empty() const { return handle_->empty(); }
  // The SipHash-1-3 hash of the text, as the interner stores it.
  uint64_t stored_hash() const { return handle_.stored_hash(); }
  void hash_into(VantorHasher &h) const { h.write_u64(handle_.stored_hash()); }
  Intern<std::string> handle() const { return handle_; }

  // "{self}.{name}", even for the empty name (".x").
  ModuleName append(std::string_view name) const;
  // The text split at every dot, empty pieces kept ("" gives one empty component). The views
  // point into the interned text, which lives as long as the process.
  std::vector<std::string_view> components() const;
  // The text before the first dot, or all of it.
  std::string_view first_component() const;

  // Resolves the module part of an import in module `self`: `dots` leading dots and an
  // optional dotted `suffix`. Nothing when the import climbs above the top-level package.
  static std::optional<ModuleName> new_maybe_relative(ModuleName self, bool is_init, uint32_t dots,
                                                      std::optional<std::string_view> suffix);

  // The name of a file given by its path relative to a stub or source tree root: the
  // extension must be "py", "pyi" or "ipynb"; `__init__` names the package.
  static Result<ModuleName>
  from_relative_path_with_extra_extensions(const std::filesystem::path &path);
  static Result<ModuleName>
  from_relative_path_components(std::span<const std::string_view> components);
  // The name of `path` under the first of `roots` that is a component-wise prefix of it. Unlike
  // the `from_relative_path` functions, it takes a full path and finds the root itself.
  static std::optional<ModuleName> from_path_impl(const std::filesystem::path &path,
                                                  std::span<const std::filesystem::path> roots,
                                                  std::span<const std::string> extra_extensions);

  // The text; the empty name as ".".
  std::string to_string() const;
  // ModuleName("a.b"), or the multi-line tuple-record form when `pretty`.
  std::string debug(bool pretty = false) const;
  // A JSON string holding the raw text (the empty name as "").
  nlohmann::json to_json() const;

  friend bool operator==(ModuleName a, ModuleName b) { return a.handle_ == b.handle_; }
  friend std::strong_ordering operator<=>(ModuleName a, ModuleName b) {
    if (a.handle_ == b.handle_) return std::strong_ordering::equal;
    return a.as_str() <=> b.as_str();
  }

private:
  explicit ModuleName(Intern<std::string> handle) : handle_(handle) {}
  static ModuleName empty_name();
  Intern<std::string> handle_;
};

// The name of a path already made relative to an import root. Nothing when a component is
// not an identifier or a package `__init__` has no directory. An extension listed in
// `extra_extensions` stays part of the last component.
std::optional<ModuleName> path_to_module(const std::filesystem::path &relative,
                                         std::span<const std::string> extra_extensions);

enum class ModuleNameKind : uint8_t { Guaranteed, Fallback };

struct ModuleNameWithKind {
  ModuleName name;
  ModuleNameKind kind = ModuleNameKind::Guaranteed;
  friend bool operator==(const ModuleNameWithKind &, const ModuleNameWithKind &) = default;
  std::string debug(bool pretty = false) const;
};

} // namespace torvane

template <> struct fmt::formatter<torvane::ModuleName> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(torvane::ModuleName n, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(n.empty() ? std::string_view(".") : n.as_str(),
                                                    ctx);
  }
};

template <> struct std::hash<torvane::ModuleName> {
  size_t operator()(torvane::ModuleName n) const { return static_cast<size_t>(n.stored_hash()); }
};
