// `Narrowing`: the operations that narrow a type by a test and that walk a type's union
// members, over one module's solving context (`SolverQueries`).
//
// - union_walk.cpp: `map_over_union` and `distribute_over_union`, the member-by-member walk
//   (unions split, solved variables looked through, type[A | B] split, Never skipped).
// - intersect.cpp: intersection and subtraction of narrowed types and the disjointness rules.
// - identity.cpp: `is not`, `==`, `type(x) != C`, enum members, literal containers.
// - length.cpp: len() comparisons and tuples without `None` elements.
// - isinstance.cpp: isinstance, issubclass and TypeIs.
// - atomic.cpp: `atomic_narrow`, one arm per kind of test.
//
// None of these operations reports a diagnostic of its own; only the operand inference and the
// services handed an error collector do.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/binding/narrow.h"
#include "types/function_ref.h"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::narrow {

using MemberVisit = FunctionRef<void(const Type &)>;
using MemberMap = FunctionRef<Type(const Type &)>;

// The definite part of a type and whether some `Any` was taken out of it.
struct StrippedAny {
  std::optional<Type> definite;
  bool has_any = false;
};

// A class-info target with its exactness: whether every instance of the target's class is
// described by the target, so the target may be subtracted.
struct ClassInfoTarget {
  Type target;
  bool exact = true;
};

// An instance of an enum class and the member literal it was compared with.
struct EnumInstance {
  ClassType cls;
  Type member; // a Literal of kind Enum
};

class Narrowing {
public:
  explicit Narrowing(SolverQueries &cx) : cx_(&cx) {}

  SolverQueries &context() const { return *cx_; }
  const Stdlib &stdlib() const { return cx_->answers().stdlib(); }
  const TypeHeap &heap() const { return cx_->solver().heap(); }

  // --- Union distribution ---------------------------------------------------------------------
  void map_over_union(const Type &ty, MemberVisit f);
  Type distribute_over_union(const Type &ty, MemberMap f);
  // `ty` with every member that is an unexpanded alias of a union (and `ty` itself, when it is
  // one) replaced by the alias's members, so that a test can remove some of them; nothing when
  // there is no such member.
  std::optional<Type> with_union_aliases_expanded(const Type &ty);
  // The solver's union of two types, and of a list.
  Type union_(Type a, Type b);
  Type unions(std::vector<Type> ts);

  // --- Intersection and subtraction -----------------------------------------------------------
  Type intersect_with_fallback(const Type &left, const Type &right, bool allow);
  // `intersect_with_fallback` for two types neither of which is a union (that one splits unions
  // and calls this per pair of members).
  Type intersect_impl(const Type &left, const Type &right, bool allow);
  Type intersects(std::vector<Type> ts);
  Type intersect_guarantees(std::vector<Type> ts);
  std::optional<Type> refine_gradual_intersection(const Type &a, const Type &b);
  std::optional<EnumInstance> enum_instance(const Type &t, const Type &u);
  Class disjoint_base(const Type &t);
  bool is_provably_disjoint(const Type &a, const Type &b);
  Type subtract(const Type &ty, const Type &g);

  // --- Identity, equality and membership ------------------------------------------------------
  Type narrow_is_not(const Type &ty, const Type &r);
  Type narrow_after_equality_match(const Type &ty, const Type &r);
  std::optional<Type> narrow_enum_after_equality_match(const Type &m, const Type &r);
  Type narrow_type_not_eq(const Type &ty, const py::Expr &cls_expr, error::ErrorCollector &errors);
  Type subtract_enum_member(const EnumInstance &inst);
  bool may_be_none(const Type &t);
  std::optional<std::vector<const py::Expr *>>
  literal_membership_exprs(const py::Expr &e, error::ErrorCollector &errors);
  std::optional<Type> tuple_membership_type(const Tuple &t, TextRange range,
                                            error::ErrorCollector &errors);
  std::optional<Type> concrete_container_element_type(const Type &t);
  Type is_not_type_for_pattern(const Type &ty, FunctionRef<bool(const Type &)> test);

  // The single-value test between two types, and whether a type is single-valued.
  bool single_value_test(const Type &a, const Type &b) const;
  bool is_single_valued(const Type &t) const;

  // --- Length and tuples ----------------------------------------------------------------------
  Type tuple_len_eq(const Tuple &t, int64_t n, TextRange range, error::ErrorCollector &errors);
  Type tuple_len_not_eq(const Tuple &t, int64_t n, TextRange range, error::ErrorCollector &errors);
  Type narrow_length_greater(const Type &ty, int64_t n);
  Type narrow_length_less_than(const Type &ty, int64_t n);
  Type narrow_tuple_elements_not_none(const Type &ty);
  // The per-member steps of len(x) == n and len(x) != n.
  Type len_eq_member(const Type &m, int64_t n, TextRange range, error::ErrorCollector &errors);
  Type len_not_eq_member(const Type &m, int64_t n, TextRange range, error::ErrorCollector &errors);

