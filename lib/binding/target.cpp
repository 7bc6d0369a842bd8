// Assignment targets: stores into names, attributes, subscripts and unpackings, and the
// single-name assignments and annotations.

#include "lib/binding/builder.h"
#include "lib/binding/shapes/shape_hooks.h"

#include "python_model/ast.h"
#include "util/check.h"

namespace torvane::binding {

namespace {

// The annotation is attached only when the value is an expression. A ready-made binding passes
// through unchanged, so a `make` callback that returns one has to put the annotation into its own
// payload, as the unpacking and multi-target callbacks below do.
Binding to_binding(const ExprOrBinding &v, OptIdx<KeyAnnotation> annotation) {
  if (v.is_expr()) return Binding::expr(annotation, v.as_expr());
  return v.as_binding();
}

// An empty list gives true, so a caller that needs at least one name checks the size itself. A
// starred name counts as not plain.
bool all_plain_names(const py::NodeList<py::Expr> &targets) {
  for (const py::Expr &t : targets) {
    if (!t.is<py::ExprName>()) return false;
  }
  return true;
}

// The elements of a list or tuple display, or null for any other expression.
py::NodeList<py::Expr> *display_elements(py::Expr &e) {
  if (auto *t = e.dyn<py::ExprTuple>()) return &t->elts;
  if (auto *l = e.dyn<py::ExprList>()) return &l->elts;
  return nullptr;
}

} // namespace

// Points the current flow entry of a name at the key of a store made through it, so that a read
// after `a.x = 1` can see the store. Callers insert the binding for `idx` first.
void BindingsBuilder::narrow_if_name_is_defined(NameId name, Idx<Key> idx) {
  NameReadInfo info = definer_.look_up_name_for_read(name, 2);
  // A builtin or unknown name has no definition here whose flow could be narrowed, so the store is
  // kept under its own key and flow is left alone.
  if (info.kind == NameReadInfo::Kind::ImplicitBuiltin || info.kind == NameReadInfo::Kind::NotFound)
    return;
  scopes_.narrow_in_current_flow(name, idx);
}

// Binds one target of any shape. The value is walked here only if `walk` is set and `value` is not
// null; otherwise the caller has dealt with it. `after_value` runs after that walk and before
// `make`, which supplies what is stored and receives the annotation found for a plain name. Lists
// and tuples go to `bind_unpacking`, which calls back here for each element, so nested targets
// such as `(a, (b, c))` recurse.
void BindingsBuilder::bind_target_impl(py::Expr &target_in, py::Expr *value, const ValueMaker &make,
                                       bool walk, const std::function<void()> &after_value) {
  // A star does not change how the inner target is bound. Its effect on which elements are taken
  // was already worked out by `bind_unpacking` as a position.
  py::Expr *target = &target_in;
  while (auto *st = target->dyn<py::ExprStarred>()) target = &st->value;
  py::Expr &t = *target;
  auto walked = [&] {
    if (after_value) after_value();
  };
  if (auto *n = t.dyn<py::ExprName>()) {
    // A name with empty text gets no definition key and `make` is not called, but the value is
    // still walked so that the reads inside it are handled.
    if (n->id.empty()) {
      if (walk && value != nullptr) {
        Usage u = Usage::static_type(false);
        ensure_expr(*value, u);
      }
      walked();
      return;
    }
    NameId name = intern(n->id);
    // The key is made before the walk because the usage refers to it, while the name is bound
    // after the walk. In `x = x + 1` the read on the right therefore meets the earlier `x`, not
    // this store.
    Idx<Key> d = keys_.key_idx(Key::definition(n->range));
    if (walk && value != nullptr) {
      Usage u = Usage::current(d);
      ensure_expr(*value, u);
    }
    walked();
    // Read before `bind_name` below, which records a new style for the same name.
    std::optional<FlowStyle> cur = scopes_.current_flow_style(name);
    std::optional<uint32_t> receiver;
    // Outside a class body, assigning to a name that currently holds a class definition keeps that
    // style and remembers the key of the class as the receiver. In a class body the name takes the
    // ordinary style.
    if (!current().kind.is(ScopeKind::Kind::Class) && cur &&
        cur->kind == FlowStyle::Kind::ClassDef) {
      receiver = cur->a;
    }
    bool previously_uninitialized = cur && cur->kind == FlowStyle::Kind::Uninitialized;
    FlowStyle style = receiver ? *cur : FlowStyle::other();
    OptIdx<KeyAnnotation> a = definer_.bind_name(name, d, style);
    // Marks the annotation as one whose name did get a value later, judged by the flow state from
    // before this store.
    if (a && previously_uninitialized) out_.subsequently_initialized_annotations_.insert(*a);
    Binding b = to_binding(make(value, a), a);
    if (receiver) {
      auto *r = keys_.arena().make<MultiTargetReceiver>(
          MultiTargetReceiver{name, Idx<Key>::new_(*receiver)});
      // The callbacks leave `receiver` null because they do not know which name they feed. It is
      // filled in on an arena copy of the payload and the binding is rebuilt around that copy.
      // Other binding kinds keep no receiver.
      if (b.kind() == BindingKind::MultiTargetAssign) {
        auto *copy = keys_.arena().make<MultiTargetAssignData>(b.payload<MultiTargetAssignData>());
        copy->receiver = r;
        b = Binding::boxed(BindingKind::MultiTargetAssign, copy);
      } else if (b.kind() == BindingKind::UnpackedValue) {
        auto *copy = keys_.arena().make<UnpackedValueData>(b.payload<UnpackedValueData>());
        copy->receiver = r;
        b = Binding::boxed(BindingKind::UnpackedValue, copy);
      }
    }
    keys_.insert_idx(d, b);
    return;
  }
  if (auto *a = t.dyn<py::ExprAttribute>()) {
    auto subject = identifier_and_chain_prefix_for_expr(t);
    // With a name at the root of the chain, the key uses the range of that name; a target such as
    // `f().x` has no such name and falls back to an anonymous key over the whole target.
    Idx<Key> k = subject ? keys_.key_idx(Key::range_key(KeyKind::FacetAssign, subject->first.range))
                         : keys_.key_idx(Key::range_key(KeyKind::Anon, t.range()));
    auto method = method_that_sets_attr(a->value);
    // True only for a store through an instance receiver inside a method recognized as defining
    // attributes. A class receiver or any other method gives false.
    bool allow_final = method && method->instance_or_class == MethodSelfKind::Instance &&
                       method->recognized_attribute_defining_method;
    Usage u = Usage::current(k);
    // For `C.__doc__ = ...` the read of `C` is kept out of receiver tracking. Tracking is switched
    // back on before the value is walked, so reads in the value still count, and it is touched
    // only if it was on, so the restore cannot enable it by accident.
    bool paused =
        receivers_.tracking() && a->attr.view() == "__doc__" && a->value.is<py::ExprName>();
    if (paused) receivers_.set_tracking(false);
    ensure_expr(a->value, u);
    if (paused) receivers_.set_tracking(true);
    if (walk && value != nullptr) ensure_expr(*value, u);
    walked();
    ExprOrBinding v = make(value, {});
    // A binding already stored under this key is kept, which makes a repeated visit of the same
    // target harmless to the table.
    if (keys_.binding_at(k) == nullptr) {
      keys_.insert_idx(k, Binding::boxed(BindingKind::AssignToAttribute,
                                         keys_.box<AssignToAttributeData>(
                                             AssignToAttributeData{a, v, allow_final})));
    }
    if (subject) narrow_if_name_is_defined(subject->first.name, k);
    bool recorded = record_self_attr_assign_named(a->value, ident(a->attr), false, v, {}, true);
    // The list exists only while someone is collecting these stores, hence the second test.
    if (recorded && self_attribute_assignments_) {
      self_attribute_assignments_->emplace_back(ident(a->attr), t.range());
    }
    // Handles stores on an object the method is known to have created. Scopes are searched from
    // the innermost outwards: the first method scope must list the base name among its
    // `new_instance_names`, and then the nearest class scope outside it receives the attribute
    // name. With `obj` listed, `obj.x = 1` adds `x` to that class.
    if (const auto *base = a->value.dyn<py::ExprName>()) {
      NameId base_name = intern(base->id);
      bool after_method = false;
      for (size_t i = scopes_.depth(); i-- > 0;) {
        Scope &s = scopes_.at(i);
        if (!after_method) {
          if (s.kind.is(ScopeKind::Kind::Method)) {
            // Only the innermost method is consulted. If it does not list the name, the search
            // ends rather than trying an outer method. Function scopes nested inside the method
            // are passed over, so a store made there still counts.
            if (!s.kind.method->new_instance_names.contains(base_name)) break;
            after_method = true;
          }
          continue;
        }
        if (s.kind.is(ScopeKind::Kind::Class)) {
          s.kind.cls->attributes_set_on_new_instance.insert(intern(a->attr.id));
          break;
        }
      }
    }
    return;
  }
  if (auto *s = t.dyn<py::ExprSubscript>()) {
    // Same key choice as for attributes. Index, object and value share one usage because all of
    // them serve the same store.
    auto subject = identifier_and_chain_prefix_for_expr(t);
    Idx<Key> k = subject ? keys_.key_idx(Key::range_key(KeyKind::FacetAssign, subject->first.range))
                         : keys_.key_idx(Key::range_key(KeyKind::Anon, t.range()));
    Usage u = Usage::current(k);
    ensure_expr(s->slice, u);
    ensure_expr(s->value, u);
    if (walk && value != nullptr) ensure_expr(*value, u);
    walked();
    ExprOrBinding v = make(value, {});
    if (keys_.binding_at(k) == nullptr) {
      keys_.insert_idx(
          k, Binding::boxed(BindingKind::AssignToSubscript,
                            keys_.box<AssignToSubscriptData>(AssignToSubscriptData{s, v})));
    }
    if (subject) narrow_if_name_is_defined(subject->first.name, k);
    return;
  }
  if (auto *l = t.dyn<py::ExprList>()) {
    bind_unpacking(l->elts, value, make, t.range(), walk, after_value);
    return;
  }
  if (auto *tu = t.dyn<py::ExprTuple>()) {
    bind_unpacking(tu->elts, value, make, t.range(), walk, after_value);
    return;
  }
  // Anything else, such as `f() = 1`, cannot be assigned to. Its parts and the value are still
  // walked, and the value is kept under an `InvalidTarget` key, so that names used in either are
  // not lost.
  Usage s = Usage::static_type(false);
  ensure_expr(t, s);
  Idx<Key> k = keys_.key_idx(Key::range_key(KeyKind::InvalidTarget, t.range()));
  if (walk && value != nullptr) {
    Usage u = Usage::current(k);
    ensure_expr(*value, u);
  }
  walked();
  Binding b = to_binding(make(value, {}), {});
  if (keys_.binding_at(k) == nullptr) keys_.insert_idx(k, b);
}

// Stores the whole value once under an `Unpack` key, then binds each element to an `UnpackedValue`
// that refers to that key and a position in it. Elements are passed a null value and no walk, so
// the right-hand side is walked at most once however deep the nesting goes. An expectation on the
// length is recorded at the end.
void BindingsBuilder::bind_unpacking(py::NodeList<py::Expr> &elts, py::Expr *value,
                                     const ValueMaker &make, TextRange range, bool walk,
                                     const std::function<void()> &after_value) {
  Idx<Key> u = keys_.key_idx(Key::range_key(KeyKind::Unpack, range));
  if (walk && value != nullptr) {
    Usage usage = Usage::current(u);
    ensure_expr(*value, usage);
  }
  if (after_value) after_value();
  // No annotation is passed for the whole value, since annotations belong to the single names and
  // reach the element callback below.
  Binding whole = to_binding(make(value, {}), {});
  if (keys_.binding_at(u) == nullptr) keys_.insert_idx(u, whole);
  bool starred = false;
  for (const py::Expr &e : elts) starred = starred || e.is<py::ExprStarred>();
  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  auto n = static_cast<uint32_t>(elts.size());
  // The least number of items the value must supply: a star may take none, so it is not counted.
  // `a, *b, c` gives n = 3 and m = 2.
  uint32_t m = starred ? n - 1 : n;
  bool seen_star = false;
  for (uint32_t i = 0; i < n; ++i) {
    py::Expr &el = elts[i];
    UnpackedPosition pos;
    // Elements after a star are counted from the end, because the star's length is unknown. For
    // `a, *b, c`, `a` gets `Index` 0 with 2 required, `b` gets `Slice` with 1 item before and 1
    // after, and `c` gets `ReverseIndex` 3 - 2 = 1, the last item. Without a star every position
    // is an `ExactIndex` out of n.
    if (!starred) {
      pos = {UnpackedPosition::Kind::ExactIndex, i, n};
    } else if (el.is<py::ExprStarred>()) {
      pos = {UnpackedPosition::Kind::Slice, i, n - 1 - i};
      seen_star = true;
    } else if (!seen_star) {
      pos = {UnpackedPosition::Kind::Index, i, m};
    } else {
      pos = {UnpackedPosition::Kind::ReverseIndex, n - i, m};
    }
    // `pos` is captured by value and the rest by reference, which relies on `bind_target_impl`
    // calling the callback before it returns and not keeping it.
    bind_target_impl(
        el, nullptr,
        [&, pos](ExprRef, OptIdx<KeyAnnotation> a) {
          auto *data =
              keys_.box<UnpackedValueData>(UnpackedValueData{a, u, range, pos, nullptr, in_class});
          return ExprOrBinding::binding(Binding::boxed(BindingKind::UnpackedValue, data));
        },
        false);
  }
  // `a, b` expects exactly 2 items, while `a, *b, c` expects at least 2.
  SizeExpectation expect = starred ? SizeExpectation{SizeExpectation::Kind::Ge, m}
                                   : SizeExpectation{SizeExpectation::Kind::Eq, n};
  Idx<KeyExpect> k = keys_.table().family<KeyExpect>().index.insert(
      KeyExpect{KeyExpectKind::UnpackedLength, range});
  // The expectation is keyed by range, so a second visit of the same unpacking does not add
  // another.
  if (keys_.table().family<KeyExpect>().slots.get(k.position()) == nullptr) {
    keys_.insert_idx(
        k, BindingExpect(BindingExpectKind::UnpackedLength,
                         keys_.box<UnpackedLengthData>(UnpackedLengthData{u, range, expect})));
  }
}

// Handles an assignment with any number of targets. The cases are tried in order: a functional
// named tuple, several targets, attrs fields unpacked in a class body, and last a single target
// that walks its own value.
void BindingsBuilder::bind_targets_with_value(py::NodeList<py::Expr> &targets, py::Expr &value) {
  // The first argument must be a string literal, the type name, for the call to be treated as a
  // class definition; otherwise it is bound like any other value.
  if (auto *call = value.dyn<py::ExprCall>(); call != nullptr && !call->arguments.args.empty() &&
                                              call->arguments.args[0].is<py::ExprStringLiteral>()) {
    auto special = as_special_export(call->func);
    if (special == SpecialExport::CollectionsNamedTuple ||
        special == SpecialExport::TypingNamedTuple) {
      // Several targets (or one that is not a plain name) share one anonymous class.
      Idx<Key> cls = bind_inline_functional_named_tuple(*call, *special);
      for (py::Expr &t : targets) {
        TextRange range = t.range();
        // The class key stands in for the value, so `bind_target_impl` gets no value and walks
        // nothing.
        bind_target_impl(
            t, nullptr,
            [this, cls, range](ExprRef, OptIdx<KeyAnnotation> annotation) {
              return ExprOrBinding::binding(
                  Binding::boxed(BindingKind::MultiTargetAssign,
                                 keys_.box<MultiTargetAssignData>(
                                     MultiTargetAssignData{annotation, cls, range, nullptr})));
            },
            false);
      }
      return;
    }
  }
  const bool in_class = current().kind.is(ScopeKind::Kind::Class);
  // The value is walked once under its own anonymous key and each target refers to that key. `a =
  // b = f()` thus yields one binding for `f()` and two `MultiTargetAssign` bindings. Walking it
  // per target would process the reads inside `f()` twice.
  if (targets.size() > 1) {
    Idx<Key> v = keys_.key_idx(Key::range_key(KeyKind::Anon, value.range()));
    Usage u = Usage::current(v);
    ensure_expr(value, u);
    if (keys_.binding_at(v) == nullptr) keys_.insert_idx(v, Binding::expr({}, &value));
    if (in_class && is_attrs_field_call(value) && all_plain_names(targets)) {
      // `x = y = attr.ib()`: every name is a field declared by the one specifier, so each
      // keeps the value in its class-field style, as a single-name field does.
      ensure_attrs_specifier_type_forward_ref(value);
      for (py::Expr &t : targets) {
        auto *n = t.dyn<py::ExprName>();
        TORVANE_CHECK(n != nullptr, "attrs field targets are plain names");
        Idx<Key> d = keys_.key_idx(Key::definition(n->range));
        OptIdx<KeyAnnotation> a =
            definer_.bind_name(intern(n->id), d, FlowStyle::class_field(&value));
        if (keys_.binding_at(d) == nullptr) {
          keys_.insert_idx(d, Binding::boxed(BindingKind::MultiTargetAssign,
                                             keys_.box<MultiTargetAssignData>(
                                                 MultiTargetAssignData{a, v, t.range(), nullptr})));
        }
      }
      return;
    }
    for (py::Expr &t : targets) {
      TextRange tr = t.range();
      bind_target_impl(
          t, nullptr,
          [&, tr](ExprRef, OptIdx<KeyAnnotation> a) {
            auto *data = keys_.box<MultiTargetAssignData>(MultiTargetAssignData{a, v, tr, nullptr});
            return ExprOrBinding::binding(Binding::boxed(BindingKind::MultiTargetAssign, data));
          },
          false);
    }
    return;
  }
  if (targets.empty()) return;
  // This has to come before the general path, since on success it walks the value itself. When it
  // returns false it has not walked the value or created a key, so the general path starts fresh.
  if (in_class && bind_unpacked_attrs_fields(targets[0], value)) return;
  bind_target_impl(
      targets[0], &value, [](ExprRef v, OptIdx<KeyAnnotation>) { return ExprOrBinding::expr(v); },
      true);
}

// Looks at the outermost call only; a field call nested inside another expression does not count.
bool BindingsBuilder::is_attrs_field_call(const py::Expr &e) {
  const auto *call = e.dyn<py::ExprCall>();
  if (call == nullptr) return false;
  auto s = as_special_export(call->func);
  return s == SpecialExport::AttrsLegacyAttrib || s == SpecialExport::AttrsNextGenField;
}

// Takes over `x, y = ...` only if both sides are displays of the same nonzero length, the targets
// are plain names and at least one value is an attrs field call. It returns false for everything
// else and leaves the work to the caller.
bool BindingsBuilder::bind_unpacked_attrs_fields(py::Expr &target, py::Expr &value) {
  py::NodeList<py::Expr> *names = display_elements(target);
  py::NodeList<py::Expr> *values = display_elements(value);
  if (names == nullptr || values == nullptr || names->empty() || names->size() != values->size() ||
      !all_plain_names(*names)) {
    return false;
  }
  bool any_field = false;
  for (const py::Expr &e : *values) {
    // A starred value breaks the pairing by index: in `x, y = *p, attr.ib()` both sides have two
    // elements, yet `*p` may supply any number of items. The loop goes on after a field is found
    // so that a later star is still noticed.
    if (e.is<py::ExprStarred>()) return false;
    any_field = any_field || is_attrs_field_call(e);
  }
  if (!any_field) return false;
  // `x, y = attr.ib(), 1`: the display is walked once as a whole, then each name is assigned
  // its own element, so an attrs specifier among them declares a field as it would alone.
  Idx<Key> v = keys_.key_idx(Key::range_key(KeyKind::Anon, value.range()));
  Usage u = Usage::current(v);
  ensure_expr(value, u);
  if (keys_.binding_at(v) == nullptr) keys_.insert_idx(v, Binding::expr({}, &value));
  for (size_t i = 0; i < names->size(); ++i) {
    auto *n = (*names)[i].dyn<py::ExprName>();
    TORVANE_CHECK(n != nullptr, "unpacked attrs field targets are plain names");
    // The walk is turned off because the whole display was walked above.
    bind_single_name_assign(ident(py::Identifier(n->id, n->range)), (*values)[i], std::nullopt,
                            false);
  }
  return true;
}

// Attribute store for a caller that has a target node and a value in hand. The value is walked
// unconditionally, and the result of `make` is returned so that the caller can use the same value
// again.
ExprOrBinding BindingsBuilder::bind_attr_assign(py::ExprAttribute &target, py::Expr &value,
                                                const ValueMaker &make) {
  auto subject = [&]() -> std::optional<IdentRef> {
    // The chain of the target itself: its object followed by the attribute.
    std::vector<UnresolvedFacetKind> steps;
    const py::Expr *e = &target.value;
    // Steps through attributes and subscripts to the root: for the target `a.b[0].c` it goes from
    // `a.b[0]` to `a.b` to `a`. If the root is not a name, as in `f().x`, there is no subject and
    // the store narrows nothing.
    while (true) {
      if (const auto *a = e->dyn<py::ExprAttribute>()) {
        e = &a->value;
        continue;
      }
      if (const auto *s = e->dyn<py::ExprSubscript>()) {
        e = &s->value;
        continue;
      }
      break;
    }
    if (const auto *n = e->dyn<py::ExprName>()) return IdentRef{intern(n->id), n->range};
    return std::nullopt;
  }();
  Idx<Key> k = subject ? keys_.key_idx(Key::range_key(KeyKind::FacetAssign, subject->range))
                       : keys_.key_idx(Key::range_key(KeyKind::Anon, target.range));
  auto method = method_that_sets_attr(target.value);
  bool allow_final = method && method->instance_or_class == MethodSelfKind::Instance &&
                     method->recognized_attribute_defining_method;
  Usage u = Usage::current(k);
  ensure_expr(target.value, u);
  ensure_expr(value, u);
  ExprOrBinding v = make(&value, {});
  if (keys_.binding_at(k) == nullptr) {
    keys_.insert_idx(k, Binding::boxed(BindingKind::AssignToAttribute,
                                       keys_.box<AssignToAttributeData>(
                                           AssignToAttributeData{&target, v, allow_final})));
  }
  // The object was walked above, before this narrowing, so its own read sees the state from before
  // the store.
  if (subject) narrow_if_name_is_defined(subject->name, k);
  return v;
}

// Subscript counterpart of `bind_attr_assign`. The index is walked before the object and the value
// last, in the same order as the subscript branch of `bind_target_impl`.
void BindingsBuilder::bind_subscript_assign(py::ExprSubscript &target, py::Expr &value,
                                            const ValueMaker &make) {
  std::optional<IdentRef> subject;
  {
    const py::Expr *e = &target.value;
    while (true) {
      if (const auto *a = e->dyn<py::ExprAttribute>()) {
        e = &a->value;
      } else if (const auto *s = e->dyn<py::ExprSubscript>()) {
        e = &s->value;
      } else {
        break;
      }
    }
    if (const auto *n = e->dyn<py::ExprName>()) subject = IdentRef{intern(n->id), n->range};
  }
  Idx<Key> k = subject ? keys_.key_idx(Key::range_key(KeyKind::FacetAssign, subject->range))
                       : keys_.key_idx(Key::range_key(KeyKind::Anon, target.range));
  Usage u = Usage::current(k);
  ensure_expr(target.slice, u);
  ensure_expr(target.value, u);
  ensure_expr(value, u);
  ExprOrBinding v = make(&value, {});
  if (keys_.binding_at(k) == nullptr) {
    keys_.insert_idx(
        k, Binding::boxed(BindingKind::AssignToSubscript,
                          keys_.box<AssignToSubscriptData>(AssignToSubscriptData{&target, v})));
  }
  if (subject) narrow_if_name_is_defined(subject->name, k);
}

// ---- Name assignments

namespace {

// Decides from the shape of an unannotated right-hand side whether it must be a type alias. One
// conclusive side of a `|` is enough, so `list[int] | None` is accepted. `int | str` and a bare
// `int` are not, as neither contains a listed subscript, and they stay ordinary name assignments.
bool is_definitely_type_alias_rhs(BindingsBuilder &b, const py::Expr &e) {
  if (const auto *bin = e.dyn<py::ExprBinOp>(); bin != nullptr && bin->op == py::Operator::BitOr) {
    if (is_definitely_type_alias_rhs(b, bin->left)) return true;
    return is_definitely_type_alias_rhs(b, bin->right);
  }
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    // The base must resolve to one of the listed exports, so indexing a variable, as in `xs[0]`,
    // is not taken for an alias.
    auto s = b.as_special_export(sub->value);
    if (!s) return false;
    switch (*s) {
    case SpecialExport::Union:
    case SpecialExport::Optional:
    case SpecialExport::BuiltinsType:
    case SpecialExport::TypingType:
    case SpecialExport::Callable:
    case SpecialExport::BuiltinsDict:
    case SpecialExport::TypingDict:
    case SpecialExport::BuiltinsList:
    case SpecialExport::TypingList:
    case SpecialExport::BuiltinsTuple:
    case SpecialExport::TypingTuple:
    case SpecialExport::TypingMapping:
    case SpecialExport::Shaped:
    case SpecialExport::Annotated:
      return true;
    default:
      return false;
    }
  }
  return false;
}

} // namespace

