// Indexing of tensor shapes: the lowering of index types and the shape operations (see the
// header).

#include "lib/alt/shapes/shape_index.h"

#include "lib/solver/shapes/shape_ops.h"
#include "types/display.h"
#include "types/tuple.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::shapes {

namespace {

using LK = IndexTypeLowering::Kind;
using IK = IntegerLowering::Kind;
using SK = SliceBoundLowering::Kind;

// Turns the static type of a subscript into index operations and applies them to a shape whose
// dimensions may be literal, symbolic or unknown. index_shape_from_type runs the whole path:
// lower_index_type_in_position yields components, an opaque answer or an invalid one, and the
// components go to a single-axis function or, split at the ellipsis, to index_shape_multi. Where
// elements or alternatives are combined, an invalid one outranks an opaque one, so an unknown part
// does not hide a definite error. An opaque index gives a gradual shape. Ranks must be checked
// before operations are applied, since apply_ops_to_dims aborts when dimensions run out.
const Restriction *variable_restriction(Type &&) = delete;
// The result points into `t`, so the overload for temporaries is deleted to prevent a dangling
// pointer. Null means that `t` is not a type variable.
const Restriction *variable_restriction(const Type &t) {
  if (const auto *q = t.get_if<TypeKind::Quantified>()) return &q->restriction;
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) return &tv->restriction;
  return nullptr;
}

bool is_instance_of(const Type &t, KnownClass k) {
  const auto *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(k);
}

const Type &through_unpack(Type &&) = delete;
// Peels nested Unpack wrappers and returns a reference into the argument, so the argument must
// outlive the result.
const Type &through_unpack(const Type &t) {
  const Type *p = &t;
  while (p->is(TypeKind::Unpack)) p = &p->wrapped();
  return *p;
}

// The kind test comes first because the payload is read only from a Dimkit restriction.
bool is_flag_restriction(const Restriction &r, DimkitRestriction::Kind k) {
  return r.kind() == Restriction::Kind::Dimkit && r.dimkit_restriction().kind == k;
}

size_t count_ellipses(const std::vector<IndexComponent> &cs) {
  size_t n = 0;
  for (const IndexComponent &c : cs) n += c.ellipsis ? 1 : 0;
  return n;
}

// The gradual default fills the dimension for kinds that carry none, and also serves an integer
// bound whose value is unknown.
SliceBoundLowering bound(SK k, Int d = Int::gradual()) {
  return SliceBoundLowering{k, std::move(d)};
}

} // namespace

// Recognises a tuple middle whose elements cannot be listed yet: a solver variable, or a type
// variable tuple in bare or quantified form. The lowering code answers opaque for it rather than
// invalid.
bool is_unresolved_tuple_middle(const Type &ty) {
  const Type &t = through_unpack(ty);
  if (t.is(TypeKind::Var) || t.is(TypeKind::TypeVarTuple)) return true;
  const auto *q = t.get_if<TypeKind::Quantified>();
  return q != nullptr && q->kind == QuantifiedKind::TypeVarTuple;
}

// Gives a dimension for an integer, opaque when the type may still turn out to be one, and
// not-integer otherwise. A plain `int` is an integer of unknown value, hence a gradual dimension.
IntegerLowering lower_integer_type(const Type &ty) {
  if (ty.is_any() || ty.is(TypeKind::Var)) return IntegerLowering::opaque();
  if (std::optional<Int> d = shape_ops::int_from_type(ty)) return IntegerLowering::dimension(*d);
  if (is_instance_of(ty, KnownClass::Builtins_int)) {
    return IntegerLowering::dimension(Int::gradual());
  }
  // Every member has to be an integer. Members with dimensions 2 and 3 merge to a gradual
  // dimension, and so do two equal ones, because individual values are not kept here.
  auto over_members = [](std::span<const Type> members) {
    if (members.empty()) return IntegerLowering::not_integer();
    bool opaque = false;
    for (const Type &m : members) {
      IntegerLowering l = lower_integer_type(m);
      // Returning at once lets a non-integer member override opaque members seen earlier.
      if (l.kind == IK::NotInteger) return l;
      opaque = opaque || l.kind == IK::Opaque;
    }
    return opaque ? IntegerLowering::opaque() : IntegerLowering::dimension(Int::gradual());
  };
  if (const Restriction *r = variable_restriction(ty)) {
    switch (r->kind()) {
    case Restriction::Kind::Bound:
      return lower_integer_type(r->bound_type());
    case Restriction::Kind::Constraints:
      return over_members(r->constraint_list());
    case Restriction::Kind::Dimkit: {
      const DimkitRestriction &d = r->dimkit_restriction();
      const FlagDomain &f = d.flag;
      // A flag counts as an integer only when integers are its whole domain; one that also admits
      // None, for example, falls through to not-integer.
      if (d.kind == DimkitRestriction::Kind::Flag && f.integer && f.tuple.is_absent() &&
          !f.boolean && !f.string && !f.none) {
        return IntegerLowering::dimension(Int::gradual());
      }
      return IntegerLowering::not_integer();
    }
    case Restriction::Kind::Unrestricted:
      return IntegerLowering::not_integer();
    }
  }
  if (const auto *u = ty.get_if<TypeKind::Union>()) return over_members(u->members);
  return IntegerLowering::not_integer();
}

