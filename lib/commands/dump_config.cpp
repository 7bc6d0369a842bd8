// `dump-config` takes the whole command line of `check` and shows what that run would use:
// the configurations governing the listed files (grouped in sorted file order), where each came
// from, its interpreter, optionally its settings as TOML, the files it covers and its import
// lookup path. Nothing is analysed.

#include "lib/commands/project_tools.h"

#include "config/config_file_io.h"
#include "config/toml_value.h"
#include "lib/commands/files.h"
#include "lib/commands/handles.h"
#include "util/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace torvane::commands {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConfigEnv = "TORVANE_CONFIG";

// Environment settings the report leaves out of the settings block: they are shown above it.
constexpr std::string_view kEnvironmentKeys[] = {"python-interpreter-path",
                                                 "fallback-python-interpreter-name",
                                                 "python-interpreter-find-command",
                                                 "conda-environment",
                                                 "skip-interpreter-query",
                                                 "search-path",
                                                 "site-packages-path"};

// Write results are not looked at here. A failed write leaves the error mark on stdout, and
// run_dump_config tests that mark once after its last line.
void out(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The lead byte gives the length of a sequence, and the bytes after it must have the form
// 10xxxxxx. For the bytes C3 A9, C3 shifted right by 5 is 6, so the length is 2, and A9 masked
// with C0 is 80, so the pair passes. A continuation byte in lead position gets length 0 and fails.
// Empty text passes.
bool valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t len = c < 0x80         ? 1
                       : (c >> 5) == 6  ? 2
                       : (c >> 4) == 14 ? 3
                       : (c >> 3) == 30 ? 4
                                        : 0;
    // This bound must come before the inner loop, which reads up to s[i + len - 1]. A sequence cut
    // off by the end of the text is refused here.
    if (len == 0 || i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

// " (from env TORVANE_CONFIG)" when that variable names this configuration file.
std::string env_suffix(const fs::path &config_file) {
  const char *value = std::getenv(std::string(kConfigEnv).c_str());
  if (!value || !valid_utf8(value)) return "";
  std::error_code ec;
  fs::path named = fs::path(value);
  if (!named.is_absolute()) named = fs::current_path(ec) / named;
  // The comparison is on text alone: `/a/./b.toml` equals `/a/b.toml`, but symbolic links are not
  // followed, so two routes to one file count as different.
  if (named.lexically_normal() != config_file.lexically_normal()) return "";
  return fmt::format(" (from env {})", kConfigEnv);
}

// A File source must carry a path, since it is dereferenced unchecked. The marker and failed-parse
// kinds may lack one and then get the plain default heading.
std::string header(const ConfigFile &config) {
  const ConfigSource &source = config.source;
  switch (source.kind) {
  case ConfigSourceKind::File:
    return fmt::format("Configuration at `{}`{}\n", source.path->native(),
                       env_suffix(*source.path));
  case ConfigSourceKind::PythonToolMarker:
  case ConfigSourceKind::Marker:
  case ConfigSourceKind::FailedParse:
    if (source.path) {
      return fmt::format("Default configuration for project root marked by `{}`\n",
                         source.path->native());
    }
    return "Default configuration\n";
  case ConfigSourceKind::Synthetic:
    return "Default configuration\n";
  }
  return "Default configuration\n";
}

// The whole table is turned into text before the settings heading is printed, so a configuration
// that cannot be serialized leaves no heading without a body.
Status print_settings(const ConfigFile &config) {
  auto table = to_toml_table(config);
  if (!table.ok()) return std::move(table).error().context("Failed to serialize config to TOML");
  TomlTable settings = std::move(table).value();
  for (std::string_view key : kEnvironmentKeys) (void)settings.remove(key);
  const std::string text = write_toml(sort_tables(std::move(settings)), TomlLayout::Pretty);
  out("  Configuration settings (TOML):\n");
  std::string_view rest = text;
  // Each line is indented by four spaces. The text `a = 1\n\nb = 2\n` gives three lines, the
  // middle one holding only the indent. The final newline adds no fourth, because `rest` is then
  // empty and the loop ends.
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out(fmt::format("    {}\n", line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return Ok{};
}

} // namespace

// The steps are: check the overrides, resolve the files as `check` does, list them, group them by
// configuration, then print. Configuration errors are printed but do not stop the report, while a
// failed listing or serialization ends it with an error.
CommandStatusResult run_dump_config(DumpConfigArgs args) {
  FullCheckArgs &check = args.args;
  COMMANDS_RETURN_IF_ERROR(check.config_override.validate());
  COMMANDS_TRY(ResolvedFiles resolved,
               resolve_scoped(check.files, check.config_override, std::nullopt, false));
  auto files = resolved.includes->files_iter();
  if (!files.ok()) {
    resolved.finder.print_errors();
    return std::move(files).error();
  }
  Handles listed = Handles::new_(std::move(files).value());
  Handles::All all = listed.all(resolved.finder);
  for (const ConfigError &e : all.errors) e.print();
  resolved.finder.print_errors();

  std::vector<ModulePath> paths;
  paths.reserve(all.handles.size());
  for (const Handle &h : all.handles) paths.push_back(h.path());
  // Sorting first fixes the order of the whole report: groups appear by their first file, and the
  // files within each group stay sorted.
  std::stable_sort(paths.begin(), paths.end());

  std::vector<std::pair<ArcConfigFile, std::vector<ModulePath>>> groups;
  for (const ModulePath &path : paths) {
    // The module name plays no part in which configuration governs a path.
    ArcConfigFile config = resolved.finder.python_file(
        ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed}, path);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&config](const auto &g) { return g.first == config; });
    if (it == groups.end()) {
      groups.emplace_back(config, std::vector<ModulePath>{});
      // The insertion may have moved the vector's storage, so the iterator has to be taken again
      // before it is used below.
      it = std::prev(groups.end());
    }
    it->second.push_back(path);
  }
  // Errors raised while finding the groups' configurations are reported like the others.
  resolved.finder.print_errors();

  for (const auto &[config, covered] : groups) {
    out(header(*config));
    out(fmt::format("  Using interpreter: {}\n", config->interpreters.to_string()));
    if (args.full) COMMANDS_RETURN_IF_ERROR(print_settings(*config));
    out("  Covered files:\n");
    // Without a limit the group's own size is used, so nothing is cut. With 5 files and a limit of
    // 2, two are printed, followed by `...and 3 more`. A limit of 0 prints only the remainder
    // line.
    const size_t limit = args.max_files.count.value_or(covered.size());
    for (size_t i = 0; i < covered.size() && i < limit; ++i) {
      out(fmt::format("    {}\n", covered[i]));
    }
    if (covered.size() > limit) out(fmt::format("    ...and {} more\n", covered.size() - limit));
    out("  Resolving imports from:\n");
    // The lookup path can be asked for on behalf of one file only if the group has exactly one;
    // larger groups pass null. The pointer refers into `groups`, which is not changed during this
    // loop.
    const fs::path *origin = covered.size() == 1 ? &covered[0].as_path() : nullptr;
    for (const ImportLookupPathPart &part : config->structured_import_lookup_path(origin)) {
      // Empty parts are left out as noise, except a source database, which is shown even when it
      // is empty.
      if (part.kind != ImportLookupPathPart::Kind::SourceDb && part.is_empty()) continue;
      out(fmt::format("    {}\n", part.to_string()));
    }
  }
  // A listing that did not reach its reader is a failure, unless the reader stopped reading.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    if (errno == EPIPE) return CommandStatus::Success;
    return Error::format("failed to write to standard output: {}", std::strerror(errno));
  }
  return CommandStatus::Success;
}

} // namespace torvane::commands
