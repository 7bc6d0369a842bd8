// Union simplification, tuple simplification and intersection.
//
// `unions` builds the canonical union of a list of members: flat, without Never, without
// duplicates, sorted in the type order, with one Any, bounded in size. `unions_with_literals`
// is also given the standard classes and an enum member count, and additionally folds literal
// types into their classes and anonymous typed dicts into dict types. Apart from
// `TypeHeap::mk_union`, which boxes a list as given, every union is built here.

#pragma once

#include "types/function_ref.h"
#include "types/type.h"

#include <optional>
#include <span>
#include <vector>

namespace torvane {

class Class;
class Stdlib;
class Tuple;
class TypeHeap;

// How many members an enum class has, when known.
using EnumMemberCount = FunctionRef<std::optional<size_t>(const Class &)>;

Type unions(std::vector<Type> members, const TypeHeap &heap);
Type unions_with_literals(std::vector<Type> members, const Stdlib &stdlib,
                          EnumMemberCount enum_members, const TypeHeap &heap);
// The shared procedure: `stdlib` and `enum_members` may be absent.
Type unions_internal(std::vector<Type> members, const Stdlib *stdlib,
                     const EnumMemberCount *enum_members, const TypeHeap &heap);
// Whether `unions` leaves a union of these members as it is (judged without building it: most
// unions met again are already simplified). False answers may be conservative.
bool is_simplified_union(std::span<const Type> members);

void collect_tuple_elements(const Tuple &t, std::vector<Type> &out);
void collect_unpacked_member(const Type &x, std::vector<Type> &out);

// Tuples.
std::vector<Type> flatten_unpacked_concrete_tuples(std::vector<Type> elts);
Tuple simplify_tuples(Tuple t);
Type simplify_tuples_and_distribute_unpacking(Tuple t, const TypeHeap &heap);

// A simplified intersection; `fallback` stands for it where it cannot be kept exactly.
Type intersect(std::vector<Type> types, Type fallback);

} // namespace torvane
