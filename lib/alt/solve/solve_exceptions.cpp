// Exceptions: the instance types an `except` clause catches (each caught class checked to
// derive from `BaseException`), the type of the name bound by `except ... as`, and the check
// of the values a `raise` statement raises.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/type_form/type_form_ops.h"

#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// Splits one evaluated `except` expression into its caught class values. `Never` (the element
// of an empty tuple, `tuple()`) catches nothing; a tuple built by concatenation catches its
// known elements and the element of its unbounded middle.
void decompose_except_types(AnswersSolver &s, const Type &t, FunctionRef<void(const Type &)> f) {
  switch (t.kind()) {
  case TypeKind::Never:
    return;
  case TypeKind::ClassType:
    if (std::optional<Tuple> view = s.queries().as_tuple(t.get<TypeKind::ClassType>())) {
      decompose_except_types(s, tuple_type(std::move(*view)), f);
      return;
    }
    f(t);
    return;
  case TypeKind::Union:
    for (const Type &m : t.get<TypeKind::Union>().members) decompose_except_types(s, m, f);
    return;
  case TypeKind::Tuple: {
    const Tuple &tup = t.get<TypeKind::Tuple>();
    // The element of an unbounded part; `Never` there is an empty tuple's.
    auto unbounded = [&](const Type &e) {
      if (!e.is(TypeKind::Never)) f(e);
    };
    if (tup.is_concrete()) {
      for (const Type &e : tup.elements()) f(e);
    } else if (tup.is_unbounded()) {
      unbounded(tup.element());
    } else if (const Tuple *middle = tup.middle().get_if<TypeKind::Tuple>();
               middle != nullptr && middle->is_unbounded()) {
      for (const Type &e : tup.prefix()) f(e);
      unbounded(middle->element());
      for (const Type &e : tup.suffix()) f(e);
    } else {
      f(t);
    }
    return;
  }
  default:
    f(t);
    return;
  }
}

} // namespace

Type binding_to_type_exception_class(AnswersSolver &s, const py::Expr &expr, bool is_star,
                                     error::ErrorCollector &errors) {
  const Type base = s.stdlib().plain_type(Stdlib::Row::base_exception);
  std::optional<Type> group;
  if (is_star) {
    if (std::optional<ClassType> g = s.stdlib().base_exception_group(Type::any_implicit())) {
      group = g->to_type();
    }
  }
  const py::Expr &value = expr.is<py::ExprStarred>() ? expr.as<py::ExprStarred>().value : expr;
  Type ty = expr_infer(s, value, errors);
  const py::TextRange range = expr.range();
  std::vector<Type> caught;
  decompose_except_types(s, ty, [&](const Type &v) {
    // The instance type the class value stands for; a value that denotes no type is reported
    // as such.
    Type t = untype(s, v, range, errors);
    check_type(s, t, base, range, errors, [] {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::ExceptionClass{}}, std::nullopt, {}};
    });
    if (group && !t.is(TypeKind::Any) && is_assignable_quietly(s, t, *group) &&
        (t.is(TypeKind::Never) || !is_assignable_quietly(s, t, Type::never()))) {
      errors
          .builder(range, ErrorKind::InvalidInheritance,
                   "Exception handler annotation in `except*` clause may not extend "
                   "`BaseExceptionGroup`")
          .emit();
    }
    caught.push_back(std::move(t));
  });
  return s.solver().unions(std::move(caught), &s.queries());
}

Type binding_to_type_exception_handler(AnswersSolver &s, const binding::ExceptionHandlerData &d,
                                       error::ErrorCollector &errors) {
  std::vector<Type> caught;
  for (Idx<binding::Key> k : d.classes) caught.push_back(s.get_idx(k)->ty);
  Type u = s.solver().unions(std::move(caught), &s.queries());
  if (!d.is_star) return u;
  if (std::optional<ClassType> g = s.stdlib().exception_group(u)) return g->to_type();
  errors.builder(d.range, ErrorKind::Unsupported, "`except*` is unsupported until Python 3.11")
      .emit();
  return u;
}

void check_is_exception(AnswersSolver &s, const py::Expr &expr, py::TextRange range,
                        bool allow_none, error::ErrorCollector &errors) {
  Type got = expr_infer(s, expr, errors);
  const Type base = s.stdlib().plain_type(Stdlib::Row::base_exception);
  std::vector<Type> allowed{base, type_of(base)};
  if (allow_none) allowed.push_back(Type::none());
  if (is_assignable_quietly(s, got, s.solver().unions(std::move(allowed), &s.queries()))) return;
  errors
      .builder(range, ErrorKind::BadRaise,
               fmt::format("Expression `{}` has type `{}`, expected {}", s.module().code_at(range),
                           display_string(s.solver().for_display(got)),
                           allow_none ? "`BaseException` or `None`" : "`BaseException`"))
      .emit();
}

} // namespace torvane::alt