// The dimension returned here is the tuple's length, not the value of an element: a tuple of three
// integers gives the literal 3.
IntegerLowering lower_integer_tuple(const Type &ty) {
  const Type &t = through_unpack(ty);
  if (const auto *tu = t.get_if<TypeKind::Tuple>()) {
    switch (tu->kind()) {
    case Tuple::Kind::Concrete: {
      bool opaque = false;
      for (const Type &e : tu->elements()) {
        IntegerLowering l = lower_integer_type(e);
        if (l.kind == IK::NotInteger) return l;
        // The loop goes on after an opaque element, since a later non-integer must still reject
        // the tuple.
        opaque = opaque || l.kind == IK::Opaque;
      }
      if (opaque) return IntegerLowering::opaque();
      return IntegerLowering::dimension(Int::literal(static_cast<int64_t>(tu->elements().size())));
    }
    case Tuple::Kind::Unbounded: {
      IntegerLowering l = lower_integer_type(tu->element());
      // The element's own dimension is dropped, because what is asked for is the length, which an
      // unbounded tuple leaves open.
      if (l.kind == IK::Dimension) return IntegerLowering::dimension(Int::gradual());
      return l;
    }
    case Tuple::Kind::Unpacked: {
      bool opaque = false;
      for (std::span<const Type> part : {tu->prefix(), tu->suffix()}) {
        for (const Type &e : part) {
          IntegerLowering l = lower_integer_type(e);
          if (l.kind == IK::NotInteger) return l;
          opaque = opaque || l.kind == IK::Opaque;
        }
      }
      // The middle is itself a tuple type, so it goes through the same function; an unresolved
      // middle comes back opaque.
      IntegerLowering m = lower_integer_tuple(tu->middle());
      if (m.kind == IK::NotInteger) return m;
      if (opaque || m.kind == IK::Opaque) return IntegerLowering::opaque();
      // The prefix and suffix sizes are not used as a lower limit; the length simply stays
      // gradual.
      return IntegerLowering::dimension(Int::gradual());
    }
    }
  }
  if (is_unresolved_tuple_middle(t)) return IntegerLowering::opaque();
  return IntegerLowering::not_integer();
}

// `nested` tells whether the type stands inside an index tuple. It is passed on unchanged, because
// it decides how a tuple is read.
IndexTypeLowering lower_index_restriction(const Restriction &r, bool nested) {
  switch (r.kind()) {
  case Restriction::Kind::Constraints:
    return combine_index_alternatives(r.constraint_list(), nested);
  case Restriction::Kind::Bound:
    return lower_index_type_in_position(r.bound_type(), nested);
  case Restriction::Kind::Unrestricted:
    return IndexTypeLowering::invalid();
  case Restriction::Kind::Dimkit:
    // Only the Dimkit kind leaves the switch, so its payload can be read below.
    break;
  }
  const DimkitRestriction &d = r.dimkit_restriction();
  if (d.kind == DimkitRestriction::Kind::Index) return IndexTypeLowering::opaque();
  if (d.kind == DimkitRestriction::Kind::NamedInts) return IndexTypeLowering::invalid();
  const FlagDomain &f = d.flag;
  // A flag that may be a boolean or a string is rejected even when it also admits integers.
  if (f.boolean || f.string) return IndexTypeLowering::invalid();
  if (f.tuple.is_absent()) {
    // An integer removes an axis and None adds one, so a flag admitting both has no single
    // resulting rank.
    if (f.integer && f.none) return IndexTypeLowering::opaque();
    if (f.integer) return IndexTypeLowering::one(IndexOp::integer());
    if (f.none) return IndexTypeLowering::one(IndexOp::new_axis());
    TORVANE_FATAL("internal error: entered unreachable code: Flag domains are nonempty");
  }
  // A tuple mixed with an integer or None likewise cannot be reduced to one operation.
  if (f.integer || f.none) return IndexTypeLowering::opaque();
  // The length is open even for a fixed tuple size.
  if (nested) return IndexTypeLowering::one(IndexOp::sequence(Int::gradual()));
  // Outside a tuple, a tuple-valued index supplies one operation per element, and their number is
  // unknown. Inside one, it is a single sequence index on one axis, as returned above.
  return IndexTypeLowering::opaque();
}

// Alternatives give a known answer only when they lower to equal components. `int | None` yields
// an integer and a new axis, so the result is opaque; an invalid alternative rejects the whole
// set.
IndexTypeLowering combine_index_alternatives(std::span<const Type> alternatives, bool nested) {
  if (alternatives.empty()) return IndexTypeLowering::invalid();
  bool differing = false;
  std::optional<std::vector<IndexComponent>> first;
  for (const Type &a : alternatives) {
    IndexTypeLowering l = lower_index_type_in_position(a, nested);
    if (l.kind == LK::Invalid) return l;
    if (l.kind == LK::Opaque) {
      differing = true;
    } else if (!first) {
      first = std::move(l.components);
    } else if (*first != l.components) {
      differing = true;
    }
  }
  // Since an empty list was refused above, `first` is missing only when every alternative was
  // opaque.
  if (differing || !first) return IndexTypeLowering::opaque();
  return IndexTypeLowering::of(std::move(*first));
}

