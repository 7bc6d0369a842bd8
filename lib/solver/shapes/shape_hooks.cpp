// Tensor-dimension solutions, and the tensor-shape binding source of a call context.

#include "lib/solver/shapes/shape_hooks.h"

#include "lib/solver/call_context.h"
#include "lib/solver/internal/type_tests.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/heap.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/simplify.h"
#include "types/type_ops.h"

namespace torvane {

namespace {

bool is_int_instance(const Type &t) {
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  return c && c->has_known_class(KnownClass::Builtins_int);
}

Type unknown_dimension() { return Int::gradual().to_type(); }

Type widened(const Type &t, const Stdlib &stdlib) {
  Type out = promote_implicit_literals(t, stdlib);
  promote_one_implicit_literal(out, stdlib);
  return out;
}

// Canonicalising fails when the arithmetic leaves 64 bits; the dimension is then given up as
// unknown instead of being kept unsimplified.
Type canonical_or_unknown(Int i) {
  if (auto c = shape_ops::canonicalize_checked(std::move(i).to_type())) return std::move(*c);
  return unknown_dimension();
}

} // namespace

namespace shape {

void canonicalize_int(Type &t) {
  if (!t.is(TypeKind::Int)) return;
  auto c = shape_ops::canonicalize_checked(t);
  Type canonical = c ? std::move(*c) : unknown_dimension();
  // An equal result is not written back, so a canonical node stays untouched.
  if (canonical == t) return;
  t = std::move(canonical);
}

// The order of the tests matters. `int` and Any become the unknown dimension first, and an integer
// type parameter is returned bare, before `int_from_type` would wrap it in a symbol.
std::optional<Type> type_as_intvar_solution(const Type &t) {
  if (is_int_instance(t) || t.is_any()) return unknown_dimension();
  if (t.is(TypeKind::Var)) return Int::symbolic(t).to_type();
  if (const Quantified *q = t.get_if<TypeKind::Quantified>();
      q && q->kind == QuantifiedKind::IntVar) {
    return t;
  }
  if (t.is(TypeKind::TypeVar) && t.get<TypeKind::TypeVar>().kind == QuantifiedKind::IntVar) {
    return t;
  }
  auto i = shape_ops::int_from_type(t);
  if (!i) return std::nullopt;
  return canonical_or_unknown(std::move(*i));
}

std::optional<Int> dimension_of_type(const Type &t) { return shape_ops::int_from_type(t); }

// A solver variable is tested before `int_from_type`, which would accept it as a symbolic
// dimension. A literal 3 becomes the dimension 3, while a type that is no dimension is widened
// rather than refused.
Type normalize_shape_int_bound_first(const Type &t, const Stdlib &stdlib) {
  if (is_int_instance(t) || t.is_any()) return unknown_dimension();
  if (t.is(TypeKind::Var)) return widened(t, stdlib);
  if (auto i = shape_ops::int_from_type(t)) return canonical_or_unknown(std::move(*i));
  return widened(t, stdlib);
}

// Differs from the first step in one case: Any stays Any instead of becoming the unknown
// dimension.
Type normalize_shape_int_bound_second(const Type &t, const Stdlib &stdlib) {
  if (is_int_instance(t)) return unknown_dimension();
  if (t.is_any()) return t;
  if (t.is(TypeKind::Var)) return widened(t, stdlib);
  if (auto i = shape_ops::int_from_type(t)) return canonical_or_unknown(std::move(*i));
  return widened(t, stdlib);
}

// A type that can be read neither as a shape nor as a tuple of dimensions comes back unchanged.
Type canonicalize_int_tuples_member(const Type &t) {
  std::optional<IntTuple> s;
  if (const IntTuple *it = t.get_if<TypeKind::IntTuple>()) {
    s = shape_ops::normalize(*it);
  } else {
    s = shape_ops::tuple_carrier_to_shape(t);
  }
  if (!s) return t;
  return std::move(*s).to_type();
}

// Works on a sequence of shapes, so the elements of a tuple are converted, not the tuple itself.
// Unions are handled member by member.
Type canonicalize_int_tuples_sequence(const Type &t, const TypeHeap &heap) {
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    std::vector<Type> members;
    for (const auto &m : u->members) members.push_back(canonicalize_int_tuples_sequence(m, heap));
    if (members.empty()) return Type::never();
    if (members.size() == 1) return std::move(members[0]);
    Type out = unions_internal(std::move(members), nullptr, nullptr, heap);
    // The union is rebuilt without its display name, so the name is copied over, provided that the
    // result is still a union.
    if (out.is_union() && u->display_name.value) {
      out.get_mut<TypeKind::Union>().display_name = u->display_name;
    }
    return out;
  }
  const Tuple *tu = t.get_if<TypeKind::Tuple>();
  if (!tu) return t;
  switch (tu->kind()) {
  case Tuple::Kind::Unbounded:
    return unbounded_tuple(canonicalize_int_tuples_member(tu->element()));
  case Tuple::Kind::Unpacked: {
    std::vector<Type> p, s;
    for (const auto &e : tu->prefix()) p.push_back(canonicalize_int_tuples_member(e));
    for (const auto &e : tu->suffix()) s.push_back(canonicalize_int_tuples_member(e));
    // The middle stands for a run of further shapes, so it is treated as a sequence and not as one
    // member.
    return Tuple::unpacked(std::move(p), canonicalize_int_tuples_sequence(tu->middle(), heap),
                           std::move(s))
        .to_type();
  }
  case Tuple::Kind::Concrete: {
    std::vector<Type> elts;
    for (const auto &e : tu->elements()) elts.push_back(canonicalize_int_tuples_member(e));
    return Tuple::concrete(std::move(elts)).to_type();
  }
  }
  return t;
}

// The bound itself is the answer for a type variable bounded by a shape, but a declared default
// takes precedence and goes through `gradual_type`.
Type quantified_gradual_type(const Quantified &q) {
  if (!q.default_ty && q.kind == QuantifiedKind::TypeVar &&
      q.restriction.kind() == Restriction::Kind::Bound &&
      q.restriction.bound_type().is(TypeKind::IntTuple)) {
    return q.restriction.bound_type();
  }
  return gradual_type(q);
}

Type plain_gradual_type(const Quantified &q) { return gradual_type(q); }

void simplify_node(Type &t) {
  switch (t.kind()) {
  case TypeKind::Int:
    canonicalize_int(t);
    break;
  case TypeKind::IntTuple: {
    IntTuple n = shape_ops::normalize(t.get<TypeKind::IntTuple>());
    // Compared before writing, so a shape already in normal form leaves the node as it was.
    if (!(n == t.get<TypeKind::IntTuple>())) t = std::move(n).to_type();
    break;
  }
  case TypeKind::ShapedArray: {
    const ShapedArrayType &a = t.get<TypeKind::ShapedArray>();
    if (a.storage().kind == ShapedArrayType::Storage::Kind::Inline) {
      IntTuple n = shape_ops::normalize(*a.inline_shape());
      if (!(n == *a.inline_shape())) shape_ops::set_shape(t.get_mut<TypeKind::ShapedArray>(), n);
    } else {
      auto args = a.base_class().targs().args();
      // An argument that is already a shape is left alone here, and an index past the arguments is
      // passed over. `set_shape` would stop the program on such an index.
      if (a.storage().index < args.size() && !args[a.storage().index].is(TypeKind::IntTuple)) {
        // The shape is read into a local first, because `set_shape` overwrites the argument it is
        // read from.
        IntTuple read = a.shape();
        shape_ops::set_shape(t.get_mut<TypeKind::ShapedArray>(), std::move(read));
      }
    }
    break;
  }
  default:
    break;
  }
}

bool is_vague_dimension(const Type &t) {
  if (solver_internal::is_unknown_dimension(t)) return true;
  const IntTuple *s = t.get_if<TypeKind::IntTuple>();
  return s && s->is_shapeless();
}

} // namespace shape

// None when the type is no variable, when the context has no set of binding variables, or when the
// variable is not in it. Otherwise the whole context is copied and the source alone is changed.
std::optional<CallContext> CallContext::for_dimkit_binding_source(const Type &t) const {
  if (!t.is(TypeKind::Var) || !dimkit_binding_vars) return std::nullopt;
  Var v = t.var_value();
  if (!dimkit_binding_vars->contains(v)) return std::nullopt;
  CallContext out = *this;
  out.dimkit_binding_source = v;
  return out;
}

} // namespace torvane
