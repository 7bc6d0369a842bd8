// The command-line options that override configuration for one run.
//
// `EnvironmentArgs` (13 options): the preset, the Python environment, the interpreter choice,
// the search path and the typeshed path. `ConfigOverrideArgs` embeds them and adds the 27
// type-checking options (severities, suppression tools, inference switches, ...). Every command
// that loads a configuration declares them (`augment_args`), validates them before loading
// anything (`validate`), and applies them to each configuration it loads
// (`override_config_at`), which then completes the configuration.
//
// Command-line values win over the configuration's own, except three that merge: the severity
// lists add to the existing `errors` tables, several `--python-platform` values combine with each
// other, and `--permissive-ignores` / `--enabled-ignores` rewrite whichever of the two settings
// the configuration already uses.
//
// Boolean options take an optional value that must be attached with "=": the bare option means
// true, and a separate word after it is never its value (`--check-unannotated-defs false` means
// true and checks a file named "false").

#pragma once

#include "config/config_base.h"
#include "config/config_file.h"
#include "python_model/python_platform.h"
#include "python_model/python_version.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace torvane {

// The name of the value check that every option taking error-kind names carries. The help of
// such an option leaves the 166 names out; completion scripts find the option by this name and
// offer them.
inline constexpr std::string_view kErrorKindValues = "ERROR_KIND";

struct EnvironmentArgs {
  std::optional<Preset> preset;
  std::optional<bool> disable_project_excludes_heuristics;
  // Made absolute when parsed.
  std::optional<std::vector<std::filesystem::path>> search_path;
  std::optional<bool> disable_search_path_heuristics;
  std::optional<bool> enable_fallback_search_path;
  std::optional<PythonVersion> python_version;
  std::vector<PythonPlatform> python_platform;
  // As typed.
  std::optional<std::vector<std::filesystem::path>> site_package_path;
  std::optional<std::string> conda_environment;
  std::optional<std::filesystem::path> python_interpreter_path;
  std::optional<std::string> fallback_python_interpreter_name;
  bool skip_interpreter_query = false;
  // Made absolute when parsed.
  std::optional<std::filesystem::path> typeshed_path;

  // Declares the 13 options on `app`, writing into this record when the command line is parsed
  // (the record must outlive the parse). Sets the command's description.
  void augment_args(CLI::App &app);

  // Every `--site-packages-path`, then every `--search-path`, must exist.
  Status validate() const;
};

// "Invalid {option}" over "`{path}` does not exist" for the first path that does not exist.
Status validate_arg(std::string_view option,
                    const std::optional<std::vector<std::filesystem::path>> &paths);

struct ConfigOverrideArgs {
  EnvironmentArgs environment;
  std::optional<std::vector<std::string>> replace_imports_with_any;
  std::optional<std::vector<std::string>> ignore_missing_imports;
  std::optional<std::vector<std::string>> replace_untyped_imports_with_any;
  std::optional<bool> ignore_errors_in_generated_code;
  std::optional<bool> infer_with_first_use;
  std::optional<bool> use_ignore_files;
  std::optional<UntypedDefBehavior> untyped_def_behavior;
  std::optional<bool> check_unannotated_defs;
  std::optional<InferReturnTypes> infer_return_types;
  std::optional<bool> permissive_ignores;
  std::optional<std::vector<Tool>> enabled_ignores;
  std::optional<TypeIgnoreUnknownTagBehavior> type_ignore_unknown_tag_behavior;
  std::vector<ErrorKind> error;
  std::vector<ErrorKind> warn;
  std::vector<ErrorKind> ignore;
  std::vector<ErrorKind> info;
  std::optional<uint32_t> recursion_depth_limit;
  std::optional<RecursionOverflowHandler> recursion_overflow_handler;
  std::optional<bool> pytorch_efficiency_lints;
  std::optional<bool> tensor_shapes;
  std::optional<bool> strict_callable_subtyping;
  std::optional<bool> strict_partial_subtyping;
  std::optional<bool> spec_compliant_overloads;
  std::optional<bool> legacy_overload_expansion;
  std::optional<bool> treat_all_caps_as_final;
  std::optional<bool> infer_param_types_from_docstring;
  std::optional<bool> reveal_type_qualified_names;

  // Declares the environment options, then the 27 of this group.
  void augment_args(CLI::App &app);

  // The environment checks, then the four severity lists pairwise disjoint, then not both
  // `--permissive-ignores` and `--enabled-ignores`.
  Status validate() const;

  // Applies the options to `config`, completes it (`configure_at` with `dir`) and shares it.
  // The completion's problems come back, followed by the deprecation warnings of
  // `--tensor-shapes` and `--pytorch-efficiency-lints`. Never fails.
  std::pair<ArcConfigFile, std::vector<ConfigError>>
  override_config_at(ConfigFile config, const std::optional<std::filesystem::path> &dir) const;
};

} // namespace torvane
