// The driver of a module's binding (`Bindings::new_`), the static pre-scan of scopes, the
// builtins checks and the builder's error reporting.

#include "lib/binding/builder.h"
#include "lib/binding/shapes/shape_hooks.h"

#include "python_parser/ast_ops.h"
#include "types/globals.h"
#include "types/special_form.h"
#include "util/check.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::binding {

bool is_docstring_stmt(const py::Stmt &s) {
  const auto *e = s.dyn<py::StmtExpr>();
  return e != nullptr && e->value.is<py::ExprStringLiteral>();
}

BindingsBuilder::BindingsBuilder(Bindings &out, const LookupExport &lookup, SysInfo sys_info,
                                 const BindingsOptions &options)
    : out_(out), keys_(out.table_), lookup_(lookup), sys_info_(sys_info), options_(options),
      module_name_(out.module().name()), is_init_(out.module().path().is_init()),
      is_stub_(out.module().path().is_interface()),
      function_globals_(out.table_.names(), out.module().name(), out.module().path().is_init(),
                        sys_info),
      errors_(out.module(), options.error_style), scopes_(options.keep_scope_tree),
      metadata_(std::make_shared<BindingsMetadata>()),
      semantic_(scopes_, out.table_.names(), sys_info), answers_(lookup, out.module().name()),
      definer_(scopes_, keys_, errors_, options_, lookup, answers_, function_globals_,
               DefinitionRecords{out.class_field_keys_, out.unreachable_definitions_,
                                 out.nested_global_names_},
               DefinerModule{out.module().name(), out.module().path().is_interface()}) {
  if (scopes_.keeps_scope_tree()) self_attribute_assignments_.emplace();
}

void BindingsBuilder::error(TextRange range, ErrorKind kind, std::string message) {
  errors_.builder(range, kind, std::move(message)).emit();
}

