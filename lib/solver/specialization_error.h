// `TypeVarSpecializationError`: why a type offered to a type variable breaks its parameter's
// upper bound, constraints or tensor-shape domain, or why no overload of an overloaded argument
// fits the solved variables of a call. Plain values: recorded against variables by the
// assignability checker, gathered when a call is finished, reported by the call machinery.

#pragma once

#include "types/deps/adapters.h"
#include "types/shapes/dimkit.h"
#include "types/type.h"

#include <string>
#include <utility>
#include <vector>

namespace torvane {

class Solver;

class TypeVarSpecializationError {
public:
  enum class Kind : uint8_t {
    InvalidShapeValue,
    IncompatibleSelected,
    Bound,
    Constraints,
    OverloadIncompatible,
  };

  static TypeVarSpecializationError invalid_shape_value(DimkitRestriction restriction, Type got,
                                                        Name name);
  static TypeVarSpecializationError incompatible_selected(DimkitRestriction::Kind restriction_kind,
                                                          Type selected, Type got, Name name);
  static TypeVarSpecializationError bound(Type got, Type bound, Name name);
  static TypeVarSpecializationError constraints(std::vector<Type> constraints, Type got, Name name);
  static TypeVarSpecializationError
  overload_incompatible(std::vector<std::pair<Name, Type>> constraints);

  Kind kind() const { return kind_; }
  // The type offered (every kind but OverloadIncompatible).
  const Type &got() const { return got_; }
  // Bound: the bound; IncompatibleSelected: the selected type.
  const Type &other() const { return other_; }
  const Name &name() const { return name_; }
  const std::vector<Type> &constraint_list() const { return constraints_; }
  const DimkitRestriction &restriction() const { return restriction_; }
  DimkitRestriction::Kind restriction_kind() const { return restriction_.kind; }
  const std::vector<std::pair<Name, Type>> &solved_pairs() const { return pairs_; }

  // The message; every type is first prepared for display by the module's solver.
  std::string to_error_msg(const Solver &solver, ModuleName current_module) const;

  friend bool operator==(const TypeVarSpecializationError &,
                         const TypeVarSpecializationError &) = default;

private:
  explicit TypeVarSpecializationError(Kind k) : kind_(k) {}
  Kind kind_;
  Type got_;
  Type other_;
  Name name_;
  std::vector<Type> constraints_;
  DimkitRestriction restriction_;
  std::vector<std::pair<Name, Type>> pairs_;
};

void debug_fmt(std::string &out, const TypeVarSpecializationError &e);

} // namespace torvane
