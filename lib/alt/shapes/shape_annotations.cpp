// Tensor shapes written in annotations: dimension expressions (literals, integer variables,
// arithmetic, `abs`), `Int[...]`, `IntTuple[...]` with at most one spread, integer-variable
// type arguments, and the bare shape-package classes used as types. Dimensions are read raw
// and brought to their canonical form once, by the solver's shape arithmetic.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/shapes/type_shape_dsl/type_level_dsl.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/solver/shapes/shape_ops.h"
#include "python_parser/ast_ops.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/quantified_ops.h"
#include "types/tuple.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <limits>

namespace torvane::alt {

namespace {

using Status = DimensionParse::Status;

// Used once an error has been added, so a caller that gets it stops without a message of its own.
// The type inside is empty; test `ok()` before reading `ty`.
DimensionParse reported() { return {Status::Reported, Type(), {}}; }

// The returned pointer points into the caller's `owned`, not into `t`, so it lives as long as that
// optional does. The deleted overload makes passing a temporary type a compile error. For a type
// other than a `ClassDef` the result is null and `owned` is left as it was.
const Class *class_object_of(Type &&, std::optional<Class> &) = delete;
const Class *class_object_of(const Type &t, std::optional<Class> &owned) {
  if (t.is(TypeKind::ClassDef)) {
    owned = Class(t.shared_record<TypeKind::ClassDef>());
    return &*owned;
  }
  return nullptr;
}

bool is_shape_package_known(const Class &cls, KnownClass k) { return cls.has_known_class(k); }

// Reads the kind from either representation of a variable. A type that is no variable gives an
// empty optional, which compares unequal to every kind, so callers can compare the result directly
// without testing it first.
std::optional<QuantifiedKind> variable_kind(const Type &t) {
  if (const auto *q = t.get_if<TypeKind::Quantified>()) return q->kind;
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) return tv->kind;
  return std::nullopt;
}

// The result points into the record that `t` holds, so `t` must outlive it; the deleted overload
// rules out a temporary.
const Restriction *variable_restriction(Type &&) = delete;
const Restriction *variable_restriction(const Type &t) {
  if (const auto *q = t.get_if<TypeKind::Quantified>()) return &q->restriction;
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) return &tv->restriction;
  return nullptr;
}

bool is_int_instance(const Type &t) {
  const auto *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(KnownClass::Builtins_int);
}

// `tuple[int, ...]`.
bool is_integer_tuple(const Type &t) {
  const auto *tu = t.get_if<TypeKind::Tuple>();
  return tu != nullptr && tu->is_unbounded() && is_int_instance(tu->element());
}

// A type variable (of kind TypeVar or IntVar) whose bound is a shape or an integer tuple.
bool is_shape_bounded_variable(const Type &t) {
  std::optional<QuantifiedKind> k = variable_kind(t);
  // A non-variable has an empty `k` and leaves here too, because an empty optional differs from
  // both kinds.
  if (k != QuantifiedKind::TypeVar && k != QuantifiedKind::IntVar) return false;
  const Restriction *r = variable_restriction(t);
  if (r == nullptr || r->kind() != Restriction::Kind::Bound) return false;
  const Type &b = r->bound_type();
  return b.is(TypeKind::IntTuple) || is_integer_tuple(b);
}

// When the checked canonicalisation gives no result, the dimension degrades to the gradual `Int`
// and the written expression is dropped. No error is added, so a caller that needs to report
// something must do so before this step.
Type canonical_or_gradual(Type t) {
  std::optional<Type> c = shape_ops::canonicalize_checked(t);
  return c ? std::move(*c) : Int::gradual().to_type();
}

// The literal value of a canonical dimension type, if it is one.
std::optional<int64_t> literal_dimension(const Type &t) {
  const Int *i = t.get_if<TypeKind::Int>();
  if (i == nullptr || i->kind() != Int::Kind::Literal) return std::nullopt;
  return i->literal_value();
}

Int dimension_operand(const Type &t) { return shape_ops::type_to_dim_recover(t); }

} // namespace

// Within these functions only the two readers of type variable defaults ask this switch; the
// parsers for `Int[...]` and `IntTuple[...]` run whatever it says.
bool tensor_shapes_enabled(AnswersSolver &s) {
  return s.solver().settings().tensor_shapes_available;
}

