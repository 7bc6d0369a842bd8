// Pytest fixture lookups and references (see pytest.h).

#include "lib/state/lsp/pytest.h"

#include "config/finder.h"
#include "lib/state/lsp/internal/queries.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace torvane::ide {

using binding::Bindings;
using binding::KeyClass;
using binding::OptIdx;
using binding::PytestAliases;
using binding::PytestBindingInfo;

namespace {

bool listed(const std::vector<std::string> &names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The first match wins, so the result is the innermost function as long as `nodes` runs from the
// innermost node outwards. Null means that no function is among the nodes.
const py::StmtFunctionDef *innermost_function(const std::vector<py::NodeRef> &nodes) {
  for (const py::NodeRef &n : nodes) {
    if (const auto *f = n.dyn<py::StmtFunctionDef>()) return f;
  }
  return nullptr;
}

const py::StmtClassDef *innermost_class(const std::vector<py::NodeRef> &nodes) {
  for (const py::NodeRef &n : nodes) {
    if (const auto *c = n.dyn<py::StmtClassDef>()) return c;
  }
  return nullptr;
}

// No class gives the empty key, which the searches below also use for module level. A function's
// scope and a fixture's scope can therefore be compared directly, without a separate case for
// module-level functions.
OptIdx<KeyClass> class_key_of(const Bindings &bindings, const py::StmtClassDef *cls) {
  return cls == nullptr ? OptIdx<KeyClass>() : pytest_class_key(bindings, *cls);
}

// The named (not `*args`/`**kwargs`) parameters, in order.
template <class F> void for_each_named_parameter(const py::StmtFunctionDef &f, F &&visit) {
  if (!f.parameters) return;
  // The order is positional-only, then ordinary, then keyword-only parameters, as in the
  // signature. `*args` and `**kwargs` are not in these lists, and pytest does not fill them from
  // fixtures.
  for (const auto *list :
       {&f.parameters->posonlyargs, &f.parameters->args, &f.parameters->kwonlyargs}) {
    for (const py::ParameterWithDefault &p : *list) visit(p);
  }
}

// `position` counts from zero. In `parametrize("a", [1], True)` the `indirect` argument is found
// at position 2, and in `parametrize("a", [1], indirect=True)` by its keyword. The callers treat
// null as "not passed".
const py::Expr *positional_or_keyword(const py::ExprCall &call, size_t position,
                                      std::string_view keyword) {
  return call.arguments.find_argument_value(keyword, position);
}

// A `parametrize` decorator that supplies `name` directly.
bool parametrizes_directly(const PytestAliases &aliases, const py::Expr &decorator,
                           std::string_view name) {
  // `parametrize` supplies values through its arguments, so a decorator that is not a call cannot
  // supply `name`.
  const auto *call = decorator.dyn<py::ExprCall>();
  if (call == nullptr) return false;
  const auto *attr = call->func.dyn<py::ExprAttribute>();
  if (attr == nullptr || attr->attr.view() != "parametrize") return false;
  // Two spellings count: `mark.parametrize`, where the base name is one of the mark aliases, and
  // `pytest.mark.parametrize`, where the name before `.mark` is one of the pytest aliases. An
  // unrelated object with a `parametrize` method is turned down here.
  bool mark = false;
  if (const auto *n = attr->value.dyn<py::ExprName>()) {
    mark = listed(aliases.mark_aliases, n->id.view());
  } else if (const auto *m = attr->value.dyn<py::ExprAttribute>(); m && m->attr.view() == "mark") {
    const auto *base = m->value.dyn<py::ExprName>();
    mark = base != nullptr && listed(aliases.pytest_aliases, base->id.view());
  }
  if (!mark) return false;
  const py::Expr *argnames = positional_or_keyword(*call, 0, "argnames");
  if (argnames == nullptr || !parametrize_names_contain(*argnames, name)) return false;
  const py::Expr *indirect = positional_or_keyword(*call, 2, "indirect");
  // Without `indirect`, the listed values go straight to the parameters.
  if (indirect == nullptr) return true;
  // A list or tuple names the parameters that go through fixtures. With argnames `"a,b"` and
  // `indirect=["a"]`, `a` still requests its fixture and gives false, while `b` is supplied
  // directly and gives true.
  if (indirect->dyn<py::ExprList>() != nullptr || indirect->dyn<py::ExprTuple>() != nullptr) {
    return !parametrize_names_contain(*indirect, name);
  }
  // `indirect=True` sends the values through fixtures for all argnames, and `indirect=False` is
  // the same as leaving it out. For another kind of expression the value is not known here, so the
  // parameter counts as not direct and the fixture lookup goes on.
  if (const auto *b = indirect->dyn<py::ExprBooleanLiteral>()) return !b->value;
  return false;
}

std::optional<TextRange> docstring_of(const py::StmtFunctionDef &f) {
  return body_docstring_range(f.body);
}

} // namespace

// The result is empty when the bindings hold no key for this class.
OptIdx<KeyClass> pytest_class_key(const Bindings &bindings, const py::StmtClassDef &cls) {
  const KeyClass key{ShortIdentifier::from_identifier(cls.name)};
  return bindings.find_key(key);
}

// A parameter qualifies in two steps: it must be a named parameter without a default, and its
// function must be either a fixture by the bindings or a test by its name. A module without pytest
// binding information can still pass through the second way.
bool is_pytest_fixture_parameter_context(const Bindings &bindings,
                                         const std::vector<py::NodeRef> &nodes,
                                         const IdentifierWithContext &id) {
  const py::StmtFunctionDef *function = innermost_function(nodes);
  if (function == nullptr) return false;
  bool found = false, has_default = false;
  for_each_named_parameter(*function, [&](const py::ParameterWithDefault &p) {
    // The comparison is by range, not by name, so a use of the parameter inside the function body,
    // or a parameter of the same name in another function, does not count.
    if (p.parameter.name.range != id.range) return;
    found = true;
    has_default = static_cast<bool>(p.default_value);
  });
  // Pytest does not inject a fixture into a parameter that has a default value, so such a
  // parameter requests nothing.
  if (!found || has_default) return false;
  const py::StmtClassDef *cls = innermost_class(nodes);
  const std::optional<PytestBindingInfo> &info = bindings.pytest_binding_info();
  if (info && info->is_fixture_definition(*function, class_key_of(bindings, cls))) return true;
  // Outside fixtures the naming convention decides. `test_x` at module level or in `class TestApi`
  // qualifies, but `test_x` in `class Helper` does not.
  return function->name.view().starts_with("test_") &&
         (cls == nullptr || cls->name.view().starts_with("Test"));
}

// Accepts both forms of argnames: a list or tuple of string literals, or a single string with
// names separated by commas. Other expressions name nothing.
bool parametrize_names_contain(const py::Expr &argnames, std::string_view name) {
  const py::NodeList<py::Expr> *elts = nullptr;
  if (const auto *l = argnames.dyn<py::ExprList>()) elts = &l->elts;
  if (const auto *t = argnames.dyn<py::ExprTuple>()) elts = &t->elts;
  if (elts != nullptr) {
    // Elements are compared whole, without splitting or trimming. An element that is not a string
    // literal is passed over and does not end the search.
    return std::any_of(elts->begin(), elts->end(), [&](const py::Expr &e) {
      const auto *s = e.dyn<py::ExprStringLiteral>();
      return s != nullptr && s->to_str() == name;
    });
  }
  const auto *s = argnames.dyn<py::ExprStringLiteral>();
  if (s == nullptr) return false;
  // Takes one piece per round. For `"a, b"` the first piece is `a` and the second is ` b`, which
  // is trimmed to `b` before the comparison.
  std::string_view text = s->to_str();
  while (true) {
    const size_t comma = text.find(',');
    // On the last piece `comma` is `npos`, and `substr` then takes the rest of the text.
    std::string_view piece = text.substr(0, comma);
    const size_t a = piece.find_first_not_of(" \t\r\n");
    const size_t b = piece.find_last_not_of(" \t\r\n");
    // A blank piece, as in `"a,,b"` or after a trailing comma, leaves `a` at `npos`. That test
    // must come first, because `substr` throws when its start lies past the end.
    if (a != std::string_view::npos && piece.substr(a, b - a + 1) == name) return true;
    if (comma == std::string_view::npos) return false;
    // Dropping the piece together with its comma shortens the text in each round, so the loop
    // ends.
    text.remove_prefix(comma + 1);
  }
}

// Looks at the decorators of all functions and classes among `nodes`, because a `parametrize` on a
// class also applies to the test methods in it.
bool is_directly_parametrized(const py::ModModule &module, const std::vector<py::NodeRef> &nodes,
                              std::string_view name) {
  std::optional<PytestAliases> aliases;
  for (const py::NodeRef &n : nodes) {
    const py::NodeList<py::Decorator> *decorators = nullptr;
    if (const auto *f = n.dyn<py::StmtFunctionDef>()) decorators = &f->decorator_list;
    if (const auto *c = n.dyn<py::StmtClassDef>()) decorators = &c->decorator_list;
    if (decorators == nullptr) continue;
    // The aliases come from a scan of the module's statements, so they are computed at the first
    // non-empty decorator list and reused for the outer nodes. Undecorated code skips the scan.
    if (!aliases) {
      if (decorators->empty()) continue;
      aliases = PytestAliases::from_stmts(module.body.span());
    }
    for (const py::Decorator &d : *decorators) {
      if (parametrizes_directly(*aliases, d.expression, name)) return true;
    }
  }
  return false;
}

// Visits the functions directly in `stmts` and descends into class bodies. Definitions inside an
// `if` block or inside another function are not reached. Without pytest binding information
// nothing is added.
void collect_pytest_fixture_definitions_for_name(std::span<const py::Stmt> stmts,
                                                 const Bindings &bindings, std::string_view name,
                                                 OptIdx<KeyClass> wanted, OptIdx<KeyClass> scope,
                                                 std::vector<PytestFixtureDefinition> &out) {
  const std::optional<PytestBindingInfo> &info = bindings.pytest_binding_info();
  if (!info) return;
  for (const py::Stmt &stmt : stmts) {
    if (const auto *f = stmt.dyn<py::StmtFunctionDef>()) {
      // `scope == wanted` keeps apart fixtures of the same name in different classes. The name
      // compared is the function's own, and the search goes on after a match, so a fixture defined
      // twice in one scope can add two entries.
      if (f->name.view() == name && scope == wanted && info->is_fixture_definition(*f, scope)) {
        out.push_back(PytestFixtureDefinition{std::string(name), f->name.range, docstring_of(*f)});
      }
    } else if (const auto *c = stmt.dyn<py::StmtClassDef>()) {
      // The nested class's key replaces the current scope, so a fixture belongs to the class whose
      // body directly holds it.
      collect_pytest_fixture_definitions_for_name(c->body.span(), bindings, name, wanted,
                                                  pytest_class_key(bindings, *c), out);
    }
  }
}

std::vector<PytestFixtureDefinition>
find_pytest_fixture_definitions_for_parameter(const py::ModModule &module, const Bindings &bindings,
                                              const IdentifierWithContext &id,
                                              const std::vector<py::NodeRef> &nodes) {
  std::vector<PytestFixtureDefinition> out;
  const std::optional<PytestBindingInfo> &info = bindings.pytest_binding_info();
  if (!info || !is_pytest_fixture_parameter_context(bindings, nodes, id)) return out;
  const OptIdx<KeyClass> cls = class_key_of(bindings, innermost_class(nodes));
  // The two layers of optional mean different things. An empty outer one says that no fixture of
  // that name is visible from `cls`, while a present but empty key says that the visible one is at
  // module level.
  std::optional<OptIdx<KeyClass>> visible = info->visible_fixture_class_key(id.identifier, cls);
  if (!visible) return out;
  collect_pytest_fixture_definitions_for_name(module.body.span(), bindings, id.identifier, *visible,
                                              OptIdx<KeyClass>(), out);
  return out;
}

// Works from syntax alone, without bindings, so it can also serve modules that have merely been
// parsed. Fixtures inside classes are left out.
std::vector<ExportedPytestFixture>
collect_pytest_fixture_definitions(std::span<const py::Stmt> stmts) {
  std::vector<ExportedPytestFixture> out;
  const PytestAliases aliases = PytestAliases::from_stmts(stmts);
  // Without an alias for pytest or for its `fixture`, no decorator can pass the tests below, so
  // the statements need not be scanned.
  if (aliases.pytest_aliases.empty() && aliases.fixture_aliases.empty()) return out;
  for (const py::Stmt &stmt : stmts) {
    const auto *f = stmt.dyn<py::StmtFunctionDef>();
    if (f == nullptr) continue;
    for (const py::Decorator &d : f->decorator_list) {
      // Peels off calls to reach the decorator's own name: `@pytest.fixture(name="db")` and
      // `@pytest.fixture` both end at `pytest.fixture`.
      const py::Expr *e = &d.expression;
      while (const auto *call = e->dyn<py::ExprCall>()) e = &call->func;
      bool fixture = false;
      if (const auto *n = e->dyn<py::ExprName>()) {
        fixture = listed(aliases.fixture_aliases, n->id.view());
      } else if (const auto *a = e->dyn<py::ExprAttribute>(); a && a->attr.view() == "fixture") {
        const auto *base = a->value.dyn<py::ExprName>();
        fixture = base != nullptr && listed(aliases.pytest_aliases, base->id.view());
      }
      if (!fixture) continue;
      // Stays empty unless `name=` is a string literal. With `name=NAME` the value is not known
      // from the syntax, and `requested_name()` then falls back to the function name.
      std::optional<std::string> declared;
      if (const auto *call = d.expression.dyn<py::ExprCall>()) {
        for (const py::Keyword &kw : call->arguments.keywords) {
          // `kw.arg` is empty for a `**options` argument, so it must be tested before its text is
          // read.
          if (!kw.arg || kw.arg->view() != "name") continue;
          if (const auto *s = kw.value.dyn<py::ExprStringLiteral>())
            declared = std::string(s->to_str());
          break;
        }
      }
      out.push_back(ExportedPytestFixture{std::string(f->name.view()), std::move(declared),
                                          f->name.range, docstring_of(*f)});
      // One matching decorator is enough. Going on could list the same function twice.
      break;
    }
  }
  return out;
}

// Walks from the module's directory towards the root and adds the `conftest` modules found in each
// directory. Callers rely on this order, since the first fixture they find wins.
std::vector<Handle> pytest::pytest_conftest_handles(Transaction &t, const Handle &handle,
                                                    bool prefer_stubs) {
  namespace fs = std::filesystem;
  std::vector<Handle> out;
  const ModulePath &path = handle.path();
  // Other kinds of module path have no directory in which a `conftest` could be looked for.
  if (path.kind() != ModulePathKind::FileSystem && path.kind() != ModulePathKind::Memory) {
    return out;
  }
  fs::path dir = path.as_path().parent_path();
  if (dir.empty()) return out;
  // The last directory to search: the one that holds the config file, or the path of a synthetic
  // configuration. Left empty, the walk goes up to the root.
  std::optional<fs::path> stop;
  if (std::optional<ArcConfigFile> config = t.get_config(handle)) {
    const ConfigSource &source = (*config)->source;
    if (const fs::path *file = source.file_path()) {
      stop = file->parent_path();
    } else if (source.is_synthetic() && source.path) {
      stop = *source.path;
    }
    if (stop) {
      // The walk meets `stop` only if it is `dir` or one of its parents. For `dir` `/p/tests` and
      // `stop` `/p` the relative path is `tests`, and `stop` is kept. For `stop` `/q` it is
      // `../p/tests`, and `stop` is dropped.
      const fs::path rel = dir.lexically_relative(*stop);
      if (rel.empty() || rel.native().starts_with("..")) stop.reset();
    }
  }
  const ConfigFinder &finder = t.state().config_finder();
  // Only the path of a `conftest` is known at this point, so the finder gets a placeholder name,
  // and the handle is then made from the module path.
  const ModuleNameWithKind unknown{ModuleName::from_str("__unknown__"), ModuleNameKind::Guaranteed};
  // Both file kinds are looked for in each directory. The preference decides just which comes
  // first.
  const char *const order[2] = {prefer_stubs ? "conftest.pyi" : "conftest.py",
                                prefer_stubs ? "conftest.py" : "conftest.pyi"};
  while (true) {
    for (const char *name : order) {
      const fs::path candidate = dir / name;
      // The in-memory module is tried before the file on disk, so an open buffer stands in for its
      // file and the two are not both listed. The `continue` below moves on to the other file
      // name, not to the next directory.
      const ModulePath memory = ModulePath::memory(candidate);
      const Handle open = finder.python_file(unknown, memory)->handle_from_module_path(memory);
      if (t.get_load(open)) {
        out.push_back(open);
        continue;
      }
      // With an `error_code` the test does not throw. A path that cannot be examined, for example
      // for lack of permission, counts as no file.
      std::error_code ec;
      if (fs::is_regular_file(candidate, ec)) {
        const ModulePath file = ModulePath::filesystem(candidate);
        out.push_back(finder.python_file(unknown, file)->handle_from_module_path(file));
      }
    }
    // This test comes after the directory was searched, so `stop` itself is included. From
    // `/p/a/b` with `stop` `/p` the walk covers `/p/a/b`, `/p/a` and `/p`.
    if (stop && dir == *stop) break;
    fs::path parent = dir.parent_path();
    // The parent of the root is the root itself, and a relative path ends in an empty parent.
    // Without both tests the walk could fail to end.
    if (parent == dir || parent.empty()) break;
    dir = std::move(parent);
  }
  return out;
}

std::optional<OptIdx<KeyClass>>
find_pytest_fixture_definition_class_key(std::span<const py::Stmt> stmts, const Bindings &bindings,
                                         TextRange range, std::string_view name) {
  const std::optional<PytestBindingInfo> &info = bindings.pytest_binding_info();
  if (!info) return std::nullopt;
  // The lambda calls itself for nested classes, which needs a variable with a declared type.
  // `std::function` provides that.
  std::function<std::optional<OptIdx<KeyClass>>(std::span<const py::Stmt>, OptIdx<KeyClass>)>
      search = [&](std::span<const py::Stmt> body,
                   OptIdx<KeyClass> scope) -> std::optional<OptIdx<KeyClass>> {
    for (const py::Stmt &stmt : body) {
      if (const auto *f = stmt.dyn<py::StmtFunctionDef>()) {
        // The range must match as well as the name, so that of two fixtures with the same name the
        // one at the asked position is found, with its own class.
        if (f->name.view() == name && f->name.range == range &&
            info->is_fixture_definition(*f, scope)) {
          return scope;
        }
      } else if (const auto *c = stmt.dyn<py::StmtClassDef>()) {
        // Tests the outer optional only, that is, whether the fixture was found. The key inside
        // may itself be empty.
        if (auto found = search(c->body.span(), pytest_class_key(bindings, *c))) return found;
      }
    }
    return std::nullopt;
  };
  return search(stmts, OptIdx<KeyClass>());
}

// The caller's `class_key` and `in_test_scope` hold for `stmts` alone. Functions nested in other
// functions are not visited.
void for_each_pytest_function(
    std::span<const py::Stmt> stmts, const Bindings &bindings, OptIdx<KeyClass> class_key,
    bool in_test_scope,
    const std::function<void(const py::StmtFunctionDef &, OptIdx<KeyClass>)> &f) {
  const std::optional<PytestBindingInfo> &info = bindings.pytest_binding_info();
  if (!info) return;
  for (const py::Stmt &stmt : stmts) {
    if (const auto *def = stmt.dyn<py::StmtFunctionDef>()) {
      // A fixture is passed on whatever the scope, while a test function also needs
      // `in_test_scope`.
      if (info->is_fixture_definition(*def, class_key) ||
          (in_test_scope && def->name.view().starts_with("test_"))) {
        f(*def, class_key);
      }
    } else if (const auto *c = stmt.dyn<py::StmtClassDef>()) {
      // The test scope is decided afresh for each class and not inherited: `class Helper` inside
      // `class TestApi` turns it off, and `class TestApi` inside `class Helper` turns it on.
      for_each_pytest_function(c->body.span(), bindings, pytest_class_key(bindings, *c),
                               c->name.view().starts_with("Test"), f);
    }
  }
}

void collect_pytest_fixture_parameter_ranges(const PytestBindingInfo &info,
                                             const py::StmtFunctionDef &function,
                                             OptIdx<KeyClass> function_class, std::string_view name,
                                             OptIdx<KeyClass> fixture_class,
                                             std::vector<TextRange> &out) {
  // The name is resolved from the function's own class first. If `TestApi` sees its own `db`, a
  // `db` parameter in its methods means that one and is not a reference to the module-level `db`.
  std::optional<OptIdx<KeyClass>> visible = info.visible_fixture_class_key(name, function_class);
  if (!visible || *visible != fixture_class) return;
  for_each_named_parameter(function, [&](const py::ParameterWithDefault &p) {
    const std::string_view param = p.parameter.name.view();
    // A default value means that no fixture is requested, and `self` and `cls` are bound by
    // Python, so these are left out even when the name matches.
    if (p.default_value || param == "self" || param == "cls" || param != name) return;
    out.push_back(p.parameter.name.range);
  });
}

std::vector<TextRange> pytest_fixture_references(const py::ModModule &module,
                                                 const Bindings &bindings, TextRange definition,
                                                 std::string_view name) {
  std::vector<TextRange> out;
  const std::optional<PytestBindingInfo> &info = bindings.pytest_binding_info();
  if (!info) return out;
  // `definition` must be the range of the function's name. The class found here tells this fixture
  // apart from others of the same name during the walk below.
  std::optional<OptIdx<KeyClass>> fixture_class =
      find_pytest_fixture_definition_class_key(module.body.span(), bindings, definition, name);
  if (!fixture_class) return out;
  for_each_pytest_function(module.body.span(), bindings, OptIdx<KeyClass>(), true,
                           [&](const py::StmtFunctionDef &f, OptIdx<KeyClass> cls) {
                             collect_pytest_fixture_parameter_ranges(*info, f, cls, name,
                                                                     *fixture_class, out);
                           });
  return out;
}

// ---- Go-to-definition on a parameter that requests a fixture

namespace {

FindDefinitionItemWithDocstring fixture_item(const Module &module, std::string name,
                                             TextRange range, std::optional<TextRange> doc) {
  return FindDefinitionItemWithDocstring{DefinitionMetadata::variable(SymbolKind::Function), range,
                                         module, doc, std::move(name)};
}

// This file's counterpart: the same directory and stem, the other file kind.
bool is_counterpart(const ModulePath &a, const ModulePath &b) {
  const std::filesystem::path pa = a.as_path(), pb = b.as_path();
  if (pa.parent_path() != pb.parent_path() || pa.stem() != pb.stem()) return false;
  return (pa.extension() == ".py" && pb.extension() == ".pyi") ||
         (pa.extension() == ".pyi" && pb.extension() == ".py");
}

// The search by name through this module, its `conftest` modules and the modules their
// imports name: the first fixture that the parameter requests.
std::optional<FindDefinitionItemWithDocstring>
search_fixture_by_name(Transaction &t, const Handle &handle, const py::StmtFunctionDef &enclosing,
                       bool enclosing_is_fixture, const std::string &name,
                       const FindPreference &preference) {
  // Shared by the searches of the module and its `conftest` modules. The pair of path and name is
  // recorded before a module is examined, so imports that lead back in a circle end, and a module
  // is not searched twice for one name.
  std::set<std::pair<std::string, std::string>> visited;
  // (module, the name looked for, whether it came through an import of `name`)
  struct Step {
    Handle handle;
    std::string wanted;
    bool imported;
  };
  // Follows a single chain of imports: a step either returns a fixture of the current module or
  // moves on to the module that the name is imported from.
  auto search = [&](const Step &first) -> std::optional<FindDefinitionItemWithDocstring> {
    std::optional<Step> step = first;
    while (step) {
      const std::string key = step->handle.path().as_path().string();
      if (!visited.insert({key, step->wanted}).second) return std::nullopt;
      (void)t.get_exports_data(step->handle);
      std::optional<Module> module = loaded_module(t, step->handle);
      // The module was just demanded; a module without text has nothing to search.
      if (!module) return std::nullopt;
      std::shared_ptr<const py::Parsed> ast = get_ast_or_parse_module(t, step->handle, *module);
      if (!ast) return std::nullopt;
      const bool same_file = step->handle.path() == handle.path();
      for (const ExportedPytestFixture &f :
           collect_pytest_fixture_definitions(ast->module.body.span())) {
        // The starting module is searched by the name a parameter would use. After an import the
        // function name counts instead. For a parameter `db` and `from fx import make_db as db`,
        // the next step looks for `make_db` in `fx`, and a `name=` there must still equal `db`.
        const bool matches = step->imported ? f.function_name == step->wanted &&
                                                  (!f.declared_name || *f.declared_name == name)
                                            : f.requested_name() == name;
        if (!matches) continue;
        // A fixture that takes a parameter of its own name, as in `def db(db)`, asks for the one
        // it overrides, so it must not be its own answer.
        if (same_file && f.range == enclosing.name.range) continue;
        // The stub and the source file describe the same fixture, so for `def db(db)` in
        // `conftest.py` the `db` of `conftest.pyi` would lead back to the fixture itself.
        if (enclosing_is_fixture && f.function_name == name &&
            is_counterpart(step->handle.path(), handle.path())) {
          continue;
        }
        return fixture_item(*module, f.function_name, f.range, f.docstring_range);
      }
      // A module that imports the name: go on where the import leads.
      std::optional<Step> next;
      // There is no early exit, so the last import that binds the name and resolves to a handle
      // wins, much as a later import rebinds a name in Python.
      for (const py::Stmt &stmt : ast->module.body) {
        const auto *from = stmt.dyn<py::StmtImportFrom>();
        if (from == nullptr) continue;
        for (const py::Alias &alias : from->names) {
          // An import binds the name after `as` when there is one. `from fx import *` has the name
          // `*`, which matches no parameter, so star imports are not followed.
          const std::string_view bound = alias.asname ? alias.asname->view() : alias.name.view();
          if (bound != step->wanted) continue;
          const ModuleName target = resolve_relative_module_name(
              step->handle.module(), step->handle.path(),
              from->module ? from->module->view() : std::string_view(), from->level);
          if (std::optional<Handle> h =
                  import_handle_with_preference(t, step->handle, target, preference)) {
            next = Step{*h, std::string(alias.name.view()), true};
          }
        }
      }
      step = std::move(next);
    }
    return std::nullopt;
  };
  // The module itself comes first, then the `conftest` modules from the nearest directory
  // outwards, so a closer fixture hides a farther one.
  if (auto found = search(Step{handle, name, false})) return found;
  for (const Handle &conftest : pytest::pytest_conftest_handles(t, handle, preference.prefer_pyi)) {
    if (auto found = search(Step{conftest, name, false})) return found;
  }
  return std::nullopt;
}

} // namespace

DefinitionList internal::pytest_fixture_definitions(Transaction &t, const Handle &handle,
                                                    const IdentifierWithContext &id,
                                                    const std::vector<py::NodeRef> &nodes,
                                                    const FindPreference &preference) {
  DefinitionList out;
  std::shared_ptr<const ModuleAnswers> answers = module_answers(t, handle);
  std::shared_ptr<const py::Parsed> ast = module_ast(t, handle);
  std::optional<Module> module = loaded_module(t, handle);
  // All three are needed: bindings to recognise fixtures, the tree to walk, and the module to
  // place the results in. If one is lacking, the answer is empty.
  if (!answers || !ast || !module) return out;
  const Bindings &bindings = *answers->bindings;
  if (!is_pytest_fixture_parameter_context(bindings, nodes, id) ||
      is_directly_parametrized(ast->module, nodes, id.identifier)) {
    return out;
  }
  const py::StmtFunctionDef *enclosing = innermost_function(nodes);
  // Holds because the context test above returns false when no function is among `nodes`.
  TORVANE_CHECK(enclosing != nullptr, "pytest parameter context requires an enclosing function");
  for (PytestFixtureDefinition &d :
       find_pytest_fixture_definitions_for_parameter(ast->module, bindings, id, nodes)) {
    // A fixture that requests the fixture it overrides does not lead to itself.
    if (preference.search_fixtures_by_name && d.range == enclosing->name.range) continue;
    out.push_back(fixture_item(*module, std::move(d.name), d.range, d.docstring_range));
  }
  // The search by name is a fallback for when the module itself gave nothing. That includes `def
  // db(db)`, whose only local match was skipped above, so that the overridden `db` of a `conftest`
  // can be found.
  if (!out.empty() || !preference.search_fixtures_by_name) return out;
  const std::optional<binding::PytestBindingInfo> &info = bindings.pytest_binding_info();
  // `info` can be absent here, because a test function passes the context test by its name alone.
  const bool enclosing_is_fixture =
      info &&
      info->is_fixture_definition(*enclosing, class_key_of(bindings, innermost_class(nodes)));
  if (std::optional<FindDefinitionItemWithDocstring> found = search_fixture_by_name(
          t, handle, *enclosing, enclosing_is_fixture, id.identifier, preference)) {
    out.push_back(std::move(*found));
  }
  return out;
}

} // namespace torvane::ide
