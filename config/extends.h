// `extends` chains: a configuration names one other configuration file, which may extend another,
// and so on. The chain is resolved on the raw TOML tables of its files, so a key a child leaves
// out is inherited while a key it sets wins, and each file's relative paths are rooted at that
// file's own directory before the tables are merged. Tables merge key by key at every depth
// (the top-level `[errors]` tables by the error-kind grouping); arrays and plain values are
// replaced whole. A file reached twice (also through a symbolic link) is a cycle.

#pragma once

#include "config/config_file.h"
#include "config/toml_value.h"
#include "util/result.h"

#include <filesystem>
#include <vector>

namespace torvane {

// `config` unchanged when it has no `extends`; otherwise the configuration read from the merged
// tables of the whole chain, with every file reached through `extends` appended to
// `extended_paths` (as the absolute path used to reach it).
Result<ConfigFile> with_extends(const std::filesystem::path &config_path, ConfigFile config,
                                std::vector<std::filesystem::path> &extended_paths);

// The raw table of one file of a chain (a pyproject.toml's `[tool.torvane]` table) together with
// its parsed configuration.
struct ConfigLayer {
  TomlTable raw;
  ConfigFile parsed;
};
Result<ConfigLayer> read_config_layer(const std::filesystem::path &path);

// For every key of `target` that `source` also has: recurse when both are tables, else take a copy
// of the source's value. Keys only in `source` are not added.
void copy_set_values(TomlTable &target, const TomlTable &source);

// Merges `layer` over `accumulated` (see the file comment).
void merge_config_layer(TomlTable &accumulated, TomlTable layer);

} // namespace torvane
