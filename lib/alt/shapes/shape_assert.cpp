// `assert_shape(x, shape)` (see the header).

#include "lib/alt/shapes/shape_assert.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/shapes/shapes.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_queries.h"

#include "lib/solver/shapes/shape_ops.h"
#include "types/display.h"
#include "types/heap.h"

#include <fmt/format.h>

namespace torvane::alt {

std::string format_assert_shape_shape(const IntTuple &shape) {
  if (shape.kind() == IntTuple::Kind::Concrete) {
    if (shape.dims().empty()) return "()";
    // Python needs the trailing comma to tell a one-element tuple from a parenthesised value.
    // Shapes that are not concrete do not get it, even when they print as a single entry.
    if (shape.dims().size() == 1) return fmt::format("({},)", display_string(shape));
  }
  return fmt::format("({})", display_string(shape));
}

namespace {

// Accepts the same bounds as `shape_arg_to_int_tuple`: `IntTuple` or an unbounded tuple of `int`.
// The two must agree, since a variable accepted here is read by that function next.
bool is_shape_bound(const Restriction &r) {
  if (r.kind() != Restriction::Kind::Bound) return false;
  const Type &b = r.bound_type();
  if (b.is(TypeKind::IntTuple)) return true;
  const auto *tu = b.get_if<TypeKind::Tuple>();
  if (tu == nullptr || !tu->is_unbounded()) return false;
  const auto *ct = tu->element().get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(KnownClass::Builtins_int);
}

// The declared parameter a `runtime=` keyword is checked against: one of that name that can be
// given by keyword, else a `**kwargs` parameter; none when the type is `Any`.
struct RuntimeParam {
  Type ty;
  bool by_kwargs = false;
  std::optional<std::string> kwargs_name;
  std::optional<FunctionKind> function;
};

std::optional<RuntimeParam> runtime_parameter(const Type &callee) {
  const Function *f = callee.get_if<TypeKind::Function>();
  // A generic function is wrapped in a `Forall`, so its signature is taken from the body.
  if (const auto *fa = callee.get_if<TypeKind::Forall>();
      fa != nullptr && fa->body.kind() == Forallable::Kind::Function) {
    f = &fa->body.function();
  }
  // A callee that is not a function, or whose parameters are not an explicit list, has nothing to
  // check the keyword against.
  if (f == nullptr || !f->signature.params.is_list_like()) return std::nullopt;
  const Param *found = nullptr;
  const Param *kwargs = nullptr;
  for (const Param &p : f->signature.params.param_list().items()) {
    const bool by_keyword = p.kind() == Param::Kind::Pos || p.kind() == Param::Kind::KwOnly;
    // A positional-only parameter named `runtime` does not match, because a keyword cannot reach
    // it.
    if (by_keyword && p.name() && p.name()->view() == "runtime") found = &p;
    if (p.kind() == Param::Kind::Kwargs) kwargs = &p;
  }
  // The named parameter wins over `**kwargs` wherever the two stand in the list, as it does in a
  // Python call.
  const Param *p = found != nullptr ? found : kwargs;
  if (p == nullptr || p->ty().is_any()) return std::nullopt;
  std::optional<std::string> name;
  if (p->name()) name = std::string(p->name()->view());
  return RuntimeParam{p->ty(), found == nullptr, std::move(name), f->metadata->kind};
}

void check_runtime_keyword(AnswersSolver &s, const Type &callee, const py::Keyword &kw,
                           const Type &value, error::ErrorCollector &errors) {
  std::optional<RuntimeParam> param = runtime_parameter(callee);
  if (!param) return;
  check_type(s, value, param->ty, kw.value.range(), errors, [&]() {
    using K = error::TypeCheckKind;
    // The context decides how a mismatch is described: as a value collected by `**kwargs`, with
    // that parameter's name, or as an argument for the parameter `runtime`.
    K kind = param->by_kwargs
                 ? K{K::CallKwArgs{std::string("runtime"), param->kwargs_name, param->function}}
                 : K{K::CallArgument{std::string("runtime"), param->function}};
    return error::TypeCheckContext{std::move(kind), std::nullopt, {}};
  });
}

} // namespace

Type call_assert_shape(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                       error::ErrorCollector &errors) {
  const py::TextRange range = call.range;
  // Keywords are handled before the positional arguments are counted. An unexpected one is
  // reported and the loop goes on, so one call can report several problems. Its value is inferred
  // first, which brings out errors inside it.
  for (const py::Keyword &kw : call.arguments.keywords) {
    Type value = expr_infer(s, kw.value, errors);
    if (kw.arg && kw.arg->id.view() == "runtime") {
      check_runtime_keyword(s, callee, kw, value, errors);
      continue;
    }
    // A `**mapping` argument has no name, so the message then ends without one.
    const std::string name = kw.arg ? fmt::format(" `{}`", kw.arg->id.view()) : std::string();
    errors.add(range, ErrorKind::UnexpectedKeyword,
               fmt::format("`{}` got an unexpected keyword argument{}", "assert_shape", name));
  }
  const auto &args = call.arguments.args;
  if (args.size() != 2) {
    // The arguments are inferred for their own errors, although their types are not needed once
    // the count is wrong.
    for (const py::Expr &a : args) expr_infer(s, a, errors);
    return error(s, errors, range, ErrorKind::BadArgumentCount,
                 fmt::format("assert_shape needs 2 positional arguments, got {}", args.size()));
  }
  Type x = expr_infer(s, args[0], errors);
  // The type is forced before its kind is tested, because an unsolved solver variable would match
  // none of the branches below.
  s.solver().force_mut(x);
  std::optional<IntTuple> actual;
  if (x.is_any()) {
    // `Any` counts as a shapeless value, so the assertion holds for whatever shape is written.
    actual = IntTuple::gradual();
  } else if (const auto *sa = x.get_if<TypeKind::ShapedArray>()) {
    actual = sa->shape();
  } else if (const auto *q = x.get_if<TypeKind::Quantified>()) {
    // Variables are tested for a shape bound first. One without such a bound leaves `actual` empty
    // and gets the error below.
    if ((q->kind == QuantifiedKind::TypeVar || q->kind == QuantifiedKind::IntVar) &&
        is_shape_bound(q->restriction)) {
      actual = shape_arg_to_int_tuple(x);
    }
  } else if (const auto *tv = x.get_if<TypeKind::TypeVar>()) {
    if (is_shape_bound(tv->restriction)) actual = shape_arg_to_int_tuple(x);
  } else {
    // Other values are accepted when they read as a shape, such as an `IntTuple` or a tuple of
    // dimensions.
    actual = shape_arg_to_int_tuple(x);
  }
  if (!actual) {
    return error(s, errors, args[0].range(), ErrorKind::BadArgumentType,
                 fmt::format("First argument to `assert_shape` must be an `IntTuple`, got `{}`",
                             display_string(s.solver().for_display(x))));
  }
  std::optional<IntTuple> expected;
  if (const auto *tuple = args[1].dyn<py::ExprTuple>()) {
    std::vector<Type> dims;
    DimensionParse parsed = parse_dimension_list_with_context(
        s, std::span<const py::Expr>(tuple->elts.begin(), tuple->elts.size()),
        TypeFormContext::plain(), errors, 0, false, dims);
    // The dimension parser was given the collector, so no second message is added here.
    if (!parsed.ok()) return Type::any_error();
    // The written dimensions are normalized before the comparison, as `shape_arg_to_int_tuple`
    // does for an `IntTuple`.
    expected = shape_ops::normalize(IntTuple::concrete([&] {
      std::vector<Int> out;
      for (const Type &d : dims) out.push_back(shape_ops::type_to_dim_recover(d));
      return out;
    }()));
  } else {
    // The only question is whether the argument is the bare `IntTuple` class. Errors from this
    // probe are dropped, and anything else gets the single message about the second argument.
    error::ErrorCollector quiet = discarding_collector(s);
    Type value = expr_infer(s, args[1], quiet);
    if (value.is(TypeKind::ClassDef) && Class(value.shared_record<TypeKind::ClassDef>())
                                            .has_known_class(KnownClass::Dimkits_IntTuple)) {
      expected = IntTuple::gradual();
    }
  }
  if (!expected) {
    return error(s, errors, args[1].range(), ErrorKind::BadArgumentType,
                 "Second argument to `assert_shape` must be a tuple of tensor dimensions, or "
                 "`IntTuple`");
  }
  // The comparison works on a copy, so the failure message can still print the shape as it was
  // found. A middle that is a tuple carrier is replaced by the gradual middle, while the known
  // prefix and suffix are still compared.
  IntTuple compared = *actual;
  if (compared.kind() == IntTuple::Kind::Unpacked &&
      shape_ops::is_tuple_carrier_shape_middle(compared.middle())) {
    compared = shape_ops::unpacked(compared.prefix(), shape_ops::gradual_shape_middle(),
                                   compared.suffix());
  }
  const TypeHeap &heap = s.solver().heap();
  // The shapeless shape is consistent with every shape, in both directions; two known shapes
  // must agree dimension by dimension.
  if (!is_consistent(s, heap.mk_int_tuple(std::move(compared)), heap.mk_int_tuple(*expected))) {
    errors.add(range, ErrorKind::AssertType,
               fmt::format("assert_shape({}, {}) failed", format_assert_shape_shape(*actual),
                           format_assert_shape_shape(*expected)));
  }
  // The first argument's type is returned even after a failed assertion, so code that uses the
  // result keeps its type.
  return x;
}

} // namespace torvane::alt
