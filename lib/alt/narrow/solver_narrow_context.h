// File: lib/alt/narrow/solver_narrow_context.h
//
// `SolverNarrowContext`: the narrowing library's view of one module's solving context. Each
// question is answered by the `AnswersSolver` it wraps: per-class answers through the answer
// tables, operand inference through expression inference, attribute questions through
// attribute access. It is made on the stack for one operation and never outlives the solver.

#pragma once

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/narrow/narrow_context.h"

namespace torvane::alt {

class SolverNarrowContext final : public narrow::NarrowContext {
public:
  explicit SolverNarrowContext(AnswersSolver &solver) : s_(&solver) {}

  Solver &solver() override;
  AnswersQueries &answers() override;
  Recurser &recurser() override;
  const Module &module() override;

  Arc<TParams> get_class_tparams(const Class &cls) override;
  std::optional<Class> get_disjoint_base(const Class &cls) override;
  std::shared_ptr<const narrow::EnumFacts> get_enum_facts(const Class &cls) override;
  bool is_typed_dict_class(const Class &cls) override;
  std::vector<Name> typed_dict_field_names(const TypedDict &td) override;
  Type force_key(Idx<binding::Key> key) override;

  Type expr_with_argument_cache(const py::Expr &e, error::ErrorCollector &errors) override;
  Type expr_infer(const py::Expr &e, error::ErrorCollector &errors) override;
  Type force_for_narrowing(const Type &t, TextRange range, error::ErrorCollector &errors) override;
  bool behaves_like_any(const Type &t) override;
  bool is_sequence_for_pattern(const Type &t) override;
  bool equality_can_match_disjoint(const Type &a, const Type &b) override;
  std::optional<Type> unwrap_iterable(const Type &t) override;
  std::optional<Type> unwrap_mapping_key(const Type &t) override;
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

  Type infer_name(const UnresolvedFacetKind::NameExpr &name,
                  error::ErrorCollector &errors) override;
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
  bool is_dict_like(const Type &t) override;

  void record_expected_type(TextRange range, const Type &want) override;
  std::optional<std::string> suggest_enum_member_for_value(const Type &got,
                                                           const Type &want) override;

  bool polars_series_constructor(const py::Expr &e) override;
  std::string name_text(binding::NameId name) override;

private:
  bool is_subset_eq(const Type &got, const Type &want);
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