// Decides by what the callee resolves to, not by its spelling: a user function named `abs` is not
// matched, and an alias of the builtin is. Inference goes to a discarding collector because this
// is only a probe, run on calls that may turn out to be something else.
bool is_builtin_abs_call(AnswersSolver &s, const py::ExprCall &call) {
  error::ErrorCollector quiet = discarding_collector(s);
  Type callee = expr_infer(s, call.func, quiet);
  const FuncMetadata *md = toplevel_func_metadata(callee);
  // An overloaded callee may have no top-level function metadata, so it is taken from the overload
  // itself.
  if (md == nullptr && callee.is(TypeKind::Overload)) {
    md = &*callee.get<TypeKind::Overload>().metadata;
  }
  // A function that belongs to a class is a method and can't be the builtin, even when its name is
  // `abs`.
  if (md == nullptr || md->kind.cls()) return false;
  return md->kind.module_name().as_str() == "builtins" && md->kind.function_name().view() == "abs";
}

// Tries the numbered forms in order and recurses into operands. Sums, differences, products and
// floor divisions come back raw, so the caller has to canonicalise `ty`; powers and `abs` are
// already canonical. A result that isn't ok is passed up unchanged: in value position, `N + 1`
// with an integer variable `N` returns `DimensionVariable` with the range of `N`, not of the sum.
DimensionParse parse_dimension_expr_with_context(AnswersSolver &s, const py::Expr &expr,
                                                 error::ErrorCollector &errors, uint8_t flags,
                                                 const TypeFormContext &ctx) {
  const bool value_position = (flags & kShapeValuePosition) != 0;
  // Keeps the caller's flags, so operands of a value-position expression are themselves read in
  // value position.
  const uint8_t arith = static_cast<uint8_t>(flags | kShapeInArithmetic);

  // 1. A shape comment on the expression.
  if (const binding::BoundShapeComment *c = s.bindings().bound_shape_comments().get(expr.range())) {
    // In this mode the payload stands in for the expression, which is neither inferred nor
    // checked.
    if (c->mode == binding::ShapeCommentMode::Replace) {
      return parse_dimension_expr_with_context(s, *c->payload, errors, flags, ctx);
    }
    // In the other mode the comment only refines a written `int`. The expression is inferred
    // quietly, just to see whether it is that class; anything else is reported at the comment
    // rather than at the expression.
    error::ErrorCollector quiet = discarding_collector(s);
    Type written = expr_infer(s, expr, quiet);
    std::optional<Class> owned;
    const Class *cls = class_object_of(written, owned);
    if (cls != nullptr && cls->has_known_class(KnownClass::Builtins_int)) {
      return parse_dimension_expr_with_context(s, *c->payload, errors, flags, ctx);
    }
    errors.add(c->comment, ErrorKind::InvalidAnnotation,
               "A concise shape comment on a scalar type argument requires `int`; use `type =` "
               "to replace another dimension");
    return reported();
  }

  // 2. `IntVar[e]` and, in value position, `Int[e]`.
  if (const auto *sub = expr.dyn<py::ExprSubscript>()) {
    // Another quiet probe. A subscript whose base is neither class falls through the later forms,
    // none of which matches a subscript, and is reported by step 8.
    error::ErrorCollector quiet = discarding_collector(s);
    Type base = expr_infer(s, sub->value, quiet);
    std::optional<Class> owned;
    if (const Class *cls = class_object_of(base, owned)) {
      if (is_shape_package_known(*cls, KnownClass::Dimkits_IntVar)) {
        // A tuple slice is split into its elements, so `IntVar[A, B]` counts as two arguments and
        // is rejected.
        std::span<const py::Expr> args = py::tuple_elements_or_self(sub->slice);
        if (args.size() != 1) {
          errors.add(sub->range, ErrorKind::InvalidAnnotation,
                     fmt::format("Expected 1 argument for `IntVar`, got {}", args.size()));
          return reported();
        }
        // The wrapper adds nothing to the dimension: `IntVar[e]` reads exactly as `e`, with the
        // same flags.
        return parse_dimension_expr_with_context(s, args[0], errors, flags, ctx);
      }
      // Outside value position `Int[e]` is not accepted as a dimension and ends in step 8. Here
      // the whole subscript is read as a type: a non-error `Any` becomes the gradual `Int`, while
      // an error type or any other type gives `NotADimension`, for which this function adds no
      // message.
      if (value_position && is_shape_package_known(*cls, KnownClass::Dimkits_Int)) {
        Type t = expr_untype(s, expr, ctx, errors);
        if (t.is(TypeKind::Int)) return {Status::Ok, std::move(t), {}};
        if (t.is_any() && t.any_style() != AnyStyle::Error) {
          return {Status::Ok, Int::gradual().to_type(), {}};
        }
        return {Status::NotADimension, Type(), {}};
      }
    }
  }

  // 3. Arithmetic.
  if (const auto *bin = expr.dyn<py::ExprBinOp>()) {
    Int::Kind kind = Int::Kind::Add;
    // The operator is settled before either operand is read, so an unsupported one such as `/` is
    // reported alone, without errors from its operands.
    switch (bin->op) {
    case py::Operator::Add:
      kind = Int::Kind::Add;
      break;
    case py::Operator::Sub:
      kind = Int::Kind::Sub;
      break;
    case py::Operator::Mult:
      kind = Int::Kind::Mul;
      break;
    case py::Operator::FloorDiv:
      kind = Int::Kind::FloorDiv;
      break;
    case py::Operator::Pow:
      kind = Int::Kind::Pow;
      break;
    default:
      errors.add(expr.range(), ErrorKind::InvalidAnnotation,
                 fmt::format("Unsupported operator `{}` in tensor shape dimension",
                             py::operator_symbol(bin->op)));
      return reported();
    }
    DimensionParse left = parse_dimension_expr_with_context(s, bin->left, errors, arith, ctx);
    // Returning at once keeps the right operand unread, so a failure on the left isn't followed by
    // messages about the right.
    if (!left.ok()) return left;
    DimensionParse right = parse_dimension_expr_with_context(s, bin->right, errors, arith, ctx);
    if (!right.ok()) return right;
    if (kind == Int::Kind::Pow) {
      // Either form may show the sign: `-1 - abs(M)` is negative as written.
      std::optional<Type> exponent = shape_ops::canonicalize_checked(right.ty);
      // The raw form is tested as well as the canonical one. An exponent written `-1` arrives from
      // step 4 as `0 - 1`, not as a literal, and canonicalisation may also give no result, in
      // which case the raw form is all there is to test. An exponent of unknown sign, such as `N`,
      // is let through.
      if (shape_ops::int_type_is_provably_negative(right.ty) ||
          (exponent && shape_ops::int_type_is_provably_negative(*exponent))) {
        errors.add(bin->right.range(), ErrorKind::InvalidAnnotation,
                   "Tensor shape exponent must not be negative");
        return reported();
      }
      Type power =
          Int::binary(kind, dimension_operand(left.ty), dimension_operand(right.ty)).to_type();
      // Canonicalised here rather than by the caller, so a power that can't be computed turns into
      // the gradual `Int` before an enclosing expression uses it.
      return {Status::Ok, canonical_or_gradual(std::move(power)), {}};
    }
    return {Status::Ok,
            Int::binary(kind, dimension_operand(left.ty), dimension_operand(right.ty)).to_type(),
            {}};
  }

  // 4. Unary minus.
  if (const auto *un = expr.dyn<py::ExprUnaryOp>(); un != nullptr && un->op == py::UnaryOp::USub) {
    // Python has no negative number literals, so `-3` is a minus applied to 3. It is built as `0 -
    // 3` and becomes a single value only when the caller canonicalises it, which is why sign
    // checks belong after that step.
    DimensionParse operand = parse_dimension_expr_with_context(s, un->operand, errors, arith, ctx);
    if (!operand.ok()) return operand;
    return {Status::Ok,
            Int::binary(Int::Kind::Sub, Int::literal(0), dimension_operand(operand.ty)).to_type(),
            {}};
  }

  // 5. `abs(...)`.
  if (const auto *call = expr.dyn<py::ExprCall>();
      call != nullptr && is_builtin_abs_call(s, *call)) {
    const py::Arguments &a = call->arguments;
    // `abs(*xs)` has one entry in `args` but may expand to a different number of arguments, hence
    // the separate test for a starred one.
    if (a.args.size() != 1 || !a.keywords.empty() || a.args[0].is<py::ExprStarred>()) {
      errors.add(expr.range(), ErrorKind::InvalidAnnotation,
                 "`abs` requires exactly one positional integer argument");
      return reported();
    }
    DimensionParse operand = parse_dimension_expr_with_context(s, a.args[0], errors, arith, ctx);
    if (!operand.ok()) return operand;
    return {
        Status::Ok, canonical_or_gradual(Int::abs(dimension_operand(operand.ty)).to_type()), {}};
  }

  // 6. Literals.
  if (expr.is<py::ExprStringLiteral>()) {
    errors.add(expr.range(), ErrorKind::InvalidAnnotation,
               "String literals are not valid tensor dimensions");
    return reported();
  }
  if (const auto *num = expr.dyn<py::ExprNumberLiteral>()) {
    const py::Number &n = num->value;
    if (n.kind != py::NumberKind::Int) {
      errors.add(expr.range(), ErrorKind::InvalidAnnotation,
                 "Tensor shape dimensions must be integers, not floats or complex numbers");
      return reported();
    }
    // Empty when the literal doesn't fit in 64 bits; dimensions are stored as `int64_t`, so it is
    // reported instead of being truncated.
    const std::optional<int64_t> value = n.as_int64();
    if (!value) {
      errors.add(expr.range(), ErrorKind::InvalidAnnotation, "Tensor shape dimension too large");
      return reported();
    }
    return {Status::Ok, Int::literal(*value).to_type(), {}};
  }

  // 7. Names.
  if (expr.is<py::ExprName>()) {
    // This inference uses the real collector, so what it finds wrong with the name is reported.
    // The later reading of the name as a type is quiet, which avoids saying the same thing twice.
    Type ty = expr_infer(s, expr, errors);
    std::optional<Class> owned;
    if (const Class *cls = class_object_of(ty, owned)) {
      if (cls->has_known_class(KnownClass::Builtins_int)) {
        // A bare `int` means a dimension of unknown size. `Any` is kept as an explicit `Any`
        // instead, so callers have to handle a dimension that is no `Int`.
        return {Status::Ok, Int::gradual().to_type(), {}};
      }
      if (cls->has_known_class(KnownClass::Typing_Any)) {
        return {Status::Ok, Type::any_explicit(), {}};
      }
    }
    if (value_position) {
      // In value position a name may hold a dimension value, and its type is used directly.
      // Integer variables are kept out so that they reach the `DimensionVariable` result below.
      if (std::optional<Int> d = shape_ops::int_from_type(ty);
          d && shape_ops::is_valid_internal_int(*d) &&
          !(variable_kind(ty) == QuantifiedKind::IntVar)) {
        return {Status::Ok, std::move(*d).to_type(), {}};
      }
    }
    auto bad_name = [&]() {
      errors.add(expr.range(), ErrorKind::InvalidAnnotation,
                 fmt::format("Tensor shape dimensions must be integer literals or type variables, "
                             "got `{}`",
                             display_string(s.solver().for_display(ty))));
      return reported();
    };
    error::ErrorCollector quiet = discarding_collector(s);
    std::optional<Type> denoted =
        untype_opt_with_context(s, ty, expr.range(), TypeVarUseContext::any_type_var(), quiet);
    if (!denoted) return bad_name();
    if (std::optional<QuantifiedKind> k = variable_kind(*denoted)) {
      if (*k == QuantifiedKind::IntVar) {
        // In value position a bare variable is not accepted here; it goes back with its range, so
        // the caller can decide what to do and where to report it.
        if (value_position) return {Status::DimensionVariable, std::move(*denoted), expr.range()};
        return {Status::Ok, std::move(*denoted), {}};
      }
      // An ordinary type variable passes only in its `TypeVar` form. A `Quantified` of that kind,
      // or a variable of another kind, is reported as a bad name.
      if (denoted->is(TypeKind::TypeVar) && *k == QuantifiedKind::TypeVar) {
        return {Status::Ok, std::move(*denoted), {}};
      }
      return bad_name();
    }
    // An error type counts as a dimension so that no further message is added for it here.
    if (denoted->is_any() && denoted->any_style() == AnyStyle::Error) {
      return {Status::Ok, std::move(*denoted), {}};
    }
    return bad_name();
  }

  // 8. Anything else.
  error::ErrorCollector quiet = discarding_collector(s);
  // The type is inferred only to be shown in the message, so errors from inferring it are
  // discarded.
  Type ty = expr_infer(s, expr, quiet);
  errors.add(expr.range(), ErrorKind::InvalidAnnotation,
             fmt::format("Tensor shape dimensions must be integer literals, string literals, "
                         "type variables, or expressions, got `{}`",
                         display_string(s.solver().for_display(ty))));
  return reported();
}

