// `if`, `while` and `for` statements: forks of the flow, loop heads and their merges.

#include "lib/binding/builder.h"

#include "python_model/special_imports.h"

#include "python_model/ast.h"
#include "python_model/identifier.h"
#include "python_parser/ast_ops.h"
#include "python_parser/visitor.h"
#include "util/check.h"
#include "util/stack_growth.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::binding {

// ---- Branches and loops

void BindingsBuilder::mark_enclosing_generator() {
  // Stops at the innermost scope whose kind keeps yield information. if_stmt calls this for bodies
  // it skips: their statements are not bound there, yet a `yield` in dead code still makes the
  // function a generator.
  for (size_t i = scopes_.depth(); i-- > 0;) {
    if (auto *yr = scopes_.at(i).kind.yields_and_returns()) {
      yr->is_generator = true;
      return;
    }
  }
}

void BindingsBuilder::if_stmt(py::StmtIf &s, const NestingContext &parent) {
  TextRange r = s.range;
  // Taken before the test and the branches change the current flow; the last step of the method
  // needs the state at entry.
  bool entry_unreachable = current().flow.is_unreachable;
  // Only the index is reserved here, so the usage link can refer to it. The binding follows after
  // the loop, once the list of suites is complete.
  Idx<KeyExpect> suites_key = keys_.table().family<KeyExpect>().index.insert(
      KeyExpect{KeyExpectKind::BranchSuiteReachability, r});
  Idx<Key> link = keys_.key_idx(Key::range_key(KeyKind::UsageLink, r));
  Usage test_usage = Usage::narrowing(link);
  // The first test runs whichever branch is taken, so it is bound before the fork starts and its
  // effects reach all branches. Later tests are bound inside their own branch.
  ensure_expr(s.test, test_usage);
  scopes_.start_fork(r, current().flow.info.len() >= options_.journal_forks_from);
  NarrowOps negation;
  std::vector<BranchSuite> suites;
  OptIdx<Key> latest_test;
  bool any_true = false;
  bool negated_guard_seen = false;
  bool env_dependent_seen = false;
  bool remembered_terminated = false;
  struct Branch {
    py::Expr *test;
    py::NodeList<py::Stmt> *body;
    TextRange range;
  };
  std::vector<Branch> branches;
  branches.push_back({&s.test, &s.body, r});
  // A null test marks `else`. The first branch carries the range of the whole statement, the
  // others the range of their clause.
  for (py::ElifElseClause &c : s.elif_else_clauses)
    branches.push_back({c.test ? &c.test : nullptr, &c.body, c.range});
  NarrowChain negation_chain;
  for (size_t bi = 0; bi < branches.size(); ++bi) {
    Branch &b = branches[bi];
    scopes_.start_branch();
    // Narrows by the failure of the earlier tests: in `if a: elif b: else:` the `else` body starts
    // with `a` and `b` both negated. For the first branch there is nothing to apply yet.
    bind_narrow_ops_chained(negation, NarrowUseLocation::start(b.range), negation_chain);
    // Starting at true makes `else` count as certainly taken once it is reached, which later sets
    // any_true and rules out a fall-through.
    Answer value = true;
    bool env_independent = true;
    bool type_checking_body = false;
    if (b.test == nullptr) {
      type_checking_body = negated_guard_seen;
    } else {
      value = tests_.value(*b.test);
      if (bi > 0) {
        ensure_expr(*b.test, test_usage);
        // Branches after this one run only once this test has been evaluated, so names it binds
        // are copied to the fork base. An excluded pair stays in the base only if the flow still
        // holds it after the test.
        scopes_.propagate_new_flow_entries_to_fork_base();
        const ExcludedNonePairs *lists[2] = {&current().forks.back().base.excluded_none_pairs,
                                             &current().flow.excluded_none_pairs};
        current().forks.back().base.excluded_none_pairs = ExcludedNonePairs::intersection(lists);
      }
      if (is_negated_guard(*b.test)) negated_guard_seen = true;
      bool dependent = tests_.depends(*b.test);
      // Stays set for the rest of the chain: the body of the first environment-dependent test and
      // the bodies after it are bound with the definer's unreachable-branch range set.
      env_dependent_seen = env_dependent_seen || dependent;
      env_independent = !dependent;
      type_checking_body = is_type_checking_guard(*b.test);
    }
    // A body whose test is known to be false is not bound. The `continue` also leaves negation and
    // suites untouched, so in `if 0: A elif x: B` the body B is narrowed by `x` alone.
    if (value == false) {
      if (env_independent) {
        // The branch is never bound, but its test is still checked as a condition (`if 0:`).
        if (b.test != nullptr) (void)insert_bool_expect(*b.test);
        report_unreachable_body(b.body->span());
      } else {
        report_inactive_body(b.body->span());
        record_environment_names(b.body->span());
      }
      if (Ast::body_contains_yield(*b.body)) mark_enclosing_generator();
      scopes_.abandon_branch();
      continue;
    }
    NarrowOps n;
    std::optional<ExcludedNonePair> pair;
    OptIdx<Key> own_test;
    if (b.test != nullptr) {
      n = narrow_ops_from_expr(b.test);
      pair = excluded_none_pair_from_test(*b.test, keys_.table().names());
      auto *data = keys_.box<BranchTestData>(BranchTestData{b.test, latest_test, env_independent});
      own_test = keys_.key_idx(Key::range_key(KeyKind::BranchTest, b.test->range()));
      if (keys_.binding_at(*own_test) == nullptr)
        keys_.insert_idx(*own_test, Binding::boxed(BindingKind::BranchTest, data));
    }
    suites.push_back(BranchSuite{own_test, unreachable_body_range(b.body->span())});
    // The negation has to be taken first, because the next line moves `n` away.
    negation.and_all(n.negate());
    bind_narrow_ops(std::move(n), NarrowUseLocation::span(b.range));
    // The earlier range is put back after the body, so a nested `if` does not disturb the mark of
    // the branch around it.
    std::optional<TextRange> saved_env = definer_.unreachable_branch();
    if (env_dependent_seen) definer_.set_unreachable_branch(b.range);
    // A depth rather than a flag, so that leaving a nested guard does not end the outer one.
    // Import diagnostics record whether it is above zero.
    if (type_checking_body) ++type_checking_depth_;
    stmts(*b.body, parent);
    if (type_checking_body) --type_checking_depth_;
    definer_.set_unreachable_branch(saved_env);
    // An `else` has no test of its own and refers to the latest bound one, with the flag false. If
    // the earlier branches were all skipped, as in `if 0: ... else: ...`, there is no such test
    // and no end key is made.
    if (own_test || latest_test) {
      OptIdx<Key> test_key = own_test ? own_test : latest_test;
      auto *data = keys_.box<BranchEndData>(
          BranchEndData{*test_key, own_test.has_value(), current().flow.termination_key});
      Idx<Key> end = keys_.key_idx(Key::range_key(KeyKind::BranchEnd, b.range));
      if (keys_.binding_at(end) == nullptr)
        keys_.insert_idx(end, Binding::boxed(BindingKind::BranchEnd, data));
      // The previous termination key was stored in the data above, so replacing it here forms a
      // chain of keys.
      current().flow.termination_key = end;
      if (own_test) latest_test = own_test;
    }
    // Must be read before finish_branch, while the flow is still that of this branch.
    if (b.test != nullptr && !env_independent && value == true)
      remembered_terminated = current().flow.has_terminated;
    scopes_.finish_branch();
    // The pair holds only where this test failed, so it enters the fork base after the branch
    // itself is finished.
    if (pair) scopes_.exclude_none_pair_in_fork_base(*pair, b.range.start);
    if (value == true) {
      any_true = true;
      // A branch known to be taken ends the chain; the rest are only reported. Bodies are
      // unreachable if the deciding test ignores the environment, otherwise merely inactive. Say
      // the first test is true but environment-dependent and `elif True:` and `else:` follow: the
      // `elif` body is inactive, then `u` turns true and the `else` body is unreachable.
      bool u = env_independent;
      for (size_t rest = bi + 1; rest < branches.size(); ++rest) {
        Branch &c = branches[rest];
        Answer h;
        if (c.test == nullptr) {
          h = false;
        } else if (!tests_.depends(*c.test)) {
          h = tests_.value(*c.test);
        }
        bool has_false_test = c.test != nullptr && h == false;
        if (u || has_false_test) {
          report_unreachable_body(c.body->span());
        } else {
          report_inactive_body(c.body->span());
          record_environment_names(c.body->span());
        }
        if (Ast::body_contains_yield(*c.body)) mark_enclosing_generator();
        if (h == true) u = true;
      }
      break;
    }
  }
  if (keys_.table().family<KeyExpect>().slots.get(suites_key.position()) == nullptr) {
    keys_.insert_idx(suites_key,
                     BindingExpect(BindingExpectKind::BranchSuiteReachability,
                                   keys_.box<List<BranchSuite>>(keys_.list(std::move(suites)))));
  }
  if (keys_.binding_at(link) == nullptr)
    keys_.insert_idx(link, Binding::usage_link(LinkedKey::expect(suites_key)));
  // Control may pass all the branches: there is no `else` and no test is known to be true. The
  // accumulated negation says what must hold on that path, and the exhaustiveness key lets it be
  // found impossible.
  if (!any_true) {
    std::vector<NarrowEntry> entries = build_narrow_entries(negation);
    auto *ex = keys_.box<ExhaustiveData>(
        ExhaustiveData{ExhaustivenessKind::IfElif, keys_.list(std::move(entries))});
    Idx<Key> exk = keys_.key_idx(Key::exhaustive(ExhaustivenessKind::IfElif, r));
    if (keys_.binding_at(exk) == nullptr)
      keys_.insert_idx(exk, Binding::boxed(BindingKind::Exhaustive, ex));
    OptIdx<Key> fall = exk;
    if (latest_test) {
      auto *data = keys_.box<BranchEndData>(BranchEndData{*latest_test, false, exk});
      // The empty range at the start keeps this key apart from the end key of the first branch,
      // which uses the full range of the statement.
      Idx<Key> end =
          keys_.key_idx(Key::range_key(KeyKind::BranchEnd, TextRange::empty_at(r.start)));
      if (keys_.binding_at(end) == nullptr)
        keys_.insert_idx(end, Binding::boxed(BindingKind::BranchEnd, data));
      fall = end;
    }
    finish_fork_impl(std::move(negation), false, fall);
  } else {
    finish_fork_impl(std::nullopt, false, {});
  }
  // If the branch chosen by the environment ends the flow, the code after the `if` runs in another
  // environment. It is therefore left terminated but not unreachable, a state in which import
  // statements withhold their missing-module diagnostics. Code already unreachable on entry stays
  // so.
  if (!entry_unreachable && remembered_terminated && current().flow.has_terminated) {
    current().flow.has_terminated = true;
    current().flow.terminated_by_raise = true;
    current().flow.is_unreachable = false;
  }
}

