// Function and class scopes: opening and closing function scopes with their summary, the
// attributes methods assign through their receiver, and the field definitions of a finished
// class body.

#include "lib/binding/builder.h"

#include "util/check.h"

namespace torvane::binding {

// Opens the scope that pop_function_scope later closes. The kind tag and the record must agree: a
// method fills kind.method and a plain function fills kind.function, and later code dereferences
// one or the other after looking at the tag alone.
void BindingsBuilder::push_function_scope(TextRange range, IdentRef name, bool is_method,
                                          bool is_async) {
  ScopeKind kind;
  if (is_method) {
    kind.kind = ScopeKind::Kind::Method;
    kind.method = std::make_shared<ScopeMethod>();
    kind.method->name = name;
    kind.method->is_async = is_async;
  } else {
    kind.kind = ScopeKind::Kind::Function;
    kind.function = std::make_shared<ScopeFunction>();
    kind.function->name = name;
    kind.function->is_async = is_async;
  }
  // The barrier of 2 is what a name lookup picks up when it leaves this scope. Reads of outer
  // names from inside the function are then answered by the outer scope's static entry instead of
  // its flow at this point.
  scopes_.push_new(std::move(kind), range, 2);
}

// Closes the innermost scope, which must be a function or a method, and hands back what its body
// gathered. The records are moved out of the scope, so nothing may read them from the scope
// afterwards.
FunctionScopeSummary BindingsBuilder::pop_function_scope() {
  // The summary is read where the scope stands; the scope is dropped once it is made.
  struct DropOnExit {
    ScopeStack &scopes;
    // The destructor runs after the return value has been built, so the references into the scope
    // stay valid while the summary is filled, on both return paths.
    ~DropOnExit() { scopes.drop(); }
  } drop_on_exit{scopes_};
  Scope &scope = scopes_.current();
  FunctionScopeSummary summary;
  for (const auto &[name, v] : scope.variables) {
    if (!v.used) summary.unused_variables.emplace_back(v.range, name);
  }
  switch (scope.kind.kind) {
  case ScopeKind::Kind::Function: {
    ScopeFunction &f = *scope.kind.function;
    summary.yields_and_returns = std::move(f.yields_and_returns);
    summary.unused_parameters = ScopeStack::collect_unused_parameters(f.parameters);
    return summary;
  }
  case ScopeKind::Kind::Method: {
    ScopeMethod &m = *scope.kind.method;
    summary.yields_and_returns = std::move(m.yields_and_returns);
    summary.unused_parameters = ScopeStack::collect_unused_parameters(m.parameters);
    const Flow &f = scope.flow;
    // The state at the end of the body counts only if control can get there. A body that ends in a
    // return contributes through the states recorded for its returns instead.
    bool takes_part = !f.has_terminated && !f.is_unreachable;
    const ReturnAttributeInitialization &r = m.return_attribute_initialization;
    SelfAssignments assignments;
    assignments.method_name = m.name.name;
    // Declared outside the loop because the participants hold pointers to it until the merge has
    // run.
    InitializationStatus unset = InitializationStatus::uninitialized();
    // An attribute's final state merges the end of the body with the returns. For example, if
    // self.x is set on the path that falls off the end but is absent from the recorded returns,
    // the two participants are the initialized status and r.unlisted.
    for (auto &[attr, x] : m.instance_attributes) {
      std::vector<InitializationBranch> participants;
      if (takes_part) {
        // An attribute that the final flow doesn't list was not set on that path, so it enters the
        // merge as uninitialized rather than being left out.
        const InitializationStatus *st = f.initialization.get(attr);
        participants.push_back(InitializationBranch{st ? st : &unset, f.termination_key});
      }
      const InitializationStatus *rs = r.attributes.get(attr);
      // The returns enter as one participant without a termination key. An attribute they don't
      // list takes their shared status for unlisted names.
      participants.push_back(InitializationBranch{rs ? rs : &r.unlisted, {}});
      InitializationStatus state = merge_initialization(out_.unset_nodes_, participants);
      assignments.attributes.insert(attr, MethodAttribute{x, state});
    }
    assignments.nn_module_registrations = std::move(m.nn_module_registrations);
    summary.self_assignments = std::move(assignments);
    return summary;
  }
  case ScopeKind::Kind::Annotation:
  case ScopeKind::Kind::Class:
  case ScopeKind::Kind::Comprehension:
  case ScopeKind::Kind::Module:
  case ScopeKind::Kind::TypeAlias:
    break;
  }
  TORVANE_UNREACHABLE("Tried to pop a function scope, but got {}", scope.kind.debug());
}

// The constructor-like names count in any class. The set-up names count only if the class name
// contains "Test" or "test": setUp in FooTest gives true, while setUp in Foo gives false.
bool BindingsBuilder::is_attribute_defining_method(std::string_view method, std::string_view cls) {
  if (method == "__init__" || method == "__new__" || method == "__post_init__" ||
      method == "__init_subclass__") {
    return true;
  }
  if (cls.find("Test") == std::string_view::npos && cls.find("test") == std::string_view::npos) {
    return false;
  }
  return method == "setUp" || method == "_setup" || method == "asyncSetUp" ||
         method == "setUpClass" || method == "async_setUp" || method == "_async_setup" ||
         method == "with_context" || method == "async_with_context";
}

// Finds the method whose receiver the name refers to, searching outward from the current scope.
// The result is the method's stack index and whether another method was passed on the way. The
// innermost function-like or comprehension scope that binds the name decides, so a rebinding in a
// nested function hides the receiver.
std::optional<std::pair<size_t, bool>>
BindingsBuilder::find_receiver_method_index(NameId name) const {
  bool crossed_method = false;
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const Scope &s = scopes_.at(i);
    switch (s.kind.kind) {
    case ScopeKind::Kind::Comprehension:
    case ScopeKind::Kind::Function:
    case ScopeKind::Kind::Method: {
      bool method = s.kind.is(ScopeKind::Kind::Method);
      const StaticInfo *st = s.stat.get(name);
      bool candidate = false;
      if (st != nullptr && st->style.kind != StaticStyle::Kind::MutableCapture) {
        // A function or comprehension that binds the name itself ends the search, since a plain
        // function has no receiver.
        if (!method) return std::nullopt;
        candidate = true;
      } else if (st != nullptr && st->style.capture->kind == MutableCaptureKind::Global) {
        if (!method) return std::nullopt;
        candidate = true;
      } else if (method) {
        // This method doesn't own the name, so the search goes on outward, and a receiver found
        // further out belongs to a different method.
        crossed_method = true;
      }
      if (candidate) {
        // The name is bound in this method, so the answer is final here: either it is the receiver
        // or it is an ordinary local.
        const auto &self = s.kind.method->self_name;
        if (self && self->name == name) return std::make_pair(i, crossed_method);
        return std::nullopt;
      }
      continue;
    }
    case ScopeKind::Kind::Module:
      return std::nullopt;
    case ScopeKind::Kind::Annotation:
    case ScopeKind::Kind::Class:
    case ScopeKind::Kind::TypeAlias:
      continue;
    }
  }
  return std::nullopt;
}

