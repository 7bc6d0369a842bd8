// Statement dispatch and the simple statements: expression statements, return, raise, del,
// global, nonlocal, assert and `type`; the type-checking guards. Compound statements are in
// stmt_branch.cpp, stmt_import.cpp, stmt_assign.cpp, stmt_try.cpp and stmt_match.cpp.

#include "lib/binding/builder.h"

#include "lib/binding/library/library_hooks.h"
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

namespace {

bool is_literal_or_name(const py::Expr &e) {
  return py::is_literal_expr(e) || e.kind() == py::ExprKind::Name;
}

// Tells whether trying this pattern can run code that may raise. A bare capture or `_` is a
// MatchAs with no inner pattern and just binds, `None`, `True` and `False` are compared by
// identity, and an or-pattern is as risky as its riskiest alternative: `None | x` gives false,
// `None | 1` gives true because the value pattern calls `==`. A null pattern counts as unable to
// raise.
bool pattern_may_raise(const py::Pattern &p) {
  if (!p) return false;
  switch (p.kind()) {
  case py::PatternKind::MatchAs: {
    const auto &a = p.as<py::PatternMatchAs>();
    return a.pattern ? pattern_may_raise(a.pattern) : false;
  }
  case py::PatternKind::MatchSingleton:
    return false;
  case py::PatternKind::MatchOr:
    for (const py::Pattern &alt : p.as<py::PatternMatchOr>().patterns) {
      if (pattern_may_raise(alt)) return true;
    }
    return false;
  case py::PatternKind::MatchValue:
  case py::PatternKind::MatchSequence:
  case py::PatternKind::MatchMapping:
  case py::PatternKind::MatchClass:
  case py::PatternKind::MatchStar:
    return true;
  }
  // Reached by a kind outside the enum cases above; the answer is the cautious one, since a wrong
  // false would hide a point that may raise.
  return true;
}

// Picks the statements before which `stmt` keeps `last_function_def`. ClassDef falls under the
// default, so a class statement clears it just as a simple statement does.
bool is_compound(const py::Stmt &s) {
  switch (s.kind()) {
  case py::StmtKind::FunctionDef:
  case py::StmtKind::For:
  case py::StmtKind::While:
  case py::StmtKind::If:
  case py::StmtKind::With:
  case py::StmtKind::Match:
  case py::StmtKind::Try:
    return true;
  default:
    return false;
  }
}

// The minor number counts only when the major is 3: 3.13 gives false, 3.14 and 4.0 give true.
bool version_at_least_314(const SysInfo &s) {
  const PythonVersion &v = s.version();
  return v.major > 3 || (v.major == 3 && v.minor >= 14);
}

} // namespace

// ---- Entry and dispatch

void BindingsBuilder::stmt(py::Stmt &s, const NestingContext &parent) {
  // Statements nest as deep as the parser allows (a `def` in a `def` in ...), each level a
  // few frames of the binder: a deep one goes on on a fresh stack segment.
  if (torvane::detail::remaining_stack() < torvane::detail::stack_red_zone()) [[unlikely]] {
    // The check comes before any state is touched, so starting `stmt` again on the new segment
    // does no work twice.
    maybe_grow_stack([&] { stmt(s, parent); });
    return;
  }
  // Sets the flag of every `with` body open in the current scope, as a note that a point which may
  // raise was reached inside it. A flow that has already terminated leaves the flags alone, so the
  // result depends on whether the call comes before or after the statement is bound. `current()`
  // is asked again at each call rather than held across the binding.
  auto mark = [&]() {
    Scope &sc = current();
    if (sc.flow.has_terminated) return;
    for (size_t i = 0; i < sc.with_bodies.size(); ++i) sc.with_bodies[i] = true;
  };
  // `before` marks ahead of binding and `after` marks once the statement is bound. A statement
  // that can end the flow needs `before` for the expressions it evaluates, because the later
  // `mark` does nothing on a terminated flow.
  bool before = false;
  bool after = true;
  switch (s.kind()) {
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
    after = false;
    break;
  case py::StmtKind::Return:
    // `return f()` runs `f()` before it leaves, so it is marked first; a bare `return` evaluates
    // nothing and is not marked at all.
    before = static_cast<bool>(s.as<py::StmtReturn>().value);
    after = false;
    break;
  case py::StmtKind::If: {
    const auto &i = s.as<py::StmtIf>();
    // With `if f(): return 1` and `else: return 2` the flow has ended by the time the later `mark`
    // runs, so a test that may raise has to be marked here. Tests that are plain names or literals
    // add nothing. The body statements go through `stmt` themselves.
    bool simple = is_literal_or_name(i.test);
    for (const auto &c : i.elif_else_clauses)
      simple = simple && (!c.test || is_literal_or_name(c.test));
    before = !simple;
    break;
  }
  case py::StmtKind::Match: {
    const auto &m = s.as<py::StmtMatch>();
    bool safe = is_literal_or_name(m.subject);
    // One risky case is enough: a pattern that may raise, or a guard other than a name or literal,
    // makes the whole match count as a point that may raise.
    for (const auto &c : m.cases) {
      safe = safe && !pattern_may_raise(c.pattern) && (!c.guard || is_literal_or_name(c.guard));
    }
    before = !safe;
    break;
  }
  default:
    break;
  }
  if (before) mark();
  // Must run before the statement is bound, so that the flow noted for the handlers has none of
  // this statement's own bindings: in `try: x = f()`, `f` may raise before `x` is set.
  if (!current().try_body_flows.empty() && !import_cannot_fail(s)) scopes_.note_try_body_flow();
  semantic_.check_stmt(s);
  // The key left by the preceding expression statement is removed from the flow as it is read, so
  // it does not linger past the statement that directly follows. `return_stmt` is the one
  // consumer; for other kinds the key is dropped here.
  OptIdx<Key> taken = std::exchange(current().flow.termination_key, OptIdx<Key>());
  // A simple statement standing between two function definitions breaks their run, so a later
  // `def` no longer sees the earlier one as its direct predecessor.
  if (!is_compound(s)) current().flow.last_function_def = std::nullopt;
  stmt_impl(s, parent, taken);
  if (after) mark();
}