void BindingsBuilder::while_stmt(py::StmtWhile &s, const NestingContext &parent) {
  bool entry_unreachable = current().flow.is_unreachable;
  // The loop is set up before the test is bound, because the test runs again on each pass and must
  // see what the body assigns.
  setup_loop(py::NodeRef(s), SmallSet<NameId>());
  Idx<Key> link = keys_.key_idx(Key::range_key(KeyKind::UsageLink, s.test.range()));
  Usage u = Usage::narrowing(link);
  ensure_expr(s.test, u);
  // The test runs even if the body never does, so names it binds belong to the loop base too.
  // Excluded pairs are intersected as for an `elif` test.
  propagate_new_flow_entries_to_loop_base();
  {
    const ExcludedNonePairs *lists[2] = {&current().loops.back().base.excluded_none_pairs,
                                         &current().flow.excluded_none_pairs};
    current().loops.back().base.excluded_none_pairs = ExcludedNonePairs::intersection(lists);
  }
  Answer value = tests_.value(s.test);
  bool dependent = tests_.depends(s.test);
  NarrowOps n = narrow_ops_from_expr(&s.test);
  insert_bool_condition(link, s.test);
  // Unlike a skipped `if` body, this one is still bound, with the flow marked unreachable. Both
  // flags are restored so that the body cannot change how the loop ends. Inside code already
  // reported as unreachable, no second report is made.
  if (value == false && !dependent) {
    Flow &f = current().flow;
    bool t = f.has_terminated;
    bool un = f.is_unreachable;
    f.is_unreachable = true;
    if (in_unreachable_code_) {
      stmts(s.body, parent);
    } else {
      report_unreachable_body(s.body.span());
      in_unreachable_code_ = true;
      stmts(s.body, parent);
      in_unreachable_code_ = false;
    }
    current().flow.has_terminated = t;
    current().flow.is_unreachable = un;
  } else {
    // `n` is copied here, not moved, since teardown_loop needs it as well.
    bind_narrow_ops(n, NarrowUseLocation::span(s.range));
    stmts(s.body, parent);
  }
  bool infinite = value == true;
  teardown_loop(s.range, n, s.orelse, parent, infinite,
                infinite ? MergeStyle::LoopDefinitelyRuns : MergeStyle::LoopMayBeSkipped);
  // Same treatment as in if_stmt: a loop that is endless only in this environment leaves the code
  // after it terminated but reachable.
  if (value == true && dependent && !entry_unreachable && current().flow.has_terminated) {
    current().flow.terminated_by_raise = true;
    current().flow.is_unreachable = false;
  }
}