// Binds one name to a value, with or without a direct annotation. It first classifies the
// assignment, then walks the value in the matching way, then binds the name, and finally stores
// either a type alias or a name assignment. With `walk` false the caller must have walked the
// value already. The result is the annotation `bind_name` reports, not the one passed in, and is
// empty for an empty name.
OptIdx<KeyAnnotation> BindingsBuilder::bind_single_name_assign(
    IdentRef name, py::Expr &value,
    std::optional<std::pair<py::Expr *, Idx<KeyAnnotation>>> annotation, bool walk) {
  if (name.name.empty()) {
    if (walk) {
      Idx<Key> a = keys_.key_idx(Key::range_key(KeyKind::Anon, value.range()));
      Usage u = Usage::current(a);
      ensure_expr(value, u);
      if (keys_.binding_at(a) == nullptr) keys_.insert_idx(a, Binding::expr({}, &value));
    }
    return {};
  }
  Idx<Key> d = keys_.key_idx(Key::definition(name.range));
  bool is_alias = false;
  bool is_explicit = false;
  bool type_form = false;
  std::optional<uint32_t> receiver;
  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  if (annotation) {
    auto s = as_special_export(*annotation->first);
    // An annotation settles the question: only an explicit `TypeAlias` makes an alias, and the
    // shape of the value is not examined. `TypeForm` is recognized both bare and subscripted.
    is_explicit = s == SpecialExport::TypeAlias;
    type_form = s == SpecialExport::TypeForm;
    if (const auto *sub = annotation->first->dyn<py::ExprSubscript>()) {
      type_form = type_form || as_special_export(sub->value) == SpecialExport::TypeForm;
    }
    is_alias = is_explicit;
  } else {
    auto cur = scopes_.current_flow_style(name.name);
    // A name holding a class definition takes precedence over the alias test, so rebinding it
    // outside a class body is a name assignment even if the value looks like a type.
    if (!in_class && cur && cur->kind == FlowStyle::Kind::ClassDef) {
      receiver = cur->a;
    } else {
      is_alias = is_definitely_type_alias_rhs(*this, value);
    }
  }
  bool def_flag = options_.infer_with_first_use && !is_alias && !receiver;
  std::vector<Idx<KeyLegacyTypeParam>> legacy;
  if (walk) {
    // An alias value is walked as a type, which also collects the legacy type parameters it
    // mentions. A string under `TypeForm` is a type in quotes and is walked as one too. Any other
    // value is an ordinary expression whose usage is tied to this definition.
    if (is_alias) {
      LegacyTParamCollector collector;
      Usage u = Usage::type_alias_value();
      ensure_type_impl(value, &collector, false, false, u, false);
      legacy = collector.lookup_keys();
    } else if (type_form && value.is<py::ExprStringLiteral>()) {
      Usage u = Usage::static_type(false);
      ensure_type_impl(value, nullptr, false, false, u, false);
    } else {
      Usage u = Usage::current(d);
      ensure_expr(value, u);
    }
  }
  // Runs even when `walk` is false, since a walk of the value as an expression does not treat a
  // quoted `type` argument as a type.
  ensure_attrs_specifier_type_forward_ref(value);
  FlowStyle style = FlowStyle::other();
  if (in_class) {
    style = FlowStyle::class_field(&value);
  } else if (receiver) {
    style = FlowStyle::class_def(*receiver, false);
  } else {
    scopes_.register_variable(name);
  }
  OptIdx<Key> last;
  // Finds what the name held before this assignment, so it must come before `bind_name`. The
  // innermost scope with an entry wins, and a narrow is preferred to the plain value because it is
  // the more recent knowledge.
  for (size_t i = scopes_.depth(); i-- > 0;) {
    if (const FlowInfo *e = scopes_.at(i).flow.info.get(name.name)) {
      last = e->narrow ? e->narrow : e->value;
      break;
    }
  }
  OptIdx<KeyAnnotation> a = definer_.bind_name(name.name, d, style);
  std::optional<std::pair<AnnotationStyle, Idx<KeyAnnotation>>> ann;
  // An annotation written on this assignment wins over one carried from elsewhere: `x: int = 1` is
  // `Direct`, while a later `x = 2` that inherits it is `Forwarded`.
  if (annotation) {
    ann = std::make_pair(AnnotationStyle::Direct, annotation->second);
  } else if (a) {
    ann = std::make_pair(AnnotationStyle::Forwarded, *a);
  }
  if (is_alias) {
    // An alias takes two linked bindings: the `KeyTypeAlias` entry holds the expression under a
    // fresh index, and the definition key refers to that entry and carries the type parameters.
    // That parameter list is empty if the value was not walked here.
    TypeAliasIndex t{next_type_alias_index_++};
    BindingTypeAlias bta;
    bta.kind = BindingTypeAlias::Kind::Legacy;
    bta.name = name.name;
    bta.range = name.range;
    bta.annotation = ann;
    bta.expr = &value;
    bta.is_explicit = is_explicit;
    Idx<KeyTypeAlias> kt = keys_.insert(KeyTypeAlias{t}, std::move(bta));
    TypeAliasParams params;
    params.kind = TypeAliasParams::Kind::Legacy;
    params.legacy = keys_.list(std::move(legacy));
    keys_.insert_idx(d, Binding::boxed(BindingKind::TypeAlias,
                                       keys_.box<TypeAliasBindingData>(TypeAliasBindingData{
                                           name.name, params, kt, value.range()})));
    return a;
  }
  auto *na = keys_.arena().make<NameAssignData>();
  na->name = name.name;
  na->annotation = ann;
  na->expr = &value;
  // Any enclosing function counts, not just the innermost scope, so a name in a class body inside
  // a function is marked as well.
  for (size_t i = scopes_.depth(); i-- > 0;)
    na->is_in_function_scope = na->is_in_function_scope || scopes_.at(i).kind.is_function_like();
  if (in_class) na->class_key = current().kind.cls->indices.class_idx;
  if (def_flag) na->def_idx = d;
  if (receiver) na->receiver_idx = Idx<Key>::new_(*receiver);
  if (in_class) {
    // The specifier records which kind of attrs call declares the field and which class owns it.
    // It is set only in a class body, where such a call declares a field.
    if (const auto *call = value.dyn<py::ExprCall>()) {
      auto s = as_special_export(call->func);
      if (s == SpecialExport::AttrsNextGenField) {
        na->attrs_field_specifier =
            AttrsSpecifier{AttrsSpecifierKind::Field, current().kind.cls->indices.def_index};
      } else if (s == SpecialExport::AttrsLegacyAttrib) {
        na->attrs_field_specifier =
            AttrsSpecifier{AttrsSpecifierKind::Attrib, current().kind.cls->indices.def_index};
      }
    }
  }
  na->last_value_or_narrow = last;
  keys_.insert_idx(d, Binding::boxed(BindingKind::NameAssign, na));
  return a;
}

