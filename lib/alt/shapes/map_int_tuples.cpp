// Mappings over tuples of shapes (see the header).

#include "lib/alt/shapes/map_int_tuples.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/type_form/type_form_context.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/solver/shapes/shape_ops.h"
#include "types/boundary.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/tuple.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>

namespace torvane::shapes {

namespace {

// Computes what a mapper lambda yields for each shape of a source tuple, and reads the written
// form into either that result or a pending call. parse_map_int_tuples builds the mapper, reads
// the source and then decides whether the source can be evaluated now. Evaluation flattens nested
// tuples with normalize_int_tuples_tuple, maps each part by substitution and rebuilds a tuple of
// the same layout. Failures travel upward as ShapeError values until the parser turns them into
// reported errors.
ShapeError message(const char *m) { return ShapeError::message(m); }

// Serves both as the bound of the mapper parameter and as the argument tried when the source is
// unknown, so a fallback image is what the mapper gives for a shape about which nothing is known.
Type shapeless() { return IntTuple::gradual().to_type(); }

} // namespace

Quantified map_int_tuples_mapper_binder(ModuleName module, TextRange range, Name name) {
  // The identity is made of module, range and origin with no counter. The binder is built in two
  // places, once when the parameter's name is resolved and once when the lambda is read, and the
  // two must compare equal for type_lambda_apply to find the parameter in the body.
  QuantifiedIdentity id{std::move(module), AnchorIndex{range, 0},
                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::MapIntTuplesParameter)};
  Quantified q(std::move(id), std::move(name), QuantifiedKind::TypeVar);
  q.variance = PreInferenceVariance::Invariant;
  q.restriction = Restriction::bound(shapeless());
  return q;
}

Type type_lambda_apply(const TypeLambda &lambda, const Type &arg) {
  // Substitution edits a copy, so the same lambda can be applied again to the next member.
  Type out = lambda.body;
  subst_mut_fn(out, [&](const Quantified &q) -> std::optional<Type> {
    if (q == lambda.parameter) return arg;
    return std::nullopt;
  });
  return out;
}

ShapeResult<std::vector<Type>> type_lambda_apply_to_tuple(const TypeLambda &lambda,
                                                          std::span<const Type> members) {
  std::vector<Type> out;
  out.reserve(members.size());
  for (const Type &m : members) {
    // A member may be a shape or a tuple that carries one. Both are converted to a shape type
    // before substitution, so the mapper body sees a single form.
    std::optional<IntTuple> shape = shape_ops::from_shape_arg_or_tuple_carrier(m);
    if (!shape)
      return message("Source argument to `MapIntTuples` must contain only `IntTuple` values");
    out.push_back(type_lambda_apply(lambda, std::move(*shape).to_type()));
  }
  return out;
}

// Nested unpacked tuples are flattened by recursion. For tuple[A, *tuple[B, *tuple[C, ...], D], E]
// the inner call returns prefix [B], middle C and suffix [D], and the outer one then gives prefix
// [A, B], middle C and suffix [D, E].
ShapeResult<NormalizedTuple> normalize_int_tuples_tuple(const Tuple &t) {
  NormalizedTuple out;
  switch (t.kind()) {
  case Tuple::Kind::Concrete:
    out.prefix.assign(t.elements().begin(), t.elements().end());
    return out;
  case Tuple::Kind::Unbounded:
    out.concrete = false;
    out.middle = t.element();
    return out;
  case Tuple::Kind::Unpacked:
    break;
  }
  const Type &m = t.middle();
  const auto *q = m.get_if<TypeKind::Quantified>();
  // A variadic variable can appear in quantified or open form; both get their own message before
  // the general one for middles that are not tuples.
  if ((q != nullptr && q->kind == QuantifiedKind::TypeVarTuple) || m.is(TypeKind::TypeVarTuple)) {
    return message("`MapIntTuples` does not support an unresolved `TypeVarTuple`");
  }
  const auto *inner_tuple = m.get_if<TypeKind::Tuple>();
  if (inner_tuple == nullptr) {
    return message("Source argument to `MapIntTuples` must be an eagerly reducible tuple type");
  }
  ShapeResult<NormalizedTuple> inner = normalize_int_tuples_tuple(*inner_tuple);
  if (auto *e = std::get_if<ShapeError>(&inner)) return std::move(*e);
  NormalizedTuple &in = std::get<NormalizedTuple>(inner);
  out.prefix.assign(t.prefix().begin(), t.prefix().end());
  // A middle of known length leaves no gap: [A, *tuple[B, C], D] becomes the four members A, B, C,
  // D in prefix, with suffix empty and concrete still true.
  if (in.concrete) {
    out.prefix.insert(out.prefix.end(), in.prefix.begin(), in.prefix.end());
    out.prefix.insert(out.prefix.end(), t.suffix().begin(), t.suffix().end());
    return out;
  }
  out.concrete = false;
  out.prefix.insert(out.prefix.end(), in.prefix.begin(), in.prefix.end());
  out.middle = std::move(in.middle);
  out.suffix = std::move(in.suffix);
  // The outer suffix goes after the inner one, as the outer prefix went before the inner, which
  // keeps the members in written order.
  out.suffix.insert(out.suffix.end(), t.suffix().begin(), t.suffix().end());
  return out;
}

