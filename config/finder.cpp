/*
 * Answers which configuration governs a module, and separately whether a path already holds a
 * configuration of a given kind. A lookup asks the `before_` hook, then the per-directory cache,
 * then the upward search, and ends at the fallback when none of them settles it. The caches live
 * in one `Search` object behind an atomic pointer, while collected problems sit in a mutex-guarded
 * list that the finder shares with its load function. The existence check is independent of the
 * finder and works from file names and the text of pyproject.toml.
 */
#include "config/finder.h"

#include "graph/locked_map.h"
#include "graph/upward_search.h"
#include "util/fs.h"
#include "util/path.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace torvane {

struct ConfigFinder::Search {
  UpwardSearch<ArcConfigFile> search;
  // The answer per directory text, for absolute, clean paths: a file whose directory was seen
  // before costs one lock-free lookup, without building a path.
  LockedMap<std::string, std::optional<ArcConfigFile>> by_directory;
  Search(std::vector<FileGroup<ArcConfigFile>> groups,
         std::function<ArcConfigFile(const std::filesystem::path &)> load)
      : search(std::move(groups), std::move(load)) {}
};

namespace {

// A configuration that failed to parse ends the walk here just as a good one does, so its problems
// surface instead of a configuration further up quietly taking over.
bool accepts_file(const ArcConfigFile &config) {
  return config->source.kind == ConfigSourceKind::File ||
         config->source.kind == ConfigSourceKind::FailedParse;
}

bool accepts_python_tool(const ArcConfigFile &config) {
  return config->source.kind == ConfigSourceKind::PythonToolMarker;
}

} // namespace

ConfigFinder::ConfigFinder(Before before, std::shared_ptr<const Loader> loader,
                           std::shared_ptr<const Fallback> fallback, Clear clear)
    : before_(std::move(before)), loader_(std::move(loader)), fallback_(std::move(fallback)),
      clear_(std::move(clear)), errors_(std::make_shared<Mutex<std::vector<ConfigError>>>()) {
  search_.store(make_search());
}

// The source's `Search` is shared, not rebuilt. That works because its load function holds its own
// references to the loader and the error list rather than a pointer to the finder, so problems
// found later still reach the list that moved here.
ConfigFinder::ConfigFinder(ConfigFinder &&other) noexcept
    : before_(std::move(other.before_)), loader_(std::move(other.loader_)),
      fallback_(std::move(other.fallback_)), clear_(std::move(other.clear_)),
      errors_(std::move(other.errors_)), search_(other.search_.load()) {}

ConfigFinder::~ConfigFinder() = default;

std::shared_ptr<ConfigFinder::Search> ConfigFinder::make_search() const {
  using Group = FileGroup<ArcConfigFile>;
  // pyproject.toml is listed in every group, and the predicate decides in which one it counts.
  // With /p/pyproject.toml configuring only mypy and /torvane.toml above it, the first group
  // rejects the former and goes on up to the latter.
  std::vector<Group> groups = {
      Group{{"torvane.toml", ".torvane.toml", "pyproject.toml"}, accepts_file},
      Group{{"pyproject.toml"}, accepts_python_tool},
      Group::new_simple({"pyproject.toml", "mypy.ini", "pyrightconfig.json"}),
  };
  // The loader records the problems of each file once, with the file's own load.
  auto load = [loader = loader_, errors = errors_](const std::filesystem::path &file) {
    auto [config, problems] = (*loader)(file);
    // The lock is taken only after the loader has returned, so slow file reading never holds up
    // other threads that report or collect problems.
    if (!problems.empty()) {
      auto list = errors->lock();
      for (ConfigError &e : problems) list->push_back(std::move(e));
    }
    return config;
  };
  return std::make_shared<Search>(std::move(groups), std::move(load));
}

ConfigFinder ConfigFinder::new_custom(Before before, std::shared_ptr<const Loader> loader,
                                      std::shared_ptr<const Fallback> fallback, Clear clear) {
  return ConfigFinder(std::move(before), std::move(loader), std::move(fallback), std::move(clear));
}