// Applies the same agreement rule to slice bounds. None beside an integer differs in kind and
// becomes opaque, while two equal dimensions stay that dimension.
SliceBoundLowering lower_slice_members(std::span<const Type> members) {
  if (members.empty()) return bound(SK::Invalid);
  bool differing = false;
  std::optional<SliceBoundLowering> first;
  for (const Type &m : members) {
    SliceBoundLowering l = lower_slice_component(m);
    if (l.kind == SK::Invalid) return l;
    if (l.kind == SK::Opaque) {
      differing = true;
    } else if (!first) {
      first = std::move(l);
    } else if (first->kind != l.kind || (l.kind == SK::Dimension && !(first->dim == l.dim))) {
      // Dimensions are compared only for the Dimension kind; for the others the stored dimension
      // is a mere filler.
      differing = true;
    }
  }
  if (differing || !first) return bound(SK::Opaque);
  return std::move(*first);
}

// Lowers one argument of a slice to a dimension, an absent bound, opaque or invalid.
SliceBoundLowering lower_slice_component(const Type &ty) {
  if (ty.is_any() || ty.is(TypeKind::Var)) return bound(SK::Opaque);
  if (ty.is_none()) return bound(SK::Absent);
  // Unions are split before integer lowering is tried. That lowering would refuse a None member
  // and would widen equal dimensions to a gradual one.
  if (const auto *u = ty.get_if<TypeKind::Union>()) return lower_slice_members(u->members);
  if (const Restriction *r = variable_restriction(ty)) {
    switch (r->kind()) {
    case Restriction::Kind::Bound:
      return lower_slice_component(r->bound_type());
    case Restriction::Kind::Constraints:
      return lower_slice_members(r->constraint_list());
    case Restriction::Kind::Dimkit: {
      const DimkitRestriction &d = r->dimkit_restriction();
      const FlagDomain &f = d.flag;
      if (d.kind == DimkitRestriction::Kind::Flag && f.tuple.is_absent() && !f.boolean &&
          !f.string) {
        // Whether the bound is present at all is open here, so neither Dimension nor Absent would
        // be right.
        if (f.integer && f.none) return bound(SK::Opaque);
        // The bound is known to be present but not its value, so it takes the gradual default.
        if (f.integer) return bound(SK::Dimension);
        if (f.none) return bound(SK::Absent);
        TORVANE_FATAL("internal error: entered unreachable code: Flag domains are nonempty");
      }
      return bound(SK::Invalid);
    }
    case Restriction::Kind::Unrestricted:
      return bound(SK::Invalid);
    }
  }
  IntegerLowering l = lower_integer_type(ty);
  switch (l.kind) {
  case IK::Dimension:
    return bound(SK::Dimension, std::move(l.dim));
  case IK::Opaque:
    return bound(SK::Opaque);
  case IK::NotInteger:
    break;
  }
  return bound(SK::Invalid);
}

IndexTypeLowering lower_slice(const Type &ty) {
  const auto *ct = ty.get_if<TypeKind::ClassType>();
  if (ct == nullptr || !ct->has_known_class(KnownClass::Builtins_slice)) {
    return IndexTypeLowering::invalid();
  }
  std::span<const Type> args = ct->targs().args();
  // Without the three type arguments nothing is known about the bounds, yet the type is still a
  // slice, so the answer is opaque.
  if (args.size() != 3) return IndexTypeLowering::opaque();
  // An empty entry means an omitted bound, and an absent component leaves it that way.
  std::optional<Int> bounds[3];
  bool opaque = false;
  for (size_t i = 0; i < 3; ++i) {
    SliceBoundLowering l = lower_slice_component(args[i]);
    if (l.kind == SK::Invalid) return IndexTypeLowering::invalid();
    // The flag is only recorded here, so that a later invalid bound can still reject the slice.
    opaque = opaque || l.kind == SK::Opaque;
    if (l.kind == SK::Dimension) bounds[i] = std::move(l.dim);
  }
  if (opaque) return IndexTypeLowering::opaque();
  return IndexTypeLowering::one(
      IndexOp::slice(std::move(bounds[0]), std::move(bounds[1]), std::move(bounds[2])));
}

