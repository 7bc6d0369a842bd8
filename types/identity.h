// Identity-pairing equality (`type_eq`): whether two values describe the same types once the
// identities made afresh by each computation (solver variables, type-parameter identities,
// type-variable objects, shared parameter and argument lists) are matched up consistently.
//
// The first time a left identity meets a right one they are paired, and from then on the left
// identity must meet the same partner. Pairing is one-way: nothing stops two left identities
// from pairing with the same right one. A `TypeEqCtx` holds the pairings of one comparison as
// its caller defines it (one pair of answers, or one whole comparison of two modules' exports)
// and is passed by mutable reference through every nested `type_eq`.
//
// Shared records (parameter lists, argument lists, library facts of class types, module sets,
// resolved shape programs) equal at once when they are the same object; a pair of distinct objects
// whose contents matched is remembered, so each pair is compared at most once per context.
//
// Maps and sets compare entry by entry in insertion order, unlike plain equality.

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/arc.h"
#include "types/deps/adapters.h"
#include "types/quantified.h"
#include "types/type.h"
#include "types/type_info.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace torvane {

// The records compared below, declared in their own headers.
struct Annotation;
class BoundMethodType;
class CalleeKind;
class Class;
class ClassTypeLibraryFacts;
struct DataclassTransformMetadata;
struct DescriptorSetterMetadata;
struct FuncFlags;
struct FuncMetadata;
class FunctionKind;
class Lit;
class MapIntTuples;
class OverloadType;
class Param;
class Params;
struct ParsedTypeShapeDslFunction;
class PrefixParam;
struct PropertyMetadata;
class Required;
class ResolvedTypeShapeDslFunction;
struct ResolvedTypeShapeDslNode;
class ResolvedTypeShapeDslProgram;
class ShapeDslFunction;
class ShapeTransform;
class SuperObj;
class TArgs;
class TParams;
class TypeLevelDslFunction;
class TypeMap;

class TypeEqCtx {
public:
  // Pairings of identity-compared type-variable objects: left address to both objects, so a
  // paired object lives as long as the context.
  template <class Inner>
  using IdentityTable = SmallMap<uintptr_t, std::pair<Arc<Inner>, Arc<Inner>>>;

  TypeEqCtx() = default;
  TypeEqCtx(const TypeEqCtx &) = delete;
  TypeEqCtx &operator=(const TypeEqCtx &) = delete;
  TypeEqCtx(TypeEqCtx &&) = default;
  TypeEqCtx &operator=(TypeEqCtx &&) = default;

  // Solver-variable numbers, left to right.
  SmallMap<uint64_t, uint64_t> uniques;
  // Address pairs of shared records whose contents matched.
  SmallSet<std::pair<uintptr_t, uintptr_t>> shared_pairs;
  IdentityTable<ParamSpecInner> param_specs;
  IdentityTable<TypeVarInner> type_vars;
  IdentityTable<TypeVarTupleInner> type_var_tuples;
  IdentityTable<SentinelInner> sentinels;
  SmallMap<QuantifiedIdentity, QuantifiedIdentity> quantifieds;

  // True when the pair of shared records is the same object or was found equal before.
  bool shared_pair_known(const void *l, const void *r) const {
    return l == r || shared_pairs.contains(address_pair(l, r));
  }
  void record_shared_pair(const void *l, const void *r) { shared_pairs.insert(address_pair(l, r)); }

  // Whether every identity was paired with itself: two values found equal are then the same
  // value, not only alike (shared records matched by contents are interchangeable).
  bool pairs_only_self() const;

private:
  static std::pair<uintptr_t, uintptr_t> address_pair(const void *l, const void *r) {
    return {reinterpret_cast<uintptr_t>(l), reinterpret_cast<uintptr_t>(r)};
  }
};

// The rule for shared records: the same object, or a pair already found equal, or contents
// that match (the pair is then remembered; a mismatch is not).
template <class T, class Contents>
bool type_eq_shared(const T &l, const T &r, TypeEqCtx &ctx, Contents &&contents) {
  if (ctx.shared_pair_known(&l, &r)) return true;
  if (!contents(l, r)) return false;
  ctx.record_shared_pair(&l, &r);
  return true;
}

// The common rule of the identity-compared type-variable objects: a paired left object must
// meet its partner (contents not looked at); an unpaired one is paired when the contents match.
// The same object on both sides gets no shortcut.
template <class Inner, class Contents>
bool type_eq_identity(const Inner &l, const Inner &r, TypeEqCtx &,
                      TypeEqCtx::IdentityTable<Inner> &table, Contents &&contents) {
  auto key = reinterpret_cast<uintptr_t>(&l);
  if (const auto *partner = table.get(key)) return partner->second.get() == &r;
  if (!contents(l, r)) return false;
  table.insert(key, {Arc<Inner>::share(&l), Arc<Inner>::share(&r)});
  return true;
}

// Types.
bool type_eq(const Type &l, const Type &r, TypeEqCtx &ctx);

