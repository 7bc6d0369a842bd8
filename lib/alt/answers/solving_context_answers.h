// `SolvingContextAnswers`: lib/solver's `AnswersQueries` (the questions the solver and the
// assignability checker ask about classes, TypedDicts, aliases, constructors, bound methods and
// the solving thread) answered by one module's solving context. The context holds one and
// hands it out as `queries()`, so a check is built as `TypeOrder(s.queries())`; it answers for
// the context it was reached from and lives as long as that context.
//
// The answers are defined beside the capability they come from: class questions in
// class/class_queries.cpp, aliases in type_form/type_form_aliases.cpp, overload argument
// expansion in call/solving_context_call.cpp, the solving thread's questions in
// answers/answers_solver.cpp.

#pragma once

#include "lib/solver/answers_queries.h"

namespace torvane::alt {

class AnswersSolver;

class SolvingContextAnswers final : public AnswersQueries {
public:
  explicit SolvingContextAnswers(AnswersSolver &s) : s_(&s) {}
  // A copy belongs to a copy of the context, which points it at itself when it is handed out
  // (`AnswersSolver::queries`); until then it answers for nobody.
  SolvingContextAnswers(const SolvingContextAnswers &) : s_(nullptr) {}
  // Assigning a context keeps its own adapter pointed at it.
  SolvingContextAnswers &operator=(const SolvingContextAnswers &) { return *this; }
  ~SolvingContextAnswers() override = default;

  AnswersSolver &context() const { return *s_; }

  const Stdlib &stdlib() const override;

  std::optional<ClassType> get_ancestor(const ClassType &cls, const Class &target) override;
  std::optional<ClassType> as_superclass(const ClassType &cls, const Class &target) override;
  bool extends_any(const ClassType &cls) override;
  bool has_superclass(const Class &cls, const Class &target) override;
  std::shared_ptr<const ClassMetadataFacts> get_metadata_for_class(const Class &cls) override;
  Variance get_variance(const Class &cls, const Name &param) override;
  std::optional<Type> instance_as_dunder_call(const ClassType &cls) override;
  std::optional<Tuple> as_tuple(const ClassType &cls) override;
  std::optional<Type> get_instance_attribute(const ClassType &cls, const Name &name) override;
  std::optional<Type> resolve_dunder_call_attr(const Type &call_attr) override;
  SubsetResult is_protocol_subset_at_attr(const Type &got, const ClassType &protocol,
                                          const Name &member, SubsetCheck check) override;
  Type promote_silently(const Class &cls) override;
  bool is_subclassable(const ClassType &cls) override;
  bool enum_literal_covers_class(const ClassType &cls, const LitEnum &member) override;
  std::optional<size_t> get_expandable_enum_member_count(const Class &cls) override;
  Type constructor_to_callable(const ClassType &cls) override;
  Type constructor_to_callable_for_class_def(const Class &cls) override;
  Type typed_dict_constructor_to_callable(const TypedDict &td) override;
  std::optional<Type> bind_boundmethod(const BoundMethod &bm, SubsetTest is_subset) override;

  Type get_typed_dict_value_type(const TypedDict &td) override;
  std::optional<Type> get_typed_dict_value_type_as_builtins_dict(const TypedDict &td) override;
  std::vector<TypedDictKwParam> typed_dict_kw_param_info(const TypedDict &td) override;
  ExtraItems typed_dict_extra_items(const TypedDict &td) override;
  std::optional<TypedDictField> instantiate_typed_dict_field(const TypedDict &td,
                                                             const Name &name) override;

  std::optional<TypeAlias> get_type_alias(const TypeAliasData &alias) override;
  Type untype_alias(const Type &untyped_alias) override;

  std::unique_ptr<ArgsExpansion> args_expander(std::vector<Type> args) override;

  bool thread_depends_on_assumption() override;
  void set_thread_depends_on_assumption(bool value) override;
  bool is_iterating_cycle() override;

private:
  friend class AnswersSolver;
  AnswersSolver *s_;
};

} // namespace torvane::alt
