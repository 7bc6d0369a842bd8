// File: lib/alt/class_queries.cpp
//
// The class questions of the assignability checker and the solver (`AnswersQueries`), answered
// by the class analysis.

#include "lib/alt/answers_solver.h"

#include <fmt/format.h>

namespace torvane::alt {

// Answers questions about classes with fixed values: each query hands a short topic description to
// `class_analysis_missing` and then returns a constant answer. The arguments do not shape the
// answer, except in `has_superclass`, which first compares its two classes. No query calls
// another, so they can be asked in any order, and the one object kept between calls is the shared
// metadata placeholder.
std::optional<ClassType> AnswersSolver::get_ancestor(const ClassType &, const Class &) {
  class_analysis_missing("class ancestry (method resolution order)");
  return std::nullopt;
}
std::optional<ClassType> AnswersSolver::as_superclass(const ClassType &, const Class &) {
  class_analysis_missing("class ancestry (method resolution order)");
  return std::nullopt;
}
// Answers true for every class, while `get_ancestor` and `as_superclass` give no result for the
// same class.
bool AnswersSolver::extends_any(const ClassType &) {
  class_analysis_missing("class ancestry (method resolution order)");
  return true;
}
// A class counts as its own superclass: `has_superclass(A, A)` is true and reports nothing, while
// two different classes report and give false, whichever comes first.
bool AnswersSolver::has_superclass(const Class &cls, const Class &target) {
  if (type_eq(cls, target)) return true;
  class_analysis_missing("class ancestry (method resolution order)");
  return false;
}
std::shared_ptr<const ClassMetadataFacts> AnswersSolver::get_metadata_for_class(const Class &) {
  class_analysis_missing("class metadata");
  // Built once, on the first call, and then shared: every class gets the same immutable object, so
  // the pointer is never null but cannot tell two classes apart.
  static const auto kPlaceholder = std::make_shared<const ClassMetadataFacts>();
  return kPlaceholder;
}
// Invariant is the strictest choice: with it, neither `Box[bool]` for `Box[int]` nor the reverse
// is accepted on account of the parameter.
Variance AnswersSolver::get_variance(const Class &, const Name &) {
  class_analysis_missing("the variance of class type parameters");
  return Variance::Invariant;
}
std::optional<Type> AnswersSolver::instance_as_dunder_call(const ClassType &) {
  class_analysis_missing("calls of class instances");
  return Type::any_implicit();
}
std::optional<Tuple> AnswersSolver::as_tuple(const ClassType &) {
  class_analysis_missing("tuple ancestors of classes");
  return std::nullopt;
}
// The optional holds a type for every name, so a test for presence succeeds whatever attribute is
// asked for.
std::optional<Type> AnswersSolver::get_instance_attribute(const ClassType &, const Name &) {
  class_analysis_missing("attributes of class instances");
  return Type::any_implicit();
}
std::optional<Type> AnswersSolver::resolve_dunder_call_attr(const Type &) {
  class_analysis_missing("`__call__` attributes");
  return Type::any_implicit();
}
// Succeeds without invoking the `SubsetCheck`, so no comparison of member types takes place here.
SubsetResult AnswersSolver::is_protocol_subset_at_attr(const Type &, const ClassType &,
                                                       const Name &, SubsetCheck) {
  class_analysis_missing("protocol members");
  return SubsetResult::ok();
}
Type AnswersSolver::promote_silently(const Class &) {
  class_analysis_missing("class promotion");
  return Type::any_implicit();
}
bool AnswersSolver::is_subclassable(const ClassType &) {
  class_analysis_missing("class metadata");
  return true;
}
bool AnswersSolver::enum_literal_covers_class(const ClassType &, const LitEnum &) {
  class_analysis_missing("enum members");
  return false;
}
// An empty optional means no count, which differs from a count of 0.
std::optional<size_t> AnswersSolver::get_expandable_enum_member_count(const Class &) {
  class_analysis_missing("enum members");
  return std::nullopt;
}
Type AnswersSolver::constructor_to_callable(const ClassType &) {
  class_analysis_missing("class constructors");
  return Type::any_implicit();
}
Type AnswersSolver::constructor_to_callable_for_class_def(const Class &) {
  class_analysis_missing("class constructors");
  return Type::any_implicit();
}
std::optional<Type> AnswersSolver::bind_boundmethod(const BoundMethod &, SubsetTest) {
  class_analysis_missing("bound methods");
  return Type::any_implicit();
}
Type AnswersSolver::get_typed_dict_value_type(const TypedDict &) {
  class_analysis_missing("TypedDict fields");
  return Type::any_implicit();
}
// Gives no type, whereas `get_typed_dict_value_type` gives implicit Any for the same TypedDict.
std::optional<Type> AnswersSolver::get_typed_dict_value_type_as_builtins_dict(const TypedDict &) {
  class_analysis_missing("TypedDict fields");
  return std::nullopt;
}
std::vector<TypedDictKwParam> AnswersSolver::typed_dict_kw_param_info(const TypedDict &) {
  class_analysis_missing("TypedDict fields");
  return {};
}
ExtraItems AnswersSolver::typed_dict_extra_items(const TypedDict &) {
  class_analysis_missing("TypedDict fields");
  return ExtraItems::default_();
}
std::optional<TypedDictField> AnswersSolver::instantiate_typed_dict_field(const TypedDict &,
                                                                          const Name &) {
  class_analysis_missing("TypedDict fields");
  return std::nullopt;
}

namespace {
// Holds no state and is exhausted from the start: the first `expand` already returns an empty
// optional, which is distinct from an optional holding an empty list.
class NoArgsExpansion final : public ArgsExpansion {
public:
  std::optional<std::vector<std::vector<Type>>> expand() override { return std::nullopt; }
};
} // namespace

// The result is never null, so a caller may call `expand` at once; the argument types passed in
// are discarded.
std::unique_ptr<ArgsExpansion> AnswersSolver::args_expander(std::vector<Type>) {
  class_analysis_missing("overload argument expansion");
  return std::make_unique<NoArgsExpansion>();
}
} // namespace torvane::alt
