// Overloaded types on the offered side.
//
// An overload fits want if one of its signatures fits. Inside the analysis of a call several
// signatures may fit, each binding the call's variables differently: then every fitting one
// is recorded as a branch in the call's boundary and the choice is made when the call is
// finished. Outside a call, the solutions the fitting members give want's variables are
// merged. When no single signature fits a wanted callable, its parameter types are expanded
// (unions into members and so on) and each combination is tried on its own.

#include "lib/solver/answers_queries.h"
#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/normalize.h"
#include "types/visit.h"

namespace torvane {

namespace {

// The solver variables in the parameters of want's call signatures; none when want is not a
// callable (it then counts as mentioning every variable).
std::optional<SmallSet<Var>> want_parameter_vars(const Type &want) {
  SmallSet<Var> out;
  auto of_type = [&](const Type &t) {
    for (Var v : collect_all_vars(t)) out.insert(v);
  };
  auto of_callable = [&](const Callable &c) {
    switch (c.params.kind()) {
    case Params::Kind::List:
    case Params::Kind::Partial:
      for (const auto &p : c.params.param_list().items()) p.recurse(of_type);
      break;
    case Params::Kind::ParamSpec:
      for (const auto &p : c.params.prefix()) p.recurse(of_type);
      of_type(c.params.param_spec_type());
      break;
    case Params::Kind::Ellipsis:
    case Params::Kind::Materialization:
      break;
    }
  };
  auto of_overload = [&](const Overload &o) {
    for (const auto &s : o.signatures) of_callable(s.func().signature);
  };
  switch (want.kind()) {
  case TypeKind::Callable:
    of_callable(want.get<TypeKind::Callable>());
    return out;
  case TypeKind::Function:
    of_callable(want.get<TypeKind::Function>().signature);
    return out;
  case TypeKind::BoundMethod: {
    const BoundMethodType &f = want.get<TypeKind::BoundMethod>().func;
    switch (f.kind()) {
    case BoundMethodType::Kind::Function:
      of_callable(f.function().signature);
      break;
    case BoundMethodType::Kind::Forall:
      of_callable(f.forall().body.signature);
      break;
    case BoundMethodType::Kind::Overload:
      of_overload(f.overload());
      break;
    }
    return out;
  }
  case TypeKind::Overload:
    of_overload(want.get<TypeKind::Overload>());
    return out;
  case TypeKind::Forall: {
    const Forallable &b = want.get<TypeKind::Forall>().body;
    if (b.kind() == Forallable::Kind::Function) {
      of_callable(b.function().signature);
      return out;
    }
    if (b.kind() == Forallable::Kind::Callable) {
      of_callable(b.callable());
      return out;
    }
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

} // namespace

std::optional<SmallSet<Var>> subset_want_parameter_vars(const Type &want) {
  return want_parameter_vars(want);
}

Subset::CaptureOutcome
Subset::capture_overload_branches_in_active_call_context(std::span<const Type> branches,
                                                         const Type &want) {
  const CallContext &ctx = active_call_context();
  bool captures =
      ctx.active_argument && ctx.polarity && *ctx.polarity == ctx.active_argument->polarity;
  std::optional<CallContext> saved;
  if (!captures) {
    if (!ctx.polarity || !ctx.argument_site) return CaptureOutcome::NotCapturing;
    ActiveArgument temp{*ctx.argument_site, {}, *ctx.polarity};
    for (Var v : collect_maybe_placeholder_vars(want)) {
      if (solver_->var_is_quantified(v)) temp.vars.insert(v);
    }
    CallContext installed = ctx;
    installed.active_argument = std::move(temp);
    saved = std::exchange(active_call_context_mut(), std::move(installed));
  }
  auto outcome = [&]() -> CaptureOutcome {
    const ActiveArgument &arg = *active_call_context().active_argument;
    std::vector<Var> unsolved = solver_->unsolved_argument_vars(arg);
    if (unsolved.empty()) return CaptureOutcome::NotCapturing;
    // Capturing is for a want whose parameters the branches may solve differently. Once it
    // captures, every unsolved variable of the argument is captured, those of want's return
    // included: each branch's return is then its own (`Callable[P, R]` over an overload keeps a
    // return per signature) instead of every branch's bound piling up on the variable.
    if (auto params = want_parameter_vars(want)) {
      bool any = false;
      for (Var v : unsolved) any = any || params->contains(v);
      if (!any) return CaptureOutcome::NotCapturing;
    }
    const std::vector<Var> &captured = unsolved;
    SmallSet<Var> unsolved_set;
    for (Var v : unsolved) unsolved_set.insert(v);
    SmallSet<Var> free = active_call_context().free_quantified_vars_in_call();
    std::vector<OverloadBranch> found;
    for (size_t i = 0; i < branches.size(); ++i) {
      SubsetStateSnapshot s = snapshot_subset_state();
      VarSnapshot v = solver_->snapshot_exact_vars(captured);
      if (is_subset_eq(branches[i], want).is_ok()) {
        found.push_back(solver_->extract_overload_branch(i, captured, unsolved_set, free));
      }
      solver_->restore_vars(std::move(v));
      restore_subset_state(std::move(s));
    }
    if (found.empty()) return CaptureOutcome::NoBranchFits;
    active_call_context().record_overload_branches(std::move(found));
    return CaptureOutcome::Captured;
  }();
  if (saved) active_call_context_mut() = std::move(*saved);
  return outcome;
}

SubsetResult Subset::is_subset_overloaded(std::span<const Type> members, const Type &want) {
  switch (capture_overload_branches_in_active_call_context(members, want)) {
  case CaptureOutcome::Captured:
    return SubsetResult::ok();
  case CaptureOutcome::NoBranchFits:
    return SubsetResult::other();
  case CaptureOutcome::NotCapturing:
    break;
  }
  std::vector<Var> p;
  for (Var v : collect_maybe_placeholder_vars(want)) {
    if (std::find(p.begin(), p.end(), v) == p.end()) p.push_back(v);
  }
  if (p.empty()) {
    return subset_any(members, [&](const Type &m) { return is_subset_eq(m, want); });
  }
  std::vector<SmallMap<Var, Type>> kept;
  for (const auto &m : members) {
    if (auto solutions = probe(p, m, want, p)) kept.push_back(std::move(*solutions));
  }
  if (kept.empty()) return SubsetResult::other();
  for (Var v : p) {
    std::vector<Type> forced;
    for (const auto &k : kept) {
      const Type *t = k.get(v);
      if (!t) TORVANE_FATAL("every branch solution contains every captured variable");
      forced.push_back(*t);
    }
    auto merged = combine_overload_results(std::move(forced), solver_->heap());
    if (!merged) TORVANE_FATAL("a matching branch was found");
    SubsetResult r = is_subset_eq(*merged, Type::var(v));
    if (r.is_err()) return r;
  }
  return SubsetResult::ok();
}

SubsetResult Subset::is_subset_overload(const Overload &got, const Type &want) {
  std::vector<Type> sigs;
  sigs.reserve(got.signatures.size());
  for (const auto &s : got.signatures) sigs.push_back(s.as_type());
  CaptureOutcome outcome = capture_overload_branches_in_active_call_context(sigs, want);
  if (outcome == CaptureOutcome::Captured) return SubsetResult::ok();
  if (outcome == CaptureOutcome::NotCapturing) {
    for (size_t i = 0; i < got.signatures.size(); ++i) {
      const OverloadType &sig = got.signatures[i];
      if (sig.kind() == OverloadType::Kind::Function) {
        if (is_subset_eq(sigs[i], want).is_ok()) return SubsetResult::ok();
        continue;
      }
      ForallInstantiation inst = instantiate_fresh_forall_function(sig.forall(), want);
      SubsetStateSnapshot s = snapshot_subset_state();
      VarSnapshot v = solver_->snapshot_exact_vars(inst.vars.vars);
      SubsetResult r = is_subset_forall(std::move(inst), want);
      if (r.is_ok() && solver_->has_new_instantiation_errors(v)) r = SubsetResult::other();
      if (r.is_ok()) return r;
      solver_->restore_vars(std::move(v));
      restore_subset_state(std::move(s));
    }
  }
  // Argument expansion, for a wanted callable with positional-only parameters.
  const Callable *wc = want.get_if<TypeKind::Callable>();
  if (!wc || wc->params.kind() != Params::Kind::List) return SubsetResult::other();
  const auto &params = wc->params.param_list().items();
  std::vector<Type> args;
  for (const auto &p : params) {
    if (p.kind() != Param::Kind::PosOnly) return SubsetResult::other();
    args.push_back(p.ty());
  }
  std::unique_ptr<ArgsExpansion> expander = answers().args_expander(std::move(args));
  for (;;) {
    auto step = expander->expand();
    if (!step) return SubsetResult::other();
    bool all_covered = true;
    for (const auto &combination : *step) {
      std::vector<Param> ps;
      for (size_t i = 0; i < params.size(); ++i) {
        ps.push_back(Param::pos_only(params[i].name(), combination[i], params[i].required()));
      }
      Type candidate = Callable::list(std::move(ps), wc->ret).to_type();
      bool covered = false;
      for (const auto &s : sigs) {
        if (is_subset_eq(s, candidate).is_ok()) {
          covered = true;
          break;
        }
      }
      if (!covered) {
        all_covered = false;
        break;
      }
    }
    if (all_covered) return SubsetResult::ok();
  }
}

} // namespace torvane
