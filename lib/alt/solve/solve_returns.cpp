// Returns: the type of each `return` statement (checked against the declared return type),
// what falling off the end of a body returns (with the divergence test of its last
// statements), the return type of a function as a whole, and the check of the implicit
// return against the declaration.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/function/function_solve.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"

#include "types/known_class.h"
#include "types/normalize.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

error::TypeCheckContext return_context(std::optional<py::TextRange> annotation_range) {
  return error::TypeCheckContext{
      error::TypeCheckKind{error::TypeCheckKind::ExplicitFunctionReturn{}}, std::nullopt, {}}
      .with_annotation(annotation_range, "declared return type");
}

} // namespace

// The parts a declared type gives a generator (yield, send, return), or an async generator
// (yield, send); a declared `Never` gives `Never` for each. A declared type that every generator
// fits without fixing its yield type (`object`, a protocol the generator class satisfies
// structurally) constrains none of the parts: each is `Any`.
static std::optional<std::vector<Type>> generator_parts(AnswersSolver &s, const Type &declared,
                                                        bool async) {
  // The caller reads the result by index: 0 is the yield part, 1 the send part and, when `async`
  // is false, 2 the return part. An async generator has no return part, so its vector holds two
  // entries and index 2 must not be read.
  if (declared.is(TypeKind::Never)) return std::vector<Type>(async ? 2 : 3, declared);
  // Tried when the declared type does not decompose. A generator whose parts are all `Any` is
  // tested against it: `object` accepts one and gives `Any` for each part, while `int` does not
  // and gives none, which callers take to mean that this type cannot describe a generator.
  auto unconstrained = [&]() -> std::optional<std::vector<Type>> {
    const Type any = Type::any_implicit();
    Type gen = async ? s.stdlib().async_generator(any, any).to_type()
                     : s.stdlib().generator(any, any, any).to_type();
    if (!is_assignable_quietly(s, gen, declared)) return std::nullopt;
    return std::vector<Type>(async ? 2 : 3, any);
  };
  if (async) {
    std::optional<std::array<Type, 2>> p = decompose_async_generator(s, declared);
    if (!p) return unconstrained();
    return std::vector<Type>(std::make_move_iterator(p->begin()),
                             std::make_move_iterator(p->end()));
  }
  std::optional<std::array<Type, 3>> p = decompose_generator(s, declared);
  if (!p) return unconstrained();
  return std::vector<Type>(std::make_move_iterator(p->begin()), std::make_move_iterator(p->end()));
}