Type map_int_tuples_fallback(const MapIntTuples &m) {
  // A parameter pattern already stores its approximated member, set when it was made into a
  // pattern, so the mapper is not applied again.
  if (m.interpretation == MapIntTuples::Interpretation::ParameterPattern) {
    return unbounded_tuple(m.mapped_member);
  }
  return unbounded_tuple(type_lambda_apply(m.mapper, shapeless()));
}

ShapeResult<Type> map_int_tuples_evaluate_source(const MapIntTuples &m, const Type &source) {
  // These sources have no members to walk, so they give a tuple of unknown length instead of an
  // error.
  if (source.is(TypeKind::Var) || source.is(TypeKind::Quantified) || source.is(TypeKind::TypeVar) ||
      source.is_any()) {
    return map_int_tuples_fallback(m);
  }
  if (const auto *tu = source.get_if<TypeKind::Tuple>()) {
    ShapeResult<NormalizedTuple> n = normalize_int_tuples_tuple(*tu);
    if (auto *e = std::get_if<ShapeError>(&n)) return std::move(*e);
    NormalizedTuple &parts = std::get<NormalizedTuple>(n);
    ShapeResult<std::vector<Type>> prefix = type_lambda_apply_to_tuple(m.mapper, parts.prefix);
    if (auto *e = std::get_if<ShapeError>(&prefix)) return std::move(*e);
    if (parts.concrete) {
      return Tuple::concrete(std::get<std::vector<Type>>(std::move(prefix))).to_type();
    }
    // The middle is one member repeated an unknown number of times. It is mapped once through a
    // span of length one, so front() below is its only image, and it is then wrapped as an
    // unbounded tuple again.
    ShapeResult<std::vector<Type>> middle =
        type_lambda_apply_to_tuple(m.mapper, std::span<const Type>(&parts.middle, 1));
    if (auto *e = std::get_if<ShapeError>(&middle)) return std::move(*e);
    ShapeResult<std::vector<Type>> suffix = type_lambda_apply_to_tuple(m.mapper, parts.suffix);
    if (auto *e = std::get_if<ShapeError>(&suffix)) return std::move(*e);
    Type mapped_middle = unbounded_tuple(std::move(std::get<std::vector<Type>>(middle).front()));
    return Tuple::unpacked(std::get<std::vector<Type>>(std::move(prefix)), std::move(mapped_middle),
                           std::get<std::vector<Type>>(std::move(suffix)))
        .to_type();
  }
  if (source.is_never()) return source;
  // The mapping is distributed over the union, and one failing member fails the whole.
  if (const auto *u = source.get_if<TypeKind::Union>()) {
    std::vector<Type> results;
    for (const Type &member : u->members) {
      ShapeResult<Type> r = map_int_tuples_evaluate_source(m, member);
      if (auto *e = std::get_if<ShapeError>(&r)) return std::move(*e);
      results.push_back(std::get<Type>(std::move(r)));
    }
    // std::unique drops only adjacent equals, so the sort must come first. If two members map to
    // the same tuple, one result is left and it is returned bare, not as a union of one.
    std::sort(results.begin(), results.end());
    results.erase(std::unique(results.begin(), results.end()), results.end());
    if (results.size() == 1) return std::move(results.front());
    return Type::make<TypeKind::Union>(Union(std::move(results)));
  }
  return message("Source argument to `MapIntTuples` must be an `IntTuples` value");
}

