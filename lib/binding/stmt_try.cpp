// `try` and `with` statements: handlers, finally bodies and context managers that may
// suppress exceptions.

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

namespace {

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

bool is_import_style(const FlowStyle &style) {
  return style.kind == FlowStyle::Kind::ImportFrom || style.kind == FlowStyle::Kind::ImportAs ||
         style.kind == FlowStyle::Kind::MergeableImport;
}

bool is_definition_style(const FlowStyle &style) {
  return (style.kind == FlowStyle::Kind::ClassDef && style.flag1) ||
         style.kind == FlowStyle::Kind::FunctionDef;
}

// What a handler binds a name to when it stands in for the import: a class or function
// written like the imported one, or an import from elsewhere (an older home, a pure-Python
// version).
bool is_stand_in_style(const FlowStyle &style) {
  return is_definition_style(style) || is_import_style(style);
}

} // namespace

// The names a `try` body imports from a module that can be found, where every handler gives
// the name a value: a handler that catches a failed import and defines such a name by a class,
// a function or another import is a stand-in for the import, so after the statement the name
// is the import (the stand-in only runs where the module is missing, and is written to look
// like it).
std::vector<std::pair<NameId, FlowInfo>>
BindingsBuilder::imports_with_stand_ins(const SmallSet<NameId> &fallbacks) const {
  std::vector<std::pair<NameId, FlowInfo>> out;
  const Flow &base = current().forks.back().base;
  for (NameId n : fallbacks) {
    const FlowInfo *now = current().flow.info.get(n);
    if (now == nullptr || !now->value || !is_import_style(now->style)) continue;
    const FlowInfo *before = base.info.get(n);
    if (before != nullptr && before->value == now->value) continue;
    if (lookup_.module_exists(now->style.module())) continue;
    out.emplace_back(n, *now);
  }
  return out;
}

// Whether the definition at `idx` assigns a lambda (`cast = lambda t, v: v`): a function
// written in place, as a `def` stand-in is.
bool BindingsBuilder::binds_lambda(Idx<Key> idx) const {
  const Binding *b = keys_.binding_at(idx);
  if (b == nullptr || b->kind() != BindingKind::NameAssign) return false;
  const ExprRef e = b->payload<NameAssignData>().expr;
  return e != nullptr && e->is<py::ExprLambda>();
}

// The names the `try` body just walked imports (their value at its end is an import that
// the flow before the body did not have).
SmallSet<NameId> BindingsBuilder::imported_in_try_body() const {
  SmallSet<NameId> out;
  const Flow &base = current().forks.back().base;
  for (const auto &[n, now] : current().flow.info) {
    if (!now.value || !is_import_style(now.style)) continue;
    const FlowInfo *before = base.info.get(n);
    if (before != nullptr && before->value == now.value) continue;
    out.insert(n);
  }
  return out;
}

