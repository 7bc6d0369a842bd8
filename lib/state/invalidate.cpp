// Invalidation after file, configuration and editor-buffer changes. Nothing here recomputes:
// modules are marked with a dirty flag and put into the transaction's dirty set (a committed
// module is first copied into the transaction; the committed record never changes), caches
// that the change makes wrong are dropped, and the next run recomputes what was marked and
// what depends on it. All of it runs on the caller's thread between runs.

#include "config/environment.h"
#include "lib/state/state.h"
#include "stub_archives/custom_typeshed.h"
#include "stub_archives/typeshed_stdlib.h"
#include "util/path.h"

namespace torvane {

namespace {

using LoaderMap = LockedMap<ArcConfigFile, std::shared_ptr<LoaderFindCache>>;

// Compares the interned forms, the same keys `set_memory` files buffers under, and not the raw
// path text.
bool same_path(const std::filesystem::path &a, const std::filesystem::path &b) {
  return InternedPath::from_path(a) == InternedPath::from_path(b);
}

} // namespace

// `dirty` is the set behind `dirty_`, so the caller must hold that lock for the whole call. The
// flag is or-ed in: a module marked `kDirtyFind` and then `kDirtyLoad` carries both, and marking
// one twice changes nothing.
void Transaction::mark_dirty_locked(SmallSet<ModuleRef> &dirty, const ModuleRef &module,
                                    uint64_t flag) {
  module->state.dirty.fetch_or(flag, std::memory_order_acq_rel);
  dirty.insert(module);
}

// Matches modules by their filesystem path, so a module read from an editor buffer (a memory path)
// is not marked here.
void Transaction::invalidate_disk(std::span<const std::filesystem::path> paths) {
  if (paths.empty()) return;
  SmallSet<ModulePath> changed;
  for (const auto &path : paths) changed.insert(ModulePath::filesystem(path));
  auto dirty = dirty_.lock();
  updated_modules_.iter_unordered([&](const Handle &handle, const ModuleRef &record) {
    if (changed.contains(handle.path())) mark_dirty_locked(*dirty, record, kDirtyLoad);
  });
  // Does not skip modules the loop above has already marked, since a second mark has no effect.
  // `get_module_ex` is called only for a match, which keeps unaffected modules out of the
  // transaction.
  for (const auto &[handle, data] : committed().modules) {
    if (!changed.contains(handle.path())) continue;
    auto [record, created] = get_module_ex(handle, default_require_);
    mark_dirty_locked(*dirty, record, kDirtyLoad);
  }
}

void Transaction::invalidate_config() {
  recorded_change_.store(true, std::memory_order_relaxed);
  // Must come before the `config_for` calls below, which are there to find each module's
  // configuration afresh.
  state_->config_finder().clear();
  auto dirty = dirty_.lock();
  // The records are listed first so that `config_for` and the writes to `config` run after the
  // iteration over `updated_modules_` has ended.
  std::vector<std::pair<Handle, ModuleRef>> own;
  updated_modules_.iter_unordered(
      [&](const Handle &handle, const ModuleRef &record) { own.emplace_back(handle, record); });
  for (auto &[handle, record] : own) {
    ArcConfigFile fresh = config_for(handle);
    // The read guard is a temporary that ends with the condition, so it is no longer held when
    // `config.write()` is taken on the same record.
    if (*record->config.read() == fresh) continue;
    *record->config.write() = std::move(fresh);
    mark_dirty_locked(*dirty, record, kDirtyFind);
  }
  for (const auto &[handle, data] : committed().modules) {
    // A module with a record in the transaction was handled above. Its committed `data.config` may
    // be out of date, so comparing against that here could mark it wrongly.
    if (updated_modules_.get(handle) != nullptr) continue;
    ArcConfigFile fresh = config_for(handle);
    if (data.config == fresh) continue;
    auto [record, created] = get_module_ex(handle, default_require_);
    *record->config.write() = std::move(fresh);
    mark_dirty_locked(*dirty, record, kDirtyFind);
  }
}

// Gives each listed configuration an empty find cache and keeps the other caches. With own caches
// for A and B, a committed one for C and `configs` = {B}, the new map holds A's and C's caches as
// they were and a new one for B. Only modules using B are then marked.
void Transaction::invalidate_find_for_configs(SmallSet<ArcConfigFile> configs) {
  if (configs.empty()) return;
  recorded_change_.store(true, std::memory_order_relaxed);
  auto fresh = std::make_unique<LoaderMap>();
  // The transaction's own caches win over the committed ones.
  std::vector<std::pair<ArcConfigFile, std::shared_ptr<LoaderFindCache>>> own;
  loaders_->iter_unordered(
      [&](const ArcConfigFile &config, const auto &loader) { own.emplace_back(config, loader); });
  for (auto &[config, loader] : own) {
    if (!configs.contains(config)) (void)fresh->insert(config, loader);
  }
  for (const auto &[config, loader] : committed().loaders) {
    if (!configs.contains(config) && fresh->get(config) == nullptr) {
      (void)fresh->insert(config, loader);
    }
  }
  // A listed configuration gets a cache even if neither map had one for it.
  for (const ArcConfigFile &config : configs) {
    (void)fresh->insert(config, std::make_shared<LoaderFindCache>(config));
  }
  loaders_ = std::move(fresh);

  auto dirty = dirty_.lock();
  updated_modules_.iter_unordered([&](const Handle &, const ModuleRef &record) {
    if (configs.contains(*record->config.read())) mark_dirty_locked(*dirty, record, kDirtyFind);
  });
  for (const auto &[handle, data] : committed().modules) {
    // `data.config` counts only while the transaction has no record of the module, because
    // `invalidate_config` may have given that record another configuration.
    if (updated_modules_.get(handle) != nullptr || !configs.contains(data.config)) continue;
    auto [record, created] = get_module_ex(handle, default_require_);
    mark_dirty_locked(*dirty, record, kDirtyFind);
  }
}

// May include a configuration that only the committed state still uses, as committed modules are
// added without checking for a newer record.
std::vector<ArcConfigFile> Transaction::configs_in_use() const {
  SmallSet<ArcConfigFile> seen;
  updated_modules_.iter_unordered(
      [&](const Handle &, const ModuleRef &record) { seen.insert(*record->config.read()); });
  for (const auto &[handle, data] : committed().modules) seen.insert(data.config);
  return std::vector<ArcConfigFile>(seen.begin(), seen.end());
}

// Returns whether a configuration or watched metadata file was among the events, even if no
// module's configuration turns out different.
bool Transaction::invalidate_events(const CategorizedEvents &events) {
  const std::vector<std::filesystem::path> *lists[] = {&events.created, &events.modified,
                                                       &events.removed, &events.unknown};
  std::vector<std::filesystem::path> all;
  for (const auto *list : lists) all.insert(all.end(), list->begin(), list->end());

  // A changed .pth file can move an interpreter's site packages.
  std::vector<std::filesystem::path> pth_directories;
  for (const auto &path : all) {
    if (ConfigFile::invalidates_interpreter_queries(path)) {
      pth_directories.push_back(path.parent_path());
    }
  }
  if (!pth_directories.empty()) forget_interpreter_queries(pth_directories);

  recorded_change_.store(true, std::memory_order_relaxed);

  bool config_changed = false;
  {
    std::vector<std::filesystem::path> config_files;
    for (const ArcConfigFile &config : configs_in_use()) {
      if (const std::filesystem::path *file = config->source.file_path()) {
        config_files.push_back(*file);
      }
      for (const auto &extended : config->extended_config_paths) config_files.push_back(extended);
    }
    for (const auto &path : all) {
      // Such a file counts wherever it lies, without being named by a configuration in use.
      if (ConfigFile::is_watched_metadata(path)) {
        config_changed = true;
        break;
      }
      for (const auto &file : config_files) {
        if (same_path(path, file)) {
          config_changed = true;
          break;
        }
      }
      if (config_changed) break;
    }
  }

  bool versions_changed = false;
  for (const auto &path : all) {
    if (path.filename() == "VERSIONS") versions_changed = true;
  }
  if (versions_changed) clear_custom_typeshed_versions();
  // A plain modification skips this block: for a modified `a.py` alone, the find caches stay and
  // only the modules of that file are marked, by `invalidate_disk`. A created `b.py` empties every
  // cache and marks every module `kDirtyFind`.
  if (versions_changed || !events.created.empty() || !events.removed.empty() ||
      !events.unknown.empty()) {
    // Anything created or removed can change what an import resolves to.
    auto fresh = std::make_unique<LoaderMap>();
    loaders_->iter_unordered([&](const ArcConfigFile &config, const auto &) {
      (void)fresh->insert(config, std::make_shared<LoaderFindCache>(config));
    });
    for (const auto &[config, loader] : committed().loaders) {
      if (fresh->get(config) == nullptr) {
        (void)fresh->insert(config, std::make_shared<LoaderFindCache>(config));
      }
    }
    loaders_ = std::move(fresh);
    auto dirty = dirty_.lock();
    updated_modules_.iter_unordered([&](const Handle &, const ModuleRef &record) {
      mark_dirty_locked(*dirty, record, kDirtyFind);
    });
    for (const auto &[handle, data] : committed().modules) {
      auto [record, created] = get_module_ex(handle, default_require_);
      mark_dirty_locked(*dirty, record, kDirtyFind);
    }
  }

  // Both calls lock `dirty_` themselves, so the guard taken in the block above must have been
  // released by now.
  invalidate_disk(all);
  if (config_changed) invalidate_config();
  return config_changed;
}

// Null contents close a buffer. Opening one for `a.py` puts both its memory module and its file's
// module into the dirty set; a later edit does so only for the memory module.
void Transaction::set_memory(std::vector<std::pair<std::filesystem::path, SharedContents>> files) {
  // The buffers' own modules, and the modules of their files, which every import of a file
  // finds and which read the buffer while there is one.
  SmallSet<ModulePath> buffers;
  // Files whose buffer came or went: their modules read other text now.
  SmallSet<ModulePath> switched;
  // Files whose buffer changed: see `buffer_files_`.
  SmallSet<ModulePath> edited;
  for (auto &[path, contents] : files) {
    const InternedPath key = InternedPath::from_path(path);
    SharedContents current = memory_lookup().get(key);
    bool change;
    if (contents) {
      // The pointers are compared first, which spares comparing the text when the same object is
      // passed again. A different object with equal text is no change either.
      change = !current || (current != contents && !(*current == *contents));
    } else {
      change = current != nullptr;
    }
    if (!change) continue;
    (current && contents ? edited : switched).insert(ModulePath::filesystem(path));
    // Moves `contents` away, so the choice between `edited` and `switched`, which tests it, has to
    // come first.
    memory_overlay_.set(key, std::move(contents));
    buffers.insert(ModulePath::memory(path));
  }
  // Written before the early return, so a call that changes nothing records zero.
  stats_.lock()->memory_files_changed = buffers.len();
  if (buffers.empty()) return;
  auto dirty = dirty_.lock();
  auto mark = [&](const Handle &handle, const ModuleRef &record) {
    const ModulePath path = handle.path();
    if (buffers.contains(path) || switched.contains(path)) {
      mark_dirty_locked(*dirty, record, kDirtyLoad);
    } else if (edited.contains(path)) {
      // Sets the flag without adding the module to the dirty set. Its handle is filed in
      // `buffer_files_` under the path of the buffer's own module instead.
      record->state.dirty.fetch_or(kDirtyLoad, std::memory_order_acq_rel);
      buffer_files_.entry(ModulePath::memory(path.as_path())).or_insert({}).insert(handle);
    }
  };
  std::vector<std::pair<Handle, ModuleRef>> own;
  updated_modules_.iter_unordered(
      [&](const Handle &handle, const ModuleRef &record) { own.emplace_back(handle, record); });
  for (const auto &[handle, record] : own) mark(handle, record);
  for (const auto &[handle, data] : committed().modules) {
    const ModulePath path = handle.path();
    // The paths are tested before `get_module_ex`, so that committed modules the buffers do not
    // touch are not copied into the transaction.
    if (updated_modules_.get(handle) != nullptr ||
        !(buffers.contains(path) || switched.contains(path) || edited.contains(path))) {
      continue;
    }
    auto [record, created] = get_module_ex(handle, default_require_);
    mark(handle, record);
  }
}

} // namespace torvane
