// Writes the types inferred for pytest fixtures into the source: the return annotation of a
// fixture that has none, and the annotation of a test parameter that receives a fixture,
// each alone or all at once, with the imports the types need.

#include "lib/state/lsp/import_edits.h"
#include "lib/state/lsp/pytest.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "python_model/ast.h"
#include "types/callable.h"
#include "types/class.h"
#include "types/display.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <map>
#include <set>

namespace torvane::quick_fixes {

namespace {

// Names under which a module can reach the fixture decorator. `import pytest as pt` puts "pt" in
// modules, and `from pytest import fixture as fx` puts "fx" in fixtures. The transparent
// std::less<> allows lookups by string_view without building a std::string.
struct PytestAliases {
  std::set<std::string, std::less<>> modules;
  std::set<std::string, std::less<>> fixtures;

  // Reads only the statements directly in body, so an import nested in an if, a try or a function
  // adds no name.
  static PytestAliases collect(const py::NodeList<py::Stmt> &body) {
    PytestAliases out;
    for (const py::Stmt &s : body) {
      if (auto *i = s.dyn<py::StmtImport>()) {
        for (const py::Alias &a : i->names) {
          if (a.name.view() == "pytest")
            out.modules.insert(std::string(a.asname ? a.asname->view() : a.name.view()));
        }
      } else if (auto *f = s.dyn<py::StmtImportFrom>()) {
        // A relative import such as `from .pytest import fixture` names a sibling module, hence
        // the level check beside the name check.
        if (f->level != 0 || !f->module || f->module->view() != "pytest") continue;
        for (const py::Alias &a : f->names) {
          if (a.name.view() == "fixture")
            out.fixtures.insert(std::string(a.asname ? a.asname->view() : a.name.view()));
        }
      }
    }
    return out;
  }
};

// Gathers functions in source order, going into class bodies but not into function bodies or other
// compound statements. Decorators are not checked here; callers filter with
// is_pytest_fixture_function. The pointers refer to nodes of the syntax tree, which must outlive
// out.
void collect_fixture_functions(const py::NodeList<py::Stmt> &body,
                               std::vector<const py::StmtFunctionDef *> &out) {
  for (const py::Stmt &s : body) {
    if (auto *f = s.dyn<py::StmtFunctionDef>())
      out.push_back(f);
    else if (auto *c = s.dyn<py::StmtClassDef>())
      collect_fixture_functions(c->body, out);
  }
}

bool is_pytest_fixture_function(const py::NodeList<py::Decorator> &decorators,
                                const PytestAliases &aliases) {
  for (const py::Decorator &d : decorators) {
    // Peels off calls so that `@pytest.fixture(scope="module")` and a bare `@pytest.fixture` end
    // at the same attribute expression.
    const py::Expr *e = &d.expression;
    while (auto *c = e->dyn<py::ExprCall>()) e = &c->func;
    if (auto *a = e->dyn<py::ExprAttribute>()) {
      auto *obj = a->value.dyn<py::ExprName>();
      if (a->attr.view() == "fixture" && obj &&
          (obj->id.view() == "pytest" || aliases.modules.contains(obj->id.view())))
        return true;
    } else if (auto *n = e->dyn<py::ExprName>()) {
      if (aliases.fixtures.contains(n->id.view())) return true;
    }
  }
  return false;
}

// Takes the inferred type of the function's name, picks the return type of a signature and
// normalizes it. Both the annotation text and the imports are derived from this one result, so
// they describe the same type. Gives nullopt when there is no type or no callable signature.
std::optional<Type> fixture_return_type(Transaction &t, const Handle &handle,
                                        const py::StmtFunctionDef &f, const Stdlib &stdlib) {
  std::optional<Type> fn = ide::get_type(t, handle, binding::Key::definition(f.name.range));
  if (!fn) return std::nullopt;
  std::optional<Type> ret;
  // The callback may run for several signatures; the first one's return type is kept.
  toplevel_callable_signatures(*fn, [&](const Callable &c, const Arc<TParams> *) {
    if (!ret) ret = c.ret;
  });
  if (!ret) return std::nullopt;
  // An async function's inferred return is the coroutine, while its annotation names the awaited
  // value. Coroutine[Any, Any, int] therefore becomes int, the argument at index 2. Other return
  // types of async functions pass through unchanged.
  if (f.is_async) {
    if (const auto *ct = ret->get_if<TypeKind::ClassType>()) {
      const QName &q = ct->cls().qname();
      if (q.id().view() == "Coroutine" && ct->targs().size() == 3) ret = ct->targs().args()[2];
    }
  }
  Type out = promote_implicit_literals(*ret, stdlib);
  out = explicit_any(out);
  out = clean_var(out);
  out = strip_library_schemas(out);
  return out;
}

// Renders a type as annotation text, or nullopt when the text would be unhelpful or not valid to
// write. The substring search also catches nested cases: list[Any] is refused just like a bare
// Any.
std::optional<std::string> usable_display(const Type &t) {
  if (t.is_any()) return std::nullopt;
  std::string s =
      as_lsp_string_with_options(t, std::nullopt, TypeDisplayMode{}, false, std::nullopt);
  for (std::string_view bad : {"Any", "Unknown", "Never", "@"}) {
    if (s.find(bad) != std::string::npos) return std::nullopt;
  }
  return s;
}

using FixtureTypes = std::map<std::string, std::pair<Type, std::string>, std::less<>>;

FixtureTypes fixture_types_for_module(Transaction &t, const Handle &handle, const Stdlib &stdlib) {
  FixtureTypes out;
  // Holding the shared pointer keeps the tree alive while fns points into it.
  std::shared_ptr<const py::Parsed> ast = t.get_ast(handle);
  if (!ast) return out;
  PytestAliases aliases = PytestAliases::collect(ast->module.body);
  std::vector<const py::StmtFunctionDef *> fns;
  collect_fixture_functions(ast->module.body, fns);
  for (const py::StmtFunctionDef *f : fns) {
    if (!is_pytest_fixture_function(f->decorator_list, aliases)) continue;
    std::optional<Type> ty = fixture_return_type(t, handle, *f, stdlib);
    if (!ty) continue;
    std::optional<std::string> shown = usable_display(*ty);
    if (!shown) continue;
    out.try_emplace(std::string(f->name.view()), *ty, *shown);
  }
  return out;
}

// The functions flag says whether functions directly in body count as tests. It is recomputed for
// each class from its own name, so methods of `Helper` are skipped while a `TestInner` nested in
// it is still searched. The underscore matters: `test_login` qualifies, `testlogin` does not.
void collect_test_functions(const py::NodeList<py::Stmt> &body, bool functions,
                            std::vector<const py::StmtFunctionDef *> &out) {
  for (const py::Stmt &s : body) {
    if (auto *f = s.dyn<py::StmtFunctionDef>()) {
      if (functions && f->name.view().substr(0, 5) == "test_") out.push_back(f);
    } else if (auto *c = s.dyn<py::StmtClassDef>()) {
      collect_test_functions(c->body, c->name.view().substr(0, 4) == "Test", out);
    }
  }
}

using Insertions = std::vector<std::pair<uint32_t, std::string>>;

// Collects the import insertions, as offset and text, that the names inside type need in this
// module. For dict[str, Path], str comes from builtins and adds nothing, while Path adds an import
// unless the module already has it.
Insertions import_edits_for_type(Transaction &t, const LoadedModule &m, const Handle &handle,
                                 ide::ImportFormat format, const Type &type) {
  Insertions out;
  auto visit = [&](const Type &ty) {
    const QName *q = qname(ty);
    if (!q) return;
    ModuleName mod = q->module_name();
    if (mod == handle.module() || mod.as_str() == "builtins") return;
    auto found = t.import_handle(handle, mod);
    const Handle *h = found.finding();
    if (!h) return;
    std::shared_ptr<const ExportTable> exports = t.get_exports(*h);
    if (!exports || !exports->get(q->id().id)) return;
    ModuleName written =
        ide::import_module_name(t.state().config_finder(), m.module.path(), *h, format);
    ide::ImportEdit e = ide::insert_from_import_edit(m.tree(), written, q->id().view());
    if (e.insert_text.empty()) return;
    // Leading newlines belong to the placement, not the statement, so they are dropped before
    // looking for the same import in the source. Only text that starts as a full statement is
    // searched for; a shorter fragment could match unrelated code.
    std::string_view trimmed = e.insert_text;
    while (!trimmed.empty() && trimmed.front() == '\n') trimmed.remove_prefix(1);
    if ((trimmed.substr(0, 5) == "from " || trimmed.substr(0, 7) == "import ") &&
        m.text().find(trimmed) != std::string::npos)
      return;
    std::pair<uint32_t, std::string> entry(e.range.start, e.insert_text);
    // A class can occur more than once in a type, as in dict[Path, Path], and must be imported
    // once.
    if (std::find(out.begin(), out.end(), entry) == out.end()) out.push_back(entry);
  };
  // A std::function is used because walk has to call itself. Inner types are visited before the
  // type that holds them, which sets the order of the insertions.
  std::function<void(const Type &)> walk = [&](const Type &ty) {
    recurse(ty, [&](const Type &inner) { walk(inner); });
    visit(ty);
  };
  walk(type);
  return out;
}

// The ranges are empty, so text is inserted and nothing is replaced. Pass seen when several
// annotations share one action: two fixtures returning Path then add its import once. It may be
// null for a single annotation, whose list import_edits_for_type has already deduplicated.
void add_with_imports(LocalRefactorCodeAction &a, const Module &module, uint32_t at,
                      const std::string &text, const Insertions &imports,
                      std::set<std::pair<uint32_t, std::string>> *seen) {
  a.edits.push_back(TextEdit{module, TextRange{at, at}, text});
  for (const auto &imp : imports) {
    if (seen && !seen->insert(imp).second) continue;
    a.edits.push_back(TextEdit{module, TextRange{imp.first, imp.first}, imp.second});
  }
}

} // namespace

// Return annotations are handled first, then test parameters. Gives nullopt when the module or
// stdlib cannot be loaded, and also when no action applies.
std::optional<std::vector<LocalRefactorCodeAction>>
pytest_fixture_type_annotation_code_actions(Transaction &t, const Handle &handle, TextRange range,
                                            ide::ImportFormat import_format) {
  std::optional<LoadedModule> loaded = load_module(t, handle);
  if (!loaded) return std::nullopt;
  const LoadedModule &m = *loaded;
  std::shared_ptr<const Stdlib> stdlib = t.get_stdlib(handle.sys_info());
  if (!stdlib) return std::nullopt;
  std::vector<LocalRefactorCodeAction> out;

  PytestAliases aliases = PytestAliases::collect(m.body());
  std::vector<const py::StmtFunctionDef *> fns;
  collect_fixture_functions(m.body(), fns);
  // Edits are prepared for every eligible fixture before range is examined, since the combined
  // action needs them all. The definition range decides whether an action is offered; at is the
  // end of the parameter list, so `def db():` becomes `def db() -> Conn:`.
  struct ReturnEdit {
    std::string text;
    Insertions imports;
    TextRange definition;
    uint32_t at;
  };
  std::vector<ReturnEdit> returns;
  for (const py::StmtFunctionDef *f : fns) {
    if (f->returns || !f->parameters || !is_pytest_fixture_function(f->decorator_list, aliases))
      continue;
    std::optional<Type> ty = fixture_return_type(t, handle, *f, *stdlib);
    if (!ty) continue;
    std::optional<std::string> shown = usable_display(*ty);
    if (!shown) continue;
    returns.push_back(ReturnEdit{fmt::format(" -> {}", *shown),
                                 import_edits_for_type(t, m, handle, import_format, *ty), f->range,
                                 f->parameters->range.end});
  }
  for (const ReturnEdit &e : returns) {
    // The requested range must lie wholly inside the function. For a definition at 100 to 180, a
    // request of 120 to 125 matches and 170 to 190 does not.
    if (!(e.definition.start <= range.start && range.end <= e.definition.end)) continue;
    LocalRefactorCodeAction one{"Add pytest fixture type annotation", {}, "quickfix"};
    add_with_imports(one, m.module, e.at, e.text, e.imports, nullptr);
    out.push_back(std::move(one));
    // With a single fixture the combined action would only repeat the first one.
    if (returns.size() >= 2) {
      LocalRefactorCodeAction all{"Add all pytest fixture type annotations", {}, "quickfix"};
      std::set<std::pair<uint32_t, std::string>> seen;
      for (const ReturnEdit &r : returns)
        add_with_imports(all, m.module, r.at, r.text, r.imports, &seen);
      out.push_back(std::move(all));
    }
    break;
  }

  // The module's own fixtures go in first and try_emplace never overwrites, so they take
  // precedence over conftest fixtures of the same name. Among conftest modules, the earlier handle
  // wins.
  FixtureTypes table = fixture_types_for_module(t, handle, *stdlib);
  for (const Handle &conftest : ide::pytest::pytest_conftest_handles(t, handle, false)) {
    for (auto &[name, entry] : fixture_types_for_module(t, conftest, *stdlib))
      table.try_emplace(name, entry);
  }
  std::vector<const py::StmtFunctionDef *> tests;
  collect_test_functions(m.body(), true, tests);
  struct ParamEdit {
    TextRange range;
    std::string text;
    Insertions imports;
  };
  std::vector<ParamEdit> params;
  for (const py::StmtFunctionDef *f : tests) {
    if (!f->parameters) continue;
    const py::Parameters &p = *f->parameters;
    // Queues an edit for an unannotated parameter whose name is in the fixture table. Imports are
    // worked out against the test module, even when the fixture lives in a conftest.
    auto consider = [&](const py::Parameter &param) {
      std::string_view name = param.name.view();
      if (param.annotation || name == "self" || name == "cls") return;
      auto it = table.find(name);
      if (it == table.end()) return;
      params.push_back(
          ParamEdit{param.range, fmt::format(": {}", it->second.second),
                    import_edits_for_type(t, m, handle, import_format, it->second.first)});
    };
    for (const auto &x : p.posonlyargs) consider(x.parameter);
    for (const auto &x : p.args) consider(x.parameter);
    if (p.vararg) consider(*p.vararg);
    for (const auto &x : p.kwonlyargs) consider(x.parameter);
    if (p.kwarg) consider(*p.kwarg);
  }
  for (const ParamEdit &e : params) {
    // Here overlap is enough, and touching an end counts: for a parameter at 40 to 44, a cursor at
    // 44 matches and one at 45 does not.
    if (!(e.range.start <= range.end && e.range.end >= range.start)) continue;
    LocalRefactorCodeAction one{"Add pytest fixture parameter type annotation", {}, "quickfix"};
    add_with_imports(one, m.module, e.range.end, e.text, e.imports, nullptr);
    out.push_back(std::move(one));
    LocalRefactorCodeAction all{
        "Add all pytest fixture parameter type annotations", {}, "quickfix"};
    std::set<std::pair<uint32_t, std::string>> seen;
    // Guards against annotating one parameter twice, which would produce `x: int: int`.
    std::set<std::pair<uint32_t, uint32_t>> ranges;
    for (const ParamEdit &p : params) {
      if (!ranges.insert({p.range.start, p.range.end}).second) continue;
      add_with_imports(all, m.module, p.range.end, p.text, p.imports, &seen);
    }
    out.push_back(std::move(all));
    // Stops at the first match, so a request spanning several parameters still gets each title
    // once.
    break;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

} // namespace torvane::quick_fixes
