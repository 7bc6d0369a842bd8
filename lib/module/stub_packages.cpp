/*
 * Decides what an import means within one group of roots. `find_module` searches the stub name and
 * the plain name, sorts the stub result into a full answer or mere namespace portions, and passes
 * the pair on. With a site context `resolve_third_party_stub` is asked first, and only when it
 * returns nothing does `combine_normal_and_stub_results` decide. An empty optional at any level
 * means undecided, not failed, so the caller can go on. `find_relative_to_ancestors` runs the same
 * search over the importing file's directories, without a site context.
 */
#include "lib/module/stub_packages.h"

#include "build_system/find_result.h"
#include "stub_archives/third_party.h"
#include "util/check.h"

#include <fmt/format.h>

namespace torvane {

namespace fs = std::filesystem;

ModuleFinding finding_of(const FindResult &result) {
  // This test must come before the path check, since a result without a path is fatal below.
  if (result.is(FindResultKind::CompiledModule)) return ModuleFinding::error(FindError::ignored());
  auto path = result.module_path();
  if (!path) TORVANE_FATAL("non-compiled module search results should have module paths");
  return ModuleFinding::found(*path);
}

// The two fixed answers look at the first component only, so `scipy.sparse` also gives
// `scipy-stubs`, and they never touch the archive.
std::optional<ModuleName> recommended_stubs_package(ModuleName module) {
  std::string_view first = module.first_component();
  if (first == "scipy") return ModuleName::from_str("scipy-stubs");
  if (first == "django") return ModuleName::from_str("django-stubs");
  // A module of no top-level package of the archive has no distribution there: the archive is
  // not unpacked to say so.
  if (!BundledTypeshedThirdParty::may_hold(module)) return std::nullopt;
  auto archive = bundled_typeshed_third_party();
  // An archive that fails to load costs only the suggestion; the lookup itself goes on.
  if (!archive.ok()) return std::nullopt;
  const ModuleName *distribution = (*archive)->module_distributions().get(module);
  if (distribution == nullptr) return std::nullopt;
  return ModuleName::from_string(fmt::format("types-{}", distribution->as_str()));
}

static FindError hint(ModuleName module, ModuleName package) {
  return FindError::stubs_package_hint(module, std::string(package.as_str()));
}

std::optional<ModuleFinding>
combine_normal_and_stub_results(ModuleName module, const std::optional<StubSearchResult> &stub,
                                const std::optional<FindResult> &plain,
                                std::vector<fs::path> *namespaces, DirEntryCache &cache,
                                const SitePackageContext *site) {
  using Kind = StubSearchResult::Kind;
  if (!plain) {
    if (!stub) return std::nullopt;
    if (stub->kind == Kind::NamespacePortions) {
      // `front()` needs at least one portion. Only the first directory becomes the namespace path,
      // and the warning says that no source was found.
      return ModuleFinding::found(ModulePath::namespace_(stub->portions.front()))
          .with_error(FindError::no_source(module));
    }
    // If the stub result is a compiled module, `finding_of` gives an `Ignored` error and
    // `with_error` leaves it as it is.
    return finding_of(stub->found).with_error(FindError::no_source(module));
  }
  // A plain namespace package decides nothing alone. Its directories go to the caller, followed by
  // the stub portions, so a later group can still supply a real module; that order matters to
  // callers that take the first entry.
  if (plain->is(FindResultKind::NamespacePackage)) {
    if (stub && stub->kind == Kind::Found) return finding_of(stub->found);
    if (namespaces != nullptr) {
      namespaces->insert(namespaces->end(), plain->dirs.begin(), plain->dirs.end());
      if (stub) namespaces->insert(namespaces->end(), stub->portions.begin(), stub->portions.end());
    }
    return std::nullopt;
  }
  if (stub && stub->kind == Kind::Found) return finding_of(stub->found);
  // Stub portions do not hide the plain module, but they do suppress the stub package hint.
  if (stub || site == nullptr) return finding_of(*plain);

  // An installed module without stubs: suggest a stub package where one is known.
  auto package = recommended_stubs_package(module);
  // With nothing to suggest and nothing to replace, a `py.typed` marker could not change the
  // answer, so it is not looked up.
  if (!package && !site->replace_untyped) return finding_of(*plain);
  if (package_has_py_typed(module, *plain, cache)) return finding_of(*plain);
  if (package) {
    if (site->replace_untyped) return ModuleFinding::error(hint(module, *package));
    return finding_of(*plain).with_error(hint(module, *package));
  }
  // Reached only when `replace_untyped` is set, because the earlier return took the case with
  // neither a package nor the flag.
  return ModuleFinding::error(FindError::ignored());
}

std::optional<ModuleFinding> resolve_third_party_stub(ModuleName module,
                                                      const std::optional<StubSearchResult> &stub,
                                                      const std::optional<FindResult> &plain,
                                                      const SitePackageContext &site,
                                                      DirEntryCache &cache) {
  const std::optional<ModuleFinding> &builtin = site.builtin_stub;
  bool ru = site.replace_untyped;
  // An untyped installed package under a configuration file: the built-in stub answers, with a
  // hint if a stub package is known. With `replace_untyped` the result is an error instead, either
  // the hint or `Ignored`.
  if (plain && builtin && site.from_config_file && !stub &&
      !package_has_py_typed(module, *plain, cache)) {
    auto package = recommended_stubs_package(module);
    if (package) {
      if (ru) return ModuleFinding::error(hint(module, *package));
      // The built-in entry may itself be an error, for instance from loading an archive;
      // `with_error` then keeps that error and drops the hint.
      return ModuleFinding(*builtin).with_error(hint(module, *package));
    }
    if (ru) return ModuleFinding::error(FindError::ignored());
    return *builtin;
  }
  // Any stub result from the search, even bare portions, takes precedence over the built-in stub.
  if (!builtin || stub) return std::nullopt;
  // Untyped packages get here only without a configuration file, so they receive the built-in stub
  // with no hint. Typed ones are left to the normal combination.
  if (plain) {
    if (package_has_py_typed(module, *plain, cache)) return std::nullopt;
    if (ru) return ModuleFinding::error(FindError::ignored());
    return *builtin;
  }
  // Nothing is installed. Under a configuration file the group stays undecided; otherwise the
  // built-in stub is used with a warning that its source is absent.
  if (site.from_config_file) return std::nullopt;
  if (ru) return ModuleFinding::error(FindError::builtin_stubs_without_source(module));
  return ModuleFinding(*builtin).with_error(FindError::builtin_stubs_without_source(module));
}

std::optional<ModuleFinding> find_module(ModuleName module, const RootSeq &roots,
                                         std::optional<ModuleStyle> style,
                                         std::vector<fs::path> *probed, DirEntryCache &cache,
                                         FileSystemStats *stats, std::vector<fs::path> *namespaces,
                                         const SitePackageContext *site) {
  std::string_view text = module.as_str();
  size_t dot = text.find('.');
  std::string_view first = text.substr(0, dot);
  // For `a.b.c` the first part is `a` and the rest `b.c`. A name without a dot needs the explicit
  // test, since `npos + 1` wraps to 0 and would make the rest the whole name.
  std::string_view rest = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  // Joined by hand: every search of a module name makes it, and a format call costs more.
  std::string stub_name;
  stub_name.reserve(first.size() + 6);
  stub_name.append(first).append("-stubs");

  auto stub = find_module_components(stub_name, rest, roots, style, probed, cache, stats);
  auto plain = find_module_components(first, rest, roots, style, probed, cache, stats);

  std::optional<StubSearchResult> stub_result;
  if (stub) {
    if (stub->is(FindResultKind::NamespacePackage)) {
      // A stub directory without an init file counts as portions when a submodule was asked for,
      // or when the plain search found something other than a namespace package.
      bool portions_only = !rest.empty() || (plain && !plain->is(FindResultKind::NamespacePackage));
      if (!portions_only) {
        // A top-level stub directory stands for the module unless it is marked partial.
        auto alone = find_one_part(stub_name, roots, style, nullptr, cache, stats);
        portions_only = alone && alone->result.stub_package_is_partial(cache, stats);
      }
      if (portions_only) {
        stub_result = StubSearchResult{StubSearchResult::Kind::NamespacePortions, {}, stub->dirs};
      } else {
        stub_result = StubSearchResult{StubSearchResult::Kind::Found, std::move(*stub), {}};
      }
    } else {
      stub_result = StubSearchResult{StubSearchResult::Kind::Found, std::move(*stub), {}};
    }
  }
  if (site != nullptr) {
    // The site rules run first because they may choose a built-in stub where the combination would
    // return the plain module.
    if (auto answer = resolve_third_party_stub(module, stub_result, plain, *site, cache)) {
      return answer;
    }
  }
  return combine_normal_and_stub_results(module, stub_result, plain, namespaces, cache, site);
}

std::optional<ModuleFinding>
find_relative_to_ancestors(ModuleName module, const std::vector<fs::path> &ancestors,
                           std::optional<ModuleStyle> style, std::vector<fs::path> *probed,
                           DirEntryCache &cache, FileSystemStats *stats) {
  // Only directories that are not packages themselves act as roots.
  RootFilter not_a_package = [&](const fs::path &dir) {
    return !cache.file_exists(dir / "__init__.py") && !cache.file_exists(dir / "__init__.pyi");
  };
  std::vector<fs::path> namespaces;
  auto found = find_module(module, RootSeq(ancestors).filtered(&not_a_package), style, probed,
                           cache, stats, &namespaces, nullptr);
  // An error already attached, such as `NoSource` for stubs alone, is kept in place of the
  // fallback one.
  if (found) return std::move(*found).with_error(FindError::relative_fallback(module));
  // Directories without a module count only when no style was requested, and the first one
  // collected becomes the namespace.
  if (!namespaces.empty() && !style) {
    return ModuleFinding::found(ModulePath::namespace_(namespaces.front()))
        .with_error(FindError::relative_fallback(module));
  }
  return std::nullopt;
}

} // namespace torvane
