// `Subset`: the state of one assignability question ("may a value of type got stand where
// want is expected?") while it recurses through the rules, and the rules themselves.
//
// Every nested comparison passes through `is_subset_eq`, which spends one unit of a recursion
// budget of 200 (a refused check does not give its unit back), rewrites the materialization
// marker, and hands the pair to the solver-variable rules (`is_subset_eq_var`), which bind,
// bound or merge variables or pass the pair on to the structural case table
// (`is_subset_eq_no_recursive_check`) and the specialised rules it delegates to. Pairs that can
// recur without bound (a protocol wanted, an unresolved alias on either side) go through a
// cache that also marks pairs in progress: meeting one again assumes it holds (coinduction)
// and flags the result as resting on an assumption.
//
// A `Subset` belongs to one thread and one top-level question; only what the rules write into
// the solver survives it. Speculative attempts run under `with_snapshot` (rolled back on
// failure) or `probe` (always rolled back).
//
// The rules are spread over files by topic: subset.cpp (entry, budget, cache, speculation),
// subset_var.cpp (solver variables), subset_rules.cpp (the case table), subset_class.cpp
// (classes and class objects), subset_misc.cpp (literals, special objects, TypedDict
// conversions, data frames), subset_targs.cpp (type arguments and variance),
// subset_quantified.cpp (restricted type variables), subset_protocol.cpp, subset_overload.cpp,
// subset_forall.cpp (generic callables, bound methods), subset_tuple.cpp, subset_params.cpp,
// subset_typed_dict.cpp; the tensor-shape rules in shapes/ (subset_shape.cpp,
// subset_dimension.cpp, subset_shape_bounds.cpp).

#pragma once

#include "lib/solver/answers_queries.h"
#include "lib/solver/call_context.h"
#include "lib/solver/solver.h"
#include "lib/solver/subset_error.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/all.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

namespace torvane {

inline constexpr int64_t kSubsetRecursionBudget = 200;

// The part of the call context that can change the outcome of a comparison.
struct SubsetCacheContext {
  ArgumentKey key;
  std::optional<Polarity> polarity;
  friend bool operator==(const SubsetCacheContext &, const SubsetCacheContext &) = default;
  void hash_into(VantorHasher &h) const {
    key.hash_into(h);
    h.write_u8(polarity ? static_cast<uint8_t>(*polarity) + 1 : 0);
  }
};

struct SubsetCacheKey {
  Type got;
  Type want;
  std::optional<SubsetCacheContext> context;
  friend bool operator==(const SubsetCacheKey &, const SubsetCacheKey &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u64(got.hash());
    h.write_u64(want.hash());
    h.write_u8(context ? 1 : 0);
    if (context) context->hash_into(h);
  }
};

struct SubsetCacheEntry {
  enum class Kind : uint8_t { InProgress, Succeeded, Failed };
  Kind kind;
  std::optional<SubsetError> error; // Failed
};

struct SubsetStateSnapshot {
  // None when the set was empty (the common case: no copy is made).
  std::optional<SmallSet<std::pair<Class, Class>>> protocols_in_progress;
  size_t cache_len = 0;
  bool depends_on_assumption = false;
};

// The instantiation of a generic callable offered as got.
struct ForallInstantiation {
  std::optional<ActiveArgument> argument;
  QuantifiedHandle vars;
  Type instantiated;
};

// A TypedDict field table key: a name, or the extra items.
struct TypedDictFieldId {
  enum class Kind : uint8_t { Name, ExtraItems };
  Kind kind = Kind::Name;
  Name name;
  static TypedDictFieldId of(Name n) { return {Kind::Name, std::move(n)}; }
  static TypedDictFieldId extra_items() { return {Kind::ExtraItems, Name()}; }
  // The name, or "<extra_items>".
  Name display() const;
  friend bool operator==(const TypedDictFieldId &, const TypedDictFieldId &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u8(static_cast<uint8_t>(kind));
    if (kind == Kind::Name) h.write(name);
  }
};

// Whether a pair goes through the subset cache: a protocol wanted, or an unresolved alias on
// either side.
bool cacheable_pair(const Type &got, const Type &want);
// The solver variables in the parameters of want's call signatures (types of parameters and
// defaults, prefixes and parameter-specification types); none when want is no callable form.
std::optional<SmallSet<Var>> subset_want_parameter_vars(const Type &want);
// Whether a callable type is written `(*args: Any, **kwargs: Any)`.
bool sig_is_gradual_variadic(const Type &t);
// True for Any, an instance of `object`, or a union with such a member.
bool accepts_all_class_objects(const Type &t);

class Subset {
public:
  Subset(Solver &solver, TypeOrder type_order);
  // A Subset that starts under `context`. PERFORMANCE: an lvalue context is borrowed, not
  // copied (most checks run under their call's context and never change it; the first change
  // copies it), so it must outlive the Subset; an rvalue one is moved in.
  Subset(Solver &solver, TypeOrder type_order, const CallContext &context);
  Subset(Solver &solver, TypeOrder type_order, CallContext &&context);
  Subset(const Subset &) = delete;
  Subset &operator=(const Subset &) = delete;

