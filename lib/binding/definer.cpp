// Defining and reading names (`Definer`): `bind_name` and its wrappers with the redefinition
// checks, `lookup_name`, the did-you-mean search, `global`/`nonlocal` declarations and
// assignment expressions in comprehensions.

#include "lib/binding/definer.h"

#include "python_model/identifier.h"
#include "util/check.h"
#include "util/suggest.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

// Turns each definition and read met during the walk into keys, flow entries and bindings.
// Wrappers first bind a key where they have something to bind, then go through `bind_name`, which
// runs the redefinition checks against the flow's previous value before replacing it. Reads try
// the open scopes, then the builtins, then names that functions define through `global`, and may
// themselves write to the flow or the module's static table. Both directions rely on the static
// names being filled before a body is walked, and on the `Anywhere` records that link late
// definitions to reads made elsewhere.
bool is_type_alias_binding(const Binding *b) {
  return b != nullptr &&
         (b->kind() == BindingKind::TypeAlias || b->kind() == BindingKind::TypeAliasRef);
}

// Kinds outside this list, `TypeAlias` for one, pass the all-caps check. With the option on, `MAX
// = 1` then `MAX = 2` is reported because the second binding is a `NameAssign` and the flow
// already holds a value.
bool caps_final_checked_kind(BindingKind k) {
  switch (k) {
  case BindingKind::MultiTargetAssign:
  case BindingKind::IterableValueLoop:
  case BindingKind::ContextValue:
  case BindingKind::UnpackedValue:
  case BindingKind::AnnotatedType:
  case BindingKind::AugAssign:
  case BindingKind::Import:
  case BindingKind::NameAssign:
  case BindingKind::ExceptionHandler:
    return true;
  default:
    return false;
  }
}

} // namespace

// The type alias and imported-final checks return after reporting, so one definition gets at most
// one error. `prev` is the flow's value from before this definition, and `new_binding` is null
// when the key has been promised but not bound yet.
void Definer::check_redefinition(NameId name, TextRange key_range, OptIdx<Key> prev,
                                 const Binding *new_binding) {
  const Binding *prev_binding = prev ? keys_.binding_at(*prev) : nullptr;
  if (prev) {
    if (is_type_alias_binding(prev_binding)) {
      errors_.add(key_range, ErrorKind::Redefinition,
                  fmt::format("Cannot redefine existing type alias `{}`", text(name)));
      return;
    }
    if (is_type_alias_binding(new_binding)) {
      errors_.add(key_range, ErrorKind::Redefinition,
                  fmt::format("Cannot redefine existing name `{}` as a type alias", text(name)));
      return;
    }
  }
  // A handler of a failed import binds the names of the import as fallbacks.
  auto is_import_fallback = [&] {
    for (const SmallSet<NameId> &names : scopes_.current().import_fallback_names) {
      if (names.contains(name)) return true;
    }
    return false;
  };
  // The fallback sets are searched only when the previous value is an import. In `try: from a
  // import X` / `except ImportError: X = None`, a name listed as a fallback skips the final check
  // altogether.
  if (prev_binding != nullptr && prev_binding->kind() == BindingKind::Import &&
      !is_import_fallback()) {
    const auto &old = prev_binding->payload<ImportBindingData>();
    bool same_import = new_binding != nullptr && new_binding->kind() == BindingKind::Import &&
                       new_binding->payload<ImportBindingData>().module == old.module &&
                       new_binding->payload<ImportBindingData>().name == old.name;
    // Importing the same name from the same module again needs no origin query. Otherwise the
    // origins are compared, so a final `X` reached through two re-exporting modules may be
    // imported from both: module and name of the origin agree even though the import statements
    // differ.
    if (!same_import) {
      ExportOrigin origin = lookup_.export_origin(old.module, text(old.name));
      if (origin.is_final) {
        bool same_origin = false;
        if (new_binding != nullptr && new_binding->kind() == BindingKind::Import) {
          const auto &nb = new_binding->payload<ImportBindingData>();
          ExportOrigin other = lookup_.export_origin(nb.module, text(nb.name));
          same_origin = other.module == origin.module && other.name == origin.name;
        }
        if (!same_origin) {
          errors_.add(
              key_range, ErrorKind::BadAssignment,
              fmt::format("Cannot assign to `{}` because it is imported as final", text(name)));
          return;
        }
      }
    }
  }
  // Names already in `final_names` are left out of this check. A null `new_binding` counts as an
  // assignment here, since its kind cannot be read.
  if (options_.treat_all_caps_as_final && is_constant_name(text(name)) &&
      !scopes_.current().final_names.contains(name) &&
      (new_binding == nullptr || caps_final_checked_kind(new_binding->kind()))) {
    // This reads the flow as it stood before the definition, which is why `bind_name` must run the
    // checks before it stores the new value; afterwards even a first assignment would look like a
    // second one.
    auto cur = scopes_.current_flow_style(name);
    if (cur && !cur->is_uninitialized_like()) {
      errors_.add(key_range, ErrorKind::BadAssignment,
                  fmt::format("Cannot assign to variable `{}` because it is marked final due to "
                              "`treat-all-caps-as-final`",
                              text(name)));
    }
  }
}

