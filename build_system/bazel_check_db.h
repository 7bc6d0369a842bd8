// The input of `bazel-check` and the module map built from it. A Bazel rule describes one target
// in a JSON document: its identity, the files to check (check roots), the import roots, path
// overlays that place a file's text (physical path, under the execution root) at another import
// location (logical path, "<repo>/<path>"), and a small configuration. `plan_bazel_check` checks
// every rule of the input in the command's order and builds `BazelCheckSourceDatabase`: each
// module name's candidate files, best first (stub package, earlier search root, `.pyi`, then by
// path), the handles of the check roots, and the handle of every candidate file.

#pragma once

#include "config/config_base.h"
#include "config/error.h"
#include "config/source_database.h"
#include "ordered_containers/small_map.h"
#include "python_model/handle.h"
#include "python_model/python_platform.h"
#include "python_model/python_version.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

struct BazelTargetInfo {
  std::string label;
  std::string workspace_name;
  std::string package;
  std::string name;
  std::string rule_kind;
};

struct BazelCheckRoots {
  std::vector<std::string> sources;
  std::vector<std::string> stubs;
};

struct BazelSearchPath {
  std::string workspace_name;
  std::vector<std::string> explicit_imports;
  std::vector<std::string> repository_roots;
  bool python_import_all_repositories = false;
  std::optional<std::string> main_file;
  std::optional<std::string> main_file_directory;
};

struct BazelPathOverlay {
  std::string short_path;
  std::string path;
};

struct BazelConfig {
  std::optional<std::string> python_version;
  std::optional<std::string> system_platform;
  std::optional<std::string> preset;
  std::optional<nlohmann::json> error_severities;
};

struct BazelCheckInput {
  BazelTargetInfo target;
  BazelCheckRoots check_roots;
  BazelSearchPath search_path;
  std::vector<BazelPathOverlay> path_overlays;
  BazelConfig config;
};

Result<BazelCheckInput> parse_bazel_check_input(std::string_view text);

struct ParsedBazelConfig {
  PythonVersion python_version{3, 13, 0};
  PythonPlatform python_platform;
  std::optional<Preset> preset;
  std::optional<ErrorDisplayConfig> error_severities;
};

Result<ParsedBazelConfig> parse_bazel_config(const BazelConfig &config);

// "Bazel {what} `{value}` must be relative, not absolute", ... (see the input format).
Status validate_relative_path(std::string_view value, std::string_view what, bool allow_empty,
                              bool allow_external);
Status validate_no_empty_or_cur_dir_components(std::string_view value, std::string_view what);

struct BazelSearchRoot {
  std::filesystem::path logical_root;
  std::filesystem::path physical_root;
  friend bool operator==(const BazelSearchRoot &, const BazelSearchRoot &) = default;
};

struct ExplicitModuleRank {
  bool is_stub_package = false;
  uint32_t search_root_order = 0;
  uint8_t extension_priority = 1;
};

struct ExplicitModuleEntry {
  ModuleName module_name;
  ModulePath module_path;
  std::filesystem::path logical_path;
  bool is_check_root = false;
  ExplicitModuleRank rank;
};

// Whether a ranks before b (stub package first, then search root, `.pyi`, logical path, file).
bool compare_explicit_module_entries(const ExplicitModuleEntry &a, const ExplicitModuleEntry &b);

struct BazelCheckPlan;
Result<BazelCheckPlan> plan_bazel_check(const BazelCheckInput &input);

class BazelCheckSourceDatabase final : public SourceDatabase {
public:
  std::string debug() const override;
  bool may_contain_module(ModuleName module) const override;
  // The first candidate of the wanted style, else the best candidate.
  std::optional<ModulePath> lookup(ModuleName module, const ModulePath *origin,
                                   std::optional<ModuleStyle> style) const override;
  std::optional<Handle> handle_from_module_path(const ModulePath &path) const override;

  const std::vector<Handle> &modules_to_check() const { return modules_to_check_; }
  const SmallMap<ModuleName, std::vector<ExplicitModuleEntry>> &candidates() const {
    return candidates_;
  }

private:
  friend Result<BazelCheckPlan> plan_bazel_check(const BazelCheckInput &input);
  SmallMap<ModuleName, std::vector<ExplicitModuleEntry>> candidates_;
  std::vector<Handle> modules_to_check_;
  SmallMap<ModulePath, Handle> path_to_handle_;
};

struct BazelCheckPlan {
  ParsedBazelConfig config;
  std::vector<BazelSearchRoot> search_roots;
  BazelCheckSourceDatabase database;
};

// Every rule of the input in order (workspace names, overlays and check roots, configuration,
// import roots, module resolution); the first failure is the result.
Result<BazelCheckPlan> plan_bazel_check(const BazelCheckInput &input);

// The label as written in the output: "@@//pkg:t" loses its first two characters.
std::string bazel_output_label(std::string_view label);

} // namespace torvane
