// Per-file settings. A setting of a file comes from, in order: the settings block that the build
// system assigns to the file's target, the build system's default block, the first
// sub-configuration whose glob covers the file and that sets the setting, and the root block,
// which completion has filled. The first that gives a value wins. Nothing is remembered per file;
// only the build-system blocks are cached, per block name, in `target_config_cache`.

#include "config/config_file.h"

#include "config/config_base_io.h"
#include "util/log.h"

#include <nlohmann/json.hpp>

namespace torvane {

namespace {

constexpr std::string_view kRootUnset =
    "the value in the root config must be set in `ConfigFile::configure()`";

// Files, namespace directories and editor buffers may belong to build targets; modules of the
// built-in stub archives never do.
bool may_have_target(const ModulePath &path) {
  switch (path.kind()) {
  case ModulePathKind::FileSystem:
  case ModulePathKind::Namespace:
  case ModulePathKind::Memory:
    return true;
  case ModulePathKind::BundledTypeshed:
  case ModulePathKind::BundledTypeshedThirdParty:
  case ModulePathKind::BundledThirdParty:
    return false;
  }
  TORVANE_UNREACHABLE("unknown module path kind");
}

} // namespace

// Finds the build system's settings block for the file's target or, with `default_block`, the
// default one, whose name does not depend on the path. Null means that this source has nothing to
// say: no live database, a module that cannot have a target, no block name, or a block that is
// absent or invalid.
std::shared_ptr<const ConfigBase> ConfigFile::target_block(const ModulePath &path,
                                                           bool default_block) const {
  if (!source_db || !may_have_target(path)) return nullptr;
  const LiveSourceDatabase *live = source_db->as_live_source_database();
  if (live == nullptr) return nullptr;
  const std::optional<ConfigName> name = default_block
                                             ? live->get_default_config_name()
                                             : live->get_target_config_name(&path.as_path());
  if (!name) return nullptr;
  {
    auto cache = target_config_cache->read();
    // A stored null is a hit too: `found` points to the cache entry, which may itself hold no
    // block. The inner scope ends the read lock before the write lock below is requested.
    if (const auto *found = cache->get(*name)) return *found;
  }
  // Read outside the lock; when two threads race, the first block stored is the one used.
  std::shared_ptr<const ConfigBase> block;
  if (std::optional<nlohmann::json> json = live->get_config(*name)) {
    auto read = config_base_from_json(*json);
    if (read.ok()) {
      ConfigBase base = std::move(read).value();
      // Has to happen before the block becomes const and is shared.
      base.apply_deprecated_settings();
      block = std::make_shared<const ConfigBase>(std::move(base));
    } else {
      // An invalid block is logged and `block` stays null, so the file falls back to the next
      // sources instead of failing.
      TORVANE_LOG_ERROR("Invalid config `{}` in build system response: {}", name->as_str(),
                        read.error().alternate());
    }
  }
  auto cache = target_config_cache->write();
  // Stores null as well, so a missing or invalid block is not requested and logged again for each
  // file. An entry that another thread stored meanwhile is kept, and this one is dropped.
  return cache->entry(*name).or_insert(std::move(block));
}

// Keeps the order of sources in one place for the getters below; the member pointer picks the
// setting. The optional separates "not set" from a set `false`, which ends the search like any
// other value.
template <typename T>
T ConfigFile::lookup(const ModulePath &path, std::optional<T> (ConfigBase::*getter)() const) const {
  if (auto value =
          get_from_target_config(path, [&](const ConfigBase &b) { return (b.*getter)(); })) {
    return *value;
  }
  for (const SubConfig &sub : subconfigs) {
    // The setting is read before the glob is tried, so globs of blocks without it are not matched.
    // A covering block that leaves it unset does not end the search: if the first covering block
    // is silent and the second says `false`, the result is `false` even when the root says `true`.
    if (auto value = (sub.settings.*getter)(); value && sub.covers(path)) return *value;
  }
  const std::optional<T> value = (root.*getter)();
  TORVANE_CHECK(value.has_value(), kRootUnset);
  return *value;
}

bool ConfigFile::check_unannotated_defs(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_check_unannotated_defs);
}
InferReturnTypes ConfigFile::infer_return_types(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_infer_return_types);
}
bool ConfigFile::infer_with_first_use(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_infer_with_first_use);
}
bool ConfigFile::strict_callable_subtyping(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_strict_callable_subtyping);
}
bool ConfigFile::strict_partial_subtyping(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_strict_partial_subtyping);
}
bool ConfigFile::spec_compliant_overloads(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_spec_compliant_overloads);
}
bool ConfigFile::legacy_overload_expansion(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_legacy_overload_expansion);
}
bool ConfigFile::treat_all_caps_as_final(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_treat_all_caps_as_final);
}
bool ConfigFile::infer_param_types_from_docstring(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_infer_param_types_from_docstring);
}
TypeIgnoreUnknownTagBehavior
ConfigFile::type_ignore_unknown_tag_behavior(const ModulePath &path) const {
  return lookup(path, &ConfigBase::get_type_ignore_unknown_tag_behavior);
}