// Numbered solver variables.
bool type_eq(Var l, Var r, TypeEqCtx &ctx);
// Type parameters (identities paired before the other fields are compared).
bool type_eq(const Quantified &l, const Quantified &r, TypeEqCtx &ctx);
bool type_eq(const TypeVarInner &l, const TypeVarInner &r, TypeEqCtx &ctx);
bool type_eq(const ParamSpecInner &l, const ParamSpecInner &r, TypeEqCtx &ctx);
bool type_eq(const TypeVarTupleInner &l, const TypeVarTupleInner &r, TypeEqCtx &ctx);
bool type_eq(const SentinelInner &l, const SentinelInner &r, TypeEqCtx &ctx);
bool type_eq(const Restriction &l, const Restriction &r, TypeEqCtx &ctx);

// Shared lists.
bool type_eq(const TParams &l, const TParams &r, TypeEqCtx &ctx);
bool type_eq(const Arc<TParams> &l, const Arc<TParams> &r, TypeEqCtx &ctx);
// Empty arguments stand for absent ones: both empty is equal, one empty is not.
bool type_eq(const TArgs &l, const TArgs &r, TypeEqCtx &ctx);

// Classes. A class takes no context: same key and equal deprecation.
bool type_eq(const Class &l, const Class &r);
bool type_eq(const Class &l, const Class &r, TypeEqCtx &ctx);
bool type_eq(const ClassType &l, const ClassType &r, TypeEqCtx &ctx);
// Library facts of a class type: those of one library by their own rule (`type_eq_shared` with
// `type_eq` wherever a type can occur).
bool type_eq(const ClassTypeLibraryFacts &l, const ClassTypeLibraryFacts &r, TypeEqCtx &ctx);

// Signatures and functions.
bool type_eq(const Required &l, const Required &r, TypeEqCtx &ctx);
bool type_eq(const Param &l, const Param &r, TypeEqCtx &ctx);
bool type_eq(const PrefixParam &l, const PrefixParam &r, TypeEqCtx &ctx);
bool type_eq(const ParamList &l, const ParamList &r, TypeEqCtx &ctx);
bool type_eq(const Params &l, const Params &r, TypeEqCtx &ctx);
bool type_eq(const Callable &l, const Callable &r, TypeEqCtx &ctx);
bool type_eq(const FunctionKind &l, const FunctionKind &r, TypeEqCtx &ctx);
bool type_eq(const CalleeKind &l, const CalleeKind &r, TypeEqCtx &ctx);
bool type_eq(const DescriptorSetterMetadata &l, const DescriptorSetterMetadata &r, TypeEqCtx &ctx);
bool type_eq(const PropertyMetadata &l, const PropertyMetadata &r, TypeEqCtx &ctx);
bool type_eq(const FuncFlags &l, const FuncFlags &r, TypeEqCtx &ctx);
bool type_eq(const FuncMetadata &l, const FuncMetadata &r, TypeEqCtx &ctx);
bool type_eq(const Function &l, const Function &r, TypeEqCtx &ctx);
bool type_eq(const Forall<Function> &l, const Forall<Function> &r, TypeEqCtx &ctx);
bool type_eq(const OverloadType &l, const OverloadType &r, TypeEqCtx &ctx);
bool type_eq(const Overload &l, const Overload &r, TypeEqCtx &ctx);
bool type_eq(const BoundMethodType &l, const BoundMethodType &r, TypeEqCtx &ctx);
bool type_eq(const BoundMethod &l, const BoundMethod &r, TypeEqCtx &ctx);
bool type_eq(const Forallable &l, const Forallable &r, TypeEqCtx &ctx);
bool type_eq(const ForallType &l, const ForallType &r, TypeEqCtx &ctx);
bool type_eq(const KwCall &l, const KwCall &r, TypeEqCtx &ctx);
bool type_eq(const TypeMap &l, const TypeMap &r, TypeEqCtx &ctx);
bool type_eq(const DataclassTransformMetadata &l, const DataclassTransformMetadata &r,
             TypeEqCtx &ctx);

// Other records.
bool type_eq(const Lit &l, const Lit &r, TypeEqCtx &ctx);
bool type_eq(const Literal &l, const Literal &r, TypeEqCtx &ctx);
bool type_eq(const Union &l, const Union &r, TypeEqCtx &ctx);
bool type_eq(const Intersect &l, const Intersect &r, TypeEqCtx &ctx);
bool type_eq(const Annotated &l, const Annotated &r, TypeEqCtx &ctx);
bool type_eq(const Concatenate &l, const Concatenate &r, TypeEqCtx &ctx);
bool type_eq(const SuperObj &l, const SuperObj &r, TypeEqCtx &ctx);
bool type_eq(const SuperInstance &l, const SuperInstance &r, TypeEqCtx &ctx);
bool type_eq(const NNModuleType &l, const NNModuleType &r, TypeEqCtx &ctx);
bool type_eq(const TypedDict &l, const TypedDict &r, TypeEqCtx &ctx);
bool type_eq(const Tuple &l, const Tuple &r, TypeEqCtx &ctx);
bool type_eq(const ModuleType &l, const ModuleType &r, TypeEqCtx &ctx);
bool type_eq(const TypeAliasData &l, const TypeAliasData &r, TypeEqCtx &ctx);
bool type_eq(const Annotation &l, const Annotation &r, TypeEqCtx &ctx);

