// The questions one module's walk asks of other modules again and again, answered once each:
// which special export a name of a module stands for, and which builtins module defines a
// name. One per walk, on the walk's thread.

#pragma once

#include "lib/binding/key.h"
#include "lib/binding/lookup_export.h"
#include "lib/binding/names.h"
#include "ordered_containers/small_map.h"

#include <memory>
#include <optional>

namespace torvane::binding {

class LookupAnswers {
public:
  // For the walk of `module` (the builtins modules themselves find no builtins).
  LookupAnswers(const LookupExport &lookup, ModuleName module) : lookup_(lookup), module_(module) {}

  // The special export `name` (spelt `text`) of `module` stands for.
  std::optional<SpecialExport> special_export(ModuleName module, NameId name,
                                              std::string_view text);
  // `__builtins__` or `builtins` when that module defines `name`, the first taking precedence.
  std::optional<ModuleName> builtin_module_for(const py::Name &name);

private:
  struct Asked {
    ModuleName module;
    NameId name;
    friend bool operator==(const Asked &, const Asked &) = default;
    void hash_into(VantorHasher &h) const {
      module.hash_into(h);
      name.hash_into(h);
    }
  };

  const LookupExport &lookup_;
  ModuleName module_;
  SmallMap<Asked, std::optional<SpecialExport>> special_exports_;
  bool builtins_fetched_ = false;
  std::shared_ptr<const NameSet> builtins_names_;
  std::shared_ptr<const NameSet> dunder_builtins_names_;
};

} // namespace torvane::binding
