// Completing a configuration. The steps run in a fixed order and only fill what is unset, so a
// value from the file, the command line or a preset always wins over a default:
//   1. the configuration's directory;  2. conflicting interpreter options;
//   3. the Python environment (interpreter chosen and queried, or the defaults);
//   4. a `typings` directory next to the file;  5. the project excludes;
//   6. the deprecated settings of every block;  7. the preset;  8.-9. the error tables;
//   10. the root defaults;  11. the honoured suppression tools;  12. the build system;
//   13. the directory-relative fallback search path;  14. existence checks of configured paths.
// Every problem becomes a warning; completion never fails.

#include "config/config_file.h"

#include "util/path.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace torvane {

namespace {

// The innermost live `WhileQuerying` of this thread.
thread_local ConfigFile::WhileQuerying *while_querying = nullptr;

} // namespace

ConfigFile::WhileQuerying::WhileQuerying(std::function<void(const ConfigFile &)> work)
    : work_(std::move(work)), outer_(std::exchange(while_querying, this)) {}

ConfigFile::WhileQuerying::~WhileQuerying() { while_querying = outer_; }

std::vector<std::function<void(const ConfigFile &)>> ConfigFile::WhileQuerying::take_live_work() {
  std::vector<std::function<void(const ConfigFile &)>> works;
  for (WhileQuerying *live = while_querying; live != nullptr; live = live->outer_) {
    if (live->work_) works.push_back(std::exchange(live->work_, nullptr));
  }
  std::reverse(works.begin(), works.end());
  return works;
}

std::optional<std::filesystem::path>
ConfigFile::config_directory(const std::optional<std::filesystem::path> &directory) const {
  if (const std::filesystem::path *file = source.file_path()) {
    std::filesystem::path parent = file->parent_path();
    if (!parent.empty() && parent != *file) return parent;
  }
  return directory;
}

Globs ConfigFile::required_project_excludes() {
  auto globs = Globs::parse({"**/node_modules", "**/__pycache__", "**/venv/**"});
  if (!globs.ok()) return Globs();
  return std::move(globs).value();
}

Globs ConfigFile::get_full_project_excludes(Globs excludes) const {
  excludes.append(required_project_excludes());
  TORVANE_CHECK(python_environment.site_package_path.has_value(),
                "site_package_path is set by configuration completion");
  auto inside = [&](const std::filesystem::path &dir) {
    auto starts = [&](const std::filesystem::path &p) {
      return path_starts_with(p.native(), dir.native());
    };
    for (const auto &p : search_path_from_args) {
      if (starts(p)) return true;
    }
    for (const auto &p : search_path) {
      if (starts(p)) return true;
    }
    return !disable_search_path_heuristics && import_root && starts(*import_root);
  };
  std::vector<Glob> extra;
  auto add = [&](const std::filesystem::path &dir) {
    if (inside(dir)) return;
    auto pattern = Glob::base_pattern(path_display(dir));
    if (!pattern.ok()) return;
    extra.push_back(Glob::from_base_pattern(std::move(pattern).value()));
  };
  for (const auto &dir : *python_environment.site_package_path) add(dir);
  for (const auto &dir : python_environment.interpreter_site_package_path) {
    bool editable = false;
    for (const auto &e : python_environment.interpreter_editable_path) {
      editable = editable || paths_equal(e.native(), dir.native());
    }
    if (!editable) add(dir);
  }
  excludes.append(Globs(std::move(extra)));
  return excludes;
}

std::vector<ConfigError>
ConfigFile::configure_at(const std::optional<std::filesystem::path> &directory) {
  std::vector<Error> messages;
  // 1.
  const std::optional<std::filesystem::path> config_dir = config_directory(directory);
  const bool site_packages_was_unset = !python_environment.site_package_path.has_value();

  // 2.-3. The interpreter may take a good part of a second to answer (a shell shim starts
  // dozens of processes); work that needs no environment is done meanwhile.
  std::vector<std::function<void(const ConfigFile &)>> works;
  if (source.kind == ConfigSourceKind::File) works = WhileQuerying::take_live_work();
  if (!works.empty()) {
    const ConfigFile before = clone();
    std::thread querying(
        [&] { interpreters.select_interpreter(python_environment, config_dir, messages); });
    for (const auto &work : works) work(before);
    querying.join();
  } else {
    interpreters.select_interpreter(python_environment, config_dir, messages);
  }

  // 4.
  if (site_packages_was_unset && config_dir) {
    const std::filesystem::path typings = *config_dir / "typings";
    struct stat st {};
    if (::stat(typings.c_str(), &st) == 0) {
      if (!python_environment.site_package_path) python_environment.site_package_path.emplace();
      python_environment.site_package_path->push_back(typings);
    }
  }

  // 5.
  if (!disable_project_excludes_heuristics) {
    project_excludes = get_full_project_excludes(std::move(project_excludes));
  }

  // 6.
  root.apply_deprecated_settings();
  for (SubConfig &sub : subconfigs) sub.settings.apply_deprecated_settings();

  // 7.
  if (preset) apply_preset(root, *preset);

  // 8.
  if (!root.errors) root.errors.emplace();

  // 9.
  for (SubConfig &sub : subconfigs) {
    if (!sub.settings.errors) continue;
    ErrorDisplayConfig merged = *root.errors;
    merged.merge_user_overrides(*sub.settings.errors);
    sub.settings.errors = merged;
  }

  // 10.
  apply_root_defaults(root);

  // 11.
  if (auto conflict = resolve_enabled_ignores(root))
    messages.push_back(Error(std::move(*conflict)));

  // 12.
  if (build_system) {
    if (source.kind != ConfigSourceKind::File) {
      messages.push_back(
          Error("Invalid config state: `build-system` is set on project without config."));
    } else {
      auto opened = open_source_db(*build_system, *config_dir);
      if (!opened.ok()) {
        messages.push_back(std::move(opened).error());
      } else if (*opened) {
        source_db = std::move(**opened);
      }
    }
  }

  // 13.
  if (enable_fallback_search_path && fallback_search_path.is_empty() && !source.is_synthetic()) {
    if (const std::filesystem::path *file = source.file_path();
        file && file->has_parent_path() && file->parent_path() != *file) {
      fallback_search_path = FallbackSearchPath::directory_relative(file->parent_path());
    }
  }

  // 14.
  if (python_environment.site_package_path) {
    for (const auto &dir : *python_environment.site_package_path) {
      if (auto bad = validate_path(dir).err()) {
        messages.push_back(std::move(*bad).context("Invalid site-packages-path"));
      }
    }
  }
  for (const auto &dir : search_path) {
    if (auto bad = validate_path(dir).err()) {
      messages.push_back(std::move(*bad).context("Invalid search-path"));
    }
  }

  // 15.
  std::vector<ConfigError> out;
  out.reserve(messages.size());
  const std::filesystem::path *file =
      source.kind == ConfigSourceKind::File ? source.file_path() : nullptr;
  for (Error &message : messages) {
    if (file) message = std::move(message).context(path_display(*file));
    out.push_back(ConfigError::warn(std::move(message)));
  }
  return out;
}

} // namespace torvane
