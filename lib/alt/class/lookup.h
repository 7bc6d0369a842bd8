// Where a class member comes from: the class's own declared member, then its synthesized
// members, then its ancestors along the method resolution order, then `object`. A member found
// on a generic ancestor is rewritten into the subclass's view (the ancestor's type arguments
// substituted into every type inside the record).

#pragma once

#include "lib/alt/class/mro.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/mro_lookup_memo.h"
#include "lib/alt/types/synthesized.h"

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torvane {

// A found member with the class type that defines it, as seen from the subclass.
struct WithDefiningClass {
  std::shared_ptr<const ClassField> value;
  ClassType defining_class;

  const ClassField &field() const { return *value; }
};

// The per-ancestor lookup the walk applies: a member of that ancestor, or null.
using AncestorLookup =
    FunctionRef<std::shared_ptr<const ClassField>(const ClassType &ancestor, const Name &name)>;

// The first ancestor (in order, then `object`) that has the member, for class `cls`.
std::optional<WithDefiningClass> get_field_from_ancestors(const Class &cls,
                                                          ClassMro::Ancestors ancestors,
                                                          const Name &name, AncestorLookup lookup,
                                                          SolverQueries &ctx);

// The class's own member, its synthesized member unless the class is `excluded`, then the
// ancestor walk (skipping the synthesized members of `excluded`).
std::optional<WithDefiningClass> get_field_from_mro(const Class &cls, const Name &name,
                                                    const Class *excluded, SolverQueries &ctx);

// The ordinary member lookup on a class type, with the defining class.
std::optional<WithDefiningClass>
get_class_member_with_defining_class(const ClassType &cls, const Name &name, SolverQueries &ctx);

// Ignores the class's own synthesized members (used while they are computed); a member whose
// annotation has `InitVar` is no attribute and answers nothing.
std::optional<WithDefiningClass>
get_class_member_ignoring_own_synthesized(const Class &cls, const Name &name, SolverQueries &ctx);

bool class_overrides_tuple_getitem(const Class &cls, SolverQueries &ctx);

std::optional<Quantified> shaped_array_shape_for_class(const Class &cls, SolverQueries &ctx);

// The `ClassField` of a found member with `substitution` applied to every type inside it.
ClassField substitute_field(const ClassField &field, const Substitution &substitution);

} // namespace torvane

namespace torvane {

// Every member the class defines itself, with its answer, in the binder's order.
std::vector<std::pair<Name, std::shared_ptr<const ClassField>>>
get_class_field_map(const Class &cls, SolverQueries &ctx);

struct UnwrappedClassObject {
  // The parameters to instantiate (empty when there are none).
  std::vector<Quantified> tparams;
  Type instance;
};

// The class a type denotes as a class object, with its parameters and its instance type;
// reports nothing. None for a type that denotes no class object.
std::optional<UnwrappedClassObject> unwrap_class_object_silently(const Type &t, SolverQueries &ctx);

} // namespace torvane