// The cases are tested in a fixed order: unreachable, async generator, generator, type guard, then
// plain function. The async generator test must precede the generator test, because both see
// `is_generator` set and the second would go on to read a return part.
Type binding_to_type_return_explicit(AnswersSolver &s, const binding::ReturnExplicit &r,
                                     error::ErrorCollector &errors) {
  std::optional<Type> declared;
  std::optional<py::TextRange> ann_range;
  if (r.annot) {
    declared = annotation_type(s, *r.annot);
    const binding::BindingAnnotation &ann = s.bindings().get(*r.annot);
    // Without an expression to point at, `ann_range` stays empty while `declared` still takes part
    // in the checks.
    if (ann.kind != binding::BindingAnnotation::Kind::SpecialForm && ann.expr != nullptr) {
      ann_range = ann.expr->range();
    }
  }
  const bool has_annotation = r.annot.has_value();
  // The wanted type is used twice, first as the hint for inference and then as the type the result
  // is checked against. `r.expr` is dereferenced here, so callers test it first.
  auto infer_checked = [&](const Type &want, auto context) {
    Type got = expr_infer_with_hint(s, *r.expr, &want, errors);
    // `NotImplemented` asks the interpreter to try the other operand's method: it is a valid
    // result whatever the declared type.
    if (const ClassType *ct = got.get_if<TypeKind::ClassType>();
        ct && (ct->cls().has_known_class(KnownClass::Builtins_NotImplementedType) ||
               ct->cls().has_known_class(KnownClass::Types_NotImplementedType))) {
      // Only a value whose whole type is this class skips the check. A conditional expression that
      // may give `NotImplemented` or an `int` has a union type and is checked like other values.
      return got;
    }
    return check_and_return_type(s, std::move(got), want, r.expr->range(), errors, context);
  };
  // The expression is still inferred so that errors inside it are reported, but it is not compared
  // with the declaration. The result `Never` adds nothing to a union of return types.
  if (r.is_unreachable) {
    if (r.expr) (void)expr_infer(s, *r.expr, errors);
    return Type::never();
  }
  if (r.is_async && r.is_generator) {
    if (!r.expr) return Type::none();
    (void)expr_infer(s, *r.expr, errors);
    return error(s, errors, r.expr->range(), ErrorKind::BadReturn,
                 "Return statement with value is not allowed in async generator");
  }
  if (r.is_generator) {
    // The value of a `return` in a generator answers to the return part of the declaration, not to
    // the declaration itself. For `Generator[int, str, bool] | None` the first member gives
    // `bool`, the second gives nothing, and the hint is `bool`. If no member fits a generator the
    // hint stays empty and the value goes unchecked here; `validate_implicit_return` reports that
    // declaration.
    std::optional<Type> hint;
    if (declared) {
      std::vector<Type> parts;
      for (const Type &m : into_unions(*declared)) {
        if (auto p = generator_parts(s, m, false)) parts.push_back((*p)[2]);
      }
      if (!parts.empty()) hint = s.solver().unions(std::move(parts), &s.queries());
    }
    if (r.expr) {
      Type got = hint ? infer_checked(*hint, [&] { return return_context(ann_range); })
                      : expr_infer(s, *r.expr, errors);
      // The hint is passed in place of the whole declaration, so a message names the return part.
      // With an annotation but no hint, `check_any_return` reports nothing.
      check_any_return(s, has_annotation, hint, got, r.expr->range(), errors);
      return got;
    }
    // A bare `return` gives `None`, which must fit the return part as well. The result is `None`
    // whether or not the check passes.
    if (hint) {
      check_type(s, Type::none(), *hint, r.range, errors,
                 [&] { return return_context(ann_range); });
    }
    return Type::none();
  }
  // A type guard function returns a `bool` when it runs; the guard in its declaration only tells
  // callers how to narrow. The value is therefore checked against `bool`.
  if (declared && (declared->is(TypeKind::TypeGuard) || declared->is(TypeKind::TypeIs))) {
    const Type want = s.stdlib().plain_type(Stdlib::Row::bool_);
    auto guard_context = [] {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::TypeGuardReturn{}}, std::nullopt, {}};
    };
    if (r.expr) {
      Type got = infer_checked(want, guard_context);
      // `declared` is passed rather than `want`, so that a report about a returned `Any` shows the
      // guard type as declared and not `bool`.
      check_any_return(s, true, declared, got, r.expr->range(), errors);
      return got;
    }
    check_type(s, Type::none(), want, r.range, errors, guard_context);
    return Type::none();
  }
  if (r.expr) {
    Type got = declared ? infer_checked(*declared, [&] { return return_context(ann_range); })
                        : expr_infer(s, *r.expr, errors);
    check_any_return(s, has_annotation, declared, got, r.expr->range(), errors);
    return got;
  }
  if (declared) {
    check_type(s, Type::none(), *declared, r.range, errors,
               [&] { return return_context(ann_range); });
  }
  return Type::none();
}

