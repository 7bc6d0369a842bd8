// Call contexts, call boundaries and argument captures; the finishing of a return type.
//
// A boundary's mutex and the solver's mutex are never held together: each operation here
// takes one of them for its copy or append alone.

#include "lib/solver/call_context.h"
#include "lib/solver/solver.h"
#include "types/boundary.h"

#include <exception>

namespace torvane {

namespace {
[[noreturn]] void consumed_boundary() {
  TORVANE_FATAL("a borrowed call boundary cannot have been consumed");
}
} // namespace

CallContext CallContext::with_swapped_polarity() const {
  CallContext out = *this;
  if (out.polarity) out.polarity = swap_polarity(*out.polarity);
  return out;
}

// The set is built under the boundary's mutex and returned by value, so the caller holds no lock
// when it goes on to use the solver. An entry flagged false is skipped: {v1: true, v2: false}
// gives {v1}.
SmallSet<Var> CallContext::free_quantified_vars_in_call() const {
  SmallSet<Var> out;
  if (!boundary) return out;
  boundary->with_state([&](CallBoundaryState &s) {
    for (const auto &[v, free] : s.captures.free_quantified) {
      if (free) out.insert(v);
    }
  });
  return out;
}

void CallContext::record_overload_branches(std::vector<OverloadBranch> branches) const {
  // Tested ahead of the boundary, so a missing active argument is fatal even where the branches
  // would be dropped.
  if (!active_argument) TORVANE_FATAL("recording overload branches requires an active argument");
  if (!boundary) return;
  ArgumentKey key = active_argument->key;
  boundary->with_state(
      [&](CallBoundaryState &s) { s.captures.branches.insert(key, std::move(branches)); });
}

SmallSet<Var> ArgumentCaptures::captured_vars() const {
  SmallSet<Var> out;
  for (const auto &[key, list] : branches) {
    for (const auto &b : list) {
      for (const auto &[v, _] : b.variables) out.insert(v);
    }
  }
  for (const auto &[v, _] : free_quantified) out.insert(v);
  return out;
}

CallBoundary::CallBoundary() : state_(std::optional<CallBoundaryState>(CallBoundaryState{})) {}

CallBoundary::~CallBoundary() {
  // A destructor has sole access, hence no lock. While an exception unwinds the thread, the call
  // cannot reach its finish, so a state still present is accepted then.
  if (state_.get_mut().has_value() && std::uncaught_exceptions() == 0) {
    TORVANE_FATAL("CallBoundary dropped without being consumed");
  }
}

void CallBoundary::check_present(const std::optional<CallBoundaryState> &s) {
  if (!s) consumed_boundary();
}

// An empty handle returns before the state is looked at, so it is accepted even after the boundary
// was consumed.
void CallBoundary::defer_quantified(QuantifiedHandle handle) {
  if (handle.empty()) return;
  with_state([&](CallBoundaryState &s) { s.deferred.push_back(std::move(handle)); });
}

CallBoundaryState CallBoundary::take_state() {
  auto guard = state_.lock();
  if (!*guard) TORVANE_FATAL("a call boundary can only be consumed once");
  CallBoundaryState out = std::move(**guard);
  // Moving the value out leaves the optional engaged. The reset is what marks the boundary
  // consumed; without it a second take would succeed with a moved-from state and the destructor
  // would be fatal.
  guard->reset();
  return out;
}

bool CallBoundary::consumed() { return !state_.lock()->has_value(); }

std::vector<Var> Solver::unsolved_argument_vars(const ActiveArgument &arg) {
  std::vector<Var> out;
  auto guard = variables_.lock();
  for (Var v : arg.vars) {
    // The root decides, but the argument's own variable is returned: two unified variables that
    // are still unsolved both appear.
    if (guard->root_variable(v).is_quantified()) out.push_back(v);
  }
  return out;
}

// Each step rewrites `t` in place and works on what the step before left. Erasing comes after both
// finalizing steps, since it removes the variables they might still need, and simplifying comes
// last to tidy the types that were put in.
std::pair<Type, std::vector<ShapeError>> Solver::for_return_boundary(Type t) {
  Recurser recurser;
  resolve_vars_with_limit(t, 20, ExpansionMode::Expand, recurser);
  finalize_exposed_free_quantifieds_mut(t);
  std::vector<ShapeError> errors = finalize_type_level_dsl_at_boundary(t);
  erase_unsolved_variables(t);
  simplify_mut(t);
  return {std::move(t), std::move(errors)};
}

} // namespace torvane