// Dispatches on the kind alone. Marking, syntax checks and the handling of `termination_key` have
// been done by `stmt`, so statements should enter through `stmt` and not here.
void BindingsBuilder::stmt_impl(py::Stmt &s, const NestingContext &parent, OptIdx<Key> taken) {
  switch (s.kind()) {
  case py::StmtKind::FunctionDef:
    function_def(s.as<py::StmtFunctionDef>(), parent);
    return;
  case py::StmtKind::ClassDef:
    class_def(s.as<py::StmtClassDef>(), parent);
    return;
  case py::StmtKind::Return:
    return_stmt(s.as<py::StmtReturn>(), taken);
    return;
  case py::StmtKind::Delete:
    delete_stmt(s.as<py::StmtDelete>());
    return;
  case py::StmtKind::TypeAlias:
    type_alias_stmt(s.as<py::StmtTypeAlias>());
    return;
  case py::StmtKind::Assign:
    assign_stmt(s.as<py::StmtAssign>(), parent);
    return;
  case py::StmtKind::AugAssign:
    aug_assign_stmt(s.as<py::StmtAugAssign>());
    return;
  case py::StmtKind::AnnAssign:
    ann_assign_stmt(s.as<py::StmtAnnAssign>(), parent);
    return;
  case py::StmtKind::For:
    for_stmt(s.as<py::StmtFor>(), parent);
    return;
  case py::StmtKind::While:
    while_stmt(s.as<py::StmtWhile>(), parent);
    return;
  case py::StmtKind::If:
    if_stmt(s.as<py::StmtIf>(), parent);
    return;
  case py::StmtKind::With:
    with_stmt(s.as<py::StmtWith>(), parent);
    return;
  case py::StmtKind::Match:
    match_stmt(s.as<py::StmtMatch>(), parent);
    return;
  case py::StmtKind::Raise: {
    auto &r = s.as<py::StmtRaise>();
    // A bare `raise` has no expression to check and so produces no key; it still ends the flow
    // below.
    if (r.exc) {
      // The exception and its cause share one usage key at the range of the statement, which then
      // links to the expectation that checks both.
      Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::UsageLink, r.range));
      Usage u = Usage::current(k);
      ensure_expr(r.exc, u);
      ensure_expr_opt(r.cause, u);
      // The boxed data points at the expressions in the syntax tree, not at copies, so the tree
      // has to outlive the bindings.
      auto *data =
          keys_.box<RaisedException>(RaisedException{&r.exc, r.cause ? &r.cause : nullptr});
      Idx<KeyExpect> e = keys_.table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::CheckRaisedException, r.range});
      // Inserting into the index just yields the position for the key; the slot at that position
      // holds the binding. A filled slot is left as it is, so binding the same range again keeps
      // the first entry. The other expectation inserts here follow the same pattern.
      if (keys_.table().family<KeyExpect>().slots.get(e.position()) == nullptr) {
        keys_.insert_idx(e, BindingExpect(BindingExpectKind::CheckRaisedException, data));
      }
      if (keys_.binding_at(k) == nullptr)
        keys_.insert_idx(k, Binding::usage_link(LinkedKey::expect(e)));
    }
    Flow &f = current().flow;
    // `terminated_by_raise` is what sets this ending apart from `return`, `break` and `continue`,
    // which set the other two flags in the same way but leave this one false.
    f.has_terminated = true;
    f.terminated_by_raise = true;
    f.is_unreachable = true;
    return;
  }
  case py::StmtKind::Try:
    try_stmt(s.as<py::StmtTry>(), parent);
    return;
  case py::StmtKind::Assert: {
    auto &a = s.as<py::StmtAssert>();
    assert_stmt(a.range, a.test, a.msg ? &a.msg : nullptr);
    return;
  }
  case py::StmtKind::Import:
    import_stmt(s.as<py::StmtImport>());
    return;
  case py::StmtKind::ImportFrom:
    import_from_stmt(s.as<py::StmtImportFrom>());
    return;
  case py::StmtKind::Global:
    for (py::Identifier &id : s.as<py::StmtGlobal>().names)
      definer_.declare_mutable_capture(ident(id), MutableCaptureKind::Global);
    return;
  case py::StmtKind::Nonlocal:
    for (py::Identifier &id : s.as<py::StmtNonlocal>().names)
      definer_.declare_mutable_capture(ident(id), MutableCaptureKind::Nonlocal);
    return;
  case py::StmtKind::Expr:
    expr_stmt(s.as<py::StmtExpr>());
    return;
  case py::StmtKind::Pass:
    return;
  case py::StmtKind::Break:
  case py::StmtKind::Continue: {
    bool is_break = s.is<py::StmtBreak>();
    Scope &sc = current();
    // A `break` whose loop lies inside the `finally` block leaves just that loop and swallows
    // nothing, so it is not reported. The error does not stop the exit from being recorded below.
    if (version_at_least_314(sys_info_) && sc.finally_depth > 0 &&
        !scopes_.loop_protects_from_finally_exit()) {
      errors_.add(s.range(), ErrorKind::InvalidSyntax,
                  fmt::format("`{}` in a `finally` block will silence exceptions",
                              is_break ? "break" : "continue"));
    }
    // Outside a loop there is nowhere to record the exit, and the flow simply carries on to the
    // next statement.
    if (!sc.loops.empty()) {
      // The exit has to take the flow before the flags below are set; in the other order the code
      // after the loop would receive a flow that already counts as ended.
      sc.loops.back().exits.emplace_back(is_break ? LoopExit::Break : LoopExit::Continue, sc.flow);
      sc.flow.has_terminated = true;
      sc.flow.terminated_by_raise = false;
      sc.flow.is_unreachable = true;
    }
    return;
  }
  case py::StmtKind::IpyEscapeCommand:
    if (out_.module().notebook() == nullptr) {
      errors_.add(s.range(), ErrorKind::Unsupported, "IPython escapes are not supported");
    }
    return;
  }
}

