// `BuildSystem`: the `build-system` table of a configuration: which querier builds the project's
// source database (the tolk build tool, or a custom command printing the same manifest) and the
// settings around it. The configuration reads and writes the table; opening the database belongs
// to the build-system integration, a layer above, which installs its opener here
// (`set_source_db_opener`) when the program starts.

#pragma once

#include "config/source_database.h"
#include "config/toml_value.h"
#include "util/result.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane {

struct QormArgs {
  std::optional<std::string> isolation_dir;
  std::optional<std::vector<std::string>> extras;
  // "isolation_dir: None, extras: Some([\"a\"])"
  std::string to_string() const;
  friend bool operator==(const QormArgs &, const QormArgs &) = default;
};

struct CustomQueryArgs {
  // The program and its leading arguments; never empty.
  std::vector<std::string> command;
  std::optional<std::filesystem::path> repo_root;
  // "command: [\"a\"], repo_root: None"
  std::string to_string() const;
  friend bool operator==(const CustomQueryArgs &, const CustomQueryArgs &) = default;
};

// Tolk(...) or Custom(...).
using BuildSystemArgs = std::variant<QormArgs, CustomQueryArgs>;
std::string to_string(const BuildSystemArgs &args);

struct BuildSystem {
  BuildSystemArgs args;
  bool ignore_if_build_system_missing = false;
  std::vector<std::filesystem::path> search_path_prefix;
  std::vector<Target> catch_all_targets;
  bool catch_all_targets_only = false;
  friend bool operator==(const BuildSystem &, const BuildSystem &) = default;
};

// Reads the value of `build-system` (refusals: "invalid type: {}, expected struct BuildSystem",
// "missing field `type`", "unknown variant `{}`, expected `tolk` or `custom`", "missing field
// `command`", "Cannot produce a Vec1 with a length of zero.").
Result<BuildSystem> build_system_from_toml(const TomlValue &value);
// `type`, the variant's keys, then the four own keys (always).
TomlTable build_system_to_toml(const BuildSystem &build_system);

// Opens the source database of a configuration's table (rewriting `search_path_prefix` to
// absolute paths): a database, an error, or nothing (the build tool is missing and the table
// allows that).
using SourceDbOpener = std::function<Result<std::optional<std::shared_ptr<const SourceDatabase>>>(
    BuildSystem &build_system, const std::filesystem::path &config_dir)>;
// Installs the opener; the program's entry does this once, before configurations are completed.
void set_source_db_opener(SourceDbOpener opener);
// The installed opener; without one every table fails with "no build-system integration is
// available to open the source database".
Result<std::optional<std::shared_ptr<const SourceDatabase>>>
open_source_db(BuildSystem &build_system, const std::filesystem::path &config_dir);

} // namespace torvane
