// One module name searched in one group of roots twice: under the stub-only package name
// ("foo-stubs") and under the plain name, and what the pair of results means. Within a group
// a module of the stub package beats the plain module of the same dotted name (a submodule
// the stub package lacks comes from the plain package); a stub package without init file
// never hides a real module; stubs without any source come with a `NoSource` warning.
//
// For site packages, the built-in stubs of other distributions may stand in for an installed
// package that ships no types ("py.typed"), with a hint naming the stub package to install.
// Last, `find_directory_relative_fallback_import` resolves an import relative to the
// importing file's directories when every other source failed.

#pragma once

#include "build_system/module_search.h"
#include "lib/module/finding.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace torvane {

// What the search under the stub-package name contributes.
struct StubSearchResult {
  enum class Kind : uint8_t {
    // The stub package's result stands for the module.
    Found,
    // Directories of a stub package without init file: they only add namespace portions.
    NamespacePortions,
  };
  Kind kind = Kind::Found;
  FindResult found;
  std::vector<std::filesystem::path> portions;
};

// Given to the site-packages group only.
struct SitePackageContext {
  // The built-in stub of another distribution for the module, or the load error of a built-in
  // archive (a `NotFound`), or nothing.
  std::optional<ModuleFinding> builtin_stub;
  // The configuration was read from a configuration file.
  bool from_config_file = false;
  // The `replace-untyped-imports-with-any` wildcards match and the search has no preference.
  bool replace_untyped = false;
};

// The finding of a search result: `Ignored` for a compiled module, else its module path.
ModuleFinding finding_of(const FindResult &result);

// The group search. Namespace portions the group contributes go to `namespaces` (when given)
// instead of deciding the module; nothing means the group does not decide it.
std::optional<ModuleFinding> find_module(ModuleName module, const RootSeq &roots,
                                         std::optional<ModuleStyle> style,
                                         std::vector<std::filesystem::path> *probed,
                                         DirEntryCache &cache, FileSystemStats *stats,
                                         std::vector<std::filesystem::path> *namespaces,
                                         const SitePackageContext *site);

std::optional<ModuleFinding>
combine_normal_and_stub_results(ModuleName module, const std::optional<StubSearchResult> &stub,
                                const std::optional<FindResult> &plain,
                                std::vector<std::filesystem::path> *namespaces,
                                DirEntryCache &cache, const SitePackageContext *site);

std::optional<ModuleFinding> resolve_third_party_stub(ModuleName module,
                                                      const std::optional<StubSearchResult> &stub,
                                                      const std::optional<FindResult> &plain,
                                                      const SitePackageContext &site,
                                                      DirEntryCache &cache);

// The stub package a user could install for the module: "scipy-stubs", "django-stubs", or
// "types-" plus the distribution the built-in typeshed stubs know for the module.
std::optional<ModuleName> recommended_stubs_package(ModuleName module);

// The directory-relative fallback over `ancestors` (the importing file's directory, then its
// parents up to the project root), skipping directories that are packages themselves. A
// result carries `RelativeFallback`.
std::optional<ModuleFinding>
find_relative_to_ancestors(ModuleName module, const std::vector<std::filesystem::path> &ancestors,
                           std::optional<ModuleStyle> style,
                           std::vector<std::filesystem::path> *probed, DirEntryCache &cache,
                           FileSystemStats *stats);

} // namespace torvane
