// The expression walk: every expression in value position goes through `ensure_expr`, every
// name read through `ensure_name_impl`, every type expression through `ensure_type_impl`.
// Also lambdas, comprehensions, decorators and the calls that change what is recorded.

#include "lib/binding/builder.h"
#include "lib/binding/shapes/shape_hooks.h"

#include "python_model/ast.h"
#include "python_model/identifier.h"
#include "python_parser/ast_ops.h"
#include "python_parser/visitor.h"
#include "util/check.h"
#include "util/stack_growth.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace torvane::binding {

namespace {

// Dunder names are not private: `_x` and `__x` are, `__init__` is not. A lone `_` fails the length
// test. The dunder test needs at least four characters, so that the two leading and two trailing
// underscores are different ones; `__` therefore counts as private.
bool is_private_name(std::string_view n) {
  if (n.size() < 2 || n.front() != '_') return false;
  bool dunder = n.size() >= 4 && n.starts_with("__") && n.ends_with("__");
  return !dunder;
}

// A name node with no text stands where no expression was written. The conditional expression asks
// this before it binds narrowings at an arm, and ensure_name_impl gives such a node an error Any
// without a message.
bool is_empty_name(const py::Expr &e) {
  const auto *n = e.dyn<py::ExprName>();
  return n != nullptr && n->id.empty();
}

enum class TestAssertion : uint8_t {
  AssertTrue,
  AssertFalse,
  AssertIsNone,
  AssertIsNotNone,
  AssertIsInstance,
  AssertNotIsInstance,
  AssertIs,
  AssertIsNot,
  AssertEqual,
  AssertNotEqual,
  AssertIn,
  AssertNotIn
};

// Matches the whole name, with case. A method that is not in the table gives nullopt, and the call
// is then walked like any other call.
std::optional<TestAssertion> test_assertion(std::string_view m) {
  static constexpr std::pair<std::string_view, TestAssertion> kTable[] = {
      {"assertTrue", TestAssertion::AssertTrue},
      {"assertFalse", TestAssertion::AssertFalse},
      {"assertIsNone", TestAssertion::AssertIsNone},
      {"assertIsNotNone", TestAssertion::AssertIsNotNone},
      {"assertIsInstance", TestAssertion::AssertIsInstance},
      {"assertNotIsInstance", TestAssertion::AssertNotIsInstance},
      {"assertIs", TestAssertion::AssertIs},
      {"assertIsNot", TestAssertion::AssertIsNot},
      {"assertEqual", TestAssertion::AssertEqual},
      {"assertNotEqual", TestAssertion::AssertNotEqual},
      {"assertIn", TestAssertion::AssertIn},
      {"assertNotIn", TestAssertion::AssertNotIn},
  };
  for (const auto &[name, a] : kTable) {
    if (name == m) return a;
  }
  return std::nullopt;
}

} // namespace

// ---- Lambdas and comprehensions

void BindingsBuilder::bind_lambda(py::ExprLambda &lambda, Usage &usage, bool type_level) {
  // Default values are evaluated in the enclosing scope, so they are walked before the lambda's
  // scope is pushed. In `lambda x=x: x` the default reads the outer `x` and the body reads the
  // parameter.
  if (lambda.parameters) {
    py::Parameters &ps = *lambda.parameters;
    for (auto *group : {&ps.posonlyargs, &ps.args, &ps.kwonlyargs}) {
      for (py::ParameterWithDefault &p : *group) ensure_expr_opt(p.default_value, usage);
    }
  }
  static const py::Name lambda_name("<lambda>"); // interned once, not per lambda
  push_function_scope(lambda.range, IdentRef{intern(lambda_name), lambda.range}, false, false);
  current().flow_barrier = 1;
  if (lambda.parameters) {
    py::Parameters &ps = *lambda.parameters;
    // Picks the parameter's binding in a fixed order. A type-level lambda comes first; next comes
    // a usage with an owner index, where the id is also filed under that owner; a lambda without
    // an owner gets a static parameter. Ids come from a counter of the builder, so two lambdas do
    // not share one.
    auto bind_param = [&](py::Parameter &p) {
      LambdaParamId id{next_lambda_param_id_++};
      IdentRef name = ident(p.name);
      Binding b;
      if (type_level) {
        b = Binding::boxed(BindingKind::TypeLevelLambdaParameter,
                           keys_.box<TypeLevelLambdaParameterData>(id, name));
      } else if ((usage.kind == Usage::Kind::CurrentIdx || usage.kind == Usage::Kind::Narrowing) &&
                 usage.idx) {
        out_.lambda_params_by_owner_.entry(*usage.idx).or_insert({}).push_back(id);
        b = Binding::lambda_parameter(id, *usage.idx);
      } else {
        b = Binding::static_lambda_parameter(id);
      }
      Idx<Key> idx = keys_.key_idx(Key::definition(name.range));
      keys_.insert_idx(idx, b);
      // The name goes into both the static table and the flow of the lambda's scope. The body is
      // walked only after this, so its reads find the parameter before any outer name.
      current().stat.upsert(name.name, name.range, StaticStyle::single_def({}), name.range, false);
      definer_.bind_name(name.name, idx, FlowStyle::other());
    };
    // Parameters are bound in signature order, which is also the order of their ids: in `lambda a,
    // *b, c: 0` they get n, n + 1 and n + 2.
    for (auto &p : ps.posonlyargs) bind_param(p.parameter);
    for (auto &p : ps.args) bind_param(p.parameter);
    if (ps.vararg) bind_param(*ps.vararg);
    for (auto &p : ps.kwonlyargs) bind_param(p.parameter);
    if (ps.kwarg) bind_param(*ps.kwarg);
  }
  ensure_expr(lambda.body, usage);
  // Walking a yield in the body only reserved its key and noted it on this scope. The summary
  // hands those notes back, and the loops below give the keys their bindings. Without them the
  // keys would stay unbound.
  FunctionScopeSummary summary = pop_function_scope();
  // The lambda's own yields, found again by its range when its return type is built.
  Bindings::FunctionYields own{lambda.range, {}, {}};
  for (auto &[k, e, unreachable] : summary.yields_and_returns.yields) {
    BindingYield y{
        unreachable ? BindingYield::Kind::Unreachable : BindingYield::Kind::Yield, {}, e};
    keys_.insert_idx(k, y);
    own.yields.push_back(k);
  }
  for (auto &[k, e, unreachable] : summary.yields_and_returns.yield_froms) {
    BindingYieldFrom y{unreachable ? BindingYieldFrom::Kind::Unreachable
                                   : BindingYieldFrom::Kind::YieldFrom,
                       {},
                       e,
                       IsAsync::Sync};
    keys_.insert_idx(k, y);
    own.yield_froms.push_back(k);
  }
  // A lambda without yields gets no entry, so a search by range that finds nothing means there are
  // none.
  if (!own.yields.empty() || !own.yield_froms.empty()) {
    out_.function_yields_.push_back(std::move(own));
  }
}

// Walks the `for` clauses from left to right and leaves the comprehension's scope on the stack.
// The caller then walks the element inside it and drops the scope. With no clauses nothing is
// pushed, which is why the caller drops only for a non-empty list.
void BindingsBuilder::bind_comprehensions(TextRange range, py::NodeList<py::Comprehension> &clauses,
                                          Usage &usage, bool is_generator) {
  for (size_t i = 0; i < clauses.size(); ++i) {
    py::Comprehension &c = clauses[i];
    // The first iterable is walked before the scope exists, the later ones inside it. In `[y for x
    // in xs for y in x]`, `xs` is read from outside and `x` from the comprehension.
    ensure_expr(c.iter, usage);
    if (i == 0) {
      // A generator expression may use `async for` in a plain function, so it is exempt. For the
      // other kinds the nearest function-like scope decides; with no such scope `ok` stays false
      // and the error is reported.
      if (!is_generator && c.is_async) {
        bool ok = false;
        for (size_t s = scopes_.depth(); s-- > 0;) {
          if (scopes_.at(s).kind.is_function_like()) {
            ok = scopes_.at(s).kind.is_async();
            break;
          }
        }
        if (!ok)
          errors_.add(range, ErrorKind::InvalidSyntax,
                      "`async` can only be used inside an async function");
      }
      ScopeKind kind;
      kind.kind = ScopeKind::Kind::Comprehension;
      kind.is_generator = is_generator;
      scopes_.push_new(std::move(kind), range, 0);
    }
    auto *data = keys_.box<IterableValueComprehensionData>(
        IterableValueComprehensionData{&c.iter, is_async_from(c.is_async), c.target.range()});
    // The iterable's binding is made once, under an anonymous key at the iterable's range. The
    // target is then bound to a forward to that key, so a target such as `a, b` does not need a
    // second binding of the iterable.
    Idx<Key> anon = keys_.insert(Key::range_key(KeyKind::Anon, c.iter.range()),
                                 Binding::boxed(BindingKind::IterableValueComprehension, data));
    current().stat.expr_lvalue(c.target, keys_.table().names());
    bind_target_impl(
        c.target, nullptr,
        [anon](ExprRef, OptIdx<KeyAnnotation>) {
          return ExprOrBinding::binding(Binding::forward(anon));
        },
        false);
    // Conditions are walked once the target is bound, so they can read it. The facts of one
    // condition hold for what is walked next: in `[x + 1 for x in xs if x is not None if x > 0]`
    // the second test and the element both read the narrowed `x`.
    for (py::Expr &cond : c.ifs) {
      Usage narrowing = usage.narrowing_usage();
      ensure_expr(cond, narrowing);
      bind_narrow_ops(narrow_ops_from_expr(&cond), NarrowUseLocation::span(c.range));
    }
  }
}

// ---- Decorators