// ---- Simple statements

void BindingsBuilder::expr_stmt(py::StmtExpr &s) {
  py::Expr &e = s.value;
  // A bare `prod_assert(test)` or `prod_assert(test, msg)` is bound like an `assert` statement, so
  // it narrows what follows. It is matched by spelling alone. With a keyword or another number of
  // arguments it is an ordinary call and goes on below.
  if (auto *call = e.dyn<py::ExprCall>(); call != nullptr) {
    if (const auto *callee = call->func.dyn<py::ExprName>();
        callee != nullptr && callee->id.view() == "prod_assert" &&
        call->arguments.keywords.empty() &&
        (call->arguments.args.size() == 1 || call->arguments.args.size() == 2)) {
      // `assert_stmt` fills keys at the ranges of the test and the message, so the key of the
      // statement itself gets its binding here.
      keys_.insert(Key::range_key(KeyKind::StmtExpr, s.range), Binding::none());
      auto &args = call->arguments.args;
      assert_stmt(call->range, args[0], args.size() == 2 ? &args[1] : nullptr);
      return;
    }
  }
  // Calls to the special import functions act on the scope instead of yielding a value; their
  // arguments go to the import hook and are not walked here. A call with keywords or without
  // arguments takes the ordinary path.
  if (auto *call = e.dyn<py::ExprCall>(); call != nullptr) {
    if (const auto *callee = call->func.dyn<py::ExprName>();
        callee != nullptr && is_special_import_function(callee->id.view()) &&
        call->arguments.keywords.empty() && !call->arguments.args.empty()) {
      keys_.insert(Key::range_key(KeyKind::StmtExpr, s.range), Binding::none());
      handle_special_import_call(callee->range, call->arguments.args.span());
      return;
    }
  }
  Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::StmtExpr, e.range()));
  Usage u = Usage::current(k);
  ensure_expr(e, u);
  std::optional<SpecialExport> special;
  std::optional<std::tuple<PolarsMutationKind, NameId, TextRange>> mutation;
  if (auto *call = e.dyn<py::ExprCall>()) {
    special = as_special_export(call->func);
    if (auto *attr = call->func.dyn<py::ExprAttribute>()) {
      // The narrowing made from a mutation is attached to a name, so the receiver has to be a
      // plain one: `df.method(...)` qualifies, `self.df.method(...)` does not.
      if (const auto *base = attr->value.dyn<py::ExprName>();
          base != nullptr && !base->id.empty()) {
        if (auto m = polars_column_mutation(attr->attr.view(), *call, keys_.table().names()))
          mutation.emplace(std::move(*m), intern(base->id), attr->attr.range);
      }
      auto &args = call->arguments.args;
      if (auto kind = nn_registration_kind_from_method_name(attr->attr.view())) {
        // Each argument is looked up by keyword or by position, the name at 0 and the value at 1.
        // The keyword for the value depends on the kind: `tensor` for a buffer, otherwise `param`.
        const py::Expr *name_arg = call->arguments.find_argument_value("name", 0);
        const py::Expr *value_arg = call->arguments.find_argument_value(
            *kind == NNModuleRegistrationKind::Buffer ? "tensor" : "param", 1);
        if (name_arg != nullptr && value_arg != nullptr) {
          // The attribute name must be known while binding, so a computed name registers nothing.
          if (const auto *str = name_arg->dyn<py::ExprStringLiteral>()) {
            record_nn_module_registration(attr->value, intern(str->to_str()), *kind, value_arg);
          }
        }
      }
      (void)args;
    }
    // The arguments were already walked by `ensure_expr` above, so this step just records the
    // attribute assignment and does not bind them again.
    dynamic_setattr(*call, special);
  }
  if (keys_.binding_at(k) == nullptr) keys_.insert_idx(k, Binding::stmt_expr(&e, special));
  // Whether a call returns at all is not known while binding, so the key is left in the flow. If a
  // `return` comes next, `return_stmt` can make its conclusions depend on this expression.
  current().flow.termination_key = k;
  // Bound last, so the call itself reads the receiver as it was before the mutation and later
  // statements see the changed columns.
  if (mutation) {
    auto &[kind, name, range] = *mutation;
    AtomicNarrowOp op = AtomicNarrowOp::of(AtomicNarrowKind::PolarsColumnMutation);
    auto extra = std::make_shared<AtomicNarrowExtra>();
    extra->mutation = std::move(kind);
    op.extra = std::move(extra);
    bind_narrow_ops(NarrowOps::single(name, NarrowOp(std::move(op)), range),
                    NarrowUseLocation::span(range));
  }
}