  // --- isinstance, issubclass and TypeIs ------------------------------------------------------
  StrippedAny strip_any_for_narrowing(const Type &ty, TextRange range,
                                      error::ErrorCollector &errors);
  std::optional<UnwrappedClassObject> unwrap_class_info_target(const Type &subject,
                                                               const Type &target);
  Type narrow_isinstance(const Type &left, const Type &right, TextRange range,
                         error::ErrorCollector &errors);
  Type narrow_issubclass(const Type &left, const Type &right, TextRange range,
                         error::ErrorCollector &errors);
  Type narrow_typeis(const Type &left, const Type &guard, TextRange range,
                     error::ErrorCollector &errors);
  Type narrow_is_not_instance(const Type &left, const std::vector<ClassInfoTarget> &targets,
                              binding::IsInstanceSource source);
  Type narrow_is_not_subclass(const Type &left, const std::vector<ClassInfoTarget> &targets,
                              TextRange range, error::ErrorCollector &errors);
  std::vector<ClassInfoTarget> expr_as_class_info(const py::Expr &e, error::ErrorCollector &errors);
  Type issubclass_result(const Type &narrowed, const Type &class_object);
  std::optional<Type>
  with_fresh_class_info_target(const Type &subject, const Type &target,
                               FunctionRef<std::optional<Type>(const Type &)> then);

  // --- Facets ----------------------------------------------------------------------------------
  std::optional<FacetChain> resolve_facet_chain(const UnresolvedFacetChain &chain);
  std::optional<FacetKind> resolve_facet_kind(const UnresolvedFacetKind &facet);
  Type get_facet_chain_type(const TypeInfo &base, const FacetChain &chain, TextRange range);
  Type narrowable_for_facet_chain(const TypeInfo &base, const FacetKind &facet,
                                  std::span<const FacetKind> rest, TextRange range,
                                  error::ErrorCollector &errors);
  static FacetChain extend_facet_chain(const std::optional<FacetChain> &chain, FacetKind facet);
  std::optional<Type> atomic_narrow_for_facet(const Type &owner, const FacetKind &facet,
                                              const binding::AtomicNarrowOp &op,
                                              bool allow_never_collapse, TextRange range,
                                              error::ErrorCollector &errors);
  bool supports_dict_get_subject(const TypeInfo &base, const UnresolvedFacetChain &chain,
                                 TextRange range);
  bool has_dict_like_member(const Type &t);
  Type narrow_key_membership(const Type &d, const std::string &key, bool positive);

  // --- Narrowing driver -----------------------------------------------------------------------
  TypeInfo narrow(const TypeInfo &info, const binding::NarrowOp &op, TextRange range,
                  error::ErrorCollector &errors);
  TypeInfo rebase_type_info(const TypeInfo &info, Type narrowed);

  // --- Match exhaustiveness ------------------------------------------------------------------
  bool is_closed_type_for_exhaustiveness_check(const Type &t);
  std::optional<std::string> format_missing_cases(const Type &t);
  bool is_match_case_reachability_op(const binding::NarrowOp &op);
  bool has_never_match_trigger_facet(const TypeInfo &info, const binding::NarrowOp &op,
                                     TextRange range);

  // --- Atomic narrowing -----------------------------------------------------------------------
  Type atomic_narrow(const Type &ty, const binding::AtomicNarrowOp &op, TextRange range,
                     error::ErrorCollector &errors);
  // What a call in a test stands for: isinstance/issubclass with two positional arguments, or
  // a call of a function declared to return TypeIs[...] or TypeGuard[...]; none otherwise.
  std::optional<binding::AtomicNarrowOp> resolve_narrowing_call(const py::Expr &callee_expr,
                                                                const py::Arguments &args,
                                                                error::ErrorCollector &errors);
  Type narrow_polars_mutation(const Type &ty, const binding::PolarsMutationKind &mutation);

private:
  bool is_subset_eq(const Type &got, const Type &want);
  // The class's instance type applied to its own type parameters (for a TypedDict class, the
  // TypedDict), as `issubclass_result` compares it.
  Type own_instance_type(const Class &cls);
  // Instantiates `u`'s parameters with fresh variables, runs `f` on the instance type, finishes
  // the variables (errors dropped) and expands what `f` gave.
  Type with_fresh_instance(const UnwrappedClassObject &u, FunctionRef<Type(const Type &)> f);
  Type not_eq_member(const Type &m, const Type &r);
  Type truthiness_member(const Type &m, bool wanted, TextRange range,
                         error::ErrorCollector &discard);
  Type narrow_length(binding::AtomicNarrowKind kind, const Type &ty, const Type &operand,
                     TextRange range, error::ErrorCollector &errors);
  Type narrow_membership(const Type &ty, const py::Expr &container, TextRange range,
                         error::ErrorCollector &errors);
  Type narrow_non_membership(const Type &ty, const py::Expr &container,
                             error::ErrorCollector &errors);
  // The types of the elements of a literal container, classified for membership; none when an
  // element is starred or of a type that cannot be taken.
  std::optional<std::vector<Type>>
  membership_element_types(const std::vector<const py::Expr *> &elts,
                           error::ErrorCollector &errors);
  error::ErrorCollector discard_collector();
  Type distribute_over_facet_members(const Type &owner, const FacetKind &facet, TextRange range,
                                     FunctionRef<Type(const Type &m, const Type &at)> step);
  TypeInfo narrow_atomic(const TypeInfo &info, const binding::NarrowOp &op, TextRange range,
                         error::ErrorCollector &errors);

  SolverQueries *cx_;
};

} // namespace torvane::narrow
