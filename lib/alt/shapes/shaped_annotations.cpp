// `Shaped[T, "[M, N]"]` and `# shaped:` comments: the written type (the base) and the shape
// expression (the payload) combined into one type. A class type takes the payload as its
// trailing type arguments; `int` takes it as one dimension; a tuple of integers, an `IntTuple`
// or an explicit `Any` (a carrier) becomes the payload's shape when the two agree.

#include "lib/alt/shapes/shaped_annotations.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/subscript.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_context.h"

#include "lib/alt/shapes/jaxtyping.h"
#include "lib/alt/shapes/map_int_tuples.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/solver/shapes/shape_ops.h"
#include "python_parser/arena.h"
#include "python_parser/ast_ops.h"
#include "types/display.h"
#include "types/heap.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The component whose comment is being applied: its evaluation without the comment must not
// meet the comment again. Keyed by the module's tables and the component's range.
struct SkippedComment {
  // The address of the module's `Bindings`, used only for comparison. Null is the idle state and
  // matches no lookup, since lookups pass a real address.
  const void *module = nullptr;
  py::TextRange range;
};
// One slot per thread, so evaluation on one thread does not hide a comment from another.
thread_local SkippedComment g_skipped;

// Sets the skipped component for the length of a C++ scope and puts the former one back on every
// exit. Scopes may nest: the inner component replaces the outer one until it ends, so a single
// component is skipped at a time. Copying is disabled because a copy's destructor would restore
// the slot a second time.
class SkipCommentScope {
public:
  SkipCommentScope(const void *module, py::TextRange range) : saved_(g_skipped) {
    g_skipped = SkippedComment{module, range};
  }
  ~SkipCommentScope() { g_skipped = saved_; }
  SkipCommentScope(const SkipCommentScope &) = delete;
  SkipCommentScope &operator=(const SkipCommentScope &) = delete;

private:
  SkippedComment saved_;
};

bool is_skipped(const void *module, py::TextRange range) {
  // Both parts are needed, as equal ranges can occur in different modules.
  return g_skipped.module == module && g_skipped.range == range;
}

// Removes one `type[...]` layer and passes other values through; `mk_type_of` in
// `shape_form_type_value` adds such a layer.
Type denoted(Type value) {
  if (value.is(TypeKind::Type)) return value.wrapped();
  return value;
}

// Marks a type whose evaluation failed; `shaped_type` uses it to stop without adding a follow-up
// error.
bool is_error_any(const Type &t) { return t.is_any() && t.any_style() == AnyStyle::Error; }

// A type variable of kind TypeVar whose restriction admits only shapes.
bool is_shape_type_variable(const Type &t) {
  const Restriction *r = shapes::type_var_restriction(t);
  return r != nullptr && shapes::admits_only_shapes(*r);
}

// The shape a carrier base stands for: the explicit `Any` (any shape), a tuple of dimensions
// or an `IntTuple` type.
std::optional<IntTuple> carrier_shape(const Type &base) {
  // Only an `Any` that was written out stands for every shape. Other styles give no carrier, and
  // `shaped_type` returns them unchanged.
  if (base.is_any()) {
    if (base.any_style() == AnyStyle::Explicit) return IntTuple::gradual();
    return std::nullopt;
  }
  if (const auto *s = base.get_if<TypeKind::IntTuple>()) return shape_ops::normalize(*s);
  if (base.is(TypeKind::Tuple)) return shape_ops::tuple_carrier_to_shape(base);
  return std::nullopt;
}

std::string shown(AnswersSolver &s, const Type &t) {
  return display_string(s.solver().for_display(t));
}

// Only a literal on the written side constrains anything: a written 3 accepts 3 but neither 4 nor
// a gradual dimension, while a written `N` accepts whatever it is given. The arguments are
// therefore not interchangeable.
bool literal_equal(const Int &written, const Int &given) {
  return written.kind() != Int::Kind::Literal || written == given;
}

} // namespace

