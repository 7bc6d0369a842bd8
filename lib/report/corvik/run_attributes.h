// The go-to definitions of module attributes that the call graphs look up, kept for the run.

#pragma once

#include "config/config_file.h"
#include "lib/state/lsp/ide_types.h"
#include "python_model/handle.h"
#include "types/module_type.h"
#include "util/lock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace torvane::corvik {

// What `m.name` names, by the configuration of the module reading it, the module `m` resolves
// to (with the platform), the module type (its imported submodules count) and the name: that
// is all the answer depends on when the configuration resolves every import the same way
// wherever it is written, and module after module reads the same few (`models.CharField`),
// each lookup a solve of its own.
class RunModuleAttributes {
public:
  struct Key {
    const ArcConfigFile &config;
    const Handle &module;
    const ModuleType &type;
    std::string_view name;
  };
  // Whether modules read under `config` may share their lookups.
  static bool shared_under(const ConfigFile &config);
  std::optional<ide::DefinitionList> find(const Key &key) const;
  void insert(const Key &key, const ide::DefinitionList &found);

private:
  struct Entry {
    ArcConfigFile config;
    Handle module;
    ModuleType type;
    std::string name;
    ide::DefinitionList found;
    bool is(const Key &key) const;
  };
  static uint64_t hash(const Key &key);
  mutable Mutex<std::unordered_multimap<uint64_t, Entry>> by_hash_;
};

} // namespace torvane::corvik
