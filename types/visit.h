// Visiting and rewriting types. Every deep operation on types is written on one shallow walk:
// `recurse` hands each type directly inside a type to a function (read-only), `recurse_mut`
// hands the same children with mutable access. The function decides whether to go deeper.
// The two walks reach the same children in the same order, except that the type parameters'
// defaults and restrictions of a generic and the value type of an enum-member literal are
// reached only read-only, and shared parts (type arguments, class metadata) are made unique
// before the mutable walk hands them out (copy on write). Both are one template in visit.cpp,
// together with the record walks of overloads, bound methods and generics.
//
// On top: bottom-up rewriting (`transform_mut`), search (`any`), collection of solver
// variables and type variables, and the signature rewriters that change the call signature
// inside a function-like type while keeping its type parameters, metadata and overload
// structure.

#pragma once

#include "ordered_containers/small_map.h"
#include "ordered_containers/small_set.h"
#include "types/function.h"
#include "types/function_ref.h"
#include "types/quantified.h"
#include "types/summary.h"
#include "types/tparams.h"
#include "types/type.h"

#include <optional>
#include <vector>

namespace torvane {

class OverloadType;

// One level down.
void recurse(const Type &t, FunctionRef<void(const Type &)> f);
void recurse_mut(Type &t, FunctionRef<void(Type &)> f);

// The entry points of the visiting protocol: a type is handed to `f` itself; a record that
// holds types hands out the nearest types inside it (its `recurse`).
inline void visit(const Type &t, FunctionRef<void(const Type &)> f) { f(t); }
inline void visit_mut(Type &t, FunctionRef<void(Type &)> f) { f(t); }
template <class R>
requires requires(const R &r, FunctionRef<void(const Type &)> f) { r.recurse(f); }
void visit(const R &r, FunctionRef<void(const Type &)> f) { r.recurse(f); }
template <class R>
requires requires(R &r, FunctionRef<void(Type &)> f) { r.recurse_mut(f); }
void visit_mut(R &r, FunctionRef<void(Type &)> f) { r.recurse_mut(f); }

// Applies `g` to each child slot of `t` (the children of `recurse_mut`). When another holder
// shares `t`'s payload, `g` works on copies and the payload is copied only if some child
// changed, so an unchanged shared type is never copied.
void rewrite_children(Type &t, FunctionRef<void(Type &)> g);

// Bottom-up rewrite: every node's children first, then the node; a replaced node is not
// walked again.
void transform_mut(Type &t, FunctionRef<void(Type &)> f);
Type transform(Type t, FunctionRef<void(Type &)> f);

// Whether any node satisfies the predicate; parents before children, stops at the first hit.
// The searches for a solver variable, `Self` or a parameter to finalize are answered by the
// record's summary instead (`holds_var` and the others, types/summary.h).
bool any(const Type &t, FunctionRef<bool(const Type &)> p);

// Every solver variable, in visiting order, repeats included.
std::vector<Var> collect_all_vars(const Type &t);

// A type variable met by `visit_type_variables`; borrowed from the visited type.
struct TypeVariable {
  enum class Kind : uint8_t { Quantified, TypeVar, TypeVarTuple, ParamSpec, Var };
  Kind kind;
  const Quantified *quantified = nullptr;
  const TypeVarInner *type_var = nullptr;
  const TypeVarTupleInner *type_var_tuple = nullptr;
  const ParamSpecInner *param_spec = nullptr;
  Var var{};
};

void visit_type_variables(const Type &t, FunctionRef<void(const TypeVariable &)> f);
void for_each_quantified(const Type &t, FunctionRef<void(const Quantified &)> f);

// Distinct `Quantified` values in order of first appearance.
struct QuantifiedRef {
  const Quantified *q;
  friend bool operator==(const QuantifiedRef &a, const QuantifiedRef &b) { return *a.q == *b.q; }
  friend void hash_into(Hasher &h, const QuantifiedRef &r) { h.write(*r.q); }
};
SmallSet<QuantifiedRef> collect_quantifieds(const Type &t);

// The signature rewriters. The rewrite gets a signature and the slot of the optional type
// parameter list it is generic over; it may change either.
using SignatureRewrite = FunctionRef<void(Callable &, Arc<TParams> &)>;

// A plain function or a generic one.
struct FunctionTransform {
  Function function;
  Arc<TParams> tparams; // null for a plain function

  FunctionTransform transform(SignatureRewrite rewrite) &&;
};

Type forallable_transform(Forallable body, Arc<TParams> tparams, SignatureRewrite rewrite);
OverloadType overload_type_transform(OverloadType sig, SignatureRewrite rewrite);
// Rewrites the top-level signatures of a function-like type in place; any other type (a union
// of callables included) is left alone.
void transform_toplevel_callable_signatures(Type &t, SignatureRewrite rewrite);

// Helpers to move between the two shapes of a function-with-parameters.
FunctionTransform function_transform_of(OverloadType sig);
OverloadType overload_type_of(FunctionTransform ft);

} // namespace torvane