// The position decides what a tuple means. At the top level it lists one index per element;
// nested, it is one sequence index on a single axis. An index tuple holding an `int` and a pair of
// `int` therefore gives an integer and a sequence of length 2.
IndexTypeLowering lower_index_type_in_position(const Type &ty, bool nested) {
  if (ty.is_any() || ty.is(TypeKind::Var)) return IndexTypeLowering::opaque();
  const Restriction *r = variable_restriction(ty);
  if (r != nullptr && (is_flag_restriction(*r, DimkitRestriction::Kind::Flag) ||
                       is_flag_restriction(*r, DimkitRestriction::Kind::Index))) {
    return lower_index_restriction(*r, nested);
  }
  IntegerLowering as_int = lower_integer_type(ty);
  // The integer's value is dropped, since indexing by an integer removes one axis whatever the
  // value is.
  if (as_int.kind == IK::Dimension) return IndexTypeLowering::one(IndexOp::integer());
  if (as_int.kind == IK::Opaque) return IndexTypeLowering::opaque();
  // Variables that did not lower to an integer arrive here, for example one bounded by `slice`.
  if (r != nullptr) return lower_index_restriction(*r, nested);
  if (ty.is_none()) return IndexTypeLowering::one(IndexOp::new_axis());
  if (is_instance_of(ty, KnownClass::Builtins_slice)) return lower_slice(ty);
  if (is_instance_of(ty, KnownClass::Types_EllipsisType)) {
    return IndexTypeLowering::of({IndexComponent::ellipsis_marker()});
  }
  if (const auto *u = ty.get_if<TypeKind::Union>()) {
    return combine_index_alternatives(u->members, nested);
  }
  if (const auto *ct = ty.get_if<TypeKind::ClassType>();
      ct != nullptr && ct->has_known_class(KnownClass::Builtins_list) &&
      ct->targs().args().size() == 1) {
    switch (lower_integer_type(ct->targs().args()[0]).kind) {
    case IK::Dimension:
      // A list type carries no length. Unlike a tuple, it is one sequence index at the top level
      // too.
      return IndexTypeLowering::one(IndexOp::sequence(Int::gradual()));
    case IK::Opaque:
      return IndexTypeLowering::opaque();
    case IK::NotInteger:
      return IndexTypeLowering::invalid();
    }
  }
  const auto *tu = ty.get_if<TypeKind::Tuple>();
  if (tu == nullptr) return IndexTypeLowering::invalid();
  if (nested) {
    // A nested tuple must consist of integers, and its length becomes the extent of the sequence.
    IntegerLowering len = lower_integer_tuple(ty);
    switch (len.kind) {
    case IK::Dimension:
      return IndexTypeLowering::one(IndexOp::sequence(std::move(len.dim)));
    case IK::Opaque:
      return IndexTypeLowering::opaque();
    case IK::NotInteger:
      return IndexTypeLowering::invalid();
    }
  }
  switch (tu->kind()) {
  case Tuple::Kind::Concrete: {
    bool opaque = false;
    std::vector<IndexComponent> out;
    for (const Type &e : tu->elements()) {
      IndexTypeLowering l = lower_index_type_in_position(e, true);
      if (l.kind == LK::Invalid) return l;
      if (l.kind == LK::Opaque) {
        // Scanning continues past an opaque element so that an invalid one further on is still
        // found.
        opaque = true;
        continue;
      }
      for (IndexComponent &c : l.components) out.push_back(std::move(c));
    }
    if (opaque) return IndexTypeLowering::opaque();
    return IndexTypeLowering::of(std::move(out));
  }
  case Tuple::Kind::Unbounded: {
    IndexTypeLowering l = lower_index_type_in_position(tu->element(), true);
    if (l.kind != LK::Components) return l;
    // An element type that lowers to an ellipsis could repeat it any number of times, so it is
    // rejected.
    if (count_ellipses(l.components) > 0) return IndexTypeLowering::invalid();
    // The number of indices is unknown, hence also the number of axes they consume.
    return IndexTypeLowering::opaque();
  }
  case Tuple::Kind::Unpacked: {
    size_t ellipses = 0;
    // The elements around the middle are known one by one, so invalid ones and a second ellipsis
    // are caught even though the full index list is not known.
    for (std::span<const Type> part : {tu->prefix(), tu->suffix()}) {
      for (const Type &e : part) {
        IndexTypeLowering l = lower_index_type_in_position(e, true);
        if (l.kind == LK::Invalid) return l;
        if (l.kind == LK::Components) ellipses += count_ellipses(l.components);
      }
    }
    if (ellipses > 1) return IndexTypeLowering::invalid();
    if (is_unresolved_tuple_middle(tu->middle())) return IndexTypeLowering::opaque();
    // The middle continues this same index list, so it is lowered as a top-level tuple rather than
    // as a nested sequence.
    IndexTypeLowering m = lower_index_type_in_position(tu->middle(), false);
    if (m.kind != LK::Components) return m;
    // Even a middle with known components ends as opaque; its components serve only to count
    // ellipses over the whole tuple.
    if (ellipses + count_ellipses(m.components) < 2) return IndexTypeLowering::opaque();
    return IndexTypeLowering::invalid();
  }
  }
  return IndexTypeLowering::invalid();
}

// An opaque type passes as well; only a definite mismatch answers false.
bool is_valid_index_type(const Type &ty) {
  return lower_index_type_in_position(ty, false).kind != LK::Invalid;
}

// --- Dimension arithmetic.

Int adjust_negative(const Int &index, const Int &dim) {
  // Two forms count as negative: a literal below zero and a product whose left factor is a
  // negative literal, such as -1 * N. Any other symbolic index is kept as it stands.
  const bool negative_literal = index.kind() == Int::Kind::Literal && index.literal_value() < 0;
  const bool negated = index.kind() == Int::Kind::Mul &&
                       index.left().kind() == Int::Kind::Literal &&
                       index.left().literal_value() < 0;
  // Negative indices count from the end, so -2 on a dimension N becomes N + -2.
  if (negative_literal || negated) return Int::binary(Int::Kind::Add, dim, index);
  return index;
}

Int sub_dim(const Int &stop, const Int &start) {
  // A slice that starts at zero keeps its stop as the length, without building a subtraction.
  if (start.kind() == Int::Kind::Literal && start.literal_value() == 0) return stop;
  return Int::binary(Int::Kind::Sub, stop, start);
}

