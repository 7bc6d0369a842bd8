// What an assignability check knows about the call it works for.
//
// - `CallContext`: the context of one check (the argument under check, the call's boundary,
//   the polarity, the tensor-shape binding source). Every `Subset` holds one; a check outside
//   call analysis holds the empty context.
// - `CallBoundary`: one per analysed call, owned by the call machinery; it collects the
//   variables deferred to the end of the call and the overload branches captured for
//   overloaded arguments, behind its own mutex, until the solver finishes the call.
// - `OverloadBranch`, `OverloadRow`, `OverloadTable`, `OverloadPruning`: one fitting overload
//   of an overloaded argument with the variable states it implies, and what finishing a call
//   makes of the branches of all arguments.

#pragma once

#include "lib/solver/specialization_error.h"
#include "lib/solver/variables.h"
#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "util/lock.h"

#include <memory>
#include <optional>
#include <vector>

namespace torvane {

class Solver;

// The variables that one instantiation of type parameters made, in parameter order; finished
// exactly once, at once or at the end of the enclosing call.
struct QuantifiedHandle {
  std::vector<Var> vars;
  bool empty() const { return vars.empty(); }
};

struct ArgumentKey {
  enum class Kind : uint8_t { Positional, Keyword };
  Kind kind = Kind::Positional;
  uint32_t index = 0;

  static ArgumentKey positional(uint32_t i) { return {Kind::Positional, i}; }
  static ArgumentKey keyword(uint32_t i) { return {Kind::Keyword, i}; }
  friend bool operator==(const ArgumentKey &, const ArgumentKey &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u8(static_cast<uint8_t>(kind));
    h.write_u32(index);
  }
};

// On which side of the checked relation the argument stands; swapped whenever the parameters of
// two callables are compared.
enum class Polarity : uint8_t { Positive, Negative };

inline Polarity swap_polarity(Polarity p) {
  return p == Polarity::Positive ? Polarity::Negative : Polarity::Positive;
}

struct ActiveArgument {
  ArgumentKey key;
  SmallSet<Var> vars;
  Polarity polarity = Polarity::Positive;
};

class CallBoundary;
struct OverloadBranch;

struct CallContext {
  std::optional<Var> dimkit_binding_source;
  std::optional<ActiveArgument> active_argument;
  std::optional<ArgumentKey> argument_site;
  // Borrowed: the call machinery owns the boundary for the whole call.
  CallBoundary *boundary = nullptr;
  std::shared_ptr<const SmallSet<Var>> dimkit_binding_vars;
  std::optional<Polarity> polarity;

  // The context with the polarity swapped (none stays none).
  CallContext with_swapped_polarity() const;
  // The variables flagged free in the call (the boundary's `free_quantified` set to true), in
  // map order; empty without a boundary.
  SmallSet<Var> free_quantified_vars_in_call() const;
  // Stores the branches for the active argument (replacing earlier ones); dropped without a
  // boundary. Fatal without an active argument.
  void record_overload_branches(std::vector<OverloadBranch> branches) const;
  // A copy whose tensor-shape binding source is `t`, when `t` is a variable of this call's
  // binding set; none otherwise.
  std::optional<CallContext> for_dimkit_binding_source(const Type &t) const;
};

// One fitting overload of an overloaded argument and the variable states its check left.
struct OverloadBranch {
  SmallMap<Var, Variable> variables;
  SmallSet<Var> argument_vars;
  SmallSet<Var> free_vars;
  std::vector<TypeVarSpecializationError> errors;
  size_t overload_index = 0;
};

// One assignment of the call's variables, consistent across arguments.
using OverloadRow = SmallMap<Var, Type>;

struct OverloadTable {
  std::vector<OverloadRow> rows;
  bool all_any_kept = false;
};

struct OverloadSolvedConstraint {
  Type ty;
  Name name;
};

struct OverloadPruning {
  enum class Kind : uint8_t { NoSurvivors, Survivors, AllAny };
  Kind kind;
  std::vector<OverloadSolvedConstraint> constraints; // NoSurvivors, sorted by name
  SmallSet<size_t> survivors;                        // Survivors: overload indices
};

struct ArgumentCaptures {
  SmallMap<ArgumentKey, std::vector<OverloadBranch>> branches;
  SmallMap<Var, bool> free_quantified;

  bool empty() const { return branches.empty() && free_quantified.empty(); }
  // Every variable of every captured branch, then every key of `free_quantified`; each once.
  SmallSet<Var> captured_vars() const;
};

struct CallBoundaryState {
  std::vector<QuantifiedHandle> deferred;
  ArgumentCaptures captures;
};

class CallBoundary {
public:
  CallBoundary();
  CallBoundary(const CallBoundary &) = delete;
  CallBoundary &operator=(const CallBoundary &) = delete;
  // Fatal while the state is still present (the call was never finished), unless the thread is
  // already unwinding.
  ~CallBoundary();

  // Appends the handle; an empty one is dropped without touching the boundary.
  void defer_quantified(QuantifiedHandle handle);
  // The state, taken out; fatal when it was taken already.
  CallBoundaryState take_state();
  // Runs `f` on the state under the boundary's mutex; fatal once the state was taken.
  template <class F> decltype(auto) with_state(F &&f) {
    auto guard = state_.lock();
    check_present(*guard);
    return f(**guard);
  }
  bool consumed();

private:
  static void check_present(const std::optional<CallBoundaryState> &s);
  Mutex<std::optional<CallBoundaryState>> state_;
};

} // namespace torvane