// Appends one type per expression to `dims`, in order, and keeps what was there. On failure it
// stops at the first bad expression and `dims` may hold the ones before it, so use the list only
// when the result is ok. The returned type is empty in the ok case.
DimensionParse parse_dimension_list_with_context(AnswersSolver &s, std::span<const py::Expr> exprs,
                                                 const TypeFormContext &ctx,
                                                 error::ErrorCollector &errors, uint8_t flags,
                                                 bool non_negative, std::vector<Type> &dims) {
  dims.reserve(dims.size() + exprs.size());
  for (const py::Expr &e : exprs) {
    // The `abs` test comes last because it has to infer the callee. An `abs` call goes on to the
    // dimension parser; other calls are type-level calls where the context allows them. Their
    // results skip both the canonicalisation and the sign check below.
    if (const auto *call = e.dyn<py::ExprCall>();
        call != nullptr && ctx.allows_type_level_dsl_call() && !is_builtin_abs_call(s, *call)) {
      Type t = type_level_dsl_call_in_type(s, *call, ctx, errors);
      if (const auto *pending = t.get_if<TypeKind::TypeLevelDslCall>();
          pending != nullptr && pending->result_domain() != TypeShapeDslDomain::Int) {
        errors.add(e.range(), ErrorKind::InvalidAnnotation,
                   "Expected a type-level shape DSL call with an `Int` result in a shape "
                   "dimension, got an `IntTuple` result");
        // An error type takes the slot and the loop continues: the status can still be ok and the
        // list keeps one entry per expression.
        t = Type::any_error();
      }
      dims.push_back(std::move(t));
      continue;
    }
    DimensionParse d = parse_dimension_expr_with_context(s, e, errors, flags, ctx);
    if (!d.ok()) return d;
    Type canonical = canonical_or_gradual(std::move(d.ty));
    if (non_negative) {
      // Only a dimension whose canonical form is a literal can be refused. `2 - 5` comes to -3 and
      // is reported, while `N - 5` passes, since its sign depends on `N`.
      if (std::optional<int64_t> v = literal_dimension(canonical); v && *v < 0) {
        errors.add(e.range(), ErrorKind::InvalidAnnotation,
                   fmt::format("Tensor shape dimension must be non-negative, got {}", *v));
        return reported();
      }
    }
    dims.push_back(std::move(canonical));
  }
  return {Status::Ok, Type(), {}};
}

