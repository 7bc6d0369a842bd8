// The Type Server Protocol records of module `protocol` (protocol.def): the parameter records
// of the requests, `Position` and `Range`, and `Type` with the records it is made of. They are
// read and written by the protocol structure codec of lsp_messages (`read_json`, `to_json`),
// whose failure texts name them as "struct Range", "struct ResolveImportParams" and so on.

#pragma once

#include "lsp_messages/codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torvane::tsp::protocol {

using lsp_types::Box;
using lsp_types::Json;

// The `kind` numbers of the forms of `Type`.
inline constexpr uint32_t kTypeKindBuiltIn = 0;
inline constexpr uint32_t kTypeKindDeclared = 1;
inline constexpr uint32_t kTypeKindFunction = 2;
inline constexpr uint32_t kTypeKindClass = 3;
inline constexpr uint32_t kTypeKindUnion = 4;
inline constexpr uint32_t kTypeKindModule = 5;
inline constexpr uint32_t kTypeKindTypeVar = 6;
inline constexpr uint32_t kTypeKindOverloaded = 7;
inline constexpr uint32_t kTypeKindSynthesized = 8;
inline constexpr uint32_t kTypeKindTypeReference = 9;

// `TypeFlags`: the bits of a form's `flags`.
namespace TypeFlags {
inline constexpr int32_t None = 0;
inline constexpr int32_t Instantiable = 0x01;
inline constexpr int32_t Instance = 0x02;
inline constexpr int32_t Callable = 0x04;
inline constexpr int32_t Literal = 0x08;
inline constexpr int32_t Unpacked = 0x80;
inline constexpr int32_t with_unpacked(int32_t flags) { return flags | Unpacked; }
} // namespace TypeFlags

// `DeclarationKind` and `DeclarationCategory`.
inline constexpr uint32_t kDeclarationKindNode = 0;
inline constexpr uint32_t kDeclarationKindUri = 1;
inline constexpr uint32_t kDeclarationCategoryLegacyTypeVar = 1;
inline constexpr uint32_t kDeclarationCategoryTypeParam = 3;
inline constexpr uint32_t kDeclarationCategoryFunction = 5;
inline constexpr uint32_t kDeclarationCategoryClass = 6;

// `protocol::Variance`, written as its member's name: "Auto", "Unknown", "Invariant",
// "Covariant" or "Contravariant".
struct Variance {
  std::string value;
  static const lsp_types::TypeInfo kLspType;
  friend bool operator==(const Variance &, const Variance &) = default;
};

struct Type;
struct SpecializedFunctionTypes;

// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "tsp_messages/protocol.def"
#include "lsp_messages/undef.h"
// clang-format on

// The `flags` and `id` of whichever form `type` holds.
int32_t &flags_of(Type &type);
int32_t id_of(const Type &type);
void set_id(Type &type, int32_t id);
uint32_t kind_of(const Type &type);

} // namespace torvane::tsp::protocol