OptIdx<KeyAnnotation> Definer::bind_name(NameId name, Idx<Key> idx, FlowStyle style) {
  // An empty name defines nothing: the key keeps whatever binding the caller gave it, and no flow
  // entry or record is written.
  if (name.empty()) return {};
  Scope &s = scopes_.current();
  const Key &key = keys_.table().family<Key>().index.idx_to_key(idx);
  // `key` lives in the index, which the anywhere records below may grow.
  const bool capture_key = key.kind() == KeyKind::MutableCapture;
  // The scope's static entry, looked up once: nothing below changes the static table.
  const StaticInfo *st = s.stat.get(name);
  // Class-body definitions become class fields.
  if (s.kind.is(ScopeKind::Kind::Class) && key.kind() == KeyKind::Definition) {
    // A name the class body declares `global` or `nonlocal` belongs to another scope, so defining
    // it here creates no field of this class.
    if (st == nullptr || st->style.kind != StaticStyle::Kind::MutableCapture) {
      records_.class_field_keys.insert(idx, KeyClassField{s.kind.cls->indices.def_index, name});
    }
  }
  // The flow's entry, probed once: it gives the previous value and then takes the new one
  // (the redefinition check and the unreachable record leave the flow's table alone).
  Hashed<NameId> flow_key(name);
  FlowInfo *entry = s.flow.info.get_mut_hashed(flow_key);
  check_redefinition(name, key.range(), entry != nullptr ? entry->value : OptIdx<Key>{},
                     keys_.binding_at(idx));
  if (unreachable_branch_) records_.unreachable_definitions.insert(idx, *unreachable_branch_);
  s.flow.define_probed(entry, std::move(flow_key), idx, style, !s.loops.empty());
  // The pre-scan must have listed each name that gets bound. A missing entry means the scan and
  // the walk disagree about the body, and the code below dereferences `st`, so the process stops
  // here.
  if (st == nullptr) {
    TORVANE_FATAL("Name `{}` not found in static scope of module `{}`.", text(name),
                  module_.name.to_string());
  }
  const OptIdx<KeyAnnotation> annotation = st->annotation();
  if (st->style.kind == StaticStyle::Kind::Anywhere)
    keys_.table().record_bind_in_anywhere(name, st->range, idx);
  // An assignment through `global` to a name the module does not define defines it.
  if (st->style.kind == StaticStyle::Kind::MutableCapture &&
      st->style.capture->kind == MutableCaptureKind::Global &&
      st->style.capture->captured == nullptr && !capture_key) {
    // In `def f(): global x; x = 1` with no module-level `x`, the assignment is recorded under the
    // range `function_globals_` holds for `x`. `lookup_name` builds its `anywhere` key from that
    // same range, which is how reads elsewhere reach this value. The `global x` declaration itself
    // is excluded through `capture_key`, as it supplies no value.
    if (const TextRange *at = function_globals_.range_of(name, scopes_.module().stat)) {
      keys_.table().record_bind_in_anywhere(name, *at, idx);
    }
  }
  return annotation;
}

