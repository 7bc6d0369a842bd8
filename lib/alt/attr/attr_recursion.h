// Where attribute access recurses into the capabilities above it: the members of a union
// receiver are read one by one and the reads of an intersection meet, and a `__bool__` must be
// callable the way a call sees it (library rules are entered through library/library_hooks.h).
// These entry points are declared here, with those class analysis and type forms also call
// (class/class_recursion.h), and defined by the folder named before each group; the headers of
// those folders include this one, so a declaration that drifts from its definition fails to
// compile there. Attribute code calls up only through this header.

#pragma once

#include "lib/alt/answers/context_fwd.h"
#include "lib/alt/class/class_recursion.h"
#include "types/all.h"
#include "types/function_ref.h"

#include <optional>
#include <vector>

namespace torvane::alt {

// --- Union walk and intersection (narrow/).
// `f` on every member of `ty` (unions split, solved variables looked through, `Never`
// skipped).
void map_over_union(AnswersSolver &s, const Type &ty, FunctionRef<void(const Type &)> f);
// What every one of `types` guarantees at once (never empty: a broken invariant).
Type intersect_guarantees(AnswersSolver &s, std::vector<Type> types);

// --- Calls (call/).
// None when a call sees `callee` as callable (a union of callables and an object with
// `__call__` both are); else the type a "not callable" report names.
std::optional<Type> uncallable_type(AnswersSolver &s, const Type &callee);

} // namespace torvane::alt