// Treats `setattr(self, "x", v)` and `object.__setattr__(self, "x", v)` like `self.x = v`. It
// needs exactly three positional arguments: a plain name, a string literal and a value that is not
// starred. Any other shape returns without recording or reporting anything.
void BindingsBuilder::dynamic_setattr(py::ExprCall &call, std::optional<SpecialExport> special) {
  auto &args = call.arguments.args;
  if (!call.arguments.keywords.empty() || args.size() != 3) return;
  const auto *obj = args[0].dyn<py::ExprName>();
  const auto *str = args[1].dyn<py::ExprStringLiteral>();
  if (obj == nullptr || str == nullptr || args[2].is<py::ExprStarred>()) return;
  bool object_form = false;
  // Reached with a callee that is not the builtin `setattr`; it must then be the attribute
  // `__setattr__` read from the builtin `object`, not from some other class.
  if (special != SpecialExport::SetAttr) {
    const auto *attr = call.func.dyn<py::ExprAttribute>();
    if (attr == nullptr || attr->attr.view() != "__setattr__" ||
        as_special_export(attr->value) != SpecialExport::BuiltinsObject) {
      return;
    }
    object_form = true;
  }
  // `"a" "b"` is one string value built from two literals, so there is no single source range that
  // spells the name.
  if (str->value.size() != 1) return;
  const py::StringLiteral &part = str->value[0];
  uint32_t open = part.flags.opener_len();
  uint32_t close = part.flags.closer_len();
  // Without this test a literal shorter than its quotes would give a content range whose end lies
  // before its start.
  if (part.range.length() < open + close) return;
  // Cuts the quotes off so that the range covers just the name: a literal `"name"` at 10 to 16
  // with one-character quotes gives 11 to 15.
  TextRange content{part.range.start + open, part.range.end - close};
  std::string_view source = out_.module().code_at(content);
  // The source text must equal the value, because the identifier is located by this range.
  // `"\x61"` has the value `a` but is spelled differently, so it is refused.
  if (source != str->to_str() || source.empty()) return;
  // Python mangles `self.__x` inside a class but not the text of a string, so `"__x"` would name a
  // different attribute from the one the ordinary syntax reaches.
  if (!is_python_identifier(source) || Ast::is_mangled_attr(source)) return;
  if (record_self_attr_assign_named(args[0], IdentRef{intern(source), content}, object_form,
                                    ExprOrBinding::expr(&args[2]), {}, true)) {
    if (self_attribute_assignments_) {
      self_attribute_assignments_->emplace_back(IdentRef{intern(source), content}, args[0].range());
    }
  }
}

