// The metaclass of a class: candidates from the bases (and `Protocol` in an executable
// module), the explicit `metaclass=` keyword, and the most derived of them, with the reports
// of a metaclass that is no subclass of `type`, not a simple class type, an unbound generic,
// or in conflict with a base's metaclass.

#pragma once

#include "lib/alt/class/class_metadata_assembly.h"
#include "lib/alt/queries/solver_queries.h"
#include "lib/alt/types/class_field.h"
#include "lib/alt/types/synthesized.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

struct MetaclassCandidate {
  // The base's class name, or "Protocol".
  std::string name;
  ClassType metaclass;
};

// From the parse results in base order; `protocol_form_at` lists the indexes of bases written
// as `Protocol` (the `Generic` form of kind Protocol), which contribute `_ProtocolMeta` unless
// the module is a stub file.
std::vector<MetaclassCandidate> metaclass_candidates(const std::vector<BaseClassParseResult> &bases,
                                                     const std::vector<size_t> &protocol_form_at,
                                                     bool is_stub, const ClassType *protocol_meta);

struct ExplicitMetaclass {
  // The metaclass expression's value as a type.
  Type ty;
  TextRange range;
};

// The `metaclass` field of the record: the winner with its type variables made gradual, and
// whether the explicit metaclass is `abc.ABCMeta` itself. Reports at the class's name.
std::optional<Metaclass> choose_metaclass(const Class &cls,
                                          const std::optional<ExplicitMetaclass> &explicit_meta,
                                          const std::vector<MetaclassCandidate> &candidates,
                                          SolverQueries &ctx, error::ErrorCollector &errors);

} // namespace torvane