// A good dimension comes back wrapped as the type of a type, but a failure, or a dimension that is
// itself `Any`, comes back bare. Callers can't assume the wrapper is there.
Type parse_single_int_type(AnswersSolver &s, std::span<const py::Expr> args, py::TextRange range,
                           const TypeFormContext &ctx, error::ErrorCollector &errors) {
  if (args.size() != 1) {
    return error(s, errors, range, ErrorKind::BadSpecialization,
                 fmt::format("Expected 1 type argument for `{}`, got {}", "Int", args.size()));
  }
  std::vector<Type> dims;
  if (!parse_dimension_list_with_context(s, args, ctx, errors, 0, true, dims).ok()) {
    return Type::any_error();
  }
  // One argument was checked above and an ok list has one entry per argument, so `front()` exists.
  Type &d = dims.front();
  if (d.is_any()) return std::move(d);
  std::optional<Int> i = shape_ops::int_from_type(d);
  if (!i) {
    // Everything the list parser accepts, apart from `Any`, must convert to an `Int`. A new kind
    // of dimension added to the parser has to be convertible too, or it stops the process here.
    TORVANE_FATAL("Int::from_type failed on non-Any dimension: {}", display_string(d));
  }
  // Needed even after the list parser, because the result of a type-level call is stored there
  // without being canonicalised.
  Int canonical = shape_ops::canonicalize_int_dim(std::move(*i));
  return s.solver().heap().mk_type_of(std::move(canonical).to_type());
}