void BindingsBuilder::return_stmt(py::StmtReturn &r, OptIdx<Key> taken) {
  // `finally_depth` is read from the current scope, so a function defined inside a `finally` block
  // is judged by its own count.
  if (version_at_least_314(sys_info_) && current().finally_depth > 0) {
    errors_.add(r.range, ErrorKind::InvalidSyntax,
                "`return` in a `finally` block will silence exceptions");
  }
  Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::ReturnExplicit, r.range));
  Usage u = Usage::current(k);
  ensure_expr_opt(r.value, u);
  Scope *fn = nullptr;
  // Searches from the innermost scope outwards, since the current scope need not be the function
  // that receives the return.
  for (size_t i = scopes_.depth(); i-- > 0;) {
    if (scopes_.at(i).kind.is_function_like()) {
      fn = &scopes_.at(i);
      break;
    }
  }
  Flow &flow = current().flow;
  if (fn == nullptr) {
    // The key was handed out above, so it gets a binding even though the return is invalid; the
    // value can still be checked.
    if (keys_.binding_at(k) == nullptr)
      keys_.insert_idx(k, r.value ? Binding::expr({}, &r.value) : Binding::none());
    errors_.add(r.range, ErrorKind::InvalidSyntax, "Invalid `return` outside of a function");
  } else {
    // Joins the state of the attributes of `self` at this return with that of the earlier returns.
    // `rec.attributes` lists the attributes whose state differs from the common one, and
    // `rec.unlisted` is the state of every other attribute. An unreachable return adds nothing.
    if (fn->kind.is(ScopeKind::Kind::Method) && !flow.is_unreachable) {
      ReturnAttributeInitialization &rec = fn->kind.method->return_attribute_initialization;
      InitializationStatus unset = InitializationStatus::uninitialized();
      // The expression statement just before may prove never to return, and then this `return` is
      // never reached. Attributes unset here are therefore deferred on that key instead of being
      // fixed as uninitialized.
      if (taken) {
        UnsetNodeId id = out_.unset_nodes_.push(std::vector<Idx<Key>>{*taken}, {});
        unset = InitializationStatus::deferred(List<UnsetNodeId>::make(keys_.arena(), {id}));
      }
      const SmallMap<NameId, InitializationStatus> &map = fn->flow.initialization;
      if (rec.unlisted.kind != InitializationStatus::Kind::Uninitialized) {
        // Attributes first seen at this return held the common state at the earlier ones. They are
        // listed with the old `unlisted` now, before it is replaced, or that earlier state would
        // be lost to the merge below.
        for (const auto &[a, st] : map) {
          if (!rec.attributes.contains_key(a)) rec.attributes.insert(a, rec.unlisted);
        }
      }
      InitializationBranch pair[2] = {{&rec.unlisted, {}}, {&unset, {}}};
      InitializationStatus new_unlisted = merge_initialization(out_.unset_nodes_, pair);
      SmallMap<NameId, InitializationStatus> updated;
      // Merges the earlier state of each listed attribute with its state here; one absent or
      // uninitialized here takes `unset`. A result equal to the new common state is dropped,
      // because `unlisted` already describes it, which keeps the list short.
      for (const auto &[a, st] : rec.attributes) {
        const InitializationStatus *here = map.get(a);
        InitializationBranch parts[2];
        parts[0] = {&st, {}};
        if (here != nullptr && here->kind != InitializationStatus::Kind::Uninitialized) {
          parts[1] = {here, taken};
        } else {
          parts[1] = {&unset, {}};
        }
        InitializationStatus merged = merge_initialization(out_.unset_nodes_, parts);
        if (!(merged == new_unlisted)) updated.insert(a, merged);
      }
      rec.attributes = std::move(updated);
      rec.unlisted = new_unlisted;
    }
    // Unreachable returns are recorded too, with a flag. The flag is read before the lines below
    // make the flow unreachable, otherwise each return would report itself as such.
    fn->kind.yields_and_returns()->returns.emplace_back(k, &r, flow.is_unreachable);
  }
  flow.has_terminated = true;
  flow.terminated_by_raise = false;
  flow.is_unreachable = true;
}