// Compares a carrier with a fully known list of dimensions. A concrete carrier needs the same
// rank; an unpacked one fixes only its two ends and leaves the middle free.
bool carrier_allows(const IntTuple &carrier, std::span<const Int> dims) {
  switch (carrier.kind()) {
  case IntTuple::Kind::Gradual:
    return true;
  case IntTuple::Kind::Concrete: {
    const std::vector<Int> &c = carrier.dims();
    if (c.size() != dims.size()) return false;
    for (size_t i = 0; i < c.size(); ++i) {
      if (!literal_equal(c[i], dims[i])) return false;
    }
    return true;
  }
  case IntTuple::Kind::Unpacked: {
    const std::vector<Int> &p = carrier.prefix();
    const std::vector<Int> &s = carrier.suffix();
    // This keeps prefix and suffix from claiming the same dimension and the subtraction below from
    // wrapping around. With prefix [2] and suffix [3], the dimensions [2, 5, 3] pass with offset
    // 2, while [2] is refused for being too short.
    if (dims.size() < p.size() + s.size()) return false;
    for (size_t i = 0; i < p.size(); ++i) {
      if (!literal_equal(p[i], dims[i])) return false;
    }
    const size_t offset = dims.size() - s.size();
    for (size_t i = 0; i < s.size(); ++i) {
      if (!literal_equal(s[i], dims[offset + i])) return false;
    }
    return true;
  }
  }
  return false;
}

// For a shape of open rank the carrier must accept every rank the shape could take, not just one
// of them. A concrete carrier allows a single rank and so never agrees with an open shape.
bool carrier_agrees(const IntTuple &carrier, const IntTuple &shape) {
  if (shape.kind() == IntTuple::Kind::Concrete) return carrier_allows(carrier, shape.dims());
  switch (carrier.kind()) {
  case IntTuple::Kind::Gradual:
    return true;
  case IntTuple::Kind::Concrete:
    return false;
  case IntTuple::Kind::Unpacked:
    break;
  }
  const bool gradual = shape.kind() == IntTuple::Kind::Gradual;
  // Declared outside the conditional expressions because `prefix` and `suffix` may refer to it for
  // the rest of the function; a gradual shape is treated as having no fixed ends.
  const std::vector<Int> empty;
  const std::vector<Int> &prefix = gradual ? empty : shape.prefix();
  const std::vector<Int> &suffix = gradual ? empty : shape.suffix();
  // Once the open middle is this long, both ends of the carrier are covered, and making it longer
  // compares the same dimensions again. Take a carrier with prefix [2] and no suffix, so the limit
  // is 1: a shape with prefix [2] passes as [2] and as [2, gradual], but a gradual shape already
  // fails at k = 0, where it has no dimensions.
  const size_t most = carrier.prefix().size() + carrier.suffix().size();
  for (size_t k = 0; k <= most; ++k) {
    std::vector<Int> dims(prefix);
    for (size_t i = 0; i < k; ++i) dims.push_back(Int::gradual());
    dims.insert(dims.end(), suffix.begin(), suffix.end());
    if (!carrier_allows(carrier, dims)) return false;
  }
  return true;
}

