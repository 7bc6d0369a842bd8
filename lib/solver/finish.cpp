// Finishing quantified variables at a call boundary.
//
// When a call's arguments are checked, the variables instantiating the callee's type
// parameters carry bounds. Finishing solves each from its bounds; a variable that cannot be
// solved gets, in this order of preference: Never when only an argument without a fitting
// overload could have decided it; the union of its values in the overload rows; its own type
// parameter when a generic argument left it free in the call; its default or gradual form; or,
// under first-use inference, stays open as a partial variable. The specialization errors
// recorded against the variables are gathered for the caller to report.
//
// Steps that run assignability checks (the overload steps) run without the solver lock; the
// others take it once each.

#include "lib/solver/shapes/shape_hooks.h"
#include "lib/solver/solver.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"

namespace torvane {

namespace {

constexpr size_t kMaxOverloadRows = 64;

const std::vector<OverloadBranch> *kept_branches(const std::vector<OverloadBranch> &all,
                                                 const OverloadPruning *pruning,
                                                 std::vector<OverloadBranch> &scratch) {
  if (!pruning || pruning->kind == OverloadPruning::Kind::AllAny) return &all;
  scratch.clear();
  if (pruning->kind == OverloadPruning::Kind::NoSurvivors) return &scratch;
  for (const auto &b : all) {
    if (pruning->survivors.contains(b.overload_index)) scratch.push_back(b);
  }
  return &scratch;
}

} // namespace

std::vector<TypeVarSpecializationError> Solver::finish_quantified(QuantifiedHandle handle,
                                                                  bool infer_with_first_use) {
  if (handle.empty()) return {};
  ArgumentCaptures none;
  auto no_check = [](const std::vector<std::pair<Type, Type>> &) -> std::optional<VarSnapshot> {
    return VarSnapshot{};
  };
  return finish_quantified_with_captures(std::move(handle.vars), infer_with_first_use, no_check,
                                         none)
      .errors;
}

FinishResult Solver::finish_quantified_with_captures(std::vector<Var> vars,
                                                     bool infer_with_first_use, PairCheck check,
                                                     ArgumentCaptures &captures) {
  FinishResult result;
  bool has_captures = !captures.branches.empty();
  SmallMap<Var, Name> names;

  // 1. Bounds pass.
  {
    auto guard = variables_.lock();
    auto errors = instantiation_errors_.read();
    for (Var v : vars) {
      Variable &var = guard->root_variable_mut(v);
      if (var.is_answer()) {
        if (const auto *e = errors->get(v)) result.errors.push_back(*e);
        if (var.restricted()) {
          std::optional<RestrictedAnswer> record = std::move(var.restricted_mut());
          var.restricted_mut().reset();
          if (record->error) result.errors.push_back(std::move(*record->error));
        }
      } else if (var.is_quantified()) {
        if (const auto *e = errors->get(v)) result.errors.push_back(*e);
        if (auto s = solve_bounds(var.bounds())) {
          if (has_captures) names.insert(v, var.quantified_param().name);
          var = Variable::answer(std::move(*s));
        }
      }
    }
  }

  SmallMap<ArgumentKey, OverloadPruning> prunings;
  SmallSet<Var> gave_up;
  std::vector<OverloadRow> rows;
  bool any_no_survivors = false;
  bool any_all_any = false;
  if (has_captures) {
    // 2. The solved variables.
    SmallMap<Var, SolvedVarInfo> solved;
    {
      auto guard = variables_.lock();
      for (Var v : vars) {
        const Variable &var = guard->root_variable(v);
        if (!var.is_answer()) continue;
        std::optional<Name> name;
        if (const Name *n = names.get(v)) name = *n;
        solved.insert(v, SolvedVarInfo{var.answer(), std::move(name)});
      }
    }
    // 3. Pruning.
    for (const auto &[key, branches] : captures.branches) {
      if (auto p = prune_one_argument(branches, solved, check)) {
        any_no_survivors = any_no_survivors || p->kind == OverloadPruning::Kind::NoSurvivors;
        any_all_any = any_all_any || p->kind == OverloadPruning::Kind::AllAny;
        prunings.insert(key, std::move(*p));
      }
    }
    // 4. Update of the captured branches.
    for (auto &[key, branches] : captures.branches) {
      for (auto &b : branches) {
        for (auto &[v, var] : b.variables) {
          const SolvedVarInfo *s = solved.get(v);
          if (!s) continue;
          switch (var.kind()) {
          case Variable::Kind::PartialContained:
          case Variable::Kind::Recursive:
            var = Variable::answer(s->ty);
            break;
          case Variable::Kind::PartialQuantified:
            var = Variable::answer(var.quantified_param().kind == QuantifiedKind::IntVar
                                       ? normalize_answer_for_kind(QuantifiedKind::IntVar, s->ty)
                                       : s->ty);
            break;
          case Variable::Kind::Quantified:
          case Variable::Kind::Unwrap:
          case Variable::Kind::Answer:
            break;
          }
        }
      }
    }
    // 5. Rows.
    if (!any_no_survivors) {
      rows.emplace_back();
      std::vector<OverloadBranch> scratch;
      for (const auto &[key, branches] : captures.branches) {
        const auto *kept = kept_branches(branches, prunings.get(key), scratch);
        std::vector<OverloadRow> candidates;
        for (const auto &b : *kept) candidates.push_back(build_overload_rows(b));
        size_t product = 0;
        if (__builtin_mul_overflow(rows.size(), candidates.size(), &product) ||
            product > kMaxOverloadRows) {
          rows.clear();
          gave_up = captures.captured_vars();
          break;
        }
        if (product == 0) {
          rows.clear();
          break;
        }
        std::vector<OverloadRow> merged;
        for (const auto &r : rows) {
          for (const auto &c : candidates) {
            bool consistent = true;
            for (const auto &[v, t] : c) {
              const Type *mine = r.get(v);
              if (mine && !(*mine == t)) {
                consistent = false;
                break;
              }
            }
            if (!consistent) continue;
            OverloadRow m = r;
            for (const auto &[v, t] : c) m.insert(v, t);
            merged.push_back(std::move(m));
          }
        }
        rows = std::move(merged);
        if (rows.empty()) break;
      }
    }
    // 6. Errors of the surviving branches, then one per argument without survivors.
    std::vector<OverloadBranch> scratch;
    for (const auto &[key, branches] : captures.branches) {
      const auto *kept = kept_branches(branches, prunings.get(key), scratch);
      for (const auto &b : *kept) {
        for (const auto &e : b.errors) result.errors.push_back(e);
      }
    }
    for (const auto &[key, p] : prunings) {
      if (p.kind != OverloadPruning::Kind::NoSurvivors) continue;
      std::vector<std::pair<Name, Type>> pairs;
      for (const auto &c : p.constraints) pairs.emplace_back(c.name, c.ty);
      result.errors.push_back(TypeVarSpecializationError::overload_incompatible(std::move(pairs)));
    }
  }

  // 7. Free-in-call flags.
  SmallMap<Var, bool> free_flags;
  if (!captures.free_quantified.empty()) {
    auto guard = variables_.lock();
    for (Var v : vars) {
      Var root = guard->get_root(v);
      std::optional<bool> flag;
      for (const auto &[w, f] : captures.free_quantified) {
        if (guard->get_root(w) == root) flag = flag.value_or(false) || f;
      }
      if (flag) free_flags.insert(v, *flag);
    }
  }

  // 8. Default pass.
  SmallSet<Var> row_solved;
  {
    auto in_rows = [&](Var v) {
      for (const auto &r : rows) {
        if (r.contains_key(v)) return true;
      }
      return false;
    };
    auto in_no_survivor_branch = [&](Var v) {
      for (const auto &[key, p] : prunings) {
        if (p.kind != OverloadPruning::Kind::NoSurvivors) continue;
        for (const auto &b : *captures.branches.get(key)) {
          if (b.variables.contains_key(v)) return true;
        }
      }
      return false;
    };
    auto guard = variables_.lock();
    for (Var v : vars) {
      Variable &var = guard->root_variable_mut(v);
      if (!var.is_quantified()) continue;
      const Quantified q = var.quantified_param();
      std::optional<Type> out = solve_bounds(var.bounds());
      if (!out) {
        const bool *flag = free_flags.get(v);
        if (in_no_survivor_branch(v)) {
          out = Type::never(NeverStyle::Never);
        } else if (in_rows(v)) {
          row_solved.insert(v);
          out = union_from_rows(rows, v);
        } else if (flag) {
          if (*flag) {
            // Free in the call, the parameter stays generic: the callable of the result that
            // mentions it in its parameters declares it as it leaves the call.
            Quantified free = q;
            free.needs_finalization = true;
            out = Type::make<TypeKind::Quantified>(std::move(free));
          } else {
            out = gradual_type(q);
          }
        } else if (gave_up.contains(v)) {
          out = gradual_type(q);
        } else if (infer_with_first_use && !q.default_ty) {
          var = Variable::partial_quantified(q);
          continue;
        } else if (q.default_ty) {
          result.defaulted.insert(q);
          out = gradual_type(q);
        } else {
          out = shape::quantified_gradual_type(q);
        }
      }
      var = Variable::answer(std::move(*out));
    }
  }

  // 9, 10. Trimmed rows and the flag.
  for (auto &r : rows) r.retain([&](const Var &v, const Type &) { return row_solved.contains(v); });
  result.table.all_any_kept = !rows.empty() && any_all_any;
  result.table.rows = std::move(rows);
  return result;
}

} // namespace torvane