// Walks a quoted type in a legacy attrs call, as in `attr.ib(type="Foo")`, as a type so that the
// name inside it is resolved. An unquoted type is left to the normal walk of the call.
void BindingsBuilder::ensure_attrs_specifier_type_forward_ref(py::Expr &value) {
  if (!current().kind.is(ScopeKind::Kind::Class)) return;
  auto *call = value.dyn<py::ExprCall>();
  if (call == nullptr || as_special_export(call->func) != SpecialExport::AttrsLegacyAttrib) return;
  for (py::Keyword &k : call->arguments.keywords) {
    // `k.arg` is tested first because a `**kwargs` argument has no keyword name.
    if (k.arg && k.arg->view() == "type" && k.value.is<py::ExprStringLiteral>())
      ensure_type(k.value);
  }
}

// Searches the annotation for a name that resolves to the very definition being annotated. It
// relies on the annotation having been walked, since it compares recorded reads. The search stops
// at the first hit, so one annotation gives at most one such error.
void BindingsBuilder::report_self_referential_annotation(IdentRef name,
                                                         const py::Expr &annotation) {
  // The only definition of the name a read can reach is the one being annotated: `x: "x"`.
  std::optional<Idx<Key>> own =
      keys_.table().family<Key>().index.key_to_idx(Key::definition(name.range));
  // Without a key for the definition, no read can have resolved to it.
  if (!own) return;
  std::vector<const py::Expr *> stack{&annotation};
  while (!stack.empty()) {
    const py::Expr *e = stack.back();
    stack.pop_back();
    if (const auto *n = e->dyn<py::ExprName>()) {
      std::optional<NameRead> read = name_reads_.read_at(keys_, n->range);
      // Matching text is not enough. In `x: x` after an earlier `x`, the read may resolve to that
      // earlier definition, which is no cycle.
      if (n->id == keys_.table().names().name(name.name) && read && read->idx == *own) {
        errors_.add(n->range, ErrorKind::InvalidAnnotation,
                    fmt::format("Circular reference: the annotation of `{}` names `{}` itself",
                                text(name.name), text(name.name)));
        // The read stands for an error from now on, so that nothing built on it reports again.
        Idx<Key> failed = keys_.key_idx(Key::range_key(KeyKind::Anon, n->range));
        if (keys_.binding_at(failed) == nullptr)
          keys_.insert_idx(failed, Binding::any(AnyStyle::Error));
        name_reads_.redirect_latest(n->range, failed);
        return;
      }
      continue;
    }
    py::recurse(*e, [&](const py::Expr &child) { stack.push_back(&child); });
  }
}

