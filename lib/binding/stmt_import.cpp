// `import` and `from ... import` statements, and loader calls that stand for imports.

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

// ---- Imports

void BindingsBuilder::record_imported_module(ModuleName m) {
  // Keeps the order of first appearance, with each module listed once.
  std::vector<ModuleName> &seen = out_.imported_modules_;
  if (std::find(seen.begin(), seen.end(), m) == seen.end()) seen.push_back(m);
}

void BindingsBuilder::import_stmt(py::StmtImport &s) {
  for (py::Alias &alias : s.names) {
    ModuleName n = ModuleName::from_str(alias.name.view());
    record_imported_module(n);
    bool dotted = alias.name.view().find('.') != std::string_view::npos;
    // Without `as`, `import a.b.c` binds only `a`, at the range of the whole dotted name.
    IdentRef bound = alias.asname ? ident(*alias.asname)
                                  : IdentRef{intern(n.first_component()), alias.name.range};
    // An empty result means that a failed import is not reported. That covers the two special
    // suffixes and flow that is terminated but still reachable, the state if_stmt and while_stmt
    // leave after an environment-dependent exit.
    auto diagnostic = [&](TextRange range) -> std::optional<ModuleDiagnostic> {
      std::string_view t = n.as_str();
      if (t.ends_with(".__files__") || t.ends_with(".__recursefiles__")) return std::nullopt;
      const Flow &f = current().flow;
      if (f.has_terminated && !f.is_unreachable) return std::nullopt;
      return ModuleDiagnostic{range, scopes_.import_is_optional(bound.name),
                              type_checking_depth_ > 0};
    };
    if (alias.asname) {
      IdentRef a = bound;
      // `import a as a` passes true and `import a as b` false; by typing convention the repeated
      // name marks a deliberate re-export.
      scopes_.register_import_internal(a, alias.asname->view() == alias.name.view());
      OptIdx<Key> prev =
          dotted ? OptIdx<Key>() : scopes_.existing_module_import_at(intern(n.first_component()));
      // With `as`, the name stands for the submodule itself, so the path holds all components:
      // `import a.b as x` gives `a`, `b`. The plain form below stores just the first, since there
      // the bound name is the top package.
      std::vector<NameId> path;
      for (std::string_view c : n.components()) path.push_back(intern(c));
      auto *data = keys_.arena().make<ModuleBindingData>(
          ModuleBindingData{n, keys_.list(std::move(path)), prev, diagnostic(alias.range)});
      definer_.bind_definition(
          a, Binding::boxed(BindingKind::Module, data),
          FlowStyle::module_style(FlowStyle::Kind::ImportAs, keys_.arena().make<ModuleName>(n)));
      continue;
    }
    ModuleName first = ModuleName::from_str(n.first_component());
    NameId f = intern(n.first_component());
    if (dotted) {
      // After `import a as x`, a later `import a.b` also makes `x.b` available, because `x` and
      // `a` are the same module object. Each such alias is bound again, linked to its earlier
      // binding. No diagnostic is attached, as the main binding below carries the one for this
      // import.
      for (auto [x, idx] : scopes_.module_aliases_at(first)) {
        auto *data = keys_.arena().make<ModuleBindingData>(
            ModuleBindingData{n, keys_.list(std::vector<NameId>{f}), idx, std::nullopt});
        Idx<Key> k = keys_.key_idx(Key::module_alias(x, alias.name.range));
        if (keys_.binding_at(k) == nullptr)
          keys_.insert_idx(k, Binding::boxed(BindingKind::Module, data));
        definer_.bind_name(x, k,
                           FlowStyle::module_style(FlowStyle::Kind::ImportAs,
                                                   keys_.arena().make<ModuleName>(first)));
      }
    }
    // Must be looked up before `f` is bound again, or the binding would find itself. The link lets
    // imports add up: after `import a.b` and `import a.c`, the second binding for `a` leads back
    // to the first.
    OptIdx<Key> prev = scopes_.existing_module_import_at(f);
    auto *data = keys_.arena().make<ModuleBindingData>(
        ModuleBindingData{n, keys_.list(std::vector<NameId>{f}), prev, diagnostic(alias.range)});
    Idx<Key> k = keys_.key_idx(Key::import(f, alias.name.range));
    if (keys_.binding_at(k) == nullptr)
      keys_.insert_idx(k, Binding::boxed(BindingKind::Module, data));
    scopes_.register_import_internal(IdentRef{f, alias.name.range}, false);
    definer_.bind_name(f, k,
                       FlowStyle::module_style(FlowStyle::Kind::MergeableImport,
                                               keys_.arena().make<ModuleName>(n)));
  }
}

