// Type parameters and the declaration records behind type-variable objects.
//
// `Quantified` is one type parameter as used inside types. Its identity alone (module, anchor
// range and index, origin) decides equality, ordering and hashing, so substitution maps and
// the solver can key on it cheaply; the other fields travel with it (a copy copies the
// default and the restriction).
//
// `TypeVar`, `ParamSpec`, `TypeVarTuple` and `Sentinel` are handles to the shared records a
// TypeVar(...) (etc.) call makes; they are compared by identity: two records built from
// identical declarations are different values. Ordered by content, then by address.

#pragma once

#include "types/arc.h"
#include "types/deps/adapters.h"
#include "types/function_ref.h"
#include "types/shapes/dimkit.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <vector>

namespace torvane {

class Stdlib;
class TypeHeap;

enum class QuantifiedKind : uint8_t { TypeVar, IntVar, ParamSpec, TypeVarTuple };
enum class PreInferenceVariance : uint8_t { Covariant, Contravariant, Invariant, Undefined };
enum class Variance : uint8_t { Covariant, Contravariant, Invariant, Bivariant };

struct QuantifiedOrigin {
  enum class Kind : uint8_t {
    ScopedLegacy,
    Pep695,
    Synthetic,
    MethodReceiver,
    MapIntTuplesParameter,
    NormalizedMapIntTuplesParameter,
  };
  Kind kind = Kind::Pep695;
  bool is_self = false; // Synthetic only

  static QuantifiedOrigin synthetic(bool is_self) { return {Kind::Synthetic, is_self}; }
  static QuantifiedOrigin of(Kind k) { return {k, false}; }
  friend bool operator==(const QuantifiedOrigin &a, const QuantifiedOrigin &b) {
    return a.kind == b.kind && (a.kind != Kind::Synthetic || a.is_self == b.is_self);
  }
};

struct AnchorIndex {
  TextRange range;
  uint32_t index = 0;
  friend bool operator==(const AnchorIndex &, const AnchorIndex &) = default;
};

struct QuantifiedIdentity {
  ModuleName module;
  AnchorIndex anchor;
  QuantifiedOrigin origin;
  friend bool operator==(const QuantifiedIdentity &, const QuantifiedIdentity &) = default;
};

// Bound, constraints, tensor-shape restriction or none.
class Restriction {
public:
  enum class Kind : uint8_t { Constraints, Bound, Dimkit, Unrestricted };

  Restriction() = default;
  static Restriction constraints(std::vector<Type> ts) {
    Restriction r;
    r.kind_ = Kind::Constraints;
    r.types_ = std::move(ts);
    return r;
  }
  static Restriction bound(Type t) {
    Restriction r;
    r.kind_ = Kind::Bound;
    r.types_.push_back(std::move(t));
    return r;
  }
  static Restriction dimkit(DimkitRestriction d) {
    Restriction r;
    r.kind_ = Kind::Dimkit;
    r.dimkit_ = d;
    return r;
  }
  static Restriction unrestricted() { return Restriction(); }

  Kind kind() const { return kind_; }
  bool is_restricted() const { return kind_ != Kind::Unrestricted; }
  const std::vector<Type> &constraint_list() const { return types_; } // Constraints
  const Type &bound_type() const { return types_.front(); }           // Bound
  Type &bound_type_mut() { return types_.front(); }
  const DimkitRestriction &dimkit_restriction() const { return dimkit_; }
  // The types it holds: the bound, or each constraint in order.
  const std::vector<Type> &types() const { return types_; }
  std::vector<Type> &types_mut() { return types_; }

  friend bool operator==(const Restriction &a, const Restriction &b);
  friend int compare(const Restriction &a, const Restriction &b);
  friend void hash_into(Hasher &h, const Restriction &r);
  friend void debug_fmt(std::string &out, const Restriction &r);

private:
  Kind kind_ = Kind::Unrestricted;
  std::vector<Type> types_;
  DimkitRestriction dimkit_;
};

class Quantified {
public:
  QuantifiedIdentity identity;
  Name name;
  QuantifiedKind kind = QuantifiedKind::TypeVar;
  std::optional<Type> default_ty;
  Restriction restriction;
  PreInferenceVariance variance = PreInferenceVariance::Undefined;
  std::optional<Name> owner;
  bool needs_finalization = false;

  Quantified() = default;
  Quantified(QuantifiedIdentity id, Name n, QuantifiedKind k)
      : identity(std::move(id)), name(std::move(n)), kind(k) {}

  // A parameter made for a legacy TypeVar declaration (deep copies of its parts).
  static Quantified from_type_var(const class TypeVarInner &decl, QuantifiedIdentity id);

  // The parameter used as a type (`Quantified` kind) and as a runtime value.
  Type to_type() &&;
  Type to_type() const &;
  Type to_value() &&;

