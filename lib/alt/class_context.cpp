// File: lib/alt/class_context.cpp

#include "lib/alt/class_context.h"

#include "lib/solver/subset.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// A null `p` means there is no answer. Otherwise the shared pointer is copied, so the caller's
// result keeps the answer alive by itself.
template <class T> std::shared_ptr<const T> shared_or_null(const std::shared_ptr<const T> *p) {
  return p ? *p : nullptr;
}

// The module answers that hold the bindings of `cls`: this module's, or another live
// module's. None for a module that is finished (its binder facts are gone) or unknown.
std::shared_ptr<const Answers> answers_of_class(AnswersSolver &s, const Class &cls,
                                                const binding::AnyExportedKey &dep) {
  const Answers &own = s.answers();
  // The path is compared too, because a stub and a source file can carry the same module name.
  if (cls.module_name() == own.module_name() && cls.module().path() == own.module_path()) {
    return s.module_answers();
  }
  std::optional<ModuleAnswersRef> target =
      s.handle().get_module(own, cls.module_name(), cls.module().path(), dep);
  if (!target || !target->answers) return nullptr;
  s.answer_scope().retain_provider(AnswerProvider{target->answers});
  return target->answers;
}

} // namespace

std::shared_ptr<const ClassMetadata> SolverClassContext::get_metadata_for_class(const Class &cls) {
  return shared_or_null(class_answer<binding::Family::KeyClassMetadata>(cls));
}

std::shared_ptr<const ClassBases> SolverClassContext::get_base_types_for_class(const Class &cls) {
  return shared_or_null(class_answer<binding::Family::KeyClassBaseType>(cls));
}

std::shared_ptr<const ClassMro> SolverClassContext::get_mro_for_class(const Class &cls) {
  return shared_or_null(class_answer<binding::Family::KeyClassMro>(cls));
}

Arc<TParams> SolverClassContext::get_tparams_answer(const Class &cls) {
  const Arc<TParams> *p = class_answer<binding::Family::KeyTParams>(cls);
  // A class without an answer reads as having no type parameters, so callers get a list they can
  // use and need no null test.
  return p ? *p : TParams::empty_list();
}

std::shared_ptr<const ClassField>
SolverClassContext::get_non_synthesized_field_from_current_class_only(const Class &cls,
                                                                      const Name &name) {
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyClassField, cls.index().value,
                              name};
  // The result is null in three cases: the module has no answers to read, the name does not occur
  // in its name table, or the class has no binding for that name.
  std::shared_ptr<const Answers> where = answers_of_class(*solver_, cls, dep);
  if (!where) return nullptr;
  // Name ids belong to one module's table, so the text is looked up again in the table of the
  // class's own module.
  std::optional<binding::NameId> id = where->bindings().names().find(name.view());
  if (!id) return nullptr;
  binding::KeyClassField key{cls.index(), *id};
  std::optional<Idx<binding::KeyClassField>> idx =
      where->bindings().key_to_idx_hashed_opt(Hashed<const binding::KeyClassField &>(key));
  if (!idx) return nullptr;
  // An index only has meaning in the module it came from. This module's is solved directly;
  // another module's needs a solver made for that module, which shares this one's answer scope.
  if (where.get() == &solver_->answers()) return *solver_->get_idx(*idx);
  AnswersSolver there = solver_->for_module(where, solver_->answer_scope());
  return *there.get_idx(*idx);
}

std::vector<Name> SolverClassContext::get_class_field_names(const Class &cls) {
  binding::AnyExportedKey dep{binding::AnyExportedKey::Kind::KeyClassField, cls.index().value, {}};
  std::shared_ptr<const Answers> where = answers_of_class(*solver_, cls, dep);
  std::vector<Name> out;
  if (!where) return out;
  const auto &classes = where->bindings().metadata().classes;
  // The index is checked against the table first, so a class it does not hold gives an empty list
  // instead of a read past the end.
  if (cls.index().value >= classes.size()) return out;
  for (const auto &entry : classes[cls.index().value]) {
    // The key is turned into text here because its id would mean nothing to a caller in another
    // module.
    out.emplace_back(where->bindings().names().text(entry.key));
  }
  return out;
}

std::shared_ptr<const ClassSynthesizedFields>
SolverClassContext::get_synthesized_fields(const Class &cls) {
  return shared_or_null(class_answer<binding::Family::KeyClassSynthesizedFields>(cls));
}

bool SolverClassContext::is_subset_eq(const Type &got, const Type &want) {
  Subset subset(solver_->solver(), TypeOrder(*solver_));
  // Only success or failure is passed on; the reason for a failure is dropped.
  return subset.is_subset_eq(got, want).is_ok();
}

void SolverClassContext::check_type_argument(const Type &arg, const Type &bound,
                                             const Quantified &param, TextRange range,
                                             error::ErrorCollector &errors) {
  std::string name(param.name.view());
  // The callback captures `name` by reference, so it may only run during this call.
  solver_->check_type(arg, bound, range, errors, [&] {
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::TypeVarBound{name}}, std::nullopt, {}};
  });
}

} // namespace torvane::alt