// Tensor shapes, data frames and the shape language.
bool type_eq(const NamedInts &l, const NamedInts &r);
bool type_eq(const IntTuple &l, const IntTuple &r, TypeEqCtx &ctx);
bool type_eq(const ShapedArrayType &l, const ShapedArrayType &r, TypeEqCtx &ctx);
bool type_eq(const DataFrameSchema &l, const DataFrameSchema &r, TypeEqCtx &ctx);
bool type_eq(const SeriesSchema &l, const SeriesSchema &r, TypeEqCtx &ctx);
bool type_eq(const TypeLevelDslCall &l, const TypeLevelDslCall &r, TypeEqCtx &ctx);
bool type_eq(const TypeLevelDslFunction &l, const TypeLevelDslFunction &r, TypeEqCtx &ctx);
bool type_eq(const MapIntTuples &l, const MapIntTuples &r, TypeEqCtx &ctx);
bool type_eq(const ResolvedTypeShapeDslNode &l, const ResolvedTypeShapeDslNode &r, TypeEqCtx &ctx);
bool type_eq(const ResolvedTypeShapeDslProgram &l, const ResolvedTypeShapeDslProgram &r,
             TypeEqCtx &ctx);
bool type_eq(const Arc<ResolvedTypeShapeDslFunction> &l, const Arc<ResolvedTypeShapeDslFunction> &r,
             TypeEqCtx &ctx);
// The same shape function, or two built on the same definition.
bool type_eq(const Arc<ShapeDslFunction> &l, const Arc<ShapeDslFunction> &r, TypeEqCtx &ctx);
// Optional: both absent is equal, one absent is not.
bool type_eq(const Arc<ShapeTransform> &l, const Arc<ShapeTransform> &r, TypeEqCtx &ctx);
// The same definition node (both absent is equal).
bool type_eq(const std::shared_ptr<const ParsedTypeShapeDslFunction> &l,
             const std::shared_ptr<const ParsedTypeShapeDslFunction> &r, TypeEqCtx &ctx);

// Narrowed facets: the variant, the type, the map entry by entry in insertion order, then the
// presence flag. A type info compares its type, then its facets.
bool type_eq(const FacetKind &l, const FacetKind &r, TypeEqCtx &ctx);
bool type_eq(const NarrowedFacet &l, const NarrowedFacet &r, TypeEqCtx &ctx);
bool type_eq(const NarrowedFacets &l, const NarrowedFacets &r, TypeEqCtx &ctx);
bool type_eq(const TypeInfo &l, const TypeInfo &r, TypeEqCtx &ctx);

// Names by their text.
inline bool type_eq(const Name &l, const Name &r, TypeEqCtx &) { return l.view() == r.view(); }
bool type_eq(const SmallSet<Name> &l, const SmallSet<Name> &r, TypeEqCtx &ctx);
bool type_eq(const SmallMap<Name, Type> &l, const SmallMap<Name, Type> &r, TypeEqCtx &ctx);

// Sequences position by position; optional values both absent or both present and equal.
template <class T> bool type_eq(std::span<const T> l, std::span<const T> r, TypeEqCtx &ctx) {
  if (l.size() != r.size()) return false;
  for (size_t i = 0; i < l.size(); ++i) {
    if (!type_eq(l[i], r[i], ctx)) return false;
  }
  return true;
}
template <class T> bool type_eq(const std::vector<T> &l, const std::vector<T> &r, TypeEqCtx &ctx) {
  return type_eq(std::span<const T>(l), std::span<const T>(r), ctx);
}
template <class T>
bool type_eq(const std::optional<T> &l, const std::optional<T> &r, TypeEqCtx &ctx) {
  if (!l || !r) return !l && !r;
  return type_eq(*l, *r, ctx);
}
template <class T> bool type_eq(const Box<T> &l, const Box<T> &r, TypeEqCtx &ctx) {
  if (!l || !r) return !l && !r;
  return type_eq(*l, *r, ctx);
}
template <class T> bool type_eq(const CowBox<T> &l, const CowBox<T> &r, TypeEqCtx &ctx) {
  if (!l || !r) return !l && !r;
  return type_eq(*l, *r, ctx);
}
// A list of types followed by a type.
bool type_eq(std::span<const Type> l, const Type &l_last, std::span<const Type> r,
             const Type &r_last, TypeEqCtx &ctx);

// A fresh context for one comparison.
bool type_eq_fresh(const Type &l, const Type &r);

} // namespace torvane
