// Snapshots of variables around speculative checks.
//
// A snapshot saves, per variable, its own node, its root's state and its specialization
// error. Restoring puts the nodes back first (so links are as saved), then gives each saved
// variable's root its saved state. Variables created after the snapshot keep their nodes; a
// caller therefore names every variable an attempt may change (exact) or everything reachable
// from the types it works on.
//
// Lock order: the store's mutex, then the instantiation errors' lock (read for snapshots,
// write for restoring), both held for the whole operation.

#include "lib/solver/solver.h"
#include "types/visit.h"

namespace torvane {

SmallSet<Var> Solver::reachable_vars(Variables &variables, std::vector<Var> start) {
  SmallSet<Var> seen;
  while (!start.empty()) {
    Var v = start.back();
    start.pop_back();
    if (seen.insert(v)) continue;
    const VariableNode &node = variables.get_node(v);
    if (!node.is_root()) {
      start.push_back(node.link_target());
      continue;
    }
    node.variable().visit_vars([&](Var x) { start.push_back(x); });
  }
  return seen;
}

VarState Solver::snapshot_one_var(Variables &variables, const InstantiationErrors &errors, Var v) {
  VariableNode node = variables.get_node(v);
  Variable root = variables.root_variable(v);
  std::optional<TypeVarSpecializationError> error;
  if (const TypeVarSpecializationError *e = errors.get(v)) error = *e;
  return VarState{std::move(node), std::move(root), std::move(error)};
}

VarSnapshot Solver::snapshot_exact_vars(std::span<const Var> vars) {
  VarSnapshot out;
  if (vars.empty()) return out;
  auto guard = variables_.lock();
  auto errors = instantiation_errors_.read();
  out.reserve(vars.size());
  for (Var v : vars) out.emplace_back(v, snapshot_one_var(*guard, *errors, v));
  return out;
}

VarSnapshot Solver::snapshot_reachable_vars(std::span<const Type> types) {
  std::vector<Var> start;
  for (const auto &t : types) {
    for (Var v : collect_all_vars(t)) start.push_back(v);
  }
  VarSnapshot out;
  if (start.empty()) return out;
  auto guard = variables_.lock();
  auto errors = instantiation_errors_.read();
  SmallSet<Var> reach = reachable_vars(*guard, std::move(start));
  for (Var v : reach) out.emplace_back(v, snapshot_one_var(*guard, *errors, v));
  return out;
}

void Solver::restore_vars(VarSnapshot snapshot) {
  if (snapshot.empty()) return;
  auto guard = variables_.lock();
  auto errors = instantiation_errors_.write();
  for (auto &[v, state] : snapshot) guard->replace_node(v, state.node);
  for (auto &[v, state] : snapshot) {
    guard->update(v, std::move(state.root_variable));
    if (state.instantiation_error) {
      errors->insert(v, std::move(*state.instantiation_error));
    } else {
      errors->shift_remove(v);
    }
  }
}

bool Solver::has_new_instantiation_errors(const VarSnapshot &snapshot) const {
  if (snapshot.empty()) return false;
  auto errors = instantiation_errors_.read();
  for (const auto &[v, state] : snapshot) {
    if (!state.instantiation_error && errors->contains_key(v)) return true;
  }
  return false;
}

std::vector<std::pair<Type, std::vector<Var>>>
Solver::partial_sort_by_vars(std::vector<Type> types) {
  std::vector<std::pair<Type, std::vector<Var>>> none, compound, bare;
  for (auto &t : types) {
    std::vector<Var> vs;
    visit_type_variables(t, [&](const TypeVariable &tv) {
      if (tv.kind == TypeVariable::Kind::Var) vs.push_back(tv.var);
    });
    if (vs.empty()) {
      none.emplace_back(std::move(t), std::move(vs));
    } else if (t.is(TypeKind::Var)) {
      bare.emplace_back(std::move(t), std::move(vs));
    } else {
      compound.emplace_back(std::move(t), std::move(vs));
    }
  }
  for (auto &x : compound) none.push_back(std::move(x));
  for (auto &x : bare) none.push_back(std::move(x));
  return none;
}

} // namespace torvane
