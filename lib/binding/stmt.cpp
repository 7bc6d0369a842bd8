// Statement dispatch and the statements that are not definitions: expression statements,
// return/raise/del/global/nonlocal/assert/type, branches and loops, imports, assignments,
// try and with.

#include "lib/binding/builder.h"

#include "lib/binding/polars.h"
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
  return true;
}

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

bool version_at_least_314(const SysInfo &s) {
  const PythonVersion &v = s.version();
  return v.major > 3 || (v.major == 3 && v.minor >= 14);
}

// The plain-name roots of attribute and subscript stores and deletions in a `with` statement.
class WithFacetRoots : public py::Visitor {
public:
  explicit WithFacetRoots(BindingsBuilder &b) : b_(b) {}
  SmallSet<NameId> roots;
  bool unresolved = false;

  void visit_expr(const py::Expr &e) override {
    py::ExprContext ctx = py::ExprContext::Load;
    if (const auto *a = e.dyn<py::ExprAttribute>()) ctx = a->ctx;
    if (const auto *s = e.dyn<py::ExprSubscript>()) ctx = s->ctx;
    if ((e.is<py::ExprAttribute>() || e.is<py::ExprSubscript>()) &&
        (ctx == py::ExprContext::Store || ctx == py::ExprContext::Del)) {
      if (auto subject = b_.identifier_and_chain_prefix_for_expr(e)) {
        roots.insert(subject->first.name);
      } else {
        unresolved = true;
      }
    }
    walk_expr(e);
  }

private:
  BindingsBuilder &b_;
};

} // namespace

// ---- Entry and dispatch

void BindingsBuilder::stmt(py::Stmt &s, const NestingContext &parent) {
  // Statements nest as deep as the parser allows (a `def` in a `def` in ...), each level a
  // few frames of the binder: a deep one goes on on a fresh stack segment.
  if (torvane::detail::remaining_stack() < torvane::detail::stack_red_zone()) [[unlikely]] {
    maybe_grow_stack([&] { stmt(s, parent); });
    return;
  }
  auto mark = [&]() {
    Scope &sc = current();
    if (sc.flow.has_terminated) return;
    for (size_t i = 0; i < sc.with_bodies.size(); ++i) sc.with_bodies[i] = true;
  };
  bool before = false;
  bool after = true;
  switch (s.kind()) {
  case py::StmtKind::Pass:
  case py::StmtKind::Break:
  case py::StmtKind::Continue:
    after = false;
    break;
  case py::StmtKind::Return:
    before = static_cast<bool>(s.as<py::StmtReturn>().value);
    after = false;
    break;
  case py::StmtKind::If: {
    const auto &i = s.as<py::StmtIf>();
    bool simple = is_literal_or_name(i.test);
    for (const auto &c : i.elif_else_clauses)
      simple = simple && (!c.test || is_literal_or_name(c.test));
    before = !simple;
    break;
  }
  case py::StmtKind::Match: {
    const auto &m = s.as<py::StmtMatch>();
    bool safe = is_literal_or_name(m.subject);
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
  if (!current().try_body_flows.empty()) note_try_body_flow();
  semantic_check_stmt(s);
  OptIdx<Key> taken = std::exchange(current().flow.termination_key, OptIdx<Key>());
  if (!is_compound(s)) current().flow.last_function_def = std::nullopt;
  stmt_impl(s, parent, taken);
  if (after) mark();
}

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
    if (r.exc) {
      Idx<Key> k = key_idx(Key::range_key(KeyKind::UsageLink, r.range));
      Usage u = Usage::current(k);
      ensure_expr(r.exc, u);
      ensure_expr_opt(r.cause, u);
      auto *data = box<RaisedException>(RaisedException{&r.exc, r.cause ? &r.cause : nullptr});
      Idx<KeyExpect> e = table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::CheckRaisedException, r.range});
      if (table().family<KeyExpect>().slots.get(e.position()) == nullptr) {
        insert_binding_idx(e, BindingExpect(BindingExpectKind::CheckRaisedException, data));
      }
      if (binding_at(k) == nullptr)
        insert_binding_idx(k, Binding::usage_link(LinkedKey::expect(e)));
    }
    Flow &f = current().flow;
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
      declare_mutable_capture(ident(id), MutableCaptureKind::Global);
    return;
  case py::StmtKind::Nonlocal:
    for (py::Identifier &id : s.as<py::StmtNonlocal>().names)
      declare_mutable_capture(ident(id), MutableCaptureKind::Nonlocal);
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
    if (version_at_least_314(sys_info_) && sc.finally_depth > 0 &&
        !loop_protects_from_finally_exit()) {
      error(s.range(), ErrorKind::InvalidSyntax,
            fmt::format("`{}` in a `finally` block will silence exceptions",
                        is_break ? "break" : "continue"));
    }
    if (!sc.loops.empty()) {
      sc.loops.back().exits.emplace_back(is_break ? LoopExit::Break : LoopExit::Continue, sc.flow);
      sc.flow.has_terminated = true;
      sc.flow.terminated_by_raise = false;
      sc.flow.is_unreachable = true;
    }
    return;
  }
  case py::StmtKind::IpyEscapeCommand:
    if (out_.module().notebook() == nullptr) {
      error(s.range(), ErrorKind::Unsupported, "IPython escapes are not supported");
    }
    return;
  }
}

// ---- Simple statements

