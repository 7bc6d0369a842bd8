// Generic callables and bound methods.
//
// A generic function or callable fits want if some choice of its type parameters makes it
// fit: the parameters are instantiated with fresh variables, the body is compared with want,
// and the variables are finished at once, or, when the check is for an argument of a call
// under analysis, at the end of that call (so later arguments can still decide them).

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/visit.h"

namespace torvane {

// Replaces the type parameters of a generic callable with fresh solver variables, compares the
// resulting body with want, then settles those variables. Instantiation hands back the body with a
// handle on the variables, and is_subset_forall consumes both, passing the handle either to the
// solver at once or to the call's boundary. The active call context is shared state: a check swaps
// it, runs, and puts the old one back, so nested checks see the installed argument and later ones
// do not.
ForallInstantiation Subset::instantiate_fresh_forall(const ForallType &g, const Type &want) {
  Type body = Forallable(g.body).as_type();
  auto [vars, instantiated] =
      solver_->fresh_quantified(g.tparams->items(), std::move(body), solver_->uniques());
  ForallInstantiation out{std::nullopt, QuantifiedHandle{std::move(vars)}, std::move(instantiated)};
  if (const auto &site = active_call_context().argument_site) {
    ActiveArgument arg{*site, {}, active_call_context().polarity.value_or(Polarity::Positive)};
    // Want's variables join the fresh ones, because overload branches captured during the
    // comparison may bind either group.
    for (Var v : collect_maybe_placeholder_vars(want)) arg.vars.insert(v);
    for (Var v : out.vars.vars) arg.vars.insert(v);
    out.argument = std::move(arg);
  }
  return out;
}

ForallInstantiation Subset::instantiate_fresh_forall_function(const Forall<Function> &g,
                                                              const Type &want) {
  return instantiate_fresh_forall(ForallType{g.tparams, Forallable(g.body)}, want);
}

SubsetResult Subset::is_subset_forall(ForallInstantiation inst, const Type &want) {
  std::optional<CallContext> saved;
  if (inst.argument) {
    CallContext installed = active_call_context();
    installed.active_argument = std::move(inst.argument);
    saved = std::exchange(active_call_context_mut(), std::move(installed));
  }
  SubsetResult r = is_subset_eq(inst.instantiated, want);
  std::optional<ActiveArgument> taken;
  if (saved) {
    // The argument is taken out before the saved context overwrites it; its variables are still
    // needed to set the flags below.
    taken = std::move(active_call_context_mut().active_argument);
    if (!taken) TORVANE_FATAL("Active witness should still be present");
    active_call_context_mut() = std::move(*saved);
  }
  if (active_call_context().polarity) {
    CallBoundary *boundary = active_call_context().boundary;
    if (r.is_ok() && taken) {
      SmallSet<Var> params;
      if (auto p = subset_want_parameter_vars(want)) {
        params = std::move(*p);
      } else {
        for (Var v : collect_all_vars(want)) params.insert(v);
      }
      SmallSet<Var> free = params;
      {
        // Reachability works on root variables under the lock. The enclosing block releases the
        // lock before the boundary's state is touched.
        auto vars = solver_->lock_variables();
        SmallSet<Var> reach =
            Solver::reachable_vars(*vars, std::vector<Var>(params.begin(), params.end()));
        for (Var v : inst.vars.vars) {
          if (reach.contains(vars->get_root(v))) free.insert(v);
        }
      }
      if (boundary) {
        boundary->with_state([&](CallBoundaryState &s) {
          for (Var v : taken->vars) {
            bool &flag = s.captures.free_quantified.entry(v).or_insert(false);
            // A flag can only turn from false to true, so a later check cannot undo what an
            // earlier one found for the same variable.
            flag = flag || free.contains(v);
          }
        });
      }
    }
    if (boundary) {
      boundary->defer_quantified(std::move(inst.vars));
      return r;
    }
  }
  // Finishing comes before the test of r so that the handle is consumed on failure too. The
  // comparison's own reason then wins over specialization errors.
  std::vector<TypeVarSpecializationError> errors =
      solver_->finish_quantified(std::move(inst.vars), solver_->settings().infer_with_first_use);
  if (r.is_err()) return r;
  if (!errors.empty())
    return SubsetResult::fail(SubsetError::type_var_specialization(std::move(errors)));
  return SubsetResult::ok();
}

std::optional<Type> Subset::bind_boundmethod(const BoundMethod &bm) {
  // Only the argument site and the boundary carry over. The caller's polarity and active argument
  // belong to its own comparison, not to the checks that binding the receiver makes.
  CallContext neutral;
  neutral.argument_site = active_call_context().argument_site;
  neutral.boundary = active_call_context().boundary;
  CallContext saved = std::exchange(active_call_context_mut(), std::move(neutral));
  std::optional<Type> out = answers().bind_boundmethod(
      bm, [this](const Type &a, const Type &b) { return is_subset_eq(a, b).is_ok(); });
  active_call_context_mut() = std::move(saved);
  return out;
}

} // namespace torvane
