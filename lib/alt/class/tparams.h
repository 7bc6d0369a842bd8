// The type parameters of a class statement (`KeyTParams`), from the written parameter list,
// the arguments of subscripted `Generic` and `Protocol` bases, and the legacy type variables
// used anywhere in the base list. The solving context evaluates the binder's inputs (the
// scoped parameters, the legacy lookups, the `Generic`/`Protocol` argument types) and hands
// them in; this computes the list and reports the misuse.

#pragma once

#include "lib/alt/types/legacy_lookup.h"
#include "lib/error/collector.h"
#include "types/all.h"

#include <string>
#include <vector>

namespace torvane {

enum class GenericBaseKind : uint8_t { Generic, Protocol };

// One argument of a `Generic[...]` or `Protocol[...]` base, evaluated as a type.
struct GenericBaseArg {
  Type ty;
  TextRange range;
  // The argument's source text, for the duplicate message.
  std::string text;
};

struct GenericBase {
  GenericBaseKind kind;
  std::vector<GenericBaseArg> args;
  TextRange range;
};

struct ClassTParamsInputs {
  Identifier name;
  std::vector<Quantified> scoped;
  // The forced `KeyLegacyTypeParam` answers, in order of first appearance in the bases.
  std::vector<LegacyTypeParameterLookup> legacy;
  std::vector<GenericBase> generic_bases;
};

// The parameter list before the final validation (defaults and ordering rules, tensor-shape
// dimensions), which the solving context applies.
std::vector<Quantified> calculate_class_tparams(const ClassTParamsInputs &inputs,
                                                error::ErrorCollector &errors);

// Adds to `out` (once each) the type parameters that a generic signature anywhere inside `t`
// binds: those of a generic type, of a bound method's generic function, and of every generic
// signature of an overload.
void collect_forall_tparams(const Type &t, std::vector<Quantified> &out);

} // namespace torvane
