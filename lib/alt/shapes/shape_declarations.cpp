// Declared dimensions of classes: the declaration recorded for the class statement's name
// contributes its type parameters, after the class's own; the whole list is then validated.

#include "lib/alt/shapes/shape_declarations.h"

#include "lib/alt/type_form/type_params.h"

#include <fmt/format.h>

namespace torvane::alt {

std::vector<Quantified> finalize_class_tparams(AnswersSolver &s, py::TextRange name_range,
                                               std::vector<Quantified> tparams,
                                               error::ErrorCollector &errors) {
  const binding::ShapeDeclaration *decl = nullptr;
  for (const auto &entry : s.bindings().shape_declarations().declarations) {
    if (entry.second->is_class && entry.second->name_range == name_range) {
      decl = entry.second.get();
    }
  }
  if (decl == nullptr) {
    return validated_tparam_list(name_range, std::move(tparams), TParamsSource::Class, errors);
  }
  const std::string_view decorator = binding::shape_declaration_decorator(decl->kind);
  const size_t own = tparams.size();
  for (const Quantified &declared : decl->names) {
    bool clash = false;
    for (size_t i = 0; i < own; ++i) clash = clash || tparams[i].name == declared.name;
    if (clash) {
      errors.add(name_range, ErrorKind::InvalidTypeVar,
                 fmt::format("`{}` is declared by `{}` and is already a type parameter of {}. "
                             "Rename one of them: the two would be separate variables spelled "
                             "the same way",
                             declared.name, decorator, "this definition"));
    }
  }
  // The declared parameters join even after a clash report.
  for (const Quantified &declared : decl->names) tparams.push_back(declared);
  return validated_tparam_list(name_range, std::move(tparams), TParamsSource::Class, errors);
}

} // namespace torvane::alt