void BindingsBuilder::delete_stmt(py::StmtDelete &d) {
  std::vector<py::Expr *> work;
  // Pushing in reverse makes the stack yield source order. `del a, (b, c)` pops `a`, then the
  // tuple, which pushes `c` and `b`, so `b` comes before `c`. The explicit stack also keeps nested
  // targets from using recursion.
  for (size_t i = d.targets.size(); i-- > 0;) work.push_back(&d.targets[i]);
  while (!work.empty()) {
    py::Expr *t = work.back();
    work.pop_back();
    if (auto *l = t->dyn<py::ExprList>()) {
      for (size_t i = l->elts.size(); i-- > 0;) work.push_back(&l->elts[i]);
      continue;
    }
    if (auto *tu = t->dyn<py::ExprTuple>()) {
      for (size_t i = tu->elts.size(); i-- > 0;) work.push_back(&tu->elts[i]);
      continue;
    }
    if (auto *st = t->dyn<py::ExprStarred>()) {
      work.push_back(&st->value);
      continue;
    }
    Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::Delete, t->range()));
    Usage u = Usage::current(k);
    if (auto *n = t->dyn<py::ExprName>()) {
      // `del x` needs `x` to exist, so the name is read before it is marked; the other way round
      // the read would find the name already deleted.
      ensure_expr_name(*n, u);
      if (!n->id.empty()) scopes_.mark_as_deleted(intern(n->id));
    } else {
      ensure_expr(*t, u);
    }
    if (keys_.binding_at(k) == nullptr) keys_.insert_idx(k, Binding::delete_(t));
    if (auto *a = t->dyn<py::ExprAttribute>()) {
      // `del self.x` makes `x` uninitialized again in the method. The search stops at the nearest
      // function-like scope, so a function nested in the method does not change the method's
      // state.
      for (size_t i = scopes_.depth(); i-- > 0;) {
        Scope &s = scopes_.at(i);
        if (!s.kind.is_function_like()) continue;
        if (s.kind.is(ScopeKind::Kind::Method)) {
          const auto &self = s.kind.method->self_name;
          const auto *base = a->value.dyn<py::ExprName>();
          if (self && base != nullptr && intern(base->id) == self->name) {
            s.flow.initialization.insert(intern(a->attr.id), InitializationStatus::uninitialized());
          }
        }
        break;
      }
      // The deletion key becomes what later reads of the same chain see, so a type narrowed for
      // `a.b` earlier does not survive `del a.b`.
      if (auto subject = identifier_and_chain_prefix_for_expr(*t))
        narrow_if_name_is_defined(subject->first.name, k);
    }
  }
}