// Combines an evaluated base with its payload. When the payload cannot be applied, the usual
// result is the base itself, after a report where one is due. The base's errors arrive held back
// in `in.base_errors`, and each path must either forward them or evaluate the base expression
// again, which reports them anew; doing both would duplicate them.
Type shaped_type(AnswersSolver &s, ShapedTypeInput in, py::TextRange range,
                 const TypeFormContext &ctx, error::ErrorCollector &errors) {
  Type base = std::move(in.base);
  // 1. A shaped array's own shape is dropped: the payload replaces it. Where the shape was a
  // written type argument, the payload takes that argument's place.
  std::optional<size_t> written_shape;
  // `sa` points into `base`, so the argument index is read out before `base` is overwritten with
  // the plain class.
  if (const auto *sa = base.get_if<TypeKind::ShapedArray>()) {
    if (sa->storage().kind == ShapedArrayType::Storage::Kind::TupleCarrier) {
      written_shape = sa->storage().index;
    }
    base = sa->base_class().to_type();
  }
  // This moves the collector away, so a path may call it only once.
  auto keep_base_errors = [&] { errors.extend(std::move(in.base_errors)); };

  // Computed after a shaped array has been reduced to its class, so the shape just dropped cannot
  // count as a carrier.
  std::optional<IntTuple> carrier = carrier_shape(base);
  // 2. A replacement type, unless the base carries a shape of its own.
  if (in.mode == binding::ShapeCommentMode::Replace && !carrier) {
    keep_base_errors();
    // The payload is a complete type here and the base contributes only its errors. A base with a
    // carrier shape does not come this way: it goes on to the agreement check even in `Replace`
    // mode.
    return expr_untype(s, in.payload, ctx, errors);
  }

  // 3. By the base.
  if (const auto *ct = base.get_if<TypeKind::ClassType>()) {
    if (ct->has_known_class(KnownClass::Builtins_int)) {
      keep_base_errors();
      // `int` has room for one dimension, hence the span of exactly one expression. If that fails
      // to parse, plain `int` is kept.
      Type dim =
          parse_single_int_type(s, std::span<const py::Expr>(&in.payload, 1), range, ctx, errors);
      if (is_error_any(dim)) return base;
      return denoted(std::move(dim));
    }
    Arc<TParams> own = class_tparams(s, ct->cls());
    // A class with no parameters, or one carrying no arguments, offers no place for the payload,
    // so the base is returned as it is.
    if (own->empty() || ct->targs().size() == 0) {
      keep_base_errors();
      return base;
    }
    // The whole form is evaluated again with the payload as trailing arguments; the base's
    // diagnostics come back from that evaluation.
    // Syntax handles are not copyable: the arguments are read from copies in a scratch arena.
    py::Arena arena(1024);
    std::vector<py::Expr> args;
    const py::Expr *object = &in.base_expr;
    // Pointers into `in.base_expr`, so arguments can be dropped or reordered before anything is
    // cloned.
    std::vector<const py::Expr *> written;
    if (const auto *sub = in.base_expr.dyn<py::ExprSubscript>()) {
      object = &sub->value;
      for (const py::Expr &a : py::tuple_elements_or_self(sub->slice)) written.push_back(&a);
    }
    // The position where the payload goes, by default after all written arguments. If `A[X, T]`
    // had its shape in argument 0, `X` is erased and the result is the payload followed by `T`;
    // with no written shape it is `X`, `T`, then the payload.
    size_t at = written.size();
    // The size check matters because the recorded index refers to the class's arguments, and the
    // subscript may have written fewer.
    if (written_shape && *written_shape < written.size()) {
      at = *written_shape;
      written.erase(written.begin() + static_cast<std::ptrdiff_t>(at));
    }
    for (size_t i = 0; i < at; ++i) args.push_back(py::clone(*written[i], arena));
    // A payload that is a tuple spreads into several arguments, while a list display stays a
    // single one.
    for (const py::Expr &a : py::tuple_elements_or_self(in.payload))
      args.push_back(py::clone(a, arena));
    for (size_t i = at; i < written.size(); ++i) args.push_back(py::clone(*written[i], arena));
    error::ErrorCollector quiet = discarding_collector(s);
    Type obj = expr_infer(s, *object, quiet);
    const std::span<const py::Expr> all(args.data(), args.size());
    if (obj.is(TypeKind::ClassDef)) {
      Class cls(obj.shared_record<TypeKind::ClassDef>());
      // Shaped array classes read their arguments by rules of their own, so they are separated out
      // before the ordinary type parameters are matched.
      if (is_shaped_array_class(s, cls)) {
        return denoted(shape_class_subscript_infer(s, cls, all, range, ctx, errors));
      }
      Arc<TParams> tparams = class_tparams(s, cls);
      const TypeFormContext arg_ctx = TypeFormContext::type_argument(ctx);
      std::vector<Type> targs;
      // With tensor shapes enabled the arguments are parsed against the class's type parameters;
      // otherwise each one is read as a plain type argument.
      if (tensor_shapes_enabled(s)) {
        targs = parse_type_args_for_tparams_with_fallback(s, all, *tparams, arg_ctx, errors);
      } else {
        for (const py::Expr &a : all) targs.push_back(expr_untype(s, a, arg_ctx, errors));
      }
      return specialize(s, cls, std::move(targs), range, errors);
    }
    // A single argument is passed bare, because wrapping it in a one-element tuple would make it a
    // different subscript.
    if (args.size() == 1) {
      return untype_runtime_type(
          s, subscript_infer_for_type_with_key_present(s, obj, args[0], range, errors, false, ctx),
          range, ctx, errors);
    }
    // Several arguments (a generic alias with written arguments): a tuple of the copies.
    py::Expr *items = arena.make_array<py::Expr>(args.size());
    // The expressions are moved out of `args` into the arena, so `all`, which views `args`, must
    // not be read from here on.
    for (size_t i = 0; i < args.size(); ++i) items[i] = std::move(args[i]);
    auto *tuple = arena.make<py::ExprTuple>();
    // The built tuple has no place in the source, so it takes the annotation's range for
    // diagnostics to point at.
    tuple->range = range;
    tuple->elts = py::NodeList<py::Expr>(items, static_cast<uint32_t>(args.size()));
    const py::Expr index(tuple);
    return untype_runtime_type(
        s, subscript_infer_for_type_with_key_present(s, obj, index, range, errors, false, ctx),
        range, ctx, errors);
  }
  // This has to precede the missing-carrier test: such an `Any` has no carrier either, and would
  // otherwise be reported as an unsuitable base.
  if (base.is_any() && base.any_style() != AnyStyle::Explicit) {
    keep_base_errors();
    return base;
  }
  if (!carrier) {
    keep_base_errors();
    errors.add(range, ErrorKind::InvalidAnnotation,
               fmt::format("`Shaped` needs a class, an integer tuple, or `Any`, got `{}`",
                           shown(s, base)));
    return base;
  }

  // A carrier: the payload's shape must agree with it.
  keep_base_errors();
  const TypeHeap &heap = s.solver().heap();
  Type payload;
  // A list display is read as dimensions one by one. Any other payload is evaluated as a type and
  // must then prove to be some kind of shape.
  if (const auto *list = in.payload.dyn<py::ExprList>()) {
    std::optional<IntTuple> shape = parse_int_tuple_shape_args(
        s, std::span<const py::Expr>(list->elts.begin(), list->elts.size()), ctx, errors);
    if (!shape) return base;
    payload = heap.mk_int_tuple(std::move(*shape));
  } else {
    payload = expr_untype(s, in.payload, ctx, errors);
    // The failure belongs to the payload's own evaluation, so the message about accepted forms is
    // not added to it.
    if (is_error_any(payload)) return base;
    const auto *call = payload.get_if<TypeKind::TypeLevelDslCall>();
    const bool accepted =
        (call != nullptr && call->result_domain() == TypeShapeDslDomain::IntTuple) ||
        payload.is(TypeKind::IntTuple) || payload.is_any() || is_shape_type_variable(payload);
    if (!accepted) {
      errors.add(in.payload.range(), ErrorKind::InvalidAnnotation,
                 fmt::format("A `Shaped` shape must be a list of dimensions, a variadic shape, or "
                             "a shape function call, got `{}`",
                             shown(s, payload)));
      return base;
    }
  }
  std::optional<IntTuple> shape = shape_arg_to_int_tuple(payload);
  // A payload with no shape to extract is compared as fully open: an explicit `Any` base accepts
  // it, whereas a tuple of fixed length does not.
  if (!shape) shape = IntTuple::gradual();
  if (!carrier_agrees(*carrier, *shape)) {
    errors.add(range, ErrorKind::InvalidAnnotation,
               fmt::format("`Shaped` tuple `{}` does not agree with its shape `{}`", shown(s, base),
                           shown(s, payload)));
    return base;
  }
  // The payload is returned rather than the extracted `shape`, so a type variable or shape
  // function call survives in the result instead of being widened to an open shape.
  return payload;
}