OptIdx<KeyAnnotation> Definer::bind_definition(IdentRef name, Binding binding, FlowStyle style) {
  if (style.kind == FlowStyle::Kind::Other) scopes_.register_variable(name);
  Idx<Key> idx = keys_.key_idx(Key::definition(name.range));
  // The binding goes in before `bind_name`, because the redefinition checks fetch it through the
  // key to recognise type aliases and repeated imports.
  keys_.insert_idx(idx, binding);
  return bind_name(name.name, idx, style);
}

// Nothing is bound to the key here, so the checks work with whatever binding it already has,
// possibly none.
OptIdx<KeyAnnotation> Definer::bind_current(IdentRef name, Idx<Key> current_idx, FlowStyle style) {
  return bind_name(name.name, current_idx, style);
}

OptIdx<KeyAnnotation> Definer::bind_current_as(IdentRef name, Idx<Key> current_idx, Binding binding,
                                               FlowStyle style) {
  keys_.insert_idx(current_idx, binding);
  return bind_name(name.name, current_idx, style);
}

// A read has side effects: it marks the name as read, may define it in the flow, and may create
// keys and builtin bindings. Use `look_up_name_for_read` to look without them.
NameLookupResult Definer::lookup_name(NameId name, uint8_t kind) {
  NameReadInfo info = look_up_name_for_read(name, kind);
  NameLookupResult r;
  switch (info.kind) {
  case NameReadInfo::Kind::Flow: {
    scopes_.mark_read(name, info.value_idx);
    if (kind <= 1 && !info.initialized.is_yes()) {
      FlowStyle style = FlowStyle::other();
      // A style that already describes some initialized state is kept, so that defining the name
      // again does not discard it; `other` replaces a missing or uninitialized-like one.
      if (auto s = scopes_.flow_style_for_name(name); s && !s->is_uninitialized_like()) style = *s;
      scopes_.define_in_current_flow(name, info.idx, style);
    }
    r.found = true;
    r.initialized = info.initialized;
    r.idx = info.idx;
    r.value_idx = info.value_idx;
    return r;
  }
  case NameReadInfo::Kind::Anywhere: {
    scopes_.mark_read(name, {});
    Idx<Key> idx = keys_.key_idx(*info.key);
    if (info.builtin_module) insert_implicit_builtin_binding(idx, *info.builtin_module, name);
    // Here `No` and `Conditionally` are tested by name, while the flow case above acts on anything
    // other than yes.
    if (kind <= 1 && (info.initialized.kind == InitializedInFlow::Kind::No ||
                      info.initialized.kind == InitializedInFlow::Kind::Conditionally)) {
      scopes_.define_in_current_flow(name, idx, FlowStyle::other());
    }
    r.found = true;
    r.initialized = info.initialized;
    r.idx = idx;
    r.in_module_scope = info.in_module_scope;
    return r;
  }
  case NameReadInfo::Kind::ImplicitBuiltin: {
    TORVANE_CHECK(scopes_.module().kind.is(ScopeKind::Kind::Module),
                  "matches!(module_scope.kind, ScopeKind::Module)");
    StaticStyle style = StaticStyle::of(StaticStyle::Kind::ImplicitBuiltin);
    style.builtin = keys_.arena().make<ModuleName>(*info.builtin_module);
    // The builtin gets an entry in the module's static table on its first read. The entry and its
    // key both use the empty range at 0, so repeated reads of one builtin from any scope share a
    // single key.
    scopes_.module().stat.upsert(name, TextRange{0, 0}, style, TextRange{0, 0}, false);
    Idx<Key> idx = keys_.key_idx(Key::import(name, TextRange{0, 0}));
    insert_implicit_builtin_binding(idx, *info.builtin_module, name);
    r.found = true;
    r.initialized = InitializedInFlow::yes();
    r.idx = idx;
    r.in_module_scope = true;
    return r;
  }
  case NameReadInfo::Kind::AnnotationScopeKey: {
    r.found = true;
    r.initialized = InitializedInFlow::yes();
    r.idx = keys_.key_idx(*info.key);
    r.is_outer_class_type_param = true;
    return r;
  }
  case NameReadInfo::Kind::NotFound:
    if (const TextRange *at = function_globals_.range_of(name, scopes_.module().stat)) {
      // Defined by a function through `global`: it may have run before this read.
      r.found = true;
      r.initialized = InitializedInFlow::yes();
      r.idx = keys_.key_idx(Key::anywhere(name, *at));
      r.in_module_scope = true;
    }
    // When nothing was found, `r.idx` still holds its default of 1, which is no answer to the
    // read; callers must test `found` first.
    return r;
  }
  return r;
}