// Gives the method and receiver kind for an attribute write on a bare name. It is empty when the
// object is not a name, when the name is not a receiver, or when the receiver belongs to a method
// outside the innermost one.
std::optional<MethodThatSetsAttr> BindingsBuilder::method_that_sets_attr(const py::Expr &object) {
  const auto *n = object.dyn<py::ExprName>();
  if (n == nullptr) return std::nullopt;
  auto found = find_receiver_method_index(intern(n->id));
  if (!found || found->second) return std::nullopt;
  const Scope &method_scope = scopes_.at(found->first);
  TORVANE_CHECK(method_scope.kind.is(ScopeKind::Kind::Method),
                "`find_receiver_method_index` returns the index of a method scope");
  // The nearest class below the method on the stack supplies the class name for the recognition
  // test. A method with no class around it gives no result.
  for (size_t i = found->first; i-- > 0;) {
    const Scope &s = scopes_.at(i);
    if (!s.kind.is(ScopeKind::Kind::Class)) continue;
    const ScopeMethod &m = *method_scope.kind.method;
    return MethodThatSetsAttr{
        m.name.name, is_attribute_defining_method(text(m.name.name), text(s.kind.cls->name.name)),
        m.receiver_kind};
  }
  return std::nullopt;
}

// Files an assignment through the receiver in the method that owns it, and returns whether it was
// filed. Unlike method_that_sets_attr, it accepts a receiver reached through a nested method,
// because the crossing flag is not consulted here.
bool BindingsBuilder::record_self_attr_assign_named(const py::Expr &object, IdentRef attr,
                                                    bool requires_instance_receiver,
                                                    ExprOrBinding value,
                                                    OptIdx<KeyAnnotation> annotation,
                                                    bool assigns_value) {
  const auto *n = object.dyn<py::ExprName>();
  if (n == nullptr) return false;
  auto found = find_receiver_method_index(intern(n->id));
  if (!found) return false;
  // A write inside a nested function happens when that function is called, which may be never, so
  // it is recorded as an attribute but must not mark it initialized in the method's flow.
  bool direct = true;
  for (size_t i = found->first + 1; i < scopes_.depth(); ++i) {
    if (scopes_.at(i).kind.is_function_like()) direct = false;
  }
  Scope &method_scope = scopes_.at(found->first);
  TORVANE_CHECK(method_scope.kind.is(ScopeKind::Kind::Method),
                "`find_receiver_method_index` returns the index of a method scope");
  ScopeMethod &m = *method_scope.kind.method;
  if (requires_instance_receiver && m.receiver_kind != MethodSelfKind::Instance) return false;
  if (direct && assigns_value) {
    method_scope.flow.initialization.insert(attr.name, InitializationStatus::initialized());
  }
  // Further assignments add to the first record. The range and receiver kind stay those of the
  // first one, and the first annotation seen is kept.
  if (InstanceAttribute *x = m.instance_attributes.get_mut(attr.name)) {
    x->values.push_back(value);
    if (assigns_value) x->assigns_value = true;
    if (!x->annotation) x->annotation = annotation;
  } else {
    m.instance_attributes.insert(
        attr.name,
        InstanceAttribute{{value}, annotation, attr.range, m.receiver_kind, assigns_value});
  }
  return true;
}

