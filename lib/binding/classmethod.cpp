// Receivers of methods re-wrapped by `m = classmethod(m)` in their class body.

#include "lib/binding/classmethod.h"

#include "lib/binding/key_tables.h"
#include "lib/binding/scope_stack.h"
#include "python_parser/visitor.h"
#include "util/check.h"

namespace torvane::binding {

namespace classmethod_detail {

// Walks a method body and collects the attributes read as `r.a` from the receiver `r`; any
// other use of `r` makes the result invalid.
class ReceiverUseFinder final : public py::Visitor {
public:
  ReceiverUseFinder(NameTable &names, py::Name receiver) : names_(names), receiver_(receiver) {}

  // Once `valid_` is false nothing sets it back, so the rest of the body is skipped. A nested
  // function or class is walked whole, decorators and defaults included, with `nested_` set.
  void visit_stmt(const py::Stmt &s) override {
    if (!valid_) return;
    if (s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) {
      nested_walk([&] { walk_stmt(s); });
      return;
    }
    // A bare `return r` outside nested code is the one use besides an attribute read that keeps
    // the result valid. `return (r, 1)` falls through to the walk and fails at the Name case.
    if (const auto *r = s.dyn<py::StmtReturn>(); r && !nested_ && r->value && is_receiver(r->value))
      return;
    walk_stmt(s);
  }

  void visit_expr(const py::Expr &e) override {
    if (!valid_) return;
    switch (e.kind()) {
    case py::ExprKind::Lambda:
    case py::ExprKind::ListComp:
    case py::ExprKind::SetComp:
    case py::ExprKind::DictComp:
    case py::ExprKind::Generator:
      nested_walk([&] { walk_expr(e); });
      return;
    case py::ExprKind::Call: {
      const auto &call = e.as<py::ExprCall>();
      // `super` is matched by its spelling alone. Such a call depends on the receiver without
      // naming it, so the collected attributes would not tell the whole story.
      if (const auto *f = call.func.dyn<py::ExprName>(); f && f->id == "super") {
        valid_ = false;
        return;
      }
      break;
    }
    case py::ExprKind::Attribute: {
      const auto &a = e.as<py::ExprAttribute>();
      // Only `r.a` itself is recorded: for `r.a.b` the outer node is walked and the inner `r.a`
      // lands here. Storing to or deleting `r.a`, or reading it in nested code, invalidates the
      // result. Returning without a walk matters, since the walk would reach `r` as a plain name
      // and reject it.
      if (is_receiver(a.value)) {
        if (a.ctx != py::ExprContext::Load || nested_) {
          valid_ = false;
        } else {
          found_.insert(names_.intern(a.attr.id));
        }
        return;
      }
      break;
    }
    case py::ExprKind::Name:
      // Matching is by name with no regard to shadowing, so rebinding `r` or reading a lambda
      // parameter of the same name also invalidates the result.
      if (e.as<py::ExprName>().id == receiver_) valid_ = false;
      return;
    default:
      break;
    }
    walk_expr(e);
  }

  // An empty list and nothing mean different things: a body that is just `return r` gives an empty
  // list, while one that passes `r` to a call gives nothing.
  std::optional<std::vector<NameId>> result() const {
    if (!valid_) return std::nullopt;
    return std::vector<NameId>(found_.begin(), found_.end());
  }

private:
  bool is_receiver(const py::Expr &e) const {
    const auto *n = e.dyn<py::ExprName>();
    return n != nullptr && n->id == receiver_;
  }
  // Restores the old flag instead of clearing it, so code that follows a lambda inside a nested
  // function still counts as nested.
  template <class F> void nested_walk(F &&f) {
    bool saved = std::exchange(nested_, true);
    f();
    nested_ = saved;
  }

