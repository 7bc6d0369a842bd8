// The go-to definitions that the call graphs look up in other modules, kept for the run.

#pragma once

#include "config/config_file.h"
#include "lib/state/lsp/ide_types.h"
#include "python_model/module_name.h"
#include "python_model/sys_info.h"
#include "types/module_type.h"
#include "util/lock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace torvane::corvik {

// What the call graphs look up of other modules, shared by the run's modules: a module
// attribute (`m.name`) and a name `from m import name` binds. Module after module reads the same
// few (`models.CharField`, `settings`), and each lookup is a solve or a walk of import chains of
// its own. An answer depends on the reading module's configuration and platform, the module
// named and the name, and on nothing else of the reading module when the configuration resolves
// an import the same way wherever it is written (`shared_under`); other modules keep their own.
// (What a module exports is not kept: its type may be read while the asking module's own
// solving is under way, and differ from what another module reads.)
class RunLookups {
public:
  // Where the reading module resolves imports.
  struct Reader {
    const ArcConfigFile &config;
    SysInfo sys_info;
  };
  // `m.name`, where `m` has the module type `type` (its imported submodules count).
  struct AttributeKey {
    Reader reader;
    const ModuleType &type;
    std::string_view name;
  };
  // `from module import name`, aliased or not.
  struct ImportKey {
    Reader reader;
    ModuleName module;
    std::string_view name;
    bool has_as;
  };

  static bool shared_under(const ConfigFile &config);

  std::optional<ide::DefinitionList> find(const AttributeKey &key) const;
  void insert(const AttributeKey &key, const ide::DefinitionList &found);
  std::optional<ide::FindDefinitionItemWithDocstring> find(const ImportKey &key) const;
  void insert(const ImportKey &key, const ide::FindDefinitionItemWithDocstring &found);

private:
  struct ReaderEntry {
    ArcConfigFile config;
    SysInfo sys_info;
    bool is(const Reader &r) const { return config == r.config && sys_info == r.sys_info; }
  };
  struct AttributeEntry {
    ReaderEntry reader;
    ModuleType type;
    std::string name;
    ide::DefinitionList found;
    bool is(const AttributeKey &key) const;
  };
  struct ImportEntry {
    ReaderEntry reader;
    ModuleName module;
    std::string name;
    bool has_as;
    ide::FindDefinitionItemWithDocstring found;
    bool is(const ImportKey &key) const;
  };
  static uint64_t hash(const AttributeKey &key);
  static uint64_t hash(const ImportKey &key);
  mutable Mutex<std::unordered_multimap<uint64_t, AttributeEntry>> attributes_;
  mutable Mutex<std::unordered_multimap<uint64_t, ImportEntry>> imports_;
};

} // namespace torvane::corvik
