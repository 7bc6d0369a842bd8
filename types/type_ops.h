// Constructors and queries on `Type` (the questions the checker asks of a type without
// knowing its kind), and substitution of type parameters. These are the operations named
// `Type::...` in the model, written as free functions taking the type first.

#pragma once

#include "types/function_ref.h"
#include "types/tuple.h"
#include "types/type.h"

#include <optional>
#include <utility>
#include <vector>

namespace torvane {

class CalleeKind;
struct Deprecation;
struct FuncMetadata;
struct PropertyMetadata;
class QName;
class Stdlib;
class Substitution;
class TArgs;
class TParams;
class TypeHeap;

// Constructors.
inline Type type_of(Type t) { return Type::make<TypeKind::Type>(std::move(t)); }
// tuple[X, ...]; tuple[*Ts] for an element of a variadic type parameter Ts.
Type unbounded_tuple(Type elt);
// The union of the type and None, members kept in type order, without the union simplifier.
Type optional(Type t);
// The gradual integer dimension as a type.
Type gradual_int_dimension_type();
// A tuple type from a tuple record.
inline Type tuple_type(Tuple t) { return Type::make<TypeKind::Tuple>(std::move(t)); }

// Top-level call signatures: (signature, type parameters in scope or null), in order.
using SignatureVisitor = FunctionRef<void(const Callable &, const Arc<TParams> *)>;
void toplevel_callable_signatures(const Type &t, SignatureVisitor f);
// A callable, a function, an overload, a bound method or a generic function or callable:
// called as it is, with no `__call__` or constructor to look up.
bool is_toplevel_callable(const Type &t);
std::optional<Callable> to_callable(Type t);
std::optional<Type> callable_first_param(const Type &t, const TypeHeap &heap);
std::optional<Type> callable_return_type(const Type &t, const TypeHeap &heap);

// Top-level function metadata (null for types that have none). This and the other lookups
// that point into a type's payload refuse a temporary, which would free it at the statement's
// end.
const FuncMetadata *toplevel_func_metadata(const Type &t);
const FuncMetadata *toplevel_func_metadata(Type &&) = delete;
FuncMetadata *toplevel_func_metadata_mut(Type &t);
bool is_override(const Type &t);
const Deprecation *function_deprecation(const Type &t);
const Deprecation *function_deprecation(Type &&) = delete;
const PropertyMetadata *property_metadata(const Type &t);
const PropertyMetadata *property_metadata(Type &&) = delete;
bool is_property_getter(const Type &t);
std::optional<Type> is_property_setter_with_getter(const Type &t);
bool set_property_metadata(Type &t, PropertyMetadata md);
bool set_wrapped(Type &t, Type wrapped);

std::optional<CalleeKind> callee_kind(const Type &t);
// Static truth value of every value of the type; none when unknown.
std::optional<bool> as_bool(const Type &t);
// A Quantified type, or an intersection of exactly one Quantified and one other member.
std::optional<std::pair<const Quantified *, const Type *>> as_quantified(const Type &t);
std::optional<std::pair<const Quantified *, const Type *>> as_quantified(Type &&) = delete;
const QName *qname(const Type &t);
const QName *qname(Type &&) = delete;
// A union's members (display name dropped), or a one-element list.
std::vector<Type> into_unions(Type t);

// Substitution.
using SubstFn = FunctionRef<std::optional<Type>(const Quantified &)>;
// Replaces every unshadowed Quantified occurrence for which `f` answers; the replacement is
// not walked and nothing is re-simplified.
void subst_mut_fn(Type &t, SubstFn f);
void subst_mut(Type &t, const Substitution &s);
Type subst(Type t, const Substitution &s);
void subst_self_type_mut(Type &t, const Type &replacement);
// `subst_self_type_mut(t, receiver)` followed by `targs.substitute_into_mut(t)`, in one walk of
// the parts holding either. Only for a receiver that mentions none of the parameters `targs`
// maps: the two steps then agree on it whichever runs first.
void subst_self_type_and_targs_mut(Type &t, const Type &receiver, const TArgs &targs);
void subst_self_special_form_mut(Type &t, const Type &replacement);

} // namespace torvane
