// Flag domains and dimkit restrictions of tensor-shape type parameters: reading a domain from
// the type written in Flag[...], which types and literals a domain accepts, the length of an
// integer tuple, and the upper bound each restriction stands for.

#pragma once

#include "types/shapes/dimkit.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

class Stdlib;
class Tuple;
class TypeHeap;

std::optional<FlagDomain> flag_domain_from_type(const Type &t);
std::vector<FlagMember> flag_domain_members(const FlagDomain &d);
std::vector<Type> flag_domain_types(const FlagDomain &d, const Stdlib &stdlib);
bool flag_domain_accepts(const FlagDomain &d, const Type &t);
bool flag_domain_accepts_literal(const FlagDomain &d, const Type &t);

struct IntTupleLength {
  enum class Kind : uint8_t { Exactly, AtLeast, NotIntTuple };
  Kind kind;
  size_t count = 0;
};
IntTupleLength int_tuple_length(const Tuple &t);
bool is_int(const Type &t);

Type dimkit_upper_bound(const DimkitRestriction &r, const Stdlib &stdlib, const TypeHeap &heap);
std::vector<Type> dimkit_upper_bound_members(const DimkitRestriction &r, const Stdlib &stdlib);
std::vector<std::string_view> dimkit_upper_bound_class_names(const DimkitRestriction &r);

// "int", "bool", "str", "tuple[int, ...]", "None".
std::string_view display_name(FlagMember m);
// The admitted members separated by " | ".
std::string display_string(const FlagDomain &d);
// "Flag[...]", "Index", "NamedInts".
std::string display_string(const DimkitRestriction &r);

} // namespace torvane