std::vector<Idx<KeyDecorator>>
BindingsBuilder::ensure_and_bind_decorators(py::NodeList<py::Decorator> &decorators, Usage &usage) {
  // The result keeps source order and has one key per decorator. A decorator whose expression
  // gives no trailing name still gets its key, with the name left empty.
  std::vector<Idx<KeyDecorator>> out;
  for (py::Decorator &d : decorators) {
    ensure_expr(d.expression, usage);
    std::optional<NameId> trailing;
    if (auto t = Ast::decorator_trailing_name(d.expression)) trailing = intern(*t);
    out.push_back(keys_.insert(KeyDecorator{d.range}, BindingDecorator{&d.expression, trailing}));
  }
  return out;
}

// ---- The expression walk

// An `and`/`or` chain: each operand is a branch that reads the facts of the ones before it.
void BindingsBuilder::ensure_bool_op(py::ExprBoolOp &b, Usage &usage) {
  if (b.values.empty()) return;
  Usage narrowing = usage.narrowing_usage();
  // The first operand runs on every path, so it is walked before the fork. A name that a walrus
  // binds in it is thus known on both branches.
  ensure_expr(b.values[0], narrowing);
  scopes_.start_fork(b.range, current().flow.info.len() >= options_.journal_forks_from);
  scopes_.start_branch();
  bool is_and = b.op == py::BoolOp::And;
  // `acc` holds what is known when the next operand runs: for `and` that the earlier operands were
  // true, for `or` that they were false, hence the negation. In `x is None or x.y` the read in
  // `x.y` sees `x` as not None.
  NarrowOps acc = narrow_ops_from_expr(&b.values[0]);
  if (!is_and) acc = acc.negate();
  // The value at which the chain stops: false for `and`, true for `or`. When an operand is known
  // to have it, the rest is marked unreachable but still walked, so that its names get their keys.
  // An undecided answer equals neither value.
  bool short_value = !is_and;
  if (sys_info_.evaluate_bool(b.values[0]) == short_value) current().flow.is_unreachable = true;
  // Each operand reads the facts of the operands before it. A name's narrowing is bound
  // again only where its fact changed or its flow moved (a walrus in an operand): binding
  // every name at every operand made a chain over n names cost n * n bindings.
  SmallMap<NameId, Idx<Key>> bound;
  std::vector<NameId> changed;
  for (size_t i = 1; i < b.values.size(); ++i) {
    py::Expr &operand = b.values[i];
    NarrowUseLocation use = NarrowUseLocation::span(operand.range());
    // The first round has nothing bound yet, and with excluded None pairs in the flow the short
    // way is not used. In both cases all facts are bound and `bound` is rebuilt from nothing.
    if (i == 1 || !current().flow.excluded_none_pairs.empty()) {
      bind_narrow_ops(acc, use);
      bound = {};
      for (const auto &[name, entry] : acc.map()) {
        if (const FlowInfo *f = current().flow.info.get(name)) bound.insert(name, f->idx());
      }
    } else {
      NarrowOps stale;
      for (const auto &[name, entry] : acc.map()) {
        const FlowInfo *f = current().flow.info.get(name);
        const Idx<Key> *was = bound.get(name);
        // A name has moved when its flow entry is no longer the one noted after its last
        // narrowing. In `x and y and (x := f()) and z` the walrus moves `x`, so `x` is bound again
        // before `z`, while `y` keeps its binding.
        bool moved = f == nullptr || was == nullptr || *was != f->idx();
        if (moved || std::find(changed.begin(), changed.end(), name) != changed.end()) {
          stale.map_mut().insert(name, entry);
        }
      }
      bind_narrow_ops(stale, use);
      for (const auto &[name, entry] : stale.map()) {
        // The index is noted after binding, so it is the narrowed entry. An index taken earlier
        // would make the name look moved on the next round.
        if (const FlowInfo *f = current().flow.info.get(name)) bound.insert(name, f->idx());
      }
    }
    Usage n2 = usage.narrowing_usage();
    ensure_expr(operand, n2);
    NarrowOps part = narrow_ops_from_expr(&operand);
    // Adds this operand's facts and keeps the names whose facts altered. The next round binds
    // those again even when their flow entry stayed where it was.
    changed = acc.and_all_changed(is_and ? std::move(part) : part.negate());
    if (sys_info_.evaluate_bool(operand) == short_value) current().flow.is_unreachable = true;
  }
  scopes_.finish_branch();
  // The second branch stands for leaving the chain early, so it takes the opposite of all the
  // collected facts. After the merge a name has the types of both outcomes, not only those of the
  // path that reached the last operand.
  scopes_.start_branch();
  bind_narrow_ops(acc.negate(), NarrowUseLocation::end(b.range));
  scopes_.finish_branch();
  finish_fork_impl(std::nullopt, true, {});
}