// Unlike `Int[...]`, the argument of an integer variable may be negative, so the sign check is off
// and `-1` is accepted. The dimension is returned as it is, without the type-of-a-type wrapper.
Type parse_int_var_argument(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                            error::ErrorCollector &errors) {
  std::vector<Type> dims;
  if (!parse_dimension_list_with_context(s, std::span<const py::Expr>(&expr, 1), ctx, errors, 0,
                                         false, dims)
           .ok()) {
    return Type::any_error();
  }
  if (dims.size() != 1) {
    TORVANE_FATAL("parse_dimension_list returns a non-empty list for a single validated argument");
  }
  return std::move(dims.front());
}

bool is_int_tuple_elements_argument(const Type &t) {
  if (t.is(TypeKind::IntTuple)) return true;
  // A tuple qualifies only if it converts to a shape; being a tuple is not enough.
  if (t.is(TypeKind::Tuple) && shape_ops::tuple_carrier_to_shape(t)) return true;
  if (is_shape_bounded_variable(t)) return true;
  if (const auto *call = t.get_if<TypeKind::TypeLevelDslCall>()) {
    return call->result_domain() == TypeShapeDslDomain::IntTuple;
  }
  // An alias of this form is accepted without looking at what it stands for.
  return t.is(TypeKind::UntypedAlias);
}