// Two kinds of report share this function. With a usable declared type, only a value that is
// itself `Any` is reported, since it would slip past the declaration. With neither a declared type
// nor an annotation, the advisory kinds further down describe how much of the value's type is
// unknown.
void check_any_return(AnswersSolver &s, bool has_annotation, const std::optional<Type> &declared,
                      const Type &value, py::TextRange range, error::ErrorCollector &errors) {
  std::optional<Type> d = declared;
  if (d) {
    bool explicit_any_member = false;
    // A declaration that is `Any` as a whole sets only `any_member`, so it returns silently below.
    // `int | Any` with a written `Any` sets both flags and goes on to the advisory reports.
    bool any_member = d->is(TypeKind::Any);
    if (const Union *u = d->get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) {
        if (m.is(TypeKind::Any)) {
          any_member = true;
          explicit_any_member = explicit_any_member || m.any_style() == AnyStyle::Explicit;
        }
      }
    }
    if (explicit_any_member) {
      // A declared `Any` member lets the value be judged as in an unannotated function.
      d.reset();
      // Clearing `d` alone is not enough: the test of `has_annotation` after this block would
      // return before the advisory reports.
      has_annotation = false;
    } else {
      if (any_member) return;
      // `object` accepts every value, so an `Any` returned there hides no mismatch.
      if (const ClassType *c = d->get_if<TypeKind::ClassType>();
          c && c->cls() == s.stdlib().object().cls()) {
        return;
      }
      // Only the outermost type counts: a returned `list[Any]` passes. An `Any` that stems from an
      // error is left out, so that one mistake does not lead to a second report.
      if (!value.is(TypeKind::Any) || value.any_style() == AnyStyle::Error) return;
      const std::string shown = display_string(s.solver().for_display(*d));
      if (value.any_style() == AnyStyle::Explicit) {
        errors
            .report(range, ErrorKind::NoAnyReturnExplicit,
                    "Returning Any from function declared to return \"{}\"", shown)
            .emit();
      } else {
        errors
            .report(range, ErrorKind::NoAnyReturnImplicit,
                    "Returning implicit Any from function declared to return \"{}\"", shown)
            .emit();
      }
      return;
    }
  }
  // Reached with an annotation when it supplied no type to compare with, such as a generator
  // declaration without a return part.
  if (has_annotation) return;
  // Advisory reports: where their kind is not kept nothing is recorded and no type walked.
  if (value.is(TypeKind::Any)) {
    // Each style returns, so the partial test below sees only values that are not `Any`
    // themselves, such as a list whose element type is an implicit `Any`.
    switch (value.any_style()) {
    case AnyStyle::Explicit:
      if (errors.keeps(ErrorKind::ExplicitAnyUse)) {
        errors
            .report(range, ErrorKind::ExplicitAnyUse,
                    "The type of the returned value is an explicit `Any`")
            .emit();
      }
      return;
    case AnyStyle::Implicit:
      if (errors.keeps(ErrorKind::UnknownReturnType)) {
        errors
            .report(
                range, ErrorKind::UnknownReturnType,
                "The type of the returned value is unknown; it is inferred as an implicit `Any`")
            .emit();
      }
      return;
    case AnyStyle::Error:
      if (errors.keeps(ErrorKind::UnknownFromError)) {
        errors
            .report(range, ErrorKind::UnknownFromError,
                    "The type of the returned value is unknown because it comes from an error")
            .emit();
      }
      return;
    }
  }
  if (errors.keeps(ErrorKind::PartiallyUnknownType) && contains_implicit_any(value)) {
    errors
        .report(range, ErrorKind::PartiallyUnknownType,
                "The type of the returned value is partially unknown; it contains an implicit "
                "`Any`")
        .emit();
  }
}

// Gives `Never` when the end of the body cannot be reached and `None` otherwise.
// `binding_to_type_return_type` leaves a `Never` out of the inferred union, and
// `validate_implicit_return` checks the result against the declaration.
Type binding_to_type_return_implicit(AnswersSolver &s, const binding::ReturnImplicit &r) {
  // An interface file declares functions without real bodies, so the end of a body says nothing
  // about what is returned.
  if (s.module().path().is_interface()) return Type::any_implicit();
  if (r.last_exprs) {
    // One group suffices, but every path in it must diverge. With groups {a, b} and {c}, where a
    // can complete and c diverges, the first group fails at a without looking at b, and the second
    // gives `Never`. An empty group counts as diverging.
    for (const binding::List<binding::LastPath> &group : r.last_exprs->span()) {
      bool all = true;
      for (const binding::LastPath &path : group.span()) {
        if (!last_path_diverges(s, path, false)) {
          all = false;
          break;
        }
      }
      if (all) return Type::never();
    }
  }
  return Type::none();
}

