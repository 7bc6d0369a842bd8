// Registered shaped-array classes (`@shaped_array(shape="S")`): the class's shape declaration
// checked against its type parameters, the shape argument read from a subscript of the class,
// and the conversions between a class type of such a class and a shaped array. The shape
// lives in the class's own type argument at the shape position (a tuple carrier).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/tuple.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// A tuple at the shape position, looked at through `Unpack` wrappers and the unpacked
// middles of nested tuples: whether it is unbounded somewhere.
bool has_unbounded_tuple(const Type &t) {
  // The prefix and suffix of an unpacked tuple are not looked at, because its open part is the
  // middle. For `tuple[int, *tuple[int, ...]]` the recursion reaches the inner tuple and answers
  // true.
  if (t.is(TypeKind::Unpack)) return has_unbounded_tuple(t.wrapped());
  const auto *tu = t.get_if<TypeKind::Tuple>();
  if (tu == nullptr) return false;
  if (tu->is_unbounded()) return true;
  if (tu->is_unpacked()) return has_unbounded_tuple(tu->middle());
  return false;
}

// Tells a tuple written as a shape carrier from other arguments. It looks through `Unpack` but not
// into the tuple, so boundedness is a separate question for `has_unbounded_tuple`.
bool is_tuple_through_unpack(const Type &t) {
  if (t.is(TypeKind::Unpack)) return is_tuple_through_unpack(t.wrapped());
  return t.is(TypeKind::Tuple);
}

} // namespace

// With tensor shapes disabled this answers false before the metadata is read, so a registered
// class then behaves as an ordinary one.
bool is_shaped_array_class(AnswersSolver &s, const Class &cls) {
  if (!tensor_shapes_enabled(s)) return false;
  return class_metadata(s, cls)->shaped_array.has_value();
}

// Unlike `is_shaped_array_class`, this does not consult the feature switch. A caller that must
// respect the switch has to ask that function first.
std::optional<Quantified> shaped_array_shape_for_class(AnswersSolver &s, const Class &cls) {
  std::shared_ptr<const ClassMetadata> md = class_metadata(s, cls);
  if (!md->shaped_array) return std::nullopt;
  return md->shaped_array->shape_param;
}

std::optional<size_t> shaped_array_shape_arg_index(AnswersSolver &s, const ClassType &ct) {
  std::optional<Quantified> shape = shaped_array_shape_for_class(s, ct.cls());
  if (!shape) return std::nullopt;
  Arc<TParams> tparams = class_tparams(s, ct.cls());
  for (size_t i = 0; i < tparams->size(); ++i) {
    // The parameter is matched by identity, not by name, so a different variable spelled the same
    // way is not taken for it. The position found here is also the position in the class type's
    // arguments.
    if ((*tparams)[i].identity == shape->identity) return i;
  }
  return std::nullopt;
}

std::optional<IntTuple> shape_arg_to_int_tuple(const Type &t) {
  if (const auto *shape = t.get_if<TypeKind::IntTuple>()) return shape_ops::normalize(*shape);
  // A tuple is decided here: when it cannot be read as a shape the result is empty, and the type
  // variable cases below are not tried.
  if (t.is(TypeKind::Tuple)) return shape_ops::tuple_carrier_to_shape(t);
  const Restriction *r = nullptr;
  // `k` stays empty for other kinds of type. The later test then fails on the null restriction,
  // and nothing is read through it.
  std::optional<QuantifiedKind> k;
  if (const auto *q = t.get_if<TypeKind::Quantified>()) {
    r = &q->restriction;
    k = q->kind;
  } else if (const auto *tv = t.get_if<TypeKind::TypeVar>()) {
    r = &tv->restriction;
    k = tv->kind;
  }
  if (r != nullptr && (k == QuantifiedKind::TypeVar || k == QuantifiedKind::IntVar) &&
      r->kind() == Restriction::Kind::Bound) {
    const Type &b = r->bound_type();
    const auto *tu = b.get_if<TypeKind::Tuple>();
    // Two bounds make a variable stand for a shape: `IntTuple` itself and an unbounded tuple of
    // `int`, as in `tuple[int, ...]`. A fixed tuple such as `tuple[int, int]` does not qualify.
    const bool int_tuple_bound =
        b.is(TypeKind::IntTuple) ||
        (tu != nullptr && tu->is_unbounded() && tu->element().is(TypeKind::ClassType) &&
         tu->element().get<TypeKind::ClassType>().has_known_class(KnownClass::Builtins_int));
    // The variable becomes the middle of a shape with no prefix and no suffix. `S` bounded by
    // `tuple[int, ...]` thus reads as the shape `*S`, which keeps the variable instead of widening
    // it to an unknown shape.
    if (int_tuple_bound) return IntTuple::unpacked_raw({}, t, {});
  }
  // An empty result means that no shape can be read, which differs from a gradual shape. Callers
  // choose between falling back to gradual and leaving the type as it is.
  return std::nullopt;
}

