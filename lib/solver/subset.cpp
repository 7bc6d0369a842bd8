// The entry of every comparison, the recursion budget, the subset cache and speculation.

#include "lib/solver/subset.h"

#include "lib/solver/answers_queries.h"
#include "lib/solver/internal/type_tests.h"
#include "types/normalize.h"
#include "types/stdlib.h"
#include "types/visit.h"

namespace torvane {

namespace {

using solver_internal::is_unknown_dimension;

bool is_protocol_instance(const Type &t) {
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  return c && c->cls().is_protocol();
}

} // namespace

Subset::Subset(Solver &solver, TypeOrder type_order) : solver_(&solver), type_order_(type_order) {}

// An lvalue context is kept by pointer, so it must outlive this Subset; a temporary goes to the
// overload below, which takes it over.
Subset::Subset(Solver &solver, TypeOrder type_order, const CallContext &context)
    : solver_(&solver), type_order_(type_order), borrowed_call_context_(&context) {}

Subset::Subset(Solver &solver, TypeOrder type_order, CallContext &&context)
    : solver_(&solver), type_order_(type_order), active_call_context_(std::move(context)) {}

SubsetResult Subset::is_subset_eq(const Type &got, const Type &want) {
  // Ends runaway recursion as an ordinary failure: with a budget of 2, two nested calls run and a
  // third returns other().
  if (--recursion_budget_ < 0) return SubsetResult::other();
  SubsetResult r = [&]() -> SubsetResult {
    if (got.is(TypeKind::KwCall)) return is_subset_eq(got.get<TypeKind::KwCall>().return_ty, want);
    if (want.is(TypeKind::KwCall)) return is_subset_eq(got, want.get<TypeKind::KwCall>().return_ty);
    // Materialization takes the hardest reading on either side: as got it counts as object, as
    // want it counts as Never. Materialization against int thus becomes object against int, and
    // int against Materialization becomes int against Never. An unknown dimension opposite is
    // accepted outright.
    if (got.is(TypeKind::Materialization)) {
      if (is_unknown_dimension(want)) return SubsetResult::ok();
      return is_subset_eq(stdlib().plain_type(Stdlib::Row::object), want);
    }
    if (want.is(TypeKind::Materialization)) {
      if (is_unknown_dimension(got)) return SubsetResult::ok();
      return is_subset_eq(got, Type::never(NeverStyle::Never));
    }
    return is_subset_eq_var(got, want);
  }();
  ++recursion_budget_;
  return r;
}

// Materializes one side at a time and tests each form in both directions, so four comparisons must
// hold; the first failure ends the check.
SubsetResult Subset::is_equivalent(const Type &a, const Type &b) {
  Type ma = materialize(a);
  SubsetResult r = is_subset_eq(ma, b);
  if (r.is_ok()) r = is_subset_eq(b, ma);
  if (r.is_err()) return r;
  Type mb = materialize(b);
  r = is_subset_eq(a, mb);
  if (r.is_ok()) r = is_subset_eq(mb, a);
  return r;
}

SubsetStateSnapshot Subset::snapshot_subset_state() const {
  SubsetStateSnapshot s;
  if (!protocols_in_progress_.empty()) s.protocols_in_progress = protocols_in_progress_;
  s.cache_len = subset_cache_.len();
  s.depends_on_assumption = depends_on_assumption_;
  return s;
}

void Subset::restore_subset_state(SubsetStateSnapshot s) {
  truncate_subset_cache(s.cache_len);
  if (s.protocols_in_progress) {
    protocols_in_progress_ = std::move(*s.protocols_in_progress);
  } else if (!protocols_in_progress_.empty()) {
    // An absent set in the snapshot means it was empty then, so whatever was added since is
    // cleared.
    protocols_in_progress_ = SmallSet<std::pair<Class, Class>>();
  }
  depends_on_assumption_ = s.depends_on_assumption;
}

// Relies on retain visiting entries in insertion order: with 5 entries and n = 3, positions 0 to 2
// stay and the two newest go.
void Subset::truncate_subset_cache(size_t n) {
  if (subset_cache_.len() <= n) return;
  size_t position = 0;
  subset_cache_.retain(
      [&](const SubsetCacheKey &, const SubsetCacheEntry &) { return position++ < n; });
}

SubsetResult Subset::with_snapshot(std::span<const Var> vars, FunctionRef<SubsetResult()> check) {
  SubsetStateSnapshot s = snapshot_subset_state();
  if (vars.empty()) {
    SubsetResult r = check();
    if (r.is_err()) restore_subset_state(std::move(s));
    return r;
  }
  VarSnapshot v = solver_->snapshot_exact_vars(vars);
  SubsetResult r = check();
  // A check can succeed and still leave new instantiation errors. Turning that into a failure
  // before the test below makes the rollback run for it too.
  if (r.is_ok() && solver_->has_new_instantiation_errors(v)) r = SubsetResult::other();
  if (r.is_err()) {
    solver_->restore_vars(std::move(v));
    restore_subset_state(std::move(s));
  }
  return r;
}

std::optional<SmallMap<Var, Type>> Subset::probe(std::span<const Var> vars, const Type &got,
                                                 const Type &want, std::span<const Var> report) {
  SubsetStateSnapshot s = snapshot_subset_state();
  VarSnapshot v = solver_->snapshot_exact_vars(vars);
  std::optional<SmallMap<Var, Type>> out;
  if (is_subset_eq(got, want).is_ok()) {
    out.emplace();
    // The answers must be read before restore_vars undoes what the comparison solved. Both
    // restores run whether or not it passed.
    for (Var r : report) out->insert(r, solver_->force_var(r));
  }
  solver_->restore_vars(std::move(v));
  restore_subset_state(std::move(s));
  return out;
}

SubsetResult Subset::cached(const Type &got, const Type &want) {
  // The active argument and polarity join the key, so a result found for one argument is not
  // reused for another.
  std::optional<SubsetCacheContext> context;
  if (const auto &arg = active_call_context().active_argument) {
    context = SubsetCacheContext{arg->key, active_call_context().polarity};
  }
  SubsetCacheKey key{got, want, context};
  Hashed<SubsetCacheKey> hashed(key);
  if (const SubsetCacheEntry *hit = subset_cache_.get_hashed(hashed)) {
    switch (hit->kind) {
    case SubsetCacheEntry::Kind::InProgress:
      // The pair is already being checked further up, so it is assumed to hold, which lets
      // recursive protocols finish. If class C and protocol P each have a method returning their
      // own type, checking C against P asks the same question again.
      depends_on_assumption_ = true;
      return SubsetResult::ok();
    case SubsetCacheEntry::Kind::Succeeded:
      return SubsetResult::ok();
    case SubsetCacheEntry::Kind::Failed:
      return SubsetResult::fail(*hit->error);
    }
  }
  size_t n = subset_cache_.len();
  subset_cache_.insert_hashed(hashed, SubsetCacheEntry{SubsetCacheEntry::Kind::InProgress, {}});
  SubsetResult r = is_subset_eq_no_recursive_check(got, want);
  if (r.is_ok()) {
    subset_cache_.insert(std::move(key), SubsetCacheEntry{SubsetCacheEntry::Kind::Succeeded, {}});
  } else {
    // Nested results may rest on the assumption that this pair holds, so they are dropped with it.
    // If n is 4, the in-progress entry sits at position 4 and nested ones follow; all go before
    // the failure is stored.
    truncate_subset_cache(n);
    subset_cache_.insert(std::move(key),
                         SubsetCacheEntry{SubsetCacheEntry::Kind::Failed, r.error()});
  }
  return r;
}

bool cacheable_pair(const Type &got, const Type &want) {
  return is_protocol_instance(want) || got.is(TypeKind::UntypedAlias) ||
         want.is(TypeKind::UntypedAlias);
}

// Both directions share one Subset, so the second can reuse results cached by the first.
SubsetResult Solver::is_consistent(const Type &got, const Type &want, const TypeOrder &type_order) {
  Subset s(*this, type_order);
  SubsetResult r = s.is_subset_eq(got, want);
  if (r.is_err()) return r;
  return s.is_subset_eq(want, got);
}

FinishResult Solver::finish_call_boundary(CallBoundary &boundary, AnswersQueries &answers) {
  CallBoundaryState state = boundary.take_state();
  // Most calls defer nothing and capture no branch: no variable to finish.
  if (state.deferred.empty() && state.captures.branches.empty()) return FinishResult{};
  SmallSet<Var> collected;
  for (const auto &h : state.deferred) {
    for (Var v : h.vars) collected.insert(v);
  }
  for (const auto &[key, branches] : state.captures.branches) {
    for (const auto &b : branches) {
      for (const auto &[v, _] : b.variables) collected.insert(v);
    }
  }
  std::vector<Var> vars(collected.begin(), collected.end());
  // Sorting by id makes the order independent of where each variable was found. Deferred variables
  // 7 and 3 plus a branch variable 3 give 3, 7.
  std::sort(vars.begin(), vars.end(), [](Var a, Var b) { return a.id < b.id; });
  if (vars.empty()) return FinishResult{};

  Subset subset(*this, TypeOrder(answers));
  // Tries the pairs as a group and returns the variable state they lead to, without leaving it in
  // the solver. An empty optional means a pair failed; an empty list passes with an empty
  // snapshot.
  auto check = [&](const std::vector<std::pair<Type, Type>> &pairs) -> std::optional<VarSnapshot> {
    if (pairs.empty()) return VarSnapshot{};
    SmallSet<Var> to_save;
    for (Var v : vars) to_save.insert(v);
    // Comparing a pair may also solve variables outside the call's own list, so those are saved as
    // well.
    for (const auto &[a, b] : pairs) {
      for (Var v : collect_all_vars(a)) to_save.insert(v);
      for (Var v : collect_all_vars(b)) to_save.insert(v);
    }
    std::vector<Var> saved_vars(to_save.begin(), to_save.end());
    SubsetStateSnapshot state_before = subset.snapshot_subset_state();
    VarSnapshot before = snapshot_exact_vars(saved_vars);
    CallContext saved_context = std::exchange(subset.active_call_context_mut(), CallContext{});
    bool passed = true;
    for (const auto &[a, b] : pairs) {
      if (subset.is_subset_eq(a, b).is_err()) {
        passed = false;
        break;
      }
    }
    subset.active_call_context_mut() = std::move(saved_context);
    std::optional<VarSnapshot> after;
    // Must come before the restore below, which would wipe out the solutions being captured.
    if (passed) after = snapshot_exact_vars(saved_vars);
    restore_vars(std::move(before));
    subset.restore_subset_state(std::move(state_before));
    return after;
  };
  return finish_quantified_with_captures(std::move(vars), settings_.infer_with_first_use, check,
                                         state.captures);
}

} // namespace torvane