// Collects candidates from the innermost scope outwards, then from the builtins, and lets `Search`
// choose. The shared pointers in `builtin_sets` keep the name sets alive until the best match has
// been interned.
std::optional<NameId> Definer::suggest_similar_name(NameId name) {
  std::string_view target = text(name);
  Search search(target);
  // Builtins candidate sets.
  std::vector<std::shared_ptr<const NameSet>> builtin_sets;
  // A module is never offered its own wildcard names as builtins: `builtins` gets no set,
  // `__builtins__` gets just that of `builtins`, and other modules get both where they exist.
  if (module_.name.as_str() != "builtins") {
    auto b = lookup_.get_wildcard(ModuleName::from_str("builtins"));
    if (module_.name.as_str() != "__builtins__") {
      if (auto bb = lookup_.get_wildcard(ModuleName::from_str("__builtins__"))) {
        builtin_sets.push_back(std::move(bb));
        if (b) builtin_sets.push_back(std::move(b));
      } else if (b) {
        builtin_sets.push_back(std::move(b));
      }
    } else if (b) {
      builtin_sets.push_back(std::move(b));
    }
  }
  bool barrier_seen = false;
  size_t number = 0;
  ScopeKind::Kind current_kind = scopes_.current().kind.kind;
  bool annotation_like =
      current_kind == ScopeKind::Kind::Annotation || current_kind == ScopeKind::Kind::TypeAlias;
  for (size_t i = scopes_.depth(); i-- > 0; ++number) {
    const Scope &s = scopes_.at(i);
    // Class names are visible from the class body itself (`number` 0) or from an annotation or
    // alias scope directly inside it (`number` 1). From a method body the class is at distance 1
    // without being annotation-like, so it is skipped.
    if (s.kind.is(ScopeKind::Kind::Class) && !(number == 0 || (annotation_like && number == 1))) {
      continue;
    }
    for (const auto &[cand, info] : s.stat.map()) {
      // Up to and including the first scope with a flow barrier, a name must already be in the
      // flow to be suggested. Beyond it all static names qualify, even ones defined further down.
      // The flag is therefore set after the scope's own names have been offered.
      if (!barrier_seen && !s.flow.info.contains_key(cand)) continue;
      search.offer(text(cand), number);
    }
    if (s.flow_barrier != 0) barrier_seen = true;
  }
  for (const auto &set : builtin_sets) {
    // The largest possible distance ranks builtins as further away than any open scope.
    for (const py::Name &n : *set) search.offer(n.view(), UINT64_MAX);
  }
  if (auto best = search.best()) return keys_.table().names().intern(*best);
  return std::nullopt;
}