// Counts the elements a step selects by rounding the division up: (len + step - 1) // step. Length
// 7 with step 3 gives (7 + 2) // 3 = 3.
Int apply_step(const Int &len, const std::optional<Int> &step) {
  if (!step) return len;
  if (step->kind() == Int::Kind::Literal) {
    const int64_t t = step->literal_value();
    if (t == 1) return len;
    // The rounding formula holds for positive steps, so a zero or negative literal gives an
    // unknown length.
    if (t <= 0) return Int::gradual();
    if (len.kind() == Int::Kind::Literal) {
      const int64_t v = len.literal_value();
      // Overflow-safe (v + t - 1) / t, truncating toward zero.
      const __int128 q = (static_cast<__int128>(v) + t - 1) / t;
      return Int::literal(static_cast<int64_t>(q));
    }
    // With a literal step, step - 1 is computed right away: N with step 2 becomes (N + 1) // 2.
    return Int::binary(Int::Kind::FloorDiv, Int::binary(Int::Kind::Add, len, Int::literal(t - 1)),
                       Int::literal(t));
  }
  return Int::binary(
      Int::Kind::FloorDiv,
      Int::binary(Int::Kind::Add, len, Int::binary(Int::Kind::Sub, *step, Int::literal(1))), *step);
}

namespace {

// The length of a slice whose dimension and bounds are all known numbers, as the interpreter
// computes it: negative bounds count from the end, bounds beyond either end are clamped, and
// the arithmetic cannot overflow. None when something is not a known number or the step is not
// positive.
std::optional<int64_t> literal_slice_length(const Int &dim, const std::optional<Int> &start,
                                            const std::optional<Int> &stop,
                                            const std::optional<Int> &step) {
  // An omitted bound counts as known, because its default is fixed.
  auto known = [](const std::optional<Int> &i) { return !i || i->kind() == Int::Kind::Literal; };
  if (dim.kind() != Int::Kind::Literal || !known(start) || !known(stop) || !known(step)) {
    return std::nullopt;
  }
  const __int128 n = dim.literal_value();
  const __int128 t = step ? step->literal_value() : 1;
  // These cases are left to the symbolic path, where apply_step answers gradual for a non-positive
  // literal step.
  if (n < 0 || t <= 0) return std::nullopt;
  auto clamp = [&](const std::optional<Int> &b, __int128 absent) -> __int128 {
    if (!b) return absent;
    __int128 v = b->literal_value();
    // On a dimension of 10, start -3 becomes 7; with no stop and step 2 the length is (3 + 1) / 2
    // = 2.
    if (v < 0) v += n;
    // One addition may not be enough: -15 on a dimension of 10 gives -5, which is clamped to 0.
    return std::clamp<__int128>(v, 0, n);
  };
  const __int128 lo = clamp(start, 0);
  const __int128 hi = clamp(stop, n);
  // Handles an empty or crossed range. With bounds 8 and 2 and step 1, the formula below would
  // give -6.
  if (hi <= lo) return 0;
  // The result is at most the dimension itself, so narrowing to 64 bits loses nothing.
  return static_cast<int64_t>((hi - lo + t - 1) / t);
}

} // namespace

// Tries exact arithmetic on known numbers first and otherwise builds an expression. A dimension N
// with start 1 and no stop gives N - 1.
Int slice_length(const Int &dim, const std::optional<Int> &start, const std::optional<Int> &stop,
                 const std::optional<Int> &step) {
  if (std::optional<int64_t> n = literal_slice_length(dim, start, stop, step)) {
    return Int::literal(*n);
  }
  // An omitted stop stands for the dimension and an omitted start for zero.
  Int hi = adjust_negative(stop ? *stop : dim, dim);
  Int lo = adjust_negative(start ? *start : Int::literal(0), dim);
  return apply_step(sub_dim(hi, lo), step);
}

// --- Shape operations.

