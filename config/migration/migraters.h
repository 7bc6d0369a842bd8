// One stateless migrater per option of this program that has a counterpart in mypy or
// pyright. Each reads its counterpart from a mypy INI model or a pyright model and replaces the
// whole value of the settings it writes; a migrater that finds nothing returns an error, which
// the migration runs drop without a message, so a missing option never fails a migration.

#pragma once

#include "config/config_file.h"
#include "config/migration/mypy/ini.h"
#include "config/migration/pyright.h"
#include "util/result.h"

#include <memory>
#include <string>
#include <vector>

namespace torvane::migration {

class ConfigOptionMigrater {
public:
  virtual ~ConfigOptionMigrater() = default;
  virtual Status migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const = 0;
  virtual Status migrate_from_pyright(const PyrightConfig &pyright, ConfigFile &config) const = 0;
};

#define TORVANE_MIGRATER(Name)                                                                     \
  class Name final : public ConfigOptionMigrater {                                                 \
  public:                                                                                          \
    Status migrate_from_mypy(const IniModel &mypy, ConfigFile &config) const override;             \
    Status migrate_from_pyright(const PyrightConfig &pyright, ConfigFile &config) const override;  \
  };

TORVANE_MIGRATER(ProjectIncludes)
TORVANE_MIGRATER(ProjectExcludes)
TORVANE_MIGRATER(PythonInterpreter)
TORVANE_MIGRATER(PythonPlatformConfig)
TORVANE_MIGRATER(PythonVersionConfig)
TORVANE_MIGRATER(SearchPath)
TORVANE_MIGRATER(SitePackagePath)
TORVANE_MIGRATER(IgnoreMissingImports)
TORVANE_MIGRATER(TypeCheckingMode)
TORVANE_MIGRATER(ErrorCodes)
TORVANE_MIGRATER(SubConfigs)
TORVANE_MIGRATER(UntypedDefBehaviorConfig)

#undef TORVANE_MIGRATER

// The options of a source that no migrater carries over, named as the source writes them
// ("plugins", "follow_imports = silent", "[mypy-pkg.*] warn_unreachable"; "venvPath",
// "executionEnvironments[src].extraPaths"), in source order.
std::vector<std::string> not_migrated(const IniModel &mypy);
std::vector<std::string> not_migrated(const PyrightConfig &pyright);

// Strips a leading "mypy-" of each text, splits at "," and makes a wildcard of every non-empty
// piece; pieces that do not form one are skipped.
ModuleWildcards module_wildcards(const std::vector<std::string> &texts);

} // namespace torvane::migration