OptIdx<KeyAnnotation> Definer::declare_mutable_capture(IdentRef name, MutableCaptureKind kind) {
  Scope &s = scopes_.current();
  bool in_module = s.kind.is(ScopeKind::Kind::Module);
  if (kind == MutableCaptureKind::Global && !in_module)
    records_.nested_global_names.insert(name.name);
  // Stays -1 when the capture succeeds; 0 to 3 select the message below. The binding starts as an
  // error `Any`, so a failed declaration still leaves the name bound.
  int code = -1;
  Binding binding = Binding::any(AnyStyle::Error);
  const StaticInfo *st = s.stat.get(name.name);
  const MutableCapture *capture =
      st != nullptr && st->style.kind == StaticStyle::Kind::MutableCapture ? st->style.capture
                                                                           : nullptr;
  // An entry in the flow means the name was bound in this scope before the declaration was
  // reached, so this is tested before looking at what the pre-scan captured.
  if (s.flow.info.contains_key(name.name)) {
    code = kind == MutableCaptureKind::Global ? 3 : 2;
  } else if (capture == nullptr) {
    code = 0;
  } else if (capture->captured == nullptr) {
    // The pre-scan sets `found_global` when a `nonlocal` search ends at the module scope or at a
    // `global` capture. With `x = 1` in the module and `nonlocal x` in a top-level function, the
    // code is 1 rather than 0.
    code = capture->found_global ? 1 : 0;
  } else if (capture->kind != kind) {
    code = 2;
  } else {
    const StaticInfo *captured = capture->captured;
    Idx<Key> idx = keys_.key_idx(captured->as_key(name.name));
    // A captured builtin may not have been read yet, so its import binding is made now; otherwise
    // the forward could point at an unbound key.
    if (captured->style.kind == StaticStyle::Kind::ImplicitBuiltin) {
      insert_implicit_builtin_binding(idx, *captured->style.builtin, name.name);
    }
    binding = Binding::forward(idx);
  }
  if (code >= 0) {
    // Silence affects the message alone: the name is still bound to the error `Any`.
    bool silent = false;
    if (kind == MutableCaptureKind::Nonlocal && in_module) silent = true;
    if (kind == MutableCaptureKind::Global && code == 0 && s.kind.is_function_like() &&
        capture != nullptr && capture->captured == nullptr && !capture->found_global &&
        capture->kind == MutableCaptureKind::Global && capture->assigned_before) {
      silent = true;
    }
    if (!silent) {
      std::string_view n = text(name.name);
      std::string message;
      switch (code) {
      case 0:
        message = fmt::format("Could not find name `{}`", n);
        break;
      case 1:
        message = fmt::format("Found `{}`, but it is coming from the global scope", n);
        break;
      case 2:
        message = fmt::format(
            "`{}` was assigned in the current scope before the nonlocal declaration", n);
        break;
      default:
        message =
            fmt::format("`{}` was assigned in the current scope before the global declaration", n);
        break;
      }
      errors_.add(name.range, ErrorKind::UnknownName, std::move(message));
    }
  }
  // Runs on success and failure alike. The `MutableCapture` kind of this key is what `bind_name`
  // tests to tell the declaration from a later assignment.
  Idx<Key> idx = keys_.key_idx(Key::mutable_capture(name.range));
  keys_.insert_idx(idx, binding);
  return bind_name(name.name, idx, FlowStyle::other());
}

// The loop starts one below the top, so the current scope is taken to be the comprehension: at
// depth 3 it visits index 1, then 0. The flow is written directly, without the checks and
// class-field record of `bind_name`, and a missing static entry is tolerated.
void Definer::bind_name_in_enclosing_non_comprehension_scope(NameId name, Idx<Key> idx) {
  for (size_t i = scopes_.depth() - 1; i-- > 0;) {
    Scope &s = scopes_.at(i);
    if (s.kind.is(ScopeKind::Kind::Comprehension)) continue;
    s.flow.define_value(name, idx, FlowStyle::other(), !s.loops.empty());
    if (const StaticInfo *st = s.stat.get(name);
        st && st->style.kind == StaticStyle::Kind::Anywhere) {
      keys_.table().record_bind_in_anywhere(name, st->range, idx);
    }
    return;
  }
  TORVANE_UNREACHABLE("the module scope encloses every comprehension");
}

NameReadInfo Definer::look_up_name_for_read(NameId name, uint8_t kind) const {
  NameReadInfo r = scopes_.look_up_name_for_read(name, kind, module_.is_stub);
  if (r.kind != NameReadInfo::Kind::NotFound) return r;
  // Builtins are consulted after the scopes, so a visible definition shadows them. Nothing is
  // registered here; `lookup_name` creates the static entry and the key.
  if (auto m = builtin_module_for_name(name)) {
    r.kind = NameReadInfo::Kind::ImplicitBuiltin;
    r.builtin_module = *m;
  }
  return r;
}

std::optional<ModuleName> Definer::builtin_module_for_name(NameId name) const {
  return answers_.builtin_module_for(keys_.table().names().name(name));
}

void Definer::insert_implicit_builtin_binding(Idx<Key> idx, ModuleName module, NameId name) {
  auto &fam = keys_.table().family<Key>();
  // The first binding wins. Several paths arrive here with the same key, and a repeated call must
  // neither replace the binding nor allocate another payload in the arena.
  if (fam.slots.get(idx.position()) != nullptr) return;
  auto *data = keys_.arena().make<ImportBindingData>(ImportBindingData{module, name, {}, {}, {}});
  keys_.table().insert_idx(idx, Binding::boxed(BindingKind::Import, data));
}

} // namespace torvane::binding