void BindingsBuilder::ensure_expr(py::Expr &e, Usage &usage) {
  // A null expression is accepted and binds nothing.
  if (!e) return;
  if (torvane::detail::remaining_stack() < torvane::detail::stack_red_zone()) [[unlikely]] {
    // As deep as the parser allows (999 nested `lambda:`): on a fresh stack segment.
    maybe_grow_stack([&] { ensure_expr(e, usage); });
    return;
  }
  // Runs below the stack check, so a node that is walked again on a fresh segment is checked once
  // only.
  semantic_.check_expr(e);
  switch (e.kind()) {
  case py::ExprKind::BoolOp:
    ensure_bool_op(e.as<py::ExprBoolOp>(), usage);
    return;
  case py::ExprKind::Named: {
    auto &n = e.as<py::ExprNamed>();
    // The target enters the static table before it is bound. The value goes to bind_target_impl
    // together with the target and must not be walked here as well, since a second read at one
    // range is fatal in ensure_name_impl.
    current().stat.expr_lvalue(n.target, keys_.table().names());
    py::Expr *value = &n.value;
    bind_target_impl(
        n.target, value,
        [](ExprRef v, OptIdx<KeyAnnotation> a) {
          return ExprOrBinding::binding(Binding::expr(a, v));
        },
        true);
    // A walrus in a comprehension also binds its name outside: after `[y := f(x) for x in xs]` the
    // enclosing scope can read `y`. The index is looked up only now, because the name has no flow
    // entry before the target is bound.
    if (current().kind.is(ScopeKind::Kind::Comprehension)) {
      if (const auto *t = n.target.dyn<py::ExprName>()) {
        NameId name = intern(t->id);
        if (OptIdx<Key> idx = scopes_.current_flow_idx(name))
          definer_.bind_name_in_enclosing_non_comprehension_scope(name, *idx);
      }
    }
    return;
  }
  case py::ExprKind::Lambda:
    bind_lambda(e.as<py::ExprLambda>(), usage, false);
    return;
  case py::ExprKind::If: {
    auto &n = e.as<py::ExprIf>();
    Usage narrowing = usage.narrowing_usage();
    ensure_expr(n.test, narrowing);
    Answer value;
    // The answer is filled only for a test that depends on the system information, such as the
    // Python version. With another test `value` stays undecided and both arms are walked.
    if (SysInfo::depends_on_sys_info(n.test)) value = sys_info_.evaluate_bool(n.test);
    NarrowOps ops = narrow_ops_from_expr(&n.test);
    scopes_.start_fork(n.range, current().flow.info.len() >= options_.journal_forks_from);
    scopes_.start_branch();
    // An arm that is ruled out is not walked, so a yield in it does not reach the yield case
    // below. Python makes the function a generator all the same; this search sets the mark on the
    // nearest scope that records yields.
    auto mark_generator_if_yield = [&](const py::Expr &x) {
      YieldFinder finder;
      finder.visit_expr(x);
      if (!finder.found) return;
      for (size_t i = scopes_.depth(); i-- > 0;) {
        if (auto *yr = scopes_.at(i).kind.yields_and_returns()) {
          yr->is_generator = true;
          return;
        }
      }
    };
    if (value == false) {
      mark_generator_if_yield(n.body);
      // The branch opened for the body is given up and a new one is started for the other arm, so
      // the body adds nothing to the merge.
      scopes_.abandon_branch();
      scopes_.start_branch();
      if (!is_empty_name(n.orelse))
        bind_narrow_ops(ops.negate(), NarrowUseLocation::span(n.orelse.range()));
      ensure_expr(n.orelse, usage);
    } else if (value == true) {
      mark_generator_if_yield(n.orelse);
      if (!is_empty_name(n.body))
        bind_narrow_ops(std::move(ops), NarrowUseLocation::span(n.body.range()));
      ensure_expr(n.body, usage);
    } else {
      // `ops` is not moved here, unlike in the case above, because the other arm still has to
      // negate it.
      if (!is_empty_name(n.body)) bind_narrow_ops(ops, NarrowUseLocation::span(n.body.range()));
      ensure_expr(n.body, usage);
      scopes_.finish_branch();
      scopes_.start_branch();
      if (!is_empty_name(n.orelse))
        bind_narrow_ops(ops.negate(), NarrowUseLocation::span(n.orelse.range()));
      ensure_expr(n.orelse, usage);
    }
    scopes_.finish_branch();
    finish_fork_impl(std::nullopt, false, {});
    return;
  }
  case py::ExprKind::ListComp:
  case py::ExprKind::SetComp:
  case py::ExprKind::DictComp:
  case py::ExprKind::Generator: {
    // The flag permits `await` in a generator's element outside an async function. It is cleared
    // while the clauses are walked, set only for a generator's own element and restored at the
    // end, so a list comprehension nested in a generator's element does not inherit it.
    bool saved = in_generator_element_;
    in_generator_element_ = false;
    bool is_generator = e.kind() == py::ExprKind::Generator;
    py::NodeList<py::Comprehension> *clauses = nullptr;
    if (auto *c = e.dyn<py::ExprListComp>()) clauses = &c->generators;
    if (auto *c = e.dyn<py::ExprSetComp>()) clauses = &c->generators;
    if (auto *c = e.dyn<py::ExprDictComp>()) clauses = &c->generators;
    if (auto *c = e.dyn<py::ExprGenerator>()) clauses = &c->generators;
    bind_comprehensions(e.range(), *clauses, usage, is_generator);
    if (is_generator) in_generator_element_ = true;
    // The element stands first in the source but is walked last, because it reads the targets and
    // the facts of the conditions.
    if (auto *c = e.dyn<py::ExprListComp>()) ensure_expr(c->elt, usage);
    if (auto *c = e.dyn<py::ExprSetComp>()) ensure_expr(c->elt, usage);
    if (auto *c = e.dyn<py::ExprGenerator>()) ensure_expr(c->elt, usage);
    if (auto *c = e.dyn<py::ExprDictComp>()) {
      ensure_expr_opt(c->key, usage);
      ensure_expr(c->value, usage);
    }
    // Matches the push in bind_comprehensions, which happens at the first clause. An unconditional
    // drop would remove the enclosing scope when there are no clauses.
    if (!clauses->empty()) scopes_.drop();
    in_generator_element_ = saved;
    return;
  }
  case py::ExprKind::Await: {
    auto &a = e.as<py::ExprAwait>();
    ensure_expr(a.value, usage);
    // The nearest function-like scope is asked first. If it is not async, or there is none, a
    // generator's element or a module that permits top-level `await` can still allow it.
    bool ok = false;
    for (size_t i = scopes_.depth(); i-- > 0;) {
      const Scope &s = scopes_.at(i);
      if (s.kind.is_function_like()) {
        ok = s.kind.is_async();
        break;
      }
    }
    if (!ok) ok = in_generator_element_;
    if (!ok) ok = out_.module().allows_top_level_await();
    if (!ok)
      errors_.add(a.range, ErrorKind::InvalidSyntax,
                  "`await` can only be used inside an async function");
    return;
  }
  case py::ExprKind::Yield:
  case py::ExprKind::YieldFrom: {
    bool is_from = e.kind() == py::ExprKind::YieldFrom;
    TextRange r = e.range();
    // The link key is made before the operand is walked, because reads in the operand name it as
    // their owner. It is bound last, as a link to the yield's own key.
    Idx<Key> link = keys_.key_idx(Key::range_key(KeyKind::YieldLink, r));
    Usage value_usage = Usage::current(link);
    YieldsAndReturns *yr = nullptr;
    for (size_t i = scopes_.depth(); i-- > 0;) {
      // Scopes without a yield record are passed over. If none has one, no function summary will
      // later bind the yield's key, so the branches below bind it at once as Invalid.
      if ((yr = scopes_.at(i).kind.yields_and_returns()) != nullptr) break;
    }
    if (is_from) {
      auto &y = e.as<py::ExprYieldFrom>();
      // The key is reserved before the operand is walked, so in a nested `yield from` the outer
      // one comes first in its family. Its binding waits for the function's summary, as in
      // bind_lambda.
      Idx<KeyYieldFrom> yi = keys_.table().family<KeyYieldFrom>().index.insert(KeyYieldFrom{r});
      ensure_expr(y.value, value_usage);
      if (yr != nullptr) {
        yr->is_generator = true;
        // Reachability is noted after the operand is walked, so an operand that ends the flow
        // makes its own yield unreachable.
        yr->yield_froms.emplace_back(yi, &y, current().flow.is_unreachable);
      } else {
        keys_.insert_idx(yi,
                         BindingYieldFrom{BindingYieldFrom::Kind::Invalid, {}, &y, IsAsync::Sync});
      }
      keys_.insert_idx(link, Binding::usage_link(LinkedKey::yield_from(yi)));
    } else {
      auto &y = e.as<py::ExprYield>();
      Idx<KeyYield> yi = keys_.table().family<KeyYield>().index.insert(KeyYield{r});
      ensure_expr_opt(y.value, value_usage);
      if (yr != nullptr) {
        yr->is_generator = true;
        yr->yields.emplace_back(yi, &y, current().flow.is_unreachable);
      } else {
        keys_.insert_idx(yi, BindingYield{BindingYield::Kind::Invalid, {}, &y});
      }
      keys_.insert_idx(link, Binding::usage_link(LinkedKey::yield(yi)));
    }
    return;
  }
  case py::ExprKind::Call:
    ensure_call(e.as<py::ExprCall>(), usage);
    return;
  case py::ExprKind::Attribute: {
    auto &a = e.as<py::ExprAttribute>();
    ensure_expr(a.value, usage);
    if (is_private_name(a.attr.view())) {
      std::vector<Idx<KeyClass>> classes;
      // Collects the enclosing classes from the innermost outward: within `Inner` inside `Outer`
      // the list is Inner, Outer. Outside any class it is empty, and the check is recorded all the
      // same.
      for (size_t i = scopes_.depth(); i-- > 0;) {
        if (scopes_.at(i).kind.is(ScopeKind::Kind::Class))
          classes.push_back(scopes_.at(i).kind.cls->indices.class_idx);
      }
      auto *data = keys_.box<PrivateAttributeAccessCheck>(
          PrivateAttributeAccessCheck{&a.value, ident(a.attr), keys_.list(std::move(classes))});
      Idx<KeyExpect> k = keys_.table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::PrivateAttributeAccess, a.attr.range});
      // The index can already hold a key for this range. Its slot is tested first, so the check is
      // bound once.
      if (keys_.table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
        keys_.insert_idx(k, BindingExpect(BindingExpectKind::PrivateAttributeAccess, data));
      }
    }
    return;
  }
  case py::ExprKind::Subscript:
    ensure_subscript(e.as<py::ExprSubscript>(), usage);
    return;
  case py::ExprKind::Name: {
    auto &n = e.as<py::ExprName>();
    bool forward = usage.kind == Usage::Kind::AnnotatedMetadata && usage.flag;
    ensure_name_impl(n, usage, nullptr, nullptr, false, forward);
    return;
  }
  case py::ExprKind::BinOp:
  case py::ExprKind::UnaryOp:
  case py::ExprKind::Dict:
  case py::ExprKind::Set:
  case py::ExprKind::Compare:
  case py::ExprKind::FString:
  case py::ExprKind::TString:
  case py::ExprKind::StringLiteral:
  case py::ExprKind::BytesLiteral:
  case py::ExprKind::NumberLiteral:
  case py::ExprKind::BooleanLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::EllipsisLiteral:
  case py::ExprKind::Starred:
  case py::ExprKind::List:
  case py::ExprKind::Tuple:
  case py::ExprKind::Slice:
  case py::ExprKind::IpyEscapeCommand:
    // These kinds bind nothing of their own. Their children keep the same usage, so both reads in
    // `a + b` belong to the key that owns the sum.
    py::recurse_mut(e, [&](py::Expr &child) { ensure_expr(child, usage); });
    return;
  }
}

// Decides whether the part in brackets is a type or a value. Special forms are tried first, then
// generic classes under the future import, and what remains is an ordinary index. Each path walks
// the object and the brackets once.
void BindingsBuilder::ensure_subscript(py::ExprSubscript &sub, Usage &usage) {
  const py::Expr &obj = sub.value;
  // Only a bare name, or an attribute of a name that the flow holds as an import, is looked up as
  // a special form. `typing.Annotated[...]` qualifies; `self.items[0]` does not and skips the
  // lookup.
  bool resolvable = obj.is<py::ExprName>();
  if (!resolvable) {
    if (const auto *a = obj.dyn<py::ExprAttribute>()) {
      if (const auto *m = a->value.dyn<py::ExprName>()) {
        auto style = scopes_.flow_style_for_name(intern(m->id));
        resolvable = style && (style->kind == FlowStyle::Kind::MergeableImport ||
                               style->kind == FlowStyle::Kind::ImportAs);
      }
    }
  }
  std::optional<SpecialExport> special = resolvable ? as_special_export(obj) : std::nullopt;
  if (is_map_int_tuples(shape_context_, obj, special)) {
    ensure_expr(sub.value, usage);
    Usage u = Usage::static_type(false);
    bind_map_int_tuples_arguments(shape_context_, sub.slice, nullptr, false, u);
    return;
  }
  if (special && special_export_is_static_type_subscript(*special)) {
    ensure_expr(sub.value, usage);
    Usage u = Usage::static_type(false);
    auto *tuple = sub.slice.dyn<py::ExprTuple>();
    // Only the first argument is a type; the others are metadata values. In `Annotated[int,
    // limit(3)]`, `int` is walked as a type and `limit(3)` as an expression. Without a non-empty
    // tuple, the whole of the brackets is walked as a type.
    if ((special == SpecialExport::Annotated || special == SpecialExport::Shaped) &&
        tuple != nullptr && !tuple->elts.empty()) {
      ensure_type_impl(tuple->elts[0], nullptr, false, false, u, false);
      bind_annotated_metadata(tuple->elts, 1, false);
    } else {
      ensure_type_impl(sub.slice, nullptr, false, false, u, false);
    }
    return;
  }
  if (scopes_.module().future_annotations) {
    // Under the future import, `Box[Item]` is read as a type when `Box` is a class whose object is
    // generic. A string in the brackets stays a value, and so does the index of a class that is
    // not generic.
    if (const auto *n = obj.dyn<py::ExprName>();
        n != nullptr && !sub.slice.is<py::ExprStringLiteral>()) {
      NameId name = intern(n->id);
      auto style = scopes_.flow_style_for_name(name);
      if (style && style->kind == FlowStyle::Kind::ClassDef) {
        const FlowInfo *fi = nullptr;
        // The search goes outward and stops at the first scope whose flow holds the name. An entry
        // without a value falls through to the ordinary walk.
        for (size_t i = scopes_.depth(); i-- > 0 && fi == nullptr;)
          fi = scopes_.at(i).flow.info.get(name);
        if (fi != nullptr && fi->value && keys_.class_object_is_generic(*fi->value)) {
          ensure_expr(sub.value, usage);
          Usage u = Usage::static_type(false);
          ensure_type_impl(sub.slice, nullptr, false, false, u, false);
          return;
        }
      }
    }
  }
  ensure_expr(sub.value, usage);
  ensure_expr(sub.slice, usage);
}