  Solver &solver() const { return *solver_; }
  const TypeOrder &type_order() const { return type_order_; }
  AnswersQueries &answers() const { return type_order_.answers(); }
  const Stdlib &stdlib() const { return type_order_.stdlib(); }
  const CallContext &active_call_context() const {
    return borrowed_call_context_ != nullptr ? *borrowed_call_context_ : active_call_context_;
  }
  CallContext &active_call_context_mut() {
    if (borrowed_call_context_ != nullptr) {
      active_call_context_ = *borrowed_call_context_;
      borrowed_call_context_ = nullptr;
    }
    return active_call_context_;
  }
  int64_t recursion_budget() const { return recursion_budget_; }
  bool depends_on_assumption() const { return depends_on_assumption_; }
  void set_depends_on_assumption(bool b) { depends_on_assumption_ = b; }
  size_t cache_len() const { return subset_cache_.len(); }

  // --- Entry, budget, cache, speculation ----------------------------------------------------

  SubsetResult is_subset_eq(const Type &got, const Type &want);
  SubsetResult is_equivalent(const Type &a, const Type &b);
  // Runs `check` with `context` installed (none: unchanged), restoring the previous one.
  template <class F>
  SubsetResult with_active_call_context(std::optional<CallContext> context, F &&check) {
    if (!context) return check();
    return with_active_call_context(std::move(*context), std::forward<F>(check));
  }
  // PERFORMANCE: most callers hold the context they install; taking it by reference copies it
  // once, where the optional copied it and moved it twice more. The installed context itself
  // passed back is already in place.
  // While a borrowed context is installed the owned one holds nothing of value, so a
  // borrowed context is swapped for another by pointer, and an owned one may take the owned
  // slot without saving it.
  template <class F> SubsetResult with_active_call_context(const CallContext &context, F &&check) {
    if (&context == &active_call_context()) return check();
    if (borrowed_call_context_ != nullptr) {
      const CallContext *outer = std::exchange(borrowed_call_context_, &context);
      SubsetResult r = check();
      borrowed_call_context_ = outer;
      return r;
    }
    CallContext saved = std::exchange(active_call_context_, context);
    SubsetResult r = check();
    active_call_context_ = std::move(saved);
    return r;
  }
  template <class F> SubsetResult with_active_call_context(CallContext &&context, F &&check) {
    if (&context == &active_call_context()) return check();
    if (borrowed_call_context_ != nullptr) {
      active_call_context_ = std::move(context);
      const CallContext *outer = std::exchange(borrowed_call_context_, nullptr);
      SubsetResult r = check();
      borrowed_call_context_ = outer;
      return r;
    }
    CallContext saved = std::exchange(active_call_context_, std::move(context));
    SubsetResult r = check();
    active_call_context_ = std::move(saved);
    return r;
  }
  SubsetStateSnapshot snapshot_subset_state() const;
  void restore_subset_state(SubsetStateSnapshot s);
  void truncate_subset_cache(size_t n);
  // A speculative check: on failure (or success with new specialization errors on `vars`) the
  // variables and the subset state are rolled back.
  SubsetResult with_snapshot(std::span<const Var> vars, FunctionRef<SubsetResult()> check);
  // What `report`'s variables would be solved to if got <: want held; always rolled back.
  std::optional<SmallMap<Var, Type>> probe(std::span<const Var> vars, const Type &got,
                                           const Type &want, std::span<const Var> report);