void BindingsBuilder::expr_stmt(py::StmtExpr &s) {
  py::Expr &e = s.value;
  if (auto *call = e.dyn<py::ExprCall>(); call != nullptr) {
    if (const auto *callee = call->func.dyn<py::ExprName>();
        callee != nullptr && callee->id.view() == "prod_assert" &&
        call->arguments.keywords.empty() &&
        (call->arguments.args.size() == 1 || call->arguments.args.size() == 2)) {
      insert_binding(Key::range_key(KeyKind::StmtExpr, s.range), Binding::none());
      auto &args = call->arguments.args;
      assert_stmt(call->range, args[0], args.size() == 2 ? &args[1] : nullptr);
      return;
    }
  }
  if (auto *call = e.dyn<py::ExprCall>(); call != nullptr) {
    if (const auto *callee = call->func.dyn<py::ExprName>();
        callee != nullptr && is_special_import_function(callee->id.view()) &&
        call->arguments.keywords.empty() && !call->arguments.args.empty()) {
      insert_binding(Key::range_key(KeyKind::StmtExpr, s.range), Binding::none());
      handle_special_import_call(callee->range, call->arguments.args.span());
      return;
    }
  }
  Idx<Key> k = key_idx(Key::range_key(KeyKind::StmtExpr, e.range()));
  Usage u = Usage::current(k);
  ensure_expr(e, u);
  std::optional<SpecialExport> special;
  std::optional<std::tuple<PolarsMutationKind, NameId, TextRange>> mutation;
  if (auto *call = e.dyn<py::ExprCall>()) {
    special = as_special_export(call->func);
    if (auto *attr = call->func.dyn<py::ExprAttribute>()) {
      if (const auto *base = attr->value.dyn<py::ExprName>();
          base != nullptr && !base->id.empty()) {
        if (auto m = polars_column_mutation(attr->attr.view(), *call, table().names()))
          mutation.emplace(std::move(*m), intern(base->id), attr->attr.range);
      }
      auto &args = call->arguments.args;
      if (auto kind = nn_registration_kind_from_method_name(attr->attr.view())) {
        const py::Expr *name_arg = call->arguments.find_argument_value("name", 0);
        const py::Expr *value_arg = call->arguments.find_argument_value(
            *kind == NNModuleRegistrationKind::Buffer ? "tensor" : "param", 1);
        if (name_arg != nullptr && value_arg != nullptr) {
          if (const auto *str = name_arg->dyn<py::ExprStringLiteral>()) {
            record_nn_module_registration(attr->value, intern(str->to_str()), *kind, value_arg);
          }
        }
      }
      (void)args;
    }
    dynamic_setattr(*call, special);
  }
  if (binding_at(k) == nullptr) insert_binding_idx(k, Binding::stmt_expr(&e, special));
  current().flow.termination_key = k;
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

void BindingsBuilder::dynamic_setattr(py::ExprCall &call, std::optional<SpecialExport> special) {
  auto &args = call.arguments.args;
  if (!call.arguments.keywords.empty() || args.size() != 3) return;
  const auto *obj = args[0].dyn<py::ExprName>();
  const auto *str = args[1].dyn<py::ExprStringLiteral>();
  if (obj == nullptr || str == nullptr || args[2].is<py::ExprStarred>()) return;
  bool object_form = false;
  if (special != SpecialExport::SetAttr) {
    const auto *attr = call.func.dyn<py::ExprAttribute>();
    if (attr == nullptr || attr->attr.view() != "__setattr__" ||
        as_special_export(attr->value) != SpecialExport::BuiltinsObject) {
      return;
    }
    object_form = true;
  }
  if (str->value.size() != 1) return;
  const py::StringLiteral &part = str->value[0];
  uint32_t open = part.flags.opener_len();
  uint32_t close = part.flags.closer_len();
  if (part.range.length() < open + close) return;
  TextRange content{part.range.start + open, part.range.end - close};
  std::string_view source = out_.module().code_at(content);
  if (source != str->to_str() || source.empty()) return;
  if (!is_python_identifier(source) || Ast::is_mangled_attr(source)) return;
  if (record_self_attr_assign_named(args[0], IdentRef{intern(source), content}, object_form,
                                    ExprOrBinding::expr(&args[2]), {}, true)) {
    if (self_attribute_assignments_) {
      self_attribute_assignments_->emplace_back(IdentRef{intern(source), content}, args[0].range());
    }
  }
}

void BindingsBuilder::return_stmt(py::StmtReturn &r, OptIdx<Key> taken) {
  if (version_at_least_314(sys_info_) && current().finally_depth > 0) {
    error(r.range, ErrorKind::InvalidSyntax,
          "`return` in a `finally` block will silence exceptions");
  }
  Idx<Key> k = key_idx(Key::range_key(KeyKind::ReturnExplicit, r.range));
  Usage u = Usage::current(k);
  ensure_expr_opt(r.value, u);
  Scope *fn = nullptr;
  for (size_t i = scopes_.size(); i-- > 0;) {
    if (scopes_[i].scope.kind.is_function_like()) {
      fn = &scopes_[i].scope;
      break;
    }
  }
  Flow &flow = current().flow;
  if (fn == nullptr) {
    if (binding_at(k) == nullptr)
      insert_binding_idx(k, r.value ? Binding::expr({}, &r.value) : Binding::none());
    error(r.range, ErrorKind::InvalidSyntax, "Invalid `return` outside of a function");
  } else {
    if (fn->kind.is(ScopeKind::Kind::Method) && !flow.is_unreachable) {
      ReturnAttributeInitialization &rec = fn->kind.method->return_attribute_initialization;
      InitializationStatus unset = InitializationStatus::uninitialized();
      if (taken) {
        UnsetNodeId id = out_.unset_nodes_.push(std::vector<Idx<Key>>{*taken}, {});
        unset = InitializationStatus::deferred(List<UnsetNodeId>::make(arena(), {id}));
      }
      const SmallMap<NameId, InitializationStatus> &map = fn->flow.initialization;
      if (rec.unlisted.kind != InitializationStatus::Kind::Uninitialized) {
        for (const auto &[a, st] : map) {
          if (!rec.attributes.contains_key(a)) rec.attributes.insert(a, rec.unlisted);
        }
      }
      InitializationBranch pair[2] = {{&rec.unlisted, {}}, {&unset, {}}};
      InitializationStatus new_unlisted = merge_initialization(out_.unset_nodes_, pair);
      SmallMap<NameId, InitializationStatus> updated;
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
    fn->kind.yields_and_returns()->returns.emplace_back(k, &r, flow.is_unreachable);
  }
  flow.has_terminated = true;
  flow.terminated_by_raise = false;
  flow.is_unreachable = true;
}

void BindingsBuilder::delete_stmt(py::StmtDelete &d) {
  std::vector<py::Expr *> work;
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
    Idx<Key> k = key_idx(Key::range_key(KeyKind::Delete, t->range()));
    Usage u = Usage::current(k);
    if (auto *n = t->dyn<py::ExprName>()) {
      ensure_expr_name(*n, u);
      if (!n->id.empty()) mark_as_deleted(intern(n->id));
    } else {
      ensure_expr(*t, u);
    }
    if (binding_at(k) == nullptr) insert_binding_idx(k, Binding::delete_(t));
    if (auto *a = t->dyn<py::ExprAttribute>()) {
      for (size_t i = scopes_.size(); i-- > 0;) {
        Scope &s = scopes_[i].scope;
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
      if (auto subject = identifier_and_chain_prefix_for_expr(*t))
        narrow_if_name_is_defined(subject->first.name, k);
    }
  }
}

void BindingsBuilder::type_alias_stmt(py::StmtTypeAlias &t) {
  Scope &sc = current();
  if (!sc.kind.is(ScopeKind::Kind::Class) && !sc.kind.is(ScopeKind::Kind::Module)) {
    error(t.range, ErrorKind::InvalidSyntax, "`type` statement is not allowed in this context");
  }
  auto *name = t.name.dyn<py::ExprName>();
  if (name == nullptr) {
    error(t.range, ErrorKind::InvalidSyntax, "Invalid assignment target");
    return;
  }
  ScopeKind kind;
  kind.kind = ScopeKind::Kind::TypeAlias;
  push_scope(Scope::make(std::move(kind), t.range, 0));
  (void)type_params_with_owner(t.type_params.get(), std::nullopt);
  Usage u = Usage::type_alias_value();
  ensure_type_with_usage(t.value, u);
  (void)pop_scope();
  IdentRef id = ident(py::Identifier(name->id, name->range));
  TypeAliasIndex index{next_type_alias_index_++};
  BindingTypeAlias bta;
  bta.kind = BindingTypeAlias::Kind::Scoped;
  bta.name = id.name;
  bta.range = id.range;
  bta.expr = &t.value;
  Idx<KeyTypeAlias> kt = insert_binding(KeyTypeAlias{index}, std::move(bta));
  if (id.name.empty()) return;
  TypeAliasParams params;
  params.kind = TypeAliasParams::Kind::Scoped;
  params.scoped = t.type_params.get();
  bind_definition(id,
                  Binding::boxed(BindingKind::TypeAlias,
                                 box<TypeAliasBindingData>(
                                     TypeAliasBindingData{id.name, params, kt, t.value.range()})),
                  FlowStyle::other());
}

// ---- Type-checking guards

bool BindingsBuilder::is_typing_module_name(const py::ExprName &name) const {
  std::optional<NameId> id = out_.table_.names().find(name.id);
  if (!id) return false;
  NameReadInfo info = look_up_name_for_read(*id, 2);
  if (info.kind != NameReadInfo::Kind::Flow) return false;
  // Imports are reached through forwards and narrows (`if t.TYPE_CHECKING:` narrows `t`).
  Idx<Key> at = info.idx;
  for (int step = 0; step < 100; ++step) {
    const Binding *b = binding_at(at);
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

void BindingsBuilder::assert_stmt(TextRange range, py::Expr &test, py::Expr *msg) {
  Idx<Key> k = key_idx(Key::range_key(KeyKind::UsageLink, test.range()));
  Usage u = Usage::narrowing(k);
  ensure_expr(test, u);
  NarrowOps n = narrow_ops_from_expr(&test);
  Answer value = sys_info_.evaluate_bool(test);
  insert_bool_condition(k, test);
  if (msg != nullptr) {
    Flow saved = current().flow;
    bind_narrow_ops(n.negate(), NarrowUseLocation::span(msg->range()));
    Idx<Key> k2 = key_idx(Key::range_key(KeyKind::UsageLink, msg->range()));
    Usage u2 = Usage::current(k2);
    ensure_expr(*msg, u2);
    Idx<KeyExpect> m = table().family<KeyExpect>().index.insert(
        KeyExpect{KeyExpectKind::TypeCheckExpr, msg->range()});
    if (table().family<KeyExpect>().slots.get(m.position()) == nullptr) {
      insert_binding_idx(m, BindingExpect::of_expr(BindingExpectKind::TypeCheckExpr, msg));
    }
    if (binding_at(k2) == nullptr)
      insert_binding_idx(k2, Binding::usage_link(LinkedKey::expect(m)));
    current().flow = std::move(saved);
  }
  bind_narrow_ops(n, NarrowUseLocation::span(range));
  if (value == false) {
    current().flow.has_terminated = true;
    current().flow.terminated_by_raise = true;
  }
}

void BindingsBuilder::insert_bool_condition(Idx<Key> k, py::Expr &test) {
  Idx<KeyExpect> e =
      table().family<KeyExpect>().index.insert(KeyExpect{KeyExpectKind::Bool, test.range()});
  if (table().family<KeyExpect>().slots.get(e.position()) == nullptr) {
    insert_binding_idx(e, BindingExpect::of_expr(BindingExpectKind::Bool, &test));
  }
  if (binding_at(k) == nullptr) insert_binding_idx(k, Binding::usage_link(LinkedKey::expect(e)));
}

std::vector<Idx<Key>> BindingsBuilder::bind_exception_classes(py::Expr &type, bool is_star) {
  std::vector<py::Expr *> classes;
  if (auto *t = type.dyn<py::ExprTuple>()) {
    for (py::Expr &e : t->elts) classes.push_back(&e);
  } else {
    classes.push_back(&type);
  }
  std::vector<Idx<Key>> out;
  for (py::Expr *c : classes) {
    Idx<Key> k = key_idx(Key::range_key(KeyKind::ExceptionClass, c->range()));
    Usage u = Usage::current(k);
    ensure_expr(*c, u);
    if (binding_at(k) == nullptr) insert_binding_idx(k, Binding::exception_class(c, is_star));
    out.push_back(k);
  }
  return out;
}

// ---- Branches and loops

void BindingsBuilder::mark_enclosing_generator() {
  for (size_t i = scopes_.size(); i-- > 0;) {
    if (auto *yr = scopes_[i].scope.kind.yields_and_returns()) {
      yr->is_generator = true;
      return;
    }
  }
}

void BindingsBuilder::if_stmt(py::StmtIf &s, const NestingContext &parent) {
  TextRange r = s.range;
  bool entry_unreachable = current().flow.is_unreachable;
  Idx<KeyExpect> suites_key = table().family<KeyExpect>().index.insert(
      KeyExpect{KeyExpectKind::BranchSuiteReachability, r});
  Idx<Key> link = key_idx(Key::range_key(KeyKind::UsageLink, r));
  Usage test_usage = Usage::narrowing(link);
  ensure_expr(s.test, test_usage);
  start_fork(r);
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
  for (py::ElifElseClause &c : s.elif_else_clauses)
    branches.push_back({c.test ? &c.test : nullptr, &c.body, c.range});
  NarrowChain negation_chain;
  for (size_t bi = 0; bi < branches.size(); ++bi) {
    Branch &b = branches[bi];
    start_branch();
    bind_narrow_ops_chained(negation, NarrowUseLocation::start(b.range), negation_chain);
    Answer value = true;
    bool env_independent = true;
    bool type_checking_body = false;
    if (b.test == nullptr) {
      type_checking_body = negated_guard_seen;
    } else {
      value = sys_info_.evaluate_bool(*b.test);
      if (bi > 0) {
        ensure_expr(*b.test, test_usage);
        propagate_new_flow_entries_to_fork_base();
        const ExcludedNonePairs *lists[2] = {&current().forks.back().base.excluded_none_pairs,
                                             &current().flow.excluded_none_pairs};
        current().forks.back().base.excluded_none_pairs = ExcludedNonePairs::intersection(lists);
      }
      if (is_negated_guard(*b.test)) negated_guard_seen = true;
      bool dependent = SysInfo::depends_on_sys_info(*b.test);
      env_dependent_seen = env_dependent_seen || dependent;
      env_independent = !dependent;
      type_checking_body = is_type_checking_guard(*b.test);
    }
    if (value == false) {
      if (env_independent) {
        report_unreachable_body(b.body->span());
      } else {
        report_inactive_body(b.body->span());
        record_environment_names(b.body->span());
      }
      if (Ast::body_contains_yield(*b.body)) mark_enclosing_generator();
      current().flow = Flow();
      current().forks.back().branch_started = false;
      continue;
    }
    NarrowOps n;
    std::optional<ExcludedNonePair> pair;
    OptIdx<Key> own_test;
    if (b.test != nullptr) {
      n = narrow_ops_from_expr(b.test);
      pair = excluded_none_pair_from_test(*b.test, table().names());
      auto *data = box<BranchTestData>(BranchTestData{b.test, latest_test, env_independent});
      own_test = key_idx(Key::range_key(KeyKind::BranchTest, b.test->range()));
      if (binding_at(*own_test) == nullptr)
        insert_binding_idx(*own_test, Binding::boxed(BindingKind::BranchTest, data));
    }
    suites.push_back(BranchSuite{own_test, unreachable_body_range(b.body->span())});
    bind_narrow_ops(n, NarrowUseLocation::span(b.range));
    negation.and_all(n.negate());
    std::optional<TextRange> saved_env = unreachable_branch_range_;
    if (env_dependent_seen) unreachable_branch_range_ = b.range;
    if (type_checking_body) ++type_checking_depth_;
    stmts(*b.body, parent);
    if (type_checking_body) --type_checking_depth_;
    unreachable_branch_range_ = saved_env;
    if (own_test || latest_test) {
      OptIdx<Key> test_key = own_test ? own_test : latest_test;
      auto *data = box<BranchEndData>(
          BranchEndData{*test_key, own_test.has_value(), current().flow.termination_key});
      Idx<Key> end = key_idx(Key::range_key(KeyKind::BranchEnd, b.range));
      if (binding_at(end) == nullptr)
        insert_binding_idx(end, Binding::boxed(BindingKind::BranchEnd, data));
      current().flow.termination_key = end;
      if (own_test) latest_test = own_test;
    }
    if (b.test != nullptr && !env_independent && value == true)
      remembered_terminated = current().flow.has_terminated;
    finish_branch();
    if (pair) exclude_none_pair_in_fork_base(*pair, b.range.start);
    if (value == true) {
      any_true = true;
      bool u = env_independent;
      for (size_t rest = bi + 1; rest < branches.size(); ++rest) {
        Branch &c = branches[rest];
        Answer h;
        if (c.test == nullptr) {
          h = false;
        } else if (!SysInfo::depends_on_sys_info(*c.test)) {
          h = sys_info_.evaluate_bool(*c.test);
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
  if (table().family<KeyExpect>().slots.get(suites_key.position()) == nullptr) {
    insert_binding_idx(suites_key, BindingExpect(BindingExpectKind::BranchSuiteReachability,
                                                 box<List<BranchSuite>>(list(std::move(suites)))));
  }
  if (binding_at(link) == nullptr)
    insert_binding_idx(link, Binding::usage_link(LinkedKey::expect(suites_key)));
  if (!any_true) {
    std::vector<NarrowEntry> entries = build_narrow_entries(negation);
    auto *ex =
        box<ExhaustiveData>(ExhaustiveData{ExhaustivenessKind::IfElif, list(std::move(entries))});
    Idx<Key> exk = key_idx(Key::exhaustive(ExhaustivenessKind::IfElif, r));
    if (binding_at(exk) == nullptr)
      insert_binding_idx(exk, Binding::boxed(BindingKind::Exhaustive, ex));
    OptIdx<Key> fall = exk;
    if (latest_test) {
      auto *data = box<BranchEndData>(BranchEndData{*latest_test, false, exk});
      Idx<Key> end = key_idx(Key::range_key(KeyKind::BranchEnd, TextRange::empty_at(r.start)));
      if (binding_at(end) == nullptr)
        insert_binding_idx(end, Binding::boxed(BindingKind::BranchEnd, data));
      fall = end;
    }
    finish_fork_impl(std::move(negation), false, fall);
  } else {
    finish_fork_impl(std::nullopt, false, {});
  }
  if (!entry_unreachable && remembered_terminated && current().flow.has_terminated) {
    current().flow.has_terminated = true;
    current().flow.terminated_by_raise = true;
    current().flow.is_unreachable = false;
  }
}

void BindingsBuilder::while_stmt(py::StmtWhile &s, const NestingContext &parent) {
  bool entry_unreachable = current().flow.is_unreachable;
  setup_loop(py::NodeRef(s), SmallSet<NameId>());
  Idx<Key> link = key_idx(Key::range_key(KeyKind::UsageLink, s.test.range()));
  Usage u = Usage::narrowing(link);
  ensure_expr(s.test, u);
  propagate_new_flow_entries_to_loop_base();
  {
    const ExcludedNonePairs *lists[2] = {&current().loops.back().base.excluded_none_pairs,
                                         &current().flow.excluded_none_pairs};
    current().loops.back().base.excluded_none_pairs = ExcludedNonePairs::intersection(lists);
  }
  Answer value = sys_info_.evaluate_bool(s.test);
  bool dependent = SysInfo::depends_on_sys_info(s.test);
  NarrowOps n = narrow_ops_from_expr(&s.test);
  insert_bool_condition(link, s.test);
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
    bind_narrow_ops(n, NarrowUseLocation::span(s.range));
    stmts(s.body, parent);
  }
  bool infinite = value == true;
  teardown_loop(s.range, n, s.orelse, parent, infinite,
                infinite ? MergeStyle::LoopDefinitelyRuns : MergeStyle::LoopMayBeSkipped);
  if (value == true && dependent && !entry_unreachable && current().flow.has_terminated) {
    current().flow.terminated_by_raise = true;
    current().flow.is_unreachable = false;
  }
}

void BindingsBuilder::for_stmt(py::StmtFor &s, const NestingContext &parent) {
  if (s.is_async)
    check_async_context(s.range, "`async for` can only be used inside an async function");
  SmallSet<NameId> assigned;
  Ast::expr_assignment_targets(s.target, [&](const py::Expr &leaf) {
    if (const auto *n = leaf.dyn<py::ExprName>()) assigned.insert(intern(n->id));
  });
  bool non_empty = false;
  auto non_empty_display = [](const py::NodeList<py::Expr> &elts) {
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
    if (const auto *num = call->arguments.args[0].dyn<py::ExprNumberLiteral>();
        num != nullptr && num->value.kind == py::NumberKind::Int &&
        (num->value.is_big_int() || num->value.int_value >= 1)) {
      non_empty = as_special_export(call->func) == SpecialExport::Range;
    }
  }
  IsAsync async = is_async_from(s.is_async);
  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  bind_target_impl(
      s.target, &s.iter,
      [async, in_class](ExprRef v, OptIdx<KeyAnnotation> a) {
        return ExprOrBinding::binding(Binding::iterable_value_loop(a, v, async, in_class));
      },
      true);
  setup_loop(py::NodeRef(s), assigned);
  stmts(s.body, parent);
  teardown_loop(s.range, NarrowOps(), s.orelse, parent, false,
                non_empty ? MergeStyle::LoopDefinitelyRuns : MergeStyle::LoopMayBeSkipped);
}

void BindingsBuilder::check_async_context(TextRange range, std::string_view message) {
  for (size_t i = scopes_.size(); i-- > 0;) {
    const Scope &s = scopes_[i].scope;
    if (s.kind.is_function_like()) {
      if (s.kind.is_async()) return;
      break;
    }
  }
  if (out_.module().allows_top_level_await()) return;
  error(range, ErrorKind::InvalidSyntax, std::string(message));
}

// ---- Imports

void BindingsBuilder::record_imported_module(ModuleName m) {
  std::vector<ModuleName> &seen = out_.imported_modules_;
  if (std::find(seen.begin(), seen.end(), m) == seen.end()) seen.push_back(m);
}

void BindingsBuilder::import_stmt(py::StmtImport &s) {
  for (py::Alias &alias : s.names) {
    ModuleName n = ModuleName::from_str(alias.name.view());
    record_imported_module(n);
    bool dotted = alias.name.view().find('.') != std::string_view::npos;
    IdentRef bound = alias.asname ? ident(*alias.asname)
                                  : IdentRef{intern(n.first_component()), alias.name.range};
    auto diagnostic = [&](TextRange range) -> std::optional<ModuleDiagnostic> {
      std::string_view t = n.as_str();
      if (t.ends_with(".__files__") || t.ends_with(".__recursefiles__")) return std::nullopt;
      const Flow &f = current().flow;
      if (f.has_terminated && !f.is_unreachable) return std::nullopt;
      return ModuleDiagnostic{range, import_is_optional(bound.name), type_checking_depth_ > 0};
    };
    if (alias.asname) {
      IdentRef a = bound;
      register_import_internal(a, alias.asname->view() == alias.name.view());
      OptIdx<Key> prev =
          dotted ? OptIdx<Key>() : existing_module_import_at(intern(n.first_component()));
      std::vector<NameId> path;
      for (std::string_view c : n.components()) path.push_back(intern(c));
      auto *data = arena().make<ModuleBindingData>(
          ModuleBindingData{n, list(std::move(path)), prev, diagnostic(alias.range)});
      bind_definition(
          a, Binding::boxed(BindingKind::Module, data),
          FlowStyle::module_style(FlowStyle::Kind::ImportAs, arena().make<ModuleName>(n)));
      continue;
    }
    ModuleName first = ModuleName::from_str(n.first_component());
    NameId f = intern(n.first_component());
    if (dotted) {
      for (auto [x, idx] : module_aliases_at(first)) {
        auto *data = arena().make<ModuleBindingData>(
            ModuleBindingData{n, list(std::vector<NameId>{f}), idx, std::nullopt});
        Idx<Key> k = key_idx(Key::module_alias(x, alias.name.range));
        if (binding_at(k) == nullptr)
          insert_binding_idx(k, Binding::boxed(BindingKind::Module, data));
        bind_name(
            x, k,
            FlowStyle::module_style(FlowStyle::Kind::ImportAs, arena().make<ModuleName>(first)));
      }
    }
    OptIdx<Key> prev = existing_module_import_at(f);
    auto *data = arena().make<ModuleBindingData>(
        ModuleBindingData{n, list(std::vector<NameId>{f}), prev, diagnostic(alias.range)});
    Idx<Key> k = key_idx(Key::import(f, alias.name.range));
    if (binding_at(k) == nullptr) insert_binding_idx(k, Binding::boxed(BindingKind::Module, data));
    register_import_internal(IdentRef{f, alias.name.range}, false);
    bind_name(
        f, k,
        FlowStyle::module_style(FlowStyle::Kind::MergeableImport, arena().make<ModuleName>(n)));
  }
}

void BindingsBuilder::import_from_stmt(py::StmtImportFrom &s) {
  std::optional<std::string_view> suffix;
  if (s.module) suffix = s.module->view();
  std::optional<ModuleName> m =
      ModuleName::new_maybe_relative(module_name_, is_init_, s.level, suffix);
  if (!m) {
    error(s.range, ErrorKind::MissingImport,
          fmt::format("Could not resolve relative import `{}`", std::string(s.level, '.')));
    for (py::Alias &alias : s.names) {
      if (alias.name.view() == "*") continue;
      IdentRef b = ident(alias.asname ? *alias.asname : alias.name);
      if (b.name.empty()) continue;
      bind_definition(b, Binding::any(AnyStyle::Error), FlowStyle::other());
    }
    return;
  }
  record_imported_module(*m);
  bool optional = true;
  for (py::Alias &alias : s.names) {
    if (alias.name.view() == "*") continue;
    const py::Identifier &b = alias.asname ? *alias.asname : alias.name;
    if (!import_is_optional(intern(b.id))) {
      optional = false;
      break;
    }
  }
  const Flow &flow = current().flow;
  bool terminated_reachable = flow.has_terminated && !flow.is_unreachable;
  std::optional<ModuleDiagnostic> stmt_diag;
  if (!terminated_reachable)
    stmt_diag = ModuleDiagnostic{s.range, optional, type_checking_depth_ > 0};
  {
    std::vector<NameId> path;
    for (std::string_view c : m->components()) path.push_back(intern(c));
    auto *data = arena().make<ModuleBindingData>(
        ModuleBindingData{*m, list(std::move(path)), {}, stmt_diag});
    Idx<Key> k = key_idx(Key::import(intern(m->first_component()), s.range));
    if (binding_at(k) == nullptr) insert_binding_idx(k, Binding::boxed(BindingKind::Module, data));
  }
  const ModuleName *module = arena().make<ModuleName>(*m);
  for (py::Alias &alias : s.names) {
    if (alias.name.view() == "*") {
      auto names = lookup_.get_wildcard(*m);
      if (!names) continue;
      for (const py::Name &x : *names) {
        NameId id = intern(x);
        Idx<Key> k = key_idx(Key::import(id, alias.range));
        Binding b;
        if (lookup_.export_exists(*m, x.view())) {
          b = Binding::boxed(BindingKind::Import, arena().make<ImportBindingData>(
                                                      ImportBindingData{*m, id, {}, {}, {}}));
        } else {
          b = Binding::any(AnyStyle::Error);
          if (!terminated_reachable) {
            error(alias.range, ErrorKind::MissingModuleAttribute,
                  fmt::format("Could not import `{}` from `{}`", x.view(), m->to_string()));
          }
        }
        insert_binding_idx(k, b);
        register_import_internal(IdentRef{id, alias.range}, true);
        bind_name(id, k, FlowStyle::import_from(module, id));
      }
      continue;
    }
    IdentRef x = ident(alias.name);
    IdentRef bound = alias.asname ? ident(*alias.asname) : x;
    ImportBindingData data{*m, x.name, {}, alias.range, {}};
    data.fallback = ImportFallback{
        ModuleDiagnostic{alias.range, import_is_optional(bound.name), type_checking_depth_ > 0},
        terminated_reachable};
    if (alias.asname) data.original_name_range = alias.name.range;
    if (m->as_str() == "__future__") {
      register_import_internal(bound, true);
      if (x.name == intern("annotations") && current().kind.is(ScopeKind::Kind::Module)) {
        current().future_annotations = true;
      }
    } else {
      register_import_internal(bound, alias.asname && alias.asname->id == alias.name.id);
    }
    if (bound.name.empty()) continue;
    bind_definition(
        bound,
        Binding::boxed(BindingKind::Import, arena().make<ImportBindingData>(std::move(data))),
        FlowStyle::import_from(module, x.name));
  }
}

// ---- Loader calls that stand for imports

void BindingsBuilder::handle_special_import_call(TextRange callee, std::span<py::Expr> args) {
  for (py::Expr &a : args) {
    Usage u = Usage::narrowing();
    ensure_expr(a, u);
  }
  const auto *path = args[0].dyn<py::ExprStringLiteral>();
  if (path == nullptr) return;
  ModuleName m = special_import_module(path->to_str());
  bool exists = !lookup_.module_exists(m).has_value();
  const ModuleName *module = arena().make<ModuleName>(m);
  SpecialImportForm form = special_import_form(std::span<const py::Expr>(args.data(), args.size()));
  switch (form.kind) {
  case SpecialImportFormKind::WholeModule: {
    if (!exists) return;
    auto names = lookup_.get_wildcard(m);
    if (!names) return;
    for (const py::Name &x : *names) {
      NameId id = intern(x);
      Idx<Key> k = key_idx(Key::import(id, callee));
      Binding b = Binding::any(AnyStyle::Error);
      if (lookup_.export_exists(m, x.view())) {
        b = Binding::boxed(BindingKind::Import,
                           arena().make<ImportBindingData>(ImportBindingData{m, id, {}, {}, {}}));
      }
      if (binding_at(k) == nullptr) insert_binding_idx(k, b);
      register_import_internal(IdentRef{id, callee}, true);
      bind_name(id, k, FlowStyle::import_from(module, id));
    }
    return;
  }
  case SpecialImportFormKind::AliasName: {
    IdentRef alias{intern(form.alias), callee};
    Binding b = Binding::any(AnyStyle::Implicit);
    if (exists) {
      std::vector<NameId> path_ids;
      for (std::string_view c : m.components()) path_ids.push_back(intern(c));
      b = Binding::boxed(BindingKind::Module, arena().make<ModuleBindingData>(ModuleBindingData{
                                                  m, list(std::move(path_ids)), {}, {}}));
    }
    register_import_internal(alias, false);
    bind_definition(alias, b, FlowStyle::other());
    return;
  }
  case SpecialImportFormKind::NameList: {
    const Flow &flow = current().flow;
    bool terminated_reachable = flow.has_terminated && !flow.is_unreachable;
    for (const SpecialImportName &n : form.names) {
      IdentRef name{intern(n.name), n.range};
      Binding b = Binding::any(AnyStyle::Implicit);
      if (exists) {
        ImportBindingData data{m, name.name, {}, n.range, {}};
        data.fallback = ImportFallback{
            ModuleDiagnostic{n.range, import_is_optional(name.name), type_checking_depth_ > 0},
            terminated_reachable};
        b = Binding::boxed(BindingKind::Import, arena().make<ImportBindingData>(std::move(data)));
      }
      register_import_internal(name, false);
      bind_definition(name, b, FlowStyle::import_from(module, name.name));
    }
    return;
  }
  }
}

// ---- Assignments

// The typing stubs spell some builtins and collections classes as `List = _Alias()`; there
// the name is an import of the real class.
std::optional<std::pair<ModuleName, std::string_view>>
BindingsBuilder::resolve_typeshed_alias(const py::ExprName &name, const py::Expr &value) const {
  std::string_view m = module_name_.as_str();
  if (m != "typing" && m != "typing_extensions") return std::nullopt;
  const auto *call = value.dyn<py::ExprCall>();
  if (call == nullptr || !call->arguments.args.empty() || !call->arguments.keywords.empty()) {
    return std::nullopt;
  }
  const auto *callee = call->func.dyn<py::ExprName>();
  if (callee == nullptr || callee->id != "_Alias") return std::nullopt;
  static constexpr std::pair<std::string_view, std::string_view> kBuiltins[] = {
      {"Set", "set"}, {"List", "list"}, {"Dict", "dict"}, {"FrozenSet", "frozenset"}};
  static constexpr std::pair<std::string_view, std::string_view> kCollections[] = {
      {"Deque", "deque"},
      {"Counter", "Counter"},
      {"ChainMap", "ChainMap"},
      {"DefaultDict", "defaultdict"},
      {"OrderedDict", "OrderedDict"}};
  std::string_view n = name.id.view();
  for (const auto &[from, to] : kBuiltins) {
    if (n == from) return std::make_pair(ModuleName::from_str("builtins"), to);
  }
  for (const auto &[from, to] : kCollections) {
    if (n == from) return std::make_pair(ModuleName::from_str("collections"), to);
  }
  return std::nullopt;
}

void BindingsBuilder::bind_static_assignment(const py::ExprName &name, ModuleName module,
                                             std::string_view alias) {
  if (name.id.empty()) return;
  Idx<Key> d = key_idx(Key::definition(name.range));
  bind_name(intern(name.id), d, FlowStyle::other());
  insert_binding_idx(d, Binding::boxed(BindingKind::Import,
                                       arena().make<ImportBindingData>(
                                           ImportBindingData{module, intern(alias), {}, {}, {}})));
}

void BindingsBuilder::assign_stmt(py::StmtAssign &s, const NestingContext &parent) {
  if (s.targets.size() == 1) {
    if (auto *n = s.targets[0].dyn<py::ExprName>()) {
      if (auto alias = resolve_typeshed_alias(*n, s.value)) {
        bind_static_assignment(*n, alias->first, alias->second);
        return;
      }
      if (auto *call = s.value.dyn<py::ExprCall>()) {
        auto special = as_special_export(call->func);
        if (special) {
          switch (*special) {
          case SpecialExport::TypeVar:
          case SpecialExport::IntVar:
          case SpecialExport::TypeAliasType:
          case SpecialExport::ParamSpec:
          case SpecialExport::TypeVarTuple:
          case SpecialExport::Sentinel:
          case SpecialExport::BuiltinsSentinel:
            bind_declaration_call(ident(py::Identifier(n->id, n->range)), *call, *special, parent);
            return;
          case SpecialExport::Enum:
          case SpecialExport::StrEnum:
          case SpecialExport::IntEnum:
          case SpecialExport::TypedDict: {
            auto &args = call->arguments.args;
            if (args.empty()) break;
            IdentRef name = ident(py::Identifier(n->id, n->range));
            std::span<py::Expr> rest(args.begin() + 1, args.end());
            if (*special == SpecialExport::TypedDict) {
              synthesize_typed_dict_def(name, parent, call->func, args[0], rest,
                                        call->arguments.keywords);
            } else {
              synthesize_enum_def(name, parent, call->func, args[0], rest,
                                  call->arguments.keywords);
            }
            return;
          }
          case SpecialExport::CollectionsNamedTuple:
          case SpecialExport::TypingNamedTuple: {
            auto &args = call->arguments.args;
            if (args.empty()) break;
            IdentRef name = ident(py::Identifier(n->id, n->range));
            check_functional_definition_name(name, args[0], ErrorKind::NameMismatch);
            Usage u = Usage::narrowing();
            ensure_expr(args[0], u);
            std::optional<std::vector<ExprRef>> defaults =
                std::exchange(pending_namedtuple_defaults_, std::nullopt);
            std::span<py::Expr> rest(args.begin() + 1, args.end());
            if (*special == SpecialExport::CollectionsNamedTuple) {
              synthesize_collections_named_tuple_def(name, parent, call->func, rest,
                                                     call->arguments.keywords, true,
                                                     std::move(defaults));
            } else {
              synthesize_typing_named_tuple_def(name, parent, call->func, rest,
                                                call->arguments.keywords, true,
                                                std::move(defaults));
            }
            return;
          }
          case SpecialExport::NewType: {
            auto &args = call->arguments.args;
            if (args.size() != 2) break;
            synthesize_typing_new_type(ident(py::Identifier(n->id, n->range)), parent, call->func,
                                       args[0], args[1], call->arguments.keywords);
            return;
          }
          default:
            break;
          }
        }
      }
      if (const auto *call = s.value.dyn<py::ExprCall>();
          call && is_classmethod_rewrap(*n, *call)) {
        infer_classmethod_receiver(intern(n->id));
      }
      record_new_instance_name(intern(n->id), s.value);
      bind_single_name_assign(ident(py::Identifier(n->id, n->range)), s.value, std::nullopt, true);
      return;
    }
  }
  bind_targets_with_value(s.targets, s.value);
}

// `n = classmethod(n)` directly in a class body, `classmethod` imported.
bool BindingsBuilder::is_classmethod_rewrap(const py::ExprName &target, const py::ExprCall &call) {
  if (target.id.empty() || !in_unconditional_class_body()) return false;
  if (call.arguments.args.size() != 1 || !call.arguments.keywords.empty()) return false;
  const auto *arg = call.arguments.args[0].dyn<py::ExprName>();
  if (arg == nullptr || arg->id != target.id) return false;
  return as_special_export(call.func) == SpecialExport::ClassMethod &&
         as_receiver_special_export(call.func) == SpecialExport::ClassMethod;
}

void BindingsBuilder::aug_assign_stmt(py::StmtAugAssign &s) {
  const py::StmtAugAssign *stmt_ptr = &s;
  ValueMaker make = [stmt_ptr](ExprRef, OptIdx<KeyAnnotation>) {
    return ExprOrBinding::binding(Binding::aug_assign({}, stmt_ptr));
  };
  if (auto *a = s.target.dyn<py::ExprAttribute>()) {
    (void)bind_attr_assign(*a, s.value, make);
    return;
  }
  if (auto *sub = s.target.dyn<py::ExprSubscript>()) {
    bind_subscript_assign(*sub, s.value, make);
    return;
  }
  if (auto *n = s.target.dyn<py::ExprName>()) {
    if (n->id.empty()) {
      Usage u = Usage::static_type(false);
      ensure_expr(s.value, u);
      return;
    }
    Idx<Key> d = key_idx(Key::definition(n->range));
    Usage u = Usage::current(d);
    ensure_expr_name(*n, u);
    ensure_expr(s.value, u);
    OptIdx<KeyAnnotation> a =
        bind_current(ident(py::Identifier(n->id, n->range)), u, FlowStyle::other());
    insert_binding_current(u, Binding::aug_assign(a, &s));
    return;
  }
  Usage u = Usage::static_type(false);
  ensure_expr(s.target, u);
  ensure_expr(s.value, u);
}

void BindingsBuilder::ann_assign_stmt(py::StmtAnnAssign &s, const NestingContext &parent) {
  if (auto *a = s.target.dyn<py::ExprAttribute>()) {
    const bool outer_local = in_local_annotation_;
    in_local_annotation_ = current().kind.is_function_like();
    ensure_type(s.annotation);
    in_local_annotation_ = outer_local;
    BindingAnnotation ann;
    ann.kind = BindingAnnotation::Kind::AnnotateExpr;
    ann.target = AnnotationTarget{AnnotationTarget::Kind::AttrAssign, intern(a->attr.id), false};
    ann.expr = &s.annotation;
    Idx<KeyAnnotation> ai = table().family<KeyAnnotation>().index.insert(
        KeyAnnotation::attr_annotation(s.annotation.range()));
    if (table().family<KeyAnnotation>().slots.get(ai.position()) == nullptr)
      insert_binding_idx(ai, std::move(ann));
    ExprOrBinding stored = ExprOrBinding::binding(Binding::any(AnyStyle::Implicit));
    if (s.value) {
      stored = bind_attr_assign(
          *a, s.value, [](ExprRef v, OptIdx<KeyAnnotation>) { return ExprOrBinding::expr(v); });
    } else {
      Usage u = Usage::static_type(false);
      ensure_expr(a->value, u);
    }
    bool recorded = record_self_attr_assign_named(a->value, ident(a->attr), false, stored, ai,
                                                  s.value.is_none() ? false : true);
    if (!recorded) {
      error(s.range, ErrorKind::BadAssignment,
            fmt::format("Cannot annotate non-self attribute `{}.{}`",
                        out_.module().code_at(a->value.range()), a->attr.view()));
    } else if (self_attribute_assignments_) {
      self_attribute_assignments_->emplace_back(ident(a->attr), s.target.range());
    }
    return;
  }
  if (auto *n = s.target.dyn<py::ExprName>()) {
    IdentRef name = ident(py::Identifier(n->id, n->range));
    if (n->id.empty()) {
      ensure_type(s.annotation);
      if (s.value) bind_single_name_assign(name, s.value, std::nullopt, true);
      return;
    }
    if (s.value) {
      if (auto *call = s.value.dyn<py::ExprCall>()) {
        auto special = as_special_export(call->func);
        if (special == SpecialExport::TypeVar || special == SpecialExport::IntVar ||
            special == SpecialExport::ParamSpec || special == SpecialExport::TypeVarTuple) {
          (void)bind_annotation(name, s.annotation, false);
          bind_declaration_call(name, *call, *special, parent);
          return;
        }
      }
    }
    ExprRef dropped = nullptr;
    bool has_value = static_cast<bool>(s.value);
    if (is_stub_ && has_value && s.value.is<py::ExprEllipsisLiteral>()) {
      dropped = &s.value;
      has_value = false;
    }
    Idx<KeyAnnotation> a = bind_annotation(name, s.annotation, !has_value && dropped == nullptr);
    OptIdx<KeyAnnotation> previous;
    if (!has_value) {
      FlowStyle style;
      if (current().kind.is(ScopeKind::Kind::Class)) {
        style = FlowStyle::class_field(dropped);
      } else if (auto cur = current_flow_style(name.name)) {
        style = *cur;
      } else {
        style = FlowStyle::of(FlowStyle::Kind::Uninitialized);
      }
      previous = bind_definition(
          name, Binding::annotated_type(a, box<Binding>(Binding::any(AnyStyle::Implicit))), style);
    } else {
      previous = bind_single_name_assign(name, s.value, std::make_pair(&s.annotation, a), true);
    }
    if (previous && *previous != a) {
      Idx<KeyExpect> k = table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::Redefinition, name.range});
      if (table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
        insert_binding_idx(
            k, BindingExpect(BindingExpectKind::Redefinition,
                             box<RedefinitionData>(RedefinitionData{a, *previous, name.name})));
      }
    }
    return;
  }
  if (s.target.is<py::ExprSubscript>()) {
    error(s.annotation.range(), ErrorKind::InvalidSyntax, "Subscripts should not be annotated");
  }
  if (s.value) {
    // Bound as the plain assignment `t = v`.
    py::NodeList<py::Expr> targets(&s.target, 1);
    bind_targets_with_value(targets, s.value);
    (void)targets.data();
    (void)parent;
  } else {
    bind_target_impl(
        s.target, nullptr,
        [](ExprRef, OptIdx<KeyAnnotation>) {
          return ExprOrBinding::binding(Binding::any(AnyStyle::Error));
        },
        false);
  }
}

// The declarations made by a call: TypeVar, ParamSpec, TypeVarTuple, TypeAliasType, sentinels.
// ---- Type-variable, alias and sentinel declarations

namespace {

bool is_int_var(BindingsBuilder &b, const py::Expr &e) {
  return b.as_special_export(e) == SpecialExport::IntVar;
}

} // namespace

void BindingsBuilder::walk_as_value(py::Expr &e) {
  Usage u = Usage::static_type(false);
  ensure_expr(e, u);
}

void BindingsBuilder::bind_declaration_call(IdentRef name, py::ExprCall &call,
                                            SpecialExport special, const NestingContext &parent) {
  switch (special) {
  case SpecialExport::TypeVar:
    assign_type_var(name, call, QuantifiedKind::TypeVar);
    return;
  case SpecialExport::IntVar:
    assign_type_var(name, call, QuantifiedKind::IntVar);
    return;
  case SpecialExport::ParamSpec:
    assign_param_spec(name, call, BindingKind::ParamSpec);
    return;
  case SpecialExport::TypeVarTuple:
    assign_param_spec(name, call, BindingKind::TypeVarTuple);
    return;
  case SpecialExport::TypeAliasType:
    assign_type_alias_type(name, call);
    return;
  default:
    assign_sentinel(name, call, parent);
    return;
  }
}

void BindingsBuilder::assign_type_var(IdentRef name, py::ExprCall &call, QuantifiedKind kind) {
  walk_as_value(call.func);
  auto &args = call.arguments.args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0 && is_int_var(*this, args[i])) {
      error(args[i].range(), ErrorKind::InvalidTypeVar,
            "`IntVar` cannot be used as a TypeVar constraint");
      walk_as_value(args[i]);
    } else if (i > 0) {
      ensure_type(args[i]);
    } else {
      walk_as_value(args[i]);
    }
  }
  for (py::Keyword &k : call.arguments.keywords) {
    std::string_view kw = k.arg ? k.arg->id.view() : std::string_view();
    if (kw == "bound" || kw == "default") {
      if (is_int_var(*this, k.value)) {
        error(k.value.range(), ErrorKind::InvalidTypeVar,
              fmt::format("`IntVar` cannot be used as a TypeVar {}", kw));
        walk_as_value(k.value);
      } else {
        ensure_type(k.value);
      }
    } else {
      walk_as_value(k.value);
    }
  }
  if (name.name.empty()) return;
  Idx<Key> d = key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = bind_name(name.name, d, FlowStyle::other());
  insert_binding_idx(d,
                     Binding::boxed(BindingKind::TypeVar,
                                    box<TypeVarDeclData>(TypeVarDeclData{a, name, &call, kind})));
}

void BindingsBuilder::ensure_type_var_tuple_and_param_spec_args(py::ExprCall &call) {
  walk_as_value(call.func);
  for (py::Expr &a : call.arguments.args) walk_as_value(a);
  for (py::Keyword &k : call.arguments.keywords) {
    if (k.arg && k.arg->id.view() == "default") {
      ensure_type(k.value);
    } else {
      walk_as_value(k.value);
    }
  }
}

void BindingsBuilder::assign_param_spec(IdentRef name, py::ExprCall &call, BindingKind kind) {
  ensure_type_var_tuple_and_param_spec_args(call);
  if (name.name.empty()) return;
  Idx<Key> d = key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = bind_name(name.name, d, FlowStyle::other());
  insert_binding_idx(d, Binding::boxed(kind, box<TypeVarDeclData>(TypeVarDeclData{
                                                 a, name, &call, QuantifiedKind::TypeVar})));
}

void BindingsBuilder::assign_sentinel(IdentRef name, py::ExprCall &call,
                                      const NestingContext &parent) {
  walk_as_value(call.func);
  for (py::Expr &a : call.arguments.args) walk_as_value(a);
  for (py::Keyword &k : call.arguments.keywords) walk_as_value(k.value);
  if (name.name.empty()) return;
  Idx<Key> d = key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = bind_name(name.name, d, FlowStyle::other());
  insert_binding_idx(d, Binding::boxed(BindingKind::Sentinel,
                                       box<SentinelData>(SentinelData{a, name, parent, &call})));
}

void BindingsBuilder::assign_type_alias_type(IdentRef name, py::ExprCall &call) {
  LegacyTParamCollector collector;
  auto walk_alias_value = [&](py::Expr &value) {
    Usage u = Usage::type_alias_value();
    ensure_type_impl(value, &collector, false, false, u, false);
  };
  walk_as_value(call.func);
  auto &args = call.arguments.args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 1) {
      walk_alias_value(args[i]);
    } else {
      walk_as_value(args[i]);
    }
  }
  for (py::Keyword &k : call.arguments.keywords) {
    std::string_view kw = k.arg ? k.arg->id.view() : std::string_view();
    if (kw == "type_params" && k.value.is<py::ExprTuple>()) {
      for (py::Expr &e : k.value.as<py::ExprTuple>().elts) ensure_type(e);
    } else if (kw == "value") {
      walk_alias_value(k.value);
    } else {
      walk_as_value(k.value);
    }
  }
  Idx<Key> d = key_idx(Key::definition(name.range));
  OptIdx<KeyAnnotation> a = bind_name(name.name, d, FlowStyle::other());

  // The arguments of the call.
  bool name_seen = false;
  ExprRef value = nullptr;
  std::vector<ExprRef> type_params;
  auto check_name = [&](const py::Expr &arg) {
    if (const auto *str = arg.dyn<py::ExprStringLiteral>()) {
      if (str->to_str() != text(name.name)) {
        error(
            call.range, ErrorKind::InvalidTypeAlias,
            fmt::format("TypeAliasType must be assigned to a variable named `{}`", str->to_str()));
      }
    } else {
      error(arg.range(), ErrorKind::InvalidTypeAlias,
            "Expected first argument of `TypeAliasType` to be a string literal");
    }
  };
  if (!args.empty()) {
    check_name(args[0]);
    name_seen = true;
  }
  if (args.size() >= 2) value = &args[1];
  if (args.size() >= 3) {
    error(args[2].range(), ErrorKind::InvalidTypeAlias,
          "Unexpected positional argument to `TypeAliasType`");
  }
  for (py::Keyword &k : call.arguments.keywords) {
    if (!k.arg) {
      error(k.range, ErrorKind::InvalidTypeAlias,
            "Cannot pass unpacked keyword arguments to `TypeAliasType`");
      continue;
    }
    std::string_view kw = k.arg->id.view();
    if (kw == "type_params") {
      if (const auto *t = k.value.dyn<py::ExprTuple>()) {
        type_params.clear();
        for (const py::Expr &e : t->elts) type_params.push_back(&e);
      } else {
        error(k.range, ErrorKind::InvalidTypeAlias,
              "Value for argument `type_params` must be a tuple literal");
      }
    } else if (kw == "value") {
      if (value == nullptr) {
        value = &k.value;
      } else {
        error(k.range, ErrorKind::InvalidTypeAlias, "Multiple values for argument `value`");
      }
    } else if (kw == "name") {
      if (name_seen) {
        error(k.range, ErrorKind::InvalidTypeAlias, "Multiple values for argument `name`");
      } else {
        check_name(k.value);
        name_seen = true;
      }
    } else {
      error(k.range, ErrorKind::InvalidTypeAlias,
            fmt::format("Unexpected keyword argument `{}` to `TypeAliasType`", kw));
    }
  }
  if (!name_seen) error(call.range, ErrorKind::InvalidTypeAlias, "Missing `name` argument");
  if (value == nullptr) {
    error(call.range, ErrorKind::InvalidTypeAlias, "Missing `value` argument");
    type_params.clear();
  }

  TypeAliasIndex index{next_type_alias_index_++};
  BindingTypeAlias bta;
  bta.kind = BindingTypeAlias::Kind::TypeAliasType;
  bta.name = name.name;
  bta.range = name.range;
  bta.tat_annotation = a;
  bta.expr = value;
  Idx<KeyTypeAlias> kt = insert_binding(KeyTypeAlias{index}, std::move(bta));
  TypeAliasParams params;
  params.kind = TypeAliasParams::Kind::TypeAliasType;
  params.declared_params = list(std::move(type_params));
  params.legacy_params = list(collector.lookup_keys());
  insert_binding_idx(
      d, Binding::boxed(BindingKind::TypeAlias, box<TypeAliasBindingData>(TypeAliasBindingData{
                                                    name.name, params, kt, call.range})));
}

// ---- Try and with

namespace {

// Whether an `except` clause catches a failed import: a bare clause, or one naming
// `ImportError`, `ModuleNotFoundError`, `Exception` or `BaseException` (alone or in a tuple).
bool handler_catches_import_error(const py::ExceptHandler &h) {
  if (!h.type) return true;
  auto names_import_error = [](const py::Expr &e) {
    std::string_view n;
    if (const auto *name = e.dyn<py::ExprName>()) {
      n = name->id.view();
    } else if (const auto *attr = e.dyn<py::ExprAttribute>()) {
      n = attr->attr.view();
    }
    return n == "ImportError" || n == "ModuleNotFoundError" || n == "Exception" ||
           n == "BaseException";
  };
  if (const auto *t = h.type.dyn<py::ExprTuple>()) {
    for (const py::Expr &e : t->elts) {
      if (names_import_error(e)) return true;
    }
    return false;
  }
  return names_import_error(h.type);
}

} // namespace

void BindingsBuilder::try_stmt(py::StmtTry &s, const NestingContext &parent) {
  current().flow.excluded_none_pairs.clear();
  std::vector<std::pair<NameId, InitializationStatus>> snapshot;
  Scope *method_scope =
      current().kind.is(ScopeKind::Kind::Method) && current().kind.method->self_name ? &current()
                                                                                     : nullptr;
  if (method_scope != nullptr) {
    NameId self = method_scope->kind.method->self_name->name;
    const ReturnAttributeInitialization &rec =
        method_scope->kind.method->return_attribute_initialization;
    for (py::Stmt &st : s.body) {
      auto note = [&](const py::Expr &t) {
        Ast::expr_assignment_targets(t, [&](const py::Expr &leaf) {
          const auto *a = leaf.dyn<py::ExprAttribute>();
          if (a == nullptr) return;
          const auto *b = a->value.dyn<py::ExprName>();
          if (b == nullptr || intern(b->id) != self) return;
          NameId attr = intern(a->attr.id);
          const InitializationStatus *x = rec.attributes.get(attr);
          snapshot.emplace_back(attr, x ? *x : rec.unlisted);
        });
      };
      if (auto *as = st.dyn<py::StmtAssign>()) {
        for (const py::Expr &t : as->targets) note(t);
      } else if (auto *an = st.dyn<py::StmtAnnAssign>()) {
        note(an->target);
      }
    }
  }
  start_fork(s.range);
  start_branch();
  std::optional<SmallSet<NameId>> fallbacks;
  for (py::ExceptHandler &h : s.handlers) {
    Definitions defs = Definitions::names_of(h.body.span(), module_name_, is_init_, sys_info_);
    SmallSet<NameId> bound;
    for (const auto &[n, d] : defs.definitions) {
      if (d.binds_value) bound.insert(intern(n));
    }
    if (!fallbacks) {
      fallbacks = std::move(bound);
    } else {
      fallbacks->retain([&](NameId n) { return bound.contains(n); });
    }
  }
  bool pushed = fallbacks && !fallbacks->empty();
  if (pushed) enter_try_body(std::move(*fallbacks));
  bool catches_import_error = false;
  for (const py::ExceptHandler &h : s.handlers) {
    catches_import_error = catches_import_error || handler_catches_import_error(h);
  }
  if (catches_import_error) ++current().import_errors_handled;
  const bool has_handlers = !s.handlers.empty();
  if (has_handlers) current().try_body_flows.emplace_back();
  stmts(s.body, parent);
  std::vector<Flow> body_flows;
  if (has_handlers) {
    // The flow at the end of the body is not one of them: nothing is left there to raise.
    body_flows = std::move(current().try_body_flows.back());
    current().try_body_flows.pop_back();
  }
  if (pushed) exit_try_body();
  if (catches_import_error) --current().import_errors_handled;
  if (sys_info_.ends_by_environment(s.body.span())) {
    // Definitions leave out these names too.
    report_inactive_body(s.orelse.span());
    record_environment_names(s.orelse.span());
    if (Ast::body_contains_yield(s.orelse)) mark_enclosing_generator();
  } else {
    stmts(s.orelse, parent);
  }
  finish_branch();
  // A handler may run after any statement of the body raised: it starts from the join of the
  // flow before the body and the flows at the start of each of its statements (a statement
  // that raises binds nothing itself).
  std::optional<Flow> handler_base;
  if (!body_flows.empty()) {
    const Flow &base = current().forks.back().base;
    std::vector<Flow> branches;
    branches.reserve(body_flows.size() + 1);
    branches.push_back(base);
    branches.back().termination_key = {};
    for (const Flow &f : body_flows) branches.push_back(f);
    Flow outside = std::move(current().flow);
    merge_flow(base, std::move(branches), s.handlers.front().range, MergeStyle::Exclusive);
    handler_base = std::move(current().flow);
    handler_base->termination_key = {};
    current().flow = std::move(outside);
    // The flows inside this body are also flows inside an enclosing `try` body.
    if (!current().try_body_flows.empty()) {
      std::vector<Flow> &outer = current().try_body_flows.back();
      for (Flow &f : body_flows) outer.push_back(std::move(f));
    }
  }
  std::vector<Idx<Key>> earlier;
  for (py::ExceptHandler &h : s.handlers) {
    start_branch();
    if (handler_base) current().flow = *handler_base;
    std::vector<Idx<Key>> classes;
    if (h.type) {
      classes = bind_exception_classes(h.type, s.is_star);
      auto *data =
          box<ExceptionHandlerData>(ExceptionHandlerData{list(classes), s.is_star, h.type.range()});
      Binding b = Binding::boxed(BindingKind::ExceptionHandler, data);
      if (h.name) {
        Idx<Key> d = key_idx(Key::definition(h.name->range));
        Usage u = Usage::current(d);
        bind_current_as(ident(*h.name), u, b, FlowStyle::other());
      } else {
        Idx<Key> k = key_idx(Key::range_key(KeyKind::Anon, h.range));
        if (binding_at(k) == nullptr) insert_binding_idx(k, b);
      }
    } else if (h.name) {
      Idx<Key> d = key_idx(Key::definition(h.name->range));
      Usage u = Usage::current(d);
      bind_current_as(ident(*h.name), u, Binding::any(AnyStyle::Error), FlowStyle::other());
    }
    bool record = !earlier.empty() || classes.size() >= 2;
    if (!h.type) record = !earlier.empty();
    if (record) {
      TextRange r = h.type ? h.type.range()
                           : TextRange{h.range.start, std::min(h.range.end, h.range.start + 6)};
      ExceptClauseCatches catches;
      catches.everything = !h.type;
      catches.classes = list(classes);
      auto *data = box<ExceptClauseReachabilityData>(
          ExceptClauseReachabilityData{catches, list(earlier), s.is_star, r});
      Idx<KeyExpect> k = table().family<KeyExpect>().index.insert(
          KeyExpect{KeyExpectKind::ExceptClauseReachability, r});
      if (table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
        insert_binding_idx(k, BindingExpect(BindingExpectKind::ExceptClauseReachability, data));
      }
    }
    earlier.insert(earlier.end(), classes.begin(), classes.end());
    stmts(h.body, parent);
    if (h.name && !h.name->empty()) mark_as_deleted(intern(h.name->id));
    finish_branch();
  }
  finish_fork_impl(std::nullopt, false, {});
  Scope &sc = current();
  ++sc.finally_depth;
  std::optional<bool> saved_terminated;
  if (sc.flow.is_unreachable) {
    saved_terminated = sc.flow.has_terminated;
    sc.flow.has_terminated = false;
    sc.flow.is_unreachable = false;
  }
  if (!s.finalbody.empty()) sc.flow.termination_key = {};
  std::optional<ReturnAttributeInitialization> saved_record;
  bool with_snapshot = method_scope != nullptr && !snapshot.empty();
  if (with_snapshot) {
    saved_record = std::move(method_scope->kind.method->return_attribute_initialization);
    method_scope->kind.method->return_attribute_initialization = ReturnAttributeInitialization();
  }
  stmts(s.finalbody, parent);
  if (with_snapshot) {
    ReturnAttributeInitialization fresh =
        std::move(method_scope->kind.method->return_attribute_initialization);
    ReturnAttributeInitialization &saved = *saved_record;
    for (const auto &[attr, st] : snapshot) {
      const InitializationStatus *now = current().flow.initialization.get(attr);
      if (now == nullptr || now->kind != InitializationStatus::Kind::Initialized) continue;
      if (st == saved.unlisted) {
        saved.attributes.shift_remove(attr);
      } else {
        saved.attributes.insert(attr, st);
      }
    }
    ReturnAttributeInitialization combined;
    if (saved.is_initial()) {
      combined = std::move(fresh);
    } else if (fresh.is_initial()) {
      combined = std::move(saved);
    } else {
      InitializationBranch pair[2] = {{&saved.unlisted, {}}, {&fresh.unlisted, {}}};
      combined.unlisted = merge_initialization(out_.unset_nodes_, pair);
      if (saved.unlisted.kind != InitializationStatus::Kind::Uninitialized) {
        for (const auto &[a, st] : fresh.attributes) {
          if (!saved.attributes.contains_key(a)) saved.attributes.insert(a, saved.unlisted);
        }
      }
      SmallSet<NameId> names;
      for (const auto &[a, st] : saved.attributes) names.insert(a);
      for (const auto &[a, st] : fresh.attributes) names.insert(a);
      for (NameId a : names) {
        const InitializationStatus *x = saved.attributes.get(a);
        const InitializationStatus *y = fresh.attributes.get(a);
        InitializationBranch parts[2] = {{x ? x : &saved.unlisted, {}},
                                         {y ? y : &fresh.unlisted, {}}};
        InitializationStatus m = merge_initialization(out_.unset_nodes_, parts);
        if (!(m == combined.unlisted)) combined.attributes.insert(a, m);
      }
    }
    method_scope->kind.method->return_attribute_initialization = std::move(combined);
  }
  Scope &after = current();
  if (saved_terminated) {
    after.flow.has_terminated = *saved_terminated;
    after.flow.is_unreachable = true;
  }
  --after.finally_depth;
}

void BindingsBuilder::with_stmt(py::StmtWith &s, const NestingContext &parent) {
  if (s.is_async)
    check_async_context(s.range, "`async with` can only be used inside an async function");
  bool entry_unreachable = current().flow.is_unreachable;
  WithFacetRoots roots(*this);
  for (const py::Stmt &st : s.body) roots.visit_stmt(st);
  for (const py::WithItem &item : s.items) {
    roots.visit_expr(item.context_expr);
    if (item.optional_vars) roots.visit_expr(item.optional_vars);
  }
  std::vector<Idx<Key>> contexts;
  std::optional<Flow> saved;
  IsAsync async = is_async_from(s.is_async);
  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  for (size_t i = 0; i < s.items.size(); ++i) {
    py::WithItem &item = s.items[i];
    Idx<Key> ck = key_idx(Key::range_key(KeyKind::ContextExpr, item.context_expr.range()));
    Usage u = Usage::current(ck);
    ensure_expr(item.context_expr, u);
    if (binding_at(ck) == nullptr) insert_binding_idx(ck, Binding::expr({}, &item.context_expr));
    contexts.push_back(ck);
    TextRange crange = item.context_expr.range();
    auto make = [ck, crange, async, in_class, this](ExprRef, OptIdx<KeyAnnotation> a) {
      return ExprOrBinding::binding(
          Binding::boxed(BindingKind::ContextValue,
                         box<ContextValueData>(ContextValueData{a, ck, crange, async, in_class})));
    };
    if (item.optional_vars) {
      bind_target_impl(item.optional_vars, nullptr, make, false);
    } else {
      Idx<Key> vk = key_idx(Key::range_key(KeyKind::ContextValue, item.range));
      if (binding_at(vk) == nullptr) {
        insert_binding_idx(
            vk, Binding::boxed(BindingKind::ContextValue, box<ContextValueData>(ContextValueData{
                                                              {}, ck, crange, async, in_class})));
      }
    }
    if (i == 0) saved = current().flow;
  }
  Scope &sc = current();
  if (!sc.flow.has_terminated) {
    for (size_t i = 0; i < sc.with_bodies.size(); ++i) sc.with_bodies[i] = true;
  }
  sc.with_bodies.push_back(false);
  stmts(s.body, parent);
  TORVANE_CHECK(!current().with_bodies.empty(), "exit_with must match an active with body");
  bool may_raise = current().with_bodies.back();
  current().with_bodies.pop_back();
  size_t n = s.items.size();
  Flow &flow = current().flow;
  if (may_raise || n >= 2) flow.excluded_none_pairs.clear();
  if (entry_unreachable) return;
  OptIdx<Key> k = flow.has_terminated ? OptIdx<Key>() : flow.termination_key;
  if (flow.has_terminated && !flow.terminated_by_raise && !may_raise && n == 1) return;
  if ((flow.terminated_by_raise || n >= 2 || may_raise) && !roots.unresolved && saved) {
    auto *data = box<SuppressedExceptionData>(SuppressedExceptionData{list(contexts), async, k});
    merge_with_narrows(std::move(*saved), roots.roots, s.range, data);
  }
  Flow &f = current().flow;
  if (f.has_terminated || k) {
    bool was_unreachable = f.is_unreachable;
    auto *data = box<SuppressedExceptionData>(SuppressedExceptionData{list(contexts), async, k});
    Idx<Key> sk = key_idx(Key::range_key(KeyKind::SuppressedException, s.range));
    if (binding_at(sk) == nullptr)
      insert_binding_idx(sk, Binding::boxed(BindingKind::SuppressedException, data));
    f.has_terminated = false;
    f.terminated_by_raise = false;
    f.is_unreachable = false;
    f.termination_key = sk;
    if (was_unreachable) {
      GateCondition g;
      g.kind = GateCondition::Kind::ManagerSuppresses;
      g.contexts = list(contexts);
      g.is_async = async;
      pending_gate_ = g;
    }
  }
}

// ---- Match statements

void BindingsBuilder::match_stmt(py::StmtMatch &s, const NestingContext &parent) {
  Idx<Key> subject_idx = key_idx(Key::range_key(KeyKind::MatchSubject, s.subject.range()));
  Usage u = Usage::current(subject_idx);
  ensure_expr(s.subject, u);
  if (binding_at(subject_idx) == nullptr)
    insert_binding_idx(subject_idx, Binding::expr({}, &s.subject));

  // What the cases narrow.
  MatchSubject subject;
  const auto *tuple = s.subject.dyn<py::ExprTuple>();
  bool starred = false;
  if (tuple != nullptr) {
    for (const py::Expr &e : tuple->elts) starred = starred || e.is<py::ExprStarred>();
  }
  if (tuple != nullptr && !starred) {
    subject.kind = MatchSubject::Kind::Tuple;
    for (const py::Expr &e : tuple->elts) {
      std::vector<NarrowingSubject> subjects;
      expr_to_subjects(e, subjects);
      subject.elements.push_back(subjects.empty() ? std::nullopt : std::optional(subjects.front()));
    }
  } else {
    std::vector<NarrowingSubject> subjects;
    expr_to_subjects(s.subject, subjects);
    if (!subjects.empty()) {
      subject = MatchSubject::of(subjects.front());
    } else {
      subject.kind = MatchSubject::Kind::Expr;
      subject.range = s.subject.range();
    }
  }

  start_fork(s.range);
  NarrowOps fall_through;
  std::optional<std::pair<NarrowOp, TextRange>> subject_negation;
  bool has_irrefutable = false;
  NarrowChain fall_through_chain;
  OptIdx<Key> chained_case;
  size_t chained_parts = 0;
  for (py::MatchCase &c : s.cases) {
    start_branch();
    if (!c.guard && Ast::pattern_is_irrefutable_for_subject(c.pattern, s.subject))
      has_irrefutable = true;
    bind_narrow_ops_chained(fall_through, NarrowUseLocation::start(c.range), fall_through_chain);
    // The value this case matches: the subject after the earlier cases failed.
    std::optional<std::pair<NarrowOp, TextRange>> previous;
    // The conjuncts of the earlier failures not yet applied by the previous case's binding.
    std::optional<NarrowOp> added;
    // Whether the earlier failures narrow the subject at all (then this case's value is a
    // narrowing of the subject or of the previous case's value).
    bool narrowed = false;
    if (subject.is_subject()) {
      if (const NarrowOps::Entry *e = fall_through.map().get(subject.subject.name)) {
        const NarrowOp &whole = e->first;
        const size_t parts = whole.kind() == NarrowOp::Kind::And ? whole.parts().size() : 1;
        if (chained_case && whole.kind() == NarrowOp::Kind::And && parts > chained_parts) {
          // The earlier conjuncts narrowed the previous case's value, so the whole narrows this
          // one: only the new conjuncts are rebased (rebasing the whole conjunction for every
          // case cost a pass over every earlier case per case).
          std::vector<NarrowOp> rest;
          for (size_t i = chained_parts; i < parts; ++i) {
            if (auto r = whole.parts()[i].rebase_onto_subject(subject.subject))
              rest.push_back(std::move(*r));
          }
          added = rest.empty()       ? NarrowOp::placeholder()
                  : rest.size() == 1 ? std::move(rest.front())
                                     : NarrowOp::and_of(std::move(rest));
          narrowed = true;
        } else if (auto op = whole.rebase_onto_subject(subject.subject)) {
          previous = std::make_pair(std::move(*op), c.range);
          narrowed = true;
        }
        chained_parts = parts;
      }
    }
    // Each case narrows the previous case's value by the failures added since (a conjunction
    // narrows by its parts in order), so n cases bind n narrowings of one conjunct each.
    Key case_key = Key::range_key(KeyKind::PatternNarrow, c.range);
    Idx<Key> case_idx =
        added ? insert_binding(
                    case_key,
                    Binding::narrow(*chained_case,
                                    box<NarrowData>(NarrowData{std::move(*added),
                                                               NarrowUseLocation::span(c.range)})))
        : previous
            ? insert_binding(case_key, Binding::narrow(
                                           subject_idx,
                                           box<NarrowData>(NarrowData{
                                               previous->first, NarrowUseLocation::span(c.range)})))
            : insert_binding(case_key, Binding::expr({}, &s.subject));
    chained_case = narrowed ? OptIdx<Key>(case_idx) : OptIdx<Key>();
    if (!narrowed) chained_parts = 0;
    PatternNarrowOps p = bind_pattern(subject, c.pattern, case_idx);
    bind_narrow_ops(p.narrow_ops, NarrowUseLocation::span(c.range));
    bind_narrow_ops(p.match_only_ops, NarrowUseLocation::span(c.range));
    // Whether this case can be reached is decided from what it narrows.
    std::optional<std::pair<NarrowOp, TextRange>> for_case;
    if (subject.is_subject()) {
      if (const NarrowOps::Entry *e = p.narrow_ops.map().get(subject.subject.name)) for_case = *e;
    } else if (subject.kind == MatchSubject::Kind::Expr && p.subject_op) {
      for_case = p.subject_op;
    }
    if (for_case) {
      std::optional<NarrowingSubject> ns;
      if (subject.is_subject()) ns = subject.subject;
      // The case's value (`case_idx`) has the earlier failures applied already: the check
      // needs them no second time (which cost a pass over every earlier case per case).
      auto *data = box<MatchCaseReachabilityData>(
          MatchCaseReachabilityData{case_idx, ns, *for_case, std::nullopt, c.range});
      insert_binding(KeyExpect{KeyExpectKind::MatchCaseReachability, c.range},
                     BindingExpect(BindingExpectKind::MatchCaseReachability, data));
    }
    if (c.guard) {
      Idx<Key> g = key_idx(Key::range_key(KeyKind::UsageLink, c.guard.range()));
      Usage gu = Usage::narrowing(g);
      ensure_expr(c.guard, gu);
      NarrowOps guard_ops = narrow_ops_from_expr(&c.guard);
      bind_narrow_ops(guard_ops, NarrowUseLocation::span(c.guard.range()));
      insert_bool_condition(g, c.guard);
      p.narrow_ops.and_all(std::move(guard_ops));
      if (subject.is_expr_or_tuple())
        p.and_subject(
            std::make_pair(NarrowOp(AtomicNarrowOp::of(AtomicNarrowKind::Placeholder)), c.range));
    }
    // What failing this case says about the subject, for the later cases.
    NarrowOps kept;
    if (subject.is_subject()) {
      if (const NarrowOps::Entry *e = p.narrow_ops.map().get(subject.subject.name)) {
        kept = NarrowOps::single(subject.subject.name, e->first, e->second);
      }
    }
    NarrowOps negation = kept.negate();
    std::optional<std::pair<NarrowOp, TextRange>> negated_subject;
    if (p.subject_op)
      negated_subject = std::make_pair(p.subject_op->first.negate(), p.subject_op->second);
    if (!c.guard) {
      for (auto &[name, entry] : negation.map_mut()) entry.first.set_allow_never_collapse();
      if (negated_subject) negated_subject->first.set_allow_never_collapse();
    }
    fall_through.and_all(std::move(negation));
    if (negated_subject) {
      if (!subject_negation) {
        subject_negation = std::move(negated_subject);
      } else {
        subject_negation->first.and_(std::move(negated_subject->first));
        subject_negation->second =
            TextRange{std::min(subject_negation->second.start, negated_subject->second.start),
                      std::max(subject_negation->second.end, negated_subject->second.end)};
      }
    }
    stmts(c.body, parent);
    finish_branch();
  }
  if (has_irrefutable) {
    finish_fork_impl(std::nullopt, false, {});
    return;
  }
  std::vector<NarrowEntry> entries;
  if (subject.kind == MatchSubject::Kind::Expr && subject_negation) {
    entries.push_back(NarrowEntry{subject_idx, arena().make<NarrowOp>(subject_negation->first),
                                  subject_negation->second});
  } else {
    entries = build_narrow_entries(fall_through);
  }
  std::optional<std::pair<NarrowOp, TextRange>> exhaustive_ops;
  if (subject.is_subject()) {
    if (const NarrowOps::Entry *e = fall_through.map().get(subject.subject.name))
      exhaustive_ops = *e;
  } else if (subject.kind == MatchSubject::Kind::Expr && subject_negation) {
    exhaustive_ops = subject_negation;
  }
  if (exhaustive_ops) {
    std::optional<NarrowingSubject> ns;
    if (subject.is_subject()) ns = subject.subject;
    auto *data = box<MatchExhaustivenessData>(
        MatchExhaustivenessData{subject_idx, ns, *exhaustive_ops, s.subject.range(),
                                subject.kind == MatchSubject::Kind::Expr});
    insert_binding(KeyExpect{KeyExpectKind::MatchExhaustiveness, s.range},
                   BindingExpect(BindingExpectKind::MatchExhaustiveness, data));
  }
  auto *ex =
      box<ExhaustiveData>(ExhaustiveData{ExhaustivenessKind::Match, list(std::move(entries))});
  Idx<Key> exhaustive = key_idx(Key::exhaustive(ExhaustivenessKind::Match, s.range));
  insert_binding_idx(exhaustive, Binding::boxed(BindingKind::Exhaustive, ex));
  finish_fork_impl(std::move(fall_through), false, exhaustive);
}

} // namespace torvane::binding
