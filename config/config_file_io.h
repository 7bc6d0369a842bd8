// A configuration in TOML: reading a table into a `ConfigFile`, and writing one back.
//
// Reading takes the configuration's own keys first (`required-version` ... `extra-file-extensions`,
// four of them also under an underscore alias), then offers the other keys, in document order,
// to the interpreter keys, the Python-environment keys and the settings block, in that order;
// whatever nobody takes is kept in the settings block's `extras` and reported by the loader as
// "Extra keys found in config: ...". The first refusal ends the read. Two entry points:
// - the document reader (`parse_config`, the `[tool.torvane]` table of `parse_pyproject_toml`)
//   points at the offending key or value: "TOML parse error at line {}, column {}", an excerpt
//   with a caret, the message, and the key path;
// - the table reader (`config_file_from_table`) reads the merged table of an `extends` chain,
//   which has no positions, so its errors carry the message and the key path alone.
//
// Writing visits the fields in key order and leaves out what is unset, empty, false or at its
// default; relative paths are written as they are held. The table form (`to_toml_table`) serves
// `dump-config` and the `extends` layering; the text form (`to_string_pretty`) serves files.

#pragma once

#include "config/config_file.h"
#include "config/toml_value.h"
#include "util/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace torvane {

// The configuration in a table (a document, a `[tool.torvane]` value, or a merged table). Paths
// and globs are kept as written (not rooted). `source_text`, when given, is the document the
// table came from: errors then quote the line.
Result<ConfigFile> config_file_from_table(const TomlValue &table,
                                          std::optional<std::string_view> source_text);

// The text of the program's own configuration file.
Result<ConfigFile> parse_config(std::string_view text);

// Every key a configuration reads at its top level (settings block included), in its main
// spelling: the candidates of the did-you-mean for a key it does not know.
std::vector<std::string_view> config_file_key_names();

// A pyproject.toml: the configuration of `[tool.torvane]` when present, and whether `[tool]`
// has a `ruff`, `mypy` or `pyright` entry.
struct PyProjectConfig {
  std::optional<ConfigFile> config;
  bool has_python_tool = false;
};
Result<PyProjectConfig> parse_pyproject_toml(std::string_view text);

// The configuration as an ordered table, keys in the order of the file format. Fails only for a
// path that is not UTF-8 ("path contains invalid UTF-8 characters").
Result<TomlTable> to_toml_table(const ConfigFile &config);
// The same as pretty TOML text (empty for a configuration that writes nothing).
Result<std::string> to_string_pretty(const ConfigFile &config);
// `table` with the keys of every table in it, itself included and at every depth, in ascending
// byte order; arrays keep the order of their items (each sorted in turn). Shown settings are
// easier to scan and to compare this way than in the order of the file format.
TomlTable sort_tables(TomlTable table);

// Writes `torvane.toml` into `directory`, atomically: the text goes to a temporary file beside
// it, which then replaces the old file, so a reader never sees half a file.
Status write_to_toml_in_directory(const ConfigFile &config, const std::filesystem::path &directory);

// Writes `text` to `path` through a temporary file in the same directory and a rename. The
// error carries "When writing file `{path}`".
Status write_file_atomically(const std::filesystem::path &path, std::string_view text);

} // namespace torvane