ShapedArrayType shaped_array_classtype_to_shaped_array_type(AnswersSolver &s, const ClassType &ct) {
  std::optional<size_t> index = shaped_array_shape_arg_index(s, ct);
  // The caller must have established that the class is registered and has its shape parameter. Use
  // `try_reproject_class_type_to_shaped_array` when that is not known.
  if (!index) TORVANE_FATAL("registered shaped-array class should have shape metadata");
  if (*index >= ct.targs().size()) {
    TORVANE_FATAL("class type should have an argument for each type parameter");
  }
  // The argument is copied because it is expanded in place, and `ct` must stay as the caller
  // passed it.
  Type arg = ct.targs().args()[*index];
  s.solver().expand_mut(arg);
  std::optional<IntTuple> shape = shape_arg_to_int_tuple(arg);
  ClassType copy = ct;
  // The shape replaces the argument at the shape position, and the other arguments are kept. An
  // argument that gives no shape becomes the gradual one, so this conversion has a result for any
  // argument.
  copy.targs_mut().split_mut().second[*index] =
      s.solver().heap().mk_int_tuple(shape ? std::move(*shape) : IntTuple::gradual());
  return ShapedArrayType::tuple_carrier(std::move(copy), *index);
}

std::optional<ShapedArrayType> try_reproject_class_type_to_shaped_array(AnswersSolver &s,
                                                                        const ClassType &ct) {
  // A quick filter on argument kinds that avoids the metadata lookup for most class types. It
  // looks at all arguments, so passing it does not yet mean that the shape position holds a shape.
  bool carries = false;
  for (const Type &a : ct.targs().args()) {
    carries = carries || a.is(TypeKind::IntTuple) || a.is(TypeKind::Tuple) ||
              a.is(TypeKind::Quantified) || a.is(TypeKind::TypeVar);
  }
  if (!carries || !is_shaped_array_class(s, ct.cls())) return std::nullopt;
  std::optional<size_t> index = shaped_array_shape_arg_index(s, ct);
  // These are the conditions on which the conversion below would abort. Here they mean that the
  // class type stays as it is.
  if (!index || *index >= ct.targs().size()) return std::nullopt;
  Type arg = ct.targs().args()[*index];
  s.solver().expand_mut(arg);
  // Without this test an unreadable argument, such as an unbounded type variable, would be turned
  // into a gradual shape and the variable would be lost.
  if (!shape_arg_to_int_tuple(arg)) return std::nullopt;
  return shaped_array_classtype_to_shaped_array_type(s, ct);
}

