// Pytest fixtures as definitions and references: a test or fixture requests a fixture by
// naming a parameter after it. These decide whether a parameter is such a request (and not a
// value a `parametrize` decorator supplies), which fixture of the module it means, which
// fixtures a module exports at its top level, which `conftest` modules apply to a module, and
// which parameters of a module request a given fixture of it.

#pragma once

#include "lib/binding/bindings.h"
#include "lib/binding/pytest.h"
#include "lib/state/lsp/ide.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::ide {

// A fixture function found for a parameter.
struct PytestFixtureDefinition {
  std::string name;
  TextRange range; // the function's name
  std::optional<TextRange> docstring_range;
};

// A top-level fixture function of a module, as others find it by name.
struct ExportedPytestFixture {
  std::string function_name;
  // The `name=` string of the decorator call, when there is one.
  std::optional<std::string> declared_name;
  TextRange range;
  std::optional<TextRange> docstring_range;
  // The name a parameter requests it by.
  std::string_view requested_name() const {
    return declared_name ? std::string_view(*declared_name) : std::string_view(function_name);
  }
};

// The class key of a class definition in the module's bindings.
binding::OptIdx<binding::KeyClass> pytest_class_key(const binding::Bindings &bindings,
                                                    const py::StmtClassDef &cls);

// Whether the identifier is a parameter (not `*args`/`**kwargs`, without a default) of a
// test function or of a fixture, and so requests a fixture.
bool is_pytest_fixture_parameter_context(const binding::Bindings &bindings,
                                         const std::vector<py::NodeRef> &nodes,
                                         const IdentifierWithContext &id);
// Whether a `parametrize` decorator on an enclosing function or class supplies the value of
// the parameter `name` directly (not through `indirect`).
bool is_directly_parametrized(const py::ModModule &module, const std::vector<py::NodeRef> &nodes,
                              std::string_view name);
// Whether a `parametrize` argnames expression names `name`.
bool parametrize_names_contain(const py::Expr &argnames, std::string_view name);
// The fixtures of this module that the parameter at `id` requests.
std::vector<PytestFixtureDefinition> find_pytest_fixture_definitions_for_parameter(
    const py::ModModule &module, const binding::Bindings &bindings, const IdentifierWithContext &id,
    const std::vector<py::NodeRef> &nodes);
// The statement search behind the previous one: fixture functions named `name` defined in
// the scope `wanted` (a class or module level), `scope` being the scope of `stmts`.
void collect_pytest_fixture_definitions_for_name(std::span<const py::Stmt> stmts,
                                                 const binding::Bindings &bindings,
                                                 std::string_view name,
                                                 binding::OptIdx<binding::KeyClass> wanted,
                                                 binding::OptIdx<binding::KeyClass> scope,
                                                 std::vector<PytestFixtureDefinition> &out);
// The module's top-level fixture functions, in statement order.
std::vector<ExportedPytestFixture>
collect_pytest_fixture_definitions(std::span<const py::Stmt> stmts);

namespace pytest {
// The `conftest` modules that apply to the module, nearest directory first, up to the
// directory of the configuration that governs it.
std::vector<Handle> pytest_conftest_handles(Transaction &t, const Handle &handle,
                                            bool prefer_stubs);
} // namespace pytest

// Whether the definition at `range` named `name` is a fixture of the module, and then the
// class that defines it (empty for module level).
std::optional<binding::OptIdx<binding::KeyClass>>
find_pytest_fixture_definition_class_key(std::span<const py::Stmt> stmts,
                                         const binding::Bindings &bindings, TextRange range,
                                         std::string_view name);
// Calls `f` for every test function and fixture of the statements, with the class key of
// the class whose body holds it; `in_test_scope` is on at module level and in `Test` classes.
void for_each_pytest_function(
    std::span<const py::Stmt> stmts, const binding::Bindings &bindings,
    binding::OptIdx<binding::KeyClass> class_key, bool in_test_scope,
    const std::function<void(const py::StmtFunctionDef &, binding::OptIdx<binding::KeyClass>)> &f);
// For one visited function: the parameters that request the fixture `name` defined in
// `fixture_class` (empty for module level).
void collect_pytest_fixture_parameter_ranges(const binding::PytestBindingInfo &info,
                                             const py::StmtFunctionDef &function,
                                             binding::OptIdx<binding::KeyClass> function_class,
                                             std::string_view name,
                                             binding::OptIdx<binding::KeyClass> fixture_class,
                                             std::vector<TextRange> &out);
// Every parameter of the module that requests the fixture defined at `definition` (a
// fixture of the module itself); empty when it is not one.
std::vector<TextRange> pytest_fixture_references(const py::ModModule &module,
                                                 const binding::Bindings &bindings,
                                                 TextRange definition, std::string_view name);

} // namespace torvane::ide
