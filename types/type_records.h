// The records declared with `Type`: unions, intersections, overloads and their signatures,
// bound methods, generic wrappers (`Forall` of a `Forallable` or of a `Function`), the
// `super()` proxy, neural-network module instances, Annotated[...] and Concatenate[...].

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/box.h"
#include "types/callable.h"
#include "types/class.h"
#include "types/deps/adapters.h"
#include "types/function.h"
#include "types/function_ref.h"
#include "types/tparams.h"
#include "types/type.h"
#include "types/type_alias.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace torvane {

// The alias a union was written with: its module, its name and, for a generic alias written
// with arguments, those arguments.
struct UnionAliasName {
  ModuleName module;
  Name name;
  TArgs targs;

  friend bool operator==(const UnionAliasName &, const UnionAliasName &) = default;
};
void debug_fmt(std::string &out, const UnionAliasName &n);

struct Union {
  std::vector<Type> members;
  // The alias the union was written with; printing only.
  IdentityIgnored<std::optional<UnionAliasName>> display_name;

  explicit Union(std::vector<Type> m) : members(std::move(m)) {}

  friend bool operator==(const Union &a, const Union &b) { return a.members == b.members; }
};

struct Intersect {
  std::vector<Type> members;
  Type fallback;
  friend bool operator==(const Intersect &, const Intersect &) = default;
};

struct Annotated {
  Type ty;
  std::vector<Type> metadata;
  friend bool operator==(const Annotated &, const Annotated &) = default;
};

struct Concatenate {
  std::vector<PrefixParam> prefix;
  Type param_spec;
  friend bool operator==(const Concatenate &, const Concatenate &) = default;
};

// A generic thing: type parameters (never empty when made through `Forallable::forall`) and
// a body that may mention them as `Quantified` types.
template <class T> struct Forall {
  Arc<TParams> tparams;
  T body;

  friend bool operator==(const Forall &a, const Forall &b) {
    return tparams_equal(a.tparams, b.tparams) && a.body == b.body;
  }
};

// One signature of an overload: a function or a generic function.
class OverloadType {
public:
  enum class Kind : uint8_t { Function, Forall };
  OverloadType(Function f) : v_(std::move(f)) {}         // NOLINT
  OverloadType(Forall<Function> f) : v_(std::move(f)) {} // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Function &function() const { return std::get<0>(v_); }
  Function &function_mut() { return std::get<0>(v_); }
  const Forall<Function> &forall() const { return std::get<1>(v_); }
  Forall<Function> &forall_mut() { return std::get<1>(v_); }
  // The function, wherever it sits.
  const Function &func() const { return kind() == Kind::Function ? function() : forall().body; }
  Function &func_mut() { return kind() == Kind::Function ? function_mut() : forall_mut().body; }
  // The type parameters of a generic signature, or null.
  const Arc<TParams> *tparams() const {
    return kind() == Kind::Forall ? &forall().tparams : nullptr;
  }

  Type as_type() const;

  friend bool operator==(const OverloadType &a, const OverloadType &b) { return a.v_ == b.v_; }

private:
  std::variant<Function, Forall<Function>> v_;
};

class Overload {
public:
  Overload(std::vector<OverloadType> sigs, FuncMetadata md)
      : signatures(std::move(sigs)), metadata(Box<FuncMetadata>(std::move(md))) {}

  std::vector<OverloadType> signatures;
  Box<FuncMetadata> metadata;

  Type to_type() &&;

  friend bool operator==(const Overload &a, const Overload &b) {
    return a.signatures == b.signatures && *a.metadata == *b.metadata;
  }
};

// The function part of a bound method, still carrying its receiver parameter.
class BoundMethodType {
public:
  enum class Kind : uint8_t { Function, Forall, Overload };
  BoundMethodType(Function f) : v_(std::move(f)) {}         // NOLINT
  BoundMethodType(Forall<Function> f) : v_(std::move(f)) {} // NOLINT
  BoundMethodType(Overload o) : v_(std::move(o)) {}         // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const Function &function() const { return std::get<0>(v_); }
  Function &function_mut() { return std::get<0>(v_); }
  const Forall<Function> &forall() const { return std::get<1>(v_); }
  Forall<Function> &forall_mut() { return std::get<1>(v_); }
  const Overload &overload() const { return std::get<2>(v_); }
  Overload &overload_mut() { return std::get<2>(v_); }

  // The function, generic function or overload as a type; the receiver stays.
  Type as_type() &&;
  // The signatures without their first parameter; none when some signature has none.
  std::optional<BoundMethodType> strip_receiver() const;

  friend bool operator==(const BoundMethodType &a, const BoundMethodType &b) {
    return a.v_ == b.v_;
  }

private:
  std::variant<Function, Forall<Function>, Overload> v_;
};

struct BoundMethod {
  Type obj;
  BoundMethodType func;
  friend bool operator==(const BoundMethod &, const BoundMethod &) = default;
};

// What can be generic: a type alias, a function or a bare signature.
class Forallable {
public:
  enum class Kind : uint8_t { TypeAlias, Function, Callable };
  Forallable(TypeAliasData a) : v_(std::move(a)) {} // NOLINT
  Forallable(Function f) : v_(std::move(f)) {}      // NOLINT
  Forallable(Callable c) : v_(std::move(c)) {}      // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const TypeAliasData &alias() const { return std::get<0>(v_); }
  TypeAliasData &alias_mut() { return std::get<0>(v_); }
  const Function &function() const { return std::get<1>(v_); }
  Function &function_mut() { return std::get<1>(v_); }
  const Callable &callable() const { return std::get<2>(v_); }
  Callable &callable_mut() { return std::get<2>(v_); }

