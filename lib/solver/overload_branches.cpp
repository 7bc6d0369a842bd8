// Overload branches of overloaded call arguments.
//
// An overloaded argument may fit its parameter through several overloads, each binding the
// call's variables differently; every fitting one is kept as a branch (a copy of the variable
// states it produced). At the end of the call the branches are pruned against the call's
// solutions, the survivors of all arguments are combined into rows (consistent assignments,
// at most 64), and the call's result can be computed once per row.

#include "lib/solver/solver.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"

namespace torvane {

namespace {

// An answer or an upper bound counts. A variable with lower bounds alone does not, nor does one
// that has no bounds at all.
bool informative_in_branch(const Variable &var) {
  if (var.is_answer()) return true;
  return var.has_bounds() && !var.bounds().upper.empty();
}

} // namespace

// Copies the root state of each listed variable into the branch, so later changes in the solver do
// not reach it. The variable lock is taken before the error table is read, and both are held until
// the copies are done.
OverloadBranch Solver::extract_overload_branch(size_t overload_index, std::span<const Var> vars,
                                               const SmallSet<Var> &argument_vars,
                                               const SmallSet<Var> &free_vars) {
  OverloadBranch b;
  b.overload_index = overload_index;
  b.argument_vars = argument_vars;
  auto guard = variables_.lock();
  auto errors = instantiation_errors_.read();
  for (Var v : vars) b.variables.insert(v, guard->root_variable(v));
  for (Var v : vars) {
    // Restricted to `vars`, so a free variable outside the call's list is not recorded.
    // `build_overload_rows` asks this set when a variable has no solved bounds.
    if (free_vars.contains(v)) b.free_vars.insert(v);
  }
  for (Var v : vars) {
    if (const auto *e = errors->get(v)) b.errors.push_back(*e);
  }
  return b;
}

// Gives none when no branch holds a solved variable, as there is nothing to compare. A single
// survivor has its checked states restored into the solver; several survivors are reported by
// index and nothing is restored.
std::optional<OverloadPruning>
Solver::prune_one_argument(const std::vector<OverloadBranch> &branches,
                           const SmallMap<Var, SolvedVarInfo> &solved, PairCheck check) {
  struct Item {
    Var v;
    const SolvedVarInfo *info;
  };
  std::vector<Item> items;
  // One branch holding the variable is enough to keep it as an item. A branch that lacks an item
  // is dropped later, when its pairs are built.
  for (const auto &[v, info] : solved) {
    bool held = false;
    for (const auto &b : branches) held = held || b.variables.contains_key(v);
    if (held) items.push_back(Item{v, &info});
  }
  if (items.empty()) return std::nullopt;

  // When every solution is Any, the solutions cannot tell several branches apart. A lone branch
  // still goes on to the check, so that its states can be restored.
  if (branches.size() > 1 &&
      std::all_of(items.begin(), items.end(), [](const Item &i) { return i.info->ty.is_any(); })) {
    return OverloadPruning{OverloadPruning::Kind::AllAny, {}, {}};
  }

  // The pairs of a branch; none when it lacks an item's variable.
  auto pairs_of = [&](const OverloadBranch &b,
                      bool materialized) -> std::optional<std::vector<std::pair<Type, Type>>> {
    // The smaller side stands first in each pair. With solution S, a lower bound int and an upper
    // bound object give (int, S) and (S, object).
    std::vector<std::pair<Type, Type>> pairs;
    for (const auto &item : items) {
      const Variable *var = b.variables.get(item.v);
      if (!var) return std::nullopt;
      const Type &s = item.info->ty;
      Type sm = materialized ? materialize(s) : s;
      auto clean = [&](const Type &bound) {
        // A bound that mentions a variable whose answer contains itself gets the solution in that
        // place. None means nothing was replaced, so the bound is used as it is.
        if (auto r = sanitize_self_referential_vars(bound, s)) return std::move(*r);
        return bound;
      };
      switch (var->kind()) {
      case Variable::Kind::Answer: {
        Type a = clean(var->answer());
        // Pairs in both directions ask for equality with the answer. In the strict pass the
        // materialized solution replaces S in the second pair alone.
        pairs.emplace_back(a, s);
        pairs.emplace_back(sm, a);
        break;
      }
      case Variable::Kind::Quantified:
      case Variable::Kind::Unwrap: {
        for (const auto &l : var->bounds().lower) pairs.emplace_back(clean(l), s);
        for (const auto &u : var->bounds().upper) pairs.emplace_back(sm, clean(u));
        if (var->is_quantified()) {
          const Restriction &r = var->quantified_param().restriction;
          if (r.kind() == Restriction::Kind::Bound) {
            pairs.emplace_back(s, r.bound_type());
          } else if (r.kind() == Restriction::Kind::Constraints) {
            // The constraints are joined into one union, so the solution has to fit the union as a
            // whole.
            pairs.emplace_back(s, torvane::unions(r.constraint_list(), heap_));
          }
        }
        break;
      }
      case Variable::Kind::PartialContained:
      case Variable::Kind::PartialQuantified:
      case Variable::Kind::Recursive:
        break;
      }
    }
    return pairs;
  };

  std::vector<std::pair<size_t, VarSnapshot>> survivors;
  for (const auto &b : branches) {
    auto pairs = pairs_of(b, false);
    if (!pairs) continue;
    auto states = check(*pairs);
    if (!states) continue;
    survivors.emplace_back(b.overload_index, std::move(*states));
    bool informative = false;
    for (const auto &[v, var] : b.variables) {
      // The branch fixes a variable of the argument that the call's solutions do not cover. Later
      // branches may fix it differently, so the search goes on.
      if (b.argument_vars.contains(v) && !solved.contains_key(v) && informative_in_branch(var)) {
        informative = true;
        break;
      }
    }
    if (informative) continue;
    auto strict = pairs_of(b, true);
    // The branch holds even for the materialized solution, so the branches after it are not tried.
    // The states from this second check are dropped; the survivor keeps those of the first.
    if (strict && check(*strict)) break;
  }

  OverloadPruning out;
  if (survivors.size() == 1) {
    restore_vars(std::move(survivors[0].second));
    out.kind = OverloadPruning::Kind::Survivors;
    out.survivors.insert(survivors[0].first);
    return out;
  }
  if (!survivors.empty()) {
    out.kind = OverloadPruning::Kind::Survivors;
    for (const auto &[i, _] : survivors) out.survivors.insert(i);
    return out;
  }
  out.kind = OverloadPruning::Kind::NoSurvivors;
  for (const auto &item : items) {
    Name name("unknown");
    if (item.info->name) {
      name = *item.info->name;
    } else {
      // Without a recorded name, the first branch that holds the variable decides. If its variable
      // has no parameter, the name stays "unknown".
      for (const auto &b : branches) {
        const Variable *var = b.variables.get(item.v);
        if (!var) continue;
        if (const Quantified *q = var->param()) name = q->name;
        break;
      }
    }
    out.constraints.push_back(OverloadSolvedConstraint{item.info->ty, std::move(name)});
  }
  // Sorting by name makes the order independent of the solution map; equal names keep the map's
  // order.
  std::stable_sort(out.constraints.begin(), out.constraints.end(),
                   [](const OverloadSolvedConstraint &a, const OverloadSolvedConstraint &b) {
                     return a.name.view() < b.name.view();
                   });
  return out;
}

OverloadRow Solver::build_overload_rows(const OverloadBranch &branch) const {
  OverloadRow row;
  for (const auto &[v, var] : branch.variables) {
    switch (var.kind()) {
    case Variable::Kind::Answer:
      row.insert(v, var.answer());
      break;
    case Variable::Kind::Quantified:
      // Solved bounds win. Failing that, a free variable stays a type parameter in the row, and
      // another variable becomes its gradual type.
      if (auto s = solve_bounds(var.bounds())) {
        row.insert(v, std::move(*s));
      } else if (branch.free_vars.contains(v)) {
        row.insert(v, Type::make<TypeKind::Quantified>(var.quantified_param()));
      } else {
        row.insert(v, gradual_type(var.quantified_param()));
      }
      break;
    case Variable::Kind::PartialQuantified:
      row.insert(v, gradual_type(var.quantified_param()));
      break;
    case Variable::Kind::PartialContained:
    case Variable::Kind::Recursive:
      row.insert(v, Type::any_implicit());
      break;
    case Variable::Kind::Unwrap:
      TORVANE_FATAL("an overload branch cannot bind an unwrap var");
    }
  }
  return row;
}

// Rows that hold no value for `v` are skipped rather than counted as unknown.
Type Solver::union_from_rows(const std::vector<OverloadRow> &rows, Var v) const {
  std::vector<Type> values;
  for (const auto &r : rows) {
    if (const Type *t = r.get(v)) values.push_back(*t);
  }
  return torvane::unions(std::move(values), heap_);
}

// Overwrites the state of each variable in the row with a final answer, under one lock for the
// whole row.
void Solver::answer_row(const OverloadRow &row) {
  auto guard = variables_.lock();
  for (const auto &[v, t] : row) guard->update(v, Variable::answer(t));
}

} // namespace torvane