// Turns what is spread into the form the shape builder splices: a concrete shape becomes a fixed
// tuple, and a gradual shape or plain `Any` becomes `tuple[int, ...]`. An empty result means an
// error was added. An error type is handed back unchanged and without a message, so the caller has
// to test for it separately.
std::optional<Type> validate_int_tuple_splat_carrier(AnswersSolver &s, Type spread,
                                                     py::TextRange range,
                                                     error::ErrorCollector &errors) {
  if (spread.is_any()) {
    if (spread.any_style() == AnyStyle::Error) return spread;
    return unbounded_tuple(s.stdlib().int_().to_type());
  }
  if (const auto *shape = spread.get_if<TypeKind::IntTuple>()) {
    switch (shape->kind()) {
    case IntTuple::Kind::Concrete:
      return shape_ops::shape_to_tuple_carrier(*shape);
    case IntTuple::Kind::Gradual:
      return unbounded_tuple(s.stdlib().int_().to_type());
    case IntTuple::Kind::Unpacked:
      errors.add(range, ErrorKind::InvalidAnnotation,
                 "Cannot expand a symbolic-rank `IntTuple[...]` value");
      return std::nullopt;
    }
  }
  if (is_int_tuple_elements_argument(spread)) return spread;
  // The wording names `Elements[...]` because only that form gets this far: a plain spread is
  // tested with `is_int_tuple_elements_argument` before the call.
  errors.add(range, ErrorKind::InvalidAnnotation,
             fmt::format("`Elements[...]` requires an `IntTuple` or integer tuple, got `{}`",
                         display_string(s.solver().for_display(spread))));
  return std::nullopt;
}

// Splits the arguments around the starred one. For `IntTuple[2, *S, 3]`, `star` is 1, the prefix
// is `[2]` and the suffix is `[3]`. An empty result means that no shape could be built, and
// callers turn it into an error type.
std::optional<IntTuple> parse_int_tuple_shape_args(AnswersSolver &s,
                                                   std::span<const py::Expr> elements,
                                                   const TypeFormContext &ctx,
                                                   error::ErrorCollector &errors) {
  // The size serves as the "no star" mark, since it is never a valid index. With no arguments both
  // are 0, and the branch without a star builds a concrete shape of rank zero.
  size_t star = elements.size();
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!elements[i].is<py::ExprStarred>()) continue;
    if (star == elements.size()) {
      star = i;
      continue;
    }
    errors.add(elements[i].range(), ErrorKind::InvalidAnnotation,
               "`IntTuple` can have at most one unpacked shape carrier");
    return std::nullopt;
  }
  if (star == elements.size()) {
    std::vector<Type> dims;
    if (!parse_dimension_list_with_context(s, elements, ctx, errors, 0, true, dims).ok()) {
      return std::nullopt;
    }
    std::vector<Int> out;
    out.reserve(dims.size());
    for (const Type &d : dims) {
      out.push_back(shape_ops::canonicalize_int_dim(shape_ops::type_to_dim_recover(d)));
    }
    return IntTuple::concrete(std::move(out));
  }

  std::vector<Type> prefix;
  std::vector<Type> suffix;
  // The suffix is read only if the prefix was good. Both are read before the starred part, so a
  // bad plain dimension hides errors in the spread.
  if (!parse_dimension_list_with_context(s, elements.first(star), ctx, errors, 0, true, prefix)
           .ok() ||
      !parse_dimension_list_with_context(s, elements.subspan(star + 1), ctx, errors, 0, true,
                                         suffix)
           .ok()) {
    return std::nullopt;
  }

  const py::Expr &x = elements[star].as<py::ExprStarred>().value;
  std::optional<Type> middle;
  const TypeFormContext arg_ctx = TypeFormContext::type_argument(ctx);
  bool elements_form = false;
  // `*Elements[X]` is recognised by the class its base resolves to, through a quiet probe; another
  // subscript, such as a nested `IntTuple[...]`, is handled as a plain spread below.
  if (const auto *sub = x.dyn<py::ExprSubscript>()) {
    error::ErrorCollector quiet = discarding_collector(s);
    Type base = expr_infer(s, sub->value, quiet);
    std::optional<Class> owned;
    if (const Class *cls = class_object_of(base, owned);
        cls != nullptr && cls->has_known_class(KnownClass::Dimkits_Elements)) {
      elements_form = true;
      std::span<const py::Expr> args = py::tuple_elements_or_self(sub->slice);
      if (args.size() != 1) {
        errors.add(sub->range, ErrorKind::BadSpecialization,
                   fmt::format("Expected 1 type argument for `Elements`, got {}", args.size()));
        return std::nullopt;
      }
      middle = validate_int_tuple_splat_carrier(s, expr_untype(s, args[0], arg_ctx, errors),
                                                args[0].range(), errors);
    }
  }
  if (!elements_form) {
    Type t = expr_untype(s, x, arg_ctx, errors);
    // Tested before validation so that an unsuitable type gets the message about unpacking rather
    // than the one about `Elements`.
    if (is_int_tuple_elements_argument(t)) {
      middle = validate_int_tuple_splat_carrier(s, std::move(t), x.range(), errors);
    } else if (t.is_any()) {
      if (t.any_style() == AnyStyle::Error) return std::nullopt;
      middle = unbounded_tuple(s.stdlib().int_().to_type());
    } else {
      errors.add(x.range(), ErrorKind::InvalidAnnotation,
                 fmt::format("Unpacked type in `IntTuple` must be an `IntTuple` or integer tuple, "
                             "or a type variable bounded by one, got `{}`",
                             display_string(s.solver().for_display(t))));
      return std::nullopt;
    }
  }
  if (!middle) return std::nullopt;
  // What is still `Any` here is an error type, since the validator replaces other kinds of `Any`.
  // The shape is given up without another message.
  if (middle->is_any()) return std::nullopt;
  // A middle of known length is spliced flat: 2, then a spread of 3 and 4, then 5 gives the single
  // concrete shape 2, 3, 4, 5.
  if (const auto *tu = middle->get_if<TypeKind::Tuple>(); tu != nullptr && tu->is_concrete()) {
    std::vector<Int> dims;
    for (const Type &p : prefix) dims.push_back(shape_ops::type_to_dim_recover(p));
    for (const Type &e : tu->elements()) dims.push_back(shape_ops::type_to_dim_recover(e));
    // Inside this loop `s` is a suffix type and hides the solver of the same name.
    for (const Type &s : suffix) dims.push_back(shape_ops::type_to_dim_recover(s));
    return shape_ops::normalize(IntTuple::concrete(std::move(dims)));
  }
  // The length of the middle is unknown here, so it stays as one unit between the prefix and the
  // suffix.
  return shape_ops::unpacked_from_types(prefix, std::move(*middle), suffix);
}

