// Whole-type rewrites and tests for one purpose each: materialization of gradual parts,
// literal promotion, truncation of class nesting, deterministic printing, removal of
// truthiness markers, and a family of small rewrites and yes/no questions.

#pragma once

#include "types/function_ref.h"
#include "types/type.h"

#include <vector>

namespace torvane {

class Stdlib;

void materialize_mut(Type &t);
Type materialize(const Type &t);
Type truncate_class_nesting(const Type &t, size_t depth, size_t union_size,
                            const Type &replacement);
Type deterministic_printing(Type t);
Type promote_implicit_literals(Type t, const Stdlib &stdlib);
void promote_one_implicit_literal(Type &t, const Stdlib &stdlib);
// `LiteralString` of either style, at the top of `t`, in its union members and in its tuple
// elements, becomes `str`; what sits inside other types stays. For a type inferred without a
// hint that becomes a container's element or a type variable's solution: a value that is a
// literal string does not make the container hold only literal strings. The union is not
// simplified again.
Type widen_literal_strings(Type t, const Stdlib &stdlib);
Type without_truthiness_markers(const Type &t);
bool contains_implicit_any(const Type &t);
bool has_top_level_implicit_any(const Type &t);
Type without_property_metadata(const Type &t);
Type explicit_any(const Type &t);
Type clean_var(const Type &t);
Type strip_library_schemas(const Type &t);
Type with_literal_style(const Type &t, LitStyle style);
bool is_spellable(const Type &t);
bool contains_type_variable(const Type &t);
bool may_contain_placeholder_var(const Type &t);
std::vector<Var> collect_maybe_placeholder_vars(const Type &t);
// Calls `f` on every type inside, children before parents, the type itself last.
void universe(const Type &t, FunctionRef<void(const Type &)> f);

} // namespace torvane
