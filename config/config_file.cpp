// The record's small services: sources, problems, the default configurations and rooting.

#include "config/config_file.h"

#include "ordered_containers/debug.h"
#include "util/log.h"
#include "util/path.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace torvane {

namespace {
// The switch has no default label, so compilers that warn about unhandled enumerators can point
// here when a kind is added. The line after it is reached only by a value outside the enumeration.
std::string_view source_kind_name(ConfigSourceKind kind) {
  switch (kind) {
  case ConfigSourceKind::File:
    return "File";
  case ConfigSourceKind::PythonToolMarker:
    return "PythonToolMarker";
  case ConfigSourceKind::Marker:
    return "Marker";
  case ConfigSourceKind::FailedParse:
    return "FailedParse";
  case ConfigSourceKind::Synthetic:
    return "Synthetic";
  }
  TORVANE_UNREACHABLE("unknown configuration source");
}
} // namespace

std::string ConfigSource::debug(bool pretty) const {
  std::string value;
  // Only a synthetic source shows whether it has a path, as None or Some(..). The other kinds
  // print the quoted path directly, and one without a path prints as an empty path.
  if (kind == ConfigSourceKind::Synthetic) {
    value = path ? fmt::format("Some({})", debug_quoted(path->native(), InvalidUtf8::Escape))
                 : std::string("None");
  } else {
    value = debug_quoted(path ? path->native() : std::string(), InvalidUtf8::Escape);
  }
  if (pretty) return fmt::format("{}(\n    {},\n)", source_kind_name(kind), value);
  return fmt::format("{}({})", source_kind_name(kind), value);
}

void ConfigError::print() const {
  switch (severity) {
  case Severity::Error:
    TORVANE_LOG_ERROR("{}", to_string());
    return;
  case Severity::Warn:
    TORVANE_LOG_WARN("{}", to_string());
    return;
  case Severity::Info:
  case Severity::Hint:
    TORVANE_LOG_INFO("{}", to_string());
    return;
  case Severity::Ignore:
    return;
  }
}

void debug_log(std::vector<ConfigError> errors) {
  for (const ConfigError &e : errors) TORVANE_LOG_DEBUG("{}", e.to_string());
}

namespace {

// An unset list and an empty one both give an empty text, so the summary shows `[]` for either and
// cannot tell them apart.
std::string wildcards_text(const ModuleWildcards *wildcards) {
  return wildcards == nullptr ? std::string() : fmt::format("{}", fmt::join(*wildcards, ", "));
}

} // namespace

// The wildcard lists come from the root block alone; those of sub-configurations or build-system
// targets do not appear. Doubled braces are literal braces in the format string.
std::string ConfigFile::display() const {
  const auto &interpreter = interpreters.python_interpreter_path;
  return fmt::format(
      "{{source: {}, project_includes: {}, project_excludes: {}, search_path: [{}], "
      "python_interpreter_path: {}, python_environment: {}, replace_imports_with_any: [{}], "
      "ignore_missing_imports: [{}], replace_untyped_imports_with_any: [{}]}}",
      source.debug(), project_includes.to_string(), project_excludes.to_string(),
      path_list_display(search_path),
      interpreter ? fmt::format("Some({})", debug(*interpreter)) : std::string("None"),
      python_environment.to_string(), wildcards_text(root.get_replace_imports_with_any()),
      wildcards_text(root.get_ignore_missing_imports()),
      wildcards_text(root.get_replace_untyped_imports_with_any()));
}

// The patterns are constants, so a parse failure is a programming error and stops at the check.
// The trailing `*` of the first one also takes in `.pyi` files.
Globs ConfigFile::default_project_includes() {
  auto globs = Globs::parse({"**/*.py*", "**/*.ipynb"});
  TORVANE_CHECK(globs.ok(), "the default include patterns compile");
  return std::move(globs).value();
}

ConfigFile ConfigFile::init_at_root(const std::filesystem::path &directory, ProjectLayout layout,
                                    bool as_fallback) {
  ConfigFile config;
  config.source = ConfigSource::synthetic(directory);
  config.project_includes = default_project_includes();
  config.root = ConfigBase::default_for_ide_without_config();
  const std::filesystem::path layout_dir = layout_import_root(layout, directory);
  // As a fallback, the layout's directory goes only into the fallback search path and import_root
  // stays unset. Otherwise it becomes the import root, and for the Src layout the project
  // directory itself is added as a fallback, so modules beside the source directory can still be
  // found.
  if (as_fallback) {
    config.fallback_search_path = FallbackSearchPath::explicit_({layout_dir});
  } else {
    config.import_root = layout_dir;
    if (layout == ProjectLayout::Src) {
      config.fallback_search_path = FallbackSearchPath::explicit_({directory});
    }
  }
  // Must come after the fields are filled: the default includes are relative patterns, and
  // anything assigned later would stay unrooted.
  config.rewrite_with_path_to_config(directory);
  return config;
}

// Works in place. search_path_from_args, extends and fallback_search_path are not touched here.
void ConfigFile::rewrite_with_path_to_config(const std::filesystem::path &directory) {
  auto rooted = [&](const std::filesystem::path &p) { return absolutize_from(p, directory); };
  // from_root consumes the glob set, so its result has to be assigned back; the moved-from member
  // must not be read in between.
  project_includes = std::move(project_includes).from_root(directory);
  project_excludes = std::move(project_excludes).from_root(directory);
  // An unset coverage list stays unset and does not turn into an empty one.
  if (coverage.includes) coverage.includes = std::move(*coverage.includes).from_root(directory);
  if (coverage.excludes) coverage.excludes = std::move(*coverage.excludes).from_root(directory);
  for (std::filesystem::path &p : search_path) p = rooted(p);
  if (import_root) import_root = rooted(*import_root);
  if (typeshed_path) typeshed_path = rooted(*typeshed_path);
  if (baseline) baseline = rooted(*baseline);
  if (python_environment.site_package_path) {
    for (std::filesystem::path &p : *python_environment.site_package_path) p = rooted(p);
  }
  if (interpreters.python_interpreter_path) {
    // Only the wrapped path is replaced; whatever else the wrapper records about the interpreter
    // is kept.
    interpreters.python_interpreter_path->value =
        rooted(interpreters.python_interpreter_path->value);
  }
  // covers() matches these globs against module paths, so they need the same rooting as the
  // project's own globs. The glob is rebuilt from its pattern text.
  for (SubConfig &sub : subconfigs) {
    sub.matches =
        Glob::from_base_pattern(Glob::pattern_relative_to_root(directory, sub.matches.as_str()));
  }
}

// Checks existence only, so a file and a directory both pass. stat follows symbolic links, so a
// link to a missing target counts as missing.
Status validate_path(const std::filesystem::path &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return Ok{};
  // Saved at once, because the formatting and logging calls below may change errno.
  const int err = errno;
  // ENOTDIR arises when a parent in the path is a plain file, as in `a.py/x`, so the path cannot
  // exist. Other failures, such as a directory that may not be searched, leave the question open
  // and are not reported as a missing path.
  if (err == ENOENT || err == ENOTDIR) {
    return Error::format("`{}` does not exist", path_display(path));
  }
  TORVANE_LOG_DEBUG("Error checking for existence of path {}: {} (os error {})", path_display(path),
                    std::strerror(err), err);
  return Ok{};
}

} // namespace torvane
