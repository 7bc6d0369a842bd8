// Solver variables in assignability checks.
//
// The second stage of every comparison decides what it means when either side is a solver
// variable: a solved variable is transparent; an empty container's element variable or a
// cycle placeholder is solved on first contact; an instantiated type parameter collects a
// bound (or, for a ParamSpec, is solved); two unsolved variables are merged, one state
// surviving by the table below. Pairs without variables go on to the subset cache or straight
// to the structural rules.
//
// The solver's lock is taken for each block of reads and writes and always released before a
// nested comparison, which may lock it again.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/stdlib.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

namespace {

Type none_or_any() { return optional(Type::any_implicit()); }

Type none_widened(Type t) { return t.is_none() ? none_or_any() : std::move(t); }

// What an empty container holds after its first use offered `got`: literals (literal strings
// too) widened to their classes and modules to `types.ModuleType`, so that it takes other
// values of that class.
Type first_use_element(const Type &got, const Stdlib &stdlib) {
  Type t = widen_literal_strings(promote_implicit_literals(got, stdlib), stdlib);
  if (any(t, [](const Type &n) { return n.is(TypeKind::Module); })) {
    transform_mut(t, [&](Type &n) {
      if (n.is(TypeKind::Module)) n = stdlib.module_type().to_type();
    });
  }
  return t;
}

bool is_dimkit(const Quantified &q) { return q.restriction.kind() == Restriction::Kind::Dimkit; }

bool bounded_by_int_tuple(const Quantified &q) {
  return q.kind == QuantifiedKind::TypeVar && q.restriction.kind() == Restriction::Kind::Bound &&
         q.restriction.bound_type().is(TypeKind::IntTuple);
}

bool is_unfinalized_quantified(const Type &t) {
  const Quantified *q = t.get_if<TypeKind::Quantified>();
  return q && q->needs_finalization;
}

enum class Survivor : uint8_t { Got, Want, ByRestrictions };

Survivor survivor_of(const Variable &g, const Variable &w) {
  using K = Variable::Kind;
  switch (g.kind()) {
  case K::PartialContained:
    if (w.kind() == K::Quantified)
      return is_dimkit(w.quantified_param()) ? Survivor::Want : Survivor::Got;
    return Survivor::Want;
  case K::PartialQuantified:
    if (w.kind() == K::PartialQuantified) return Survivor::ByRestrictions;
    if (w.kind() == K::Quantified) return Survivor::Got;
    return Survivor::Want;
  case K::Quantified:
    if (w.kind() == K::PartialContained) {
      return is_dimkit(g.quantified_param()) ? Survivor::Got : Survivor::Want;
    }
    if (w.kind() == K::Quantified) return Survivor::ByRestrictions;
    return Survivor::Want;
  case K::Recursive:
  case K::Unwrap:
    return w.kind() == K::Quantified ? Survivor::Got : Survivor::Want;
  case K::Answer:
    return Survivor::Want;
  }
  TORVANE_UNREACHABLE("bad variable kind");
}

} // namespace