  NameTable &names_;
  py::Name receiver_;
  SmallSet<NameId> found_;
  bool valid_ = true;
  bool nested_ = false;
};

// The first parameter: positional-only, ordinary, `*args`, keyword-only, `**kwargs`.
const py::Parameter *first_parameter(const py::Parameters &p) {
  if (!p.posonlyargs.empty()) return &p.posonlyargs[0].parameter;
  if (!p.args.empty()) return &p.args[0].parameter;
  if (p.vararg) return p.vararg.get();
  if (!p.kwonlyargs.empty()) return &p.kwonlyargs[0].parameter;
  if (p.kwarg) return p.kwarg.get();
  return nullptr;
}

} // namespace classmethod_detail

// Collects names by shape only: `m = f(m)` qualifies whatever `f` is, and is_rewrap() later
// decides whether it is `classmethod`. Only direct statements of the body are looked at, so an
// assignment under an `if` is not found. `a = b = f(a)` and `m = f(m, 1)` are passed over.
SmallSet<NameId> classmethod_candidates(NameTable &names, std::span<const py::Stmt> body) {
  SmallSet<NameId> out;
  for (const py::Stmt &s : body) {
    const auto *a = s.dyn<py::StmtAssign>();
    if (a == nullptr || a->targets.size() != 1) continue;
    const auto *target = a->targets[0].dyn<py::ExprName>();
    const auto *call = a->value.dyn<py::ExprCall>();
    if (target == nullptr || target->id.empty() || call == nullptr) continue;
    if (call->arguments.args.size() != 1 || !call->arguments.keywords.empty()) continue;
    const auto *arg = call->arguments.args[0].dyn<py::ExprName>();
    if (arg == nullptr || arg->id != target->id) continue;
    out.insert(names.intern(target->id));
  }
  return out;
}

// Gives nothing both when there is no named first parameter and when the body uses it in a way the
// finder rejects.
std::optional<std::vector<NameId>> receiver_uses(NameTable &names, const py::Parameters *params,
                                                 const py::NodeList<py::Stmt> &body) {
  if (params == nullptr) return std::nullopt;
  const py::Parameter *receiver = classmethod_detail::first_parameter(*params);
  if (receiver == nullptr || receiver->name.id.empty()) return std::nullopt;
  classmethod_detail::ReceiverUseFinder finder(names, receiver->name.id);
  finder.visit_body(body);
  return finder.result();
}

// ---- The receiver inference of the open class bodies

ClassmethodReceiverState *ClassmethodReceivers::state() {
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const ScopeKind &k = scopes_.at(i).kind;
    if (k.is(ScopeKind::Kind::Annotation) || k.is(ScopeKind::Kind::TypeAlias)) continue;
    if (!k.is(ScopeKind::Kind::Class)) return nullptr;
    return k.cls->classmethod_receivers.get();
  }
  return nullptr;
}

// Call this with the class scope already entered. The return value is the enclosing body's
// tracking flag, which must be handed back to finish(). A nested class without candidates switches
// tracking off for its own body.
bool ClassmethodReceivers::start(std::span<const py::Stmt> body) {
  bool saved = tracking_;
  SmallSet<NameId> candidates = classmethod_candidates(keys_.table().names(), body);
  tracking_ = !candidates.empty();
  if (candidates.empty()) return saved;
  ScopeClass *cls = nullptr;
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const ScopeKind &k = scopes_.at(i).kind;
    if (k.is(ScopeKind::Kind::Annotation) || k.is(ScopeKind::Kind::TypeAlias)) continue;
    if (k.is(ScopeKind::Kind::Class)) cls = k.cls.get();
    break;
  }
  TORVANE_CHECK(cls != nullptr, "receiver tracking starts after entering a class body");
  cls->classmethod_receivers = std::make_shared<ClassmethodReceiverState>();
  cls->classmethod_receivers->candidates = std::move(candidates);
  return saved;
}

// Accepts `name` or `name.attr`; a longer path such as `a.b.c` gives nothing. For the dotted form
// it is the base name whose binding is checked.
std::optional<SpecialExport> ClassmethodReceivers::receiver_special_export(const py::Expr &e) {
  const py::ExprName *base = e.dyn<py::ExprName>();
  std::optional<NameId> attr;
  if (base == nullptr) {
    const auto *a = e.dyn<py::ExprAttribute>();
    if (a == nullptr) return std::nullopt;
    base = a->value.dyn<py::ExprName>();
    if (base == nullptr) return std::nullopt;
    attr = keys_.table().names().intern(a->attr.id);
  }
  if (base->id.empty()) return std::nullopt;
  NameId b = keys_.table().names().intern(base->id);
  // A name defined here (a local `classmethod`, say) never counts: only imports do.
  if (auto entry = scopes_.binding_idx_for_name(b)) {
    // A name with no binding found skips this switch and goes on to the lookup below.
    switch (entry->second.kind) {
    case FlowStyle::Kind::MergeableImport:
    case FlowStyle::Kind::ImportAs:
    case FlowStyle::Kind::ImportFrom:
      break;
    default:
      return std::nullopt;
    }
  }
  if (attr) return scopes_special_export_(*attr, b);
  return scopes_special_export_(b, std::nullopt);
}

