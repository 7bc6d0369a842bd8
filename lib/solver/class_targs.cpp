// Class type arguments and the binding of generic methods.
//
// A generic class referenced without type arguments carries its own parameters as arguments.
// Constructing it (or using it as a call target) freshens those arguments into variables,
// lets the argument checks bound them, and then either solves them, turns the untouched ones
// back into the class's parameters, or (where nothing fixes them) replaces them by defaults.

#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/solver.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

namespace {

// True for an argument that is still the parameter itself: the T of a bare `C[T]`, but not the int
// of `C[int]`.
bool is_own_param(const Type &arg, const Quantified &param) {
  const Quantified *q = arg.get_if<TypeKind::Quantified>();
  return q && *q == param;
}

} // namespace

// Replaces each argument that is still its own parameter by a new variable, and leaves the others:
// `C[T, int]` becomes `C[v, int]` with the handle {v}. The caller has to finish the returned
// handle.
QuantifiedHandle Solver::freshen_class_targs(TArgs &targs, UniqueFactory &uniques) {
  QuantifiedHandle handle;
  if (targs.empty()) return handle;
  // Look before writing: an argument list without own parameters is not copied.
  bool any = false;
  {
    const TParams &ps = *targs.tparams();
    auto args = targs.args();
    for (size_t i = 0; i < ps.size() && i < args.size(); ++i)
      any = any || is_own_param(args[i], ps[i]);
  }
  if (!any) return handle;
  auto [ps, args] = targs.split_mut();
  auto guard = variables_.lock();
  for (size_t i = 0; i < ps.size() && i < args.size(); ++i) {
    if (!is_own_param(args[i], ps[i])) continue;
    Var v{uniques.fresh()};
    args[i] = Type::var(v);
    guard->insert_fresh(v, Variable::quantified(ps[i]));
    handle.vars.push_back(v);
  }
  return handle;
}

// Settles the arguments after the checks ran. A variable without bounds turns back into its
// parameter, unless it is captured; one with bounds is solved, and the argument keeps pointing at
// it.
void Solver::generalize_class_targs_impl(TArgs &targs, const SmallSet<Var> &captured,
                                         bool with_restrictions) {
  if (targs.empty()) return;
  auto [ps, args] = targs.split_mut();
  // Expansion comes before the lock is taken and shows which arguments are still variables; the
  // loop below passes over everything else.
  for (auto &a : args) expand_mut(a);
  auto guard = variables_.lock();
  for (size_t i = 0; i < ps.size() && i < args.size(); ++i) {
    if (!args[i].is(TypeKind::Var)) continue;
    Var v = args[i].var_value();
    Variable &var = guard->root_variable_mut(v);
    // After a unification the root may stand for another parameter, or be solved already. Such an
    // argument is left as it is.
    if (!var.is_quantified() || !(var.quantified_param() == ps[i])) continue;
    if (var.bounds().empty()) {
      if (!captured.contains(v)) args[i] = Type::make<TypeKind::Quantified>(ps[i]);
      continue;
    }
    // Solving consumes the bounds, so they are moved out first. It reads no variable from the
    // store and can run under the lock.
    Bounds b = std::move(var.bounds_mut());
    var.bounds_mut() = Bounds{};
    std::optional<Type> s = solve_bounds(std::move(b));
    Type solution = s ? std::move(*s) : shape::quantified_gradual_type(var.quantified_param());
    std::optional<RestrictedAnswer> record;
    if (with_restrictions && ps[i].restriction.is_restricted()) {
      record = RestrictedAnswer{ps[i], std::nullopt};
    }
    // The answer goes into the root, so every variable unified with this one gets the same
    // solution. This overwrites the parameter that the fallback above reads, hence it comes last.
    var = Variable::answer(std::move(solution), std::move(record));
  }
}

// Fills the arguments that are still parameters, from left to right, because a default may refer
// to earlier parameters whose arguments must be final by then.
void Solver::finish_class_targs(TArgs &targs, UniqueFactory &uniques) {
  if (targs.empty()) return;
  auto split = targs.split_mut();
  const TParams &ps = split.first;
  std::span<Type> args = split.second;
  TORVANE_CHECK(args.size() >= ps.size(), "class type arguments shorter than its parameters");
  for (size_t i = 0; i < ps.size(); ++i) {
    const Quantified &p = ps[i];
    if (!is_own_param(args[i], p)) continue;
    if (p.default_ty) {
      Type d = *p.default_ty;
      if (i > 0) {
        // For parameters `[T, U = list[T]]` and arguments `[int, U]`, i is 1 and T is replaced by
        // args[0], which gives `list[int]`. Only parameters before i are looked up; others stay in
        // the default.
        subst_mut_fn(d, [&](const Quantified &q) -> std::optional<Type> {
          for (size_t j = 0; j < i; ++j) {
            if (ps[j] == q) return args[j];
          }
          return std::nullopt;
        });
      }
      args[i] = std::move(d);
    } else if (settings_.infer_with_first_use) {
      // No handle is returned for this variable: it outlives this step as a partial one instead of
      // being finished with a call.
      Var v{uniques.fresh()};
      variables_.lock()->insert_fresh(v, Variable::partial_quantified(p));
      args[i] = Type::var(v);
    } else {
      args[i] = shape::quantified_gradual_type(p);
    }
  }
}

// Binds a receiver to a generic method by solving just the type parameters its self annotation
// mentions. For `self: Box[T], x: U`, T becomes a variable and U stays generic in the result.
Callable Solver::instantiate_callable_self(const TParams &tparams, const Type &obj,
                                           const Type &self_param, Callable f,
                                           UniqueFactory &uniques,
                                           FunctionRef<void(const Type &, const Type &)> check) {
  std::vector<Quantified> used;
  for_each_quantified(self_param, [&](const Quantified &q) {
    for (const auto &p : tparams) {
      // A parameter mentioned twice is taken once, so both places share one variable.
      if (p == q && std::find(used.begin(), used.end(), q) == used.end()) {
        used.push_back(q);
        break;
      }
    }
  });
  // Nothing in the annotation depends on the receiver's type, so `check` is not called here.
  if (used.empty()) return f;
  std::vector<Var> vars = fresh_quantified_vars(used, uniques);
  auto map = [&](const Quantified &q) -> std::optional<Type> {
    for (size_t i = 0; i < used.size(); ++i) {
      if (used[i] == q) return Type::var(vars[i]);
    }
    return std::nullopt;
  };
  Type self_inst = self_param;
  subst_mut_fn(self_inst, map);
  f.recurse_mut([&](Type &t) { subst_mut_fn(t, map); });
  // The annotation and the callable were rewritten with the same variables, so bounds that this
  // check adds for the receiver also reach the parameters and return type of `f`.
  check(obj, self_inst);
  // The variables are finished here and not deferred to a call's end. With no captures there are
  // no overload branches to reconcile.
  ArgumentCaptures none;
  auto no_check = [](const std::vector<std::pair<Type, Type>> &) -> std::optional<VarSnapshot> {
    return VarSnapshot{};
  };
  (void)finish_quantified_with_captures(std::move(vars), false, no_check, none);
  return f;
}

} // namespace torvane
