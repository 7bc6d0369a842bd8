// The migration driver: which file to migrate (one named by the user, or the nearest candidate
// above a directory), reading it with the mypy or pyright readers, rendering the result as TOML
// and writing it as a `torvane.toml` beside the source or as the `[tool.torvane]` table of the
// same pyproject.toml. `init` runs all of it (`Args::run`); the configuration finder of `check`
// uses `find_upward_config`, `has_toml_section` and `load_from_pyproject` to migrate in memory.

#pragma once

#include "config/config_file.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::migration {

enum class MigrationSource : uint8_t { Auto, Mypy, Pyright };

// The nearest of the source's candidate files ("mypy.ini", "pyrightconfig.json",
// "pyproject.toml" for `Auto`), searching `start` and its ancestors (at most 100 directories).
std::optional<std::filesystem::path> find_upward_config(const std::filesystem::path &start,
                                                        MigrationSource source);

// The nearest `.mypy.ini` or `setup.cfg` holding mypy sections above `start`, where no file
// `find_upward_config` takes is as near: a mypy configuration the migration cannot read, which
// `init` and an unconfigured `check` name instead of passing over it in silence.
std::optional<std::filesystem::path>
find_unsupported_mypy_config(const std::filesystem::path &start);
// "Currently only migration from pyrightconfig.json, mypy.ini, and pyproject.toml is supported,
// not `{}`".
std::string unsupported_config_message(const std::filesystem::path &file);

// Whether some line of `text` (comment cut, trimmed) is a table header, single or double
// brackets, naming `section` or a table below it. A textual scan, not a parse.
bool has_toml_section(std::string_view text, std::string_view section);

struct Migrated {
  ConfigFile config;
  // The basedpyright baseline candidate (pyright sources only), relative to the source's
  // directory.
  std::optional<std::filesystem::path> baseline;
  // The source's options that the configuration does not carry over.
  std::vector<std::string> not_migrated;
};

// A pyproject.toml's mypy or pyright settings, as `source` chooses; logs which table it migrated.
Result<Migrated> load_from_pyproject(std::string_view text, const std::filesystem::path &directory,
                                     MigrationSource source);

// Reads and converts one source file by its name (pyrightconfig.json, mypy.ini, pyproject.toml).
Result<Migrated> load_config_file(const std::filesystem::path &file, MigrationSource source);

struct Args {
  // Absolute: a file to migrate, or a directory to search upward from.
  std::filesystem::path config_path;
  MigrationSource migrate_from = MigrationSource::Auto;
  bool dry_run = false;
  bool print_config = false;

  struct Outcome {
    std::filesystem::path written;
    bool found_baseline = false;
    // The source's options that the written configuration does not carry over.
    std::vector<std::string> not_migrated;
  };
  Result<Outcome> run() const;
};

inline constexpr std::string_view kBaselineFileName = "torvane_baseline.json";

// Points the written configuration at `torvane_baseline.json` (top level of a torvane.toml, or
// the `[tool.torvane]` table of a pyproject.toml), keeping the file's layout.
Status write_torvane_baseline(const std::filesystem::path &config_path);

} // namespace torvane::migration