namespace {

// `self` attributes a `finally` body assigns, each with its initialization status before the
// statement: the `finally` body runs before every `return` of the statement takes effect.
using TryAttributeSnapshot = std::vector<std::pair<NameId, InitializationStatus>>;

// The method scope whose `self` attributes the statement may initialize, or null.
Scope *method_scope_with_self(BindingsBuilder &b) {
  Scope &sc = b.current();
  return sc.kind.is(ScopeKind::Kind::Method) && sc.kind.method->self_name ? &sc : nullptr;
}

// The `self` attributes the body's own assignments (not nested statements') set, added to
// `snapshot` once each.
void note_self_attributes_set_in(BindingsBuilder &b, Scope &method_scope,
                                 py::NodeList<py::Stmt> &body, TryAttributeSnapshot &snapshot) {
  NameId self = method_scope.kind.method->self_name->name;
  const ReturnAttributeInitialization &rec =
      method_scope.kind.method->return_attribute_initialization;
  auto note = [&](const py::Expr &t) {
    Ast::expr_assignment_targets(t, [&](const py::Expr &leaf) {
      const auto *a = leaf.dyn<py::ExprAttribute>();
      if (a == nullptr) return;
      const auto *base = a->value.dyn<py::ExprName>();
      if (base == nullptr || b.intern(base->id) != self) return;
      NameId attr = b.intern(a->attr.id);
      for (const auto &[seen, st] : snapshot) {
        if (seen == attr) return;
      }
      const InitializationStatus *x = rec.attributes.get(attr);
      snapshot.emplace_back(attr, x ? *x : rec.unlisted);
    });
  };
  for (py::Stmt &st : body) {
    if (auto *as = st.dyn<py::StmtAssign>()) {
      for (const py::Expr &t : as->targets) note(t);
    } else if (auto *an = st.dyn<py::StmtAnnAssign>()) {
      note(an->target);
    }
  }
}

// The names every handler binds to a value (empty when there is no handler).
std::optional<SmallSet<NameId>> names_every_handler_binds(BindingsBuilder &b,
                                                          py::NodeList<py::ExceptHandler> &hs) {
  std::optional<SmallSet<NameId>> common;
  for (py::ExceptHandler &h : hs) {
    Definitions defs =
        Definitions::bound_names_of(h.body.span(), b.module_name_, b.is_init_, b.sys_info_);
    SmallSet<NameId> bound;
    for (const auto &[n, d] : defs.definitions) {
      if (d.binds_value) bound.insert(b.intern(n));
    }
    if (!common) {
      common = std::move(bound);
    } else {
      common->retain([&](NameId n) { return bound.contains(n); });
    }
  }
  return common;
}

// The flow a handler starts from: the join of the flow before the body (when its first
// statement may raise) and the flows at the start of each later statement that may raise.
Flow handler_entry_flow(BindingsBuilder &b, const std::vector<Flow> &body_flows,
                        bool first_may_raise, TextRange first_handler) {
  const Flow &base = b.current().forks.back().base;
  std::vector<Flow> branches;
  branches.reserve(body_flows.size() + 1);
  if (first_may_raise) {
    branches.push_back(base);
    branches.back().termination_key = {};
  }
  for (const Flow &f : body_flows) branches.push_back(f);
  Flow outside = std::move(b.current().flow);
  b.merge_flow(base, std::move(branches), first_handler, MergeStyle::Exclusive);
  Flow entry = std::move(b.current().flow);
  entry.termination_key = {};
  b.current().flow = std::move(outside);
  return entry;
}

// Binds the handler's `as` name to the caught exception (any, for a bare clause), or keeps
// the caught classes under an anonymous key.
void bind_handler_exception(BindingsBuilder &b, py::ExceptHandler &h,
                            const std::vector<Idx<Key>> &classes, bool is_star) {
  KeyTables &keys = b.keys_;
  if (h.type) {
    auto *data = keys.box<ExceptionHandlerData>(
        ExceptionHandlerData{keys.list(classes), is_star, h.type.range()});
    Binding binding = Binding::boxed(BindingKind::ExceptionHandler, data);
    if (h.name) {
      Idx<Key> d = keys.key_idx(Key::definition(h.name->range));
      Usage u = Usage::current(d);
      b.definer_.bind_current_as(b.ident(*h.name), u.current_idx(), binding, FlowStyle::other());
    } else {
      Idx<Key> k = keys.key_idx(Key::range_key(KeyKind::Anon, h.range));
      if (keys.binding_at(k) == nullptr) keys.insert_idx(k, binding);
    }
  } else if (h.name) {
    Idx<Key> d = keys.key_idx(Key::definition(h.name->range));
    Usage u = Usage::current(d);
    b.definer_.bind_current_as(b.ident(*h.name), u.current_idx(), Binding::any(AnyStyle::Error),
                               FlowStyle::other());
  }
}

// The check that a clause can catch something its earlier clauses do not, kept where there
// is something to compare: an earlier clause, or two classes in this one.
void record_except_clause_reachability(BindingsBuilder &b, const py::ExceptHandler &h,
                                       const std::vector<Idx<Key>> &classes,
                                       const std::vector<Idx<Key>> &earlier, bool is_star) {
  bool record = !earlier.empty() || classes.size() >= 2;
  if (!h.type) record = !earlier.empty();
  if (!record) return;
  KeyTables &keys = b.keys_;
  TextRange r =
      h.type ? h.type.range() : TextRange{h.range.start, std::min(h.range.end, h.range.start + 6)};
  ExceptClauseCatches catches;
  catches.everything = !h.type;
  catches.classes = keys.list(classes);
  auto *data = keys.box<ExceptClauseReachabilityData>(
      ExceptClauseReachabilityData{catches, keys.list(earlier), is_star, r});
  Idx<KeyExpect> k = keys.table().family<KeyExpect>().index.insert(
      KeyExpect{KeyExpectKind::ExceptClauseReachability, r});
  if (keys.table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
    keys.insert_idx(k, BindingExpect(BindingExpectKind::ExceptClauseReachability, data));
  }
}

// After the `finally` body: the snapshot's attributes that body initialized leave the saved
// record (an unlisted status is the default there), then the saved record and the one the
// `finally` body made merge into what the method's returns see.
ReturnAttributeInitialization merge_finally_initialization(UnsetNodes &unset_nodes,
                                                           const Flow &flow,
                                                           const TryAttributeSnapshot &snapshot,
                                                           ReturnAttributeInitialization saved,
                                                           ReturnAttributeInitialization fresh) {
  for (const auto &[attr, st] : snapshot) {
    const InitializationStatus *now = flow.initialization.get(attr);
    if (now == nullptr || now->kind != InitializationStatus::Kind::Initialized) continue;
    if (st == saved.unlisted) {
      saved.attributes.shift_remove(attr);
    } else {
      saved.attributes.insert(attr, st);
    }
  }
  if (saved.is_initial()) return fresh;
  if (fresh.is_initial()) return saved;
  ReturnAttributeInitialization combined;
  InitializationBranch pair[2] = {{&saved.unlisted, {}}, {&fresh.unlisted, {}}};
  combined.unlisted = merge_initialization(unset_nodes, pair);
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
    InitializationBranch parts[2] = {{x ? x : &saved.unlisted, {}}, {y ? y : &fresh.unlisted, {}}};
    InitializationStatus m = merge_initialization(unset_nodes, parts);
    if (!(m == combined.unlisted)) combined.attributes.insert(a, m);
  }
  return combined;
}