// With `strict` false, an inferred `Never` is enough, which suits computing a return type. With
// `strict` true, as `check_gated_suite_reachability` asks, the evidence must also hold up under
// the narrower tests used below, because the answer leads to a report of unreachable code.
bool last_path_diverges(AnswersSolver &s, const binding::LastPath &path, bool strict) {
  for (Idx<binding::Key> guard : path.guards) {
    const binding::Binding &b = s.bindings().get(guard);
    if (b.kind() != binding::BindingKind::BranchEnd) {
      TORVANE_FATAL("internal error: entered unreachable code: a suite end is bound as {}",
                    binding::binding_kind_name(b.kind()));
    }
    const auto &end = b.payload<binding::BranchEndData>();
    // A path that runs through a suite its branch test rules out is never taken, so it cannot
    // reach the end. One such guard settles the path.
    if (suite_dead_by_test(s, end.test, end.runs_when)) return true;
  }
  // Solved only after the guards, so a path already known to be dead does not force the type of
  // its last statement.
  Type t = s.get_idx(path.key)->ty;
  using L = binding::LastStmt::Kind;
  switch (path.last.kind) {
  case L::Expr:
    if (!t.is(TypeKind::Never)) return false;
    return !strict || statement_is_a_diverging_call(s, path.key);
  case L::With:
    // A context manager that swallows exceptions lets control continue after the `with` statement
    // even if its body raises. The lenient form accepts a manager unless it is found to suppress;
    // the strict form needs a definite answer that it does not.
    if (!strict) return !context_manager_suppresses(s, t, path.last.is_async);
    return context_manager_definitely_does_not_suppress(s, t, path.last.is_async);
  case L::Exhaustive:
    return t.is(TypeKind::Never);
  case L::BranchEnd: {
    // The strict form ignores an inferred `Never` for the suite's end and asks again whether the
    // branch test itself rules the suite out.
    if (!strict) return t.is(TypeKind::Never);
    const binding::Binding &b = s.bindings().get(path.key);
    if (b.kind() != binding::BindingKind::BranchEnd) {
      TORVANE_FATAL("internal error: entered unreachable code: a suite end is bound as {}",
                    binding::binding_kind_name(b.kind()));
    }
    const auto &end = b.payload<binding::BranchEndData>();
    return suite_dead_by_test(s, end.test, end.runs_when);
  }
  }
  return false;
}

// Looks at the callee instead of the `Never` type of the whole statement, which could have come
// from an argument, for example. The statement must be a call in itself: `await f()` does not
// qualify.
bool statement_is_a_diverging_call(AnswersSolver &s, Idx<binding::Key> key) {
  const binding::Binding &b = s.bindings().get(key);
  if (b.kind() != binding::BindingKind::StmtExpr) return false;
  const py::Expr &e = *b.expr_value();
  if (!e.is<py::ExprCall>()) return false;
  error::ErrorCollector dropped = discarding_collector(s);
  // Only the callee is inferred again, with tracing off and errors discarded, so this query
  // repeats no reports.
  Type callee = s.thread_state().without_tracing(
      [&] { return expr_infer(s, e.as<py::ExprCall>().func, dropped); });
  if (const FuncMetadata *md = toplevel_func_metadata(callee)) {
    // A body that just raises `NotImplementedError` usually marks a method for subclasses to fill
    // in, so a call to it is not taken as diverging.
    if (md->flags.body_kind == BodyKind::RaiseNotImplementedError) return false;
  }
  // A subclass may override a method, so a `Never` merely inferred from one body is no promise
  // about the call. A plain function with an inferred `Never` still passes.
  if (const BoundMethod *bm = callee.get_if<TypeKind::BoundMethod>()) {
    if (const FuncMetadata *md = toplevel_func_metadata(callee);
        md && md->flags.is_return_inferred) {
      return false;
    }
    (void)bm;
  }
  std::optional<Callable> c = to_callable(callee);
  return c && c->ret.is(TypeKind::Never);
}