Type parse_int_tuple_type(AnswersSolver &s, std::span<const py::Expr> args,
                          const TypeFormContext &ctx, error::ErrorCollector &errors) {
  const TypeHeap &heap = s.solver().heap();
  std::optional<IntTuple> shape = parse_int_tuple_shape_args(s, args, ctx, errors);
  // The error type is wrapped like a good result, so this function returns a type of a type on
  // both paths, unlike `parse_single_int_type`.
  if (!shape) return heap.mk_type_of(Type::any_error());
  return heap.mk_type_of(heap.mk_int_tuple(std::move(*shape)));
}

// An empty result means the default is not of this form, not that it is wrong; no error is added,
// and the caller can read the default another way. Only a bare integer literal under a dimension
// bound matches: with the bound `Int`, `4` gives the literal dimension 4, while `-4` is a unary
// expression and gives nothing.
std::optional<Type> literal_dimension_type_var_default(AnswersSolver &s,
                                                       const py::Expr &default_expr,
                                                       const Restriction &restriction) {
  if (!tensor_shapes_enabled(s) || restriction.kind() != Restriction::Kind::Bound) {
    return std::nullopt;
  }
  const Type &bound = restriction.bound_type();
  const ClassType *bound_class = bound.get_if<TypeKind::ClassType>();
  const bool dimension_bound =
      bound == Int::gradual().to_type() ||
      (bound_class != nullptr && bound_class->cls().has_known_class(KnownClass::Dimkits_Int));
  if (!dimension_bound) return std::nullopt;
  const auto *number = default_expr.dyn<py::ExprNumberLiteral>();
  const std::optional<int64_t> value = number != nullptr ? number->value.as_int64() : std::nullopt;
  if (!value) return std::nullopt;
  return Int::literal(*value).to_type();
}

