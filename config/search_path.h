// What a configuration knows about where imports are looked for: the layout of a project
// directory (`ProjectLayout`, which decides the import root), the fallback search path that lets
// a file import its neighbours (`FallbackSearchPath`, with its shared cache of ancestor lists),
// and the labelled parts of a configuration's import lookup path that a not-found message and
// `dump-config` show (`ImportLookupPathPart`).

#pragma once

#include "graph/upward_search.h"
#include "ordered_containers/small_map.h"
#include "util/lock.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace torvane {

using SharedPaths = std::shared_ptr<const std::vector<std::filesystem::path>>;

enum class ProjectLayout : uint8_t {
  // Neither of the others: the import root is the directory itself.
  Flat,
  // The directory has an entry "src": the import root is that directory.
  Src,
  // The directory holds `__init__.py` or `__init__.pyi`: the import root is the parent of the
  // outermost package of its chain, so that its files are named as Python imports them.
  InsidePackage,
};

// `directory` holds `__init__.py` or `__init__.pyi`: a regular package, whose files are named
// through its parent and so never from the directory itself.
bool is_regular_package_directory(const std::filesystem::path &directory);
// The directory from which Python's import system names the files of `directory`: the
// directory itself, or for a regular package the parent of the outermost package above it.
std::filesystem::path package_chain_root(const std::filesystem::path &directory);

// The layout of `directory` (existence checks that fail count as "no", logged at debug level).
ProjectLayout project_layout(const std::filesystem::path &directory);
// The import root a layout gives `directory`.
std::filesystem::path layout_import_root(ProjectLayout layout,
                                         const std::filesystem::path &directory);

// The directory-relative fallback: for an importing file's directory, that directory and its
// ancestors up to the root (the configuration's directory). Lists are computed once per
// directory and shared; copies of a configuration share the cache.
class DirectoryRelativeFallbackSearchPathCache {
public:
  explicit DirectoryRelativeFallbackSearchPathCache(std::optional<std::filesystem::path> root)
      : root_(std::move(root)) {}

  const std::optional<std::filesystem::path> &root() const { return root_; }
  // `directory`, its parent, ... nearest first; up to and including the root when `directory`
  // lies inside it, else up to the file-system root.
  SharedPaths get_ancestors(const std::filesystem::path &directory) const;
  // Forgets every list (a finder's clear); lists handed out stay valid.
  void clear() const { *cache_.write() = {}; }

private:
  std::optional<std::filesystem::path> root_;
  mutable RwLock<SmallMap<PathKey, SharedPaths>> cache_;
};

class FallbackSearchPath {
public:
  enum class Kind : uint8_t { Empty, Explicit, DirectoryRelative };

  // No fallback directories.
  FallbackSearchPath() = default;
  static FallbackSearchPath explicit_(std::vector<std::filesystem::path> directories);
  static FallbackSearchPath directory_relative(std::optional<std::filesystem::path> root);

  Kind kind() const;
  bool is_empty() const { return kind() == Kind::Empty; }
  // The explicit list (null unless explicit).
  const SharedPaths *explicit_paths() const { return std::get_if<SharedPaths>(&state_); }
  // The cache (null unless directory-relative).
  const DirectoryRelativeFallbackSearchPathCache *cache() const;

  // The directories to search for an importing file's directory: the explicit list, the
  // ancestors for a directory-relative fallback, else an empty list.
  SharedPaths for_directory(const std::filesystem::path *directory) const;

  // Copies share the list or the cache.
  friend bool operator==(const FallbackSearchPath &a, const FallbackSearchPath &b);

private:
  std::variant<std::monostate, SharedPaths,
               std::shared_ptr<const DirectoryRelativeFallbackSearchPathCache>>
      state_;
};

// One labelled part of a configuration's import lookup path.
struct ImportLookupPathPart {
  enum class Kind : uint8_t {
    CustomTypeshed,
    SearchPathFromArgs,
    SearchPathFromFile,
    ImportRoot,
    FallbackSearchPath,
    SitePackagePathFromUser,
    SitePackagePathFromInterpreter,
    SourceDb,
  };
  Kind kind;
  // The directories of the list kinds.
  std::vector<std::filesystem::path> paths;
  // The import root (absent: "None").
  std::optional<std::filesystem::path> import_root;
  // The fallback path and the importing file's directory.
  FallbackSearchPath fallback;
  std::optional<std::filesystem::path> importing_dir;
  // The target of the importing file, for the source-database part.
  std::optional<std::string> target;

  // Whether the not-found message leaves the part out: an empty list, an absent import root, an
  // empty fallback path.
  bool is_empty() const;
  // "Search path (from config file): [\"/a\"]", ...
  std::string to_string() const;
};

// A list of paths in its debug form: ["/a", "/b"].
std::string debug_paths(const std::vector<std::filesystem::path> &paths);
// One path as a quoted string.
std::string debug_path(const std::filesystem::path &path);

} // namespace torvane
