// Moves between modules and to module level: a top-level member moved to a sibling module or
// to a new module named after it (its imports rewritten in the source and in every module that
// imports it from there), and a nested function or a method made top-level in the same module
// or moved to a sibling. Targets and importers are read from their text when the transaction
// holds them without a syntax tree (the editor's indexed project modules).

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/ast.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace torvane::quick_fixes {

namespace {

struct Target {
  Handle handle;
  Module module;
  std::shared_ptr<const py::Parsed> ast;
};

struct MoveModuleMemberContext {
  std::string name;
  std::string text;
  Module module;
  std::shared_ptr<const py::Parsed> ast;
  TextRange removal;
};

std::optional<std::vector<Target>> sibling_module_targets(Transaction &t, const Handle &handle) {
  std::vector<std::string_view> own = handle.module().components();
  size_t k = own.size();
  std::vector<Target> out;
  for (const ModuleName &name : t.modules()) {
    if (name == handle.module() || name.as_str() == "builtins") continue;
    std::vector<std::string_view> c = name.components();
    bool accept = false;
    if (k > 1) {
      bool prefix = c.size() >= k - 1 && std::equal(own.begin(), own.begin() + (k - 1), c.begin());
      accept = prefix && (c.size() == k || c.size() == k - 1);
    } else {
      accept = c.size() == 1;
    }
    if (!accept) continue;
    auto found = t.import_handle(handle, name);
    const Handle *h = found.finding();
    if (!h) continue;
    ModulePathKind kind = h->path().kind();
    if (kind != ModulePathKind::FileSystem && kind != ModulePathKind::Memory) continue;
    if (h->path() == handle.path()) continue;
    std::optional<LoadedModule> lm = load_module_or_parse(t, *h);
    if (!lm) continue;
    out.push_back(Target{*h, lm->module, lm->ast});
  }
  if (out.empty()) return std::nullopt;
  std::sort(out.begin(), out.end(), [](const Target &a, const Target &b) {
    return a.handle.module().as_str() < b.handle.module().as_str();
  });
  return out;
}

std::optional<MoveModuleMemberContext> module_member_move_context(const LoadedModule &m,
                                                                  TextRange range) {
  uint32_t anchor = selection_anchor(m.text(), range.start, range.end);
  for (const py::Stmt &s : m.body()) {
    if (!(s.range().start <= anchor && anchor < s.range().end)) continue;
    switch (s.kind()) {
    case py::StmtKind::FunctionDef:
    case py::StmtKind::ClassDef:
    case py::StmtKind::Assign:
    case py::StmtKind::AnnAssign:
      break;
    default:
      return std::nullopt;
    }
    std::optional<std::string> name = member_name_from_stmt(s);
    if (!name) return std::nullopt;
    std::string indent = line_indent_and_start(m.text(), s.range().start).first;
    return MoveModuleMemberContext{*name, reindent_statement(m.text(), s.range(), indent, ""),
                                   m.module, m.ast,
                                   statement_removal_range_from_range(m.text(), s.range())};
  }
  return std::nullopt;
}

std::optional<TextEdit> build_import_edit(Transaction &t, const Module &source,
                                          const py::ModModule &ast, std::string_view name,
                                          const Handle &target, ide::ImportFormat format) {
  if (has_existing_from_import(ast.body, target.module().as_str(), name)) return std::nullopt;
  ModuleName written =
      ide::import_module_name(t.state().config_finder(), source.path(), target, format);
  ide::ImportEdit e = ide::insert_from_import_edit(ast, written, name);
  if (e.insert_text.empty()) return std::nullopt;
  return TextEdit{source, e.range, e.insert_text};
}

class ImportFromCollector : public py::Visitor {
public:
  std::vector<const py::StmtImportFrom *> found;
  void visit_stmt(const py::Stmt &s) override {
    if (auto *f = s.dyn<py::StmtImportFrom>()) {
      found.push_back(f);
      return;
    }
    walk_stmt(s);
  }
  void visit_expr(const py::Expr &) override {}
};

// The modules that may import the member from the source: its transitive dependents, read
// from their text (the editor holds most of them only indexed). A module whose text does not
// name the member cannot import it and is not parsed. Computed once for every target.
std::optional<std::vector<LoadedModule>> member_importers(Transaction &t, const Handle &source,
                                                          const MoveModuleMemberContext &ctx) {
  std::optional<std::vector<Handle>> rdeps =
      ide::compute_transitive_rdeps_for_definition_impl(t, source.sys_info(), ctx.module);
  if (!rdeps) return std::nullopt;
  std::vector<LoadedModule> out;
  for (const Handle &dep : *rdeps) {
    if (dep.path().as_path() == source.path().as_path()) continue;
    std::shared_ptr<const Load> load = t.get_load(dep);
    if (!load || load->module.contents().find(ctx.name) == std::string::npos) continue;
    if (std::optional<LoadedModule> dm = load_module_or_parse(t, dep)) out.push_back(*dm);
  }
  return out;
}

std::vector<TextEdit> build_module_member_move_edits(Transaction &t, const Handle &source,
                                                     const MoveModuleMemberContext &ctx,
                                                     const Handle &target, ide::ImportFormat format,
                                                     const std::vector<LoadedModule> &importers) {
  std::vector<TextEdit> out;
  std::optional<TextEdit> import =
      build_import_edit(t, ctx.module, ctx.ast->module, ctx.name, target, format);
  TextEdit removal{ctx.module, ctx.removal, ""};
  if (import && import->range.start == ctx.removal.start) {
    removal.text = import->text;
    import.reset();
  }
  out.push_back(removal);
  if (import) out.push_back(*import);
  for (const LoadedModule &importer : importers) {
    const LoadedModule *dm = &importer;
    ModuleName written =
        ide::import_module_name(t.state().config_finder(), dm->module.path(), target, format);
    std::string target_name =
        ide::insert_from_import_edit(dm->tree(), written, ctx.name).module_text;
    ImportFromCollector collector;
    collector.visit_body(dm->body());
    for (const py::StmtImportFrom *f : collector.found) {
      if (!f->module || f->level != 0 || f->module->view() != source.module().as_str()) continue;
      std::vector<std::string> moved, remaining;
      for (const py::Alias &a : f->names) {
        std::string written_alias = a.asname
                                        ? fmt::format("{} as {}", a.name.view(), a.asname->view())
                                        : std::string(a.name.view());
        (a.name.view() == ctx.name ? moved : remaining).push_back(written_alias);
      }
      if (moved.empty()) continue;
      std::string indent = line_indent_and_start(dm->text(), f->range.start).first;
      std::vector<std::string> lines;
      if (!remaining.empty())
        lines.push_back(
            fmt::format("from {} import {}", f->module->view(), fmt::join(remaining, ", ")));
      bool already = has_existing_from_import(dm->body(), target.module().as_str(), ctx.name);
      if (!already)
        lines.push_back(fmt::format("from {} import {}", target_name, fmt::join(moved, ", ")));
      std::string replacement;
      if (!lines.empty()) replacement = fmt::format("{}\n", fmt::join(lines, "\n" + indent));
      out.push_back(TextEdit{dm->module, f->range, replacement});
    }
  }
  return out;
}

struct LocalFunctionContext {
  const py::StmtClassDef *cls = nullptr; // a method of this class; else nested in a function
  const py::StmtFunctionDef *enclosing = nullptr; // the function it is nested in
  const py::StmtFunctionDef *function = nullptr;
  const py::NodeList<py::Stmt> *body = nullptr;
};

std::optional<LocalFunctionContext>
find_local_function_context_in_body(const py::NodeList<py::Stmt> &body, uint32_t offset,
                                    const py::StmtClassDef *cls,
                                    const py::StmtFunctionDef *enclosing) {
  for (const py::Stmt &s : body) {
    if (!(s.range().start <= offset && offset < s.range().end)) continue;
    if (auto *c = s.dyn<py::StmtClassDef>())
      return find_local_function_context_in_body(c->body, offset, c, nullptr);
    if (auto *f = s.dyn<py::StmtFunctionDef>()) {
      if (auto inner = find_local_function_context_in_body(f->body, offset, nullptr, f))
        return inner;
      return LocalFunctionContext{cls, enclosing, f, &body};
    }
  }
  return std::nullopt;
}

// Whether the function's meaning depends on where it stands: it reads names bound in the
// function around it (a closure) or, as a method, names of its class's scope (bound in the
// class body and read by its defaults and annotations, or the class's type parameters), or
// uses zero-argument `super()`, `__class__` or a name-mangled attribute, which are resolved by
// the class body it is written in.
bool depends_on_place(Transaction &t, const Handle &handle, const LocalFunctionContext &ctx) {
  const py::StmtFunctionDef &f = *ctx.function;
  if (ctx.cls && ctx.cls->type_params) return true;
  bool depends = false;
  // `scope`: the bodies whose bindings the name must not read.
  auto reads_from = [&](const py::ExprName &n, TextRange scope, TextRange except) {
    auto defs = ide::find_definition(t, handle, n.range.start, ide::FindPreference::default_());
    if (auto *list = std::get_if<ide::DefinitionList>(&defs)) {
      for (const auto &d : *list) {
        TextRange r = d.definition_range;
        if (d.module.path() == handle.path() && range_contains(scope, r) &&
            !range_contains(f.range, r) && !range_contains(except, r))
          return true;
      }
    }
    return false;
  };
  auto check = [&](const py::Expr &e, bool signature) {
    if (depends) return;
    if (auto *n = e.dyn<py::ExprName>()) {
      std::string_view id = n->id.view();
      if (ctx.cls && (id == "super" || id == "__class__" || id == "Self")) depends = true;
      if (n->ctx != py::ExprContext::Load) return;
      if (ctx.enclosing && reads_from(*n, ctx.enclosing->range, TextRange{0, 0})) depends = true;
      // The class's own name means the class at module level too, once it exists.
      if (ctx.cls && signature && reads_from(*n, ctx.cls->range, ctx.cls->name.range))
        depends = true;
    } else if (auto *a = e.dyn<py::ExprAttribute>(); a && ctx.cls) {
      std::string_view attr = a->attr.view();
      if (attr.size() > 2 && attr.substr(0, 2) == "__" && attr.substr(attr.size() - 2) != "__")
        depends = true;
      if (attr == "Self") depends = true;
    } else if (auto *str = e.dyn<py::ExprStringLiteral>(); str && ctx.cls && signature) {
      // `Self` means the class only inside it.
      if (str->to_str().find("Self") != std::string_view::npos) depends = true;
    }
  };
  for_each_expr_deep(f.body, [&](const py::Expr &e) { check(e, false); });
  // A method that assigns attributes of its receiver declares them for the class: out of the
  // class they would be unknown.
  if (ctx.cls && f.parameters) {
    if (std::optional<std::string> receiver = first_parameter_name(*f.parameters)) {
      for_each_expr_deep(f.body, [&](const py::Expr &e) {
        auto *a = e.dyn<py::ExprAttribute>();
        if (!a || a->ctx == py::ExprContext::Load) return;
        if (auto *n = a->value.dyn<py::ExprName>(); n && n->id.view() == *receiver) depends = true;
      });
    }
  }
  // Defaults and annotations are evaluated where the definition stands.
  struct Signature : py::Visitor {
    std::function<void(const py::Expr &)> f;
    void visit_expr(const py::Expr &e) override {
      f(e);
      walk_expr(e);
    }
  } signature;
  signature.f = [&](const py::Expr &e) { check(e, true); };
  if (f.parameters) signature.visit_parameters(*f.parameters);
  if (f.returns) signature.visit_expr(f.returns);
  for (const py::Decorator &d : f.decorator_list) check(d.expression, false);
  return depends;
}

class ScopeModifierFinder : public py::Visitor {
public:
  bool found = false;
  void visit_stmt(const py::Stmt &s) override {
    if (found || s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) return;
    if (s.is<py::StmtGlobal>() || s.is<py::StmtNonlocal>()) {
      found = true;
      return;
    }
    walk_stmt(s);
  }
  void visit_expr(const py::Expr &) override {}
};

// The imports the target needs so that the moved text's free names mean there what they mean
// in the source: the source's own imports of them, repeated. None when a name cannot be
// brought over: one the source defines itself (the target would have to import the source,
// which imports the target), an import under another name, a name the target binds to
// something else, or a target that imports the source.
std::optional<std::vector<TextEdit>> moved_name_imports(Transaction &t, const Handle &source,
                                                        const LoadedModule &src, TextRange member,
                                                        const Target &target) {
  std::shared_ptr<const ModuleAnswers> answers = t.get_answers(source);
  if (!answers || !answers->bindings) return std::nullopt;
  const py::ModModule &tree = target.ast->module;
  for (const py::Stmt &s : tree.body) {
    if (auto *i = s.dyn<py::StmtImport>()) {
      for (const py::Alias &a : i->names)
        if (ModuleName::from_str(a.name.view()) == source.module()) return std::nullopt;
    }
    if (auto *f = s.dyn<py::StmtImportFrom>();
        f && f->module && f->level == 0 &&
        ModuleName::from_str(f->module->view()) == source.module())
      return std::nullopt;
  }
  std::vector<TextEdit> out;
  std::set<std::string, std::less<>> done;
  bool failed = false;
  // Names inside string annotations are not seen as names: such a member is not moved.
  struct Quoted : py::Visitor {
    bool found = false;
    void annotation(const py::Expr &e) {
      if (!e) return;
      for_each_in(e);
    }
    void for_each_in(const py::Expr &e) {
      struct Strings : py::Visitor {
        bool *found;
        void visit_expr(const py::Expr &x) override {
          if (x.is<py::ExprStringLiteral>()) *found = true;
          walk_expr(x);
        }
      } strings;
      strings.found = &found;
      strings.visit_expr(e);
    }
    void visit_stmt(const py::Stmt &s) override {
      if (auto *f = s.dyn<py::StmtFunctionDef>()) {
        annotation(f->returns);
        if (f->parameters) {
          const py::Parameters &p = *f->parameters;
          for (const auto &x : p.posonlyargs) annotation(x.parameter.annotation);
          for (const auto &x : p.args) annotation(x.parameter.annotation);
          for (const auto &x : p.kwonlyargs) annotation(x.parameter.annotation);
          if (p.vararg) annotation(p.vararg->annotation);
          if (p.kwarg) annotation(p.kwarg->annotation);
        }
      }
      if (auto *a = s.dyn<py::StmtAnnAssign>()) annotation(a->annotation);
      walk_stmt(s);
    }
  } quoted;
  for (const py::Stmt &s : src.body())
    if (range_contains(member, s.range())) quoted.visit_stmt(s);
  if (quoted.found) return std::nullopt;
  for_each_expr_deep(src.body(), [&](const py::Expr &e) {
    auto *n = e.dyn<py::ExprName>();
    if (failed || !n || n->ctx != py::ExprContext::Load || !range_contains(member, n->range))
      return;
    std::string name(n->id.view());
    if (done.contains(name)) return;
    std::optional<ide::IntermediateDefinition> def =
        ide::key_to_intermediate_definition(*answers->bindings, binding::Key::bound_name(n->range));
    if (!def) return; // a builtin
    switch (def->kind) {
    case ide::IntermediateDefinition::Kind::Local:
      if (!range_contains(member, def->range)) failed = true;
      return;
    case ide::IntermediateDefinition::Kind::NamedImport: {
      if (def->module.as_str() == "builtins" || def->module.as_str() == "__builtins__") return;
      done.insert(name);
      if (def->has_as || def->name != name) {
        failed = true;
        return;
      }
      if (has_existing_from_import(tree.body, def->module.as_str(), name)) return;
      ide::ImportEdit edit = ide::insert_from_import_edit(tree, def->module, name);
      if (!edit.insert_text.empty())
        out.push_back(TextEdit{target.module, edit.range, edit.insert_text});
      return;
    }
    case ide::IntermediateDefinition::Kind::Module: {
      done.insert(name);
      if (def->has_as) {
        failed = true;
        return;
      }
      // Every `import name.x.y` of the source, so that submodules stay imported explicitly.
      for (const py::Stmt &s : src.body()) {
        auto *i = s.dyn<py::StmtImport>();
        if (!i) continue;
        for (const py::Alias &a : i->names) {
          if (a.asname || ModuleName::from_str(a.name.view()).first_component() != name) continue;
          bool have = false;
          for (const py::Stmt &ts : tree.body) {
            if (auto *ti = ts.dyn<py::StmtImport>()) {
              for (const py::Alias &ta : ti->names)
                have |= !ta.asname && ta.name.view() == a.name.view();
            }
          }
          if (have) continue;
          ide::RegularImportEdit edit = ide::import_regular_import_edit(
              tree, ModuleName::from_str(a.name.view()), std::nullopt);
          out.push_back(TextEdit{target.module, TextRange{edit.offset, edit.offset}, edit.text});
        }
      }
      return;
    }
    }
  });
  if (failed) return std::nullopt;
  // A name imported here that the target already binds otherwise would clash.
  for (const std::string &name : done) {
    for (const py::Stmt &s : tree.body) {
      if (auto mn = member_name_from_stmt(s); mn && *mn == name) return std::nullopt;
    }
  }
  return out;
}

// A method moves when a plain binding in the class keeps it working as before: it carries no
// decorator but a lone `staticmethod` or `classmethod`; it is the only definition of its name
// in the class (not one of an overload group or of a property's accessors); it is no special
// method (several are looked up or wrapped by name, and a module-level `__getattr__` or
// `__dir__` would change the module); and its class is neither generic (its type variables
// would be free ones at module level) nor a protocol (whose members are declared with types).
bool movable_method(const LocalFunctionContext &ctx) {
  const py::StmtFunctionDef &f = *ctx.function;
  if (f.decorator_list.size() > 1) return false;
  // A return type inferred from the receiver would be lost: outside the class the receiver
  // has no type.
  if (!f.returns && !has_decorator_named(f.decorator_list, "staticmethod")) return false;
  if (f.decorator_list.size() == 1) {
    std::optional<std::string_view> d =
        Ast::decorator_trailing_name(f.decorator_list[0].expression);
    if (d != "staticmethod" && d != "classmethod") return false;
  }
  std::string_view name = f.name.view();
  if (name.size() > 4 && name.starts_with("__") && name.ends_with("__")) return false;
  for (const py::Stmt &s : ctx.cls->body)
    if (s.dyn<py::StmtFunctionDef>() != &f && member_name_from_stmt(s) == name) return false;
  if (ctx.cls->arguments) {
    for (const py::Expr &b : ctx.cls->arguments->args) {
      if (b.is<py::ExprSubscript>() || Ast::decorator_trailing_name(b) == "Protocol") return false;
    }
  }
  return true;
}

// Whether binding `name` at module level would change what other code means: the module binds
// the name already, a `global` statement declares it, or a name written in the module would
// read the new function instead of what it reads now (a builtin, an import, nothing). Reads
// of the moved definition itself and of bindings local to functions and classes stay as they
// are.
bool new_global_changes_meaning(Transaction &t, const Handle &handle, const LoadedModule &m,
                                std::string_view name) {
  std::shared_ptr<const ExportTable> exports = t.get_exports(handle);
  if (!exports) return true;
  for (const auto &[n, _] : *exports)
    if (n.view() == name) return true;
  struct Scan : py::Visitor {
    std::string_view name;
    std::vector<TextRange> scopes;
    std::vector<const py::ExprName *> uses;
    bool declared_global = false;
    void visit_stmt(const py::Stmt &s) override {
      if (auto *g = s.dyn<py::StmtGlobal>()) {
        for (const py::Identifier &i : g->names) declared_global |= i.view() == name;
      } else if (auto *f = s.dyn<py::StmtFunctionDef>()) {
        scopes.push_back(TextRange{f->name.range.end, f->range.end});
      } else if (auto *c = s.dyn<py::StmtClassDef>()) {
        scopes.push_back(TextRange{c->name.range.end, c->range.end});
      }
      walk_stmt(s);
    }
    void visit_expr(const py::Expr &e) override {
      if (e.is<py::ExprLambda>() || e.is<py::ExprListComp>() || e.is<py::ExprSetComp>() ||
          e.is<py::ExprDictComp>() || e.is<py::ExprGenerator>())
        scopes.push_back(e.range());
      if (auto *n = e.dyn<py::ExprName>(); n && n->id.view() == name) uses.push_back(n);
      walk_expr(e);
    }
  } scan;
  scan.name = name;
  for (const py::Stmt &s : m.body()) scan.visit_stmt(s);
  if (scan.declared_global) return true;
  auto local = [&](TextRange r) {
    return std::any_of(scan.scopes.begin(), scan.scopes.end(),
                       [&](TextRange s) { return range_contains(s, r); });
  };
  for (const py::ExprName *n : scan.uses) {
    if (n->ctx != py::ExprContext::Load) {
      if (!local(n->range)) return true;
      continue;
    }
    auto defs = ide::find_definition(t, handle, n->range.start, ide::FindPreference::default_());
    auto *list = std::get_if<ide::DefinitionList>(&defs);
    if (!list || list->empty()) return true;
    for (const auto &d : *list)
      if (d.module.path() != handle.path() || !local(d.definition_range)) return true;
  }
  return false;
}

} // namespace

std::vector<LocalRefactorCodeAction> move_module_member_code_actions(Transaction &t,
                                                                     const Handle &handle,
                                                                     TextRange range,
                                                                     ide::ImportFormat format) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> m = load_module(t, handle);
  if (!m) return out;
  std::optional<MoveModuleMemberContext> ctx = module_member_move_context(*m, range);
  if (!ctx) return out;
  std::optional<std::vector<Target>> targets = sibling_module_targets(t, handle);
  if (!targets) return out;
  const py::Stmt *stmt = nullptr;
  for (const py::Stmt &s : m->body())
    if (statement_removal_range_from_range(m->text(), s.range()) == ctx->removal) stmt = &s;
  if (!stmt) return out;
  std::optional<std::vector<LoadedModule>> importers;
  for (const Target &target : *targets) {
    if (target.handle.module() == handle.module()) continue;
    std::optional<std::vector<TextEdit>> needed =
        moved_name_imports(t, handle, *m, stmt->range(), target);
    if (!needed) continue;
    if (!importers) importers = member_importers(t, handle, *ctx);
    if (!importers) return {};
    uint32_t at = module_insertion_point(target.ast->module, target.module.contents());
    TextEdit insertion{target.module, TextRange{at, at},
                       prepare_insertion_text(target.module.contents(), at, ctx->text)};
    std::vector<TextEdit> rest =
        build_module_member_move_edits(t, handle, *ctx, target.handle, format, *importers);
    for (TextEdit &e : *needed) rest.push_back(std::move(e));
    LocalRefactorCodeAction a{
        fmt::format("Move `{}` to `{}`", ctx->name, target.handle.module().as_str()),
        {insertion},
        "refactor.move"};
    for (TextEdit &e : rest) a.edits.push_back(std::move(e));
    out.push_back(std::move(a));
  }
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.title < b.title; });
  return out;
}

