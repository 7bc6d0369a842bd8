// `SolvingContextQueries`: `SolverQueries` answered by one module's solving context. Other
// classes' per-class answers come from the answer tables through `get_from_module` (a class
// of another module is read from that module's answers, demanding them if needed); a class's
// own member names come from its module's binder facts; argument expressions are inferred,
// iterated and checked through the module's own operations, so a call made here behaves like
// any other inference of the module. It is a reference to the solving context, made on the
// stack where it is needed and never outliving it.
//
// The answers are defined beside the capability they come from: class answers in
// class/solving_context_class.cpp, call answers in call/solving_context_call.cpp, narrowing
// answers in narrow/solving_context_narrow.cpp.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/queries/solver_queries.h"

namespace torvane::alt {

class SolvingContextQueries final : public SolverQueries {
public:
  explicit SolvingContextQueries(AnswersSolver &s) : s_(&s) {}

  const Stdlib &stdlib() const override { return s_->stdlib(); }
  Solver &solver() override { return s_->solver(); }
  AnswersQueries &answers() override { return s_->queries(); }
  const Module &module() override { return s_->module(); }
  Recurser &recurser() override { return s_->recurser(); }
  bool preserves_contextual_comprehensions() override {
    return s_->preserves_contextual_comprehensions();
  }

  std::shared_ptr<const ClassMetadata> get_metadata_for_class(const Class &cls) override;
  std::shared_ptr<const ClassBases> get_base_types_for_class(const Class &cls) override;
  std::shared_ptr<const ClassMro> get_mro_for_class(const Class &cls) override;
  Arc<TParams> get_tparams_answer(const Class &cls) override;
  std::shared_ptr<const ClassField>
  get_non_synthesized_field_from_current_class_only(const Class &cls, const Name &name) override;
  std::vector<Name> get_class_field_names(const Class &cls) override;
  std::shared_ptr<const ClassSynthesizedFields> get_synthesized_fields(const Class &cls) override;
  std::optional<std::vector<Type>> enum_member_literals(const ClassType &cls) override;
  std::optional<Class> get_disjoint_base(const Class &cls) override;
  std::shared_ptr<const narrow::EnumFacts> get_enum_facts(const Class &cls) override;
  Type force_key(Idx<binding::Key> key) override;
  MroLookupMemo *mro_lookup_memo() override;

  bool is_subset_eq(const Type &got, const Type &want) override;
  void check_type_argument(const Type &arg, const Type &bound, const Quantified &param,
                           TextRange range, error::ErrorCollector &errors) override;
  void record_expected_type(TextRange range, const Type &want) override;
  bool keeps_editor_traces() override;
  std::optional<std::string> suggest_enum_member_for_value(const Type &got,
                                                           const Type &want) override;

  Type expr_infer(const py::Expr &e, ArgumentCache *cache, error::ErrorCollector &errors) override;
  Type expr_with_hint(const py::Expr &e, ArgumentCache *cache, const Type &hint,
                      FunctionRef<error::TypeCheckContext()> context,
                      const CallContext &call_context, error::ErrorCollector &arg_errors,
                      error::ErrorCollector &call_errors) override;
  std::vector<std::string> narrowed_keys(const py::Expr &e, ArgumentCache *cache,
                                         error::ErrorCollector &errors) override;
  Type infer_operand(const py::Expr &e, error::ErrorCollector &errors) override;
  Type infer_name(const UnresolvedFacetKind::NameExpr &name,
                  error::ErrorCollector &errors) override;
  Type force_for_narrowing(const Type &t, TextRange range, error::ErrorCollector &errors) override;
  Type check_parameter_pattern(const Type &pattern, const py::Expr *expr, ArgumentCache *cache,
                               const Type &known, py::TextRange range,
                               FunctionRef<error::TypeCheckContext()> context,
                               const CallContext &call_context, error::ErrorCollector &arg_errors,
                               error::ErrorCollector &call_errors) override;

  Type call_with_arguments(const Type &callee, std::span<const CallArg> args,
                           std::span<const CallKeyword> keywords, py::TextRange callee_range,
                           py::TextRange range, error::ErrorCollector &errors) override;
  std::vector<IterationResult> iterate(const Type &t, py::TextRange range,
                                       error::ErrorCollector &errors) override;
  std::optional<std::pair<Type, Type>> unwrap_mapping(const Type &t) override;
  std::optional<Type> type_form_of_name(std::string_view name) override;
  bool is_sequence_for_pattern(const Type &t) override;
  bool equality_can_match_disjoint(const Type &a, const Type &b) override;
  std::optional<Type> unwrap_iterable(const Type &t) override;
  std::optional<Type> unwrap_mapping_key(const Type &t) override;
  bool is_dict_like(const Type &t) override;
  std::optional<Type> untype_opt(const Type &t, TextRange range,
                                 error::ErrorCollector &errors) override;
  std::optional<bool> as_bool(const Type &t, TextRange range,
                              error::ErrorCollector &errors) override;

  std::vector<Type> as_class_info(const Type &t) override;
  std::optional<narrow::UnwrappedClassObject> unwrap_class_object_silently(const Type &t) override;
  void check_type_is_class_object(const Type &subject, const Type &class_type, bool is_subscript,
                                  TextRange range, error::ErrorCollector &errors) override;
  std::optional<Type> guard_call_return(const Type &callee, const py::Arguments &args,
                                        TextRange range) override;

  Type type_of_attr_get(const Type &base, const Name &attr, TextRange range,
                        error::ErrorCollector &errors) override;
  TypeInfo attr_infer(const TypeInfo &base, const Name &attr, TextRange range,
                      error::ErrorCollector &errors) override;
  TypeInfo subscript_infer(const TypeInfo &base, const FacetKind &index_or_key, TextRange range,
                           error::ErrorCollector &errors) override;
  Type subscript_infer_for_type_with_key_present(const Type &base, int64_t index, TextRange range,
                                                 error::ErrorCollector &errors) override;
  Type narrowable_for_attr(const Type &base, const Name &attr, TextRange range,
                           error::ErrorCollector &errors) override;
  std::optional<Type> hasattr_narrow_type(const Type &base, const Name &attr,
                                          TextRange range) override;

  std::optional<std::string> pydantic_alias(PydanticAliasGeneratorKind kind,
                                            std::string_view field) override;
  bool polars_series_constructor(const py::Expr &e) override;
  std::string name_text(binding::NameId name) override;

  // The answer of a class-keyed family for `cls`, read where the class lives; null when its
  // module or key cannot be reached.
  template <binding::Family F>
  const AnswerOf<binding::ClassKey<F>> *class_answer(const Class &cls) {
    return s_->get_from_module(cls.module_name(), cls.module().path(),
                               binding::ClassKey<F>{cls.index()});
  }

private:
  // Whether the class's `__eq__` may make its values equal to values of unrelated types.
  bool eq_counts(const Class &cls);
  // The facet read as a subscript by its literal index or key (an attribute facet as a read).
  Type subscript_by_literal(const Type &base, const FacetKind &facet, TextRange range,
                            error::ErrorCollector &errors);
  // A collector for the module whose errors are never reported.
  error::ErrorCollector discard() const;

  AnswersSolver *s_;
};

} // namespace torvane::alt