// Has three outcomes: empty when the switch, the bound or the list form doesn't fit, an error type
// when the list was read and failed, and otherwise the shape. A default of `[2, 3]` goes through
// the same parser as `IntTuple[2, 3]`, so a spread inside the list is allowed and an empty list is
// the shape of rank zero.
std::optional<Type> parse_int_tuple_type_var_default(AnswersSolver &s, const py::Expr &default_expr,
                                                     const Restriction &restriction,
                                                     error::ErrorCollector &errors) {
  if (!tensor_shapes_enabled(s) || restriction.kind() != Restriction::Kind::Bound) {
    return std::nullopt;
  }
  const Type &bound = restriction.bound_type();
  if (!bound.is(TypeKind::IntTuple) && !is_integer_tuple(bound)) return std::nullopt;
  const auto *list = default_expr.dyn<py::ExprList>();
  if (list == nullptr) return std::nullopt;
  std::optional<IntTuple> shape = parse_int_tuple_shape_args(
      s, std::span<const py::Expr>(list->elts.begin(), list->elts.size()),
      TypeFormContext::of(TypeFormContextKind::TypeVarDefault), errors);
  if (!shape) return Type::any_error();
  return s.solver().heap().mk_int_tuple(std::move(*shape));
}

// The `Int` and `IntTuple` parsers do their own wrapping, so their results are returned untouched;
// wrapping them again would make a type of a type of a type. The other two return the plain type
// and are wrapped here.
Type shape_class_subscript_infer(AnswersSolver &s, const Class &cls, std::span<const py::Expr> args,
                                 py::TextRange range, const TypeFormContext &ctx,
                                 error::ErrorCollector &errors) {
  if (cls.has_known_class(KnownClass::Dimkits_Int)) {
    return parse_single_int_type(s, args, range, ctx, errors);
  }
  if (cls.has_known_class(KnownClass::Dimkits_IntTuple)) {
    return parse_int_tuple_type(s, args, ctx, errors);
  }
  if (is_shaped_array_class(s, cls)) {
    Type t = parse_registered_shaped_array_type(s, cls, args, range, ctx, errors);
    return s.solver().heap().mk_type_of(std::move(t));
  }
  if (!cls.has_known_class(KnownClass::Dimkits_MapIntTuples)) {
    // The caller must have checked the class already; any other class stops the process.
    TORVANE_FATAL("shape-class subscripts are only dispatched for the shape-package classes");
  }
  return s.solver().heap().mk_type_of(parse_map_int_tuples(s, args, range, ctx, errors));
}

// Without arguments nothing is known about the dimensions, so `Int` and `IntTuple` become their
// gradual forms and `IntTuples` a tuple of any length of gradual shapes. Unlike the subscript
// function above, this returns the type itself, not wrapped.
Type shape_class_as_type(AnswersSolver &s, const ClassType &ct, py::TextRange range,
                         error::ErrorCollector &errors) {
  const Class &cls = ct.cls();
  if (cls.has_known_class(KnownClass::Dimkits_Int)) return Int::gradual().to_type();
  if (cls.has_known_class(KnownClass::Dimkits_IntTuple)) {
    return s.solver().heap().mk_int_tuple(IntTuple::gradual());
  }
  if (cls.has_known_class(KnownClass::Dimkits_IntTuples)) {
    return unbounded_tuple(s.solver().heap().mk_int_tuple(IntTuple::gradual()));
  }
  if (is_shaped_array_class(s, cls)) {
    // A type variable that no shape can be read from yet, or a shape function's pending call,
    // stays in the class type (a call that solves or evaluates it reprojects its result).
    if (std::optional<size_t> i = shaped_array_shape_arg_index(s, ct);
        i && *i < ct.targs().size()) {
      // The index was compared with the number of type arguments first, as the class type may
      // carry fewer than the shape position needs.
      const Type &at = ct.targs().args()[*i];
      if ((at.is(TypeKind::Quantified) || at.is(TypeKind::TypeVar)) &&
          !shape_arg_to_int_tuple(at)) {
        return ct.to_type();
      }
      // Only a call that results in an `IntTuple` keeps the class type; a pending call with
      // another result goes on to the conversion below.
      if (const auto *call = at.get_if<TypeKind::TypeLevelDslCall>();
          call != nullptr && call->result_domain() == TypeShapeDslDomain::IntTuple) {
        return ct.to_type();
      }
    }
    return Type::make<TypeKind::ShapedArray>(shaped_array_classtype_to_shaped_array_type(s, ct));
  }
  // Other classes of the package (markers such as `Flag` or `CaptureNamedInts`) are
  // ordinary classes where they stand as types.
  (void)range;
  (void)errors;
  return ct.to_type();
}

} // namespace torvane::alt