void BindingsBuilder::bind_loaded_submodule(ModuleName m, const py::StmtImportFrom &s) {
  // Importing a submodule sets it as an attribute of its package, so `from .child import x` in the
  // package's own file also defines `child`. This applies at module level only; `from . import x`
  // names no module here and is left out.
  if (!is_init_ || !s.module || !current().kind.is(ScopeKind::Kind::Module)) return;
  std::optional<std::string_view> child = implicitly_imported_submodule(module_name_, m);
  if (!child) return;
  // The static pre-scan made the entry for the first import of the child that nothing else
  // binds; later imports load the same module again.
  NameId id = intern(*child);
  // Comparing ranges singles out the one statement the static entry was made for. If something
  // else binds the name, or an earlier import owns the entry, nothing is done.
  const StaticInfo *st = current().stat.get(id);
  if (st == nullptr || st->style.kind != StaticStyle::Kind::Import ||
      st->range != s.module->range) {
    return;
  }
  const ModuleName sub = module_name_.append(*child);
  std::vector<NameId> path;
  for (std::string_view c : sub.components()) path.push_back(intern(c));
  // Without a diagnostic, since import_from_stmt attaches one to its own module binding for the
  // same statement.
  auto *data = keys_.arena().make<ModuleBindingData>(
      ModuleBindingData{sub, keys_.list(std::move(path)), {}, std::nullopt});
  Idx<Key> k = keys_.key_idx(Key::import(id, s.module->range));
  if (keys_.binding_at(k) == nullptr)
    keys_.insert_idx(k, Binding::boxed(BindingKind::Module, data));
  scopes_.register_import_internal(IdentRef{id, s.module->range}, true);
  definer_.bind_name(id, k, FlowStyle::other());
}