// Does not use `lookup`, which insists on a root value: this setting may be unset everywhere and
// then counts as `false`.
bool ConfigFile::disable_type_errors_in_ide(const ModulePath &path) const {
  if (auto value = get_from_target_config(
          path, [](const ConfigBase &b) { return b.get_disable_type_errors_in_ide(); })) {
    return *value;
  }
  for (const SubConfig &sub : subconfigs) {
    if (auto value = sub.settings.get_disable_type_errors_in_ide(); value && sub.covers(path)) {
      return *value;
    }
  }
  return root.get_disable_type_errors_in_ide().value_or(false);
}

// The first set given is taken whole, not merged with later ones, so an empty set also ends the
// search and enables nothing.
SmallSet<Tool> ConfigFile::enabled_ignores(const ModulePath &path) const {
  if (auto value =
          get_from_target_config(path, [](const ConfigBase &b) { return b.enabled_ignores; })) {
    return std::move(*value);
  }
  for (const SubConfig &sub : subconfigs) {
    if (sub.settings.enabled_ignores && sub.covers(path)) return *sub.settings.enabled_ignores;
  }
  TORVANE_CHECK(root.enabled_ignores.has_value(), kRootUnset);
  return *root.enabled_ignores;
}

// Error settings are layered, unlike the others: the first covering sub-configuration with an
// error table, or else the root, gives the base, and the build system's table is merged over it
// instead of replacing it.
ErrorConfig ConfigFile::get_error_config(const ModulePath &path) const {
  const ErrorDisplayConfig *base = nullptr;
  for (const SubConfig &sub : subconfigs) {
    if (sub.settings.errors && sub.covers(path)) {
      base = &*sub.settings.errors;
      break;
    }
  }
  if (base == nullptr) {
    TORVANE_CHECK(root.errors.has_value(), kRootUnset);
    base = &*root.errors;
  }
  std::optional<ErrorDisplayConfig> owned;
  if (auto overrides = get_from_target_config(path, [](const ConfigBase &b) { return b.errors; })) {
    // Merges into a copy, as `base` points to settings that other files use too.
    owned = *base;
    owned->merge_user_overrides(*overrides);
  }
  return ErrorConfig(base, std::move(owned),
                     lookup(path, &ConfigBase::get_ignore_errors_in_generated_code),
                     enabled_ignores(path), type_ignore_unknown_tag_behavior(path));
}

bool ConfigFile::module_matches_config(const ModulePath *origin, ModuleName module,
                                       ModuleWildcardsGetter getter) const {
  const std::string_view name = module.as_str();
  // Without an origin there is no file to find a block for, so the root list alone decides.
  if (origin != nullptr) {
    // A block that has the list decides, whatever the outcome.
    if (auto decided =
            get_from_target_config(*origin, [&](const ConfigBase &b) -> std::optional<bool> {
              const ModuleWildcards *list = (b.*getter)();
              // Null means the block lacks the list, and the search goes on. A list that is
              // present but matches nothing yields `false` and ends it: with a block list of
              // `bar.*`, module `foo.a` is rejected even if the root lists `foo.*`.
              if (list == nullptr) return std::nullopt;
              return module_wildcards_select(*list, name);
            })) {
      return *decided;
    }
    for (const SubConfig &sub : subconfigs) {
      const ModuleWildcards *list = (sub.settings.*getter)();
      if (list != nullptr && sub.covers(*origin)) return module_wildcards_select(*list, name);
    }
  }
  const ModuleWildcards *list = (root.*getter)();
  TORVANE_CHECK(list != nullptr, "configure should set root module wildcard settings");
  return module_wildcards_select(*list, name);
}

} // namespace torvane
