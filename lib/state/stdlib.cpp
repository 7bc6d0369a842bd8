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

void Transaction::prepare_stdlib(std::span<const Handle> handles, Require require,
                                 const ThreadPool &pool) {
  SmallSet<SysInfo> missing;
  for (const Handle &handle : handles) {
    if (!stdlib_.contains_key(handle.sys_info())) missing.insert(handle.sys_info());
  }
  if (missing.is_empty()) return;

  // Loading, parsing and the export table read no other module and no table. A table's own
  // modules are bundled stubs, never a file of the run, unless the table comes from a typeshed
  // directory (which may lie in the project). Only records made here are started: a record
  // the run already has keeps the way its level is raised.
  SmallSet<SysInfo> own_typeshed;
  SmallSet<SysInfo> seen;
  for (const Handle &handle : handles) {
    if (!missing.contains(handle.sys_info()) || seen.insert(handle.sys_info())) continue;
    if (config_for(handle)->typeshed_path) own_typeshed.insert(handle.sys_info());
  }
  std::atomic<size_t> next_early{0};
  std::atomic<size_t> started{0};
  auto start_early = [&]() -> bool {
    const size_t i = next_early.fetch_add(1, std::memory_order_relaxed);
    if (i >= handles.size()) return false;
    const Handle &handle = handles[i];
    if (handle.path().kind() != ModulePathKind::FileSystem ||
        own_typeshed.contains(handle.sys_info()))
      return true;
    auto [record, created] = get_module_ex(handle, require);
    if (!created) return true;
    started.fetch_add(1, std::memory_order_relaxed);
    demand(record, Step::Exports);
    return true;
  };
  const std::function<bool()> meanwhile =
      pool.is_sequential() ? std::function<bool()>() : std::function<bool()>(start_early);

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
    // The bundled stubs have every standard class. A typeshed directory's table is looked up at
    // once, so that a class it lacks is known before any module is solved.
    const bool lazy = state_->lazy_standard_classes() && !governing.typeshed_path.has_value();
    std::shared_ptr<const Stdlib> table =
        analysis::build_stdlib(*this, loader, sys_info, placeholder, pool, lazy, meanwhile);
    if (lazy) lazy_stdlib_.push_back(table);
    stdlib_.insert(sys_info, std::move(table));
  }
  prestarted_ += started.load(std::memory_order_relaxed);
}

} // namespace torvane