Type binding_to_type_return_type(AnswersSolver &s, const binding::ReturnType &r,
                                 error::ErrorCollector &) {
  using K = binding::ReturnTypeKind::Kind;
  auto coroutine = [&](Type t) {
    return s.stdlib().coroutine(Type::any_implicit(), Type::any_implicit(), std::move(t)).to_type();
  };
  Type out;
  switch (r.kind.kind) {
  case K::ShouldTrustAnnotation: {
    Type t = annotation_type(s, *r.kind.annotation).value_or(Type::any_implicit());
    // Calling `async def f() -> int` gives a coroutine whose result is `int`, so the annotation is
    // wrapped. An async generator's annotation already names the object the call gives and stays
    // as it is.
    out = r.is_async && !r.kind.is_generator ? coroutine(std::move(t)) : std::move(t);
    break;
  }
  case K::ShouldReturnAny:
    out =
        r.is_async && !r.kind.is_generator ? coroutine(Type::any_implicit()) : Type::any_implicit();
    break;
  case K::ShouldInferType: {
    // Falling off the end counts as one more `return`. A body that returns an `int` on one path
    // and falls off on another gives `int | None`; one with no `return` that always raises gives
    // `Never`.
    Type implicit = s.get_idx(*r.kind.implicit_return)->ty;
    std::vector<Type> returns;
    for (Idx<binding::Key> k : r.kind.returns) returns.push_back(s.get_idx(k)->ty);
    if (!implicit.is(TypeKind::Never)) returns.push_back(std::move(implicit));
    Type u = s.solver().unions(std::move(returns), &s.queries());
    // Limits the size of an inferred type. A union of three members is kept, one of four becomes
    // an implicit `Any`, and deep class nesting is cut short. Callable types are exempt from both
    // limits.
    if (!is_toplevel_callable(u)) {
      const Union *members = u.get_if<TypeKind::Union>();
      if (members && members->members.size() > 3) {
        u = Type::any_implicit();
      } else {
        u = truncate_class_nesting(u, 3, 3, Type::any_implicit());
      }
    }
    // A `yield` anywhere in the body makes a generator, even one the binder skipped under
    // `if False:`.
    if (!r.kind.is_generator && r.kind.yields.empty() && r.kind.yield_froms.empty()) {
      out = r.is_async ? coroutine(std::move(u)) : std::move(u);
      break;
    }
    std::vector<Type> yielded;
    for (Idx<binding::KeyYield> k : r.kind.yields) yielded.push_back(s.get_idx(k)->yield_ty);
    for (Idx<binding::KeyYieldFrom> k : r.kind.yield_froms) {
      yielded.push_back(s.get_idx(k)->yield_ty);
    }
    Type y = s.solver().unions(std::move(yielded), &s.queries());
    // The send part cannot be inferred from the body and is an implicit `Any`. A generator that
    // yields `int` and returns `str` gets `str` as its third part; an async generator has no such
    // part, so `u` is dropped.
    out = r.is_async
              ? s.stdlib().async_generator(std::move(y), Type::any_implicit()).to_type()
              : s.stdlib().generator(std::move(y), Type::any_implicit(), std::move(u)).to_type();
    break;
  }
  }
  // Replaces whatever was computed above, including a trusted annotation.
  if (r.implicit_dunder_new_self) {
    const NoneIfRecursive<Class> &cls = *s.get_idx(*r.implicit_dunder_new_self);
    if (!cls.value) {
      TORVANE_FATAL("internal error: entered unreachable code: implicit __new__ return type must "
                    "point at a class");
    }
    // A generic class's `Self` is the class over its own type parameters.
    return self_type_of(s, *cls.value);
  }
  return out;
}

// Checks only the end of the body; `return` statements are checked one by one in
// `binding_to_type_return_explicit`. A body that cannot fall off has the implicit type `Never`,
// which fits every declaration, so `def f() -> int` with a body that just raises passes.
void validate_implicit_return(AnswersSolver &s, const binding::ValidateImplicitReturnData &d,
                              py::TextRange range, error::ErrorCollector &errors) {
  Type declared = annotation_type(s, d.annotation).value_or(Type::any_implicit());
  Type implicit = s.get_idx(d.implicit_return)->ty;
  auto context = [&] {
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::ImplicitFunctionReturn{d.has_explicit_return}},
        std::nullopt,
        {}};
  };
  if (d.is_async && d.is_generator) {
    // One union member that can describe an async generator is enough. There is no return part to
    // compare, so the implicit `None` is not checked.
    bool any = false;
    for (const Type &m : into_unions(declared)) any = any || generator_parts(s, m, true);
    if (!any) {
      (void)error(s, errors, range, ErrorKind::BadReturn,
                  "Async generator function should return `AsyncGenerator`");
    }
    return;
  }
  if (d.is_generator) {
    std::vector<Type> returns;
    for (const Type &m : into_unions(declared)) {
      if (auto p = generator_parts(s, m, false)) returns.push_back((*p)[2]);
    }
    // Stops here because the union of no parts would be `Never`, and checking `None` against it
    // would add a second error for the same declaration.
    if (returns.empty()) {
      (void)error(s, errors, range, ErrorKind::BadReturn,
                  "Generator function should return `Generator`");
      return;
    }
    check_type(s, implicit, s.solver().unions(std::move(returns), &s.queries()), range, errors,
               context);
    return;
  }
  check_type(s, implicit, declared, range, errors, context);
}

