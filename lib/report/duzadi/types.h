// The braskx type table of one module: every type reduced to one of six plain kinds (a class
// with arguments, a callable signature, another named form with arguments, a bound method, a
// type variable, a literal), stored once under a content hash (XXH64 of a tag byte, the
// kind's texts and its children's hashes) and referred to by its position. A part is always
// inserted before the entry that uses it, so every index inside an entry is smaller than the
// entry's own.

#pragma once

#include "types/all.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace torvane::duzadi {

struct StructuredType {
  enum class Kind : uint8_t { Class, Callable, OtherForm, BoundMethod, Variable, Literal };
  Kind kind = Kind::Class;
  // Class and other form: the qualified name; variable: the name; literal: the value text.
  std::string name;
  // Class and other form: the arguments; callable: the parameters; variable: the bounds.
  std::vector<uint32_t> args;
  // Class: "typed_dict" or "partial_typed_dict" for typed dictionaries.
  std::vector<std::string> traits;
  // Callable: the return type; bound method: the self type; literal: the promoted class.
  uint32_t first = 0;
  // Bound method: the function type.
  uint32_t second = 0;
  // Callable: the defining function; bound method: the defining class.
  std::optional<std::string> defining;
};

struct TypeTableEntry {
  StructuredType type;
  uint64_t hash = 0;
};

class TypeTable {
public:
  // The index of the entry with this hash: an existing one (the new type is dropped) or the
  // appended one.
  uint32_t insert(StructuredType type, uint64_t hash);
  const std::vector<TypeTableEntry> &entries() const { return entries_; }
  uint64_t hash_at(uint32_t index) const { return entries_.at(index).hash; }

private:
  std::vector<TypeTableEntry> entries_;
  std::unordered_map<uint64_t, uint32_t> by_hash_;
};

// The classes the conversions met, with their entries, in conversion order.
using ClassList = std::vector<std::pair<uint32_t, Class>>;

// Converts `type` and its parts into the table; the index of the entry for the whole type.
uint32_t type_to_structured(const Type &type, TypeTable &table, ClassList &classes);

// The entry's JSON form: "kind", the kind's fields, "hash".
nlohmann::ordered_json entry_json(const TypeTableEntry &entry);

// The readable text of the type at `index`.
std::string format_type(const std::vector<TypeTableEntry> &entries, uint32_t index);

// "module.Outer.Inner": the module, the nesting context, the name.
std::string qname_to_full_string(const QName &qname);

} // namespace torvane::duzadi
