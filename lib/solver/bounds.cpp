// Bounds of unsolved variables.
//
// A Quantified or Unwrap variable collects lower bounds (types assignable to it) and upper
// bounds (types it must be assignable to) instead of taking the first type it meets. Each new
// bound is checked against the join of the other side, so a contradiction is reported where it
// arises; and each side is kept short: a new bound comparable with the side's first entry
// replaces it (lower: the wider wins, upper: the narrower) or is dropped. Solving joins a
// side; lower bounds win, upper bounds decide only when the lower side is empty or Any.
//
// NOTE: the checks run without the solver lock (they may bound or solve other variables, or
// this one); the variable is looked up again before the entry is written.

#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/solver.h"
#include "types/normalize.h"
#include "types/simplify.h"

namespace torvane {

namespace {

bool awaits_finalization(const Type &t) {
  const Quantified *q = t.get_if<TypeKind::Quantified>();
  return q && q->needs_finalization;
}

bool uninformative(const Type &t) { return t.is_any() || awaits_finalization(t); }

template <class P> void remove_if(std::vector<Type> &v, P &&p) {
  std::erase_if(v, std::forward<P>(p));
}

} // namespace

SubsetResult Solver::add_var_bound(Var v, Type bound, bool is_upper,
                                   FunctionRef<SubsetResult(const Type &, const Type &)> check) {
  std::optional<Type> first;
  std::vector<Type> other_side;
  bool precheck_failed = false;
  bool is_intvar = false;
  {
    auto guard = variables_.lock();
    const Variable &var = guard->root_variable(v);
    if (!var.has_bounds()) return SubsetResult::ok();
    const Bounds &b = var.bounds();
    const std::vector<Type> &same = is_upper ? b.upper : b.lower;
    if (var.is_quantified()) {
      const Quantified &q = var.quantified_param();
      switch (q.kind) {
      case QuantifiedKind::TypeVarTuple:
        if (const Tuple *t = bound.get_if<TypeKind::Tuple>(); t && t->is_concrete()) {
          for (const auto &e : same) {
            const Tuple *et = e.get_if<TypeKind::Tuple>();
            if (et && et->is_concrete()) {
              precheck_failed = et->elements().size() != t->elements().size();
              break;
            }
          }
        }
        break;
      case QuantifiedKind::IntVar:
        is_intvar = true;
        precheck_failed = !shape::type_as_intvar_solution(bound).has_value();
        break;
      case QuantifiedKind::TypeVar:
      case QuantifiedKind::ParamSpec:
        break;
      }
    }
    if (!same.empty()) first = same.front();
    other_side = is_upper ? b.lower : b.upper;
  }

  std::optional<Type> joined_other;
  if (!awaits_finalization(bound)) {
    remove_if(other_side, awaits_finalization);
    if (other_side.size() == 1) {
      joined_other = std::move(other_side[0]);
    } else if (other_side.size() > 1) {
      joined_other = torvane::unions(std::move(other_side), heap_);
    }
  }

  SubsetResult result = SubsetResult::ok();
  std::optional<Type> entry;
  bool replace = false;
  if (precheck_failed) {
    result = SubsetResult::other();
    entry = Type::any_error();
  } else if (SubsetResult r = !joined_other ? SubsetResult::ok()
                              : is_upper    ? check(*joined_other, bound)
                                            : check(bound, *joined_other);
             r.is_err()) {
    result = std::move(r);
    entry = Type::any_error();
  } else {
    Type x = std::move(bound);
    if (is_intvar) {
      auto s = shape::type_as_intvar_solution(x);
      if (!s) TORVANE_FATAL("successful IntVar bound check must normalize");
      x = std::move(*s);
    }
    if (!first) {
      entry = std::move(x);
    } else {
      const Type &e = *first;
      bool shapes = settings_.tensor_shapes_available;
      auto opaque = [&](const Type &t) {
        return t.is_any() || may_contain_placeholder_var(t) ||
               (shapes && shape::is_vague_dimension(t));
      };
      if (opaque(e) || opaque(x)) {
        (void)check(x, e);
        entry = std::move(x);
      } else if (check(materialize(x), e).is_ok()) {
        // x is narrower: an upper side keeps it, a lower side keeps e.
        if (is_upper) {
          entry = std::move(x);
          replace = true;
        }
      } else if (check(materialize(e), x).is_ok()) {
        if (!is_upper) {
          entry = std::move(x);
          replace = true;
        }
      } else {
        entry = std::move(x);
      }
    }
  }

  if (entry) {
    auto guard = variables_.lock();
    Variable &var = guard->root_variable_mut(v);
    if (var.has_bounds()) {
      std::vector<Type> &side = is_upper ? var.bounds_mut().upper : var.bounds_mut().lower;
      if (replace && !side.empty()) {
        side[0] = std::move(*entry);
      } else {
        side.push_back(std::move(*entry));
      }
    }
  }
  return result;
}

std::optional<Type> Solver::solve_bounds(Bounds bounds) const {
  auto informative = [](const Type &t) { return !uninformative(t); };
  bool any_informative = std::any_of(bounds.lower.begin(), bounds.lower.end(), informative) ||
                         std::any_of(bounds.upper.begin(), bounds.upper.end(), informative);
  if (any_informative) {
    remove_if(bounds.lower, awaits_finalization);
    remove_if(bounds.upper, awaits_finalization);
  }
  std::optional<Type> lower = solve_one_bounds(std::move(bounds.lower));
  if (lower && !lower->is_any()) return lower;
  std::optional<Type> upper = solve_one_bounds(std::move(bounds.upper));
  if (!upper) return lower;
  return upper;
}

std::optional<Type> Solver::solve_one_bounds(std::vector<Type> types) const {
  if (types.empty()) return std::nullopt;
  if (std::any_of(types.begin(), types.end(), [](const Type &t) { return !uninformative(t); })) {
    remove_if(types, uninformative);
  }
  if (settings_.tensor_shapes_available) {
    auto vague = [](const Type &t) { return t.is_any() || shape::is_vague_dimension(t); };
    if (std::any_of(types.begin(), types.end(), [&](const Type &t) { return !vague(t); })) {
      remove_if(types, shape::is_vague_dimension);
    }
  }
  if (std::any_of(types.begin(), types.end(), [](const Type &t) { return !t.is_any(); })) {
    remove_if(types, [](const Type &t) { return t.is_any(); });
  }
  return torvane::unions(std::move(types), heap_);
}

std::optional<Type> Solver::get_current_bound(std::vector<Type> types) const {
  if (types.empty()) return std::nullopt;
  return torvane::unions(std::move(types), heap_);
}

std::optional<Type> Solver::unconstrained_typevar_bound(Var v) {
  auto guard = variables_.lock();
  const Variable &var = guard->root_variable(v);
  if (!var.is_quantified() || !var.bounds().empty()) return std::nullopt;
  const Restriction &r = var.quantified_param().restriction;
  if (r.kind() != Restriction::Kind::Bound) return std::nullopt;
  return r.bound_type();
}

void Solver::set_typevar_bound(Var v, Type bound) {
  auto guard = variables_.lock();
  Variable &var = guard->root_variable_mut(v);
  if (!var.is_quantified()) {
    TORVANE_FATAL("only an unconstrained type variable has its bound replaced");
  }
  var.quantified_param_mut().restriction = Restriction::bound(std::move(bound));
}

} // namespace torvane