// Each special form below walks its arguments in its own way and returns. An argument must be
// walked on one path only, because a second read of a name at the same range is fatal in
// ensure_name_impl. A new form has to cover the callee, the positional arguments and the keywords.
void BindingsBuilder::ensure_call(py::ExprCall &call, Usage &usage) {
  std::optional<SpecialExport> special = as_special_export(call.func);
  if (!update_wrapper_called_) {
    if (special == SpecialExport::FunctoolsUpdateWrapper) update_wrapper_called_ = true;
    // Covers a call on the result of `wraps`, as in `wraps(f)(g)`: the callee is itself a call,
    // and its callee is the special export. Once the flag is set this block is skipped.
    if (const auto *inner = call.func.dyn<py::ExprCall>();
        inner != nullptr && as_special_export(inner->func) == SpecialExport::FunctoolsWraps) {
      update_wrapper_called_ = true;
    }
  }
  auto &args = call.arguments.args;
  auto &keywords = call.arguments.keywords;
  auto walk_keywords = [&](Usage &u) {
    for (py::Keyword &k : keywords) ensure_expr(k.value, u);
  };
  // The shortcut needs a literal string as first argument. Other calls of these functions go on to
  // the ordinary walk.
  if ((special == SpecialExport::CollectionsNamedTuple ||
       special == SpecialExport::TypingNamedTuple) &&
      !args.empty() && args[0].is<py::ExprStringLiteral>()) {
    (void)bind_inline_functional_named_tuple(call, *special);
    return;
  } else if (special == SpecialExport::AssertType && args.size() >= 2) {
    ensure_expr(call.func, usage);
    ensure_expr(args[0], usage);
    Usage t = Usage::static_type(true);
    // Only the second argument is a type, as in `assert_type(x, int)`. With fewer than two
    // arguments the call is walked as an ordinary one.
    ensure_type_impl(args[1], nullptr, false, false, t, false);
    for (size_t i = 2; i < args.size(); ++i) ensure_expr(args[i], usage);
    walk_keywords(usage);
    return;
  } else if ((special == SpecialExport::TypeForm || special == SpecialExport::Cast) &&
             (!args.empty() || !keywords.empty())) {
    ensure_expr(call.func, usage);
    Usage t = Usage::static_type(true);
    if (!args.empty()) ensure_type_with_usage(args[0], t);
    for (size_t i = 1; i < args.size(); ++i) ensure_expr(args[i], usage);
    for (py::Keyword &k : keywords) {
      // `cast` also accepts its type by keyword, so in `cast(typ=int, val=x)` the value of `typ`
      // is walked as a type and `val` as an expression.
      if (special == SpecialExport::Cast && k.arg && k.arg->view() == "typ") {
        Usage tt = Usage::static_type(true);
        ensure_type_with_usage(k.value, tt);
      } else {
        ensure_expr(k.value, usage);
      }
    }
    return;
  } else if (special == SpecialExport::Super) {
    ensure_super(call, usage);
    return;
  } else {
    bool reveal = special == SpecialExport::RevealType;
    if (!reveal) {
      // A bare `reveal_type` that no scope binds is still treated as the directive. If the module
      // defines a function of that name, the lookup succeeds and the call is an ordinary one.
      if (const auto *n = call.func.dyn<py::ExprName>();
          n != nullptr && n->id.view() == "reveal_type") {
        reveal = !scopes_.binding_idx_for_name(intern(n->id)).has_value();
      }
    }
    if (reveal) {
      ensure_expr(call.func, usage);
      for (size_t i = 0; i < args.size(); ++i) {
        if (i == 0 && args[0].is<py::ExprName>()) {
          Usage n = usage.narrowing_usage();
          ensure_expr(args[0], n);
        } else {
          ensure_expr(args[i], usage);
        }
      }
      walk_keywords(usage);
      return;
    }
    // The arguments are walked before the facts are bound. They read the names as they were before
    // the assertion, and the code after the call reads them narrowed.
    if (auto ops = test_assertion_narrowing(call)) {
      ensure_expr(call.func, usage);
      for (py::Expr &a : args) {
        Usage n = usage.narrowing_usage();
        ensure_expr(a, n);
      }
      walk_keywords(usage);
      bind_narrow_ops(std::move(*ops), NarrowUseLocation::span(call.range));
      return;
    }
  }
  ensure_expr(call.func, usage);
  for (py::Expr &a : args) ensure_expr(a, usage);
  walk_keywords(usage);
  // The flow ends only after the arguments are walked, so they do not count as unreachable. `exit`
  // and `quit` end by raising SystemExit, while `os._exit` ends the process without an exception,
  // hence the last flag.
  if (special == SpecialExport::Exit || special == SpecialExport::Quit ||
      special == SpecialExport::OsExit) {
    Flow &f = current().flow;
    f.has_terminated = true;
    f.is_unreachable = true;
    f.terminated_by_raise = special != SpecialExport::OsExit;
  }
}

// Gives the facts that hold after a call such as `self.assertIsNone(x)`, or nullopt when the call
// is not taken for a test assertion. The receiver must be written `self`, and the name of the
// nearest enclosing class must contain `test` or `Test`, as in `TestLogin` or `login_tests`.
std::optional<NarrowOps> BindingsBuilder::test_assertion_narrowing(py::ExprCall &call) {
  const auto *attr = call.func.dyn<py::ExprAttribute>();
  if (attr == nullptr) return std::nullopt;
  const auto *base = attr->value.dyn<py::ExprName>();
  if (base == nullptr || base->id.view() != "self") return std::nullopt;
  auto assertion = test_assertion(attr->attr.view());
  if (!assertion) return std::nullopt;
  bool test_class = false;
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const Scope &s = scopes_.at(i);
    if (!s.kind.is(ScopeKind::Kind::Class)) continue;
    std::string_view n = text(s.kind.cls->name.name);
    test_class =
        n.find("test") != std::string_view::npos || n.find("Test") != std::string_view::npos;
    break;
  }
  if (!test_class) return std::nullopt;
  auto &args = call.arguments.args;
  using T = TestAssertion;
  // Counts positional arguments only. The count is checked before `args[0]` and `args[1]` are used
  // below; a call with fewer falls back to the ordinary walk.
  size_t needed = (*assertion == T::AssertTrue || *assertion == T::AssertFalse ||
                   *assertion == T::AssertIsNone || *assertion == T::AssertIsNotNone)
                      ? 1
                      : 2;
  if (args.size() < needed) return std::nullopt;
  NarrowOps ops;
  // The source has no `None` operand here, so one is built in the arena, which keeps it alive for
  // the narrowing that refers to it. It borrows the range of the first argument.
  auto none_expr = [&]() -> ExprRef {
    return keys_.arena().make<py::Expr>(
        py::make_none_literal(keys_.arena().py_arena(), args[0].range()));
  };
  auto single = [&](AtomicNarrowKind k, ExprRef operand) {
    return from_single_narrow_op(args[0], AtomicNarrowOp::with_expr(k, operand), args[0].range());
  };
  switch (*assertion) {
  case T::AssertTrue:
    // The facts come from the argument itself: `self.assertTrue(isinstance(x, int))` narrows `x`
    // as the bare test would, and assertFalse takes the negation.
    ops = narrow_ops_from_expr(&args[0]);
    break;
  case T::AssertFalse:
    ops = narrow_ops_from_expr(&args[0]).negate();
    break;
  case T::AssertIsNone:
    ops = single(AtomicNarrowKind::Is, none_expr());
    break;
  case T::AssertIsNotNone:
    ops = single(AtomicNarrowKind::IsNot, none_expr());
    break;
  case T::AssertIsInstance:
    ops = single(AtomicNarrowKind::IsInstance, &args[1]);
    break;
  case T::AssertNotIsInstance:
    ops = single(AtomicNarrowKind::IsNotInstance, &args[1]);
    break;
  case T::AssertIs:
    ops = single(AtomicNarrowKind::Is, &args[1]);
    break;
  case T::AssertIsNot:
    ops = single(AtomicNarrowKind::IsNot, &args[1]);
    break;
  case T::AssertEqual:
    ops = single(AtomicNarrowKind::Eq, &args[1]);
    break;
  case T::AssertNotEqual:
    ops = single(AtomicNarrowKind::NotEq, &args[1]);
    break;
  case T::AssertIn:
    ops = single(AtomicNarrowKind::In, &args[1]);
    break;
  case T::AssertNotIn:
    ops = single(AtomicNarrowKind::NotIn, &args[1]);
    break;
  }
  // An argument that yields no facts, such as `self.assertTrue(f())`, gives nullopt, so the caller
  // walks the call as an ordinary one.
  if (ops.empty()) return std::nullopt;
  return ops;
}

