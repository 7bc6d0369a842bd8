// The pyright configuration as migration reads it: `PyrightConfig` (the few options that have a
// counterpart here, the execution environments, and the rule levels as `RuleOverrides`), read
// from a `pyrightconfig.json` text (JSON with comments) or from the `[tool.pyright]` or
// `[tool.basedpyright]` table of a pyproject.toml. Other keys are kept by name only (so a
// migration can say what it did not carry over); a known key given twice in one table is an
// error.
//
// `RuleOverrides::to_config` turns the rule levels into error-kind severities: every rule names
// zero or more error kinds, and a kind named by several set rules takes the highest level.

#pragma once

#include "config/error.h"
#include "python_model/python_version.h"
#include "util/glob.h"
#include "util/result.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::migration {

namespace pyright {
enum class TypeCheckingMode : uint8_t { Off, Basic, Standard, Strict, Recommended, All };
} // namespace pyright

inline constexpr size_t kRuleCount = 61;

struct RuleOverrides {
  // One entry per rule of `rule_names()`, in that order.
  std::array<std::optional<Severity>, kRuleCount> levels{};

  // The rule keys, in field order.
  static const std::array<std::string_view, kRuleCount> &rule_names();
  // The table of the set rules, or nothing when no set rule names an error kind.
  std::optional<ErrorDisplayConfig> to_config() const;
  friend bool operator==(const RuleOverrides &, const RuleOverrides &) = default;
};

struct ExecEnv {
  std::string root;
  RuleOverrides rules;
  // Keys besides `root` and the rules, in document order (`extraPaths`, `pythonVersion` and
  // the rest of an environment are not read).
  std::vector<std::string> other_keys;
};

struct PyrightConfig {
  std::optional<Globs> include;
  std::optional<Globs> exclude;
  std::optional<std::vector<std::filesystem::path>> extra_paths;
  std::optional<std::filesystem::path> stub_path;
  std::optional<std::string> python_platform;
  std::optional<PythonVersion> python_version;
  std::optional<pyright::TypeCheckingMode> type_checking_mode;
  // Files whose diagnostics are suppressed although they belong to the project.
  std::optional<Globs> ignore;
  std::vector<ExecEnv> execution_environments;
  std::optional<std::filesystem::path> baseline_file;
  RuleOverrides rules;
  // Whether `# type: ignore` comments suppress errors (pyright's default: yes).
  std::optional<bool> enable_type_ignore_comments;
  bool from_basedpyright = false;
  // Keys that are neither named fields nor rules, in document order.
  std::vector<std::string> other_keys;

  // A whole `pyrightconfig.json` text.
  static Result<PyrightConfig> parse(std::string_view text);
};

inline constexpr std::string_view kPyrightNotFound =
    "No [tool.pyright] section found in pyproject.toml";
inline constexpr std::string_view kBothPyrightSections =
    "Both `[tool.pyright]` and `[tool.basedpyright]` sections are not supported.";

// The `[tool.pyright]` or `[tool.basedpyright]` table of a whole pyproject.toml text.
Result<PyrightConfig> parse_pyproject_toml(std::string_view text);

} // namespace torvane::migration
