// Single steps of editor queries that read the transaction: the flattening of the workspace
// symbol search, one ancestor of the search for a member's declarations in parent classes, and
// the test that keeps or drops an overload for keyword completion. Each runs on the caller's
// thread and keeps nothing between calls; the caller owns whatever is being built (the set of
// declarations already reported, the argument types of the call).

#pragma once

#include "lib/state/lsp/ide.h"
#include "types/class.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace torvane::ide {

// The matches of every module, one list after the other in the order of the modules; the
// paths are dropped.
std::vector<SymbolMatch>
flatten_symbol_matches(std::vector<std::pair<ModulePath, std::vector<SymbolMatch>>> per_module);
// The disk files that editor buffers stand for: the path of every searched module that is a
// buffer, with or without matches (a buffer whose text lost a name still hides the disk file's
// old symbols).
std::unordered_set<std::string>
shadowed_disk_paths(const std::vector<std::pair<ModulePath, std::vector<SymbolMatch>>> &per_module);

// The declarations a parent-declaration search has already given: (module path, range).
using ReportedDeclarations = std::set<std::pair<ModulePath, std::pair<uint32_t, uint32_t>>>;

// Where `ancestor` declares `member`: the class's field table comes from `own` (the bindings of
// the module `handle` being queried) when the class is defined there, else from the answers of
// the ancestor's module. Nothing when the table or the member is missing, or when the same
// declaration was reported before (it is entered in `reported` otherwise).
std::optional<TextRangeWithModule>
parent_declaration(Transaction &t, const Handle &handle, const binding::Bindings &own,
                   const Class &ancestor, std::string_view member, ReportedDeclarations &reported);

// The declarations that the ancestors of the class defining the member named at `name` give
// for it, in method resolution order and then `object`, each (module path, range) once. Empty
// when `name` is not the definition of a member of a class, and for name-mangled members
// (two leading underscores without two trailing ones).
std::vector<TextRangeWithModule> parent_declarations(Transaction &t, const Handle &handle,
                                                     TextRange name);

// Whether keyword completion keeps `overload` for a call whose arguments so far have the types
// `arguments` (none where unknown): every typed argument must stand at a parameter of the
// overload's list for the call (`call_params`, by whether the callee is unbound) and be
// assignable to its type. An overload without such a list, and a call without arguments,
// keep it; so does a module whose answers are not held.
bool is_compatible_overload(Transaction &t, const Handle &handle,
                            const std::vector<std::optional<Type>> &arguments, const Type &overload,
                            bool unbound_callee);

// Copies of the overloads that `is_compatible_overload` keeps, in list order.
std::vector<Type> filter_compatible_overloads(Transaction &t, const Handle &handle,
                                              const std::vector<Type> &overloads,
                                              const std::vector<std::optional<Type>> &arguments,
                                              bool unbound_callee);

} // namespace torvane::ide
