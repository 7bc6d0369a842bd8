// File: config/migration/run.h
//
// The migration runs: from one source model to a configuration of this program, starting from
// the default configuration and running a fixed list of option migraters over it (one order for
// mypy sources, one for pyright).

#pragma once

#include "config/config_file.h"
#include "config/migration/pyright.h"
#include "util/result.h"

#include <filesystem>
#include <string_view>

namespace torvane::migration {

// A `mypy.ini` file. Fails with "While trying to read mypy config at {}" around the read or
// syntax error.
Result<ConfigFile> parse_mypy_config(const std::filesystem::path &path);
// The `[tool.mypy]` table of a pyproject.toml text.
Result<ConfigFile> parse_pyproject_config(std::string_view text);
// A pyright model; cannot fail. `infer-with-first-use` ends up false.
ConfigFile convert(PyrightConfig config);

} // namespace torvane::migration