// Yields.

YieldResult solve_yield(AnswersSolver &s, const binding::BindingYield &b,
                        error::ErrorCollector &errors) {
  using K = binding::BindingYield::Kind;
  // The result pairs the type of the yielded value with the type that the `yield` expression
  // itself has, which is what the caller of the generator sends in.
  const py::ExprYield &e = *b.expr;
  auto value_type = [&](const Type *hint) {
    if (!e.value) return Type::none();
    return expr_infer_with_hint(s, e.value, hint, errors);
  };
  switch (b.kind) {
  case K::Invalid:
    if (e.value) (void)expr_infer(s, e.value, errors);
    (void)error(s, errors, e.range, ErrorKind::InvalidYield,
                "Invalid `yield` outside of a function");
    return YieldResult{Type::any_error(), Type::any_error()};
  case K::Unreachable:
    // The value is inferred for its own errors but not compared with the declaration.
    return YieldResult{value_type(nullptr), Type::any_implicit()};
  case K::Yield:
    break;
  }
  if (b.annotation) {
    if (std::optional<Type> declared = annotation_type(s, *b.annotation)) {
      std::vector<Type> yields;
      std::vector<Type> sends;
      for (const Type &m : into_unions(*declared)) {
        std::optional<std::vector<Type>> p = generator_parts(s, m, false);
        // The generator form is tried first, then the async one. Both layouts have yield at 0 and
        // send at 1, so the indexing below holds for either. Under `Generator[int, str, None]` the
        // yielded value must be an `int`, and the `yield` expression has type `str`.
        if (!p) p = generator_parts(s, m, true);
        if (!p) continue;
        yields.push_back((*p)[0]);
        sends.push_back((*p)[1]);
      }
      if (!yields.empty()) {
        Type y = s.solver().unions(std::move(yields), &s.queries());
        Type send = s.solver().unions(std::move(sends), &s.queries());
        if (e.value) {
          Type got = expr_infer_with_hint(s, e.value, &y, errors);
          got = check_and_return_type(s, std::move(got), y, e.value.range(), errors, [] {
            return error::TypeCheckContext{
                error::TypeCheckKind{error::TypeCheckKind::YieldValue{}}, std::nullopt, {}};
          });
          return YieldResult{std::move(got), std::move(send)};
        }
        // A bare `yield` hands out `None`, so `None` must fit the declared yield type. With no
        // value to point at, the whole expression is the range.
        Type got = check_and_return_type(s, Type::none(), y, e.range, errors, [] {
          return error::TypeCheckContext{
              error::TypeCheckKind{error::TypeCheckKind::BareYield{}}, std::nullopt, {}};
        });
        return YieldResult{std::move(got), std::move(send)};
      }
    }
  }
  // Reached without an annotation, or when no member of it describes a generator;
  // `validate_implicit_return` reports the latter.
  return YieldResult{value_type(nullptr), Type::any_implicit()};
}

