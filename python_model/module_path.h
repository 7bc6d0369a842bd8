// `ModulePath`: where a module's text comes from (a file, a namespace-package directory, an
// unsaved editor buffer, or a file inside one of the three built-in stub archives), holding
// an interned path. Two words: equality compares the variant and the path handle, hashing
// reads a stored hash, and only ordering walks the path's components. Also the stub and
// package-`__init__` tests and `root_of`, which recovers the import root of a file from its
// module name.

#pragma once

#include "graph/interned_path.h"
#include "python_model/module_name.h"
#include "util/result.h"

#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace torvane {

enum class ModulePathKind : uint8_t {
  FileSystem,
  Namespace,
  Memory,
  BundledTypeshed,
  BundledTypeshedThirdParty,
  BundledThirdParty,
};

enum class ModuleStyle : uint8_t { Executable, Interface };

std::string_view module_path_kind_name(ModulePathKind kind);
std::string_view module_style_name(ModuleStyle style);
// `Interface` when the path's extension is exactly "pyi".
ModuleStyle module_style_of_path(const std::filesystem::path &path);

class ModulePath {
public:
  ModulePath(ModulePathKind kind, const std::filesystem::path &path);

  static ModulePath filesystem(const std::filesystem::path &p) {
    return ModulePath(ModulePathKind::FileSystem, p);
  }
  static ModulePath namespace_(const std::filesystem::path &p) {
    return ModulePath(ModulePathKind::Namespace, p);
  }
  static ModulePath memory(const std::filesystem::path &p) {
    return ModulePath(ModulePathKind::Memory, p);
  }
  static ModulePath bundled_typeshed(const std::filesystem::path &p) {
    return ModulePath(ModulePathKind::BundledTypeshed, p);
  }
  static ModulePath bundled_typeshed_third_party(const std::filesystem::path &p) {
    return ModulePath(ModulePathKind::BundledTypeshedThirdParty, p);
  }
  static ModulePath bundled_third_party(const std::filesystem::path &p) {
    return ModulePath(ModulePathKind::BundledThirdParty, p);
  }

  ModulePathKind kind() const { return kind_; }
  const std::filesystem::path &as_path() const;

  bool is_interface() const;
  ModuleStyle style() const {
    return is_interface() ? ModuleStyle::Interface : ModuleStyle::Executable;
  }
  // The file stem is "__init__".
  bool is_init() const;
  // The import root under which this file is named `name`: the path less the name's
  // components (the first may be spelled "{name}-stubs"). Nothing for standard-library stubs
  // or when the path does not end in the name.
  std::optional<std::filesystem::path> root_of(ModuleName name) const;

  // "/src/a.py", "in-memory /w/a.py", "bundled .../typeshed/stdlib/os/path.pyi", ...
  std::string to_string() const;
  // ModulePath(FileSystem(/src/a.py)).
  std::string debug(bool pretty = false) const;
  // {"FileSystem": "/src/a.py"}; fails for a path that is not UTF-8.
  Result<nlohmann::json> to_json() const;

  uint64_t hash() const;
  // The variant's position, then the path's stored hash.
  void hash_into(VantorHasher &h) const;
  friend bool operator==(ModulePath a, ModulePath b) {
    return a.kind_ == b.kind_ && a.path_ == b.path_;
  }
  friend std::strong_ordering operator<=>(ModulePath a, ModulePath b);

private:
  ModulePathKind kind_;
  InternedPath path_;
};

} // namespace torvane

template <> struct fmt::formatter<torvane::ModulePath> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(const torvane::ModulePath &p, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(p.to_string(), ctx);
  }
};

template <> struct std::hash<torvane::ModulePath> {
  size_t operator()(torvane::ModulePath p) const { return static_cast<size_t>(p.hash()); }
};