ConfigFinder ConfigFinder::new_constant(ArcConfigFile config) {
  auto loader = std::make_shared<const Loader>([config](const std::filesystem::path &) {
    return std::make_pair(config, std::vector<ConfigError>());
  });
  auto fallback = std::make_shared<const Fallback>(
      [config](const ModuleNameWithKind &, const ModulePath &) { return config; });
  // The first hook always answers, so `python_file` returns before it reaches the search; the
  // loader and fallback only complete the object.
  return ConfigFinder(
      [config](ModuleName, const ModulePath &) -> Result<std::optional<ArcConfigFile>> {
        return std::optional<ArcConfigFile>(config);
      },
      std::move(loader), std::move(fallback), [] {});
}

namespace {

// The directory of an absolute path that needs no normalising ("/a/b/c.py" gives "/a/b"); none
// for a relative path or one with ".", ".." or repeated separators.
std::optional<std::string_view> clean_parent(std::string_view path) {
  // The text itself becomes the cache key, so one directory must not arrive under two spellings.
  // "/a/./c.py" is refused and takes the slower route through `absolutize`.
  if (path.size() < 2 || path[0] != '/' || path.back() == '/') return std::nullopt;
  if (path.find("//") != std::string_view::npos || path.find("/./") != std::string_view::npos ||
      path.find("/../") != std::string_view::npos || path.ends_with("/.") ||
      path.ends_with("/..")) {
    return std::nullopt;
  }
  const size_t slash = path.rfind('/');
  // A file directly under the root, such as "/c.py", has its slash at 0 and must give "/" rather
  // than an empty text.
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

} // namespace

ArcConfigFile ConfigFinder::python_file(const ModuleNameWithKind &name,
                                        const ModulePath &path) const {
  auto before = before_(name.name, path);
  if (!before.ok()) {
    // A failing hook does not end the lookup: the error is recorded and the search goes on as if
    // the hook had given no answer.
    errors_->lock()->push_back(ConfigError::error_(std::move(before).error()));
  } else if (*before) {
    return std::move(**before);
  }
  std::optional<std::string_view> quick;
  std::optional<std::filesystem::path> start;
  switch (path.kind()) {
  case ModulePathKind::BundledTypeshed:
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    // Bundled modules have had their chance at the hook above, but no directory is searched for
    // them.
    return (*fallback_)(name, path);
  case ModulePathKind::Namespace:
    break;
  case ModulePathKind::FileSystem:
  case ModulePathKind::Memory:
    quick = clean_parent(path.as_path().native());
    break;
  }
  // One snapshot serves the whole lookup. If `clear` swaps the pointer meanwhile, the insert below
  // goes into the old object and cannot put a stale answer into the new cache.
  const std::shared_ptr<Search> search = search_.load();
  if (quick) {
    // A null pointer means the directory was not seen yet; an empty optional means it was searched
    // without result. The fallback's answer is not cached, since it may depend on the module name
    // and path.
    if (const std::optional<ArcConfigFile> *known = search->by_directory.get(*quick)) {
      if (*known) return **known;
      return (*fallback_)(name, path);
    }
  }
  // A namespace path is itself the directory to start from, while a file starts at its parent.
  if (path.kind() == ModulePathKind::Namespace) {
    start = absolutize(path.as_path());
  } else {
    const std::filesystem::path file = absolutize(path.as_path());
    const std::filesystem::path parent = file.parent_path();
    // The root is its own parent, so there is no containing directory to search.
    if (parent.empty() || parent == file) return (*fallback_)(name, path);
    start = parent;
  }
  std::optional<ArcConfigFile> found = search->search.directory_absolute(*start);
  if (quick) search->by_directory.insert(std::string(*quick), found);
  if (found) return *found;
  return (*fallback_)(name, path);
}

std::vector<ConfigError> ConfigFinder::errors() const {
  auto list = errors_->lock();
  // The list is left empty, so a second call returns only what was recorded in between.
  return std::exchange(*list, {});
}

void ConfigFinder::add_errors(std::vector<ConfigError> errors) const {
  auto list = errors_->lock();
  for (ConfigError &e : errors) list->push_back(std::move(e));
}

void ConfigFinder::print_errors() const {
  for (const ConfigError &e : errors()) e.print();
}

void ConfigFinder::clear() const {
  search_.store(make_search());
  clear_();
  errors_->lock()->clear();
}

// ---------------------------------------------------------------------------------------------

std::string_view to_string(ConfigFileKind kind) {
  // `check_file` lowers these names to build a table header, so changing one also changes which
  // pyproject.toml table is looked for: "BasedPyright" gives `[tool.basedpyright]`.
  switch (kind) {
  case ConfigFileKind::MyPy:
    return "MyPy";
  case ConfigFileKind::Pyright:
    return "Pyright";
  case ConfigFileKind::BasedPyright:
    return "BasedPyright";
  case ConfigFileKind::Torvane:
    return "Torvane";
  case ConfigFileKind::Pyproject:
    return "Pyproject";
  }
  TORVANE_UNREACHABLE("unknown configuration file kind");
}

std::optional<std::string_view> dedicated_file_name(ConfigFileKind kind) {
  switch (kind) {
  case ConfigFileKind::MyPy:
    return "mypy.ini";
  case ConfigFileKind::Pyright:
    return "pyrightconfig.json";
  case ConfigFileKind::BasedPyright:
    return std::nullopt;
  case ConfigFileKind::Torvane:
    return "torvane.toml";
  case ConfigFileKind::Pyproject:
    return "pyproject.toml";
  }
  TORVANE_UNREACHABLE("unknown configuration file kind");
}

namespace {

bool file_exists(const std::filesystem::path &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool directory_exists(const std::filesystem::path &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An engaged result means `path` itself decided the question; an empty one means it is no existing
// file of a recognised name, and the caller may try it as a directory. For MyPy, "/p/mypy.ini"
// gives true if it exists, and "/p/src" gives nothing.
Result<std::optional<bool>> check_file(ConfigFileKind kind, const std::filesystem::path &path) {
  const std::string name = path.filename().native();
  const std::optional<std::string_view> dedicated = dedicated_file_name(kind);
  if (dedicated && name == *dedicated && file_exists(path)) return std::optional<bool>(true);
  if (name == "pyproject.toml" && file_exists(path)) {
    auto text = read_to_string(path, ReadLimit::Small);
    if (!text.ok()) {
      return std::move(text).error().context(
          fmt::format("While trying to check for an existing {} config in `{}`", to_string(kind),
                      path_display(path)));
    }
    if (kind == ConfigFileKind::Pyproject) return std::optional<bool>(true);
    std::string header = fmt::format("[tool.{}]", to_string(kind));
    std::transform(header.begin(), header.end(), header.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // This searches the text without parsing it, so a TOML syntax error does not prevent an
    // answer.
    return std::optional<bool>(text->find(header) != std::string::npos);
  }
  return std::optional<bool>();
}

} // namespace

Result<bool> check_for_existing_config(ConfigFileKind kind, const std::filesystem::path &path) {
  TORVANE_TRY(std::optional<bool> direct, check_file(kind, path));
  if (direct) return *direct;
  // A path that does not exist is a plain "no", not an error.
  if (!directory_exists(path)) return false;
  if (const std::optional<std::string_view> dedicated = dedicated_file_name(kind)) {
    TORVANE_TRY(std::optional<bool> inside, check_file(kind, path / *dedicated));
    // An empty `inside` also compares unequal to true, so a directory without the dedicated file
    // still has its pyproject.toml checked.
    if (inside == true) return true;
  }
  TORVANE_TRY(std::optional<bool> project, check_file(kind, path / "pyproject.toml"));
  return project.value_or(false);
}

ConfigFile basic_fallback() {
  ConfigFile config = ConfigFile::default_();
  config.project_includes = ConfigFile::default_project_includes();
  config.preset = Preset::Basic;
  config.preset_provenance = UnconfiguredResolution::basic_preset();
  return config;
}

} // namespace torvane