void BindingsBuilder::for_stmt(py::StmtFor &s, const NestingContext &parent) {
  if (s.is_async)
    check_async_context(s.range, "`async for` can only be used inside an async function");
  // Collects just the plain names: `for a, b.c in xs` gives `a`, as an attribute or subscript
  // target binds no name.
  SmallSet<NameId> assigned;
  Ast::expr_assignment_targets(s.target, [&](const py::Expr &leaf) {
    if (const auto *n = leaf.dyn<py::ExprName>()) assigned.insert(intern(n->id));
  });
  bool non_empty = false;
  auto non_empty_display = [](const py::NodeList<py::Expr> &elts) {
    // One unstarred element proves a pass: `[*xs, 1]` qualifies, `[*xs]` may be empty.
    for (const py::Expr &e : elts) {
      if (!e.is<py::ExprStarred>()) return true;
    }
    return false;
  };
  if (const auto *l = s.iter.dyn<py::ExprList>()) non_empty = non_empty_display(l->elts);
  if (const auto *t = s.iter.dyn<py::ExprTuple>()) non_empty = non_empty_display(t->elts);
  if (const auto *st = s.iter.dyn<py::ExprSet>()) non_empty = non_empty_display(st->elts);
  if (const auto *call = s.iter.dyn<py::ExprCall>();
      call != nullptr && call->arguments.keywords.empty() && call->arguments.args.size() == 1) {
    // `range(3)` surely runs, while `range(0)` and `range(1, 5)` are treated as loops that may be
    // skipped. A big integer is tested first; a literal carries no sign, so it is above zero.
    if (const auto *num = call->arguments.args[0].dyn<py::ExprNumberLiteral>();
        num != nullptr && num->value.kind == py::NumberKind::Int &&
        (num->value.is_big_int() || num->value.int_value >= 1)) {
      non_empty = as_special_export(call->func) == SpecialExport::Range;
    }
  }
  IsAsync async = is_async_from(s.is_async);
  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  // The iterable is evaluated once, before the loop; the target is bound on each pass, inside
  // it, so after a loop that may run no pass a target name not bound before it may be unbound.
  bind_target_impl(
      s.target, &s.iter,
      [async, in_class](ExprRef v, OptIdx<KeyAnnotation> a) {
        return ExprOrBinding::binding(Binding::iterable_value_loop(a, v, async, in_class));
      },
      true, [&] { setup_loop(py::NodeRef(s), assigned); });
  stmts(s.body, parent);
  teardown_loop(s.range, NarrowOps(), s.orelse, parent, false,
                non_empty ? MergeStyle::LoopDefinitelyRuns : MergeStyle::LoopMayBeSkipped);
}

void BindingsBuilder::check_async_context(TextRange range, std::string_view message) {
  // The nearest function-like scope decides, so an async function further out does not help a
  // plain one nested in it. Scopes that are not function-like are passed over.
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const Scope &s = scopes_.at(i);
    if (s.kind.is_function_like()) {
      if (s.kind.is_async()) return;
      break;
    }
  }
  if (out_.module().allows_top_level_await()) return;
  errors_.add(range, ErrorKind::InvalidSyntax, std::string(message));
}

} // namespace torvane::binding
