// `with` statements: the value bound by `as` (the result of `__enter__`, or the awaited result
// of `__aenter__`), the check of the exit method, and whether a manager may swallow
// exceptions (which decides the reachability of the code after the statement).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/call_args.h"
#include "lib/alt/expr/expr_operator_calls.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/types/error_context_fn.h"

#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

// The type an awaitable produces (unknown when unsolved); none when it cannot be awaited.
static std::optional<Type> awaited_type(AnswersSolver &s, const Type &t) {
  std::optional<Type> out = unwrap_awaitable(s, t);
  if (out && out->is(TypeKind::Var)) return Type::any_implicit();
  return out;
}

// `method` of a context manager called with positional arguments of the given types; every
// failure (a missing method, a bad call) is headed "Cannot use `...` as a context manager".
static Type call_manager_method(AnswersSolver &s, const Type &manager, const Name &method,
                                py::TextRange range, std::span<const Type> args,
                                error::ErrorCollector &errors) {
  const ErrorContextFn context = [&] {
    return error::ErrorContext{
        error::ErrorContext::ContextManager{s.solver().for_display(manager)}};
  };
  return call_method_in_context(s, manager, method, range, args, errors, context, "with",
                                /*report_deprecation=*/false);
}

// Each member of a union manager is entered on its own and the results are joined: for `A | B`
// whose enter methods give `int` and `str`, the target gets `int | str`. Because a member is
// passed on alone, a failure names that member and not the whole union.
Type binding_to_type_context_value(AnswersSolver &s, const binding::ContextValueData &d,
                                   error::ErrorCollector &errors) {
  Type manager = s.get_idx(d.context)->ty;
  std::vector<Type> entered;
  for (const Type &m : into_unions(manager)) {
    // A `Never` member is skipped without a call, so it adds neither a type nor an error.
    if (m.is(TypeKind::Never)) continue;
    entered.push_back(context_value(s, m, d.is_async, d.range, errors));
  }
  Type enter = s.solver().unions(std::move(entered), &s.queries());
  if (!d.annotation) return enter;
  AnnotationWithTarget ann = *s.get_idx(*d.annotation);
  // Runs ahead of the early returns below, so a final target is checked even when the annotation
  // gives no type or the entered value is `Any`.
  check_final_reassignment(s, ann, d.range, errors);
  std::optional<Type> declared = annotation_type_for_target(s, ann);
  if (!declared) return enter;
  // An `Any` value takes the declared type without a check, so later reads of the target see the
  // annotation instead of `Any`.
  if (enter.is(TypeKind::Any)) return *declared;
  std::string name(s.bindings().names().text(ann.target.name));
  return check_and_return_type(s, std::move(enter), *declared, d.range, errors, [&] {
    return error::TypeCheckContext{
        error::TypeCheckKind::from_annotation_target(ann.target.to_error_target(name)),
        std::nullopt,
        {}};
  });
}

// Returns what entering gives; the exit method is called here only for its errors and the check of
// its result.
Type context_value(AnswersSolver &s, const Type &manager, IsAsync is_async, py::TextRange range,
                   error::ErrorCollector &errors) {
  const bool async = is_async == IsAsync::Async;
  // Enter and exit report into collectors of their own, so that the exit errors can still be
  // dropped once the outcome of the enter call is known.
  error::ErrorCollector enter_errors = error::ErrorCollector::local_like(errors);
  const Name enter_name(async ? "__aenter__" : "__enter__");
  Type enter = call_manager_method(s, manager, enter_name, range, {}, enter_errors);
  if (async) {
    if (std::optional<Type> awaited = awaited_type(s, enter)) {
      enter = std::move(*awaited);
    } else {
      enter = error(s, enter_errors, range, ErrorKind::NotAsync,
                    fmt::format("Expected `{}` to be async", enter_name));
    }
  }
  error::ErrorCollector exit_errors = error::ErrorCollector::local_like(errors);
  auto [exc_form, none_form] = context_value_exit(s, manager, is_async, range, exit_errors);
  // A value that is no context manager at all is reported once, for its enter method.
  const bool enter_failed = enter_errors.has_hard();
  errors.extend(std::move(enter_errors));
  if (!enter_failed) errors.extend(std::move(exit_errors));
  // Both call forms count: overloads giving `bool` for an exception and `None` for a normal exit
  // join to `bool | None`, which fits the optional `bool` asked for below.
  Type exit_result = s.solver().unions({std::move(exc_form), std::move(none_form)}, &s.queries());
  const Type flag = optional(s.stdlib().plain_type(Stdlib::Row::bool_));
  check_type(s, exit_result, flag, range, errors, [&] {
    return error::TypeCheckContext{error::TypeCheckKind{error::TypeCheckKind::MethodReturn{
                                       manager, async ? "__aexit__" : "__exit__"}},
                                   std::nullopt,
                                   {}};
  });
  return enter;
}

