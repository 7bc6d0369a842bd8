// Writing a configuration into the `[tool.torvane]` table of a pyproject.toml (the `init`
// command). A new file gets the table alone. An existing file keeps everything the user wrote
// outside the table, comments and layout included: the old `[tool.torvane]` sections (with the
// comment lines directly above them) are taken out and the new table goes after the file's last
// `[tool.*]` section, or at the end when there is none, separated by an empty line. The file is
// replaced atomically.

#pragma once

#include "config/config_file.h"
#include "util/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace torvane {

// The configuration as the text of a pyproject.toml holding only `[tool.torvane]`.
Result<std::string> pyproject_text(const ConfigFile &config);

// The existing text with its `[tool.torvane]` table replaced (see the file comment). Fails when
// the text is not TOML, or when `tool` or `tool.torvane` is not written as a table of its own (an
// inline table or dotted keys), which this edit would have to rewrite.
Result<std::string> update_pyproject_text(std::string_view existing, const ConfigFile &config);

// Creates or updates the pyproject.toml at `path`.
Status update_pyproject(const std::filesystem::path &path, const ConfigFile &config);

} // namespace torvane
