// What a callee resolves to before it is called (`CallTarget`): a signature, a function, a
// method still bound to its object, a class object to construct, a TypedDict class, an
// overload set (bound or not), a union of targets, or Any. `CallTargetLookup` is the answer of
// resolving a type: a target, the type that is not callable, or a `__call__` that leads back to
// its own class.

#pragma once

#include "types/all.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane {

enum class ConstructorKind : uint8_t { BareClassName, TypeOfClass, TypeOfSelf };

// A signature with the type parameters it is generic over (none for a plain one).
template <class T> struct TargetWithTParams {
  Arc<TParams> tparams;
  T target;
};

// A function borrowed from the callee type its target keeps (`CallTarget::source`), with the
// type parameters it is generic over (none for a plain one). Calls only read signatures, so
// the target points into the callee instead of copying its parameter lists.
struct FunctionTarget {
  Arc<TParams> tparams;
  const Function *function = nullptr;

  // A generic overload item when there are type parameters, else a plain one.
  OverloadType into_overload_type() const {
    if (tparams) return OverloadType(Forall<Function>{tparams, *function});
    return OverloadType(*function);
  }
};

// What only the rare kinds of target hold, behind one pointer so that the common ones
// (functions, methods, classes) stay small to make, move and drop.
struct CallTargetRare {
  // Class: the type variable bounded by the class that the call was made through.
  std::optional<Quantified> via_tvar;
  // TypedDict.
  std::optional<TypedDict> typed_dict;
  // Intersect: the intersection member each target came from, and for a class target the
  // `T` or `Self` of each `type[T]`/`type[Self]` member that vouches for it (what constructing
  // through it also makes).
  std::vector<Type> member_types;
  std::vector<std::vector<Type>> member_witnesses;
};

struct CallTarget {
  enum class Kind : uint8_t {
    Callable,
    Function,
    BoundMethod,
    Class,
    TypedDict,
    FunctionOverload,
    BoundMethodOverload,
    Union,
    Intersect,
    Any,
  };
  Kind kind = Kind::Any;
  // Class.
  ConstructorKind constructor_kind = ConstructorKind::BareClassName;
  // Any.
  AnyStyle any_style = AnyStyle::Implicit;
  // Function, BoundMethod, FunctionOverload, BoundMethodOverload: the callee type that
  // `function`, `overload_signatures` and `overload_metadata` point into.
  Type source;
  // Function, BoundMethod.
  FunctionTarget function;
  // BoundMethod, BoundMethodOverload: the object.
  std::optional<Type> obj;
  // FunctionOverload, BoundMethodOverload: the overload's own items and its metadata.
  std::span<const OverloadType> overload_signatures;
  const FuncMetadata *overload_metadata = nullptr;
  // Callable.
  std::optional<TargetWithTParams<Callable>> callable;
  // Class.
  std::optional<ClassType> cls;
  // Union, Intersect.
  std::vector<CallTarget> members;
  // Null unless a rare part is set.
  std::unique_ptr<CallTargetRare> rare;

  // The rare parts, made on first use.
  CallTargetRare &rare_parts() {
    if (!rare) rare = std::make_unique<CallTargetRare>();
    return *rare;
  }
  // Class: the type variable the class was reached through, if any.
  const Quantified *via_tvar() const { return rare && rare->via_tvar ? &*rare->via_tvar : nullptr; }

  // The overload item `i` as a borrowed function (FunctionOverload, BoundMethodOverload).
  FunctionTarget overload_function(size_t i) const {
    const OverloadType &o = overload_signatures[i];
    const Arc<TParams> *tparams = o.tparams();
    return FunctionTarget{tparams ? *tparams : nullptr, &o.func()};
  }

  // The metadata of the function or overload called; null for other kinds.
  const FuncMetadata *function_metadata() const {
    switch (kind) {
    case Kind::Function:
    case Kind::BoundMethod:
      return function.function->metadata.get();
    case Kind::FunctionOverload:
    case Kind::BoundMethodOverload:
      return overload_metadata;
    default:
      return nullptr;
    }
  }

  static CallTarget any(AnyStyle s) {
    CallTarget t;
    t.kind = Kind::Any;
    t.any_style = s;
    return t;
  }
};

// Held by value wherever it is made and read: the common targets are built in place in
// `target` and called from there, with no box to allocate per call.
struct CallTargetLookup {
  enum class Kind : uint8_t { Ok, Error, CircularCall };
  // User-provided: with an implicit one GCC zero-fills the target before `emplace` builds it.
  CallTargetLookup() {}

  Kind kind = Kind::Ok;
  std::optional<CallTarget> target; // Ok
  Type ty;                          // Error, CircularCall: the type named
  std::vector<CallTarget> found;    // Error: the callable parts of a union

  static CallTargetLookup ok(CallTarget t) {
    CallTargetLookup l;
    l.target.emplace(std::move(t));
    return l;
  }
  static CallTargetLookup error(Type t, std::vector<CallTarget> found = {}) {
    CallTargetLookup l;
    l.kind = Kind::Error;
    l.ty = std::move(t);
    l.found = std::move(found);
    return l;
  }
  static CallTargetLookup circular(Type t) {
    CallTargetLookup l;
    l.kind = Kind::CircularCall;
    l.ty = std::move(t);
    return l;
  }
  bool is_ok() const { return kind == Kind::Ok; }
  // A failure names `t` instead of the inner type it was found on.
  void name_error_type(const Type &t) {
    if (kind != Kind::Ok) ty = t;
  }
};

} // namespace torvane
