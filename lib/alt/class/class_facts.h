// Class facts that member lookup, calls and narrowing read, as free functions taking the solving
// context (class_member.cpp): a class's own type parameters, its disjoint base, whether it
// defines `__eq__`, a class object seen as the class it makes, the enum member a literal
// names, the members a class body declares, read where the class lives, and the ranges of the
// fields a class declares. The enum facts and member walks are kept in the caches the context
// holds for its module (`AnswersSolver::module_memos`).

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "types/all.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::alt {

class AnswersSolver;

// The class's own type parameters (`class_tparams`, with `NullTParams`) are declared with the
// other entry points type forms call, in type_form/type_form_recursion.h.
// The class's disjoint base; none when it has none of its own.
std::optional<Class> class_disjoint_base(AnswersSolver &s, const Class &cls);
// Whether the class or an ancestor other than `object` defines `__eq__`.
bool class_has_own_eq(AnswersSolver &s, const Class &cls);
// A type that denotes a class object, as the class it makes; none for anything else.
std::optional<::torvane::narrow::UnwrappedClassObject> class_object_view(AnswersSolver &s,
                                                                         const Type &t);
// The enum member whose value the literal `got` has, where the enum literal `want` is wanted.
std::optional<std::string> suggest_enum_member(AnswersSolver &s, const Type &got, const Type &want);
// The enum members of an enum class; null for a class that is no enum, or whose metadata is not
// available yet (a cycle).
std::shared_ptr<const ::torvane::narrow::EnumFacts> class_enum_facts(AnswersSolver &s,
                                                                     const Class &cls);
// What member walks along linearizations found, kept like the enum facts; null while a cycle is
// iterated.
MroLookupMemo *mro_lookup_memo(AnswersSolver &s);
// The answer of the member `name` declared in the body of `cls`, read where the class lives
// (its module's answers, or its solutions once finished); null when it declares none.
std::shared_ptr<const ClassField> get_declared_class_field(AnswersSolver &s, const Class &cls,
                                                           const Name &name);
// The names declared in the body of `cls`, in declaration order, read the same way.
std::vector<Name> get_declared_class_field_names(AnswersSolver &s, const Class &cls);
// The names the class declares itself with their declaration ranges, in the binder's order.
std::vector<std::pair<Name, py::TextRange>> class_field_decl_ranges(AnswersSolver &s,
                                                                    const Class &cls);
// The declaration range of the one field `name` the class declares itself; none when it
// declares no such field.
std::optional<py::TextRange> class_field_decl_range(AnswersSolver &s, const Class &cls,
                                                    const Name &name);

} // namespace torvane::alt