Type parse_registered_shaped_array_type(AnswersSolver &s, const Class &cls,
                                        std::span<const py::Expr> args, py::TextRange range,
                                        const TypeFormContext &ctx, error::ErrorCollector &errors) {
  const TypeHeap &heap = s.solver().heap();
  std::optional<Quantified> shape_param = shaped_array_shape_for_class(s, cls);
  if (!shape_param) TORVANE_FATAL("registered shaped-array class should have shape metadata");
  Arc<TParams> tparams = class_tparams(s, cls);
  std::optional<size_t> found;
  for (size_t k = 0; k < tparams->size(); ++k) {
    if ((*tparams)[k].identity == shape_param->identity) found = k;
  }
  if (!found) TORVANE_FATAL("shaped-array metadata should refer to a class type parameter");
  // `shaped_array_metadata_for_class` accepts a `TypeVar` or an `IntVar` as shape parameter, so
  // these two kinds signal a broken internal rule, not a mistake in the user's code.
  if (shape_param->kind == QuantifiedKind::ParamSpec) {
    TORVANE_FATAL("shaped-array metadata validation rejects ParamSpec shape parameters");
  }
  if (shape_param->kind == QuantifiedKind::TypeVarTuple) {
    TORVANE_FATAL("shaped-array metadata validation rejects TypeVarTuple shape parameters");
  }
  const size_t i = *found;
  const bool bound_is_int_tuple = shape_param->restriction.kind() == Restriction::Kind::Bound &&
                                  shape_param->restriction.bound_type().is(TypeKind::IntTuple);

  const TypeFormContext arg_ctx = TypeFormContext::type_argument(ctx);
  std::vector<Type> targs;
  targs.reserve(args.size());
  bool failed = false;
  // The shape read from the argument at the shape position: an `IntTuple` type or a pending
  // shape-function call.
  std::optional<Type> shape;
  // An argument at an integer variable is one dimension; any other is a type form.
  auto read_type = [&](size_t j, const py::Expr &arg) {
    // The index test matters when more arguments than parameters are written. The surplus ones are
    // still read, as type forms. A starred argument at an integer variable is also read as a type
    // form.
    if (j < tparams->size() && (*tparams)[j].kind == QuantifiedKind::IntVar &&
        !arg.is<py::ExprStarred>()) {
      return parse_int_var_argument(s, arg, arg_ctx, errors);
    }
    return expr_untype(s, arg, arg_ctx, errors);
  };
  for (size_t j = 0; j < args.size(); ++j) {
    const py::Expr &arg = args[j];
    if (j != i) {
      targs.push_back(read_type(j, arg));
      continue;
    }
    Type arg_ty;
    bool read = false;
    // A list display gives the dimensions directly, so `[2, 3]` at the shape position reads as a
    // shape of two dimensions.
    if (const auto *list = arg.dyn<py::ExprList>()) {
      read = true;
      std::optional<IntTuple> parsed = parse_int_tuple_shape_args(
          s, std::span<const py::Expr>(list->elts.begin(), list->elts.size()), ctx, errors);
      if (parsed) {
        shape = heap.mk_int_tuple(std::move(*parsed));
      } else {
        arg_ty = Type::any_error();
        failed = true;
      }
    } else if (s.bindings().bound_shape_comments().get(arg.range()) == nullptr) {
      // This inference is a probe for the bare `IntTuple` class, so its errors are discarded. When
      // the probe does not match, the argument is read again below with the real collector.
      error::ErrorCollector quiet = discarding_collector(s);
      Type value = expr_infer(s, arg, quiet);
      if (value.is(TypeKind::ClassDef) && Class(value.shared_record<TypeKind::ClassDef>())
                                              .has_known_class(KnownClass::Dimkits_IntTuple)) {
        read = true;
        shape = heap.mk_int_tuple(IntTuple::gradual());
      }
    }
    if (!read) {
      Type t = read_type(j, arg);
      // An `Any` that comes from an error marks the whole subscript as failed. An `Any` of another
      // style is an ordinary argument and goes through the last branch.
      if (t.is_any() && t.any_style() == AnyStyle::Error) {
        arg_ty = std::move(t);
        failed = true;
      } else if (const auto *call = t.get_if<TypeKind::TypeLevelDslCall>()) {
        // A call with an `IntTuple` result is kept unevaluated as the shape. An `Int` result would
        // be a single dimension, which cannot fill the shape position.
        if (call->result_domain() == TypeShapeDslDomain::IntTuple) {
          shape = std::move(t);
        } else {
          arg_ty = error(s, errors, arg.range(), ErrorKind::InvalidAnnotation,
                         "Expected a type-level shape DSL call with an `IntTuple` result in a "
                         "shaped-array shape argument, got an `Int` result");
          failed = true;
        }
      } else if (const auto *written = t.get_if<TypeKind::IntTuple>()) {
        shape = heap.mk_int_tuple(shape_ops::normalize(*written));
      } else if (args.size() >= i + 1 && args.size() <= tparams->size() &&
                 is_tuple_through_unpack(t)) {
        // This test comes before the carrier conversion so that an open tuple gets its own message
        // instead of the general one about invalid carriers.
        if (has_unbounded_tuple(t)) {
          arg_ty = error(s, errors, arg.range(), ErrorKind::InvalidAnnotation,
                         "Unbounded tuple types cannot be used as shaped-array shape carriers");
          failed = true;
        } else if (std::optional<IntTuple> carried = shape_ops::tuple_carrier_to_shape(t)) {
          shape = heap.mk_int_tuple(std::move(*carried));
          // The written tuple is kept as the argument for the specializer, which then sees the
          // type the user wrote. Its shape is put in afterwards.
          arg_ty = std::move(t);
        } else {
          arg_ty = error(s, errors, arg.range(), ErrorKind::InvalidAnnotation,
                         fmt::format("Invalid shaped-array shape carrier `{}`",
                                     display_string(s.solver().for_display(t))));
          failed = true;
        }
      } else {
        arg_ty = std::move(t);
      }
    }
    if (shape) {
      if (bound_is_int_tuple || shape->is(TypeKind::TypeLevelDslCall)) {
        arg_ty = heap.mk_int_tuple(IntTuple::gradual());
      } else if (!arg_ty.is(TypeKind::Tuple)) {
        const IntTuple &tuple = shape->get<TypeKind::IntTuple>();
        arg_ty = tuple.is_shapeless() ? unbounded_tuple(s.stdlib().int_().to_type())
                                      : shape_ops::shape_to_tuple_carrier(tuple);
      }
    }
    targs.push_back(std::move(arg_ty));
  }
  // A failed argument makes the whole type an error. With too many arguments the code continues,
  // so that the specializer also sees the full argument list.
  if (failed && args.size() <= tparams->size()) return Type::any_error();

  Type specialized = specialize(s, cls, std::move(targs), range, errors);
  auto *ct = specialized.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return specialized;
  if (shape && i < ct->targs().size()) {
    ClassType copy = *ct;
    copy.targs_mut().split_mut().second[i] = *shape;
    specialized = copy.to_type();
    ct = specialized.get_if<TypeKind::ClassType>();
  }
  // The specializer fills every parameter; a class type without the shape argument is what
  // it gives for a class it could not apply, which stays as it is.
  if (i >= ct->targs().size()) return specialized;
  const Type &at = ct->targs().args()[i];
  const auto *call = at.get_if<TypeKind::TypeLevelDslCall>();
  // The shape of a pending call is not known yet, so converting now would replace the call with a
  // gradual shape.
  if (call != nullptr && call->result_domain() == TypeShapeDslDomain::IntTuple) return specialized;
  // A type variable that no shape can be read from yet (`Tensor[S]` for an unbounded `S`)
  // stays in the class type, so that a call solving it gives the shape; the finished result
  // is reprojected then.
  if ((at.is(TypeKind::Quantified) || at.is(TypeKind::TypeVar)) && !shape_arg_to_int_tuple(at)) {
    return specialized;
  }
  return Type::make<TypeKind::ShapedArray>(shaped_array_classtype_to_shaped_array_type(s, *ct));
}