// Walks an annotation and stores its binding under the range of the name, returning the key for
// the assignment to use. Annotations shared by chained targets skip the walk but still get a
// binding for each name.
Idx<KeyAnnotation> BindingsBuilder::bind_annotation(IdentRef name, py::Expr &annotation,
                                                    bool declared_without_value) {
  bool in_class = current().kind.is(ScopeKind::Kind::Class);
  // The chained targets of one type comment share its annotation, walked once (type_comments.h).
  py::Expr *const *shared =
      type_comments_.shared.is_empty() ? nullptr : type_comments_.shared.get(name.range);
  py::Expr &ann = shared != nullptr ? **shared : annotation;
  if (shared == nullptr) {
    Usage u = Usage::static_type(true);
    // Saved and put back rather than cleared, so that an annotation handled while another is in
    // progress does not disturb the outer state.
    const bool outer_local = in_local_annotation_;
    in_local_annotation_ = current().kind.is_function_like();
    ensure_type_impl(annotation, nullptr, false, false, u, in_class);
    in_local_annotation_ = outer_local;
    bind_shape_comment(shape_context_, annotation, annotation.range(), nullptr, u, in_class);
    if (!in_class) report_self_referential_annotation(name, annotation);
  }
  // Recognizes two ways to declare a special form: `Name: _SpecialForm` and `Name: type[_Name]`.
  bool special_form_decl = false;
  if (const auto *n = ann.dyn<py::ExprName>(); n != nullptr && n->id.view() == "_SpecialForm") {
    special_form_decl = true;
  } else if (const auto *sub = ann.dyn<py::ExprSubscript>()) {
    const auto *base = sub->value.dyn<py::ExprName>();
    const auto *idx = sub->slice.dyn<py::ExprName>();
    if (base != nullptr && base->id.view() == "type" && idx != nullptr) {
      std::string_view t = idx->id.view();
      // For the name `Literal` (7 characters) the index must be `_Literal` (8 characters). The
      // size test comes first and guarantees at least one character before `front()` is called.
      special_form_decl = t.size() == text(name.name).size() + 1 && t.front() == '_' &&
                          t.substr(1) == text(name.name);
    }
  }
  if (special_form_decl) {
    // A name that is not a known special form falls through and is treated as an ordinary
    // annotation.
    if (auto form = special_form_from_str(text(name.name)); form.ok()) {
      BindingAnnotation b;
      b.kind = BindingAnnotation::Kind::SpecialForm;
      b.target = AnnotationTarget{name.name, AnnotationTarget::Kind::Assign, false};
      b.special_form = form.value();
      return keys_.insert(KeyAnnotation::annotation(name.range), std::move(b));
    }
  }
  BindingAnnotation b;
  b.kind = BindingAnnotation::Kind::AnnotateExpr;
  // `declared_without_value` is passed on only outside a class body; a class member stores false
  // here.
  b.target = in_class ? AnnotationTarget{name.name, AnnotationTarget::Kind::ClassMember, false}
                      : AnnotationTarget{name.name, AnnotationTarget::Kind::Assign,
                                         declared_without_value};
  b.expr = &ann;
  Idx<KeyAnnotation> idx =
      keys_.table().family<KeyAnnotation>().index.insert(KeyAnnotation::annotation(name.range));
  // The first binding for this range is kept, and its index is returned either way.
  if (keys_.table().family<KeyAnnotation>().slots.get(idx.position()) == nullptr)
    keys_.insert_idx(idx, std::move(b));
  return idx;
}

} // namespace torvane::binding
