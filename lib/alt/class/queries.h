// The class-analysis half of `lib/solver`'s `AnswersQueries`, as functions over the per-class
// answers, so the solving context can delegate to them: ancestry through the method resolution
// order (instantiated for the class type asked about), class metadata facts, variance,
// subclassability and the enum questions.
//
// `object` is never stored as an ancestor; these queries treat it as implied at the end.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/solver/answers_queries.h"
#include "ordered_containers/small_map.h"

#include <memory>
#include <optional>

namespace torvane {

// `target` among the ancestors of `cls`, with `cls`'s arguments substituted; `cls` itself is
// not one (unless it is `object`, which every class has last).
std::optional<ClassType> get_ancestor(const ClassType &cls, const Class &target,
                                      SolverQueries &ctx);
// `get_ancestor`, or `cls` itself when it is `target`.
std::optional<ClassType> as_superclass(const ClassType &cls, const Class &target,
                                       SolverQueries &ctx);
// Whether `target` is `cls` or one of its ancestors.
bool has_superclass(const Class &cls, const Class &target, SolverQueries &ctx);
// Some base of the class (or of an ancestor) is `Any` or unknown.
bool extends_any(const ClassType &cls, SolverQueries &ctx);
// The facts the solver reads; the placeholder's while the metadata is unavailable.
std::shared_ptr<const ClassMetadataFacts> get_metadata_facts_for_class(const Class &cls,
                                                                       SolverQueries &ctx);
// The variance recorded for the parameter; `Invariant` when none is.
Variance get_variance(const SmallMap<Name, Variance> *variances, const Name &param);
// False for a final class, and for an enum that has members.
bool is_subclassable(const ClassType &cls, SolverQueries &ctx);
bool enum_literal_covers_class(const ClassType &cls, const LitEnum &member, SolverQueries &ctx);

} // namespace torvane