void BindingsBuilder::ensure_super(py::ExprCall &call, Usage &usage) {
  ensure_expr(call.func, usage);
  // A keyword is an error, but its value is still walked so that the names in it get their
  // bindings.
  for (py::Keyword &k : call.arguments.keywords) {
    ensure_expr(k.value, usage);
    errors_.add(call.range, ErrorKind::UnexpectedKeyword,
                fmt::format("`{}` got an unexpected keyword argument{}", "super",
                            k.arg ? fmt::format(" `{}`", k.arg->view()) : std::string()));
  }
  auto &args = call.arguments.args;
  auto *data = keys_.arena().make<SuperInstanceData>();
  data->range = call.range;
  if (args.empty()) {
    // The pair holds the receiver first and the class second. Without an enclosing method the data
    // keeps its default style.
    if (auto mc = current_method_and_class()) {
      data->style = SuperInstanceData::Style::ImplicitArgs;
      data->cls = mc->second;
      data->receiver = mc->first;
    } else {
      errors_.add(call.range, ErrorKind::InvalidSuperCall,
                  "`super` call with no arguments is valid only inside a method");
    }
  } else if (args.size() == 2) {
    // Placeholders only: the size is known to be two here, so the loop replaces both.
    Idx<Key> ids[2] = {Idx<Key>::new_(1), Idx<Key>::new_(1)};
    for (size_t i = 0; i < 2; ++i) {
      ensure_expr(args[i], usage);
      // Each argument gets an anonymous key of its own, so for `super(C, self)` the binding refers
      // to `C` and `self` by index and not by their syntax.
      ids[i] =
          keys_.insert(Key::range_key(KeyKind::Anon, args[i].range()), Binding::expr({}, &args[i]));
    }
    data->style = SuperInstanceData::Style::ExplicitArgs;
    data->cls_arg = ids[0];
    data->obj_arg = ids[1];
  } else if (args.size() == 1) {
    // One argument is allowed. It is only walked: the data keeps its default style and no error is
    // added.
    ensure_expr(args[0], usage);
  } else {
    errors_.add(call.range, ErrorKind::InvalidSuperCall,
                fmt::format("`super` takes at most 2 arguments, got {}", args.size()));
    for (py::Expr &a : args) ensure_expr(a, usage);
  }
  Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::SuperInstance, call.range));
  // The key is bound for each argument count, also after an error, so that no issued key is left
  // empty.
  if (keys_.binding_at(k) == nullptr)
    keys_.insert_idx(k, Binding::boxed(BindingKind::SuperInstance, data));
}

// ---- Name reads

// The key of the read of `n`, noted on the node: the solver finds it there by position
// instead of hashing the range, as it reads each name at least once.
Idx<Key> BindingsBuilder::read_key_idx(py::ExprName &n, const Key &bound_key) {
  Idx<Key> idx = keys_.key_idx(bound_key);
  // The five exits of ensure_name_impl all take their key from here, so a name that was not found
  // carries its position too.
  n.node_index = py::NodeIndex{static_cast<uint32_t>(idx.position())};
  return idx;
}

void BindingsBuilder::ensure_expr_name(py::ExprName &name, Usage &usage) {
  bool forward = usage.kind == Usage::Kind::AnnotatedMetadata && usage.flag;
  ensure_name_impl(name, usage, nullptr, nullptr, false, forward);
}

// True when a visible class has the name in its flow and the module or the builtins have it as
// well. With a class that defines a method `list`, a postponed annotation `list[int]` then means
// the builtin and not the method.
bool BindingsBuilder::reads_module_name_first(NameId name) const {
  bool in_class = false;
  scopes_.for_visible_scopes([&](size_t i, size_t) {
    const Scope &s = scopes_.at(i);
    if (s.kind.is(ScopeKind::Kind::Class) && s.flow.info.contains_key(name)) in_class = true;
    // Returning false ends the walk, so it stops at the first class that has the name.
    return !in_class;
  });
  if (!in_class) return false;
  const Scope &module = scopes_.module();
  return module.stat.contains(name) || definer_.builtin_module_for_name(name).has_value();
}

// Resolves one name read and fixes its key. Empty names, shape dimensions, unknown names and type
// parameters of outer classes are bound at once. The ordinary case only records a deferred read,
// which is bound later, when the usage's owner can be taken into account.
void BindingsBuilder::ensure_name_impl(py::ExprName &n, Usage &usage,
                                       LegacyTParamCollector *collector,
                                       const LegacyTParamId *legacy_id, bool in_subscript_type,
                                       bool allow_class_body_forward_reference,
                                       bool forward_reference) {
  TextRange range = n.range;
  Key bound_key = Key::bound_name(range);
  if (n.id.empty()) {
    Idx<Key> idx = read_key_idx(n, bound_key);
    if (keys_.binding_at(idx) == nullptr) keys_.insert_idx(idx, Binding::any(AnyStyle::Error));
    return;
  }
  // A declared shape dimension is tried before the scopes, so it wins over a variable of the same
  // name.
  if (const Quantified *q = declared_dimension_in_context(shape_context_, n.id.view())) {
    Idx<Key> idx = read_key_idx(n, bound_key);
    if (keys_.binding_at(idx) == nullptr)
      keys_.insert_idx(idx, Binding::boxed(BindingKind::Quantified, keys_.box<Quantified>(*q)));
    return;
  }
  NameId name = intern(n.id);
  NameLookupResult found;
  const bool skip_class = forward_reference && reads_module_name_first(name);
  // The old setting is kept by the `or`, so a skip that is already on stays on. It is restored
  // straight after the lookup, because suggestions and later reads must see the class scopes
  // again.
  const bool saved_skip = scopes_.set_skip_class_scopes(scopes_.skips_class_scopes() || skip_class);
  // Reads in value position go past the type parameter collector even when one is given. The
  // collector also needs an id, so both pointers are tested before they are dereferenced below.
  if (usage.kind == Usage::Kind::CurrentIdx || usage.kind == Usage::Kind::Narrowing ||
      collector == nullptr || legacy_id == nullptr) {
    found = definer_.lookup_name(name, usage.tag() <= 1 ? usage.tag() : 2);
  } else {
    found = legacy_lookup(*collector, *legacy_id);
  }
  scopes_.set_skip_class_scopes(saved_skip);
  if (!found.found) {
    Binding b = Binding::any(AnyStyle::Error);
    // In unreachable code a missing name is no error: it reads as an implicit Any and nothing is
    // reported.
    if (current().flow.is_unreachable) {
      b = Binding::any(AnyStyle::Implicit);
    } else if (n.id.view() == "reveal_type" || n.id.view() == "assert_type") {
      errors_.add(
          range, ErrorKind::UnimportedDirective,
          fmt::format("`{}` must be imported from `typing` for runtime usage", n.id.view()));
    } else if (current().kind.is(ScopeKind::Kind::Class)) {
      // In a class body the failure is not reported here. The binding carries the class, the name
      // and a possible suggestion, so the question can be settled once the class is known.
      auto *data = keys_.arena().make<ClassBodyUnknownNameData>(ClassBodyUnknownNameData{
          current().kind.cls->indices.class_idx, IdentRef{name, range},
          definer_.suggest_similar_name(name), allow_class_body_forward_reference});
      b = Binding::boxed(BindingKind::ClassBodyUnknownName, data);
    } else if (const Scope *cls = class_enclosing_type_alias_value()) {
      // A `type` statement's value is evaluated lazily, when the class body has run: it reads
      // names the body defines after the statement.
      auto *data = keys_.arena().make<ClassBodyUnknownNameData>(
          ClassBodyUnknownNameData{cls->kind.cls->indices.class_idx, IdentRef{name, range},
                                   definer_.suggest_similar_name(name), true});
      b = Binding::boxed(BindingKind::ClassBodyUnknownName, data);
    } else {
      auto builder = errors_.builder(range, ErrorKind::UnknownName,
                                     fmt::format("Could not find name `{}`", n.id.view()));
      std::optional<NameId> similar;
      // The search for a similar name is made only when errors are collected, since its result
      // serves the message alone.
      if (errors_.enabled()) similar = definer_.suggest_similar_name(name);
      if (similar) {
        std::move(builder).with_detail(fmt::format("Did you mean `{}`?", text(*similar))).emit();
      } else {
        std::move(builder).emit();
      }
    }
    Idx<Key> idx = read_key_idx(n, bound_key);
    if (keys_.binding_at(idx) == nullptr) keys_.insert_idx(idx, b);
    return;
  }
  receivers_.note_method_read(found.value_idx ? found.value_idx : OptIdx<Key>(found.idx));
  // The read is bound at once to a binding that refers to the outer class's parameter, and the
  // initialization checks and the deferral below are passed over.
  if (found.is_outer_class_type_param) {
    Idx<Key> idx = read_key_idx(n, bound_key);
    name_reads_.record(idx, NameRead{found.idx, found.value_idx});
    if (keys_.binding_at(idx) == nullptr)
      keys_.insert_idx(idx, Binding::outer_class_type_parameter(found.idx, range));
    return;
  }
  if (usage.kind == Usage::Kind::CurrentIdx || usage.kind == Usage::Kind::Narrowing) {
    if (!is_stub_) {
      // Whether the name is set can depend on keys that are not solved yet. Such a read leaves an
      // expectation with those keys, to be checked later; the other states are decided here. Stubs
      // are exempt, as they are not executed.
      if (found.initialized.kind == InitializedInFlow::Kind::DeferredCheck) {
        auto *data = keys_.arena().make<UninitializedCheckData>(
            UninitializedCheckData{name, range, found.initialized.ids});
        Idx<KeyExpect> k = keys_.table().family<KeyExpect>().index.insert(
            KeyExpect{KeyExpectKind::UninitializedCheck, range});
        if (keys_.table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
          keys_.insert_idx(k, BindingExpect(BindingExpectKind::UninitializedCheck, data));
        }
      } else if (!found.initialized.is_yes()) {
        // Nearly every read is initialized: no message is asked for.
        if (auto msg = found.initialized.as_error_message(text(name)))
          errors_.add(range, ErrorKind::UnboundName, std::move(*msg));
      }
    }
  } else if (usage.kind == Usage::Kind::StaticTypeInformation && usage.flag && in_subscript_type) {
    // Covers a type that runs as code, such as the `Foo` in `list[Foo]`. Stubs, the future import
    // and Python 3.14 leave annotations unevaluated, so an unset name does no harm there. A
    // deferred state is passed over and gets no expectation, unlike a value read.
    bool executable = !is_stub_;
    const PythonVersion &v = sys_info_.version();
    // True for 2.7 and 3.13, false for 3.14 and 4.0. The major version must be compared first, or
    // 4.0 would count as older.
    bool before_314 = v.major < 3 || (v.major == 3 && v.minor < 14);
    if (executable && before_314 && !scopes_.module().future_annotations) {
      if (found.initialized.kind != InitializedInFlow::Kind::DeferredCheck) {
        if (auto msg = found.initialized.as_error_message(text(name))) {
          errors_.add(range, ErrorKind::UnboundName, std::move(*msg));
        }
      }
    }
  }
  const bool global_read = promotes_global_read(name, found.in_module_scope);
  Idx<Key> bound = read_key_idx(n, bound_key);
  name_reads_.record(bound, NameRead{found.idx, found.value_idx});
  // A second read at the same range would bind its key twice (fatal when resolved).
  if (keys_.binding_at(bound) != nullptr) TORVANE_FATAL("a BoundName is deferred only once");
  // The usage is reduced to a small code: 0 for a current index, 1 for narrowing, 2 for types and
  // metadata, 3 for the value of a type alias. Only the first two pin an owner index.
  DeferredBoundName d;
  switch (usage.kind) {
  case Usage::Kind::CurrentIdx:
    d.usage_kind = 0;
    d.pin_idx = usage.idx;
    break;
  case Usage::Kind::Narrowing:
    d.usage_kind = 1;
    d.pin_idx = usage.idx;
    break;
  case Usage::Kind::StaticTypeInformation:
    d.usage_kind = 2;
    // The alias check applies to names read as types. ensure_type_impl sets the first flag around
    // one read only; plain bases and call arguments in signatures are left out.
    d.check_implicit_alias =
        type_position_read_ && !in_plain_base_ && !in_annotation_call_argument_;
    break;
  case Usage::Kind::AnnotatedMetadata:
    d.usage_kind = 2;
    break;
  case Usage::Kind::TypeAliasValue:
    d.usage_kind = 3;
    break;
  }
  d.bound_idx = bound;
  d.found_idx = found.idx;
  d.promote = global_read;
  name_reads_.defer(range, d);
}