// Remembers names bound to the result of a call such as super().__new__(cls) inside __new__. The
// test looks at the called attribute's name alone and not at the object before it.
void BindingsBuilder::record_new_instance_name(NameId name, const py::Expr &value) {
  Scope &s = current();
  if (!s.kind.is(ScopeKind::Kind::Method) || text(s.kind.method->name.name) != "__new__") return;
  const auto *call = value.dyn<py::ExprCall>();
  if (call == nullptr) return;
  const auto *attr = call->func.dyn<py::ExprAttribute>();
  if (attr == nullptr || attr->attr.view() != "__new__") return;
  s.kind.method->new_instance_names.insert(name);
}

// Files a registration made through the receiver of the innermost function-like scope. Class and
// comprehension scopes are stepped over, but a plain nested function ends the search, even when it
// captures the receiver.
void BindingsBuilder::record_nn_module_registration(const py::Expr &receiver, NameId name,
                                                    NNModuleRegistrationKind kind, ExprRef value) {
  for (size_t i = scopes_.depth(); i-- > 0;) {
    Scope &s = scopes_.at(i);
    if (!s.kind.is_function_like()) continue;
    if (!s.kind.is(ScopeKind::Kind::Method)) return;
    ScopeMethod &m = *s.kind.method;
    const auto *n = receiver.dyn<py::ExprName>();
    if (!m.self_name || n == nullptr || intern(n->id) != m.self_name->name) return;
    // One name may be registered several times, so the entries are appended in the order of the
    // calls.
    m.nn_module_registrations.entry(name).or_insert({}).push_back(
        NNModuleRegistration{kind, value});
    return;
  }
}