void BindingsBuilder::import_from_stmt(py::StmtImportFrom &s) {
  std::optional<std::string_view> suffix;
  if (s.module) suffix = s.module->view();
  // Empty when a relative import cannot be resolved to a module name.
  std::optional<ModuleName> m =
      ModuleName::new_maybe_relative(module_name_, is_init_, s.level, suffix);
  if (!m) {
    errors_.add(s.range, ErrorKind::MissingImport,
                fmt::format("Could not resolve relative import `{}`", std::string(s.level, '.')));
    // The names are still bound, to an error value, so that later uses do not count as undefined.
    // A star has no known names to bind, and an empty identifier is skipped.
    for (py::Alias &alias : s.names) {
      if (alias.name.view() == "*") continue;
      IdentRef b = ident(alias.asname ? *alias.asname : alias.name);
      if (b.name.empty()) continue;
      definer_.bind_definition(b, Binding::any(AnyStyle::Error), FlowStyle::other());
    }
    return;
  }
  record_imported_module(*m);
  // Comes before the imported names are bound, so after `from .foo import foo` the name `foo`
  // means the imported object and not the submodule.
  bind_loaded_submodule(*m, s);
  // A star import counts too: its `*` has no fallback, so a star import from a missing module
  // is reported.
  bool optional = true;
  // The statement is optional only if all its names are: a single name without a fallback makes a
  // missing module worth reporting.
  for (py::Alias &alias : s.names) {
    const py::Identifier &b = alias.asname ? *alias.asname : alias.name;
    if (!scopes_.import_is_optional(intern(b.id))) {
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
    // This binding carries the diagnostic for the whole statement. It has a key but is not bound
    // to a name in the flow, as `from a.b import c` does not define `a`.
    std::vector<NameId> path;
    for (std::string_view c : m->components()) path.push_back(intern(c));
    auto *data = keys_.arena().make<ModuleBindingData>(
        ModuleBindingData{*m, keys_.list(std::move(path)), {}, stmt_diag});
    Idx<Key> k = keys_.key_idx(Key::import(intern(m->first_component()), s.range));
    if (keys_.binding_at(k) == nullptr)
      keys_.insert_idx(k, Binding::boxed(BindingKind::Module, data));
  }
  const ModuleName *module = keys_.arena().make<ModuleName>(*m);
  // module_exists returns a value when the lookup fails, so has_value() here means that the module
  // was not found.
  const bool unseen_module =
      current().import_errors_handled > 0 && lookup_.module_exists(*m).has_value();
  for (py::Alias &alias : s.names) {
    if (alias.name.view() == "*") {
      auto names = lookup_.get_wildcard(*m);
      // With no list of names the star binds nothing; the statement's own binding already holds
      // the diagnostic.
      if (!names) continue;
      for (const py::Name &x : *names) {
        NameId id = intern(x);
        // Round a cycle of star imports a module offers names it has from this one; taking
        // such a name back would make it stand for itself, so what this module bound stays.
        if (std::optional<FlowStyle> bound = scopes_.current_flow_style(id);
            bound && !bound->is_uninitialized_like() &&
            lookup_.reexport_passes(*m, x.view(), module_name_)) {
          continue;
        }
        // Names from one star share its range, so the name is what tells their keys apart.
        Idx<Key> k = keys_.key_idx(Key::import(id, alias.range));
        Binding b;
        if (lookup_.export_exists(*m, x.view())) {
          b = Binding::boxed(BindingKind::Import, keys_.arena().make<ImportBindingData>(
                                                      ImportBindingData{*m, id, {}, {}, {}}));
        } else {
          // A module may list a name in `__all__` that it does not define. Such a name is bound to
          // an error value after the report, and it is bound even if the report is withheld.
          b = Binding::any(AnyStyle::Error);
          if (!terminated_reachable) {
            errors_.add(alias.range, ErrorKind::MissingModuleAttribute,
                        fmt::format("Could not import `{}` from `{}`", x.view(), m->to_string()));
          }
        }
        keys_.insert_idx(k, b);
        scopes_.register_import_internal(IdentRef{id, alias.range}, true);
        definer_.bind_name(id, k, FlowStyle::import_from(module, id));
      }
      continue;
    }
    IdentRef x = ident(alias.name);
    IdentRef bound = alias.asname ? ident(*alias.asname) : x;
    ImportBindingData data{*m, x.name, {}, alias.range, {}};
    // Whether the name exists is not looked up in this branch, so the diagnostic and the flow
    // state are stored with the binding for whoever resolves it.
    data.fallback =
        ImportFallback{ModuleDiagnostic{alias.range, scopes_.import_is_optional(bound.name),
                                        type_checking_depth_ > 0},
                       terminated_reachable};
    if (alias.asname) data.original_name_range = alias.name.range;
    if (m->as_str() == "__future__") {
      scopes_.register_import_internal(bound, true);
      // Compares the original name, so an alias makes no difference; the setting is taken only
      // from a module-level import.
      if (x.name == intern("annotations") && current().kind.is(ScopeKind::Kind::Module)) {
        current().future_annotations = true;
      }
    } else {
      scopes_.register_import_internal(bound, alias.asname && alias.asname->id == alias.name.id);
    }
    if (bound.name.empty()) continue;
    // A copy, because bind_definition replaces the flow entry that the pointer refers to.
    std::optional<FlowInfo> before;
    if (unseen_module) {
      if (const FlowInfo *f = current().flow.info.get(bound.name)) before = *f;
    }
    definer_.bind_definition(
        bound,
        Binding::boxed(BindingKind::Import, keys_.arena().make<ImportBindingData>(std::move(data))),
        FlowStyle::import_from(module, x.name));
    if (before) keep_definition_past_unseen_import(bound.name, *before);
  }
}

// An import, where a handler catches its failure, from a module that cannot be found is an
// optional replacement the checker cannot see (a compiled version of a pure-Python class): a
// class or function the name had before stays its value, for later reads, nested scopes and
// importers alike.
void BindingsBuilder::keep_definition_past_unseen_import(NameId name, const FlowInfo &before) {
  // Other kinds of earlier binding, such as a plain assignment, are not kept; for those the import
  // stays the current value.
  const bool definition = (before.style.kind == FlowStyle::Kind::ClassDef && before.style.flag1) ||
                          before.style.kind == FlowStyle::Kind::FunctionDef;
  const FlowInfo *now = current().flow.info.get(name);
  if (!definition || !before.value || now == nullptr || !now->value) return;
  // A name with this static style also has a record of its bindings across the scope. The import's
  // entry there is withdrawn first, while `now` still points at its value, since the next step
  // overwrites the flow entry.
  const StaticInfo *st = current().stat.get(name);
  if (st != nullptr && st->style.kind == StaticStyle::Kind::Anywhere) {
    keys_.table().forget_bind_in_anywhere(name, st->range, *now->value);
  }
  scopes_.define_in_current_flow(name, *before.value, before.style);
}

// ---- Loader calls that stand for imports

void BindingsBuilder::handle_special_import_call(TextRange callee, std::span<py::Expr> args) {
  // All arguments are bound first, so names used in them are resolved even if the call turns out
  // not to name a module.
  for (py::Expr &a : args) {
    Usage u = Usage::narrowing();
    ensure_expr(a, u);
  }
  // Callers must pass at least one argument. A path that is not a string literal gives no module
  // to look up, so the call binds nothing.
  const auto *path = args[0].dyn<py::ExprStringLiteral>();
  if (path == nullptr) return;
  ModuleName m = special_import_module(path->to_str());
  // Inverted on purpose: a returned value stands for a failed lookup.
  bool exists = !lookup_.module_exists(m).has_value();
  const ModuleName *module = keys_.arena().make<ModuleName>(m);
  SpecialImportForm form = special_import_form(std::span<const py::Expr>(args.data(), args.size()));
  switch (form.kind) {
  case SpecialImportFormKind::WholeModule: {
    // A missing module offers no names, so nothing is bound, and no error is added here.
    if (!exists) return;
    auto names = lookup_.get_wildcard(m);
    if (!names) return;
    for (const py::Name &x : *names) {
      NameId id = intern(x);
      // The names do not appear in the source, so their keys use the range of the callee. A listed
      // name that is not exported becomes an error value without a report, unlike in a star
      // import.
      Idx<Key> k = keys_.key_idx(Key::import(id, callee));
      Binding b = Binding::any(AnyStyle::Error);
      if (lookup_.export_exists(m, x.view())) {
        b = Binding::boxed(BindingKind::Import, keys_.arena().make<ImportBindingData>(
                                                    ImportBindingData{m, id, {}, {}, {}}));
      }
      if (keys_.binding_at(k) == nullptr) keys_.insert_idx(k, b);
      scopes_.register_import_internal(IdentRef{id, callee}, true);
      definer_.bind_name(id, k, FlowStyle::import_from(module, id));
    }
    return;
  }
  case SpecialImportFormKind::AliasName: {
    IdentRef alias{intern(form.alias), callee};
    // The alias is bound even when the module is missing, as an implicit `Any`, so later uses of
    // it still find a definition.
    Binding b = Binding::any(AnyStyle::Implicit);
    if (exists) {
      std::vector<NameId> path_ids;
      for (std::string_view c : m.components()) path_ids.push_back(intern(c));
      b = Binding::boxed(BindingKind::Module,
                         keys_.arena().make<ModuleBindingData>(
                             ModuleBindingData{m, keys_.list(std::move(path_ids)), {}, {}}));
    }
    scopes_.register_import_internal(alias, false);
    definer_.bind_definition(alias, b, FlowStyle::other());
    return;
  }
  case SpecialImportFormKind::NameList: {
    const Flow &flow = current().flow;
    bool terminated_reachable = flow.has_terminated && !flow.is_unreachable;
    for (const SpecialImportName &n : form.names) {
      IdentRef name{intern(n.name), n.range};
      Binding b = Binding::any(AnyStyle::Implicit);
      // With the module present, a missing name is left to the stored fallback diagnostic. With
      // the module absent, each name is an implicit `Any` and no diagnostic is stored.
      if (exists) {
        ImportBindingData data{m, name.name, {}, n.range, {}};
        data.fallback =
            ImportFallback{ModuleDiagnostic{n.range, scopes_.import_is_optional(name.name),
                                            type_checking_depth_ > 0},
                           terminated_reachable};
        b = Binding::boxed(BindingKind::Import,
                           keys_.arena().make<ImportBindingData>(std::move(data)));
      }
      scopes_.register_import_internal(name, false);
      definer_.bind_definition(name, b, FlowStyle::import_from(module, name.name));
    }
    return;
  }
  }
}

} // namespace torvane::binding