  // --- Solver variables and the case table --------------------------------------------------

  SubsetResult is_subset_eq_var(const Type &got, const Type &want);
  SubsetResult is_subset_eq_no_recursive_check(const Type &got, const Type &want);

  // --- Class type arguments -----------------------------------------------------------------

  SubsetResult check_targs(const ClassType &got, const ClassType &want);
  // One direction of an invariant type argument; pairs of instances free of variables are
  // cached, since the other direction compares their own arguments both ways again.
  SubsetResult is_subset_eq_invariant_arg(const Type &got, const Type &want);

  // --- Restricted type variables ------------------------------------------------------------

  std::optional<Type> find_matching_constraint(const Type &t, std::span<const Type> constraints);
  bool quantified_satisfies_constraints(const Quantified &q, std::span<const Type> constraints);
  std::pair<Type, std::optional<TypeVarSpecializationError>>
  is_subset_eq_quantified(const Type &got, const Quantified &q, const std::optional<Type> &selected,
                          const std::optional<Type> &current_bound, bool shape_binding);
  void check_restricted_answer(const Type &ty, Var var, const Quantified &q);

  // --- Protocols ----------------------------------------------------------------------------

  SubsetResult is_subset_protocol(const Type &got, const ClassType &protocol);
  // What a callback protocol's `__call__` is compared with: a callable itself, a class
  // object's constructor; none for anything else (its `__call__` attribute is compared).
  std::optional<Type> callable_view(const Type &got);

  // --- Overloads ----------------------------------------------------------------------------

  enum class CaptureOutcome : uint8_t { NotCapturing, Captured, NoBranchFits };
  CaptureOutcome capture_overload_branches_in_active_call_context(std::span<const Type> branches,
                                                                  const Type &want);
  SubsetResult is_subset_overloaded(std::span<const Type> members, const Type &want);
  SubsetResult is_subset_overload(const Overload &got, const Type &want);

  // --- Generic callables and bound methods --------------------------------------------------

  ForallInstantiation instantiate_fresh_forall(const ForallType &g, const Type &want);
  ForallInstantiation instantiate_fresh_forall_function(const Forall<Function> &g,
                                                        const Type &want);
  SubsetResult is_subset_forall(ForallInstantiation inst, const Type &want);
  std::optional<Type> bind_boundmethod(const BoundMethod &bm);

  // --- Tuples -------------------------------------------------------------------------------

  SubsetResult is_subset_tuple(const Tuple &got, const Tuple &want);
  // Got's prefix leftover with want's suffix leftover, or got's suffix leftover with want's
  // prefix leftover (`want` holds want's leftover and its middle).
  SubsetResult is_subset_crossed_leftovers(std::vector<Type> got_prefix, const Type &middle,
                                           std::vector<Type> got_suffix, const Tuple &want);
  enum class LiteralSide : uint8_t { Got, Want };
  SubsetResult is_subset_literal_int_size(int64_t n, const Type &dim, LiteralSide side);

  // --- Parameter lists ----------------------------------------------------------------------

