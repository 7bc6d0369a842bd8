// The lookups that definition lookup calls where no identifier stands at the position (the
// `None` literal, TypedDict keys, operators) and the pytest fixtures of a parameter.

#pragma once

#include "lib/state/lsp/ide.h"
#include "python_model/module_path.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::ide::internal {

Found<DefinitionList> find_definition_for_none(Transaction &t, const Handle &handle);

// The TypedDict type subscripted with a string key at the position, and the key.
std::optional<std::pair<Type, std::string>> typed_dict_key_at(Transaction &t, const Handle &handle,
                                                              const std::vector<py::NodeRef> &nodes,
                                                              uint32_t offset);
std::optional<FindDefinitionItemWithDocstring>
find_definition_for_typed_dict_key(Transaction &t, const Handle &handle, const Type &typed_dict,
                                   const std::string &key);

MaybeFound<DefinitionList> find_definition_for_operator(Transaction &t, const Handle &handle,
                                                        uint32_t offset,
                                                        const std::vector<py::NodeRef> &nodes,
                                                        const FindPreference &preference);

DefinitionList pytest_fixture_definitions(Transaction &t, const Handle &handle,
                                          const IdentifierWithContext &id,
                                          const std::vector<py::NodeRef> &nodes,
                                          const FindPreference &preference);

// The docstring of the definition named at `range` in `module` (a def or class body's first
// string, or the string statement after an assignment).
std::optional<TextRange> definition_docstring(const py::ModModule &module, TextRange range);

// The form of a call's callee.
CalleeKind callee_kind_of(const py::Expr &func);
// For `functools.partial(f, name=v)`, the form of `f`: the keywords go to it.
std::optional<CalleeKind> partial_callee(Transaction &t, const Handle &handle,
                                         const py::ExprCall &call);

// The string that names the attribute a call sets, and the object it is set on:
// `setattr(obj, "name", v)`, `object.__setattr__(obj, "name", v)` (any unbound
// `__setattr__`, `super().__setattr__` included) and the bound `obj.__setattr__("name", v)`.
struct SetattrCall {
  const py::ExprStringLiteral *literal;
  TextRange object;
};
std::optional<SetattrCall> setattr_call(const py::ExprCall &call);

// The variable a definition names in its own module: the name, its bindings there and every
// occurrence of it in its scope (see name_scopes.h). A definition that is not a name its
// module's scopes bind (an attribute set through `self`, a whole module, a name in a string)
// is a variable of one binding, itself, with no occurrences listed.
struct DefinedVariable {
  ModulePath module_path;
  std::string name;
  // Sorted by position; the definition's own range among them.
  std::vector<TextRange> bindings;
  // Sorted by position.
  std::vector<TextRange> occurrences;
  // A variable of a function (or lambda, comprehension): no other module, no attribute and no
  // import can name it; only a parameter is named elsewhere, by keyword arguments.
  bool function_local = false;
  // A parameter of a function: keyword arguments name it too.
  bool parameter = false;
  // A name bound in a class body: the keywords of a synthesized constructor (a dataclass's
  // fields) name it too.
  bool class_member = false;

  // Whether `range` of the module at `path` is one of the bindings.
  bool is_binding(const ModulePath &path, TextRange range) const;
};
DefinedVariable defined_variable(Transaction &t, const Handle &asking,
                                 const TextRangeWithModule &definition);
// `local_references_from_definition` with the definition's variable already known (a search
// across modules works it out once).
std::optional<std::vector<TextRange>>
local_references_for_variable(Transaction &t, const Handle &handle,
                              const DefinitionMetadata &metadata,
                              const TextRangeWithModule &definition,
                              const ReferenceOptions &options, const DefinedVariable &variable);

// The ancestors' definitions that the class member defined at `member` of `handle` overrides,
// in method resolution order (`object` last), from the module's solutions; empty without them.
std::vector<std::pair<ModulePath, TextRange>>
overridden_definitions(Transaction &t, const Handle &handle, TextRange member);

bool is_word_char(char c);
// Whether `text` holds `name` as a whole word, and, with `keyword`, followed by `=` as a
// keyword argument is (not `==`): a module without it has no reference to look for.
bool mentions(std::string_view text, std::string_view name, bool keyword);

// Ranges by start, then end.
inline bool by_position(TextRange a, TextRange b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

} // namespace torvane::ide::internal