namespace {

std::vector<Int> canonical_dims(std::vector<Int> dims) {
  for (Int &d : dims) d = shape_ops::canonicalize_int_dim(std::move(d));
  return dims;
}

// Differs from the factory of the same name in that each dimension is canonicalized before the
// tuple is built.
IntTuple concrete(std::vector<Int> dims) {
  return IntTuple::concrete(canonical_dims(std::move(dims)));
}

// The first axis replaced by `replacement` (none: removed).
ShapeResult<IntTuple> on_first_axis(const IntTuple &shape,
                                    FunctionRef<void(const Int &, std::vector<Int> &)> replace) {
  // The callback appends whatever takes the place of the first dimension: nothing for an integer,
  // one entry for a slice, any number for a tensor index.
  switch (shape.kind()) {
  case IntTuple::Kind::Concrete: {
    const std::vector<Int> &dims = shape.dims();
    // A shape of rank zero has no axis to index.
    if (dims.empty()) return ShapeError::scalar_index();
    std::vector<Int> out;
    replace(dims.front(), out);
    out.insert(out.end(), dims.begin() + 1, dims.end());
    return concrete(std::move(out));
  }
  case IntTuple::Kind::Gradual:
    return IntTuple::gradual();
  case IntTuple::Kind::Unpacked: {
    const std::vector<Int> &p = shape.prefix();
    // With an empty prefix the first axis may lie in the middle, whose length is open, so nothing
    // definite can be said.
    if (p.empty()) return IntTuple::gradual();
    std::vector<Int> out;
    replace(p.front(), out);
    out.insert(out.end(), p.begin() + 1, p.end());
    return shape_ops::unpacked_from_parts(std::move(out), shape.middle(), shape.suffix());
  }
  }
  TORVANE_UNREACHABLE("bad shape kind");
}

// Names the operation list relative to the ellipsis; when there is no ellipsis,
// index_shape_from_type puts every operation in Before.
enum class Side : uint8_t { Before, After };

// Says where the broadcast dimensions of the advanced indices go. Adjacent places them at the
// first advanced operation, found by `side` and `position`; Separated moves them to the front of
// the result. `position` counts operations within its side's list, not axes.
struct AdvancedIndexLayout {
  enum class Mode : uint8_t { None, Separated, Adjacent };
  std::optional<IntTuple> broadcast;
  Mode mode = Mode::None;
  Side side = Side::Before;
  size_t position = 0;
};

struct AppliedDims {
  std::vector<Int> dims;
  size_t consumed = 0;
};

// Walks the operations and dimensions in step. Callers pass exactly the dimensions that these
// operations consume.
AppliedDims apply_ops_to_dims(std::span<const IndexOp> ops, std::span<const Int> dims, Side side,
                              const AdvancedIndexLayout &layout) {
  AppliedDims out;
  size_t j = 0;
  auto take = [&]() -> const Int & {
    if (j >= dims.size()) {
      TORVANE_FATAL("rank checks must provide one dimension per consuming index operation");
    }
    return dims[j++];
  };
  for (size_t k = 0; k < ops.size(); ++k) {
    const IndexOp &op = ops[k];
    switch (op.kind) {
    case IndexOp::Kind::NewAxis:
      // A new axis has extent 1 and does not advance through the input dimensions.
      out.dims.push_back(Int::literal(1));
      break;
    case IndexOp::Kind::Integer:
      // The dimension is consumed and nothing is emitted, which drops the axis.
      take();
      break;
    case IndexOp::Kind::Slice:
      out.dims.push_back(slice_length(take(), op.start, op.stop, op.step));
      break;
    case IndexOp::Kind::Tensor:
    case IndexOp::Kind::Sequence:
      // Each advanced operation takes its axis even when it emits nothing, or later operations
      // would read the wrong dimension.
      take();
      // The broadcast dimensions are emitted once, at the first advanced operation. Two sequences
      // of length 5 on [2,3,4] thus give [5,4].
      if (layout.mode == AdvancedIndexLayout::Mode::Adjacent && side == layout.side &&
          k == layout.position) {
        if (!layout.broadcast || layout.broadcast->kind() != IntTuple::Kind::Concrete) {
          TORVANE_FATAL("advanced index operands always broadcast to a concrete-rank shape");
        }
        for (const Int &d : layout.broadcast->dims()) out.dims.push_back(d);
      }
      break;
    }
  }
  out.consumed = j;
  return out;
}

size_t count_consuming(std::span<const IndexOp> ops) {
  size_t n = 0;
  for (const IndexOp &op : ops) n += op.consumes() ? 1 : 0;
  return n;
}

// Follows NumPy's placement rule: advanced indices divided by a slice, a new axis or an ellipsis
// send their broadcast dimensions to the front; otherwise these stay in place.
ShapeResult<AdvancedIndexLayout> advanced_layout(std::span<const IndexOp> before,
                                                 std::span<const IndexOp> after,
                                                 bool has_ellipsis) {
  AdvancedIndexLayout layout;
  // The empty shape is neutral in broadcasting, so the first operand passes through it unchanged.
  IntTuple acc = IntTuple::concrete({});
  bool seen = false;
  bool gap = false;
  bool separated = false;
  auto walk = [&](std::span<const IndexOp> ops, Side side) -> std::optional<ShapeError> {
    // The ellipsis sits between the two lists and divides them once an advanced index has been
    // seen, whatever number of axes it covers.
    if (side == Side::After && seen && has_ellipsis) gap = true;
    for (size_t k = 0; k < ops.size(); ++k) {
      const IndexOp &op = ops[k];
      if (op.is_advanced()) {
        IntTuple operand = concrete(op.dims);
        ShapeResult<IntTuple> b = broadcast_shapes(acc, operand);
        if (auto *e = std::get_if<ShapeError>(&b)) return std::move(*e);
        acc = std::get<IntTuple>(std::move(b));
        if (!seen) {
          seen = true;
          layout.side = side;
          layout.position = k;
        } else if (gap) {
          // A gap matters only when another advanced index follows it; a sequence followed by
          // nothing but slices stays adjacent.
          separated = true;
        }
      } else if (seen && (op.kind == IndexOp::Kind::Slice || op.kind == IndexOp::Kind::NewAxis)) {
        // An integer operation does not open a gap, so advanced indices on either side of it still
        // count as adjacent.
        gap = true;
      }
    }
    return std::nullopt;
  };
  // The order matters, because `seen` and `gap` carry over from the first walk into the second.
  if (auto e = walk(before, Side::Before)) return std::move(*e);
  if (auto e = walk(after, Side::After)) return std::move(*e);
  if (seen) {
    layout.broadcast = std::move(acc);
    layout.mode =
        separated ? AdvancedIndexLayout::Mode::Separated : AdvancedIndexLayout::Mode::Adjacent;
  }
  return layout;
}

} // namespace

ShapeResult<IntTuple> index_shape_int(const IntTuple &shape) {
  return on_first_axis(shape, [](const Int &, std::vector<Int> &) {});
}

