// Indexing values of registered shaped-array classes that ask for built-in indexing: the
// index is read from the subscript's syntax where it says more than a type would (tuple
// displays with an ellipsis, slices with symbolic bounds, `None`, `...`, integer list
// displays), otherwise from the index's type; the indexed shape becomes the result's shape.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shape_index.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/tuple.h"

#include <fmt/format.h>

#include <limits>

namespace torvane::alt {

namespace {

using shapes::IndexOp;
using shapes::ShapeResult;

} // namespace

Type shape_as_tuple_type(const IntTuple &shape) { return shape_ops::to_tuple_type(shape); }

// Works on a copy, so the caller's array keeps its shape and everything other than the shape
// carries over to the result.
Type shaped_array_with_shape(const ShapedArrayType &array, IntTuple shape) {
  ShapedArrayType out = array;
  shape_ops::set_shape(out, std::move(shape));
  return Type::make<TypeKind::ShapedArray>(std::move(out));
}

bool has_builtin_shape_indexing(AnswersSolver &s, const ClassType &ct) {
  if (!is_shaped_array_class(s, ct.cls())) return false;
  const auto &md = class_metadata(s, ct.cls())->shaped_array;
  return md.has_value() && md->builtin_indexing;
}

// A slice bound: a present bound always becomes a dimension (the gradual one when it names
// none).
Int shape_index_slice_bound(AnswersSolver &s, const py::Expr &e, error::ErrorCollector &errors) {
  // Yields a dimension only if the type converts to one and that dimension is valid inside shapes.
  // An empty result makes the callers below fall back to the gradual dimension.
  auto read = [](const Type &t) -> std::optional<Int> {
    std::optional<Int> d = shape_ops::int_from_type(t);
    if (d && shape_ops::is_valid_internal_int(*d)) return d;
    return std::nullopt;
  };
  // A bound that names a symbolic dimension (`N`, `N // 2`, `-N`) keeps it: the bound is read
  // as a dimension expression first, quietly; a literal or unknown one is typed as usual.
  size_t minus = 0;
  // Leading minus signs are peeled off and counted, and only their parity matters: `-N` has a
  // count of 1 and becomes -1 * N, while `--N` has a count of 2 and stays N.
  const py::Expr *rest = &e;
  while (const auto *u = rest->dyn<py::ExprUnaryOp>()) {
    if (u->op != py::UnaryOp::USub) break;
    ++minus;
    rest = &u->operand;
  }
  {
    // A bound may be any ordinary expression, so failing to parse as a dimension is no error here;
    // the typed path below reports real problems to `errors`.
    error::ErrorCollector quiet = discarding_collector(s);
    DimensionParse parsed =
        parse_dimension_expr_with_context(s, *rest, quiet, 0, TypeFormContext::plain());
    std::optional<Int> d;
    if (parsed.ok()) {
      if (std::optional<Type> c = shape_ops::canonicalize_checked(parsed.ty)) {
        d = shape_ops::int_from_type(*c);
      }
    }
    // Literals and gradual dimensions are left to the typed path. For `-3` this block reads the
    // literal 3 and declines it, then the code below types the operand 3 and negates it to -3.
    if (d && shape_ops::is_valid_internal_int(*d) && d->kind() != Int::Kind::Literal &&
        !d->is_gradual_leaf()) {
      if (minus % 2 == 1) return Int::binary(Int::Kind::Mul, Int::literal(-1), std::move(*d));
      return std::move(*d);
    }
  }
  // Only the outermost minus is handled here; further signs belong to the operand and are resolved
  // when it is typed.
  if (const auto *u = e.dyn<py::ExprUnaryOp>(); u != nullptr && u->op == py::UnaryOp::USub) {
    std::optional<Int> d = read(expr_infer(s, u->operand, errors));
    if (!d) return Int::gradual();
    if (d->kind() == Int::Kind::Literal) {
      // The negation of the least 64-bit integer has no 64-bit value: the bound is unknown.
      if (d->literal_value() == std::numeric_limits<int64_t>::min()) return Int::gradual();
      return Int::literal(-d->literal_value());
    }
    return Int::binary(Int::Kind::Mul, Int::literal(-1), std::move(*d));
  }
  std::optional<Int> d = read(expr_infer(s, e, errors));
  return d ? std::move(*d) : Int::gradual();
}

// `known` is the type of `e` if the caller has already inferred it, which avoids inferring it
// twice and repeating its errors. An empty result means the expression is no index this code can
// model, and the callers then give the result an open shape.
std::optional<IndexOp> shape_index_element(AnswersSolver &s, const py::Expr &e, const Type *known,
                                           error::ErrorCollector &errors) {
  if (const auto *list = e.dyn<py::ExprList>()) {
    bool starred = false;
    // A starred element can add any number of items, so the length of the display says nothing
    // about the length of the index; such a list is classified by its type instead.
    for (const py::Expr &x : list->elts) starred = starred || x.is<py::ExprStarred>();
    if (!starred) {
      bool all_integers = true;
      for (const py::Expr &x : list->elts) {
        std::optional<IndexOp> op =
            shapes::classify_shaped_array_index_type(expr_infer(s, x, errors));
        // The element is inferred before this test, so the loop visits every one and reports its
        // errors even after a non-integer was found. An empty list leaves the flag true and gives
        // a sequence of length 0; three integers give length 3.
        all_integers = all_integers && op && op->kind == IndexOp::Kind::Integer;
      }
      if (all_integers) {
        return IndexOp::sequence(Int::literal(static_cast<int64_t>(list->elts.size())));
      }
      // The elements reported their errors already.
      error::ErrorCollector quiet = discarding_collector(s);
      return shapes::classify_shaped_array_index_type(expr_infer(s, e, quiet));
    }
  }
  if (const auto *slice = e.dyn<py::ExprSlice>()) {
    // An omitted bound stays absent, which differs from a bound that is present but unknown: that
    // one becomes the gradual dimension.
    auto bound = [&](const py::Expr &b) -> std::optional<Int> {
      if (!b) return std::nullopt;
      return shape_index_slice_bound(s, b, errors);
    };
    return IndexOp::slice(bound(slice->lower), bound(slice->upper), bound(slice->step));
  }
  if (known != nullptr) return shapes::classify_shaped_array_index_type(*known);
  return shapes::classify_shaped_array_index_type(expr_infer(s, e, errors));
}

Type infer_shaped_array_index(AnswersSolver &s, const ShapedArrayType &array, const py::Expr &index,
                              py::TextRange range, error::ErrorCollector &errors) {
  const IntTuple shape = array.shape();
  // The common exit for the shape functions: a `ShapeError` becomes a diagnostic over the whole
  // subscript, and a shape is put back on the original array class.
  auto finish = [&](ShapeResult<IntTuple> r) {
    if (auto *e = std::get_if<ShapeError>(&r)) {
      return error(s, errors, range, ErrorKind::BadIndex, e->message_text());
    }
    return shaped_array_with_shape(array, std::get<IntTuple>(std::move(r)));
  };
  // The result when an index cannot be modelled: still the same array class, but with nothing
  // claimed about its rank or dimensions.
  auto gradual = [&] { return shaped_array_with_shape(array, IntTuple::gradual()); };

  if (const auto *tuple = index.dyn<py::ExprTuple>()) {
    std::vector<IndexOp> before;
    std::vector<IndexOp> after;
    bool has_ellipsis = false;
    // Ellipses are counted in a pass of their own, so a second one is rejected before any element
    // has been inferred.
    for (const py::Expr &x : tuple->elts) {
      if (x.is<py::ExprEllipsisLiteral>()) {
        if (has_ellipsis) {
          return error(s, errors, range, ErrorKind::BadIndex,
                       "Multiple ellipsis not allowed in tensor index");
        }
        has_ellipsis = true;
      }
    }
    // An element that cannot be modelled is only noted, so the remaining elements are still
    // inferred and report their errors.
    bool unsupported = false;
    bool seen_ellipsis = false;
    for (const py::Expr &x : tuple->elts) {
      if (x.is<py::ExprEllipsisLiteral>()) {
        seen_ellipsis = true;
        continue;
      }
      std::optional<IndexOp> op = shape_index_element(s, x, nullptr, errors);
      if (!op) {
        unsupported = true;
        continue;
      }
      (seen_ellipsis ? after : before).push_back(std::move(*op));
    }
    if (unsupported) return gradual();
    // In `x[a, ..., b]` the op for `a` lands in `before` and the op for `b` in `after`. Without an
    // ellipsis everything is in `before`, and the flag tells that case apart from a trailing
    // ellipsis.
    return finish(shapes::index_shape_multi(shape, before, after, has_ellipsis));
  }
  // A slice written directly must be taken here, because the dispatch at the end treats a slice op
  // as an internal error.
  if (const auto *slice = index.dyn<py::ExprSlice>()) {
    auto bound = [&](const py::Expr &b) -> std::optional<Int> {
      if (!b) return std::nullopt;
      return shape_index_slice_bound(s, b, errors);
    };
    std::optional<Int> start = bound(slice->lower);
    std::optional<Int> stop = bound(slice->upper);
    std::optional<Int> step = bound(slice->step);
    return finish(shapes::index_shape_slice(shape, start, stop, step));
  }
  if (index.is<py::ExprNoneLiteral>()) {
    const IndexOp op = IndexOp::new_axis();
    // The span refers to the local `op`, which lives until the call has returned its shape.
    return finish(shapes::index_shape_multi(shape, std::span<const IndexOp>(&op, 1), {}, false));
  }
  if (index.is<py::ExprEllipsisLiteral>()) return Type::make<TypeKind::ShapedArray>(array);

  // A list display is read element by element; any other expression by its type.
  std::optional<Type> ty;
  // Typing a list display here as well would report its elements' errors twice, since
  // `shape_index_element` infers them itself.
  if (!index.is<py::ExprList>()) ty = expr_infer(s, index, errors);
  // A value whose type is a tuple of known length indexes like a written tuple, one op per
  // element. A tuple type that is not concrete goes on to be classified as a whole.
  if (const auto *tu = ty ? ty->get_if<TypeKind::Tuple>() : nullptr;
      tu != nullptr && tu->is_concrete()) {
    std::vector<IndexOp> ops;
    for (const Type &e : tu->elements()) {
      std::optional<IndexOp> op = shapes::classify_shaped_array_index_type(e);
      if (!op) return gradual();
      ops.push_back(std::move(*op));
    }
    return finish(shapes::index_shape_multi(shape, ops, {}, false));
  }
  // The inferred type is handed over for reuse; it is null only for a list display.
  std::optional<IndexOp> op = shape_index_element(s, index, ty ? &*ty : nullptr, errors);
  if (!op) return gradual();
  switch (op->kind) {
  case IndexOp::Kind::Integer:
    return finish(shapes::index_shape_int(shape));
  case IndexOp::Kind::Tensor:
    return finish(shapes::index_shape_tensor(shape, op->dims));
  case IndexOp::Kind::Sequence:
  case IndexOp::Kind::NewAxis:
    return finish(shapes::index_shape_multi(shape, std::span<const IndexOp>(&*op, 1), {}, false));
  case IndexOp::Kind::Slice:
    break;
  }
  TORVANE_FATAL(
      "internal error: entered unreachable code: slice indices are handled before generic index "
      "dispatch");
}

} // namespace torvane::alt
