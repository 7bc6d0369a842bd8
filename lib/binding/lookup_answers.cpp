#include "lib/binding/lookup_answers.h"

namespace torvane::binding {

std::optional<SpecialExport> LookupAnswers::special_export(ModuleName module, NameId name,
                                                           std::string_view text) {
  Asked asked{module, name};
  if (const std::optional<SpecialExport> *known = special_exports_.get(asked)) return *known;
  std::optional<SpecialExport> answer = lookup_.is_special_export(module, text);
  special_exports_.insert(asked, answer);
  return answer;
}

std::optional<ModuleName> LookupAnswers::builtin_module_for(const py::Name &name) {
  if (module_.as_str() == "builtins") return std::nullopt;
  if (!builtins_fetched_) {
    // The two wildcard sets are fetched once per module.
    builtins_fetched_ = true;
    if (module_.as_str() != "__builtins__") {
      dunder_builtins_names_ = lookup_.get_wildcard(ModuleName::from_str("__builtins__"));
    }
    builtins_names_ = lookup_.get_wildcard(ModuleName::from_str("builtins"));
  }
  // Asked for every name a module defines at top level: the two names are interned once.
  static const ModuleName dunder_builtins = ModuleName::from_str("__builtins__");
  static const ModuleName builtins = ModuleName::from_str("builtins");
  if (dunder_builtins_names_ && dunder_builtins_names_->contains(name)) return dunder_builtins;
  if (builtins_names_ && builtins_names_->contains(name)) return builtins;
  return std::nullopt;
}

} // namespace torvane::binding