ShapeResult<IntTuple> index_shape_slice(const IntTuple &shape, const std::optional<Int> &start,
                                        const std::optional<Int> &stop,
                                        const std::optional<Int> &step) {
  return on_first_axis(shape, [&](const Int &d, std::vector<Int> &out) {
    out.push_back(slice_length(d, start, stop, step));
  });
}

// `dims` is the shape of the index tensor: [5,6] indexed by a tensor of shape [2,3] gives [2,3,6].
ShapeResult<IntTuple> index_shape_tensor(const IntTuple &shape, std::span<const Int> dims) {
  return on_first_axis(shape, [&](const Int &, std::vector<Int> &out) {
    out.insert(out.end(), dims.begin(), dims.end());
  });
}

// Operations in `before` consume axes from the left, and with an ellipsis those in `after` consume
// from the right. The axes between them are kept.
ShapeResult<IntTuple> index_shape_multi(const IntTuple &shape, std::span<const IndexOp> before,
                                        std::span<const IndexOp> after, bool has_ellipsis) {
  const size_t cb = count_consuming(before);
  const size_t ca = count_consuming(after);
  // Besides reporting the error, this check keeps the subspans and the subtraction `r - ca` below
  // in range. Other kinds of shape have no fixed rank to test.
  if (shape.kind() == IntTuple::Kind::Concrete && shape.dims().size() < cb + ca) {
    return ShapeError::too_many_indices(cb + ca, shape.dims().size());
  }
  // The layout depends on the operations alone, so index operands that cannot broadcast are
  // reported even for a gradual shape.
  ShapeResult<AdvancedIndexLayout> lr = advanced_layout(before, after, has_ellipsis);
  if (auto *e = std::get_if<ShapeError>(&lr)) return std::move(*e);
  const AdvancedIndexLayout &layout = std::get<AdvancedIndexLayout>(lr);
  const bool separated = layout.mode == AdvancedIndexLayout::Mode::Separated;
  auto front = [&](std::vector<Int> dims) {
    // In the adjacent case apply_ops_to_dims has already placed the broadcast dimensions, so
    // adding them here would duplicate them.
    if (!separated) return dims;
    std::vector<Int> out = layout.broadcast->dims();
    out.insert(out.end(), std::make_move_iterator(dims.begin()),
               std::make_move_iterator(dims.end()));
    return out;
  };
  switch (shape.kind()) {
  case IntTuple::Kind::Concrete: {
    std::span<const Int> dims = shape.dims();
    const size_t r = dims.size();
    AppliedDims p = apply_ops_to_dims(before, dims.subspan(0, cb), Side::Before, layout);
    // For [2,3,4,5] with one consuming operation on each side of an ellipsis, s0 is 4 - 1 = 3, and
    // axes 1 and 2 are copied between the two results.
    const size_t s0 = has_ellipsis ? r - ca : cb;
    AppliedDims s = apply_ops_to_dims(after, dims.subspan(s0, ca), Side::After, layout);
    std::vector<Int> out = std::move(p.dims);
    if (has_ellipsis) {
      out.insert(out.end(), dims.begin() + static_cast<ptrdiff_t>(cb),
                 dims.begin() + static_cast<ptrdiff_t>(r - ca));
      out.insert(out.end(), s.dims.begin(), s.dims.end());
    } else {
      out.insert(out.end(), s.dims.begin(), s.dims.end());
      // Trailing axes that no operation names are kept as they are.
      out.insert(out.end(), dims.begin() + static_cast<ptrdiff_t>(s0 + ca), dims.end());
    }
    return concrete(front(std::move(out)));
  }
  case IntTuple::Kind::Gradual: {
    // A consuming operation would take a dimension nobody knows. Without one, the new axes can
    // still be placed around an open middle.
    if (cb + ca > 0) return IntTuple::gradual();
    AppliedDims p = apply_ops_to_dims(before, {}, Side::Before, layout);
    AppliedDims s = apply_ops_to_dims(after, {}, Side::After, layout);
    return shape_ops::unpacked_from_parts(std::move(p.dims), shape_ops::gradual_shape_middle(),
                                          std::move(s.dims));
  }
  case IntTuple::Kind::Unpacked: {
    std::span<const Int> p = shape.prefix();
    std::span<const Int> s = shape.suffix();
    // Each side must supply all the axes it consumes; otherwise an operation would reach into the
    // middle of unknown length.
    if (p.size() < cb || s.size() < ca) return IntTuple::gradual();
    AppliedDims pp = apply_ops_to_dims(before, p.subspan(0, cb), Side::Before, layout);
    AppliedDims ss = apply_ops_to_dims(after, s.subspan(s.size() - ca), Side::After, layout);
    std::vector<Int> prefix = std::move(pp.dims);
    prefix.insert(prefix.end(), p.begin() + static_cast<ptrdiff_t>(cb), p.end());
    // Suffix dimensions left of the consumed ones lie under the ellipsis, so they come before the
    // results of `after`.
    std::vector<Int> suffix(s.begin(), s.end() - static_cast<ptrdiff_t>(ca));
    suffix.insert(suffix.end(), ss.dims.begin(), ss.dims.end());
    return shape_ops::unpacked_from_parts(front(std::move(prefix)), shape.middle(),
                                          std::move(suffix));
  }
  }
  TORVANE_UNREACHABLE("bad shape kind");
}

