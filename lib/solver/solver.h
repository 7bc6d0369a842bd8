// `Solver`: one module's store of solver variables and the operations on them.
//
// Type evaluation creates solver variables when it instantiates a generic function or class,
// meets an empty container, pulls a component out of another type, or needs a placeholder for
// an answer still being computed in a cycle. A variable stands inside types as `Type::var`; the
// solver records what is known of it (its kind, its bounds, its solution) and merges variables
// that stand for the same type (union-find, lib/solver/variables.h).
//
// Groups of operations, each in its own file:
// - solver.cpp: creation, queries, the recursion guard;
// - bounds.cpp: recording bounds (each new bound checked against the other side) and solving
//   them;
// - expand.cpp: substituting solutions, forcing, simplifying, joining types;
// - pin.cpp: pinning and sanitising leftover variables before an answer is stored;
// - snapshot.cpp: snapshots and restore around speculative checks;
// - call_boundary.cpp, finish.cpp, overload_branches.cpp: call contexts, finishing a call's
//   variables, and the overload branches of overloaded arguments;
// - class_targs.cpp: class type arguments and the binding of generic methods;
// - error_builder.cpp: specialization errors and the diagnostic of a failed check.
//
// Locking: the variable store sits behind one mutex, taken by each operation for its own
// duration and never held while an assignability check runs (a check may call back into the
// solver). The instantiation errors sit behind a reader-writer lock, taken after the store's
// mutex when both are needed. The protocol and TypedDict caches have their own mutexes, held
// for one lookup or one insertion.
//
// Numbering: variables are numbered by the module's own factory (`uniques()`), so numbers
// never depend on what other modules do on other threads.

#pragma once

#include "lib/solver/call_context.h"
#include "lib/solver/specialization_error.h"
#include "lib/solver/subset_error.h"
#include "lib/solver/variables.h"
#include "types/all.h"
#include "types/function_ref.h"
#include "types/heap.h"
#include "util/arc_id.h"
#include "util/lock.h"

#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torvane {

class AnswersQueries;
class Stdlib;
class TypeOrder;

namespace error {
class ErrorBuilder;
class ErrorCollector;
struct TypeCheckContext;
} // namespace error

// The per-module settings the solver copies when it is created; they never change.
struct SolverSettings {
  bool infer_with_first_use = false;
  bool tensor_shapes_available = false;
  bool strict_callable_subtyping = false;
  bool strict_partial_subtyping = false;
  // Overload resolution follows the typing rules' algorithm exactly; the legacy mode expands
  // union arguments the older way.
  bool spec_compliant_overloads = false;
  bool legacy_overload_expansion = false;
  // `reveal_type` prints every name defined outside `builtins` with its module.
  bool reveal_type_qualified_names = false;
};

enum class ExpansionMode : uint8_t { Expand, ExpandWithBounds, Force };

// A leftover variable whose final value is a guess.
struct PinError {
  enum class Kind : uint8_t { EmptyContainer, UnfinishedQuantified };
  Kind kind;
  TextRange range{};                    // EmptyContainer
  std::optional<Quantified> quantified; // UnfinishedQuantified
};

// The saved state of one variable.
struct VarState {
  VariableNode node;
  Variable root_variable;
  std::optional<TypeVarSpecializationError> instantiation_error;
};
using VarSnapshot = std::vector<std::pair<Var, VarState>>;

// What finishing a call's variables produces.
struct FinishResult {
  OverloadTable table;
  std::vector<TypeVarSpecializationError> errors; // empty: success
  // Parameters finished with their declared default (in the default pass only).
  SmallSet<Quantified> defaulted;
};

// A solved variable of the call being finished, with its parameter's name when known.
struct SolvedVarInfo {
  Type ty;
  std::optional<Name> name;
};

// Checks a list of (got, want) pairs for the overload steps of finishing: the variable states
// they produce, or none when some pair fails. It must leave the solver as it found it.
using PairCheck =
    FunctionRef<std::optional<VarSnapshot>(const std::vector<std::pair<Type, Type>> &)>;

using InstantiationErrors = SmallMap<Var, TypeVarSpecializationError>;

class Solver {
public:
  explicit Solver(SolverSettings settings = {});
  ~Solver();
  Solver(const Solver &) = delete;
  Solver &operator=(const Solver &) = delete;

  const SolverSettings &settings() const { return settings_; }
  const TypeHeap &heap() const { return heap_; }
  // The module's variable numbering: 1, 2, ... in creation order.
  UniqueFactory &uniques() { return uniques_; }

  // --- Store and creation -------------------------------------------------------------------

