// "torvane/typeFacts": for each range a client names in a file, a small self-contained
// description of the type found there, a `TypeFact`: qualified names, method resolution
// orders, return types, union members and type arguments, cut off at a fixed depth (the
// request uses 2: a type, its parts, and their parts).

#pragma once

#include "lib/state/state.h"
#include "lsp_messages/codec.h"
#include "tsp_messages/protocol.h"
#include "types/all.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane::tsp {

// The request's params (an object, or the array [uri, snapshot, queries]) and its queries
// (an object, or the array [range] or [range, expected]).
// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lib/tsp/type_facts.def"
#include "lsp_messages/undef.h"
// clang-format on

// One description; "kind" names its form ("class", "instance", "module", "function",
// "union", "any", "other") and decides which members are written.
struct TypeFact {
  std::string kind;
  std::optional<std::string> qname;
  std::vector<std::string> mro;
  std::vector<TypeFact> type_args;
  std::optional<std::string> name;
  lsp_types::Box<TypeFact> returns;
  std::vector<TypeFact> members;
  std::optional<std::string> display;

  lsp_types::Json to_json() const;
};

namespace type_facts {

// The description of `type`, with `depth` levels of nested facts below it.
TypeFact describe(Transaction &transaction, const Handle &handle, const Type &type, int depth);
// The qualified names of the class's ancestors, from the `handle` module's view; empty when
// that module's analysis is not held or the hierarchy is cyclic.
std::vector<std::string> mro(Transaction &transaction, const Handle &handle, const Class &cls);
// "mod.C.f" or "mod.f"; none for the functions the checker handles specially.
std::optional<std::string> function_qname(const FunctionKind &kind);

} // namespace type_facts

} // namespace torvane::tsp
