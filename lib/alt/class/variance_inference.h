// Variance inference: the variance of each type parameter of a class, from the declared
// variance where there is one and otherwise from how the class uses the parameter in its
// bases, fields and method signatures, following the generic classes those types apply.
//
// The inference is a fixpoint over an environment of every generic class reached from the
// class (each with a map from parameter name to its inference state), re-walked until no map
// changes. Statuses only rise (unseen, tentative, certain) and certain variances only join,
// so the passes end.

#pragma once

#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_answers.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"
#include "ordered_containers/small_map.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace torvane {

enum class VarianceStatus : uint8_t { Unseen, Tentative, Certain, Declared };

struct ParameterVariance {
  VarianceStatus status = VarianceStatus::Unseen;
  Variance variance = Variance::Covariant;
  friend bool operator==(const ParameterVariance &a, const ParameterVariance &b);
};

using ParameterMap = SmallMap<Name, ParameterVariance>;

// The class and its parameter maps, the root first.
struct VarianceEnv {
  std::vector<std::pair<Class, ParameterMap>> classes;
  const ParameterMap *get(const Class &cls) const;
  void add(Class cls, ParameterMap map);

private:
  // Positions in `classes` by a hash of the class's identity: an environment spans every
  // generic class a class reaches (a chain of n generic classes holds n), so a lookup must
  // not scan it.
  std::unordered_multimap<uint64_t, size_t> index_;
};

// Declared parameters keep their variance; the others start unseen.
ParameterMap initial_inference_map(const TParams *tparams);

// The environment after the fixpoint, starting from `root` with `start`.
VarianceEnv infer_variance_env(const Class &root, ParameterMap start, SolverQueries &ctx);

// The `KeyVariance` answer of a class.
VarianceMap compute_variance(const Class &cls, SolverQueries &ctx);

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
