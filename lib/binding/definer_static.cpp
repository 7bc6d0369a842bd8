// The static pre-scan (`Definer::init_current_static`): before a scope's body is walked, the
// names it defines, how each is defined (once, anywhere, a `global` or `nonlocal` capture, an
// annotated assignment, ...), its star imports, finals and the names it reads without defining.

#include "lib/binding/definer.h"
#include "lib/export/definitions.h"

#include <memory>
#include <optional>
#include <vector>

namespace torvane::binding {

void Definer::init_static_scope(std::span<const py::Stmt> body, bool free_names) {
  if (!scopes_.keeps_scope_tree()) {
    // Filled where it stands: moving a scope out and back costs more than the filling of a
    // small body.
    init_current_static(scopes_.current(), body, false, true, /*scope_on_stack=*/true, free_names);
    return;
  }
  // The editor's scope tree keeps what each pop leaves.
  Scope scope = scopes_.pop();
  init_current_static(scope, body, false, true, false, free_names);
  scopes_.push(std::move(scope));
}

void Definer::init_current_static(Scope &scope, std::span<const py::Stmt> body, bool top_level,
                                  bool has_enclosing, bool scope_on_stack, bool free_names,
                                  const Definitions *summary) {
  // The enclosing scopes, without `scope` itself.
  size_t enclosing = scopes_.depth() - (scope_on_stack ? 1 : 0);
  std::optional<Definitions> built;
  if (summary == nullptr) {
    built.emplace(
        free_names
            ? Definitions::names_of(body, module_.name, module_.is_init, module_.sys_info)
            : Definitions::bound_names_of(body, module_.name, module_.is_init, module_.sys_info));
    if (top_level) built->inject_implicit_globals();
  }
  const Definitions &defs = summary != nullptr ? *summary : *built;

  scope.free_names = {};
  if (free_names) {
    for (const py::Name &n : defs.expression_names) {
      if (!defs.definitions.contains_key(n))
        scope.free_names.insert(keys_.table().names().intern(n));
    }
  }

  struct StarImport {
    ModuleName module;
    TextRange range;
    std::shared_ptr<const NameSet> names;
  };
  std::vector<StarImport> stars;
  size_t star_names = 0;
  for (const auto &[m, range] : defs.star_imports) {
    if (auto names = lookup_.get_wildcard(m)) {
      star_names += names->len();
      stars.push_back(StarImport{m, range, std::move(names)});
    }
  }
  // Room for what the scan upserts and no more: a request past the small size builds a hash
  // index, which the many scopes that define a few names do without (they are scanned).
  scope.stat.reserve(defs.definitions.len() + star_names);

  if (top_level) scope.builtin_shadows = {};
  auto &ann_index = keys_.table().family<KeyAnnotation>().index;
  for (const auto &[name, def] : defs.definitions) {
    NameId id = keys_.table().names().intern(name);
    if (top_level) {
      if (auto m = builtin_module_for_name(id)) scope.builtin_shadows.insert(id, *m);
    }
    StaticStyle style;
    using DK = DefinitionStyleKind;
    const auto &def_style = def.style; // a structured binding cannot be captured everywhere
    auto annotation_key = [&]() -> OptIdx<KeyAnnotation> {
      if (def_style.kind != DK::AnnotatedAssignment) return {};
      return ann_index.insert(KeyAnnotation::annotation(def_style.target_range));
    };
    if (def.redefined) {
      style = StaticStyle::anywhere(annotation_key());
    } else {
      switch (def.style.kind) {
      case DK::ScopeDeclaration: {
        auto *capture = keys_.arena().make<MutableCapture>();
        capture->kind = def.style.scope == ScopeDeclarationKind::GlobalStatement
                            ? MutableCaptureKind::Global
                            : MutableCaptureKind::Nonlocal;
        capture->assigned_before = def.assigned_before;
        if (has_enclosing) {
          if (capture->kind == MutableCaptureKind::Global) {
            const Scope &module_scope = scopes_.module();
            if (const StaticInfo *e = module_scope.stat.get(id)) {
              capture->captured = keys_.arena().make<StaticInfo>(*e);
            } else if (auto m = builtin_module_for_name(id)) {
              StaticInfo info;
              info.style = StaticStyle::of(StaticStyle::Kind::ImplicitBuiltin);
              info.style.builtin = keys_.arena().make<ModuleName>(*m);
              capture->captured = keys_.arena().make<StaticInfo>(info);
            }
          } else {
            for (size_t i = enclosing; i-- > 0;) {
              const Scope &s = scopes_.at(i);
              if (s.kind.is(ScopeKind::Kind::Class)) continue;
              const StaticInfo *e = s.stat.get(id);
              if (e == nullptr) continue;
              if (e->style.kind == StaticStyle::Kind::MutableCapture) {
                const MutableCapture *c = e->style.capture;
                if (c->kind == MutableCaptureKind::Global) {
                  capture->found_global = true;
                } else {
                  capture->captured = c->captured;
                  capture->found_global = c->found_global;
                }
              } else if (s.kind.is(ScopeKind::Kind::Module)) {
                capture->found_global = true;
              } else {
                capture->captured = keys_.arena().make<StaticInfo>(*e);
              }
              break;
            }
          }
        }
        style = StaticStyle::of(StaticStyle::Kind::MutableCapture);
        style.capture = capture;
        break;
      }
      case DK::AnnotatedAssignment:
        style = StaticStyle::single_def(annotation_key());
        break;
      case DK::ModuleGlobal:
        style = StaticStyle::of(StaticStyle::Kind::ImplicitGlobal);
        break;
      case DK::DottedModuleImport:
        style = StaticStyle::of(StaticStyle::Kind::Import);
        break;
      case DK::Deletion:
        style = StaticStyle::of(StaticStyle::Kind::Delete);
        break;
      case DK::LocalDefinition:
      case DK::AliasedImport:
      case DK::SelfNamedImport:
      case DK::FromImport:
      case DK::UnresolvedRelativeImport:
        style = StaticStyle::single_def({});
        break;
      }
    }
    scope.stat.upsert(id, def.range, style, def.last_range, def.is_def_or_class);
  }

  for (const StarImport &star : stars) {
    bool builtins = star.module.as_str() == "builtins" || star.module.as_str() == "__builtins__";
    for (const py::Name &n : *star.names) {
      NameId id = keys_.table().names().intern(n);
      if (builtins && scope.stat.contains(id)) continue;
      // Until the star import runs, the name still reads as the builtin it shadows.
      if (top_level && !scope.builtin_shadows.contains_key(id)) {
        if (auto m = builtin_module_for_name(id)) scope.builtin_shadows.insert(id, *m);
      }
      scope.stat.upsert(id, star.range, StaticStyle::of(StaticStyle::Kind::Import), star.range,
                        false);
    }
  }

  // A child a package's `__init__` loads by a `from` import is bound by the import, unless the
  // module binds the name otherwise.
  if (top_level && module_.is_init) {
    for (const auto &[n, range] : defs.from_imported_submodules) {
      NameId id = keys_.table().names().intern(n);
      if (scope.stat.contains(id)) continue;
      scope.stat.upsert(id, range, StaticStyle::of(StaticStyle::Kind::Import), range, false);
    }
  }

  scope.final_names = {};
  scope.final_string_values = {};
  for (const auto &[name, fin] : defs.final_names) {
    NameId id = keys_.table().names().intern(name);
    scope.final_names.insert(id);
    if (fin.literal_text) scope.final_string_values.insert(id, *fin.literal_text);
  }
  scope.none_pair_floor =
      defs.last_class_or_finally_range ? defs.last_class_or_finally_range->end : 0;
  scope.flow.info.reserve(scope.stat.len());
}

} // namespace torvane::binding
