// Loading one configuration file. Whatever state the file is in, the caller gets a usable
// configuration: a file that cannot be read, parsed or extended still marks a project root with
// default settings, and its problems come back as errors that begin with the file's path.

#include "config/config_file.h"

#include "config/config_base_io.h"
#include "config/config_file_io.h"
#include "config/extends.h"
#include "config/pep440.h"
#include "config/version.h"
#include "util/check.h"
#include "util/fs.h"
#include "util/path.h"
#include "util/suggest.h"

#include <fmt/format.h>

namespace torvane {

namespace {

// The keys, each with the known key nearest to it when one is near: a misspelled key is read
// as one the configuration does not know, and the warning is all the user sees of it.
std::string joined_keys(const TomlTable &table, std::span<const std::string_view> known = {}) {
  std::string out;
  for (const TomlEntry &entry : table) {
    if (!out.empty()) out += ", ";
    out += entry.key;
    // A fresh search for each key, so one key's suggestion cannot carry over to the next. With no
    // known keys nothing is offered and the key is listed without a hint.
    Search search(entry.key);
    for (std::string_view k : known) search.offer(k, 0);
    if (std::optional<std::string> near = search.best())
      out += fmt::format(" (did you mean `{}`?)", *near);
  }
  return out;
}

// The part of a pattern before its first wildcard component ("/p/tests" for "/p/tests/**/*").
std::filesystem::path literal_prefix(std::string_view pattern) {
  std::filesystem::path prefix;
  PathComponents it(pattern);
  while (auto c = it.next()) {
    if (c->kind == PathComponentKind::Normal &&
        c->name.find_first_of("*?[") != std::string_view::npos) {
      break;
    }
    prefix /= std::string(c->name);
  }
  return prefix;
}

// Looks at the root and each sub config, so the option draws one warning however many places set
// it.
bool sets_pytorch_lints(const ConfigFile &config) {
  if (config.root.pytorch_efficiency_lints) return true;
  for (const SubConfig &sub : config.subconfigs) {
    if (sub.settings.pytorch_efficiency_lints) return true;
  }
  return false;
}

} // namespace

// Works in three steps: read and parse the file, build a configuration from the result or from
// defaults, then check the settings. Problems are collected in `errors` and no step returns early,
// so one load can report several.
std::pair<ConfigFile, std::vector<ConfigError>>
ConfigFile::from_file(const std::filesystem::path &path) {
  const std::filesystem::path config_path = absolutize(path);
  const std::string file_name = config_path.filename().native();
  std::vector<ConfigError> errors;
  std::optional<ConfigFile> parsed;
  std::vector<std::filesystem::path> extended;
  // Starts as a failed parse and is replaced only where a branch below succeeds, so the error
  // branches need not set it.
  ConfigSource source = ConfigSource::failed_parse(config_path);

  Result<std::string> text = read_to_string(config_path, ReadLimit::Small);
  if (!text.ok()) {
    errors.push_back(ConfigError::error_(std::move(text).error()));
  } else if (file_name == "mypy.ini" || file_name == "pyrightconfig.json") {
    // These files belong to other tools. They must be readable, but their text is not parsed: they
    // only mark the root, and the settings are the defaults.
    source = ConfigSource::marker(config_path);
  } else {
    // Has three outcomes: an error, a configuration, or an empty optional for a `pyproject.toml`
    // that parsed but holds no configuration for this program.
    Result<std::optional<ConfigFile>> read = std::optional<ConfigFile>();
    bool python_tool = false;
    if (file_name == "pyproject.toml") {
      auto project = parse_pyproject_toml(*text);
      if (project.ok()) {
        python_tool = project->has_python_tool;
        read = std::move(project->config);
      } else {
        read = std::move(project).error();
      }
    } else {
      auto config = parse_config(*text);
      read = config.ok() ? Result<std::optional<ConfigFile>>(std::move(config).value())
                         : Result<std::optional<ConfigFile>>(std::move(config).error());
    }
    if (!read.ok()) {
      errors.push_back(ConfigError::error_(std::move(read).error()));
    } else if (!read->has_value()) {
      // No error here: a `pyproject.toml` without a configuration is ordinary. The flag only
      // records whether it had a Python tool's settings, which makes a different kind of marker.
      source = python_tool ? ConfigSource::python_tool_marker(config_path)
                           : ConfigSource::marker(config_path);
    } else {
      // `extended` is passed in to collect the paths of the files extended. On failure it is
      // cleared and `parsed` stays empty, so a half-extended configuration is never used.
      auto extended_config = with_extends(config_path, std::move(**read), extended);
      if (extended_config.ok()) {
        parsed = std::move(extended_config).value();
        source = ConfigSource::file(config_path);
      } else {
        errors.push_back(ConfigError::error_(std::move(extended_config).error()));
        extended.clear();
      }
    }
  }

  ConfigFile config;
  const std::filesystem::path dir = config_path.parent_path();
  // The parent of "/" is "/" itself, so the comparison catches a path that has no real parent
  // directory.
  if (!dir.empty() && dir != config_path) {
    const ProjectLayout layout = project_layout(dir);
    if (!parsed) {
      config = ConfigFile::init_at_root(dir, layout, false);
    } else {
      config = std::move(*parsed);
      // Done before the checks below, because the last of them looks up the patterns' leading
      // directories on disk.
      config.rewrite_with_path_to_config(dir);
      config.import_root = layout_import_root(layout, dir);
    }
  } else {
    errors.push_back(ConfigError::error_(
        Error::format("Could not find parent of path `{}`", path_display(config_path))));
    config = parsed ? std::move(*parsed) : ConfigFile::default_();
  }
  // Set after the branches because both assign `config` as a whole. `source` is moved from here,
  // so later code reads `config.source`.
  config.source = std::move(source);
  config.extended_config_paths = std::move(extended);

  if (sets_pytorch_lints(config)) {
    errors.push_back(ConfigError::warn(
        Error("The top-level `pytorch-efficiency-lints` option is deprecated. Set the "
              "`pytorch-efficiency-lints` error kind in `[errors]` instead.")));
  }
  if (config.required_version) {
    // A specifier that cannot be parsed is an ordinary error. Only a valid one that excludes the
    // running version sets `version_mismatch`, which lets the caller tell the two apart.
    auto specifiers = VersionSpecifiers::parse(*config.required_version);
    if (!specifiers.ok()) {
      errors.push_back(ConfigError::error_(Error::format("Invalid `required-version` `{}`: {}",
                                                         *config.required_version,
                                                         specifiers.error().alternate())));
    } else {
      auto own = Pep440Version::parse(program_version());
      TORVANE_CHECK(own.ok(), "Torvane's package version must be PEP 440 compatible");
      if (!specifiers->contains(*own)) {
        ConfigError mismatch = ConfigError::error_(
            Error::format("Torvane {} does not satisfy `required-version = \"{}\"`",
                          program_version(), *config.required_version));
        mismatch.version_mismatch = true;
        errors.push_back(std::move(mismatch));
      }
    }
  }
  if (!config.root.extras.empty()) {
    errors.push_back(
        ConfigError::warn(Error::format("Extra keys found in config: {}",
                                        joined_keys(config.root.extras, config_file_key_names()))));
  }
  if (!config.coverage.extra_keys.empty()) {
    errors.push_back(ConfigError::warn(Error::format("Extra keys found in coverage config: {}",
                                                     joined_keys(config.coverage.extra_keys))));
  }
  std::vector<std::string_view> sub_config_keys = config_base_key_names();
  // `matches` belongs to sub configs alone and is not among the shared keys, so it is added here
  // to be offered as a suggestion too.
  sub_config_keys.push_back("matches");
  for (const SubConfig &sub : config.subconfigs) {
    if (sub.settings.extras.empty()) continue;
    errors.push_back(ConfigError::warn(
        Error::format("Extra keys found in sub config matching {}: {}", sub.matches.as_str(),
                      joined_keys(sub.settings.extras, sub_config_keys))));
  }
  // A sub-configuration whose pattern names a directory or file that is not there governs
  // nothing: most likely a typo or a moved directory.
  if (config.source.kind == ConfigSourceKind::File) {
    for (const SubConfig &sub : config.subconfigs) {
      const std::filesystem::path prefix = literal_prefix(sub.matches.as_str());
      if (prefix.empty() || validate_path(prefix).ok()) continue;
      errors.push_back(ConfigError::warn(
          Error::format("The sub config matching {} covers no files: `{}` does not exist",
                        sub.matches.as_str(), path_display(prefix))));
    }
  }
  const std::string shown = path_display(config_path);
  // Must stay after the last `push_back`: a problem added later would lack the path. Warnings get
  // it as well as errors.
  for (ConfigError &e : errors) e.error = std::move(e.error).context(shown);
  return {std::move(config), std::move(errors)};
}

} // namespace torvane
