// Pinning and sanitising leftover variables.
//
// An answer stored for a key must not carry open variables: another key or module would see an
// unknown that can still change. Sanitising pins every variable reachable from the answer (an
// open one gets its final value; a guess is returned as a `PinError` for the caller to report)
// and forces it. An answer marked sanitised is not walked again, so storing answer after answer
// does not repeat the work for the variables they share.

#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/solver.h"
#include "types/simplify.h"
#include "types/visit.h"

namespace torvane {

std::optional<PinError> Solver::pin_placeholder_type(Var v) {
  auto guard = variables_.lock();
  Variable &var = guard->root_variable_mut(v);
  switch (var.kind()) {
  case Variable::Kind::PartialContained: {
    TextRange range = var.range();
    var = Variable::answer(Type::any_implicit());
    return PinError{PinError::Kind::EmptyContainer, range, std::nullopt};
  }
  case Variable::Kind::PartialQuantified:
    var = Variable::answer(shape::quantified_gradual_type(var.quantified_param()));
    return std::nullopt;
  case Variable::Kind::Quantified: {
    Quantified q = var.quantified_param();
    var = Variable::answer(shape::quantified_gradual_type(q));
    return PinError{PinError::Kind::UnfinishedQuantified, {}, std::move(q)};
  }
  case Variable::Kind::Unwrap: {
    std::optional<Type> s = solve_bounds(std::move(var.bounds_mut()));
    var = Variable::answer(s ? std::move(*s) : Type::any_implicit());
    return std::nullopt;
  }
  case Variable::Kind::Recursive:
  case Variable::Kind::Answer:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad variable kind");
}

std::vector<PinError> Solver::sanitize_vars(std::vector<Var> vars) {
  std::vector<PinError> errors;
  SmallSet<Var> seen;
  std::vector<Var> done;
  while (!vars.empty()) {
    Var v = vars.back();
    vars.pop_back();
    if (seen.insert(v)) continue;
    {
      auto guard = variables_.lock();
      const Variable &var = guard->root_variable(v);
      if (var.is_answer() && var.sanitized()) continue;
    }
    if (auto e = pin_placeholder_type(v)) errors.push_back(std::move(*e));
    Type solution = force_var(v);
    if (solution.is(TypeKind::Var)) {
      vars.push_back(solution.var_value());
    } else {
      for (Var inner : collect_all_vars(solution)) vars.push_back(inner);
    }
    done.push_back(v);
  }
  auto guard = variables_.lock();
  for (Var v : done) {
    Variable &var = guard->root_variable_mut(v);
    if (var.is_answer()) var.set_sanitized();
  }
  return errors;
}

Type Solver::record_recursive(Var v, Type t) {
  auto guard = variables_.lock();
  {
    const Variable &var = guard->root_variable(v);
    if (var.is_answer()) return var.answer();
  }
  std::vector<Type> members;
  Recurser recurser;
  auto flatten = [&](auto &self, const Type &x) -> void {
    if (const Union *u = x.get_if<TypeKind::Union>()) {
      for (const auto &m : u->members) self(self, m);
      return;
    }
    if (x.is(TypeKind::Var)) {
      Var xv = x.var_value();
      const Variable &xvar = guard->root_variable(xv);
      if (xvar.is_answer()) {
        // Met again inside its own final type: a ring of final types, which adds nothing.
        auto entered = guard->recurse(xv, recurser);
        if (!entered) return;
        Type solution = xvar.answer();
        self(self, solution);
        return;
      }
    }
    members.push_back(x);
  };
  flatten(flatten, t);
  std::erase(members, Type::var(v));
  Type result = torvane::unions(std::move(members), heap_);
  guard->update(v, Variable::answer(result));
  return result;
}

std::optional<Type> Solver::sanitize_self_referential_vars(const Type &t, const Type &replacement) {
  std::vector<Var> listed;
  visit_type_variables(t, [&](const TypeVariable &tv) {
    if (tv.kind == TypeVariable::Kind::Var) listed.push_back(tv.var);
  });
  if (listed.empty()) return std::nullopt;
  SmallSet<Var> kept;
  {
    auto guard = variables_.lock();
    for (Var v : listed) {
      const Variable &var = guard->root_variable(v);
      if (!var.is_answer()) continue;
      bool self_ref = false;
      for (Var inner : collect_all_vars(var.answer())) self_ref = self_ref || inner == v;
      if (self_ref) kept.insert(v);
    }
  }
  if (kept.empty()) return std::nullopt;
  Type out = t;
  transform_mut(out, [&](Type &n) {
    if (n.is(TypeKind::Var) && kept.contains(n.var_value())) n = replacement;
  });
  return out;
}

void Solver::erase_unsolved_variables(Type &t) {
  // Only unions with a variable member change; most types hold no variable at all, and the
  // read-only search spares them the rewriting walk.
  if (!holds_var(t)) return;
  transform_mut(t, [&](Type &n) {
    const Union *u = n.get_if<TypeKind::Union>();
    if (!u) return;
    std::vector<bool> open(u->members.size(), false);
    size_t count = 0;
    for (size_t i = 0; i < u->members.size(); ++i) {
      const Type &m = u->members[i];
      if (!m.is(TypeKind::Var)) continue;
      auto guard = variables_.lock();
      const Variable &var = guard->root_variable(m.var_value());
      if (var.kind() == Variable::Kind::PartialQuantified && !var.quantified_param().default_ty) {
        open[i] = true;
        ++count;
      }
    }
    if (count == 0 || count == u->members.size()) return;
    Union &mu = n.get_mut<TypeKind::Union>();
    for (size_t i = 0; i < mu.members.size(); ++i) {
      if (open[i]) mu.members[i] = Type::never();
    }
  });
}

} // namespace torvane
