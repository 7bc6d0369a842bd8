/*
 * Turns another checker's settings into a torvane configuration in three stages: locate a source
 * file by walking up the directories, convert it through the reader that fits its file name, then
 * render and write the result. `Args::run` drives these stages, passing a `Migrated` value from
 * the loading functions to the writing code. Inside a pyproject.toml, a line scan for table
 * headers decides between the mypy and pyright readers before either parses the text.
 * `write_torvane_baseline` is a separate later step that edits a file already holding a torvane
 * configuration, so it needs that file to exist first.
 */
#include "config/migration/driver.h"

#include "config/config_file_io.h"
#include "config/migration/mypy/ini.h"
#include "config/migration/pyright.h"
#include "config/migration/run.h"
#include "config/pyproject.h"
#include "config/toml_value.h"
#include "util/fs.h"
#include "util/log.h"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>

namespace torvane::migration {

namespace fs = std::filesystem;

namespace {

// Caps both upward walks at 100 directories, the starting one included, whatever the shape of the
// path.
constexpr size_t kMaxSearchDepth = 100;
// Used when the pyright settings name no baseline file. It is relative, so `run` resolves it
// against the source file's directory.
constexpr std::string_view kDefaultBaseline = ".basedpyright/baseline.json";

// The order is the precedence inside one directory, because the walk takes the first name that
// exists. A nearer directory still beats an earlier name.
std::vector<std::string_view> candidate_names(MigrationSource source) {
  switch (source) {
  case MigrationSource::Auto:
    return {"mypy.ini", "pyrightconfig.json", "pyproject.toml"};
  case MigrationSource::Mypy:
    return {"mypy.ini", "pyproject.toml"};
  case MigrationSource::Pyright:
    return {"pyrightconfig.json", "pyproject.toml"};
  }
  // Reached for a value outside the enumeration; with no names to try, the search finds nothing.
  return {};
}

// Looks at the entry itself and does not follow a symbolic link, so a link whose target is gone
// still counts as existing. A directory counts too. A lookup error counts as absent instead of
// throwing.
bool file_exists(const fs::path &path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Unlike `file_exists`, this follows symbolic links: a link to a file is regular, while a link to
// a directory or a dangling link is not. Errors give false.
bool is_regular(const fs::path &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Logs only after the parse succeeds, so a failed attempt announces no migration. The message
// needs `fmt::runtime` because it arrives as a parameter and cannot be checked as a compile-time
// format string.
Result<Migrated> pyright_attempt(std::string_view text, const fs::path &directory,
                                 std::string_view message) {
  TORVANE_TRY(PyrightConfig pyright, parse_pyproject_toml(text));
  TORVANE_LOG_INFO("{}", fmt::format(fmt::runtime(message), directory.native()));
  // Must be read before `convert` takes `pyright` by move on the next step.
  std::optional<fs::path> baseline =
      pyright.baseline_file ? *pyright.baseline_file : fs::path(kDefaultBaseline);
  MigrationRun run = convert(std::move(pyright));
  return Migrated{std::move(run.config), std::move(baseline), std::move(run.not_migrated)};
}

// The mypy counterpart of `pyright_attempt`. It leaves the baseline unset, which makes `run` skip
// its baseline check.
Result<Migrated> mypy_attempt(std::string_view text, const fs::path &directory) {
  TORVANE_TRY(MigrationRun run, parse_pyproject_config(text));
  TORVANE_LOG_INFO("Migrating [tool.mypy] config from pyproject.toml in `{}`", directory.native());
  return Migrated{std::move(run.config), std::nullopt, std::move(run.not_migrated)};
}

constexpr std::string_view kPyrightMessage =
    "Migrating [tool.pyright] config from pyproject.toml in `{}`";
constexpr std::string_view kBasedPyrightMessage =
    "Migrating [tool.basedpyright] config from pyproject.toml in `{}`";

// The table name of a header line (`[name]` or `[[name]]`, comment cut, spaces trimmed).
std::optional<std::string_view> table_header_name(std::string_view line) {
  if (const size_t hash = line.find('#'); hash != std::string_view::npos)
    line = line.substr(0, hash);
  line = trim_space(line);
  // The length test keeps `size() - 2` below from wrapping around on a one-character line. `[]`
  // passes and yields an empty name, which still counts as a header.
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  std::string_view name = line.substr(1, line.size() - 2);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    name = name.substr(1, name.size() - 2);
  return trim_space(name);
}

// Writes `text` to standard output at once.
void print_text(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

} // namespace

// `start` may be a directory or a file path: below a file no candidate exists, so the walk simply
// moves on to its parent.
std::optional<fs::path> find_upward_config(const fs::path &start, MigrationSource source) {
  std::error_code ec;
  fs::path dir = start.is_absolute() ? start : fs::absolute(start, ec);
  // If the current directory cannot be determined, the walk goes on with the relative path and
  // ends where that path runs out of parents.
  if (ec) dir = start;
  dir = dir.lexically_normal();
  // A trailing slash leaves an empty last component: `/a/b/` becomes `/a/b` here. Otherwise the
  // first step up would reach `/a/b` again and spend one of the allowed steps. The root is left
  // alone.
  if (dir.has_filename() == false && dir != dir.root_path()) dir = dir.parent_path();
  const std::vector<std::string_view> names = candidate_names(source);
  for (size_t depth = 0; depth < kMaxSearchDepth; ++depth) {
    for (std::string_view name : names) {
      fs::path candidate = dir / name;
      if (file_exists(candidate)) return candidate;
    }
    // The parent of the root is the root itself, so the equality test is what ends the walk there.
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

// Climbs exactly as `find_upward_config` does. In each directory the supported names are tested
// first, so a supported file beside a `setup.cfg` ends the search with no result, whatever that
// file contains.
std::optional<fs::path> find_unsupported_mypy_config(const fs::path &start) {
  std::error_code ec;
  fs::path dir = start.is_absolute() ? start : fs::absolute(start, ec);
  if (ec) dir = start;
  dir = dir.lexically_normal();
  if (dir.has_filename() == false && dir != dir.root_path()) dir = dir.parent_path();
  for (size_t depth = 0; depth < kMaxSearchDepth; ++depth) {
    // A nearer configuration the migration reads wins, as in `find_upward_config`.
    for (std::string_view name : candidate_names(MigrationSource::Auto)) {
      if (file_exists(dir / name)) return std::nullopt;
    }
    for (std::string_view name : {".mypy.ini", "setup.cfg"}) {
      const fs::path candidate = dir / name;
      if (!file_exists(candidate)) continue;
      auto text = read_to_string(candidate, ReadLimit::Small);
      // An unreadable file is passed over, and the search continues with the next name or
      // directory.
      if (!text.ok()) continue;
      // mypy reads a setup.cfg only for its `[mypy]` and `[mypy-...]` sections.
      std::string_view rest = *text;
      // Takes one line per turn. For a last line without a newline, `end` is `npos`, so `substr`
      // yields all that is left and the loop stops after testing it.
      while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = trim_space(rest.substr(0, end));
        if (line.starts_with("[mypy]") || line.starts_with("[mypy-")) return candidate;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
      }
    }
    if (!dir.has_parent_path() || dir.parent_path() == dir) break;
    dir = dir.parent_path();
  }
  return std::nullopt;
}

std::string unsupported_config_message(const fs::path &file) {
  return fmt::format("Currently only migration from pyrightconfig.json, mypy.ini, and "
                     "pyproject.toml is supported, not `{}`",
                     file.native());
}

bool has_toml_section(std::string_view text, std::string_view section) {
  // The added dot keeps the match on whole name parts: for `tool.mypy`, the header
  // `[[tool.mypy.overrides]]` matches but `[tool.mypyc]` does not.
  const std::string prefix = fmt::format("{}.", section);
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::optional<std::string_view> name = table_header_name(line);
    if (!name) continue;
    if (*name == section || name->substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// An explicit source goes straight to its reader, with no look at the headers. For `Auto` the
// first header found in the order mypy, pyright, basedpyright decides, and a parse error from that
// reader is final.
Result<Migrated> load_from_pyproject(std::string_view text, const fs::path &directory,
                                     MigrationSource source) {
  switch (source) {
  case MigrationSource::Mypy:
    return mypy_attempt(text, directory);
  case MigrationSource::Pyright:
    return pyright_attempt(text, directory, kPyrightMessage);
  case MigrationSource::Auto:
    break;
  }
  if (has_toml_section(text, "tool.mypy")) return mypy_attempt(text, directory);
  if (has_toml_section(text, "tool.pyright"))
    return pyright_attempt(text, directory, kPyrightMessage);
  if (has_toml_section(text, "tool.basedpyright"))
    return pyright_attempt(text, directory, kBasedPyrightMessage);
  // No known header was seen, which can happen when the settings are written as dotted keys or
  // inline tables. Both readers are tried; if both fail, the caller gets the pyright error and the
  // mypy one is dropped.
  auto mypy = mypy_attempt(text, directory);
  if (mypy.ok()) return mypy;
  return pyright_attempt(text, directory, kPyrightMessage);
}

// Dispatches on the exact file name, so a differently named file is refused even if its content
// would parse. `source` matters only for pyproject.toml, since the other two names already settle
// the reader.
Result<Migrated> load_config_file(const fs::path &file, MigrationSource source) {
  const std::string name = file.filename().string();
  if (name == "pyrightconfig.json") {
    TORVANE_LOG_INFO("Migrating pyright config file from: `{}`", file.native());
    TORVANE_TRY(std::string text, read_to_string(file, ReadLimit::Small));
    TORVANE_TRY(PyrightConfig pyright, PyrightConfig::parse(text));
    std::optional<fs::path> baseline =
        pyright.baseline_file ? *pyright.baseline_file : fs::path(kDefaultBaseline);
    MigrationRun run = convert(std::move(pyright));
    return Migrated{std::move(run.config), std::move(baseline), std::move(run.not_migrated)};
  }
  if (name == "mypy.ini") {
    TORVANE_LOG_INFO("Migrating mypy config file from: `{}`", file.native());
    TORVANE_TRY(MigrationRun run, parse_mypy_config(file));
    return Migrated{std::move(run.config), std::nullopt, std::move(run.not_migrated)};
  }
  if (name == "pyproject.toml") {
    auto text = read_to_string(file, ReadLimit::Small);
    if (!text.ok())
      return std::move(text).error().context("Failed to load config from pyproject.toml");
    return load_from_pyproject(*text, file.parent_path(), source)
        .context("Failed to load config from pyproject.toml");
  }
  return Error(unsupported_config_message(file));
}

// Both conversion and rendering finish before anything touches the disk, so a failure in either
// leaves existing files as they were. A dry run takes the same path and returns the same `written`
// path without creating it.
Result<Args::Outcome> Args::run() const {
  if (!file_exists(config_path)) {
    return Error::format("Could not find or access config file `{}`", config_path.native());
  }
  fs::path file = config_path;
  // Anything that is not a regular file is treated as the place to start the upward search.
  if (!is_regular(config_path)) {
    std::optional<fs::path> found = find_upward_config(config_path, migrate_from);
    if (!found) return Error("Failed to find config");
    file = std::move(*found);
  }
  TORVANE_TRY(Migrated migrated, load_config_file(file, migrate_from));
  TORVANE_TRY(std::string text, to_string_pretty(migrated.config));
  // An empty result is only a warning; the write below still takes place.
  if (text.empty()) {
    TORVANE_LOG_WARN("The generated config is empty. This likely means that none of the config "
                     "options in the migrated config have torvane equivalents.");
  }
  Outcome outcome;
  outcome.not_migrated = migrated.not_migrated;
  if (migrated.baseline) {
    // The baseline path is relative to the source file found, not to `config_path`. If the
    // settings hold an absolute path, `/` discards the left side and uses that path alone.
    const fs::path baseline = file.parent_path() / *migrated.baseline;
    if (is_regular(baseline)) {
      TORVANE_LOG_INFO("Found basedpyright baseline at {}", baseline.native());
      outcome.found_baseline = true;
    }
  }
  const bool to_pyproject = file.filename() == "pyproject.toml";
  // A pyproject.toml is updated in place; any other source gets a `torvane.toml` in its own
  // directory and stays unchanged.
  outcome.written = to_pyproject ? file : file.parent_path() / "torvane.toml";
  if (!dry_run) {
    if (!outcome.written.has_parent_path()) {
      return Error::format("Could not check if parent directories of `{}` exist",
                           outcome.written.native());
    }
    const fs::path parent = outcome.written.parent_path();
    if (!file_exists(parent)) {
      auto created = create_dir_all(parent);
      if (!created.ok())
        return std::move(created).error().context("While trying to write the migrated config file");
    }
  }
  if (to_pyproject && !dry_run) {
    // Printed before the update, so the text appears even when the update then fails. For a
    // `torvane.toml` the printing comes after a successful write.
    if (print_config) print_text(text);
    TORVANE_RETURN_IF_ERROR(update_pyproject(outcome.written, migrated.config));
    TORVANE_LOG_INFO("Config written to `{}`", outcome.written.native());
    return outcome;
  }
  if (!dry_run) {
    TORVANE_RETURN_IF_ERROR(write_file_atomically(outcome.written, text));
    TORVANE_LOG_INFO("New config written to `{}`", outcome.written.native());
  } else if (to_pyproject) {
    TORVANE_LOG_INFO("Dry run: would insert [tool.torvane] section into `{}`:\n{}",
                     outcome.written.native(), text);
  } else {
    TORVANE_LOG_INFO("Dry run: would write new config to `{}`:\n{}", outcome.written.native(),
                     text);
  }
  if (print_config) print_text(text);
  return outcome;
}

// The parse serves to reject invalid TOML and to confirm the table exists; the edit itself works
// on the text, which is how comments and spacing elsewhere survive.
Status write_torvane_baseline(const fs::path &config_path) {
  TORVANE_TRY(std::string text, read_to_string(config_path, ReadLimit::Small));
  auto parsed = parse_toml_document(text);
  if (auto *syntax = std::get_if<TomlSyntaxError>(&parsed)) {
    return Error(toml_error_text(text, syntax->position, syntax->message))
        .context(fmt::format("Failed to parse `{}` as TOML", config_path.native()));
  }
  const bool pyproject = config_path.filename() == "pyproject.toml";
  const std::string entry = fmt::format("baseline = {}", toml_quoted(kBaselineFileName));

  // Lines of the text with where each starts; the edit keeps every other byte.
  std::vector<std::pair<size_t, std::string_view>> lines;
  // `a\nb\n` gives lines at offsets 0 and 2, with no empty line after the final newline. The views
  // point into `text`, so it must stay unmodified while `lines` is in use.
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    const size_t stop = end == std::string::npos ? text.size() : end;
    lines.emplace_back(pos, std::string_view(text).substr(pos, stop - pos));
    pos = stop + 1;
  }

  // The table's lines: [first, last).
  size_t first = 0;
  size_t last = lines.size();
  if (pyproject) {
    const TomlTable &root = std::get<TomlTable>(parsed);
    const TomlValue *tool = root.get("tool");
    const TomlValue *torvane =
        tool && tool->is_table() ? tool->as_table()->get("torvane") : nullptr;
    std::optional<size_t> header;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (table_header_name(lines[i].second) == std::optional<std::string_view>("tool.torvane")) {
        header = i;
        break;
      }
    }
    // Both checks are needed. The table may exist without a header line of its own, for instance
    // through `[tool.torvane.x]` alone, and then there is no line to insert below.
    if (!torvane || !torvane->is_table() || !header) {
      return Error::format("`{}` has no [tool.torvane] section", config_path.native());
    }
    first = *header + 1;
  }
  // The next header ends the range. A key placed after it would belong to that other table, which
  // also holds for the top level of a `torvane.toml`.
  for (size_t i = first; i < lines.size(); ++i) {
    if (table_header_name(lines[i].second)) {
      last = i;
      break;
    }
  }
  std::string out;
  bool replaced = false;
  for (size_t i = first; i < last && !replaced; ++i) {
    std::string_view line = trim_space(lines[i].second);
    if (line.substr(0, 8) != "baseline") continue;
    std::string_view rest = trim_space(line.substr(8));
    // Requires `=` right after the name, so `baseline_x = 1` is skipped: its remainder starts with
    // `_`.
    if (rest.empty() || rest.front() != '=') continue;
    const size_t start = lines[i].first;
    // Replaces the whole line, including its indentation and any comment at its end.
    out = text.substr(0, start) + entry + text.substr(start + lines[i].second.size());
    replaced = true;
  }
  if (!replaced) {
    // With no entry to replace, the new one goes first in the range. If the header is the last
    // line, `first` equals the line count and the entry goes at the end of the text, after a
    // newline if one is lacking.
    const size_t at = first < lines.size() ? lines[first].first : text.size();
    std::string prefix = text.substr(0, at);
    if (!prefix.empty() && prefix.back() != '\n') prefix += '\n';
    out = prefix + entry + "\n" + text.substr(at);
  }
  return write_file_atomically(config_path, out);
}

} // namespace torvane::migration