Type comment_shaped_type(AnswersSolver &s, const py::Expr &expr,
                         const binding::BoundShapeComment &comment, const TypeFormContext &ctx,
                         error::ErrorCollector &errors) {
  // Errors are collected apart from `errors` because only `shaped_type` knows whether the base
  // will be evaluated again.
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Delayed);
  Type base;
  {
    // If this evaluation reaches `shape_form_type_value` for the same expression, the lookup there
    // must ignore the comment, or it would be applied to itself without end. The braces end the
    // skip as soon as the base is known.
    SkipCommentScope skip(&s.bindings(), expr.range());
    Type value = type_form_value(s, expr, ctx, scratch);
    base = untype_runtime_type(s, std::move(value), expr.range(), ctx, scratch);
  }
  base = validate_type_form(s, std::move(base), expr.range(), ctx, scratch);
  // Problems with the combination are reported at the comment's range, not at the expression's.
  return shaped_type(
      s, ShapedTypeInput{std::move(base), std::move(scratch), expr, *comment.payload, comment.mode},
      comment.comment, ctx, errors);
}

std::optional<Type> parse_shaped_annotation(AnswersSolver &s, const py::Expr &argument,
                                            py::TextRange range, const TypeFormContext &ctx,
                                            error::ErrorCollector &errors) {
  // The binder decides by range which subscripts are `Shaped`. An empty result means this is some
  // other form, not that an error occurred.
  if (!s.bindings().shape_declarations().is_shaped_annotation(range)) return std::nullopt;
  const auto *tuple = argument.dyn<py::ExprTuple>();
  if (tuple == nullptr || tuple->elts.size() != 2) {
    TORVANE_FATAL("the binder only records `Shaped` with two arguments");
  }
  error::ErrorCollector scratch(s.module(), error::ErrorStyle::Delayed);
  Type base = expr_untype(s, tuple->elts[0], ctx, scratch);
  return shaped_type(s,
                     ShapedTypeInput{std::move(base), std::move(scratch), tuple->elts[0],
                                     tuple->elts[1], binding::ShapeCommentMode::Concise},
                     range, ctx, errors);
}