YieldFromResult solve_yield_from(AnswersSolver &s, const binding::BindingYieldFrom &b,
                                 error::ErrorCollector &errors) {
  using K = binding::BindingYieldFrom::Kind;
  const py::ExprYieldFrom &e = *b.expr;
  const YieldFromResult all_error{Type::any_error(), Type::any_error(), Type::any_error()};
  if (b.kind == K::Invalid) {
    (void)expr_infer(s, e.value, errors);
    (void)error(s, errors, e.range, ErrorKind::InvalidYield,
                "Invalid `yield from` outside of a function");
    return all_error;
  }
  const bool is_async = b.is_async == IsAsync::Async;
  // Reported without returning, so the delegated value is still inferred and typed.
  if (b.kind == K::YieldFrom && is_async) {
    (void)error(s, errors, e.range, ErrorKind::InvalidYield,
                "Invalid `yield from` in async function");
  }
  Type v = expr_infer(s, e.value, errors);
  // What the delegated value gives: a generator's parts, or an iterable's elements.
  std::optional<YieldFromResult> result;
  // `to_check` is the generator type later compared with the declaration. It can differ from the
  // delegated value's own type, as for a list, which is not a generator.
  Type to_check;
  Var yv = s.solver().fresh_unwrap(s.uniques());
  Var sv = s.solver().fresh_unwrap(s.uniques());
  Var rv = s.solver().fresh_unwrap(s.uniques());
  // Must come before the assignability tests: `Any` and `Never` fit every type, so they would pass
  // without telling anything about the parts.
  if (v.is(TypeKind::Any) || v.is(TypeKind::Never)) {
    result = YieldFromResult{v, v, v};
    to_check = v;
  } else if (is_assignable_quietly(
                 s, v,
                 s.stdlib().generator(Type::var(yv), Type::var(sv), Type::var(rv)).to_type())) {
    // The assignability test above has the side effect of solving the three variables, so they are
    // read only after it succeeds. One left unsolved is read as an implicit `Any`.
    auto read = [&](Var x) {
      Type t = s.solver().expand_unwrap(x);
      return t.is(TypeKind::Var) ? Type::any_implicit() : t;
    };
    result = YieldFromResult{read(yv), read(sv), read(rv)};
    to_check = v;
  } else {
    Var ev = s.solver().fresh_unwrap(s.uniques());
    if (is_assignable_quietly(s, v, s.stdlib().iterable(Type::var(ev)).to_type())) {
      Type t = s.solver().expand_unwrap(ev);
      std::vector<Type> gens;
      // Each element type gets a generator of its own: elements of `int | str` give
      // `Generator[int, None, None] | Generator[str, None, None]`. The send part is `None` because
      // a plain iterator has no `send` method to receive anything else.
      for (const Type &m : into_unions(t)) {
        gens.push_back(s.stdlib().generator(m, Type::none(), Type::none()).to_type());
      }
      to_check = s.solver().unions(std::move(gens), &s.queries());
      result = YieldFromResult{std::move(t), Type::any_implicit(), Type::any_implicit()};
    }
  }
  // Unreachable code gets a type but neither the error for a value that is not iterable nor the
  // check against the declaration.
  if (b.kind == K::Unreachable) return result ? std::move(*result) : all_error;
  if (!result) {
    // In an async function the `yield from` itself has already been reported.
    if (!is_async) {
      (void)error(s, errors, e.range, ErrorKind::InvalidYield,
                  fmt::format("yield from value must be iterable, got `{}`",
                              display_string(s.solver().for_display(v))));
    }
    result = all_error;
    // An error `Any` fits any declaration, so the check below does not report the same expression
    // again.
    to_check = Type::any_error();
  }
  if (b.annotation) {
    if (std::optional<Type> declared = annotation_type(s, *b.annotation)) {
      std::vector<Type> expected;
      for (const Type &m : into_unions(*declared)) {
        if (auto p = generator_parts(s, m, false)) {
          // The return part is left open because the delegate's return value becomes the value of
          // the `yield from` expression, not the return value of the enclosing function.
          expected.push_back(
              s.stdlib().generator((*p)[0], (*p)[1], Type::any_implicit()).to_type());
        }
      }
      if (!expected.empty()) {
        check_type(s, to_check, s.solver().unions(std::move(expected), &s.queries()), e.range,
                   errors, [] {
                     return error::TypeCheckContext{
                         error::TypeCheckKind{error::TypeCheckKind::YieldFrom{}}, std::nullopt, {}};
                   });
      }
    }
  }
  return std::move(*result);
}

} // namespace torvane::alt
