// Pytest aliases and fixture definitions (see pytest.h).

#include "lib/binding/pytest.h"

#include <algorithm>

namespace torvane::binding {

namespace {

bool pytest_listed(const std::vector<std::string> &list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

// Collects local names in statement order, without removing duplicates; a name rebound later in
// the module stays listed.
PytestAliases PytestAliases::from_stmts(std::span<const py::Stmt> stmts) {
  PytestAliases out;
  for (const py::Stmt &s : stmts) {
    if (const auto *imp = s.dyn<py::StmtImport>()) {
      for (const py::Alias &a : imp->names) {
        // The comparison is with the whole dotted name, so `import pytest.x` adds nothing.
        if (a.name.view() != "pytest") continue;
        out.pytest_aliases.emplace_back(a.asname ? a.asname->view() : a.name.view());
      }
      continue;
    }
    const auto *from = s.dyn<py::StmtImportFrom>();
    // `from . import x` has no module, and a nonzero level marks a relative import, which cannot
    // be the top-level pytest package.
    if (from == nullptr || !from->module || from->level != 0) continue;
    std::string_view m = from->module->view();
    bool is_pytest = m == "pytest";
    if (!is_pytest && !m.starts_with("pytest.")) continue;
    for (const py::Alias &a : from->names) {
      std::string_view bound = a.asname ? a.asname->view() : a.name.view();
      // `fixture` is accepted from pytest and its submodules, but `mark` from pytest itself alone.
      // With `from pytest import fixture as fx`, the name listed is `fx`, since that is what
      // decorators will use.
      if (a.name.view() == "fixture") {
        out.fixture_aliases.emplace_back(bound);
      } else if (is_pytest && a.name.view() == "mark") {
        out.mark_aliases.emplace_back(bound);
      }
    }
  }
  return out;
}

bool PytestBindingInfo::is_fixture_decorator(const py::Expr &decorator) const {
  // Peeling off calls lets `@pytest.fixture` and `@pytest.fixture(scope="module")` reduce to the
  // same attribute expression.
  const py::Expr *e = &decorator;
  while (const auto *call = e->dyn<py::ExprCall>()) e = &call->func;
  if (const auto *n = e->dyn<py::ExprName>()) {
    return !aliases.fixture_aliases.empty() && pytest_listed(aliases.fixture_aliases, n->id.view());
  }
  if (const auto *attr = e->dyn<py::ExprAttribute>();
      attr != nullptr && attr->attr.view() == "fixture") {
    // The base must be a plain name, so a longer chain such as `a.pytest.fixture` is not
    // recognised.
    const auto *base = attr->value.dyn<py::ExprName>();
    return base != nullptr && !aliases.pytest_aliases.empty() &&
           pytest_listed(aliases.pytest_aliases, base->id.view());
  }
  return false;
}

// Depends on `aliases` being filled beforehand; with empty alias lists no decorator matches and
// nothing is recorded.
void PytestBindingInfo::record_fixture(const py::StmtFunctionDef &def, OptIdx<KeyClass> class_key) {
  bool fixture =
      std::any_of(def.decorator_list.begin(), def.decorator_list.end(),
                  [&](const py::Decorator &d) { return is_fixture_decorator(d.expression); });
  if (!fixture) return;
  std::string name(def.name.view());
  PytestFixtureDefinitions *entry = fixtures.get_mut(name);
  if (entry == nullptr) {
    fixtures.insert(name, PytestFixtureDefinitions{});
    entry = fixtures.get_mut(name);
  }
  // One fixture name can have a definition in several classes and one at module level. Within the
  // same class or the module, a later `def` replaces the earlier range.
  if (class_key) {
    if (TextRange *r = entry->class_definitions.get_mut(*class_key)) {
      *r = def.name.range;
    } else {
      entry->class_definitions.insert(*class_key, def.name.range);
    }
  } else {
    entry->module_definition = def.name.range;
  }
}

// Compares name ranges, not just names, so a `def` that a later fixture of the same name has
// replaced in `fixtures` gives false.
bool PytestBindingInfo::is_fixture_definition(const py::StmtFunctionDef &def,
                                              OptIdx<KeyClass> class_key) const {
  const PytestFixtureDefinitions *entry = fixtures.get(std::string(def.name.view()));
  if (entry == nullptr) return false;
  if (!class_key) return entry->module_definition == def.name.range;
  const TextRange *r = entry->class_definitions.get(*class_key);
  return r != nullptr && *r == def.name.range;
}

// The two optional layers mean different things: an empty outer value is no visible fixture, while
// a present outer value holding an empty class is the module-level one.
std::optional<OptIdx<KeyClass>>
PytestBindingInfo::visible_fixture_class_key(std::string_view name,
                                             OptIdx<KeyClass> class_key) const {
  const PytestFixtureDefinitions *entry = fixtures.get(std::string(name));
  if (entry == nullptr) return std::nullopt;
  // The class's own fixture hides the module's. A fixture that exists only in some other class
  // falls through to the module check.
  if (class_key && entry->class_definitions.contains_key(*class_key)) return class_key;
  if (entry->module_definition) return OptIdx<KeyClass>();
  return std::nullopt;
}

} // namespace torvane::binding