namespace {

// The type `expr` denotes with `comment`, or none (after the report) when `expr` is a
// shape wrapper, whose own shape stands.
std::optional<Type> with_comment_unless_wrapper(AnswersSolver &s, const py::Expr &expr,
                                                const binding::BoundShapeComment &comment,
                                                const TypeFormContext &ctx,
                                                error::ErrorCollector &errors) {
  const auto *sub = expr.dyn<py::ExprSubscript>();
  // Any expression may take a comment except a subscript recognised as a jaxtyping form, which
  // already states a shape.
  if (sub == nullptr || !is_jaxtyping_form(s, *sub)) {
    return comment_shaped_type(s, expr, comment, ctx, errors);
  }
  errors.add(comment.comment, ErrorKind::InvalidAnnotation,
             "A shape comment cannot target an existing shape-wrapper annotation");
  return std::nullopt;
}

} // namespace

Type comment_shaped_qualified_type(AnswersSolver &s, const py::Expr &expr,
                                   const binding::BoundShapeComment &comment,
                                   const TypeFormContext &ctx, error::ErrorCollector &errors) {
  // The caller hands over the comment itself, unlike `shape_form_type_value`, which finds it by
  // range. If the comment is refused, the expression's own type is used.
  if (std::optional<Type> t = with_comment_unless_wrapper(s, expr, comment, ctx, errors)) {
    return std::move(*t);
  }
  return expr_untype(s, expr, ctx, errors);
}

// Tries the shape forms in order: a bound comment, a jaxtyping subscript, then `Shaped`. The first
// that applies wins, and its type is wrapped by `mk_type_of` because callers expect the value of
// the expression. An empty result leaves the expression to ordinary evaluation.
std::optional<Type> shape_form_type_value(AnswersSolver &s, const py::Expr &expr,
                                          const TypeFormContext &ctx,
                                          error::ErrorCollector &errors) {
  const binding::Bindings &b = s.bindings();
  const TypeHeap &heap = s.solver().heap();
  const auto *sub = expr.dyn<py::ExprSubscript>();
  if (const binding::BoundShapeComment *c = b.bound_shape_comments().get(expr.range());
      c != nullptr && !is_skipped(&b, expr.range())) {
    // After a refused comment, control falls through to the jaxtyping parse below, so the wrapper
    // keeps its own shape.
    if (std::optional<Type> t = with_comment_unless_wrapper(s, expr, *c, ctx, errors)) {
      return heap.mk_type_of(std::move(*t));
    }
  }
  // Tested only after the comment, since a comment can apply to a plain name, while the two
  // remaining forms exist only as subscripts.
  if (sub == nullptr) return std::nullopt;
  if (std::optional<Type> t =
          parse_jaxtyping_type_form(s, sub->value, sub->slice, sub->range, ctx, errors)) {
    return heap.mk_type_of(std::move(*t));
  }
  if (std::optional<Type> t = parse_shaped_annotation(s, sub->slice, sub->range, ctx, errors)) {
    return heap.mk_type_of(std::move(*t));
  }
  return std::nullopt;
}

} // namespace torvane::alt
