#include "lib/commands/config_finder.h"

#include "config/config_base.h"
#include "config/search_path.h"
#include "graph/interned_path.h"
#include "lib/commands/unconfigured.h"
#include "stub_archives/third_party.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/lock.h"

#include <filesystem>
#include <map>
#include <set>

namespace torvane::commands {

namespace {

// The shared state of one standard finder's hooks. Each cache is filled under its own mutex,
// held while a missing entry is built, so that each root and directory is configured once even
// when several workers ask together.
struct FinderCaches {
  SharedConfigurer configurer;
  Mutex<std::map<std::string, ArcConfigFile>> roots;
  Mutex<std::map<std::string, ArcConfigFile>> directories;
  DirectoryRelativeFallbackSearchPathCache ancestors{std::nullopt};
  Mutex<std::optional<ArcConfigFile>> no_directory;

  ArcConfigFile configure_quietly(const std::optional<std::filesystem::path> &root,
                                  ConfigFile config) const {
    auto [done, errors] = configurer->configure(root, std::move(config), {});
    // Problems of a configuration the program made up are not the user's to fix.
    debug_log(std::move(errors));
    return done;
  }
};

std::optional<ArcConfigFile> archive_config(ModulePathKind kind) {
  switch (kind) {
  case ModulePathKind::BundledTypeshed:
    if (auto a = typeshed(); a.ok()) return (*a)->config();
    return std::nullopt;
  case ModulePathKind::BundledTypeshedThirdParty:
    if (auto a = bundled_typeshed_third_party(); a.ok()) return (*a)->config();
    return std::nullopt;
  case ModulePathKind::BundledThirdParty:
    if (auto a = bundled_third_party(); a.ok()) return (*a)->config();
    return std::nullopt;
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
  case ModulePathKind::Memory:
    return std::nullopt;
  }
  return std::nullopt;
}

// The directory a package tree is imported from, for a directory of the tree: a regular package
// and a plain directory right inside one (a namespace portion of the package, such as a folder
// of scripts) belong to the tree; any other directory is a tree of its own.
std::filesystem::path package_tree_root(const std::filesystem::path &directory) {
  std::filesystem::path current = directory;
  while (true) {
    std::filesystem::path parent = current.parent_path();
    if (parent.empty() || parent == current) return current;
    if (!is_regular_package_directory(current) && !is_regular_package_directory(parent)) {
      return current;
    }
    current = std::move(parent);
  }
}

ArcConfigFile fallback_config(const std::shared_ptr<FinderCaches> &caches,
                              const ModuleNameWithKind &name, const ModulePath &path) {
  std::optional<std::filesystem::path> root = path.root_of(name.name);
  if (root && name.kind == ModuleNameKind::Guaranteed) {
    auto roots = caches->roots.lock();
    auto it = roots->find(root->native());
    if (it != roots->end()) return it->second;
    ArcConfigFile config = caches->configure_quietly(
        root, ConfigFile::init_at_root(*root, ProjectLayout::Flat, /*as_fallback=*/true));
    roots->emplace(root->native(), config);
    return config;
  }
  if (auto archive = archive_config(path.kind())) return *archive;
  std::filesystem::path directory;
  if (path.kind() == ModulePathKind::Namespace) {
    directory = path.as_path();
  } else if (path.as_path().has_parent_path()) {
    directory = path.as_path().parent_path();
  } else {
    auto none = caches->no_directory.lock();
    if (!*none) *none = caches->configure_quietly(std::nullopt, ConfigFile::default_());
    return **none;
  }
  auto directories = caches->directories.lock();
  auto it = directories->find(directory.native());
  if (it != directories->end()) return it->second;
  // The files of a package tree are one project: every directory of the tree shares the
  // configuration of the directory the tree is imported from, as the files of a flat directory
  // share theirs (one set of settings, one hint on how they were chosen).
  const std::filesystem::path unit = package_tree_root(directory);
  if (auto found = directories->find(unit.native()); found != directories->end()) {
    ArcConfigFile shared = found->second;
    directories->emplace(directory.native(), shared);
    return shared;
  }
  ConfigFile config;
  config.source = ConfigSource::synthetic(unit);
  config.project_includes = ConfigFile::default_project_includes();
  config.root = ConfigBase::default_for_ide_without_config();
  // Package directories are no import roots: their files and subpackages are reached from
  // above, as Python's import system reaches them, not as top-level modules.
  std::vector<std::filesystem::path> roots;
  for (const std::filesystem::path &ancestor : *caches->ancestors.get_ancestors(unit)) {
    if (!is_regular_package_directory(ancestor)) roots.push_back(ancestor);
  }
  config.fallback_search_path = FallbackSearchPath::explicit_(std::move(roots));
  config.rewrite_with_path_to_config(unit);
  ArcConfigFile done = caches->configure_quietly(unit, std::move(config));
  directories->emplace(unit.native(), done);
  if (unit != directory) directories->emplace(directory.native(), done);
  return done;
}

} // namespace

std::pair<ArcConfigFile, std::vector<ConfigError>>
DefaultConfigConfigurerWithOverrides::configure(const std::optional<std::filesystem::path> &root,
                                                ConfigFile config,
                                                std::vector<ConfigError> errors) const {
  apply_unconfigured_resolver_if_applicable(config, root, overrides_.environment.preset);
  auto [done, more] = overrides_.override_config_at(std::move(config), root);
  for (ConfigError &e : more) errors.push_back(std::move(e));
  return {std::move(done), std::move(errors)};
}

ConfigFinder standard_config_finder(SharedConfigurer configurer,
                                    const std::optional<ConfigurerWrapper> &wrapper) {
  if (wrapper) configurer = (*wrapper)(std::move(configurer));
  auto caches = std::make_shared<FinderCaches>();
  caches->configurer = std::move(configurer);

  ConfigFinder::Before before = [](ModuleName,
                                   const ModulePath &path) -> Result<std::optional<ArcConfigFile>> {
    return generated_file_config(InternedPath::from_path(path.as_path()));
  };
  auto loader = std::make_shared<const ConfigFinder::Loader>(
      [caches](
          const std::filesystem::path &file) -> std::pair<ArcConfigFile, std::vector<ConfigError>> {
        auto [config, errors] = ConfigFile::from_file(file);
        std::optional<std::filesystem::path> root;
        if (file.has_parent_path()) root = file.parent_path();
        return caches->configurer->configure(root, std::move(config), std::move(errors));
      });
  auto fallback = std::make_shared<const ConfigFinder::Fallback>(
      [caches](const ModuleNameWithKind &name, const ModulePath &path) {
        return fallback_config(caches, name, path);
      });
  ConfigFinder::Clear clear = [caches]() {
    caches->roots.lock()->clear();
    caches->directories.lock()->clear();
    *caches->no_directory.lock() = std::nullopt;
    caches->ancestors.clear();
    clear_generated_file_configs();
  };
  return ConfigFinder::new_custom(std::move(before), std::move(loader), std::move(fallback),
                                  std::move(clear));
}

ConfigFinder default_config_finder_with_overrides(ConfigOverrideArgs overrides,
                                                  const std::optional<ConfigurerWrapper> &wrapper) {
  return standard_config_finder(
      std::make_shared<DefaultConfigConfigurerWithOverrides>(std::move(overrides)), wrapper);
}

std::pair<ArcConfigFile, std::vector<ConfigError>>
get_explicit_config(const std::filesystem::path &path, const ConfigOverrideArgs &overrides) {
  auto [config, errors] = ConfigFile::from_file(path);
  auto [done, more] = overrides.override_config_at(std::move(config), std::nullopt);
  for (ConfigError &e : more) errors.push_back(std::move(e));
  return {std::move(done), std::move(errors)};
}

CommandResult<Ok> add_config_errors(const ConfigFinder &finder, std::vector<ConfigError> errors) {
  bool fatal = false;
  bool mismatch = false;
  for (const ConfigError &e : errors) {
    fatal |= e.severity == Severity::Error;
    mismatch |= e.version_mismatch;
  }
  if (!fatal) {
    finder.add_errors(std::move(errors));
    return Ok{};
  }
  for (const ConfigError &e : errors) e.print();
  if (mismatch) return CommandError::version_mismatch_error();
  // Said plainly: the errors above may be many, and the run ends here without a check.
  std::set<std::string> files;
  for (const ConfigError &e : errors) {
    std::error_code ec;
    if (e.severity == Severity::Error && std::filesystem::is_regular_file(e.error.message(), ec))
      files.insert(e.error.message());
  }
  if (files.empty())
    return Error(
        fmt::format("{}: nothing was checked (the errors above)", kFatalConfigurationError));
  std::string named;
  for (const std::string &f : files)
    named += fmt::format("{}`{}`", named.empty() ? "" : " and ", f);
  return Error(fmt::format("{}: nothing was checked, as {} cannot be used (the errors above)",
                           kFatalConfigurationError, named));
}

} // namespace torvane::commands