std::optional<ShapedArrayMetadata>
shaped_array_metadata_for_class(AnswersSolver &s, const Class &cls,
                                const binding::ShapedArrayMetadata &decl,
                                error::ErrorCollector &errors) {
  const std::string_view name = s.bindings().names().text(decl.shape_name);
  Arc<TParams> tparams = class_tparams(s, cls);
  for (const Quantified &q : *tparams) {
    // The declaration gives a name, so this one lookup is by name and the first parameter with
    // that name decides. The stored `Quantified` lets later lookups compare identities.
    if (q.name.view() != name) continue;
    if (q.kind == QuantifiedKind::TypeVar || q.kind == QuantifiedKind::IntVar) {
      return ShapedArrayMetadata{q, decl.builtin_indexing};
    }
    errors.add(decl.range, ErrorKind::InvalidAnnotation,
               fmt::format("Shape parameter `{}` must be a `TypeVar` or `IntVar`, got `{}`", name,
                           display_name(q.kind)));
    return std::nullopt;
  }
  // Reached when no parameter has the name, for example shape `S` on a class whose parameters are
  // `T` and `N`.
  errors.add(
      decl.range, ErrorKind::InvalidAnnotation,
      fmt::format("Shape parameter `{}` is not a type parameter of class `{}`", name, cls.name()));
  return std::nullopt;
}

} // namespace torvane::alt