std::optional<NewFileMoveAction>
move_module_member_to_new_file_code_action(Transaction &t, const Handle &handle, TextRange range,
                                           ide::ImportFormat format) {
  std::optional<LoadedModule> m = load_module(t, handle);
  if (!m) return std::nullopt;
  const std::filesystem::path current = handle.path().as_path();
  const std::string extension = current.extension().string();
  // A notebook holds cells, not a module's text: the member would not be readable there.
  if (extension != ".py" && extension != ".pyi") return std::nullopt;
  std::optional<MoveModuleMemberContext> ctx = module_member_move_context(*m, range);
  if (!ctx) return std::nullopt;
  const std::filesystem::path new_file = current.parent_path() / (ctx->name + extension);
  if (new_file == current) return std::nullopt;
  std::string title = fmt::format("Move `{}` to new file", ctx->name);
  std::error_code error;
  if (std::filesystem::symlink_status(new_file, error).type() !=
      std::filesystem::file_type::not_found) {
    return NewFileMoveAction{LocalRefactorCodeAction{std::move(title), {}, "refactor.move"},
                             new_file,
                             fmt::format("Cannot move: {}{} already exists", ctx->name, extension)};
  }
  const ModulePath path = ModulePath::filesystem(new_file);
  const ArcConfigFile config = t.state().config_finder().python_file(
      ModuleNameWithKind{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed}, path);
  const ModuleName name = config->handle_from_module_path(path).module();
  if (name.as_str() == "__unknown__") return std::nullopt;
  const Handle target_handle(ModuleNameWithKind{name}, path, handle.sys_info());
  const Module empty = Module::new_(name, path, std::make_shared<const std::string>());
  const Target target{target_handle, empty, ide::get_ast_or_parse_module(t, target_handle, empty)};
  const py::Stmt *stmt = nullptr;
  for (const py::Stmt &s : m->body())
    if (statement_removal_range_from_range(m->text(), s.range()) == ctx->removal) stmt = &s;
  if (!stmt) return std::nullopt;
  std::optional<std::vector<TextEdit>> needed =
      moved_name_imports(t, handle, *m, stmt->range(), target);
  if (!needed) return std::nullopt;
  std::optional<std::vector<LoadedModule>> importers = member_importers(t, handle, *ctx);
  if (!importers) return std::nullopt;
  std::vector<TextEdit> rest =
      build_module_member_move_edits(t, handle, *ctx, target_handle, format, *importers);
  // The new module's text in one insertion: the imports the member needs (each inserted at
  // the start of the empty text, in order), then the member.
  std::string joined;
  for (const TextEdit &e : *needed) joined += e.text;
  joined += ctx->text;
  // The new module takes the source's line breaks: the member's text keeps them, the imports
  // are written with line feeds.
  std::string_view source_text = m->text();
  const size_t first_break = source_text.find('\n');
  const bool crlf = first_break != std::string_view::npos && first_break > 0 &&
                    source_text[first_break - 1] == '\r';
  std::string text;
  for (size_t i = 0; i < joined.size(); ++i) {
    if (joined[i] == '\r' && i + 1 < joined.size() && joined[i + 1] == '\n') continue;
    if (joined[i] == '\n' && crlf) text += '\r';
    text += joined[i];
  }
  NewFileMoveAction out{LocalRefactorCodeAction{std::move(title), {}, "refactor.move"}, new_file,
                        std::nullopt};
  out.action.edits.push_back(TextEdit{empty, TextRange{0, 0}, std::move(text)});
  for (TextEdit &e : rest) out.action.edits.push_back(std::move(e));
  return out;
}