std::optional<TypeShapeDslDomain> map_int_tuples_result_domain(const MapIntTuples &m) {
  // The mapper is probed with the gradual shape and its image is classified. If one image is a
  // shape, the mapping as a whole is a tuple of shapes, hence the plural domain below.
  Type r = type_lambda_apply(m.mapper, shapeless());
  if (const auto *s = r.get_if<TypeKind::IntTuple>()) {
    (void)s;
    return TypeShapeDslDomain::IntTuples;
  }
  if (shape_ops::tuple_carrier_to_shape(r)) return TypeShapeDslDomain::IntTuples;
  if (const auto *call = r.get_if<TypeKind::TypeLevelDslCall>()) {
    switch (call->function.kind()) {
    case TypeLevelDslFunction::Kind::IndexShape:
      return TypeShapeDslDomain::IntTuples;
    case TypeLevelDslFunction::Kind::UserDefined:
      if (call->result_domain() == TypeShapeDslDomain::IntTuple) {
        return TypeShapeDslDomain::IntTuples;
      }
      return std::nullopt;
    // A nested mapping makes each member a tuple of its own, so the whole is not a tuple of
    // shapes.
    case TypeLevelDslFunction::Kind::MapIntTuples:
      return std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_int_tuples_argument(const Type &t) {
  if (t.is_any()) return true;
  if (t.is(TypeKind::Tuple) || t.is(TypeKind::Union)) return shape_ops::is_int_tuples_type(t);
  const Restriction *r = type_var_restriction(t);
  if (r != nullptr) {
    // Only a bound counts here; a constrained variable is refused, unlike in admits_only_shapes.
    return r->kind() == Restriction::Kind::Bound && shape_ops::is_int_tuples_type(r->bound_type());
  }
  if (const auto *call = t.get_if<TypeKind::TypeLevelDslCall>()) {
    return call->result_domain() == TypeShapeDslDomain::IntTuples;
  }
  return false;
}

// The result points into the type passed in and is valid only while that type lives, which is why
// the header deletes the overload for temporaries. Variables of other kinds give null.
const Restriction *type_var_restriction(const Type &t) {
  if (const auto *q = t.get_if<TypeKind::Quantified>()) {
    return q->kind == QuantifiedKind::TypeVar ? &q->restriction : nullptr;
  }
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) {
    return tv->kind == QuantifiedKind::TypeVar ? &tv->restriction : nullptr;
  }
  return nullptr;
}

bool admits_only_shapes(const Restriction &r) {
  if (r.kind() == Restriction::Kind::Bound) return r.bound_type().is(TypeKind::IntTuple);
  // An empty constraint list has to be refused here, since the loop below would accept it without
  // testing anything.
  if (r.kind() != Restriction::Kind::Constraints || r.constraint_list().empty()) return false;
  for (const Type &c : r.constraint_list()) {
    if (!c.is(TypeKind::IntTuple)) return false;
  }
  return true;
}

} // namespace torvane::shapes

// --- Reading `MapIntTuples[mapper, source]` in annotations.

namespace torvane::alt {

Type resolve_map_int_tuples_mapper_parameter(AnswersSolver &s, py::TextRange param_range,
                                             Name name) {
  return s.solver().heap().mk_type_of(
      shapes::map_int_tuples_mapper_binder(s.answers().module_name(), param_range, std::move(name))
          .to_type());
}

Type parse_map_int_tuples(AnswersSolver &s, std::span<const py::Expr> args, py::TextRange range,
                          const TypeFormContext &ctx, error::ErrorCollector &errors) {
  // Each error path returns this tuple of error values, so the caller still receives a tuple type
  // after the report.
  auto broken = [] { return unbounded_tuple(Type::any_error()); };
  if (args.size() != 2) {
    errors.add(range, ErrorKind::BadSpecialization,
               fmt::format("Expected 2 type arguments for `MapIntTuples`, got {}", args.size()));
    return broken();
  }
  const py::Expr &first = args[0];
  const py::Expr &second = args[1];
  // Stays empty after a bad mapper. The source is still read and checked before the function gives
  // up, so mistakes in both arguments are reported together.
  std::optional<TypeLambda> mapper;
  auto bad_mapper = [&](std::string_view message) {
    errors.add(first.range(), ErrorKind::InvalidAnnotation, std::string(message));
  };
  if (const auto *lambda = first.dyn<py::ExprLambda>()) {
    const py::Parameters *ps = lambda->parameters ? &*lambda->parameters : nullptr;
    // Refuses forms such as `lambda: ...`, `lambda a, b: ...` and `lambda *a: ...`, and also a
    // parameter marked positional-only.
    if (ps == nullptr || !ps->posonlyargs.empty() || ps->args.size() != 1 || ps->vararg ||
        !ps->kwonlyargs.empty() || ps->kwarg) {
      bad_mapper("Mapper for `MapIntTuples` must have exactly one positional parameter");
    } else if (ps->args[0].default_value) {
      bad_mapper(
          "Mapper for `MapIntTuples` must have exactly one positional parameter without a default");
    } else {
      const py::Identifier &id = ps->args[0].parameter.name;
      std::optional<Idx<binding::Key>> idx =
          s.bindings().find_key(binding::Key::definition(id.range));
      // The parameter must already be bound as a type-level one; a lambda whose parameter has
      // another kind of binding is refused even if its signature fits.
      if (!idx || s.bindings().get(*idx).kind() != binding::BindingKind::TypeLevelLambdaParameter) {
        bad_mapper("First argument to `MapIntTuples` must be a directly recognized mapper lambda");
      } else {
        Quantified param = shapes::map_int_tuples_mapper_binder(s.answers().module_name(), id.range,
                                                                Name(id.id.view()));
        Type body = expr_untype(s, lambda->body,
                                TypeFormContext::of(TypeFormContextKind::MapperLambdaBody), errors);
        mapper = TypeLambda::make(std::move(param), std::move(body));
      }
    }
  } else {
    bad_mapper("First argument to `MapIntTuples` must be a lambda");
  }

  const TypeFormContext source_ctx = TypeFormContext::type_argument(ctx);
  Type source = expr_untype(s, second, source_ctx, errors);
  // True when the source can be mapped now, false when it is a variable or a call whose members
  // are not known yet. A source that is neither is reported and ends the reading.
  bool evaluate = false;
  if (source.is_any() || source.is_never() || source.is(TypeKind::Tuple)) {
    evaluate = true;
  } else if (source.is(TypeKind::Union) && shapes::is_int_tuples_argument(source)) {
    evaluate = true;
  } else if ((source.is(TypeKind::Quantified) || source.is(TypeKind::TypeVar) ||
              source.is(TypeKind::TypeLevelDslCall)) &&
             shapes::is_int_tuples_argument(source)) {
    evaluate = false;
  } else {
    errors.add(
        second.range(), ErrorKind::InvalidAnnotation,
        fmt::format("Source argument to `MapIntTuples` must be an `IntTuples` value, got `{}`",
                    display_string(s.solver().for_display(source))));
    return broken();
  }
  if (!mapper) return broken();
  MapIntTuples m(std::move(*mapper), std::move(source));
  if (!evaluate) {
    // The mapping itself holds mapper and source, so the pending call carries no separate
    // arguments.
    return TypeLevelDslCall(TypeLevelDslFunction::map_int_tuples(std::move(m)), {}).to_type();
  }
  shapes::ShapeResult<Type> r = shapes::map_int_tuples_evaluate_source(m, m.source);
  if (auto *e = std::get_if<ShapeError>(&r)) {
    errors.add(second.range(), ErrorKind::InvalidAnnotation, e->message_text());
    return broken();
  }
  Type out = std::get<Type>(std::move(r));
  // The mapper body may leave type-level calls in the result. Errors found here are placed on the
  // mapper, while those of the evaluation above are placed on the source; the type is returned in
  // either case.
  for (const ShapeError &e : finalize_type_level_dsl_at_boundary(out)) {
    errors.add(first.range(), ErrorKind::InvalidAnnotation, e.message_text());
  }
  return out;
}

} // namespace torvane::alt