// True for a read inside a function of a module variable that may change. With `count = 0` at
// module level, a function must not rely on the literal 0. A read outside any function sees the
// flow as it stands and is not promoted.
bool BindingsBuilder::promotes_global_read(NameId name, bool found_in_module_scope) {
  bool in_function = false;
  for (size_t i = scopes_.depth(); !in_function && i-- > 0;)
    in_function = scopes_.at(i).kind.is_function_like();
  if (!in_function) return false;
  // A constant's name or a name the module declares `Final` keeps its literal value: it can
  // never hold another one.
  auto keeps_literal = [&] {
    return is_constant_name(text(name)) || scopes_.module().final_names.contains(name);
  };
  if (found_in_module_scope) return !keeps_literal();
  // The innermost non-class scope that defines the name statically decides. PERFORMANCE:
  // asked at nearly every read of a function body; a global read again from the same scope
  // is known after the probe of that scope's own table.
  Scope &here = current();
  size_t i = scopes_.depth();
  // A name in the scope's own table is local, so the answer is no. Otherwise this scope is done
  // with, and stepping `i` down starts the loop one scope further out.
  if (!here.kind.is(ScopeKind::Kind::Class)) {
    if (here.stat.contains(name)) return false;
    if (here.module_global_reads.contains(name)) return true;
    --i;
  }
  while (i-- > 0) {
    const Scope &s = scopes_.at(i);
    if (s.kind.is(ScopeKind::Kind::Class)) continue;
    if (!s.stat.contains(name)) continue;
    // A name that an enclosing function defines is not a global read and is not promoted. Classes
    // were passed over above, as Python does for names read in a function body.
    if (!s.kind.is(ScopeKind::Kind::Module) || keeps_literal()) return false;
    // Only a yes is remembered, for the scope that asked; a no is worked out again.
    here.module_global_reads.insert(name);
    return true;
  }
  return false;
}

// The builtin classes and typing forms: an import of one never names a type variable, so a
// function signature that mentions one (nearly every stub's does) needs no parameter key for it.
static bool special_export_is_class_or_form(SpecialExport e) {
  // Exports that are not listed count as possible type variables. That is the careful side: a
  // missing entry costs an extra key, while a wrong one would hide a type variable from the
  // signature.
  switch (e) {
  case SpecialExport::Any:
  case SpecialExport::Bool:
  case SpecialExport::BuiltinsType:
  case SpecialExport::BuiltinsObject:
  case SpecialExport::BuiltinsDict:
  case SpecialExport::BuiltinsList:
  case SpecialExport::BuiltinsTuple:
  case SpecialExport::BuiltinsInt:
  case SpecialExport::BuiltinsStr:
  case SpecialExport::BuiltinsBytes:
  case SpecialExport::BuiltinsBytearray:
  case SpecialExport::BuiltinsSet:
  case SpecialExport::BuiltinsFrozenset:
  case SpecialExport::BuiltinsFloat:
  case SpecialExport::Annotated:
  case SpecialExport::Literal:
  case SpecialExport::Union:
  case SpecialExport::Optional:
  case SpecialExport::TypingType:
  case SpecialExport::Generic:
  case SpecialExport::Protocol:
  case SpecialExport::TypingDict:
  case SpecialExport::TypingList:
  case SpecialExport::TypingTuple:
  case SpecialExport::Final:
  case SpecialExport::TypingMapping:
  case SpecialExport::Callable:
    return true;
  default:
    return false;
  }
}

// Tells whether the function's body would resolve the name to the same definition as its signature
// did. If not, the signature must keep its own parameter key. Outside an annotation scope the
// answer is no.
bool BindingsBuilder::body_reads_same_binding(NameId name, Idx<Key> found) const {
  if (!current().kind.is(ScopeKind::Kind::Annotation)) return false;
  // Below the annotation scope, as a read from the body sees the scopes: classes are passed
  // over, so a name a class defines may differ between the signature and the body.
  for (size_t i = scopes_.depth() - 1; i-- > 0;) {
    const Scope &s = scopes_.at(i);
    const StaticInfo *st = s.stat.get(name);
    if (s.kind.is(ScopeKind::Kind::Class)) {
      if (st != nullptr) return false;
      continue;
    }
    if (st == nullptr) continue;
    // One definition only (or the builtin): a name defined twice is read as either in the
    // body.
    if (st->style.kind != StaticStyle::Kind::SingleDef &&
        st->style.kind != StaticStyle::Kind::Import &&
        st->style.kind != StaticStyle::Kind::ImplicitBuiltin) {
      return false;
    }
    // The innermost scope that defines the name decides, by comparing its definition key with the
    // one the signature found. Outer scopes are not asked.
    return keys_.table().family<Key>().index.idx_to_key(found) == st->as_key(name);
  }
  // No scope defines it: the body reads the builtin, as the signature did.
  return true;
}

bool BindingsBuilder::imports_class_or_form(const Binding &import) const {
  const auto &data = import.payload<ImportBindingData>();
  // Asked only of the modules that define these names: following a re-export from elsewhere
  // would load modules the check does not otherwise read.
  static const ModuleName builtins = ModuleName::from_str("builtins");
  static const ModuleName typing = ModuleName::from_str("typing");
  static const ModuleName typing_extensions = ModuleName::from_str("typing_extensions");
  static const ModuleName collections_abc = ModuleName::from_str("collections.abc");
  if (data.module != builtins && data.module != typing && data.module != typing_extensions &&
      data.module != collections_abc) {
    return false;
  }
  std::optional<SpecialExport> e = special_export_in(data.module, data.name);
  return e && special_export_is_class_or_form(*e);
}