std::vector<LocalRefactorCodeAction>
make_local_function_top_level_code_actions(Transaction &t, const Handle &handle, TextRange range,
                                           ide::ImportFormat format) {
  std::vector<LocalRefactorCodeAction> out;
  std::optional<LoadedModule> lm = load_module(t, handle);
  if (!lm) return out;
  const LoadedModule &m = *lm;
  std::string_view text = m.text();
  uint32_t anchor = selection_anchor(text, range.start, range.end);
  std::optional<LocalFunctionContext> ctx;
  for (const py::Stmt &s : m.body()) {
    if (!(s.range().start <= anchor && anchor < s.range().end)) continue;
    if (auto *c = s.dyn<py::StmtClassDef>())
      ctx = find_local_function_context_in_body(c->body, anchor, c, nullptr);
    else if (auto *f = s.dyn<py::StmtFunctionDef>())
      ctx = find_local_function_context_in_body(f->body, anchor, nullptr, f);
    if (ctx) break;
  }
  if (!ctx) return out;
  const py::StmtFunctionDef &f = *ctx->function;
  uint32_t moved_start = f.range.start;
  std::string decorator_kind;
  if (!ctx->cls) {
    for (const py::Stmt &s : f.body) {
      if (s.is<py::StmtFunctionDef>() || s.is<py::StmtClassDef>()) continue;
      if (s.is<py::StmtGlobal>() || s.is<py::StmtNonlocal>()) return out;
      ScopeModifierFinder finder;
      finder.visit_stmt(s);
      if (finder.found) return out;
    }
  } else {
    bool top = false;
    for (const py::Stmt &s : m.body()) top |= s.dyn<py::StmtClassDef>() == ctx->cls;
    if (!top) return out;
    // The binding left in the class is where the checker reports on the member (an override,
    // say): a suppression on the definition would not reach it.
    uint32_t header_end = f.body.empty() ? f.range.end : f.body[0].range().start;
    if (!movable_method(*ctx) || has_suppression(m.module, TextRange{f.range.start, header_end}))
      return out;
    if (f.decorator_list.size() == 1) {
      decorator_kind = std::string(*Ast::decorator_trailing_name(f.decorator_list[0].expression));
      uint32_t i = end_of_line_after(text, f.decorator_list[0].range.end);
      while (i < text.size() &&
             (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
      moved_start = i;
    }
  }
  if (depends_on_place(t, handle, *ctx) || new_global_changes_meaning(t, handle, m, f.name.view()))
    return out;
  std::string indent = line_indent_and_start(text, moved_start).first;
  std::string moved =
      reindent_block(text.substr(moved_start, f.range.end - moved_start), indent, "");
  if (moved.empty() || moved.back() != '\n') moved += '\n';
  TextRange removal = statement_removal_range_from_range(text, f.range);
  std::string name(f.name.view());
  std::string replacement;
  if (ctx->cls) {
    std::string value = decorator_kind.empty() ? name : fmt::format("{}({})", decorator_kind, name);
    replacement = fmt::format("{}{} = {}\n", indent, name, value);
  } else if (needs_pass_after_removal(*ctx->body, f.range)) {
    replacement = indent + "pass\n";
  }
  {
    // A nested function goes after the module's last statement; a method goes just before
    // its class (and the class's decorators), where the class body's `name = name` needs it.
    uint32_t at = module_insertion_point(m.tree(), text);
    if (ctx->cls) {
      uint32_t first = ctx->cls->range.start;
      if (!ctx->cls->decorator_list.empty()) first = ctx->cls->decorator_list[0].range.start;
      at = line_start_of(text, first);
    }
    LocalRefactorCodeAction a{fmt::format("Make `{}` top-level", name), {}, "refactor.move"};
    a.edits.push_back(
        TextEdit{m.module, TextRange{at, at}, prepare_insertion_text(text, at, moved)});
    a.edits.push_back(TextEdit{m.module, removal, replacement});
    out.push_back(std::move(a));
  }
  if (auto targets = sibling_module_targets(t, handle)) {
    for (const Target &target : *targets) {
      if (target.handle.module() == handle.module()) continue;
      uint32_t at = module_insertion_point(target.ast->module, target.module.contents());
      LocalRefactorCodeAction a{
          fmt::format("Move `{}` to `{}`", name, target.handle.module().as_str()),
          {},
          "refactor.move"};
      a.edits.push_back(TextEdit{target.module, TextRange{at, at},
                                 prepare_insertion_text(target.module.contents(), at, moved)});
      a.edits.push_back(TextEdit{m.module, removal, replacement});
      if (auto imp = build_import_edit(t, m.module, m.tree(), name, target.handle, format))
        a.edits.push_back(*imp);
      std::optional<std::vector<TextEdit>> needed =
          moved_name_imports(t, handle, m, f.range, target);
      if (!needed) continue;
      for (TextEdit &e : *needed) a.edits.push_back(std::move(e));
      out.push_back(std::move(a));
    }
  }
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.title < b.title; });
  return out;
}

} // namespace torvane::quick_fixes
