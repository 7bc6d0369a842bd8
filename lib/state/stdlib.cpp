// The standard-library tables of a run: for every Python version and platform of the run's
// handles that has none yet, the classes the type rules need are looked up in the
// standard-library stubs through the transaction itself. That analysis needs a table too, so
// a bootstrap table (every class missing) is installed first and replaced by the real one.

#include "types/stdlib.h"
#include "lib/state/internal/answer_lookup.h"
#include "lib/state/state.h"
#include "stub_archives/custom_typeshed.h"
#include "util/log.h"
#include "util/path.h"

namespace torvane {

namespace {

bool same_typeshed(const std::optional<std::filesystem::path> &a,
                   const std::optional<std::filesystem::path> &b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || InternedPath::from_path(*a) == InternedPath::from_path(*b);
}

std::shared_ptr<const Stdlib> bootstrap_table() {
  return std::make_shared<const Stdlib>(Stdlib::for_bootstrapping());
}

} // namespace

void Transaction::prepare_stdlib(std::span<const Handle> handles, const ThreadPool &pool) {
  SmallSet<SysInfo> missing;
  for (const Handle &handle : handles) {
    if (!stdlib_.contains_key(handle.sys_info())) missing.insert(handle.sys_info());
  }
  for (SysInfo sys_info : missing) {
    const Handle *first = nullptr;
    std::optional<ArcConfigFile> first_config;
    for (const Handle &handle : handles) {
      if (handle.sys_info() != sys_info) continue;
      ArcConfigFile config = config_for(handle);
      if (first == nullptr) {
        first = &handle;
        first_config = config;
      } else if (!same_typeshed(config->typeshed_path, (*first_config)->typeshed_path)) {
        // One table serves one SysInfo: the first handle's typeshed decides.
        TORVANE_LOG_WARN("`{}` names another typeshed directory than `{}`; the standard library "
                         "of `{}` is used for both",
                         handle.path(), first->path(), first->path());
      }
    }
    const ConfigFile &governing = **first_config;
    ConfigFile config =
        governing.typeshed_path
            ? custom_typeshed_stdlib_config(governing)->clone()
            : config_for(Handle(ModuleNameWithKind{ModuleName::from_str("builtins")},
                                ModulePath::bundled_typeshed("builtins.pyi"), sys_info))
                  ->clone();
    config.python_environment.python_version = sys_info.version();
    (void)config.configure_at(std::nullopt);
    ArcConfigFile stdlib_config(std::move(config));
    std::shared_ptr<LoaderFindCache> loader = get_cached_loader(stdlib_config);
    std::shared_ptr<const Stdlib> placeholder = bootstrap_table();
    stdlib_.insert(sys_info, placeholder);
    std::shared_ptr<const Stdlib> table =
        analysis::build_stdlib(*this, *loader, sys_info, *placeholder, pool);
    stdlib_.insert(sys_info, std::move(table));
  }
}

} // namespace torvane