ShapeResult<IntTuple> index_shape_from_type(const IntTuple &shape, const Type &index_type) {
  IndexTypeLowering l = lower_index_type_in_position(index_type, false);
  if (l.kind == LK::Opaque) return IntTuple::gradual();
  if (l.kind == LK::Invalid) {
    return ShapeError::invalid_index(
        fmt::format("`{}` is not a valid index value", display_string(index_type)));
  }
  // Lowering a fixed tuple collects its components without counting ellipses, so a repeated one is
  // caught here.
  if (count_ellipses(l.components) >= 2) {
    return ShapeError::invalid_index("an index may contain at most one ellipsis");
  }
  auto op_of = [](const IndexComponent &c) -> const IndexOp & {
    if (c.ellipsis) {
      TORVANE_FATAL(
          "internal error: entered unreachable code: the component slice does not include the "
          "ellipsis");
    }
    return c.op;
  };
  ShapeResult<IntTuple> out = IntTuple::gradual();
  // A single integer, slice or ellipsis skips the general path. An empty index tuple has no
  // components and takes the general path with two empty lists.
  if (l.components.size() == 1 &&
      (l.components[0].ellipsis || l.components[0].op.kind == IndexOp::Kind::Slice ||
       l.components[0].op.kind == IndexOp::Kind::Integer)) {
    const IndexComponent &c = l.components[0];
    if (c.ellipsis) return shape;
    if (c.op.kind == IndexOp::Kind::Slice) {
      out = index_shape_slice(shape, c.op.start, c.op.stop, c.op.step);
    } else {
      out = index_shape_int(shape);
    }
  } else {
    std::vector<IndexOp> before;
    std::vector<IndexOp> after;
    bool has_ellipsis = false;
    for (const IndexComponent &c : l.components) {
      if (c.ellipsis) {
        // The marker itself is not stored; it only sends the operations that follow to `after`.
        has_ellipsis = true;
        continue;
      }
      (has_ellipsis ? after : before).push_back(op_of(c));
    }
    out = index_shape_multi(shape, before, after, has_ellipsis);
  }
  if (auto *e = std::get_if<ShapeError>(&out)) {
    // Other error kinds are rewrapped with their text intact, so callers receive one kind for
    // every failed index.
    if (e->kind() == ShapeError::Kind::InvalidIndex) return out;
    return ShapeError::invalid_index(e->message_text());
  }
  return out;
}

} // namespace torvane::shapes

namespace torvane::shapes {

// Stricter than lower_integer_type: type variables and `Any` are not accepted, and a union
// qualifies only if all its members do.
bool is_integer_index_scalar_type(const Type &ty) {
  if (is_instance_of(ty, KnownClass::Builtins_int) || ty.is(TypeKind::Int)) return true;
  if (const auto *l = ty.get_if<TypeKind::Literal>()) return l->value.is_int();
  if (const auto *u = ty.get_if<TypeKind::Union>()) {
    // The loop below would accept an empty union, having no member to refuse.
    if (u->members.empty()) return false;
    for (const Type &m : u->members) {
      if (!is_integer_index_scalar_type(m)) return false;
    }
    return true;
  }
  return false;
}

// Classifies a single index operand; none means that the type fits no operation here. A tuple is
// read as one sequence index, as in a nested position, not as a list of indices.
std::optional<IndexOp> classify_shaped_array_index_type(const Type &ty) {
  if (ty.is_none()) return IndexOp::new_axis();
  if (is_integer_index_scalar_type(ty)) return IndexOp::integer();
  if (const auto *ct = ty.get_if<TypeKind::ClassType>()) {
    std::span<const Type> args = ct->targs().args();
    if (ct->has_known_class(KnownClass::Builtins_list) && args.size() == 1 &&
        is_integer_index_scalar_type(args[0])) {
      return IndexOp::sequence(Int::gradual());
    }
    // Other class types, `slice` among them, are not classified here.
    return std::nullopt;
  }
  if (const auto *tu = ty.get_if<TypeKind::Tuple>()) {
    if (tu->is_concrete()) {
      for (const Type &e : tu->elements()) {
        if (!is_integer_index_scalar_type(e)) return std::nullopt;
      }
      // An empty tuple passes the loop and becomes a sequence of length 0.
      return IndexOp::sequence(Int::literal(static_cast<int64_t>(tu->elements().size())));
    }
    if (tu->is_unbounded() && is_integer_index_scalar_type(tu->element())) {
      return IndexOp::sequence(Int::gradual());
    }
    return std::nullopt;
  }
  if (const auto *sa = ty.get_if<TypeKind::ShapedArray>()) {
    if (sa->storage().kind != ShapedArrayType::Storage::Kind::TupleCarrier) return std::nullopt;
    std::span<const Type> args = sa->base_class().targs().args();
    const size_t index = sa->storage().index;
    if (index >= args.size()) {
      TORVANE_FATAL("registered shape index must reference a type argument");
    }
    // With exactly two type arguments, `1 - index` picks the one that is not the shape. The size
    // test runs first, so that subtraction stays in range.
    if (args.size() != 2 || !is_integer_index_scalar_type(args[1 - index])) return std::nullopt;
    IntTuple shape = sa->shape();
    // The tensor operation is built from a list of dimensions, which a shape of open rank cannot
    // provide.
    if (shape.kind() != IntTuple::Kind::Concrete) return std::nullopt;
    return IndexOp::tensor(shape.dims());
  }
  return std::nullopt;
}

} // namespace torvane::shapes
