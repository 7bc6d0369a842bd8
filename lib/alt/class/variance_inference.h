// Variance inference: the variance of each type parameter of a class, from the declared
// variance where there is one and otherwise from how the class uses the parameter in its
// bases, fields and method signatures, following the generic classes those types apply.
//
// The inference is a fixpoint over every generic class reached from the class, each with a map
// from parameter name to its inference state: a pass walks every class's bases and fields over
// the maps of the pass before, until no map changes. Statuses only rise (unseen, tentative,
// certain) and certain variances only join, so the passes end. A class's map after each pass
// depends only on the classes it reaches, so the classes are taken one strongly connected
// group at a time, those a group reaches first, and a group walks a class again only after a
// pass that changed a class it reads (its history, `VarianceHistory`, keeps the map of every
// pass). Settled histories are kept (`VarianceMemo`) for the next class that reaches them.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_answers.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "lib/alt/types/variance_memo.h"

#include <vector>

namespace torvane {

// Declared parameters keep their variance; the others start unseen.
ParameterMap initial_inference_map(const TParams *tparams);

// The `KeyVariance` answer of a class. Histories found in `known` are read instead of walking
// their classes again; the histories this inference settles are added to `learned` (either may
// be null).
VarianceMap compute_variance(const Class &cls, SolverQueries &ctx,
                             const VarianceMemo *known = nullptr, VarianceMemo *learned = nullptr);

// A parameter map as the answer: unseen parameters are bivariant.
VarianceMap to_variance_map(const ParameterMap &map);

// A declared covariant or contravariant type variable used where another variance applies.
struct VarianceViolation {
  Name name;
  TextRange range;
  Variance position;
  PreInferenceVariance declared;
};

// The misuses in the class's bases (deeply, at each base's range) and directly in its method
// signatures (at `field_range` of the method), in the order found. Only runs when some
// parameter is declared covariant or contravariant.
std::vector<VarianceViolation>
check_variance_violations(const Class &cls, const TParams &tparams,
                          FunctionRef<TextRange(const Name &)> field_range, SolverQueries &ctx);

// A protocol's type variable whose declared variance its uses contradict: declared invariant
// while the uses would allow another variance, or declared covariant or contravariant while
// the uses ask for another one (unused counts as any).
struct ProtocolVarianceMismatch {
  Name name;
  PreInferenceVariance declared;
  Variance inferred;
};

// The mismatches of a protocol's type variables (not parameter specifications, variadic or
// value-constrained ones), in type-parameter order.
std::vector<ProtocolVarianceMismatch>
protocol_variance_mismatches(const Class &cls, const TParams &tparams, SolverQueries &ctx);

} // namespace torvane