  SubsetResult is_subset_params(const Params &got, const Params &want, bool got_gradual,
                                bool want_gradual);
  SubsetResult is_subset_param_list(std::span<const Param> got, std::span<const Param> want,
                                    bool got_gradual, bool want_gradual);
  // The matching itself, without the gradual excuse (`is_subset_param_list` forgives a failure
  // on a gradual side unless callable subtyping is strict): the positional phase, then the
  // keyword phase.
  SubsetResult is_subset_param_list_impl(std::span<const Param> got, std::span<const Param> want);
  // Where the walk over both lists stands, and the want positionals got's `*args` took, which
  // must also be accepted by keyword.
  struct ParamListWalk {
    size_t gi = 0;
    size_t wi = 0;
    std::vector<std::pair<Name, Type>> pending;
  };
  // The positional phase: the result, or none when the keyword phase decides it.
  std::optional<SubsetResult> is_subset_positional_params(std::span<const Param> got,
                                                          std::span<const Param> want,
                                                          ParamListWalk &walk);
  SubsetResult is_subset_keyword_params(std::span<const Param> got, std::span<const Param> want,
                                        const ParamListWalk &walk);
  SubsetResult is_subset_optional_prefixes(const Type &x, std::vector<Type> optional, Type full);
  SubsetResult is_paramspec_subset_of_paramspec(std::span<const PrefixParam> got_prefix,
                                                const Type &got_spec,
                                                std::span<const PrefixParam> want_prefix,
                                                const Type &want_spec);
  SubsetResult is_paramlist_subset_of_paramspec(std::span<const Param> got,
                                                std::span<const PrefixParam> want_prefix,
                                                const Type &want_spec);
  SubsetResult is_paramspec_subset_of_paramlist(std::span<const PrefixParam> got_prefix,
                                                const Type &got_spec, std::span<const Param> want);

  // --- TypedDicts ---------------------------------------------------------------------------

  SmallMap<TypedDictFieldId, TypedDictField> get_typed_dict_fields(const TypedDict &td);
  SubsetResult is_subset_typed_dict_field(const Name &got_name, const TypedDictField &got,
                                          const Name &want_name, const TypedDictField &want,
                                          const Name &field);
  SubsetResult is_subset_typed_dict(const TypedDict &got, const TypedDict &want);
  SubsetResult is_subset_anonymous_typed_dict(const AnonymousTypedDictInner &got,
                                              const TypedDict &want);
  SubsetResult is_subset_partial_typed_dict(const TypedDict &got, const TypedDict &want);

  // --- Tensor shapes ------------------------------------------------------------------------

  SubsetResult bind_tensor_dimensions(const IntTuple &got, const IntTuple &want);
  SubsetResult is_subset_int_tuple(const IntTuple &got, const IntTuple &want);
  SubsetResult is_subset_int_tuple_to_tuple(const IntTuple &got, const Tuple &want);
  SubsetResult is_subset_tuple_to_int_tuple(const Tuple &got, const IntTuple &want);
  SubsetResult is_subset_int_tuple_to_type(const IntTuple &got, const Type &want);
  SubsetResult is_subset_type_to_int_tuple(const Type &got, const IntTuple &want);
  struct ShapeParamAndArg {
    Quantified param;
    Type arg;
  };
  std::variant<ShapeParamAndArg, SubsetError> shape_param_and_arg(const ShapedArrayType &a);
  std::variant<ClassType, SubsetError> shape_erased_base_class(const Class &cls, const TArgs &args,
                                                               const Quantified &shape_param);
  std::variant<ClassType, SubsetError> shaped_array_as_carrier_class(const ShapedArrayType &a);
  SubsetResult is_subset_shaped_array(const ShapedArrayType &got, const ShapedArrayType &want);

private:
  SubsetResult cached(const Type &got, const Type &want);
  // A finished result for a protocol pair free of variables: the module's own, else one another
  // module of the run shared (not asked while a cycle is iterated: the result the cycle would
  // compute for itself may be provisional, and whether another thread has finished the pair
  // yet must not change it).
  std::optional<SubsetResult> finished_protocol_result(const Type &got, const Type &want);
  // Whether got is a literal and want an instance of the literal's own class (no type
  // arguments on the literal's side, no protocol), with budget left for the nested check the
  // literal rule would make: the case table would answer success.
  bool literal_in_own_class(const Type &got, const Type &want) const;
  // Rules of the case table by kind, each deciding or returning none to go on.
  std::optional<SubsetResult> class_rules(const Type &got, const Type &want);
  // The class rules for two different classes, neither a protocol, without type arguments.
  SubsetResult plain_class_rules(const ClassType &got, const ClassType &want);
  std::optional<SubsetResult> class_object_rules(const Type &got, const Type &want);
  std::optional<SubsetResult> library_callable_classes(const Type &got, const Type &want);
  std::optional<SubsetResult> typed_dict_rules(const Type &got, const Type &want);
  std::optional<SubsetResult> frame_and_array_rules(const Type &got, const Type &want);
  std::optional<SubsetResult> literal_and_special_rules(const Type &got, const Type &want);