  // One Quantified variable per parameter, and `t` with each parameter replaced by its
  // variable. No parameters: nothing is created and `t` comes back unchanged.
  std::pair<std::vector<Var>, Type> fresh_quantified(std::span<const Quantified> params, Type t,
                                                     UniqueFactory &uniques);
  std::vector<Var> fresh_quantified_vars(std::span<const Quantified> params,
                                         UniqueFactory &uniques);
  // `t` with each unsolved Quantified variable replaced by a fresh copy holding the same
  // parameter and bounds (one copy per variable), the copies appended to `copies`. A check of
  // a call's result against an enclosing call's parameter (the argument's hint) runs on the
  // copies, so finishing the inner call solves them and not the enclosing call's variables,
  // which the argument's type then only bounds.
  Type detach_quantified_vars(Type t, std::vector<Var> &copies, UniqueFactory &uniques);
  Var fresh_unwrap(UniqueFactory &uniques);
  Var fresh_partial_contained(UniqueFactory &uniques, TextRange range);
  // The placeholder of an answer still being computed in a cycle.
  Var fresh_recursive(UniqueFactory &uniques);

  bool var_is_quantified(Var v);
  bool var_is_partial(Var v);
  // The expansion guard: none when `v`'s set is already being expanded under `recurser`.
  std::optional<Recurser::Guard> recurse(Var v, Recurser &recurser);

  // Direct access to the store for the assignability rules; no solver operation may be called
  // while the guard is held.
  Mutex<Variables>::Guard lock_variables() { return variables_.lock(); }

  // --- Instantiation errors ------------------------------------------------------------------

  // Records (replacing) the specialization error of `v`.
  void record_instantiation_error(Var v, TypeVarSpecializationError e);
  std::optional<TypeVarSpecializationError> instantiation_error(Var v) const;

  // --- Bounds -------------------------------------------------------------------------------

  // Records a bound of an unsolved Quantified or Unwrap variable, checking it against the other
  // side with `check` (which must not hold the solver lock). The failure of that check is
  // returned and an error Any is recorded in the bound's place. Other variables: no effect.
  SubsetResult add_var_bound(Var v, Type bound, bool is_upper,
                             FunctionRef<SubsetResult(const Type &, const Type &)> check);
  std::optional<Type> solve_bounds(Bounds bounds) const;
  std::optional<Type> solve_one_bounds(std::vector<Type> types) const;
  std::optional<Type> get_current_bound(std::vector<Type> types) const;
  // Gradual consistency: got <: want, then want <: got, on one fresh check.
  SubsetResult is_consistent(const Type &got, const Type &want, const TypeOrder &type_order);
  std::optional<Type> unconstrained_typevar_bound(Var v);
  void set_typevar_bound(Var v, Type bound);

  // --- Expansion ----------------------------------------------------------------------------

  // True when `t` was left exactly as it was: it holds no solver variable and nothing in it
  // simplifies, so expanding it again changes nothing either.
  bool expand_mut(Type &t);
  Type expand(Type t);
  void force_mut(Type &t);
  void expand_with_bounds(Type &t);
  Type for_display(Type t);
  Type force_var(Var v);
  Type expand_unwrap(Var v);
  void resolve_vars_with_limit(Type &t, int limit, ExpansionMode mode, Recurser &recurser);
  void simplify_mut(Type &t) const;
  // Joins types: module types of the same path merged, then the union simplifier.
  Type unions(std::vector<Type> types, AnswersQueries *answers) const;

  // --- Leftover variables -------------------------------------------------------------------

  std::optional<PinError> pin_placeholder_type(Var v);
  std::vector<PinError> sanitize_vars(std::vector<Var> vars);
  Type record_recursive(Var v, Type t);
  std::optional<Type> sanitize_self_referential_vars(const Type &t, const Type &replacement);
  void erase_unsolved_variables(Type &t);

  // --- Snapshots ----------------------------------------------------------------------------

  VarSnapshot snapshot_exact_vars(std::span<const Var> vars);
  VarSnapshot snapshot_reachable_vars(std::span<const Type> types);
  static SmallSet<Var> reachable_vars(Variables &variables, std::vector<Var> start);
  static VarState snapshot_one_var(Variables &variables, const InstantiationErrors &errors, Var v);
  void restore_vars(VarSnapshot snapshot);
  bool has_new_instantiation_errors(const VarSnapshot &snapshot) const;
  std::vector<std::pair<Type, std::vector<Var>>> partial_sort_by_vars(std::vector<Type> types);

  // --- Calls --------------------------------------------------------------------------------

  std::vector<Var> unsolved_argument_vars(const ActiveArgument &arg);
  std::pair<Type, std::vector<ShapeError>> for_return_boundary(Type t);

  // Finishes one handle's variables (no captures); the errors, empty for success.
  std::vector<TypeVarSpecializationError> finish_quantified(QuantifiedHandle handle,
                                                            bool infer_with_first_use);
  FinishResult finish_quantified_with_captures(std::vector<Var> vars, bool infer_with_first_use,
                                               PairCheck check, ArgumentCaptures &captures);
  // Consumes the boundary (fatal when consumed already).
  FinishResult finish_call_boundary(CallBoundary &boundary, AnswersQueries &answers);