// Looks up a name mentioned in a signature that may be an old-style type variable. The outcome is
// filed under the mention's path: not found, something else, or a type variable with its own key.
// A second mention of `T` then gets the first one's answer without a new lookup.
NameLookupResult BindingsBuilder::legacy_lookup(LegacyTParamCollector &collector,
                                                const LegacyTParamId &id) {
  // One hash of the mention serves the search and, on a miss, the filing of its path (the
  // view hashes like the path); a miss files it without searching again.
  const LegacyTParamPathView view{id};
  const VantorHashValue hash = vantor_hash(view);
  if (const TParamLookupResult *hit = collector.entries.get_hashed(
          Hashed<const LegacyTParamPathView &>::with_hash(view, hash))) {
    if (auto r = hit->as_name_lookup_result()) return *r;
    return NameLookupResult{};
  }
  auto file = [&](TParamLookupResult &&rec) {
    // Unchecked insertion is valid only because the search above missed and each path below files
    // one record. Filing a second record for the same mention would break the map.
    collector.entries.insert_hashed_unique_unchecked(
        Hashed<LegacyTParamPath>::with_hash(LegacyTParamPath::of(id), hash), std::move(rec));
  };
  NameLookupResult found = definer_.lookup_name(id.base.name, 2);
  TParamLookupResult rec;
  rec.id = id;
  if (!found.found) {
    rec.kind = TParamLookupResult::Kind::NotFound;
    file(std::move(rec));
    return found;
  }
  bool shadows = false;
  if (current().kind.is(ScopeKind::Kind::Annotation))
    shadows = scopes_.name_shadows_enclosing_annotation_scope(id.base.name);
  // The binding that defines the value.
  std::optional<Idx<Key>> defining = found.idx;
  // Follows forwards and narrowings back to the binding that gave the name its value. The count
  // stops the walk after 101 steps, so a cycle of forwards cannot hang it.
  for (int step = 0; step <= 100 && defining; ++step) {
    const Binding *b = keys_.binding_at(*defining);
    if (b == nullptr) {
      // With no binding to look at, the kind is unknown. `defining` is cleared, and the mention
      // then stays a possible type variable.
      defining = std::nullopt;
      break;
    }
    if (b->kind() == BindingKind::Forward || b->kind() == BindingKind::PromoteForward ||
        b->kind() == BindingKind::ForwardToFirstUse) {
      defining = b->key_idx();
    } else if (b->kind() == BindingKind::Phi && b->phi_join() == JoinStyleKind::NarrowOf) {
      defining = *b->phi_join_base();
    } else if (b->kind() == BindingKind::Narrow) {
      // A narrowing keeps the object the name holds: after `if t.TYPE_CHECKING:` the module
      // `t` is read through a narrow of its import, and `t.AnyStr` still names the variable.
      defining = b->key_idx();
    } else {
      break;
    }
  }
  // A class header inside a generic function that names one of the function's old-style
  // parameters declares a parameter of its own with that name, which shadows the function's.
  if (defining && id.attrs.empty() && current().kind.is(ScopeKind::Kind::Annotation) &&
      current().kind.class_scope) {
    const Binding *b = keys_.binding_at(*defining);
    if (b != nullptr && b->kind() == BindingKind::PossibleLegacyTParam) {
      const BindingLegacyTypeParam *outer =
          out_.table_.family<KeyLegacyTypeParam>().slots.get(b->legacy_tparam().position());
      if (outer != nullptr && outer->kind == BindingLegacyTypeParam::Kind::ParamKeyed) {
        // The index moves on to the variable that the function's parameter was made from, so the
        // class's own parameter comes from the same `T` and is marked as shadowing.
        defining = outer->idx;
        shadows = true;
      }
    }
  }
  bool possible = true;
  if (defining) {
    const Binding &def = *keys_.binding_at(*defining);
    BindingKind k = def.kind();
    if (id.attrs.empty()) {
      // A bare name can be a type variable if it is bound as one, or if it is imported, since the
      // import may lead to one. An import is ruled out only when it is a known class or form and
      // the body reads the same binding.
      possible = k == BindingKind::TypeVar || k == BindingKind::ParamSpec ||
                 k == BindingKind::TypeVarTuple ||
                 (k == BindingKind::Import &&
                  !(collector.skips_classes_and_forms && imports_class_or_form(def) &&
                    body_reads_same_binding(id.base.name, *defining)));
    } else {
      // With attributes, as in `t.T`, the base has to be something that can hold the variable: an
      // import, a module or a possible legacy parameter.
      possible = k == BindingKind::Import || k == BindingKind::Module ||
                 k == BindingKind::PossibleLegacyTParam;
    }
  }
  if (!possible) {
    // Something else, such as a class, keeps its ordinary lookup result. The fields are copied so
    // that a later hit can return the same answer.
    rec.kind = TParamLookupResult::Kind::Other;
    rec.initialized = found.initialized;
    rec.idx = found.idx;
    rec.is_outer_class_type_param = found.is_outer_class_type_param;
    file(std::move(rec));
    return found;
  }
  // The parameter's key sits at the name of the variable itself: for `a.b.T` at `T`, with `b` and
  // `T` as the attributes. The read's key sits at `a`.
  TextRange key_range = id.attrs.empty() ? id.base.range : id.attrs.back().range;
  BindingLegacyTypeParam lb;
  lb.idx = defining ? *defining : found.idx;
  if (id.attrs.empty()) {
    lb.kind = BindingLegacyTypeParam::Kind::ParamKeyed;
  } else {
    lb.kind = BindingLegacyTypeParam::Kind::ModuleKeyed;
    // For a chain the index goes back to what the lookup found. The attributes are followed from
    // the base as the scope holds it, not from the binding it was traced to.
    lb.idx = found.idx;
    std::vector<NameId> attrs;
    attrs.reserve(id.attrs.size());
    for (const IdentRef &a : id.attrs) attrs.push_back(a.name);
    lb.attrs = List<NameId>::make(keys_.arena(), std::move(attrs));
  }
  Idx<KeyLegacyTypeParam> legacy =
      keys_.insert(KeyLegacyTypeParam{ShortIdentifier{key_range}}, std::move(lb));
  // The key of the read is at the name read (the chain's base), the range under which the
  // annotation scope's static table records the name afterwards.
  TextRange read_range = id.base.range;
  Idx<Key> p = keys_.key_idx(Key::range_key(KeyKind::PossibleLegacyTParam, read_range));
  if (keys_.binding_at(p) == nullptr) {
    keys_.insert_idx(
        p, Binding::possible_legacy_tparam(legacy, collector.has_scoped_tparams, shadows));
  }
  rec.kind = TParamLookupResult::Kind::LegacyTParam;
  rec.initialized = found.initialized;
  rec.idx = p;
  rec.legacy_key = legacy;
  file(std::move(rec));
  NameLookupResult r;
  r.found = true;
  r.initialized = found.initialized;
  r.idx = p;
  return r;
}

// ---- Type expressions

void BindingsBuilder::ensure_type(py::Expr &e) { ensure_type_evaluated(e, true); }

void BindingsBuilder::ensure_lazy_type(py::Expr &e) { ensure_type_evaluated(e, false); }

// The shape comment is bound after the type and under the same usage, so the type's own names have
// their keys by then.
void BindingsBuilder::ensure_type_evaluated(py::Expr &e, bool at_runtime) {
  Usage u = Usage::static_type(at_runtime);
  ensure_type_impl(e, nullptr, false, false, u, false);
  bind_shape_comment(shape_context_, e, e.range(), nullptr, u);
}

void BindingsBuilder::ensure_type_with_usage(py::Expr &e, Usage &usage) {
  ensure_type_impl(e, nullptr, false, false, usage, false);
}

void BindingsBuilder::bind_annotated_metadata(py::NodeList<py::Expr> &elts, size_t first,
                                              bool forward) {
  for (size_t i = first; i < elts.size(); ++i) {
    Usage u = Usage::annotated_metadata(forward);
    ensure_expr(elts[i], u);
    // Noted after the element is walked; the dump prints these ranges as docstring annotations
    // only if they come from elsewhere.
    out_.annotation_metadata_ranges_.push_back(elts[i].range());
  }
}

const Scope *BindingsBuilder::class_enclosing_type_alias_value() const {
  // Only a `type` statement directly in a class body qualifies: the scope just outside the alias
  // must be the class. The depth is tested first because the index depth - 2 needs two scopes.
  if (!current().kind.is(ScopeKind::Kind::TypeAlias) || scopes_.depth() < 2) return nullptr;
  const Scope &outer = scopes_.at(scopes_.depth() - 2);
  return outer.kind.is(ScopeKind::Kind::Class) && outer.kind.cls != nullptr ? &outer : nullptr;
}

bool BindingsBuilder::is_forward_reference(bool in_string) const {
  return in_string || scopes_.module().future_annotations;
}

// Wider than is_forward_reference, since Python 3.14 evaluates annotations lazily without the
// future import. This answer only lets a class body's missing name be looked for later; the other
// one can turn a lookup away from the class.
bool BindingsBuilder::allow_class_body_forward_reference_in_type(bool in_string) const {
  if (in_string || scopes_.module().future_annotations) return true;
  const PythonVersion &v = sys_info_.version();
  return v.major > 3 || (v.major == 3 && v.minor >= 14);
}

