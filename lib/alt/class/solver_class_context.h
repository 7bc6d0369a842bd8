// File: lib/alt/class/solver_class_context.h
//
// `SolverClassContext`: the class analysis's view of a module's solving context. Other
// classes' per-class answers come from the answer tables through `get_from_module` (a class
// of another module is read from that module's answers, demanding them if needed); a
// class's own member names come from its module's binder facts; assignability is the
// module's solver. A context is a reference to the solving context and is made where it is
// needed.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_context.h"

#include <memory>
#include <vector>

namespace torvane::alt {

class SolverClassContext final : public ClassAnalysisContext {
public:
  explicit SolverClassContext(AnswersSolver &solver) : solver_(&solver) {}

  const Stdlib &stdlib() const override { return solver_->stdlib(); }
  std::optional<std::string> pydantic_alias(PydanticAliasGeneratorKind kind,
                                            std::string_view field) override;
  std::shared_ptr<const ClassMetadata> get_metadata_for_class(const Class &cls) override;
  std::shared_ptr<const ClassBases> get_base_types_for_class(const Class &cls) override;
  std::shared_ptr<const ClassMro> get_mro_for_class(const Class &cls) override;
  Arc<TParams> get_tparams_answer(const Class &cls) override;
  std::shared_ptr<const ClassField>
  get_non_synthesized_field_from_current_class_only(const Class &cls, const Name &name) override;
  std::vector<Name> get_class_field_names(const Class &cls) override;
  std::shared_ptr<const ClassSynthesizedFields> get_synthesized_fields(const Class &cls) override;
  bool is_subset_eq(const Type &got, const Type &want) override;
  MroLookupMemo *mro_lookup_memo() override { return solver_->mro_lookup_memo(); }
  void check_type_argument(const Type &arg, const Type &bound, const Quantified &param,
                           TextRange range, error::ErrorCollector &errors) override;

  // The answer of a class-keyed family for `cls`, read where the class lives; null when its
  // module or key cannot be reached.
  template <binding::Family F>
  const AnswerOf<binding::ClassKey<F>> *class_answer(const Class &cls) {
    return solver_->get_from_module(cls.module_name(), cls.module().path(),
                                    binding::ClassKey<F>{cls.index()});
  }

private:
  AnswersSolver *solver_;
};

} // namespace torvane::alt