void BindingsBuilder::type_alias_stmt(py::StmtTypeAlias &t) {
  Scope &sc = current();
  // Checked before the alias pushes its own scope, which would otherwise be the current one. After
  // the error the alias is bound all the same, so uses of its name still resolve.
  if (!sc.kind.is(ScopeKind::Kind::Class) && !sc.kind.is(ScopeKind::Kind::Module)) {
    errors_.add(t.range, ErrorKind::InvalidSyntax,
                "`type` statement is not allowed in this context");
  }
  auto *name = t.name.dyn<py::ExprName>();
  if (name == nullptr) {
    errors_.add(t.range, ErrorKind::InvalidSyntax, "Invalid assignment target");
    return;
  }
  ScopeKind kind;
  kind.kind = ScopeKind::Kind::TypeAlias;
  // The type parameters live in a scope of their own that spans just the value. It is dropped
  // before the alias name is bound, so the name lands in the enclosing scope and the parameters do
  // not leak there.
  scopes_.push_new(std::move(kind), t.range, 0);
  (void)bind_type_params(signature_context_, t.type_params.get(), std::nullopt);
  Usage u = Usage::type_alias_value();
  ensure_type_with_usage(t.value, u);
  scopes_.drop();
  IdentRef id = ident(py::Identifier(name->id, name->range));
  // The counter is shared with `assign_type_alias_type`, so the two kinds of alias never get the
  // same index.
  TypeAliasIndex index{next_type_alias_index_++};
  BindingTypeAlias bta;
  bta.kind = BindingTypeAlias::Kind::Scoped;
  bta.name = id.name;
  bta.range = id.range;
  bta.expr = &t.value;
  Idx<KeyTypeAlias> kt = keys_.insert(KeyTypeAlias{index}, std::move(bta));
  // An empty name leaves nothing to define, but the alias entry above already exists, so its value
  // is still checked.
  if (id.name.empty()) return;
  TypeAliasParams params;
  params.kind = TypeAliasParams::Kind::Scoped;
  params.scoped = t.type_params.get();
  definer_.bind_definition(
      id,
      Binding::boxed(BindingKind::TypeAlias, keys_.box<TypeAliasBindingData>(TypeAliasBindingData{
                                                 id.name, params, kt, t.value.range()})),
      FlowStyle::other());
}

// ---- Imports that cannot fail

// `from typing import a, b` where the standard library's `typing` has every name under the
// configured version: the module is always there, so the statement never raises ImportError
// and opens no path into the handlers of an enclosing `try`.
bool BindingsBuilder::import_cannot_fail(const py::Stmt &s) const {
  const auto *i = s.dyn<py::StmtImportFrom>();
  // A relative `from .typing import a` has a level above 0 and may name any module, so it is not
  // accepted.
  if (i == nullptr || i->level != 0 || !i->module || i->module->id.view() != "typing") return false;
  static const ModuleName kTyping = ModuleName::from_str("typing");
  for (const py::Alias &alias : i->names) {
    // A star import lists no names that could be looked up, so it counts as one that can fail.
    if (alias.name.view() == "*" || !lookup_.export_exists(kTyping, alias.name.view()))
      return false;
  }
  return true;
}

// ---- Type-checking guards

bool BindingsBuilder::is_typing_module_name(const py::ExprName &name) const {
  // Looks the name up without interning it; a name the table has never held cannot be bound, so
  // the answer is false.
  std::optional<NameId> id = out_.table_.names().find(name.id);
  if (!id) return false;
  NameReadInfo info = definer_.look_up_name_for_read(*id, 2);
  if (info.kind != NameReadInfo::Kind::Flow) return false;
  // Imports are reached through forwards and narrows (`if t.TYPE_CHECKING:` narrows `t`).
  Idx<Key> at = info.idx;
  // The limit ends the walk on a long or circular chain of forwards, where the answer is false.
  for (int step = 0; step < 100; ++step) {
    const Binding *b = keys_.binding_at(at);
    if (b == nullptr) return false;
    switch (b->kind()) {
    case BindingKind::Forward:
    case BindingKind::PromoteForward:
    case BindingKind::ForwardToFirstUse:
    case BindingKind::Narrow:
      at = b->key_idx();
      continue;
    case BindingKind::Module: {
      const auto &m = b->payload<ModuleBindingData>();
      // `import typing as t` binds the module itself; `import typing.x` would bind `typing`.
      std::string_view module = m.module.as_str();
      return m.path.size() == m.module.components().size() &&
             (module == "typing" || module == "typing_extensions");
    }
    default:
      return false;
    }
  }
  return false;
}

// `SysInfo` recognizes the shape of the guard, and the callback decides through the flow whether
// the base in `t.TYPE_CHECKING` is the typing module, so an alias works and an unrelated `t` does
// not.
bool BindingsBuilder::is_type_checking_guard(const py::Expr &test) const {
  return SysInfo::is_type_checking_guard(
      test, [&](const py::ExprName &base) { return is_typing_module_name(base); });
}