// Pairs the nearest enclosing class with the method directly inside it. When methods nest without
// a class between them, the outer name overwrites the inner one as the walk goes outward.
std::optional<std::pair<IdentRef, Idx<KeyClass>>>
BindingsBuilder::current_method_and_class() const {
  std::optional<IdentRef> method;
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const Scope &s = scopes_.at(i);
    if (s.kind.is(ScopeKind::Kind::Method)) {
      method = s.kind.method->name;
    } else if (s.kind.is(ScopeKind::Kind::Class)) {
      if (method) return std::make_pair(*method, s.kind.cls->indices.class_idx);
      method = std::nullopt;
    }
  }
  return std::nullopt;
}

// True when a statement at this point runs exactly where the class body stands: no fork, loop,
// with body or finally block is open in the class scope.
bool BindingsBuilder::in_unconditional_class_body() const {
  const Scope &s = current();
  return s.kind.is(ScopeKind::Kind::Class) && s.forks.empty() && s.loops.empty() &&
         s.with_bodies.empty() && s.finally_depth == 0;
}

// The nearest scope that knows the name decides. A scope that binds it without a recorded string
// ends the search, so a local x hides an outer final x instead of borrowing its value.
std::optional<std::string> BindingsBuilder::lookup_final_string_value(NameId name) const {
  for (size_t i = scopes_.depth(); i-- > 0;) {
    const Scope &s = scopes_.at(i);
    if (const std::string *v = s.final_string_values.get(name)) return *v;
    if (s.stat.contains(name)) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<SpecialExport> BindingsBuilder::special_export_in(ModuleName module,
                                                                NameId name) const {
  return answers_.special_export(module, name, text(name));
}

// Resolves a name, or base.name, to a special export by following how the name or the base was
// bound in the flow. Without a flow entry, a bare name falls back to the builtins.
std::optional<SpecialExport>
BindingsBuilder::scopes_as_special_export(NameId name, std::optional<NameId> base) const {
  auto ask = [&](ModuleName m, NameId n) { return special_export_in(m, n); };
  auto entry_for = [&](NameId n) -> const FlowInfo * {
    for (size_t i = scopes_.depth(); i-- > 0;) {
      // The innermost flow entry wins even if it holds just a narrow. Such an entry has no value,
      // and the callers then give up instead of searching further out.
      if (const FlowInfo *e = scopes_.at(i).flow.info.get(n)) return e;
    }
    return nullptr;
  };
  if (base) {
    const FlowInfo *e = entry_for(*base);
    if (e == nullptr || !e->value) return std::nullopt;
    switch (e->style.kind) {
    case FlowStyle::Kind::MergeableImport:
      // The module stored with the import is tried first, and then the module named by the base
      // itself.
      if (auto r = ask(e->style.module(), name)) return r;
      return ask(ModuleName::from_str(text(*base)), name);
    case FlowStyle::Kind::ImportFrom:
      // For "from a import b", the base b may be the submodule a.b, so b.name is looked up in a.b.
      return ask(e->style.module().append(text(e->style.import_name())), name);
    case FlowStyle::Kind::ImportAs:
      return ask(e->style.module(), name);
    default:
      return std::nullopt;
    }
  }
  if (const FlowInfo *e = entry_for(name)) {
    if (!e->value) return std::nullopt;
    switch (e->style.kind) {
    case FlowStyle::Kind::MergeableImport:
    case FlowStyle::Kind::ImportAs:
      return ask(e->style.module(), name);
    case FlowStyle::Kind::ImportFrom:
      // The imported name is used and not the local one: after "from m import n as k", reading k
      // asks m for n.
      return ask(e->style.module(), e->style.import_name());
    default:
      // A name bound in some other way can still be special when the module being bound is the one
      // that defines it.
      return special_export_defined_by(text(name), module_name_);
    }
  }
  NameReadInfo info = definer_.look_up_name_for_read(name, 1);
  if (info.kind == NameReadInfo::Kind::Anywhere && info.builtin_module) {
    return ask(*info.builtin_module, name);
  }
  if (info.kind == NameReadInfo::Kind::ImplicitBuiltin) return ask(*info.builtin_module, name);
  return std::nullopt;
}

// Closes a class body and builds its field table. Names bound in the body come first, and then the
// attributes set in methods are added or folded into them. The order matters, because the second
// pass looks up what the first one inserted.
ClassFieldsResult BindingsBuilder::finish_class_and_get_field_definitions() {
  Scope scope = scopes_.pop();
  if (!scope.kind.is(ScopeKind::Kind::Class)) {
    TORVANE_UNREACHABLE("Expected class body scope, got {}", scope.kind.debug());
  }
  // The scope directly under the class body is closed together with it, so a class body must be
  // pushed on top of a scope of its own.
  scopes_.drop();
  ScopeClass &cls = *scope.kind.cls;
  struct MethodEntry {
    NameId attr;
    MethodThatSetsAttr method;
    MethodAttribute attribute;
  };
  std::vector<MethodEntry> entries;
  // Recognized methods are listed first. The fold below relies on it: the entry that creates a
  // field then comes from a recognized method whenever one sets the attribute.
  for (auto *source :
       {&cls.attributes_from_recognized_methods, &cls.attributes_from_other_methods}) {
    bool recognized = source == &cls.attributes_from_recognized_methods;
    for (auto &[method_name, attrs] : *source) {
      for (auto &[attr, ma] : attrs) {
        entries.push_back(MethodEntry{
            attr, MethodThatSetsAttr{method_name, recognized, ma.attribute.receiver_kind}, ma});
      }
    }
  }
  SmallSet<NameId> set_in_recognized;
  for (const MethodEntry &e : entries) {
    if (e.method.recognized_attribute_defining_method &&
        e.attribute.attribute.receiver_kind == MethodSelfKind::Instance) {
      set_in_recognized.insert(e.attr);
    }
  }
  ClassFieldsResult result;
  for (const auto &[name, info] : scope.stat.map()) {
    // A name declared global or nonlocal in the class body belongs to another scope and is no
    // field of this class.
    if (info.style.kind == StaticStyle::Kind::MutableCapture) continue;
    const FlowInfo *fi = scope.flow.info.get(name);
    // A name without a value was not defined on the flow that reaches the end of the body, or has
    // just a narrow, and gives no field.
    if (fi == nullptr || !fi->value) continue;
    ClassFieldDefinition def;
    OptIdx<KeyAnnotation> static_annotation = info.annotation();
    switch (fi->style.kind) {
    case FlowStyle::Kind::FunctionDef:
      def.kind = ClassFieldDefinition::Kind::MethodLike;
      def.definition = fi->value;
      def.has_return_annotation = fi->style.flag1;
      def.annotation = static_annotation;
      break;
    case FlowStyle::Kind::ClassDef:
      if (fi->style.flag1) {
        def.kind = ClassFieldDefinition::Kind::NestedClass;
      } else {
        def.kind = ClassFieldDefinition::Kind::DefinedWithoutAssign;
      }
      def.definition = fi->value;
      break;
    case FlowStyle::Kind::ClassField: {
      ExprRef e = fi->style.class_field_value();
      if (e == nullptr) {
        if (static_annotation) {
          def.kind = ClassFieldDefinition::Kind::DeclaredByAnnotation;
          def.annotation = static_annotation;
          def.initialized_in_recognized_method = set_in_recognized.contains(name);
          def.initialized_on_new_instance = cls.attributes_set_on_new_instance.contains(name);
        } else {
          def.kind = ClassFieldDefinition::Kind::DeclaredWithoutAnnotation;
        }
      } else {
        def.kind = ClassFieldDefinition::Kind::AssignedInBody;
        def.value = ExprOrBinding::expr(e);
        def.annotation = static_annotation;
        if (const auto *n = e->dyn<py::ExprName>()) {
          NameId alias = intern(n->id);
          // The alias holds only if the other name stands wholly before this one. With a at 10 to
          // 11 and b = a at 16, 11 is not past 16, so b is an alias of a; in b = b the ranges
          // coincide and none is recorded.
          if (const StaticInfo *other = scope.stat.get(alias);
              other && other->range.end <= info.range.start) {
            def.alias_of = alias;
          }
        }
      }
      break;
    }
    case FlowStyle::Kind::Other:
    case FlowStyle::Kind::MergeableImport:
    case FlowStyle::Kind::ImportFrom:
    case FlowStyle::Kind::ImportAs:
    case FlowStyle::Kind::PossiblyUninitialized:
    case FlowStyle::Kind::MaybeInitialized:
    case FlowStyle::Kind::Uninitialized:
    case FlowStyle::Kind::LoopRecursion:
      def.kind = ClassFieldDefinition::Kind::DefinedWithoutAssign;
      def.definition = fi->value;
      break;
    }
    InitializationStatus s;
    // This test must come before the others: a field that a recognized method fills is
    // uninitialized on the class itself, whatever its static entry says.
    if (def.kind == ClassFieldDefinition::Kind::DeclaredByAnnotation &&
        def.initialized_in_recognized_method && !def.initialized_on_new_instance) {
      s = InitializationStatus::uninitialized();
    } else if (info.definition_flag) {
      s = InitializationStatus::initialized();
    } else if (fi->style.kind == FlowStyle::Kind::MaybeInitialized) {
      s = InitializationStatus::deferred(fi->style.ids());
    } else if (fi->style.kind == FlowStyle::Kind::PossiblyUninitialized) {
      s = InitializationStatus::uninitialized();
    } else {
      s = InitializationStatus::initialized();
    }
    result.fields.insert(
        name, ClassFieldEntry{std::move(def), info.range, InitializedInClass::from_status(s)});
  }
  for (MethodEntry &e : entries) {
    const InstanceAttribute &x = e.attribute.attribute;
    if (ClassFieldEntry *f = result.fields.get_mut(e.attr)) {
      ClassFieldDefinition &d = f->definition;
      // The field was created by an earlier entry of this loop, so the two methods' findings are
      // merged.
      if (d.kind == ClassFieldDefinition::Kind::DefinedInMethod) {
        if (x.receiver_kind == MethodSelfKind::Instance) d.has_instance_write = true;
        // Annotations in two methods are both reported, the later one first in the pair, while the
        // field keeps the earlier one.
        if (x.annotation && d.annotation) {
          result.reannotations.emplace_back(e.attr, *x.annotation, *d.annotation);
        }
        // Once a recognized method has defined the field, values and annotations from other
        // methods are left out. For x set in both __init__ and run, just the values from __init__
        // remain.
        if (e.method.recognized_attribute_defining_method ||
            !d.method.recognized_attribute_defining_method) {
          d.values.insert(d.values.end(), x.values.begin(), x.values.end());
          if (!d.annotation) d.annotation = x.annotation;
          if (x.receiver_kind == MethodSelfKind::Class) d.receiver_kind = MethodSelfKind::Class;
        }
        f->initialized.or_(e.attribute.initialized);
      } else if (d.kind == ClassFieldDefinition::Kind::DeclaredByAnnotation) {
        if (x.assigns_value) d.initialized_in_method = true;
        f->initialized.or_(e.attribute.initialized);
      }
      continue;
    }
    // First sight of an attribute the body doesn't define: this entry's method, range and receiver
    // kind become the field's.
    ClassFieldDefinition d;
    d.kind = ClassFieldDefinition::Kind::DefinedInMethod;
    d.values = x.values;
    d.annotation = x.annotation;
    d.method = e.method;
    d.receiver_kind = x.receiver_kind;
    d.has_instance_write = x.receiver_kind == MethodSelfKind::Instance;
    result.fields.insert(e.attr,
                         ClassFieldEntry{std::move(d), x.range,
                                         InitializedInClass::from_status(e.attribute.initialized)});
  }
  result.nn_module_registrations = std::move(cls.nn_module_registrations);
  return result;
}

} // namespace torvane::binding