  // Tensor-shape rules the core rules call (shapes/): a shaped array against another type,
  // dimensions against each other and against classes, a shape type argument (none when a
  // side holds no shape), the candidate a shape- or dimension-bounded variable takes (none
  // for any other bound), and a value offered to a shape-language parameter its call binds.
  std::optional<SubsetResult> shaped_array_rules(const Type &got, const Type &want);
  std::optional<SubsetResult> dimension_class_rules(const Type &got, const Type &want);
  SubsetResult dimension_rule(const Type &got, const Type &want);
  // Which side of a dimension comparison stands for a rigid integer parameter.
  enum class DimensionSource : uint8_t { Plain, RigidGot, RigidWant };
  SubsetResult dimension_rule_canonical(const Type &got, const Type &want,
                                        DimensionSource source = DimensionSource::Plain);
  std::optional<SubsetResult> shape_type_argument(const Type &got, const Type &want);
  std::optional<Type> shape_bound_candidate(const Type &got, const Type &bound,
                                            const std::optional<Type> &current_bound);
  std::pair<Type, std::optional<TypeVarSpecializationError>>
  dimkit_binding(const Type &got, const Quantified &q, const std::optional<Type> &selected,
                 const std::optional<Type> &current_bound);
  SubsetResult quantified_got(const Quantified &q, const Type &got, const Type &want);
  SubsetResult spread_over_want(const Type &got, const Type &want);
  // The case table from its rule 12 on.
  SubsetResult is_subset_eq_no_recursive_check_from_12(const Type &got, const Type &want);
  SubsetResult tuple_to_other(const Tuple &got, const Type &want);

  Solver *solver_;
  TypeOrder type_order_;
  // The installed call context: the borrowed one when set, else the owned one.
  const CallContext *borrowed_call_context_ = nullptr;
  CallContext active_call_context_;
  SmallMap<SubsetCacheKey, SubsetCacheEntry> subset_cache_;
  SmallSet<std::pair<Class, Class>> protocols_in_progress_;
  int64_t recursion_budget_ = kSubsetRecursionBudget;
  bool depends_on_assumption_ = false;
};

// Over items in order: the first failure, or success (also for no items).
template <class Items, class F> SubsetResult subset_all(const Items &items, F &&check) {
  for (const auto &item : items) {
    SubsetResult r = check(item);
    if (r.is_err()) return r;
  }
  return SubsetResult::ok();
}

// Over items in order: success at the first that passes, else the first failure; no items is
// a failure.
template <class Items, class F> SubsetResult subset_any(const Items &items, F &&check) {
  std::optional<SubsetResult> first;
  for (const auto &item : items) {
    SubsetResult r = check(item);
    if (r.is_ok()) return r;
    if (!first) first = std::move(r);
  }
  if (first) return std::move(*first);
  return SubsetResult::other();
}

} // namespace torvane
