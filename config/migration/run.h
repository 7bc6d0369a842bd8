// The migration runs: from one source model to a configuration of this program, starting from
// the default configuration and running a fixed list of option migraters over it (one order for
// mypy sources, one for pyright).

#pragma once

#include "config/config_file.h"
#include "config/migration/pyright.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::migration {

// A migrated configuration with the source's options that it does not carry over
// (`not_migrated` of config/migration/migraters.h).
struct MigrationRun {
  ConfigFile config;
  std::vector<std::string> not_migrated;
};

// A `mypy.ini` file. Fails with "While trying to read mypy config at {}" around the read or
// syntax error.
Result<MigrationRun> parse_mypy_config(const std::filesystem::path &path);
// The `[tool.mypy]` table of a pyproject.toml text.
Result<MigrationRun> parse_pyproject_config(std::string_view text);
// A pyright model; cannot fail. `infer-with-first-use` ends up false.
MigrationRun convert(PyrightConfig config);

// "Not migrated: a, b", or nothing when the list is empty.
std::optional<std::string> not_migrated_message(const std::vector<std::string> &names);

} // namespace torvane::migration
