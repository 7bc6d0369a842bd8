// The target manifest database that a source-database query prints (`TargetManifestDatabase`):
// every target the query reached, each a library manifest (`PythonLibraryManifest`: modules and
// their files, dependencies, roots, settings name, Python version and platform) or an alias of
// another target; the root the relative paths hang from; named settings blocks; extra file
// types. Reading it, and the two stub-package rules that normalisation applies.

#pragma once

#include "config/source_database.h"
#include "graph/interned_path.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "python_model/module_name.h"
#include "python_model/sys_info.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace torvane {

using ModulePaths = std::vector<InternedPath>;

struct PythonLibraryManifest {
  SmallSet<Target> deps;
  SmallMap<ModuleName, ModulePaths> srcs;
  std::optional<std::filesystem::path> relative_to;
  SysInfo sys_info;
  std::filesystem::path buildfile_path;
  // Never read from the document: derived by the update.
  SmallMap<ModuleName, ModulePaths> packages;
  std::optional<std::filesystem::path> root;
  std::optional<ConfigName> config;

  // Dependencies as sets, module maps with their path lists in order, paths component-wise.
  friend bool operator==(const PythonLibraryManifest &a, const PythonLibraryManifest &b);
  std::string debug() const;
};

struct TargetManifest {
  // A library, or an alias naming another target.
  std::variant<PythonLibraryManifest, Target> value;
  const PythonLibraryManifest *library() const {
    return std::get_if<PythonLibraryManifest>(&value);
  }
};

struct TargetManifestDatabase {
  SmallMap<Target, TargetManifest> db;
  std::filesystem::path root;
  SmallMap<ConfigName, nlohmann::json> configs;
  std::optional<ConfigName> default_config;
  SmallSet<std::string> extra_filetypes;
};

// A manifest reading failure with the line the reader stopped at (for the error excerpt).
struct ManifestParseError {
  Error error;
  size_t line = 1;
};

// Reads the whole output of a query: exactly one JSON value (white space around it allowed);
// any reading error fails the whole document, with the line the reader stopped at.
std::variant<TargetManifestDatabase, ManifestParseError>
parse_target_manifest_database(std::string_view text);

// Stub-package rules: a component "foo-stubs" of a module name reads as "foo"; a path with a
// component ending in "-stubs" comes from a stub package; within one module, `.pyi` files come
// before `.py` files and stub-package files before others.
ModuleName strip_stubs_suffixes(ModuleName module);
bool path_is_from_stubs_package(const std::filesystem::path &path);
bool stub_path_comes_first(const std::filesystem::path &a, const std::filesystem::path &b);
// The text after the last "." of the file name (a name whose only dot is its first character,
// and "..", have none).
std::optional<std::string> file_extension(const std::filesystem::path &path);

} // namespace torvane