  // --- Overload branches --------------------------------------------------------------------

  OverloadBranch extract_overload_branch(size_t overload_index, std::span<const Var> vars,
                                         const SmallSet<Var> &argument_vars,
                                         const SmallSet<Var> &free_vars);
  std::optional<OverloadPruning> prune_one_argument(const std::vector<OverloadBranch> &branches,
                                                    const SmallMap<Var, SolvedVarInfo> &solved,
                                                    PairCheck check);
  OverloadRow build_overload_rows(const OverloadBranch &branch) const;
  Type union_from_rows(const std::vector<OverloadRow> &rows, Var v) const;
  // One result per row (each row's variables answered for the computation and restored
  // afterwards), or one result without rows.
  template <class F> auto per_row(const std::vector<OverloadRow> &rows, F &&compute) {
    using R = decltype(compute());
    std::vector<R> out;
    if (rows.empty()) {
      out.push_back(compute());
      return out;
    }
    for (const auto &row : rows) {
      std::vector<Var> vars;
      for (const auto &[v, _] : row) vars.push_back(v);
      VarSnapshot saved = snapshot_exact_vars(vars);
      answer_row(row);
      out.push_back(compute());
      restore_vars(std::move(saved));
    }
    return out;
  }

  // --- Class type arguments and callable self -----------------------------------------------

  QuantifiedHandle freshen_class_targs(TArgs &targs, UniqueFactory &uniques);
  // After the argument checks: solves the variables `freshen_class_targs` made, and turns the
  // untouched ones not `captured` back into the class's parameters (`finish_class_targs` gives
  // them defaults instead); no wrapper sits beside it.
  void generalize_class_targs_impl(TArgs &targs, const SmallSet<Var> &captured,
                                   bool with_restrictions);
  void finish_class_targs(TArgs &targs, UniqueFactory &uniques);
  Callable instantiate_callable_self(const TParams &tparams, const Type &obj,
                                     const Type &self_param, Callable f, UniqueFactory &uniques,
                                     FunctionRef<void(const Type &, const Type &)> check);

  // --- Diagnostics --------------------------------------------------------------------------

  // The diagnostic of a failed check: inert (nothing formatted, the context callback never
  // called) when the collector discards errors.
  error::ErrorBuilder error_builder(const Type &got, const Type &want,
                                    error::ErrorCollector &collector, TextRange range,
                                    FunctionRef<error::TypeCheckContext()> context,
                                    SubsetError error);

  // --- Caches of the assignability checker --------------------------------------------------

  // This module's finished result for a protocol pair.
  std::optional<SubsetResult> protocol_cache_get(const Type &got, const Type &want);
  // What another module of the run finished for a pair that may be shared
  // (`shared_protocol_answers.h`), copied into this module's cache; none when the thread has
  // no shared table or the pair may not be shared.
  std::optional<SubsetResult> shared_protocol_get(const Type &got, const Type &want);
  // Stores a finished result in this module's cache and, for a pair that may be shared, in
  // the thread's shared table.
  void protocol_cache_insert(const Type &got, const Type &want, SubsetResult result);
  std::optional<SubsetResult> typed_dict_cache_get(const TypedDict &got, const TypedDict &want);
  void typed_dict_cache_insert(const TypedDict &got, const TypedDict &want, SubsetResult result);

private:
  Type forced_value(Variable &variable) const;
  void answer_row(const OverloadRow &row);
  // The walk of `resolve_vars_with_limit`, without its check for work.
  void resolve_vars_walk(Type &t, int limit, ExpansionMode mode, Recurser &recurser);

  SolverSettings settings_;
  TypeHeap heap_;
  UniqueFactory uniques_;
  Mutex<Variables> variables_;
  RwLock<InstantiationErrors> instantiation_errors_;
  Mutex<SmallMap<std::pair<Type, Type>, SubsetResult>> protocol_cache_;
  Mutex<SmallMap<std::pair<TypedDict, TypedDict>, SubsetResult>> typed_dict_cache_;
};

// The class-hierarchy questions a `Subset` asks, through the module's answers.
class TypeOrder {
public:
  explicit TypeOrder(AnswersQueries &answers) : answers_(&answers) {}
  AnswersQueries &answers() const { return *answers_; }
  const Stdlib &stdlib() const;

  bool has_superclass(const Class &got, const Class &want) const;
  // Whether the class's metaclass (declared, else `type`) viewed as `metaclass`'s class equals
  // `metaclass`.
  bool has_metaclass(const Class &cls, const ClassType &metaclass) const;

private:
  AnswersQueries *answers_;
};

} // namespace torvane