// Whether a negated type-checking guard: `not G`, `G is False`, `G == False`, `False is G`,
// `False == G`.
bool BindingsBuilder::is_negated_guard(const py::Expr &test) const {
  if (const auto *u = test.dyn<py::ExprUnaryOp>(); u != nullptr && u->op == py::UnaryOp::Not) {
    return is_type_checking_guard(u->operand);
  }
  const auto *c = test.dyn<py::ExprCompare>();
  // A chained comparison such as `G is False is x` has two operators and is refused, since it
  // tests more than the guard.
  if (c == nullptr || c->ops.size() != 1 ||
      (c->ops[0] != py::CmpOp::Is && c->ops[0] != py::CmpOp::Eq))
    return false;
  auto is_false = [](const py::Expr &e) {
    const auto *b = e.dyn<py::ExprBooleanLiteral>();
    return b != nullptr && !b->value;
  };
  if (is_false(c->comparators[0])) return is_type_checking_guard(c->left);
  if (is_false(c->left)) return is_type_checking_guard(c->comparators[0]);
  return false;
}

// Serves both the `assert` statement and `prod_assert`. The test is bound and its static value
// taken before any narrowing, then the message is bound on the failing path, and last the
// narrowing from the test is applied to the flow that continues.
void BindingsBuilder::assert_stmt(TextRange range, py::Expr &test, py::Expr *msg) {
  Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::UsageLink, test.range()));
  Usage u = Usage::narrowing(k);
  ensure_expr(test, u);
  NarrowOps n = narrow_ops_from_expr(&test);
  Answer value = tests_.value(test);
  insert_bool_condition(k, test);
  if (msg != nullptr) {
    // The message is evaluated when the test fails, so it sees the negated narrowing: in `assert x
    // is not None, f(x)` the call sees `x` as None.
    Flow saved = current().flow;
    bind_narrow_ops(n.negate(), NarrowUseLocation::span(msg->range()));
    Idx<Key> k2 = keys_.key_idx(Key::range_key(KeyKind::UsageLink, msg->range()));
    Usage u2 = Usage::current(k2);
    ensure_expr(*msg, u2);
    Idx<KeyExpect> m = keys_.table().family<KeyExpect>().index.insert(
        KeyExpect{KeyExpectKind::TypeCheckExpr, msg->range()});
    if (keys_.table().family<KeyExpect>().slots.get(m.position()) == nullptr) {
      keys_.insert_idx(m, BindingExpect::of_expr(BindingExpectKind::TypeCheckExpr, msg));
    }
    if (keys_.binding_at(k2) == nullptr)
      keys_.insert_idx(k2, Binding::usage_link(LinkedKey::expect(m)));
    // The failing path raises, so nothing bound in it may reach the next statement, neither the
    // negated narrowing nor a name set by `:=` in the message.
    current().flow = std::move(saved);
  }
  bind_narrow_ops(std::move(n), NarrowUseLocation::span(range));
  // Just a test known to be false, as in `assert False`, ends the flow. Unlike `raise`, this
  // leaves `is_unreachable` as it was.
  if (value == false) {
    current().flow.has_terminated = true;
    current().flow.terminated_by_raise = true;
  }
}

Idx<KeyExpect> BindingsBuilder::insert_bool_expect(py::Expr &test) {
  Idx<KeyExpect> e =
      keys_.table().family<KeyExpect>().index.insert(KeyExpect{KeyExpectKind::Bool, test.range()});
  if (keys_.table().family<KeyExpect>().slots.get(e.position()) == nullptr) {
    keys_.insert_idx(e, BindingExpect::of_expr(BindingExpectKind::Bool, &test));
  }
  return e;
}

// The condition gets a check of its truth value, and `k` becomes a link to that check. A key that
// already has a binding keeps it.
void BindingsBuilder::insert_bool_condition(Idx<Key> k, py::Expr &test) {
  Idx<KeyExpect> e = insert_bool_expect(test);
  if (keys_.binding_at(k) == nullptr)
    keys_.insert_idx(k, Binding::usage_link(LinkedKey::expect(e)));
}

// Yields one key per exception class, in source order: `except (A, B)` gives two, `except A` gives
// one and an empty tuple gives none. Just the outermost tuple is taken apart; a tuple inside it is
// handled as a single class expression.
std::vector<Idx<Key>> BindingsBuilder::bind_exception_classes(py::Expr &type, bool is_star) {
  std::vector<py::Expr *> classes;
  if (auto *t = type.dyn<py::ExprTuple>()) {
    for (py::Expr &e : t->elts) classes.push_back(&e);
  } else {
    classes.push_back(&type);
  }
  std::vector<Idx<Key>> out;
  for (py::Expr *c : classes) {
    Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::ExceptionClass, c->range()));
    Usage u = Usage::current(k);
    ensure_expr(*c, u);
    if (keys_.binding_at(k) == nullptr) keys_.insert_idx(k, Binding::exception_class(c, is_star));
    out.push_back(k);
  }
  return out;
}

} // namespace torvane::binding
