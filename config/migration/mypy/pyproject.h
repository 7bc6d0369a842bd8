// `pyproject_to_ini`: the `[tool.mypy]` table of a pyproject.toml, with its `overrides` array,
// turned into the INI model a `mypy.ini` file gives (a section "mypy" and one "mypy-PATTERN"
// section per override module), so both mypy sources share the migraters. Keys that carry no
// option read here are kept aside as unread (`IniModel::unread`) rather than in the sections, so
// a key spelled in another case or with dashes is named as dropped, never read as an option.

#pragma once

#include "config/migration/mypy/ini.h"
#include "util/result.h"

#include <string_view>

namespace torvane::migration {

// The message of a document without a `[tool.mypy]` table.
inline constexpr std::string_view kMypyNotFound = "No [tool.mypy] section found in pyproject.toml";

// Depends on the text alone. Fails with the TOML reader's error (syntax, or a value of the wrong
// form on the path read), or with `kMypyNotFound`.
Result<IniModel> pyproject_to_ini(std::string_view text);

} // namespace torvane::migration
