// What the editor's fixture lookups need of a pytest module: the local names under which the
// module reaches pytest, its `fixture` decorator and its `mark` namespace (`PytestAliases`),
// and every fixture `def` the binder met (`PytestBindingInfo`), at module level or directly in
// a class body. Bindings hold the information only when the module imports pytest or its
// fixture decorator.

#pragma once

#include "lib/binding/key.h"
#include "ordered_containers/small_map.h"
#include "python_parser/ast.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane::binding {

struct PytestAliases {
  std::vector<std::string> pytest_aliases;
  std::vector<std::string> fixture_aliases;
  std::vector<std::string> mark_aliases;

  // Reads the module's top-level imports (nested statements are not visited).
  static PytestAliases from_stmts(std::span<const py::Stmt> stmts);
};

struct PytestFixtureDefinitions {
  // Class → the range of the fixture `def`'s name in that class's body.
  SmallMap<Idx<KeyClass>, TextRange> class_definitions;
  std::optional<TextRange> module_definition;
};

struct PytestBindingInfo {
  PytestAliases aliases;
  SmallMap<std::string, PytestFixtureDefinitions> fixtures;

  // Records `def` when one of its decorators is a fixture decorator; `class_key` is the class
  // whose body directly holds it.
  void record_fixture(const py::StmtFunctionDef &def, OptIdx<KeyClass> class_key);
  bool is_fixture_definition(const py::StmtFunctionDef &def, OptIdx<KeyClass> class_key) const;
  // The fixture a test in `class_key` (or at module level) sees under `name`: found with its
  // class, or found at module level (an empty class), or nothing.
  std::optional<OptIdx<KeyClass>> visible_fixture_class_key(std::string_view name,
                                                            OptIdx<KeyClass> class_key) const;

private:
  bool is_fixture_decorator(const py::Expr &decorator) const;
};

} // namespace torvane::binding