  // Visits the default, then the restriction's types.
  void recurse(FunctionRef<void(const Type &)> f) const;
  void recurse_mut(FunctionRef<void(Type &)> f);

  // Identity only.
  friend bool operator==(const Quantified &a, const Quantified &b) {
    return a.identity == b.identity;
  }
  friend int compare(const Quantified &a, const Quantified &b);
  friend void hash_into(Hasher &h, const Quantified &q);
  friend void debug_fmt(std::string &out, const Quantified &q);
};

int compare(const QuantifiedOrigin &a, const QuantifiedOrigin &b);
int compare(const QuantifiedIdentity &a, const QuantifiedIdentity &b);
void hash_into(Hasher &h, const QuantifiedIdentity &id);
void debug_fmt(std::string &out, const QuantifiedOrigin &o);
void debug_fmt(std::string &out, const QuantifiedIdentity &id);
// "{module}@{start}[{index}]:{origin}".
std::string display_string(const QuantifiedIdentity &id);
std::string_view debug_name(QuantifiedKind k);
std::string_view debug_name(PreInferenceVariance v);
std::string_view debug_name(Variance v);
// "TypeVar", "IntVar", "ParamSpec", "TypeVarTuple".
std::string_view display_name(QuantifiedKind k);
// "covariant", "contravariant", "invariant", "undefined".
std::string_view display_name(PreInferenceVariance v);
// "covariant", "contravariant", "invariant", "bivariant".
std::string_view display_name(Variance v);

// Declaration records.

class TypeVarInner : public RefCounted {
public:
  QName qname;
  QuantifiedKind kind;
  Restriction restriction;
  std::optional<Type> default_ty;
  PreInferenceVariance variance;

  TypeVarInner(QName q, QuantifiedKind k, Restriction r, std::optional<Type> d,
               PreInferenceVariance v)
      : qname(std::move(q)), kind(k), restriction(std::move(r)), default_ty(std::move(d)),
        variance(v) {}
};

// The variance of a parameter specification or variadic declaration is invariant unless a
// keyword declares one (`infer_variance=True` gives `Undefined`: inferred from use).
class ParamSpecInner : public RefCounted {
public:
  QName qname;
  std::optional<Type> default_ty;
  PreInferenceVariance variance;
  ParamSpecInner(QName q, std::optional<Type> d,
                 PreInferenceVariance v = PreInferenceVariance::Invariant)
      : qname(std::move(q)), default_ty(std::move(d)), variance(v) {}
};

class TypeVarTupleInner : public RefCounted {
public:
  QName qname;
  std::optional<Type> default_ty;
  PreInferenceVariance variance;
  TypeVarTupleInner(QName q, std::optional<Type> d,
                    PreInferenceVariance v = PreInferenceVariance::Invariant)
      : qname(std::move(q)), default_ty(std::move(d)), variance(v) {}
};

class SentinelInner : public RefCounted {
public:
  QName qname;
  explicit SentinelInner(QName q) : qname(std::move(q)) {}
};

// Identity-compared handles to the declaration records.
template <class Inner, TypeKind K> class DeclHandle {
public:
  explicit DeclHandle(Arc<Inner> p) : p_(std::move(p)) {}
  template <class... A> static DeclHandle make(A &&...args) {
    return DeclHandle(Arc<Inner>::make(std::forward<A>(args)...));
  }
  const Inner &operator*() const { return *p_; }
  const Inner *operator->() const { return p_.get(); }
  const Arc<Inner> &arc() const { return p_; }
  Type to_type() const { return Type::shared<K>(p_); }

  friend bool operator==(const DeclHandle &a, const DeclHandle &b) { return same(a.p_, b.p_); }

private:
  Arc<Inner> p_;
};

using TypeVar = DeclHandle<TypeVarInner, TypeKind::TypeVar>;
using ParamSpec = DeclHandle<ParamSpecInner, TypeKind::ParamSpec>;
using TypeVarTuple = DeclHandle<TypeVarTupleInner, TypeKind::TypeVarTuple>;
using Sentinel = DeclHandle<SentinelInner, TypeKind::Sentinel>;

// Content order of declaration records (qualified name, then the other fields in order); the
// type order adds the address as last tie-break.
int compare_contents(const TypeVarInner &a, const TypeVarInner &b);
int compare_contents(const ParamSpecInner &a, const ParamSpecInner &b);
int compare_contents(const TypeVarTupleInner &a, const TypeVarTupleInner &b);
int compare_contents(const SentinelInner &a, const SentinelInner &b);
void debug_fmt(std::string &out, const TypeVarInner &r);
void debug_fmt(std::string &out, const ParamSpecInner &r);
void debug_fmt(std::string &out, const TypeVarTupleInner &r);
void debug_fmt(std::string &out, const SentinelInner &r);

} // namespace torvane