FunctionDecorators
ClassmethodReceivers::decorators_kind(const py::NodeList<py::Decorator> &decorators,
                                      bool is_overload) {
  if (decorators.empty()) return FunctionDecorators::Undecorated;
  // With the overload flag, one decorator that is not `overload` is enough for OverloadWithOther,
  // and an unresolved one counts as such.
  if (is_overload) {
    for (const py::Decorator &d : decorators) {
      if (receiver_special_export(d.expression) != SpecialExport::Overload) {
        return FunctionDecorators::OverloadWithOther;
      }
    }
    return FunctionDecorators::Overload;
  }
  // Stacked decorators become Other even if one is `classmethod`. An unresolved single decorator
  // takes the Any default and ends as Other too.
  if (decorators.size() != 1) return FunctionDecorators::Other;
  switch (receiver_special_export(decorators[0].expression).value_or(SpecialExport::Any)) {
  case SpecialExport::Overload:
    return FunctionDecorators::Overload;
  case SpecialExport::StaticMethod:
    return FunctionDecorators::StaticMethod;
  case SpecialExport::ClassMethod:
    return FunctionDecorators::ClassMethod;
  default:
    return FunctionDecorators::Other;
  }
}

// `uses` has two levels: an empty outer value stores nothing, which keeps the method out of
// infer() groups, while an empty inner value is stored and means the receiver is used in a way
// that cannot be listed.
void ClassmethodReceivers::record_facts(Idx<KeyUndecoratedFunction> undecorated,
                                        FunctionDecorators decorators,
                                        std::optional<std::optional<std::vector<NameId>>> uses) {
  if (!tracking_) return;
  ClassmethodReceiverState *state = this->state();
  if (state == nullptr) return;
  state->decorators.insert(undecorated, decorators);
  if (uses) state->uses.insert(undecorated, std::move(*uses));
}

void ClassmethodReceivers::note_method_read(OptIdx<Key> idx) {
  if (!tracking_ || !idx) return;
  const Binding *b = keys_.binding_at(*idx);
  if (b == nullptr || b->kind() != BindingKind::Function || !b->function_in_class()) return;
  const BindingDecoratedFunction *d =
      keys_.table().family<KeyDecoratedFunction>().slots.get(b->function_decorated().position());
  if (d == nullptr) return;
  ClassmethodReceiverState *state = this->state();
  if (state == nullptr) return;
  // A read counts only until infer() marks the method as wrapped. Noting the argument of `m =
  // classmethod(m)` before infer() runs would therefore make the method look used elsewhere.
  if (state->uses.contains_key(d->undecorated_idx) &&
      !state->wrapped.contains(d->undecorated_idx)) {
    state->used.insert(d->undecorated_idx);
  }
}

namespace classmethod_detail {

// The undecorated key of the class-body function bound at `idx`, when there is one.
std::optional<Idx<KeyUndecoratedFunction>> method_at(const BindingTable &t, Idx<Key> idx,
                                                     OptIdx<Key> *pred) {
  const Binding *b = t.family<Key>().slots.get(idx.position());
  if (b == nullptr || b->kind() != BindingKind::Function || !b->function_in_class()) {
    return std::nullopt;
  }
  const BindingDecoratedFunction *d =
      t.family<KeyDecoratedFunction>().slots.get(b->function_decorated().position());
  if (d == nullptr) return std::nullopt;
  if (pred != nullptr) *pred = b->function_pred();
  return d->undecorated_idx;
}

} // namespace classmethod_detail

// Follows the chain of predecessors back from the current binding of the name. For two overloads
// and an implementation the group is implementation, second overload, first overload, so the front
// is the latest definition.
void ClassmethodReceivers::infer(NameId name) {
  ClassmethodReceiverState *state = this->state();
  if (state == nullptr) return;
  OptIdx<Key> at = scopes_.current_flow_idx(name);
  std::vector<Idx<KeyUndecoratedFunction>> group;
  while (at) {
    OptIdx<Key> pred;
    auto u = classmethod_detail::method_at(keys_.table(), *at, &pred);
    if (!u) break;
    const FunctionDecorators *dp = state->decorators.get(*u);
    FunctionDecorators d = dp != nullptr ? *dp : FunctionDecorators::Other;
    // Once the group has a member, an earlier definition of these kinds is a separate function
    // that merely shares the name, so it ends the group and is left out.
    if (!group.empty() &&
        (d == FunctionDecorators::Undecorated || d == FunctionDecorators::ClassMethod ||
         d == FunctionDecorators::StaticMethod || d == FunctionDecorators::Other)) {
      break;
    }
    // Reaching this test with OverloadWithOther, or with a method whose uses were not recorded,
    // drops the whole group, members already gathered included.
    if ((d == FunctionDecorators::Undecorated || d == FunctionDecorators::Overload) &&
        state->uses.contains_key(*u)) {
      group.push_back(*u);
      at = pred;
      continue;
    }
    return; // abandoned: nothing is queued
  }
  if (group.empty()) return;
  for (Idx<KeyUndecoratedFunction> u : group) state->wrapped.insert(u);
  state->pending.push_back(std::move(group));
}