// Python calls the exit method with the exception's type, value and traceback, or with three
// `None`s when the block ends normally. Both calls are tried, and the pair keeps that order; the
// suppression checks below read only the first.
std::pair<Type, Type> context_value_exit(AnswersSolver &s, const Type &manager, IsAsync is_async,
                                         py::TextRange range, error::ErrorCollector &errors) {
  const bool async = is_async == IsAsync::Async;
  const Name exit_name(async ? "__aexit__" : "__exit__");
  const Type base_exception = s.stdlib().plain_type(Stdlib::Row::base_exception);
  const Type exc_args[] = {type_of(base_exception), base_exception,
                           s.stdlib().plain_type(Stdlib::Row::traceback_type)};
  const Type none_args[] = {Type::none(), Type::none(), Type::none()};
  auto call = [&](std::span<const Type> args, std::string_view form) {
    // A fresh collector for each call, so the count below covers this form alone.
    error::ErrorCollector call_errors(s.module(), errors.style());
    Type result = call_manager_method(s, manager, exit_name, range, args, call_errors);
    if (async) {
      // An async manager's result is what awaiting the call gives, so callers compare `bool` or
      // `None` and not the awaitable.
      if (std::optional<Type> awaited = awaited_type(s, result)) {
        result = std::move(*awaited);
      } else {
        result = error(s, call_errors, range, ErrorKind::NotAsync,
                       fmt::format("Expected `{}` to be async", exit_name));
      }
    }
    // Several errors of one call say one thing: the method does not take these arguments.
    if (call_errors.len() < 2) {
      errors.extend(std::move(call_errors));
    } else {
      errors
          .builder(range, ErrorKind::BadContextManager,
                   fmt::format("`{}` must be callable with the argument types {}", exit_name, form))
          .emit();
    }
    return result;
  };
  Type exc_form = call(exc_args, "(type[BaseException], BaseException, TracebackType)");
  Type none_form = call(none_args, "(None, None, None)");
  return {std::move(exc_form), std::move(none_form)};
}

// True just for a result of class `bool` or the literal `True`, taken from the exception form
// because only that call has an exception to swallow.
bool context_manager_suppresses(AnswersSolver &s, const Type &manager, IsAsync is_async) {
  error::ErrorCollector dropped = discarding_collector(s);
  // The empty range is harmless, as the errors reported at it are discarded.
  Type exc_form = context_value_exit(s, manager, is_async, py::TextRange{0, 0}, dropped).first;
  if (const ClassType *c = exc_form.get_if<TypeKind::ClassType>()) {
    return c->cls() == s.stdlib().bool_().cls();
  }
  if (const Literal *lit = exc_form.get_if<TypeKind::Literal>()) {
    // A literal that is not a `bool`, such as `1`, does not count.
    return lit->value.is_bool() && lit->value.as_bool();
  }
  return false;
}

// Not the negation of the check above: for `bool | None` or `Any` both return false, so a caller
// can tell an uncertain manager from one that surely lets exceptions through.
bool context_manager_definitely_does_not_suppress(AnswersSolver &s, const Type &manager,
                                                  IsAsync is_async) {
  error::ErrorCollector dropped = discarding_collector(s);
  Type exc_form = context_value_exit(s, manager, is_async, py::TextRange{0, 0}, dropped).first;
  if (exc_form.is(TypeKind::None)) return true;
  // The `None` type can also arrive as an ordinary class type, which means the same here.
  if (const ClassType *c = exc_form.get_if<TypeKind::ClassType>()) {
    return c->cls() == s.stdlib().none_type().cls();
  }
  if (const Literal *lit = exc_form.get_if<TypeKind::Literal>()) {
    return lit->value.is_bool() && !lit->value.as_bool();
  }
  return false;
}

} // namespace torvane::alt
