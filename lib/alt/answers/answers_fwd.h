// A module's answer tables (`Answers`) and the record of a finished module (`ModuleSolutions`),
// forward-declared, for code that only holds them by pointer: a unit that reads them includes
// answers.h.

#pragma once

#include "lib/binding/key.h"

namespace torvane::alt {

template <class... F> struct FamilyList;
template <class K> struct KeyFamily;
template <class Exported> class Solutions;
class Answers;

// The exported families, in the order in which the table is built and two runs' solutions
// are compared.
template <class First, class... F> using FamilyListAfter = FamilyList<F...>;
using ExportedFamilies = FamilyListAfter<void
#define TORVANE_EXPORTED_FAMILY(K) , KeyFamily<binding::K>
#include "lib/binding/key_kinds.def"
                                         >;

// The record of a finished module.
using ModuleSolutions = Solutions<ExportedFamilies>;

} // namespace torvane::alt