  // A `Forall` over the list, or the plain type when the list is empty.
  Type forall(Arc<TParams> tparams) &&;
  // The body as a type, without type parameters.
  Type as_type() &&;
  // The alias's name, the function kind's name, or "<callable>".
  Name name() const;

  friend bool operator==(const Forallable &a, const Forallable &b) { return a.v_ == b.v_; }

private:
  std::variant<TypeAliasData, Function, Callable> v_;
};

// Applies type arguments made for this generic's parameters to its body.
Type forall_apply_targs(ForallType forall, const TArgs &targs);

class SuperObj {
public:
  enum class Kind : uint8_t { Instance, Class };
  SuperObj(Kind k, ClassType c) : kind_(k), cls_(std::move(c)) {}
  Kind kind() const { return kind_; }
  const ClassType &cls() const { return cls_; }
  ClassType &cls_mut() { return cls_; }
  friend bool operator==(const SuperObj &, const SuperObj &) = default;

private:
  Kind kind_;
  ClassType cls_;
};

struct SuperInstance {
  ClassType cls;
  SuperObj obj;
  friend bool operator==(const SuperInstance &, const SuperInstance &) = default;
};

struct NNModuleType {
  ClassType cls;
  SmallMap<Name, Type> fields;

  // Same entries, whatever their order.
  friend bool operator==(const NNModuleType &a, const NNModuleType &b);
};

// Relations and debug forms of the records above (types/type_records.cpp).
int compare(const Union &a, const Union &b);
int compare(const Intersect &a, const Intersect &b);
int compare(const Annotated &a, const Annotated &b);
int compare(const Concatenate &a, const Concatenate &b);
int compare(const OverloadType &a, const OverloadType &b);
int compare(const Overload &a, const Overload &b);
int compare(const BoundMethodType &a, const BoundMethodType &b);
int compare(const BoundMethod &a, const BoundMethod &b);
int compare(const Forallable &a, const Forallable &b);
int compare(const Forall<Function> &a, const Forall<Function> &b);
int compare(const ForallType &a, const ForallType &b);
int compare(const SuperObj &a, const SuperObj &b);
int compare(const SuperInstance &a, const SuperInstance &b);
int compare(const NNModuleType &a, const NNModuleType &b);
void hash_into(Hasher &h, const Union &u);
void hash_into(Hasher &h, const Intersect &i);
void hash_into(Hasher &h, const Annotated &a);
void hash_into(Hasher &h, const Concatenate &c);
void hash_into(Hasher &h, const OverloadType &o);
void hash_into(Hasher &h, const Overload &o);
void hash_into(Hasher &h, const BoundMethodType &b);
void hash_into(Hasher &h, const BoundMethod &b);
void hash_into(Hasher &h, const Forallable &f);
void hash_into(Hasher &h, const Forall<Function> &f);
void hash_into(Hasher &h, const ForallType &f);
void hash_into(Hasher &h, const SuperObj &s);
void hash_into(Hasher &h, const SuperInstance &s);
void hash_into(Hasher &h, const NNModuleType &n);
void debug_fmt(std::string &out, const Union &u);
void debug_fmt(std::string &out, const Intersect &i);
void debug_fmt(std::string &out, const Annotated &a);
void debug_fmt(std::string &out, const Concatenate &c);
void debug_fmt(std::string &out, const OverloadType &o);
void debug_fmt(std::string &out, const Overload &o);
void debug_fmt(std::string &out, const BoundMethodType &b);
void debug_fmt(std::string &out, const BoundMethod &b);
void debug_fmt(std::string &out, const Forallable &f);
void debug_fmt(std::string &out, const Forall<Function> &f);
void debug_fmt(std::string &out, const ForallType &f);
void debug_fmt(std::string &out, const SuperObj &s);
void debug_fmt(std::string &out, const SuperInstance &s);
void debug_fmt(std::string &out, const NNModuleType &n);

// Visiting of the records: the one-level walk of a type reaches these (types/visit.cpp, where
// they are written with it).
void recurse(const OverloadType &o, FunctionRef<void(const Type &)> f);
void recurse_mut(OverloadType &o, FunctionRef<void(Type &)> f);
void recurse(const Overload &o, FunctionRef<void(const Type &)> f);
void recurse_mut(Overload &o, FunctionRef<void(Type &)> f);
void recurse(const BoundMethodType &b, FunctionRef<void(const Type &)> f);
void recurse_mut(BoundMethodType &b, FunctionRef<void(Type &)> f);
void recurse(const Forallable &b, FunctionRef<void(const Type &)> f);
void recurse_mut(Forallable &b, FunctionRef<void(Type &)> f);
// Read-only walks of a generic reach its type parameters' defaults and restrictions first.
void recurse(const Forall<Function> &g, FunctionRef<void(const Type &)> f);
void recurse(const ForallType &g, FunctionRef<void(const Type &)> f);
void recurse_tparams(const TParams &ps, FunctionRef<void(const Type &)> f);

} // namespace torvane
