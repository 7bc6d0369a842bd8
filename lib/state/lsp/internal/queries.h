// File: lib/state/lsp/internal/queries.h
//
// The lookups that definition lookup calls where no identifier stands at the position (the
// `None` literal, TypedDict keys, operators) and the pytest fixtures of a parameter.

#pragma once

#include "lib/state/lsp/ide.h"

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

} // namespace torvane::ide::internal
