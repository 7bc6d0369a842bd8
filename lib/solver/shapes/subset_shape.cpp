// Tensor shapes and shaped arrays. Two shapes are aligned dimension by dimension from both
// ends; the unpacked middle of one shape is bound to the run of dimensions left over on the
// other side (a dimension or middle that is a solver variable is solved through the ordinary
// comparison).

#include "lib/solver/answers_queries.h"
#include "lib/solver/shapes/shape_ops.h"
#include "lib/solver/subset.h"
#include "types/normalize.h"

namespace torvane {

namespace {

// Compares tensor shapes, and the shaped arrays that carry them, by lining dimensions up from both
// ends. bind_tensor_dimensions is the centre: it checks the paired dimensions through is_subset_eq
// and gives the run left between them to the unpacked middle. The tuple and type-argument rules
// convert their operands to shapes or tuples and choose between that alignment and the ordinary
// tuple comparison. Shaped arrays first compare their base classes with the shape argument erased,
// and align the shapes only once the classes agree.
Type shape_type_of(std::span<const Int> dims) {
  std::vector<Int> out;
  out.reserve(dims.size());
  for (const auto &d : dims) out.push_back(shape_ops::canonicalize_int_dim(d));
  return IntTuple::concrete(std::move(out)).to_type();
}

// With nothing left around it the middle is returned bare, not wrapped in a shape, so a variable
// middle meets the other side directly and can be bound to all of it.
Type remainder(std::span<const Int> prefix, const Type &middle, std::span<const Int> suffix) {
  if (prefix.empty() && suffix.empty()) return middle;
  return shape_ops::unpacked(std::vector<Int>(prefix.begin(), prefix.end()), middle,
                             std::vector<Int>(suffix.begin(), suffix.end()))
      .to_type();
}

// Solver variables print without their numbers, so messages do not depend on numbering.
std::string shape_text(const IntTuple &s) {
  Type shown = deterministic_printing(IntTuple(s).to_type());
  return fmt::format("[{}]", display_string(shown.get<TypeKind::IntTuple>()));
}

// The shape a type argument holds: a shape, a tuple carrier of one, or the gradual shape for
// `Any`; none for anything else.
std::optional<IntTuple> read_shape(const Type &t) {
  if (t.is_any()) return IntTuple::gradual();
  if (const IntTuple *s = t.get_if<TypeKind::IntTuple>()) return shape_ops::normalize(*s);
  return shape_ops::tuple_carrier_to_shape(t);
}

bool is_shapeless_type(const Type &t) {
  const IntTuple *s = t.get_if<TypeKind::IntTuple>();
  return s && s->is_shapeless();
}

} // namespace

SubsetResult Subset::bind_tensor_dimensions(const IntTuple &got, const IntTuple &want) {
  // Indexes w by the length of g, so callers must pass runs of equal length. The first failing
  // dimension ends the comparison.
  auto dims = [&](std::span<const Int> g, std::span<const Int> w) -> SubsetResult {
    for (size_t i = 0; i < g.size(); ++i) {
      SubsetResult r = is_subset_eq(Int(g[i]).to_type(), Int(w[i]).to_type());
      if (r.is_err()) return r;
    }
    return SubsetResult::ok();
  };
  // Takes the wanted count first, the reverse of rank_mismatch; the calls below follow this order.
  auto rank = [](size_t want_n, size_t got_n) {
    return SubsetResult::fail(SubsetError::shape(ShapeError::rank_mismatch(got_n, want_n)));
  };
  using K = IntTuple::Kind;
  if (got.kind() == K::Gradual) {
    // A gradual shape fits anything, but a want that is just one variable must still be compared
    // so that the variable is bound to the gradual shape.
    if (want.kind() == K::Unpacked && want.prefix().empty() && want.suffix().empty() &&
        want.middle().is(TypeKind::Var)) {
      return is_subset_eq(IntTuple(got).to_type(), want.middle());
    }
    return SubsetResult::ok();
  }
  if (want.kind() == K::Gradual) return SubsetResult::ok();
  if (got.kind() == K::Concrete && want.kind() == K::Concrete) {
    if (got.dims().size() != want.dims().size()) return rank(want.dims().size(), got.dims().size());
    return dims(got.dims(), want.dims());
  }
  if (got.kind() == K::Concrete) {
    std::span<const Int> g = got.dims();
    std::span<const Int> p = want.prefix();
    std::span<const Int> s = want.suffix();
    // Fewer dimensions than the fixed ends need would make prefix and suffix overlap, and the
    // unsigned subtraction for the middle run would wrap around. An exact fit is allowed and
    // leaves an empty run.
    if (g.size() < p.size() + s.size()) return rank(p.size() + s.size(), g.size());
    SubsetResult r = dims(g.first(p.size()), p);
    if (r.is_err()) return r;
    r = dims(g.last(s.size()), s);
    if (r.is_err()) return r;
    // For got [2, 3, 4, 5] and want [A, *M, B], 2 meets A, 5 meets B, and this is the shape [3, 4]
    // that M faces.
    Type between = shape_type_of(g.subspan(p.size(), g.size() - p.size() - s.size()));
    r = is_subset_eq(between, want.middle());
    // A carrier middle has to match its run in both directions, so the comparison is repeated with
    // the sides swapped; a middle that is merely wider than the run does not pass.
    if (r.is_err() || !shape_ops::is_tuple_carrier_shape_middle(want.middle())) return r;
    return is_subset_eq(want.middle(), between);
  }
  if (want.kind() == K::Concrete) {
    std::span<const Int> w = want.dims();
    std::span<const Int> p = got.prefix();
    std::span<const Int> s = got.suffix();
    // The mirror of the case above: here want has an exact rank and got only a minimum one, so
    // want must have room for both fixed ends of got.
    if (w.size() < p.size() + s.size()) return rank(w.size(), p.size() + s.size());
    SubsetResult r = dims(p, w.first(p.size()));
    if (r.is_err()) return r;
    r = dims(s, w.last(s.size()));
    if (r.is_err()) return r;
    Type between = shape_type_of(w.subspan(p.size(), w.size() - p.size() - s.size()));
    r = is_subset_eq(got.middle(), between);
    if (r.is_err() || !shape_ops::is_tuple_carrier_shape_middle(got.middle())) return r;
    return is_subset_eq(between, got.middle());
  }
  // Both unpacked.
  std::span<const Int> pg = got.prefix(), sg = got.suffix();
  std::span<const Int> pw = want.prefix(), sw = want.suffix();
  // Only as many leading dimensions as both sides have are paired, and likewise trailing ones
  // below. For got [2, 3, *M, 5] and want [2, *N, 5], 2 meets 2 and 5 meets 5, which leaves [3,
  // *M] for N.
  size_t k = std::min(pg.size(), pw.size());
  SubsetResult r = dims(pg.first(k), pw.first(k));
  if (r.is_err()) return r;
  size_t j = std::min(sg.size(), sw.size());
  r = dims(sg.last(j), sw.last(j));
  if (r.is_err()) return r;
  bool got_prefix_left = pg.size() > k, want_prefix_left = pw.size() > k;
  bool got_suffix_left = sg.size() > j, want_suffix_left = sw.size() > j;
  // Leftovers at opposite ends cannot be absorbed by one middle. With got [A, B, *M, C] and want
  // [X, *N, Y, Z], A meets X and C meets Z, leaving [B, *M] against [*N, Y], where each side still
  // has a fixed dimension facing the other's middle. Leftovers that all belong to one side are
  // fine.
  if ((got_prefix_left && want_suffix_left) || (want_prefix_left && got_suffix_left)) {
    return SubsetResult::fail(SubsetError::shape(ShapeError::dimension_mismatch(
        shape_text(got), shape_text(got), shape_text(want), shape_text(want))));
  }
  // The unpaired suffix dimensions are the first ones, because the suffixes were paired from their
  // last dimension backwards.
  Type rg = remainder(pg.subspan(k), got.middle(), sg.first(sg.size() - j));
  Type rw = remainder(pw.subspan(k), want.middle(), sw.first(sw.size() - j));
  if ((is_shapeless_type(rg) && rw.is(TypeKind::Materialization)) ||
      (is_shapeless_type(rw) && rg.is(TypeKind::Materialization))) {
    return SubsetResult::ok();
  }
  r = is_subset_eq(rg, rw);
  if (r.is_err()) return r;
  // One carrier middle on either side is enough to require the match in both directions.
  if (shape_ops::is_tuple_carrier_shape_middle(got.middle()) ||
      shape_ops::is_tuple_carrier_shape_middle(want.middle())) {
    return is_subset_eq(rw, rg);
  }
  return r;
}

// Returns nullopt when either argument cannot be read as a shape, which leaves the pair to the
// caller instead of failing it.
std::optional<SubsetResult> Subset::shape_type_argument(const Type &got, const Type &want) {
  std::optional<IntTuple> gs = read_shape(got);
  std::optional<IntTuple> ws = read_shape(want);
  if (!gs || !ws) return std::nullopt;
  // The variable is bound to the plain gradual shape, whatever form the shapeless got was written
  // in.
  if (gs->is_shapeless() && want.is(TypeKind::Var)) {
    return is_subset_eq(IntTuple::gradual().to_type(), want);
  }
  return bind_tensor_dimensions(*gs, *ws);
}

SubsetResult Subset::is_subset_int_tuple(const IntTuple &got, const IntTuple &want) {
  if (got.is_shapeless() || want.is_shapeless()) return SubsetResult::ok();
  // A variable middle binds to the run of dimensions it faces, and the gradual middle accepts
  // any run; both are aligned from the ends rather than compared as tuples.
  auto carrier = [](const IntTuple &s) {
    return s.kind() == IntTuple::Kind::Unpacked &&
           (shape_ops::is_tuple_carrier_shape_middle(s.middle()) || is_shapeless_type(s.middle()));
  };
  if (carrier(got) || carrier(want)) return bind_tensor_dimensions(got, want);
  // Without a carrier or gradual middle there is no run to bind, so the ordinary tuple rules
  // decide.
  return is_subset_eq(shape_ops::to_tuple_type(got), shape_ops::to_tuple_type(want));
}

SubsetResult Subset::is_subset_int_tuple_to_tuple(const IntTuple &got, const Tuple &want) {
  Type want_type = Tuple(want).to_type();
  if (got.kind() != IntTuple::Kind::Unpacked) {
    return is_subset_eq(shape_ops::to_tuple_type(got), want_type);
  }
  bool carrier = shape_ops::is_tuple_carrier_shape_middle(got.middle());
  // A shape that is only a carrier has no dimensions to align, so its middle is compared with the
  // tuple as it stands.
  if (carrier && got.prefix().empty() && got.suffix().empty()) {
    return is_subset_eq(got.middle(), want_type);
  }
  if (!carrier) return is_subset_eq(shape_ops::to_tuple_type(got), want_type);
  // From here got has a carrier middle and at least one fixed dimension, so the tuple is turned
  // into a shape and aligned with it.
  IntTuple shape = IntTuple::gradual();
  switch (want.kind()) {
  case Tuple::Kind::Unbounded: {
    const Type &x = want.element();
    const Int *xi = x.get_if<TypeKind::Int>();
    // Unbounded elements of Any or the plain int dimension say nothing about sizes, so the tuple
    // counts as gradual. Other element types stay in force by making the tuple itself the middle.
    if (x.is_any() || (xi && xi->kind() == Int::Kind::Int)) {
      shape = IntTuple::gradual();
    } else {
      shape = shape_ops::unpacked({}, want_type, {});
    }
    break;
  }
  case Tuple::Kind::Unpacked:
    shape = shape_ops::unpacked_from_types(want.prefix(), want.middle(), want.suffix());
    break;
  // A fixed tuple keeps its length, so the rank check applies: got [2, *M] against a tuple of the
  // sizes 2, 3 and 4 pairs the 2s and leaves [3, 4] for M.
  case Tuple::Kind::Concrete: {
    std::vector<Int> dims;
    for (const auto &e : want.elements()) {
      dims.push_back(shape_ops::canonicalize_int_dim(shape_ops::type_to_dim_recover(e)));
    }
    shape = IntTuple::concrete(std::move(dims));
    break;
  }
  }
  return bind_tensor_dimensions(got, shape);
}

SubsetResult Subset::is_subset_tuple_to_int_tuple(const Tuple &got, const IntTuple &want) {
  bool want_unpacked = want.kind() == IntTuple::Kind::Unpacked;
  // An unbounded tuple does not promise the dimensions that want fixes at its ends, so it is
  // refused unless its elements are Any or the plain int dimension.
  if (got.is_unbounded() && want_unpacked && (!want.prefix().empty() || !want.suffix().empty())) {
    const Type &x = got.element();
    const Int *xi = x.get_if<TypeKind::Int>();
    if (!x.is_any() && !(xi && xi->kind() == Int::Kind::Int)) return SubsetResult::other();
  }
  Type got_type = Tuple(got).to_type();
  // A carrier middle has to be lined up with its run, so the tuple must be readable as a shape;
  // one that is not is refused.
  if (want_unpacked && shape_ops::is_tuple_carrier_shape_middle(want.middle())) {
    auto shape = shape_ops::tuple_carrier_to_shape(got_type);
    if (!shape) return SubsetResult::other();
    return bind_tensor_dimensions(*shape, want);
  }
  return is_subset_eq(got_type, shape_ops::to_tuple_type(want));
}

// A shape that is only a carrier is compared through its middle, so a variable there meets want
// itself and not a tuple built around the variable.
SubsetResult Subset::is_subset_int_tuple_to_type(const IntTuple &got, const Type &want) {
  if (got.kind() == IntTuple::Kind::Unpacked && got.prefix().empty() && got.suffix().empty() &&
      shape_ops::is_tuple_carrier_shape_middle(got.middle())) {
    return is_subset_eq(got.middle(), want);
  }
  return is_subset_eq(shape_ops::to_tuple_type(got), want);
}

// The same shortcut as in is_subset_int_tuple_to_type, with the carrier on the wanted side.
SubsetResult Subset::is_subset_type_to_int_tuple(const Type &got, const IntTuple &want) {
  if (want.kind() == IntTuple::Kind::Unpacked && want.prefix().empty() && want.suffix().empty() &&
      shape_ops::is_tuple_carrier_shape_middle(want.middle())) {
    return is_subset_eq(got, want.middle());
  }
  return is_subset_eq(got, shape_ops::to_tuple_type(want));
}

// Finds the shape argument by looking for the registered parameter among the class's own type
// parameters. Failures are internal errors, since they mean the class was registered
// inconsistently, not that two types disagree.
std::variant<Subset::ShapeParamAndArg, SubsetError>
Subset::shape_param_and_arg(const ShapedArrayType &a) {
  const ClassType &base = a.base_class();
  auto md = answers().get_metadata_for_class(base.cls());
  if (!md || !md->shaped_array || !md->shaped_array->shape_param) {
    return SubsetError::internal("ShapedArrayType has no registered shaped-array metadata");
  }
  const Quantified &p = *md->shaped_array->shape_param;
  const TParams &ps = *base.targs().tparams();
  auto args = base.targs().args();
  for (size_t i = 0; i < ps.size() && i < args.size(); ++i) {
    if (ps[i] == p) return ShapeParamAndArg{ps[i], args[i]};
  }
  return SubsetError::internal("ShapedArrayType class args do not contain the registered shape "
                               "parameter");
}

// Puts Any in the shape parameter's slot and keeps the other arguments, so comparing two erased
// classes judges everything but the shape. For a class with an element type and a shape, the
// element type still has to fit.
std::variant<ClassType, SubsetError>
Subset::shape_erased_base_class(const Class &cls, const TArgs &args, const Quantified &p) {
  if (p.kind == QuantifiedKind::ParamSpec) {
    return SubsetError::internal("ShapedArrayType registered a ParamSpec as its shape parameter");
  }
  if (p.kind == QuantifiedKind::TypeVarTuple) {
    return SubsetError::internal(
        "ShapedArrayType registered a TypeVarTuple as its shape parameter");
  }
  const TParams &ps = *args.tparams();
  std::vector<Type> out(args.args().begin(), args.args().end());
  for (size_t i = 0; i < ps.size() && i < out.size(); ++i) {
    if (ps[i] == p) out[i] = Type::any_implicit();
  }
  return ClassType(cls, TArgs::make(args.tparams(), std::move(out)));
}

// The counterpart of shape_erased_base_class: the array's current shape is written into the slot,
// replacing the argument stored there, so that the array can be compared as an ordinary class.
std::variant<ClassType, SubsetError>
Subset::shaped_array_as_carrier_class(const ShapedArrayType &a) {
  auto pa = shape_param_and_arg(a);
  if (auto *e = std::get_if<SubsetError>(&pa)) return *e;
  const Quantified &p = std::get<ShapeParamAndArg>(pa).param;
  Type carrier;
  switch (p.kind) {
  case QuantifiedKind::TypeVar:
  case QuantifiedKind::IntVar:
    carrier = a.shape().to_type();
    break;
  // A TypeVarTuple slot takes the shape in its tuple form, while the kinds above take the shape
  // type directly.
  case QuantifiedKind::TypeVarTuple:
    carrier = shape_ops::shape_to_tuple_carrier(a.shape());
    break;
  case QuantifiedKind::ParamSpec:
    return SubsetError::internal("ShapedArrayType registered a ParamSpec as its shape parameter");
  }
  const ClassType &base = a.base_class();
  const TParams &ps = *base.targs().tparams();
  std::vector<Type> out(base.targs().args().begin(), base.targs().args().end());
  for (size_t i = 0; i < ps.size() && i < out.size(); ++i) {
    if (ps[i] == p) out[i] = carrier;
  }
  return ClassType(base.cls(), TArgs::make(base.targs().tparams(), std::move(out)));
}

SubsetResult Subset::is_subset_shaped_array(const ShapedArrayType &got,
                                            const ShapedArrayType &want) {
  auto pa = shape_param_and_arg(got);
  if (auto *e = std::get_if<SubsetError>(&pa)) return SubsetResult::fail(*e);
  auto pb = shape_param_and_arg(want);
  if (auto *e = std::get_if<SubsetError>(&pb)) return SubsetResult::fail(*e);
  const auto &[param_a, arg_a] = std::get<ShapeParamAndArg>(pa);
  const auto &[param_b, arg_b] = std::get<ShapeParamAndArg>(pb);
  // Only param_a is tested here; shape_erased_base_class makes the same refusal for param_b.
  if (param_a.kind == QuantifiedKind::ParamSpec || param_a.kind == QuantifiedKind::TypeVarTuple) {
    return SubsetResult::fail(SubsetError::internal(
        "ShapedArrayType registered a non-TypeVar/non-IntVar as its shape parameter"));
  }
  auto ea = shape_erased_base_class(got.base_class().cls(), got.base_class().targs(), param_a);
  if (auto *e = std::get_if<SubsetError>(&ea)) return SubsetResult::fail(*e);
  auto eb = shape_erased_base_class(want.base_class().cls(), want.base_class().targs(), param_b);
  if (auto *e = std::get_if<SubsetError>(&eb)) return SubsetResult::fail(*e);
  const ClassType &ca = std::get<ClassType>(ea);
  const ClassType &cb = std::get<ClassType>(eb);
  SubsetResult r = is_subset_eq(ca.to_type(), cb.to_type());
  if (r.is_err()) return r;
  // A subclass can pass the comparison above and is still refused, because shapes are aligned only
  // between arrays of the same class.
  if (!(ca.cls() == cb.cls())) {
    return SubsetResult::fail(SubsetError::shaped_arrays(ca.cls().qname(), cb.cls().qname()));
  }
  if (!(param_a == param_b)) {
    return SubsetResult::fail(SubsetError::internal(
        "ShapedArrayTypes from the same class have different registered shape parameters"));
  }
  auto read = [](const Type &t) -> std::optional<IntTuple> {
    if (const IntTuple *s = t.get_if<TypeKind::IntTuple>()) return shape_ops::normalize(*s);
    return shape_ops::tuple_carrier_to_shape(t);
  };
  // An argument that does not read as a shape is left to the ordinary comparison. Otherwise the
  // arrays' own shapes are aligned, not the arguments just read.
  if (!read(arg_a) || !read(arg_b)) return is_subset_eq(arg_a, arg_b);
  return bind_tensor_dimensions(got.shape(), want.shape());
}

// got must already be a shaped array, as it is read without a test. A want that is neither a
// shaped array nor a class type gets nullopt.
std::optional<SubsetResult> Subset::shaped_array_rules(const Type &got, const Type &want) {
  const ShapedArrayType &ga = got.get<TypeKind::ShapedArray>();
  if (const ShapedArrayType *wa = want.get_if<TypeKind::ShapedArray>()) {
    return is_subset_shaped_array(ga, *wa);
  }
  if (want.is(TypeKind::ClassType)) {
    auto carrier = shaped_array_as_carrier_class(ga);
    if (auto *e = std::get_if<SubsetError>(&carrier)) return SubsetResult::fail(*e);
    return is_subset_eq(std::get<ClassType>(carrier).to_type(), want);
  }
  return std::nullopt;
}

} // namespace torvane