// The `finally` body runs after every way out of the statement: it is walked as reachable
// even when nothing before it went on (the flow is unreachable again after it), and the
// `self` attributes the body set are known initialized only where the `finally` body's own
// flow says so.
void walk_finally_body(BindingsBuilder &b, py::StmtTry &s, const NestingContext &parent,
                       Scope *method_scope, const TryAttributeSnapshot &snapshot,
                       UnsetNodes &unset_nodes) {
  Scope &sc = b.current();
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
  b.stmts(s.finalbody, parent);
  if (with_snapshot) {
    ReturnAttributeInitialization &record =
        method_scope->kind.method->return_attribute_initialization;
    record = merge_finally_initialization(unset_nodes, b.current().flow, snapshot,
                                          std::move(*saved_record), std::move(record));
  }
  Scope &after = b.current();
  if (saved_terminated) {
    after.flow.has_terminated = *saved_terminated;
    after.flow.is_unreachable = true;
  }
  --after.finally_depth;
}

} // namespace

// After a handler that catches a failed import: each name it bound by a stand-in for the
// import is the import again.
void BindingsBuilder::keep_imports_over_stand_ins(
    const std::vector<std::pair<NameId, FlowInfo>> &stand_in_imports) {
  for (const auto &[n, imported] : stand_in_imports) {
    const FlowInfo *here = current().flow.info.get(n);
    if (here == nullptr || !here->value || here->value == imported.value ||
        !(is_stand_in_style(here->style) || binds_lambda(*here->value))) {
      continue;
    }
    // Nested scopes read the merge of every definition: the stand-in leaves it too.
    const StaticInfo *st = current().stat.get(n);
    if (st != nullptr && st->style.kind == StaticStyle::Kind::Anywhere) {
      keys_.table().forget_bind_in_anywhere(n, st->range, *here->value);
    }
    scopes_.define_in_current_flow(n, *imported.value, imported.style);
  }
}