std::vector<TextRange> BindingsBuilder::merge_ranges(std::vector<TextRange> ranges) {
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](TextRange a, TextRange b) { return a.start < b.start; });
  std::vector<TextRange> out;
  for (TextRange r : ranges) {
    if (!out.empty() && r.start <= out.back().end) {
      out.back().start = std::min(out.back().start, r.start);
      out.back().end = std::max(out.back().end, r.end);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// ---- Scope stack and static names

void BindingsBuilder::init_static_scope(std::span<const py::Stmt> body) {
  if (!scopes_.keeps_scope_tree()) {
    // Filled where it stands: moving a scope out and back costs more than the filling of a
    // small body.
    init_current_static(current(), body, false, true, /*scope_on_stack=*/true);
    return;
  }
  // The editor's scope tree keeps what each pop leaves.
  Scope scope = scopes_.pop();
  init_current_static(scope, body, false, true);
  scopes_.push(std::move(scope));
}

void BindingsBuilder::init_current_static(Scope &scope, std::span<const py::Stmt> body,
                                          bool top_level, bool has_enclosing, bool scope_on_stack) {
  // The enclosing scopes, without `scope` itself.
  size_t enclosing = scopes_.depth() - (scope_on_stack ? 1 : 0);
  Definitions defs = Definitions::names_of(body, module_name_, is_init_, sys_info_);
  if (top_level) defs.inject_implicit_globals();

  scope.free_names = {};
  for (const py::Name &n : defs.expression_names) {
    if (!defs.definitions.contains_key(n)) scope.free_names.insert(intern(n));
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
  scope.stat.reserve(5 * (defs.definitions.len() + star_names) / 4 + 25);

  if (top_level) scope.builtin_shadows = {};
  auto &ann_index = keys_.table().family<KeyAnnotation>().index;
  for (const auto &[name, def] : defs.definitions) {
    NameId id = intern(name);
    if (top_level) {
      if (auto m = definer_.builtin_module_for_name(id)) scope.builtin_shadows.insert(id, *m);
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
            } else if (auto m = definer_.builtin_module_for_name(id)) {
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
      NameId id = intern(n);
      if (builtins && scope.stat.contains(id)) continue;
      scope.stat.upsert(id, star.range, StaticStyle::of(StaticStyle::Kind::Import), star.range,
                        false);
    }
  }

  scope.final_names = {};
  scope.final_string_values = {};
  for (const auto &[name, fin] : defs.final_names) {
    NameId id = intern(name);
    scope.final_names.insert(id);
    if (fin.literal_text) scope.final_string_values.insert(id, *fin.literal_text);
  }
  scope.none_pair_floor =
      defs.last_class_or_finally_range ? defs.last_class_or_finally_range->end : 0;
  scope.flow.info.reserve(scope.stat.len());
}

void BindingsBuilder::check_builtin_module(ModuleName module, bool optional) {
  if (auto err = lookup_.module_exists(module)) {
    if (!optional) errors_.internal_error(TextRange{0, 0}, err->first_line());
    return;
  }
  (void)lookup_.get_wildcard(module);
}

// ---- The driver

void BindingsBuilder::bind_implicit_names() {
  const Scope &module_scope = current();
  TORVANE_CHECK(module_scope.kind.is(ScopeKind::Kind::Module),
                "matches!(module_scope.scope.kind, ScopeKind::Module)");
  std::vector<std::pair<NameId, ModuleName>> shadows;
  for (const auto &[name, m] : module_scope.builtin_shadows) shadows.emplace_back(name, m);
  for (const auto &[name, m] : shadows) {
    Idx<Key> idx = keys_.key_idx(Key::import(name, TextRange{0, 0}));
    definer_.insert_implicit_builtin_binding(idx, m, name);
    definer_.bind_name(name, idx, FlowStyle::import_from(keys_.arena().make<ModuleName>(m), name));
  }
  for (uint8_t i = 0; i < IMPLICIT_GLOBALS.size(); ++i) {
    NameId name = intern(IMPLICIT_GLOBALS[i].name);
    Idx<Key> idx = keys_.key_idx(Key::implicit_global(name));
    keys_.insert_idx(idx, Binding::global(i));
    definer_.bind_name(name, idx, FlowStyle::other());
  }
  NameId doc = intern("__doc__");
  Idx<Key> idx = keys_.key_idx(Key::implicit_global(doc));
  keys_.insert_idx(idx, Binding::global(module_has_docstring_ ? 11 : 12));
  definer_.bind_name(doc, idx, FlowStyle::other());
}

void BindingsBuilder::run(py::ModModule &module, const ExportsView &exports) {
  std::span<const py::Stmt> body = module.body.span();
  function_globals_.set_module(body, out_.module().contents());
  module_has_docstring_ = !body.empty() && is_docstring_stmt(body.front());
  {
    PytestAliases aliases = PytestAliases::from_stmts(body);
    if (!aliases.pytest_aliases.empty() || !aliases.fixture_aliases.empty())
      out_.pytest_ = PytestBindingInfo{std::move(aliases), {}};
  }

  // Shape comments: the directive must come before the first real statement.
  TextSize gate = static_cast<TextSize>(out_.module().contents().size());
  for (const py::Stmt &s : body) {
    if (&s == &body.front() && is_docstring_stmt(s)) continue;
    gate = s.range().start;
    break;
  }
  // Only a text that holds the directive pays for the comment table.
  std::string_view head = std::string_view(out_.module().contents()).substr(0, gate);
  bool may_enable = head.find("enable-shape-type-comments") != std::string_view::npos;
  for (const auto &[line, comment] :
       may_enable ? out_.module().ignore().comments() : SmallMap<LineNumber, Comment>()) {
    if (comment.range.start >= gate) break;
    std::string_view t = out_.module().code_at(comment.range);
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    if (t == "enable-shape-type-comments") {
      read_shape_comments(*this, module);
      break;
    }
  }

  ScopeKind module_kind;
  module_kind.kind = ScopeKind::Kind::Module;
  Scope module_scope = Scope::make(std::move(module_kind), module.range, 0);
  init_current_static(module_scope, body, true, false);
  scopes_.push(std::move(module_scope));

  if (module_name_.as_str() != "builtins") {
    check_builtin_module(ModuleName::from_str("builtins"), false);
    if (module_name_.as_str() != "__builtins__") {
      check_builtin_module(ModuleName::from_str("__builtins__"), true);
    }
  }
  bind_implicit_names();
  stmts(module.body, NestingContext::toplevel());
  TORVANE_CHECK(current().loops.empty(), "no loop is open after the walk");
  finish_module(exports);
}

std::shared_ptr<const Bindings>
Bindings::new_(std::unique_ptr<py::Parsed> ast, Module module_info,
               error::ModuleDiagnostics parse_errors,
               std::shared_ptr<const error::ModuleRanges> module_ranges, const ExportsView &exports,
               const LookupExport &lookup, SysInfo sys_info, const BindingsOptions &options) {
  std::shared_ptr<Bindings> out(new Bindings(std::move(module_info)));
  out->unset_nodes_ = UnsetNodes(&out->table_.arena());
  out->sys_info_ = sys_info;
  out->parse_errors_ = std::move(parse_errors);
  out->module_ranges_ = std::move(module_ranges);
  out->ast_ = std::move(ast);
  {
    BindingsBuilder builder(*out, lookup, sys_info, options);
    builder.run(out->ast_->module, exports);
  }
  return out;
}

} // namespace torvane::binding