// Must run at the end of the body while the class scope is still current, because names are
// resolved as they stand then. Moving the state out detaches it from the class, and the flag is
// restored even if there was no state.
void ClassmethodReceivers::finish(bool saved_tracking) {
  const Scope &current = scopes_.current();
  ScopeClass *cls = current.kind.is(ScopeKind::Kind::Class) ? current.kind.cls.get() : nullptr;
  std::shared_ptr<ClassmethodReceiverState> state;
  if (cls != nullptr) state = std::move(cls->classmethod_receivers);
  tracking_ = saved_tracking;
  if (!state) return;
  auto &undecorated = keys_.table().family<KeyUndecoratedFunction>().slots;
  for (const auto &group : state->pending) {
    MethodReceiverKind kind = MethodReceiverKind::ClassOnly;
    bool used = false;
    // One read of any member makes the whole group used. An unused group stays ClassOnly whatever
    // its bodies do with the receiver.
    for (Idx<KeyUndecoratedFunction> m : group) used = used || state->used.contains(m);
    if (used) {
      kind = MethodReceiverKind::Shared;
      for (Idx<KeyUndecoratedFunction> m : group) {
        const std::optional<std::vector<NameId>> *uses = state->uses.get(m);
        bool shared = uses != nullptr && uses->has_value();
        if (shared) {
          // Shared requires each attribute read to be bound now to a class or static method of
          // this body. If `m` does `cls.make()` and `make` carries `@classmethod`, it passes; a
          // plain method, a data attribute or a name not bound here fails, and one failure makes
          // the whole group None.
          for (NameId n : **uses) {
            OptIdx<Key> at = scopes_.current_flow_idx(n);
            std::optional<Idx<KeyUndecoratedFunction>> u;
            if (at) u = classmethod_detail::method_at(keys_.table(), *at, nullptr);
            const FunctionDecorators *d = u ? state->decorators.get(*u) : nullptr;
            if (d == nullptr ||
                (*d != FunctionDecorators::ClassMethod && *d != FunctionDecorators::StaticMethod)) {
              shared = false;
              break;
            }
          }
        }
        if (!shared) {
          kind = MethodReceiverKind::None;
          break;
        }
      }
    }
    const BindingUndecoratedFunction *first = undecorated.get(group.front().position());
    TORVANE_CHECK(first != nullptr, "queued groups contain complete function bindings");
    if (kind != MethodReceiverKind::None) {
      TORVANE_CHECK(cls != nullptr, "receiver groups resolve inside their class body");
      TextRange within = first->def.range;
      // The tables are keyed by method name, so entries of another definition with that name may
      // be present. The range test picks out those of the front definition: with a range of 100 to
      // 200, an attribute at 120 to 126 is changed and one at 40 to 46 is not.
      for (auto *methods :
           {&cls->attributes_from_recognized_methods, &cls->attributes_from_other_methods}) {
        MethodAttributes *attrs = methods->get_mut(first->def.name.name);
        if (attrs == nullptr) continue;
        for (auto &[attr, entry] : *attrs) {
          TextRange r = entry.attribute.range;
          if (within.start <= r.start && r.end <= within.end) {
            entry.attribute.receiver_kind = MethodSelfKind::Class;
          }
        }
      }
    }
    for (Idx<KeyUndecoratedFunction> m : group) {
      BindingUndecoratedFunction *f = undecorated.get_mut(m.position());
      TORVANE_CHECK(f != nullptr, "queued groups contain complete function bindings");
      f->def.method_receiver = kind;
    }
  }
}

// Tests the same shape as classmethod_candidates(), then needs both lookups to agree. The second
// one turns down a `classmethod` defined locally.
bool ClassmethodReceivers::is_rewrap(const py::ExprName &target, const py::ExprCall &call) {
  if (target.id.empty()) return false;
  if (call.arguments.args.size() != 1 || !call.arguments.keywords.empty()) return false;
  const auto *arg = call.arguments.args[0].dyn<py::ExprName>();
  if (arg == nullptr || arg->id != target.id) return false;
  return special_export_(call.func) == SpecialExport::ClassMethod &&
         receiver_special_export(call.func) == SpecialExport::ClassMethod;
}

} // namespace torvane::binding