// The statement in phases: the body (with the names every handler binds marked as
// fallbacks), the `else` body, each handler from the flows where the body may raise, then
// the `finally` body.
void BindingsBuilder::try_stmt(py::StmtTry &s, const NestingContext &parent) {
  current().flow.excluded_none_pairs.clear();
  Scope *method_scope = method_scope_with_self(*this);
  TryAttributeSnapshot snapshot;
  if (method_scope != nullptr) {
    // The `finally` body runs after every `return` of the statement, so what it sets is set
    // at each of them; what the `try` body sets is set only at the returns that follow it.
    note_self_attributes_set_in(*this, *method_scope, s.finalbody, snapshot);
  }
  scopes_.start_fork(s.range);
  scopes_.start_branch();
  std::optional<SmallSet<NameId>> fallbacks = names_every_handler_binds(*this, s.handlers);
  bool pushed = fallbacks && !fallbacks->empty();
  SmallSet<NameId> fallback_names;
  if (pushed) {
    fallback_names = *fallbacks;
    scopes_.enter_try_body(std::move(*fallbacks));
  }
  const bool catches_import_error =
      std::any_of(s.handlers.begin(), s.handlers.end(),
                  [](const py::ExceptHandler &h) { return handler_catches_import_error(h); });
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
  if (pushed) scopes_.exit_try_body();
  if (catches_import_error) --current().import_errors_handled;
  if (sys_info_.ends_by_environment(s.body.span())) {
    // Definitions leave out these names too.
    report_inactive_body(s.orelse.span());
    record_environment_names(s.orelse.span());
    if (Ast::body_contains_yield(s.orelse)) mark_enclosing_generator();
  } else {
    stmts(s.orelse, parent);
  }
  std::vector<std::pair<NameId, FlowInfo>> stand_in_imports;
  if (catches_import_error && !fallback_names.empty()) {
    stand_in_imports = imports_with_stand_ins(fallback_names);
  }
  SmallSet<NameId> body_imports;
  if (catches_import_error) body_imports = imported_in_try_body();
  scopes_.finish_branch();
  // A handler may run after any statement of the body raised (a statement that raises binds
  // nothing itself). A body none of whose statements can raise leaves the handlers
  // unreachable.
  const bool first_may_raise = s.body.empty() || !import_cannot_fail(s.body[0]);
  const bool body_may_raise =
      s.body.empty() || std::any_of(s.body.begin(), s.body.end(),
                                    [&](const py::Stmt &b) { return !import_cannot_fail(b); });
  std::optional<Flow> handler_base;
  if (!body_flows.empty()) {
    handler_base = handler_entry_flow(*this, body_flows, first_may_raise, s.handlers.front().range);
    // The flows inside this body are also flows inside an enclosing `try` body.
    if (!current().try_body_flows.empty()) {
      std::vector<Flow> &outer = current().try_body_flows.back();
      for (Flow &f : body_flows) outer.push_back(std::move(f));
    }
  }
  std::vector<Idx<Key>> earlier;
  for (py::ExceptHandler &h : s.handlers) {
    scopes_.start_branch();
    if (handler_base) current().flow = *handler_base;
    if (!body_may_raise) {
      Flow &f = current().flow;
      f.has_terminated = true;
      f.is_unreachable = true;
    }
    std::vector<Idx<Key>> classes;
    if (h.type) classes = bind_exception_classes(h.type, s.is_star);
    bind_handler_exception(*this, h, classes, s.is_star);
    record_except_clause_reachability(*this, h, classes, earlier, s.is_star);
    earlier.insert(earlier.end(), classes.begin(), classes.end());
    const bool fallback_handler = !body_imports.empty() && handler_catches_import_error(h);
    if (fallback_handler) current().import_fallback_names.push_back(body_imports);
    stmts(h.body, parent);
    if (fallback_handler) current().import_fallback_names.pop_back();
    if (!stand_in_imports.empty() && handler_catches_import_error(h)) {
      keep_imports_over_stand_ins(stand_in_imports);
    }
    if (h.name && !h.name->empty()) scopes_.mark_as_deleted(intern(h.name->id));
    scopes_.finish_branch();
  }
  finish_fork_impl(std::nullopt, false, {});
  walk_finally_body(*this, s, parent, method_scope, snapshot, out_.unset_nodes_);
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
    Idx<Key> ck = keys_.key_idx(Key::range_key(KeyKind::ContextExpr, item.context_expr.range()));
    Usage u = Usage::current(ck);
    ensure_expr(item.context_expr, u);
    if (keys_.binding_at(ck) == nullptr)
      keys_.insert_idx(ck, Binding::expr({}, &item.context_expr));
    contexts.push_back(ck);
    TextRange crange = item.context_expr.range();
    auto make = [ck, crange, async, in_class, this](ExprRef, OptIdx<KeyAnnotation> a) {
      return ExprOrBinding::binding(Binding::boxed(
          BindingKind::ContextValue,
          keys_.box<ContextValueData>(ContextValueData{a, ck, crange, async, in_class})));
    };
    if (item.optional_vars) {
      bind_target_impl(item.optional_vars, nullptr, make, false);
    } else {
      Idx<Key> vk = keys_.key_idx(Key::range_key(KeyKind::ContextValue, item.range));
      if (keys_.binding_at(vk) == nullptr) {
        keys_.insert_idx(vk, Binding::boxed(BindingKind::ContextValue,
                                            keys_.box<ContextValueData>(ContextValueData{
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
    auto *data =
        keys_.box<SuppressedExceptionData>(SuppressedExceptionData{keys_.list(contexts), async, k});
    merge_with_narrows(std::move(*saved), roots.roots, s.range, data);
  }
  Flow &f = current().flow;
  if (f.has_terminated || k) {
    bool was_unreachable = f.is_unreachable;
    auto *data =
        keys_.box<SuppressedExceptionData>(SuppressedExceptionData{keys_.list(contexts), async, k});
    Idx<Key> sk = keys_.key_idx(Key::range_key(KeyKind::SuppressedException, s.range));
    if (keys_.binding_at(sk) == nullptr)
      keys_.insert_idx(sk, Binding::boxed(BindingKind::SuppressedException, data));
    f.has_terminated = false;
    f.terminated_by_raise = false;
    f.is_unreachable = false;
    f.termination_key = sk;
    if (was_unreachable) {
      GateCondition g;
      g.kind = GateCondition::Kind::ManagerSuppresses;
      g.contexts = keys_.list(contexts);
      g.is_async = async;
      pending_gate_ = g;
    }
  }
}

} // namespace torvane::binding