SubsetResult Subset::is_subset_eq_var(const Type &got, const Type &want) {
  if (got == want) return SubsetResult::ok();
  const bool got_var = got.is(TypeKind::Var);
  const bool want_var = want.is(TypeKind::Var);
  // PERFORMANCE: most pairs hold no variable. Their path keeps a small frame; the cases of
  // variables (locks, states, bounds) run out of line.
  if (got_var || want_var) {
    auto with_variables = [&]() __attribute__((noinline)) {
      Solver &solver = *solver_;
      auto bound_check = [this](const Type &a, const Type &b) { return is_subset_eq(a, b); };

      if (got_var && want_var) {
        Var g = got.var_value();
        Var w = want.var_value();
        std::optional<Quantified> qg, qw;
        {
          auto vars = solver.lock_variables();
          Var rg = vars->get_root(g);
          Var rw = vars->get_root(w);
          Variable &gv = vars->root_variable_mut(g);
          Variable &wv = vars->root_variable_mut(w);
          if (rg != rw && gv.has_bounds() && wv.has_bounds()) {
            Bounds &gb = gv.bounds_mut();
            const Bounds &wb = wv.bounds();
            gb.lower.insert(gb.lower.end(), wb.lower.begin(), wb.lower.end());
            gb.upper.insert(gb.upper.end(), wb.upper.begin(), wb.upper.end());
            wv.bounds_mut() = gb;
          }
          if (gv.is_answer() || wv.is_answer()) {
            Type lhs = gv.is_answer() ? gv.answer() : got;
            Type rhs = wv.is_answer() ? wv.answer() : want;
            vars.unlock();
            return is_subset_eq(lhs, rhs);
          }
          if (rg == rw) return SubsetResult::ok();
          if (auto order = intvar_typevar_unify_order(g, gv, w, wv)) {
            vars->unify(order->first, order->second);
            return SubsetResult::ok();
          }
          switch (survivor_of(gv, wv)) {
          case Survivor::Got:
            vars->unify(w, g);
            return SubsetResult::ok();
          case Survivor::Want:
            vars->unify(g, w);
            return SubsetResult::ok();
          case Survivor::ByRestrictions:
            break;
          }
          qg = gv.quantified_param();
          qw = wv.quantified_param();
        }
        bool g_restricted = qg->restriction.is_restricted();
        bool w_restricted = qw->restriction.is_restricted();
        bool keep_got;
        if (!g_restricted || !w_restricted) {
          keep_got = g_restricted && !w_restricted;
        } else {
          Type rg = restriction_as_type(qg->restriction, qg->kind, stdlib(), solver.heap());
          Type rw = restriction_as_type(qw->restriction, qw->kind, stdlib(), solver.heap());
          bool g_in_w = is_subset_eq(rg, rw).is_ok();
          bool w_in_g = is_subset_eq(rw, rg).is_ok();
          if (!g_in_w && !w_in_g) return SubsetResult::other();
          keep_got = g_in_w && !w_in_g;
        }
        auto vars = solver.lock_variables();
        if (keep_got) {
          vars->unify(w, g);
        } else {
          vars->unify(g, w);
        }
        return SubsetResult::ok();
      }

      if (got_var) {
        Var g = got.var_value();
        auto vars = solver.lock_variables();
        Variable &gv = vars->root_variable_mut(g);
        switch (gv.kind()) {
        case Variable::Kind::Answer: {
          Type solution = gv.answer();
          vars.unlock();
          return is_subset_eq(solution, want);
        }
        case Variable::Kind::PartialContained:
          gv = Variable::answer(none_widened(want));
          return SubsetResult::ok();
        case Variable::Kind::Recursive:
          gv = Variable::answer(want);
          return SubsetResult::ok();
        case Variable::Kind::Unwrap:
          vars.unlock();
          return solver.add_var_bound(g, want, true, bound_check);
        case Variable::Kind::Quantified:
          if (gv.quantified_param().kind == QuantifiedKind::ParamSpec) {
            gv = Variable::answer(want);
            return SubsetResult::ok();
          }
          vars.unlock();
          return solver.add_var_bound(g, want, true, bound_check);
        case Variable::Kind::PartialQuantified: {
          Quantified q = gv.quantified_param();
          gv = Variable::answer(normalize_answer_for_kind(q.kind, want));
          vars.unlock();
          if (q.restriction.kind() == Restriction::Kind::Constraints) {
            const auto &cs = q.restriction.constraint_list();
            auto violation = [&] {
              solver.record_instantiation_error(
                  g, TypeVarSpecializationError::constraints(cs, want, q.name));
            };
            if (const Quantified *wq = want.get_if<TypeKind::Quantified>()) {
              if (!quantified_satisfies_constraints(*wq, cs)) violation();
            } else if (auto m = find_matching_constraint(want, cs)) {
              solver.lock_variables()->update(
                  g, Variable::answer(normalize_answer_for_kind(q.kind, std::move(*m))));
            } else if (!want.is_any()) {
              violation();
            }
          } else {
            Type rtype = restriction_as_type(q.restriction, q.kind, stdlib(), solver.heap());
            if (is_subset_eq(want, rtype).is_err()) {
              solver.record_instantiation_error(
                  g, TypeVarSpecializationError::bound(want, rtype, q.name));
            }
          }
          vars.relock();
          Variable &after = vars->root_variable_mut(g);
          if (after.is_answer() && after.answer().is_none())
            after = Variable::answer(none_or_any());
          return SubsetResult::ok();
        }
        }
        TORVANE_UNREACHABLE("bad variable kind");
      }

      if (want_var) {
        Var w = want.var_value();
        auto vars = solver.lock_variables();
        Variable &wv = vars->root_variable_mut(w);
        switch (wv.kind()) {
        case Variable::Kind::Answer: {
          Type solution = wv.answer();
          std::optional<Quantified> restricted;
          if (wv.restricted() && !wv.restricted()->error && active_call_context().polarity) {
            restricted = wv.restricted()->quantified;
          }
          vars.unlock();
          if (restricted) check_restricted_answer(got, w, *restricted);
          return is_subset_eq(got, solution);
        }
        case Variable::Kind::PartialContained:
          // `Never` (a value narrowed away, code that does not run) tells nothing of what the
          // container holds: a later use decides.
          if (got.is_never()) return SubsetResult::ok();
          wv = Variable::answer(none_widened(first_use_element(got, stdlib())));
          return SubsetResult::ok();
        case Variable::Kind::Recursive:
          wv = Variable::answer(got);
          return SubsetResult::ok();
        case Variable::Kind::Unwrap:
          vars.unlock();
          return solver.add_var_bound(w, got, false, bound_check);
        case Variable::Kind::PartialQuantified:
        case Variable::Kind::Quantified: {
          Quantified q = wv.quantified_param();
          if (bounded_by_int_tuple(q) && got.is(TypeKind::Tuple)) {
            vars.unlock();
            return is_subset_tuple_to_int_tuple(got.get<TypeKind::Tuple>(),
                                                IntTuple::unpacked_raw({}, Type::var(w), {}));
          }
          bool shape_binding = active_call_context().dimkit_binding_source == w && is_dimkit(q);
          if (wv.kind() == Variable::Kind::PartialQuantified) {
            vars.unlock();
            auto [answer, error] =
                is_subset_eq_quantified(got, q, std::nullopt, std::nullopt, shape_binding);
            answer = normalize_answer_for_kind(q.kind, std::move(answer));
            if (error) solver.record_instantiation_error(w, std::move(*error));
            vars.relock();
            vars->update(w, Variable::answer(none_widened(std::move(answer))));
            return SubsetResult::ok();
          }
          std::optional<Type> selected;
          if (shape_binding && !wv.bounds().lower.empty()) {
            selected = solver.get_current_bound(wv.bounds().lower);
          }
          std::vector<Type> upper;
          for (const auto &u : wv.bounds().upper) {
            if (!is_unfinalized_quantified(u)) upper.push_back(u);
          }
          std::optional<Type> current = solver.get_current_bound(std::move(upper));
          vars.unlock();
          auto [answer, error] = is_subset_eq_quantified(got, q, selected, current, shape_binding);
          if (error) solver.record_instantiation_error(w, std::move(*error));
          SubsetResult r = SubsetResult::ok();
          bool solve = false;
          if (q.kind == QuantifiedKind::ParamSpec) {
            solve = true;
          } else if (q.restriction.kind() == Restriction::Kind::Constraints) {
            solve = shape_binding || !answer.is_any();
          } else {
            solve = shape_binding;
          }
          if (solve) {
            solver.lock_variables()->update(
                w, Variable::answer(normalize_answer_for_kind(q.kind, std::move(answer))));
          } else {
            r = solver.add_var_bound(w, std::move(answer), false, bound_check);
          }
          return r;
        }
        }
        TORVANE_UNREACHABLE("bad variable kind");
      }
      TORVANE_UNREACHABLE("a pair with a variable fell through its cases");
    };
    return with_variables();
  }

  // PERFORMANCE: a literal offered to its own class is one of the commonest checks; deciding it
  // here skips the case table, the class queries it asks on the way and the class instance the
  // literal rule would build.
  if (literal_in_own_class(got, want)) return SubsetResult::ok();
  if (cacheable_pair(got, want)) {
    // PERFORMANCE: Any or Never offered to a protocol without variables holds by the case
    // table's first rules without a nested check; a third of the pairs that would go through
    // the cache are these, and an entry for them would only ever answer success again.
    if ((got.is_any() || got.is_never()) && !may_contain_placeholder_var(want)) {
      return SubsetResult::ok();
    }
    // PERFORMANCE: a finished protocol result of the module (or one another module of the run
    // shared) answers before any rule runs; only results free of variables and assumptions are
    // ever stored there.
    if (const ClassType *w = want.get_if<TypeKind::ClassType>();
        w && w->cls().is_protocol() && !may_contain_placeholder_var(got) &&
        !may_contain_placeholder_var(want)) {
      if (auto hit = finished_protocol_result(got, want)) return std::move(*hit);
    }
    return cached(got, want);
  }
  return is_subset_eq_no_recursive_check(got, want);
}

} // namespace torvane