// Walks an expression as a type and passes its flags down. A case that returns has dealt with its
// own children; one that breaks leaves them to the recursion at the end. The expression is taken
// by reference because a quoted type is replaced in the tree.
void BindingsBuilder::ensure_type_impl(py::Expr &e, LegacyTParamCollector *collector,
                                       bool in_string_annotation, bool in_subscript_type,
                                       Usage &usage, bool is_class_member_annotation) {
  if (!e) return;
  if (!is_class_member_annotation && usage.kind == Usage::Kind::TypeAliasValue) {
    const py::Expr *probe = &e;
    if (const auto *sub = e.dyn<py::ExprSubscript>()) probe = &sub->value;
    if ((probe->is<py::ExprName>() || probe->is<py::ExprAttribute>()) &&
        as_special_export(*probe) == SpecialExport::ProxyMethod) {
      errors_.add(e.range(), ErrorKind::InvalidAnnotation,
                  "`ProxyMethod` is only valid as a direct class member annotation");
      // Set after the report, so that the walk down to the name inside `ProxyMethod[...]` does not
      // report it again.
      is_class_member_annotation = true;
    }
  }
  switch (e.kind()) {
  case py::ExprKind::Name: {
    auto &n = e.as<py::ExprName>();
    LegacyTParamId id{ident(py::Identifier(n.id, n.range)), {}};
    const bool saved = std::exchange(type_position_read_, true);
    // Text in quotes does not run, so the subscript flag is dropped for it and ensure_name_impl
    // makes no check for an unset name.
    ensure_name_impl(n, usage, collector, collector ? &id : nullptr,
                     in_subscript_type && !in_string_annotation,
                     allow_class_body_forward_reference_in_type(in_string_annotation),
                     is_forward_reference(in_string_annotation));
    type_position_read_ = saved;
    return;
  }
  case py::ExprKind::Attribute: {
    auto &a = e.as<py::ExprAttribute>();
    std::vector<IdentRef> chain;
    py::Expr *base = &e;
    // Collects the attributes from the last to the first: for `a.b.T` first `T`, then `b`, and the
    // reversal gives source order. The loop ends with `base` at `a`.
    while (auto *attr = base->dyn<py::ExprAttribute>()) {
      chain.push_back(ident(attr->attr));
      base = &attr->value;
    }
    std::reverse(chain.begin(), chain.end());
    auto *base_name = base->dyn<py::ExprName>();
    std::string_view last = a.attr.view();
    // `P.args` and `P.kwargs` refer to a parameter specification `P` and not to a member of a
    // module, so they must not be looked up as a chain.
    if (base_name != nullptr && last != "args" && last != "kwargs") {
      LegacyTParamId id{ident(py::Identifier(base_name->id, base_name->range)), chain};
      Usage copy = usage;
      const bool saved = std::exchange(type_position_read_, true);
      ensure_name_impl(*base_name, copy, collector, collector ? &id : nullptr, false, false,
                       is_forward_reference(in_string_annotation));
      type_position_read_ = saved;
      return;
    }
    if (base_name != nullptr && chain.size() == 1) {
      LegacyTParamId id{ident(py::Identifier(base_name->id, base_name->range)), {}};
      // The collector takes part only when it recognizes the base by itself; otherwise the base is
      // an ordinary read. In `m.P.args` the chain has two parts, so the recursion below reaches
      // `m.P` as a chain of its own.
      bool use_collector = collector != nullptr && try_intercept_lookup(*collector, id).has_value();
      bool forward = usage.kind == Usage::Kind::AnnotatedMetadata && usage.flag;
      const bool saved = std::exchange(type_position_read_, true);
      ensure_name_impl(*base_name, usage, use_collector ? collector : nullptr,
                       use_collector ? &id : nullptr, false, forward);
      type_position_read_ = saved;
      return;
    }
    py::recurse_mut(e, [&](py::Expr &child) {
      ensure_type_impl(child, collector, in_string_annotation, in_subscript_type, usage,
                       is_class_member_annotation);
    });
    return;
  }
  case py::ExprKind::Subscript: {
    auto &sub = e.as<py::ExprSubscript>();
    std::optional<SpecialExport> special = as_special_export(sub.value);
    // The arguments of `Literal` are values. Walking them as types would parse the text in
    // `Literal["a"]` as a quoted annotation.
    if (special == SpecialExport::Literal) {
      Usage u = Usage::static_type(false);
      ensure_expr(e, u);
      return;
    }
    if (special == SpecialExport::ProxyMethod) {
      ensure_type_impl(sub.value, collector, in_string_annotation, in_subscript_type, usage, true);
      Usage u = Usage::static_type(false);
      ensure_expr(sub.slice, u);
      return;
    }
    auto *tuple = sub.slice.dyn<py::ExprTuple>();
    if (special == SpecialExport::Shaped && (tuple == nullptr || tuple->elts.empty())) {
      // A lone argument is a misuse too: it is reported (inside a declaration) and the
      // subscript is then bound as an ordinary one.
      (void)bind_shape_string(shape_context_, sub.range, sub.slice, collector, in_string_annotation,
                              usage, is_class_member_annotation);
    }
    if ((special == SpecialExport::Annotated || special == SpecialExport::Shaped) &&
        tuple != nullptr && !tuple->elts.empty()) {
      ensure_type_impl(sub.value, collector, in_string_annotation, in_subscript_type, usage,
                       is_class_member_annotation);
      ensure_type_impl(tuple->elts[0], collector, in_string_annotation, in_subscript_type, usage,
                       is_class_member_annotation);
      if (special == SpecialExport::Shaped &&
          bind_shape_string(shape_context_, sub.range, sub.slice, collector, in_string_annotation,
                            usage, is_class_member_annotation)) {
        return;
      }
      bind_annotated_metadata(tuple->elts, 1,
                              allow_class_body_forward_reference_in_type(in_string_annotation));
      return;
    }
    if (bind_jaxtyping_subscript(shape_context_, sub, collector, in_string_annotation, usage,
                                 is_class_member_annotation)) {
      return;
    }
    // From here on the names are inside a subscript. That flag turns on the check for unset names,
    // so `list[Foo]` is checked where a bare `Foo` is not.
    ensure_type_impl(sub.value, collector, in_string_annotation, true, usage,
                     is_class_member_annotation);
    if (is_map_int_tuples(shape_context_, sub.value, special)) {
      bind_map_int_tuples_arguments(shape_context_, sub.slice, collector, in_string_annotation,
                                    usage);
      return;
    }
    ensure_type_impl(sub.slice, collector, in_string_annotation, true, usage,
                     is_class_member_annotation);
    return;
  }
  case py::ExprKind::StringLiteral: {
    auto &lit = e.as<py::ExprStringLiteral>();
    // A type comment reads as a quoted annotation, and a string inside it as one more.
    const bool type_comment =
        !type_comments_.annotations.empty() && type_comments_.annotations.contains(lit.range);
    // A string within a quoted annotation is left as it is, except in a type comment, and so is
    // one written in several pieces. A single piece is also what makes `value[0]` below the whole
    // literal.
    if ((in_string_annotation && !in_type_comment_) || lit.is_implicit_concatenated()) return;
    if (lit.value[0].flags.is_raw()) {
      errors_.add(lit.range, ErrorKind::InvalidAnnotation,
                  "Raw string literals are not allowed in type expressions");
    }
    auto parsed = Ast::parse_type_literal(lit, out_.module().contents());
    // Text that does not parse leaves the literal in the tree, with no names bound for it.
    if (!parsed.ok()) return;
    // The parsed expression replaces the literal in the tree; its nodes move into the
    // bindings' arena, which lives as long as the tree.
    py::Expr replacement = py::clone(parsed.value().expr, keys_.arena().py_arena());
    // This overwrites the node that `lit` refers to, so `lit` must not be read after it. That is
    // why `type_comment` was worked out earlier.
    e = std::move(replacement);
    const bool outer_type_comment = in_type_comment_;
    in_type_comment_ = type_comment;
    ensure_type_impl(e, collector, true, in_subscript_type, usage, is_class_member_annotation);
    in_type_comment_ = outer_type_comment;
    return;
  }
  case py::ExprKind::BinOp: {
    auto &b = e.as<py::ExprBinOp>();
    // Only `|` forms a union. Another operator goes on to the plain recursion, without the check
    // below.
    if (b.op != py::Operator::BitOr) break;
    // Read before the walk, which replaces a string operand by the expression it holds.
    auto forward_ref = [&](const py::Expr &x) {
      const auto *s = x.dyn<py::ExprStringLiteral>();
      return s != nullptr && s->value.size() == 1 && !in_string_annotation;
    };
    bool left = forward_ref(b.left);
    bool right = forward_ref(b.right);
    ensure_type_impl(b.left, collector, in_string_annotation, in_subscript_type, usage,
                     is_class_member_annotation);
    ensure_type_impl(b.right, collector, in_string_annotation, in_subscript_type, usage,
                     is_class_member_annotation);
    // A quoted operand can make `"Foo" | int` fail when it runs. Stubs and local annotations do
    // not run, and the future import and Python 3.14 put the evaluation off, so no expectation is
    // recorded for them.
    if ((!left && !right) || is_stub_ || in_local_annotation_) return;
    const PythonVersion &v = sys_info_.version();
    bool before_314 = v.major < 3 || (v.major == 3 && v.minor < 14);
    if (before_314 && !scopes_.module().future_annotations) {
      auto *data = keys_.box<ForwardRefUnionData>(
          ForwardRefUnionData{&b.left, &b.right, left, right, b.range});
      Idx<KeyExpect> k = keys_.table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::ForwardRefUnion, b.range});
      if (keys_.table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
        keys_.insert_idx(k, BindingExpect(BindingExpectKind::ForwardRefUnion, data));
      }
    }
    return;
  }
  case py::ExprKind::Named:
    // The error does not end the case: the expression falls through and is walked as a value, so
    // that its names are bound.
    if (current().kind.is(ScopeKind::Kind::TypeAlias)) {
      errors_.add(e.range(), ErrorKind::InvalidSyntax,
                  "Named expression cannot be used within a type alias");
    }
    [[fallthrough]];
  case py::ExprKind::Lambda:
  case py::ExprKind::Yield:
  case py::ExprKind::YieldFrom: {
    Usage u = Usage::static_type(false);
    ensure_expr(e, u);
    return;
  }
  case py::ExprKind::Call: {
    Usage u = Usage::static_type(false);
    if (!in_signature_annotation_ || collector == nullptr) {
      ensure_expr(e, u);
      return;
    }
    // In a signature a call can only be a shape function's (kept pending in a return type):
    // its positional arguments are types, and a legacy type variable among them is a
    // parameter of the definition as anywhere else in it. The callee, keyword values, starred
    // arguments and strings (a `Flag`'s text) are values.
    semantic_.check_expr(e);
    // The semantic check above is made by hand, because this path does not send the call itself
    // through ensure_expr, which would make it.
    auto &call = e.as<py::ExprCall>();
    ensure_expr(call.func, u);
    for (py::Expr &a : call.arguments.args) {
      if (a.is<py::ExprStringLiteral>() || a.is<py::ExprStarred>()) {
        ensure_expr(a, u);
      } else {
        // While the flag is on, names read in the argument are left out of the implicit alias
        // check in ensure_name_impl. Saving the old value keeps nested calls right.
        const bool saved = std::exchange(in_annotation_call_argument_, true);
        ensure_type_impl(a, collector, in_string_annotation, in_subscript_type, usage,
                         is_class_member_annotation);
        in_annotation_call_argument_ = saved;
      }
    }
    for (py::Keyword &k : call.arguments.keywords) ensure_expr(k.value, u);
    return;
  }
  default:
    break;
  }
  // Tuples, lists and other kinds without a rule pass their flags on: in `Callable[[int], str]`
  // the walk goes through the tuple and the inner list to the names `int` and `str`.
  py::recurse_mut(e, [&](py::Expr &child) {
    ensure_type_impl(child, collector, in_string_annotation, in_subscript_type, usage,
                     is_class_member_annotation);
  });
}

} // namespace torvane::binding
