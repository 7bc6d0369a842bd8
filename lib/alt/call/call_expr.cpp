// Call expressions: the callee's type distributed over its union members, each member either
// one of the specially typed calls (`assert_type`, `reveal_type`, `cast`, `len`, `type(x)`, a
// special decorator called as a function) or an ordinary call, and the member results joined.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/argument_cache.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_ops.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/call/special_decorators.h"
#include "lib/alt/class/dataclass_calls.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/narrow/narrowing.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/type_form/type_params.h"
#include "lib/solver/subset.h"
#include "types/callee_kind.h"
#include "types/normalize.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace torvane::alt {

namespace {

bool is_starred(const py::Expr &e) { return e.is<py::ExprStarred>(); }

void report_unexpected_keywords(const py::ExprCall &call, std::string_view fn,
                                error::ErrorCollector &errors) {
  for (const py::Keyword &kw : call.arguments.keywords) {
    // A `**mapping` argument has no name, so the message then ends after the word "argument".
    std::string which = kw.arg ? fmt::format(" `{}`", kw.arg->id.view()) : std::string();
    errors
        .builder(kw.range, ErrorKind::UnexpectedKeyword,
                 fmt::format("`{}` got an unexpected keyword argument{}", fn, which))
        .emit();
  }
}

} // namespace

namespace {

// A type argument may name a legacy type variable that no enclosing scope binds: it is reported
// and erased (a callable becomes generic over it instead), so that no type variable declaration
// leaks into the call's result.
void check_type_argument_scoping(AnswersSolver &s, Type &ty, py::TextRange range,
                                 error::ErrorCollector &errors) {
  // The scoping check runs first because it may edit `ty`; the wrapping step then works on what is
  // left.
  check_legacy_typevar_scoping(s, ty, range, errors);
  wrap_callable_legacy_typevars(s, ty);
}

} // namespace

// Evaluates an argument that is written as a type rather than as a value. Shared by `assert_type`,
// `cast` and `TypeForm`, so all three apply the same scoping rules to type variables.
Type type_of_type_argument(AnswersSolver &s, const py::Expr &e, error::ErrorCollector &errors) {
  Type ty = expr_untype(s, e, TypeFormContext::of(TypeFormContextKind::CallTypeArgument), errors);
  check_type_argument_scoping(s, ty, e.range(), errors);
  return ty;
}

// Yields the inferred type of the first argument whether or not the assertion holds, so the call
// can sit inside a larger expression. With a wrong number of positional arguments nothing is
// inferred and the result is the error `Any`.
Type call_assert_type(AnswersSolver &s, const py::ExprCall &call, error::ErrorCollector &errors) {
  const auto &args = call.arguments.args;
  const py::TextRange range = call.arguments.range;
  Type result = Type::any_error();
  if (args.size() == 2) {
    Type actual = expr_infer(s, args[0], errors);
    // Both sides are forced before the comparison, so that it sees settled types and cannot pin a
    // variable that is still open.
    s.solver().force_mut(actual);
    Type asserted = type_of_type_argument(s, args[1], errors);
    s.solver().force_mut(asserted);
    // An asserted type that came out as the error `Any` is not compared, so a bad type argument
    // does not bring a failed assertion on top.
    if (!(asserted.is(TypeKind::Any) && asserted.any_style() == AnyStyle::Error)) {
      // Truthiness markers are left out of the comparison only. The message and the result use
      // `actual`, which still has them.
      Type compared = without_truthiness_markers(actual);
      Subset subset(s.solver(), TypeOrder(s.queries()));
      if (!subset.is_equivalent(compared, asserted).is_ok()) {
        // A type the user cannot write (an intersection from narrowing, say) that is a subtype
        // of the asserted one gets its own kind, so that it can be silenced apart.
        bool unspellable_subtype = false;
        if (!is_spellable(compared)) {
          // Copies, because materializing edits a type in place and `asserted` is still needed
          // unchanged for the message.
          Type got = compared;
          Type want = asserted;
          materialize_mut(got);
          materialize_mut(want);
          // A fresh Subset keeps this test apart from the equivalence test that has just failed.
          Subset check(s.solver(), TypeOrder(s.queries()));
          unspellable_subtype =
              check
                  .with_active_call_context(CallContext{},
                                            [&] { return check.is_subset_eq(got, want); })
                  .is_ok();
        }
        const std::string shown = fmt::format("{}", s.solver().for_display(actual));
        const std::string wanted = fmt::format("{}", s.solver().for_display(asserted));
        const std::string msg = fmt::format("assert_type({}, {}) failed", shown, wanted);
        if (unspellable_subtype) {
          errors.builder(range, ErrorKind::AssertTypeUnspellableSubtype, msg)
              .with_detail(fmt::format("`{}` is a subtype of `{}`, but they are not equivalent",
                                       shown, wanted))
              .emit();
        } else {
          errors.builder(range, ErrorKind::AssertType, msg).emit();
        }
      }
    }
    // Moved only here, after the last use of `actual` in the messages above.
    result = std::move(actual);
  } else {
    errors
        .builder(range, ErrorKind::BadArgumentCount,
                 fmt::format("assert_type needs 2 positional arguments, got {}", args.size()))
        .emit();
  }
  // Keywords are reported in addition to a count error: `assert_type(x, typ=int)` gets both
  // reports.
  report_unexpected_keywords(call, "assert_type", errors);
  return result;
}

// Matches the arguments to `typ` and `val` by hand and returns the target type. Problems with the
// value are reported but do not change the result; when the target is missing or is not a type,
// the result is the error `Any`.
Type call_typing_cast(AnswersSolver &s, const py::ExprCall &call, error::ErrorCollector &errors) {
  const auto &args = call.arguments.args;
  const py::TextRange range = call.arguments.range;
  const py::Expr *typ = args.size() >= 1 ? &args[0] : nullptr;
  const py::Expr *val = args.size() >= 2 ? &args[1] : nullptr;
  // Surplus positional arguments are counted rather than matched: `cast(int, x, y)` gives extra =
  // 1 and the message says 3.
  size_t extra = args.size() > 2 ? args.size() - 2 : 0;
  for (const py::Keyword &kw : call.arguments.keywords) {
    std::string_view n = kw.arg ? kw.arg->id.view() : std::string_view();
    if (n == "typ" || n == "val") {
      // A reference to the pointer, so the assignment below changes `typ` or `val` itself. When a
      // positional argument already filled the slot, the clash is reported and the keyword's value
      // replaces it.
      const py::Expr *&slot = n == "typ" ? typ : val;
      if (slot != nullptr) {
        errors
            .builder(range, ErrorKind::InvalidArgument,
                     fmt::format("`typing.cast` got multiple values for argument `{}`", n))
            .emit();
      }
      slot = &kw.value;
    } else {
      // Other keywords land here, and so does a `**mapping`, whose name is read as empty.
      ++extra;
    }
  }
  if (extra > 0) {
    errors
        .builder(range, ErrorKind::BadArgumentCount,
                 fmt::format("`typing.cast` expected 2 arguments, got {}", 2 + extra))
        .emit();
  }
  // The error `Any` stands until a target is found, so the failing branches below need only
  // report.
  Type target = Type::any_error();
  if (typ == nullptr) {
    errors
        .builder(range, ErrorKind::MissingArgument, "`typing.cast` missing required argument `typ`")
        .emit();
  } else if (typ->is<py::ExprCall>()) {
    target = type_of_type_argument(s, *typ, errors);
  } else {
    // The target is written as a value that denotes a type (a class, a subscripted form, a
    // string).
    const TypeFormContext ctx = TypeFormContext::of(TypeFormContextKind::CallTypeArgument);
    std::optional<Type> denoted =
        untype_opt_with_context(s, type_form_value(s, *typ, ctx, errors), typ->range(),
                                TypeVarUseContext::ordinary(), errors);
    if (denoted) {
      target = std::move(*denoted);
      check_type_argument_scoping(s, target, typ->range(), errors);
    } else {
      errors
          .builder(range, ErrorKind::BadArgumentType,
                   "First argument to `typing.cast` must be a type")
          .emit();
    }
  }
  if (val == nullptr) {
    errors
        .builder(range, ErrorKind::MissingArgument, "`typing.cast` missing required argument `val`")
        .emit();
    // The target is known even without a value, so later code is still checked against the type
    // the user asked for.
    return target;
  }
  Type v = expr_infer(s, *val, errors);
  // A value of type `Any` is left out, since casting from `Any` is an ordinary way to give a value
  // a type. The test is plain equality, and after a redundant cast the disjointness check is
  // skipped.
  if (!v.is(TypeKind::Any) && v == target) {
    errors
        .report(range, ErrorKind::RedundantCast, "Redundant cast: `{}` is the same type as `{}`", v,
                target)
        .emit();
    return target;
  }
  // A stub writes `cast(T, ...)` for a value it does not spell out.
  const bool stub_placeholder = s.module().path().is_interface() && v.is(TypeKind::ClassType) &&
                                v.get<TypeKind::ClassType>() == s.stdlib().ellipsis_type();
  // Without this exception, `...` used as a placeholder in a stub would be reported as disjoint
  // from most targets. It needs both an interface file and a value of the ellipsis type, so the
  // same cast in a source file is still checked.
  if (!stub_placeholder) {
    SolvingContextQueries cx(s);
    if (::torvane::narrow::Narrowing(cx).is_provably_disjoint(v, target)) {
      errors
          .report(range, ErrorKind::InvalidCast,
                  "Cast from `{}` to `{}` is invalid because the types are disjoint", v, target)
          .emit();
    }
  }
  return target;
}

// Handles one plain positional argument, with at most `stop=None` beside it. No result means that
// another form was used and the caller should make the ordinary call; nothing has been inferred or
// reported by then.
std::optional<Type> call_inspect_unwrap(AnswersSolver &s, const py::ExprCall &call,
                                        error::ErrorCollector &errors) {
  const auto &pos = call.arguments.args;
  if (pos.size() != 1 || is_starred(pos[0])) return std::nullopt;
  for (const py::Keyword &kw : call.arguments.keywords) {
    if (!kw.arg || kw.arg->id.view() != "stop" || !kw.value.is<py::ExprNoneLiteral>()) {
      return std::nullopt;
    }
  }
  Type arg = expr_infer(s, pos[0], errors);
  // A module that rewires `__wrapped__` (through `update_wrapper`, or `wraps(f)(g)`) leaves
  // nothing to follow.
  Type mutated = s.get_idx(s.bindings().functools_wrapper_mutation_idx())->ty;
  // Compared with a definite false: a flag whose truth is unknown counts as a mutation too, and
  // the result is then an explicit `Any`.
  if (as_bool(s, mutated) != std::optional<bool>(false)) return Type::any_explicit();
  // The chain of types being followed, shared by the whole recursion. It starts empty for this
  // call and is empty again when the walk ends.
  std::vector<Type> unwrapping;
  return distribute_over_union(
      s, arg, [&](const Type &m) { return inspect_unwrapped_type(s, m, unwrapping, false); });
}

// Follows `__wrapped__` from type to type and returns the function at the end of the chain. Where
// the chain repeats, grows too long or cannot be read, the answer is an explicit `Any`.
// `unwrapping` holds the types on the current path, not each type seen so far.
Type inspect_unwrapped_type(AnswersSolver &s, const Type &t, std::vector<Type> &unwrapping,
                            bool in_chain) {
  constexpr size_t kMaxDepth = 32;
  // Stops on a type already on the path, or when 32 types are on it. The limit bounds chains that
  // produce a new type at each step and so never repeat.
  if (unwrapping.size() >= kMaxDepth ||
      std::find(unwrapping.begin(), unwrapping.end(), t) != unwrapping.end()) {
    return Type::any_explicit();
  }
  if (const auto *ct = t.get_if<TypeKind::ClassType>()) {
    // The same class with other type arguments also counts as a repeat: `W[int]` leading to
    // `W[str]` stops here, though the two types are not equal.
    for (const Type &u : unwrapping) {
      const auto *uc = u.get_if<TypeKind::ClassType>();
      if (uc != nullptr && uc->cls() == ct->cls()) return Type::any_explicit();
    }
  }
  static const Name kWrapped("__wrapped__");
  unwrapping.push_back(t);
  Type out = Type::any_explicit();
  if (has_static_attr(s, t, kWrapped)) {
    // Errors from reading the attribute go to a probe and are not shown. A hard one means that the
    // attribute has no usable type, and `out` keeps its `Any`.
    error::ErrorCollector dropped = error::ErrorCollector::probe(s.module());
    Type wrapped = type_of_attr_get(s, t, kWrapped, py::TextRange{}, dropped);
    if (!dropped.has_hard()) {
      // Each member of a union is followed on its own, and the results are joined.
      out = distribute_over_union(s, wrapped, [&](const Type &m) {
        return inspect_unwrapped_type(s, m, unwrapping, true);
      });
    }
  } else if (in_chain &&
             (t.is(TypeKind::Function) || t.is(TypeKind::BoundMethod) || t.is(TypeKind::Overload) ||
              (t.is(TypeKind::Forall) &&
               t.get<TypeKind::Forall>().body.kind() == Forallable::Kind::Function))) {
    // Reached only through at least one `__wrapped__`, and only for function-like types. A
    // function passed in directly with no `__wrapped__` gives `Any`, because `in_chain` is false
    // on the first step.
    out = t;
  }
  // Removed again so that the next union member sees only its own ancestors. Otherwise two members
  // that wrap the same function would look like a cycle.
  unwrapping.pop_back();
  return out;
}

Type call_typeform(AnswersSolver &s, const py::ExprCall &call, error::ErrorCollector &errors) {
  const py::TextRange range = call.arguments.range;
  // Keywords are rejected before the positional count is looked at, so a call with both faults
  // gets one report.
  if (!call.arguments.keywords.empty()) {
    errors
        .builder(range, ErrorKind::UnexpectedKeyword,
                 "`TypeForm` does not accept keyword arguments")
        .emit();
    return Type::any_error();
  }
  const auto &args = call.arguments.args;
  if (args.size() != 1) {
    errors
        .builder(range, ErrorKind::BadArgumentCount,
                 fmt::format("`TypeForm` expected 1 positional argument, got {}", args.size()))
        .emit();
    return Type::any_error();
  }
  if (!has_valid_annotation_syntax(s, args[0], errors)) {
    // The result is still a `TypeForm`, with the error `Any` inside, so the call keeps its outer
    // type after a syntax report.
    return Type::make<TypeKind::TypeForm>(Type::any_error());
  }
  return Type::make<TypeKind::TypeForm>(type_of_type_argument(s, args[0], errors));
}

// Checks the second argument of a three-argument `type()` call. It only reports: the caller makes
// the ordinary call afterwards, and that gives the result.
void check_dynamic_type_bases(AnswersSolver &s, const py::Expr &bases,
                              error::ErrorCollector &errors) {
  const auto *tuple = bases.dyn<py::ExprTuple>();
  if (tuple == nullptr) {
    errors
        .report(bases.range(), ErrorKind::UnsupportedDynamicBase,
                "Base classes in `type()` calls must be a tuple literal of statically known "
                "classes")
        .emit();
    return;
  }
  for (const py::Expr &e : tuple->elts) {
    if (is_starred(e)) {
      errors
          .report(e.range(), ErrorKind::UnsupportedDynamicBase,
                  "Base classes in `type()` calls cannot use unpacking")
          .emit();
      continue;
    }
    // Errors of the base expression are dropped here because the ordinary call infers the same
    // argument and reports them; keeping both would show them twice.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    Type t = expr_infer(s, e, dropped);
    // `Any` and `type[Any]` pass along with class objects, so a base whose type is unknown is not
    // reported.
    const bool known = t.is(TypeKind::ClassDef) || t.is(TypeKind::Any) ||
                       (t.is(TypeKind::Type) && t.wrapped().is(TypeKind::Any));
    if (!known) {
      errors
          .report(e.range(), ErrorKind::UnsupportedDynamicBase,
                  "Base class `{}` in `type()` call is not a statically known class",
                  s.solver().for_display(t))
          .emit();
    }
  }
}

// Expects two or three arguments, none of them unpacked, which its caller has checked. The
// ordinary call is made first so that its errors are reported, and its result is the fallback when
// the attribute cannot be read.
Type call_getattr(AnswersSolver &s, const Type &member, std::span<const CallArg> args,
                  const Name &attr, py::TextRange attr_range, py::TextRange callee_range,
                  py::TextRange range, error::ErrorCollector &errors) {
  SolvingContextQueries cx(s);
  Type obj = args[0].value().infer(cx, errors);
  std::optional<Type> dflt;
  if (args.size() == 3) dflt = args[2].value().infer(cx, errors);
  Type name_lit = Lit::str(std::string(attr.view())).to_explicit_type();
  // The arguments are passed on as types already inferred, so the ordinary call does not evaluate
  // the expressions again and repeat their errors.
  std::vector<CallArg> typed;
  typed.push_back(CallArg::arg(CallValue::of_type(obj, args[0].range())));
  typed.push_back(CallArg::arg(CallValue::of_type(name_lit, attr_range)));
  if (dflt) typed.push_back(CallArg::arg(CallValue::of_type(*dflt, args[2].range())));
  Type ordinary =
      freeform_call_infer(s, member, callee_range, range, typed, {}, std::nullopt, errors).second;
  // The precise lookup is made only for instances of a class; modules, class objects and unions
  // keep the ordinary result.
  if (!obj.is(TypeKind::ClassType)) return ordinary;
  error::ErrorCollector dropped = error::ErrorCollector::probe(errors.module());
  Type found = type_of_attr_get(s, obj, attr, attr_range, dropped);
  // A failed lookup is not an error here, since the name may exist only at run time. The ordinary
  // result is used instead.
  if (dropped.has_hard() || (found.is(TypeKind::Any) && found.any_style() == AnyStyle::Error)) {
    return ordinary;
  }
  // The default is joined in even though the attribute was found: `getattr(x, "n", None)` with `n:
  // int` gives `int | None`.
  if (dflt) return s.solver().unions({std::move(found), *dflt}, &s.queries());
  return found;
}

// Builds the `enumerate` type from the element types of the iterable, without going through the
// declared constructor. `start` may be null; when present it is checked against `int` but has no
// effect on the result.
Type call_enumerate(AnswersSolver &s, const py::Expr &iterable, const py::Expr *start,
                    error::ErrorCollector &errors) {
  if (start != nullptr) {
    Type st = expr_infer(s, *start, errors);
    check_type(s, st, s.stdlib().int_().to_type(), start->range(), errors, [&]() {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::CallArgument{std::string("start"), {}}},
          std::nullopt,
          {}};
    });
  }
  Type it = expr_infer(s, iterable, errors);
  std::vector<Type> elts;
  // Iteration may give several results, for instance for a union or a tuple. Their element types
  // go into one list, so a tuple of an `int` and a `str` yields `int | str`.
  for (IterationResult &r : iterate(s, it, iterable.range(), errors)) {
    switch (r.kind) {
    case IterationResult::Kind::Fixed:
      for (Type &t : r.fixed) elts.push_back(std::move(t));
      break;
    case IterationResult::Kind::Unpacked:
      for (Type &t : r.prefix) elts.push_back(std::move(t));
      elts.push_back(std::move(r.middle));
      for (Type &t : r.suffix) elts.push_back(std::move(t));
      break;
    case IterationResult::Kind::Element:
      elts.push_back(std::move(r.middle));
      break;
    }
  }
  // No element types at all, as for an empty tuple, means that the loop body gets no value, hence
  // `Never`.
  Type elt = elts.empty() ? Type::never() : s.solver().unions(std::move(elts), &s.queries());
  return s.stdlib().enumerate(std::move(elt)).to_type();
}

// Matches the arguments to `iterable` and `start` before anything is inferred. A call that does
// not fit returns none with nothing reported, so the caller can make the ordinary call without
// duplicate errors.
std::optional<Type> try_enumerate(AnswersSolver &s, const py::ExprCall &call,
                                  error::ErrorCollector &errors) {
  const auto &pos = call.arguments.args;
  if (pos.size() > 2) return std::nullopt;
  for (const py::Expr &p : pos) {
    if (is_starred(p)) return std::nullopt;
  }
  const py::Expr *iterable = pos.size() >= 1 ? &pos[0] : nullptr;
  const py::Expr *start = pos.size() >= 2 ? &pos[1] : nullptr;
  for (const py::Keyword &kw : call.arguments.keywords) {
    if (!kw.arg) return std::nullopt;
    std::string_view n = kw.arg->id.view();
    const py::Expr **slot = n == "start" ? &start : n == "iterable" ? &iterable : nullptr;
    // An unknown keyword, or one whose slot is already filled as in `enumerate(xs, iterable=ys)`,
    // is left to the ordinary call, which reports it.
    if (slot == nullptr || *slot != nullptr) return std::nullopt;
    *slot = &kw.value;
  }
  if (iterable == nullptr) return std::nullopt;
  return call_enumerate(s, *iterable, start, errors);
}

// `functools.wraps(f)(g)` is `g` marked as wrapping `f`, as the decorator form makes it.
static std::optional<Type> try_wraps_applied(AnswersSolver &s, const Type &member,
                                             std::span<const CallArg> args,
                                             std::span<const CallKeyword> keywords,
                                             error::ErrorCollector &errors) {
  // Only the object returned by `wraps(f)` qualifies, and only when it is called with a single
  // plain argument. Other shapes go on to the ordinary call.
  const auto *kw = member.get_if<TypeKind::KwCall>();
  if (kw == nullptr || kw->func_metadata.kind.kind() != FunctionKind::Kind::FunctoolsWraps ||
      !keywords.empty() || args.size() != 1 || args[0].is_star()) {
    return std::nullopt;
  }
  const Type *wrapped = kw->keywords.get("__wrapped__");
  if (wrapped == nullptr) return std::nullopt;
  SolvingContextQueries cx(s);
  // Errors are held back until the argument has taken the mark. If it cannot, they are dropped
  // along with this attempt, and the ordinary call infers the argument again.
  error::ErrorCollector fresh = error::ErrorCollector::local_like(errors);
  Type arg = args[0].value().infer(cx, fresh);
  if (!set_wrapped(arg, *wrapped)) return std::nullopt;
  errors.extend(std::move(fresh));
  return arg;
}

namespace {

// `len(x)`: the `__len__` result when it is narrower than `int` (a literal length), else the
// ordinary call's result.
Type call_len(AnswersSolver &s, std::span<const CallArg> args, py::TextRange range,
              FunctionRef<Type()> ordinary, error::ErrorCollector &errors) {
  // Made first and in every case, so that a bad argument to `len` is reported whether or not
  // `__len__` later gives a better type.
  Type result = ordinary();
  // The `__len__` call is the checker's own and records nothing: it would stand at the
  // argument list of `len(x)` in place of `len` itself, and the editor would show
  // `__len__(self: ...)` as the signature called there.
  std::optional<Type> len = s.thread_state().without_tracing([&] {
    SolvingContextQueries cx(s);
    // The argument has already been inferred by the ordinary call, so errors from this second pass
    // are dropped.
    error::ErrorCollector scratch = error::ErrorCollector::local_like(errors);
    Type arg = args[0].value().infer(cx, scratch);
    error::ErrorCollector dropped = error::ErrorCollector::local_like(errors);
    static const Name kLen("__len__");
    return call_magic_dunder_method(s, arg, kLen, range, {}, dropped);
  });
  if (len) {
    // Two relations, one per direction, so that nothing recorded by the first test can affect the
    // second.
    Subset a(s.solver(), TypeOrder(s.queries()));
    Subset b(s.solver(), TypeOrder(s.queries()));
    const Type int_t = s.stdlib().int_().to_type();
    // The `__len__` type must be strictly narrower than `int`. `Literal[3]` is a subtype of `int`
    // but not the reverse, so it is returned. For a plain `int` both directions hold, and the
    // ordinary result stays.
    if (a.is_subset_eq(*len, int_t).is_ok() && !b.is_subset_eq(int_t, *len).is_ok()) {
      return *len;
    }
  }
  return result;
}

// `getattr(x, "name")` with a name that is not mangled: the attribute's type (the ordinary
// call when an argument is unpacked or the count is off); none for another second argument.
std::optional<Type> call_getattr_of_literal_name(AnswersSolver &s, const py::ExprCall &call,
                                                 const Type &member, std::span<const CallArg> args,
                                                 py::TextRange callee_range,
                                                 FunctionRef<Type()> ordinary,
                                                 error::ErrorCollector &errors) {
  const auto &pos = call.arguments.args;
  // The caller guarantees at least two positional expressions, so reading the second is within
  // bounds.
  const auto *lit = pos[1].dyn<py::ExprStringLiteral>();
  if (lit == nullptr) return std::nullopt;
  std::string_view n = lit->joined;
  // Python mangles a private name inside a class body, but not in a string passed to `getattr`, so
  // such names are left alone. `__x` counts as mangled; `__x__` does not, having at least four
  // characters and closing underscores.
  const bool mangled =
      n.size() >= 2 && n.substr(0, 2) == "__" && !(n.size() >= 4 && n.substr(n.size() - 2) == "__");
  if (mangled) return std::nullopt;
  bool plain = args.size() == 2 || args.size() == 3;
  for (const CallArg &a : args) plain = plain && !a.is_star();
  // An unpacked argument, or more than three, cannot be matched to object, name and default by
  // position, so the ordinary call handles it.
  if (!plain) return ordinary();
  return call_getattr(s, member, args, Name(n), pos[1].range(), callee_range, call.arguments.range,
                      errors);
}

} // namespace

namespace {

// The checker's own calls and the library calls with rules of their own, picked by what the
// callee function is; none when the call is an ordinary one.
std::optional<Type> call_special_function(AnswersSolver &s, const py::ExprCall &call,
                                          const FunctionKind &fk, const Type &member,
                                          const Type *hint, std::span<const CallArg> args,
                                          std::span<const CallKeyword> keywords,
                                          py::TextRange callee_range, FunctionRef<Type()> ordinary,
                                          error::ErrorCollector &errors) {
  const py::TextRange range = call.arguments.range;
  const auto &pos = call.arguments.args;
  const bool no_keywords = call.arguments.keywords.empty();
  // No result from a case means that the caller goes on with its later rules. The cases that
  // return a value directly own the whole call, including its argument errors.
  switch (fk.kind()) {
  case FunctionKind::Kind::AssertType:
    return call_assert_type(s, call, errors);
  case FunctionKind::Kind::AssertShape:
    return call_assert_shape(s, call, member, errors);
  case FunctionKind::Kind::RevealType:
    return reveal_type_call(s, call, errors).ty;
  case FunctionKind::Kind::Cast:
    return call_typing_cast(s, call, errors);
  case FunctionKind::Kind::InspectUnwrap:
    return call_inspect_unwrap(s, call, errors);
  case FunctionKind::Kind::IsInstance:
  case FunctionKind::Kind::IsSubclass:
    // Only the exact form of two plain positional arguments gets the special handling. Keywords,
    // unpacking or a wrong count fall to the ordinary call, which can report them.
    if (no_keywords && pos.size() == 2 && !is_starred(pos[0]) && !is_starred(pos[1])) {
      return call_isinstance_or_issubclass(s, pos[0], pos[1],
                                           fk.kind() == FunctionKind::Kind::IsSubclass, fk, errors);
    }
    return std::nullopt;
  case FunctionKind::Kind::Len:
    if (pos.size() == 1 && !is_starred(pos[0]) && no_keywords) {
      return call_len(s, args, range, ordinary, errors);
    }
    return std::nullopt;
  case FunctionKind::Kind::DataclassReplace:
  case FunctionKind::Kind::CopyReplace:
  case FunctionKind::Kind::AttrsEvolve:
  case FunctionKind::Kind::AttrsAssoc:
    return call_replace_function(s, member, fk.kind(), args, keywords, callee_range, range, hint,
                                 errors);
  case FunctionKind::Kind::AttrsFields:
  case FunctionKind::Kind::AttrsFieldsDict:
    return call_attrs_fields(s, fk.function_name().view(), member, args, keywords, callee_range,
                             range, hint, errors);
  case FunctionKind::Kind::SqlAlchemyMappedColumn:
    return call_sqlalchemy_mapped_column(s, call, member, args, keywords, callee_range, range, hint,
                                         errors);
  // Ordinary functions that have no kind of their own are recognized by their qualified name, so a
  // user's function called `getattr` in another module is not affected.
  case FunctionKind::Kind::Def: {
    const FuncDefId *id = fk.def_id();
    if (id != nullptr && id->has_toplevel_qname("builtins", "getattr") && no_keywords &&
        pos.size() >= 2) {
      if (std::optional<Type> t =
              call_getattr_of_literal_name(s, call, member, args, callee_range, ordinary, errors)) {
        return t;
      }
    }
    // Covers an `enumerate` that is declared as a function. The class form is matched in
    // call_callee_member; both use try_enumerate.
    if (id != nullptr && id->has_toplevel_qname("builtins", "enumerate")) {
      return try_enumerate(s, call, errors);
    }
    return std::nullopt;
  }
  default:
    return std::nullopt;
  }
}

} // namespace

namespace {

// A special decorator called as a function (`staticmethod(f)`, ...) on one argument: the
// argument with the decorator's flag recorded on its function; none when it has no function.
std::optional<Type> call_special_decorator_on_function(AnswersSolver &s, const Type &member,
                                                       std::span<const CallArg> args,
                                                       error::ErrorCollector &errors) {
  Decorator as_decorator{member, std::nullopt};
  // The callee is wrapped as if it stood in decorator position, so that the call form and the `@`
  // form are recognized by the same rules.
  std::optional<SpecialDecorator> special = get_special_decorator(as_decorator);
  if (!special) return std::nullopt;
  SolvingContextQueries cx(s);
  error::ErrorCollector fresh = error::ErrorCollector::attempt_like(errors);
  Type arg = args[0].value().infer(cx, fresh);
  // Points into `arg`, the local result, so setting the flag marks the returned type and must
  // happen before it is returned.
  FuncMetadata *md = toplevel_func_metadata_mut(arg);
  if (md == nullptr || !set_flag_from_special_decorator(md->flags, *special)) return std::nullopt;
  // Errors are kept only when the decorator applied. On the earlier exits they are dropped,
  // because the ordinary call infers the argument anew.
  errors.extend(std::move(fresh));
  return arg;
}

// A singledispatch function accepts any type in its dispatch position: its first positional
// parameter, unless generic, is widened to `Any`.
Type single_dispatch_widened(const Type &member) {
  // Works on a copy, so the function's declared type is unchanged outside this call.
  Type widened = member;
  transform_toplevel_callable_signatures(widened, [](Callable &c, Arc<TParams> &) {
    if (c.params.kind() != Params::Kind::List) return;
    // Looks for the first positional parameter and stops there, skipping parameters of other
    // kinds. `(x: int, y: str)` becomes `(x: Any, y: str)`.
    for (Param &p : c.params.param_list_mut().items_mut()) {
      if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos &&
          p.kind() != Param::Kind::Varargs) {
        continue;
      }
      bool generic = false;
      for_each_quantified(p.ty(), [&](const Quantified &) { generic = true; });
      // A generic parameter keeps its type, since replacing it would cut the link between the
      // argument and the type variable in the return type.
      if (!generic) p.ty_mut() = Type::any_implicit();
      break;
    }
  });
  return widened;
}

} // namespace

// The call of a callee whose type is `member`: the checker's own and library calls with rules
// of their own first (by the callee function's kind, then by its class or decorator), else the
// ordinary call.
Type call_callee_member(AnswersSolver &s, const py::ExprCall &call, const Type *hint,
                        std::span<const CallArg> args, std::span<const CallKeyword> keywords,
                        const Type &member, error::ErrorCollector &errors) {
  const py::TextRange range = call.arguments.range;
  const py::Expr *callee_expr = &call.func;
  while (const auto *named = callee_expr->dyn<py::ExprNamed>()) callee_expr = &named->value;
  const py::TextRange callee_range = callee_expr->range();
  const auto &pos = call.arguments.args;
  const bool no_keywords = call.arguments.keywords.empty();
  std::optional<CalleeKind> kind = callee_kind(member);
  SolvingContextQueries cx(s);
  // The expected type as its alternatives: a union is offered member by member.
  std::vector<Type> hint_alternatives;
  // Kept in a local that outlives the lambdas below, because the hint passed on refers to this
  // list. Without a hint it stays empty, and the call is made with none.
  if (hint != nullptr) hint_alternatives = into_unions(*hint);
  // A deprecated function picked by `a or b` or `a if c else b` was already reported where its
  // name is used; the call does not report it again.
  const bool chosen_by_expression =
      (callee_expr->is<py::ExprBoolOp>() || callee_expr->is<py::ExprIf>()) &&
      function_deprecation(member) != nullptr && property_metadata(member) == nullptr;
  auto call_as = [&](const Type &callee, bool report_deprecation) {
    std::optional<torvane::HintRef> h;
    if (!hint_alternatives.empty()) h = torvane::HintRef(hint_alternatives);
    return freeform_call_infer(s, callee, callee_range, range, args, keywords, h, errors,
                               report_deprecation)
        .second;
  };
  // The fallback shared by the rules below. It is a lambda, so the ordinary call runs only when a
  // rule asks for it, and its errors are not reported otherwise.
  auto ordinary = [&]() { return call_as(member, !chosen_by_expression); };
  if (const auto *ct = member.get_if<TypeKind::ClassType>()) {
    std::string_view n = ct->cls().name().view();
    std::string_view m = ct->cls().module_name().as_str();
    // The class has been declared under two names in two modules, so both pairs are tested. A
    // general "not callable" report would miss the likely mistake, the similarly named exception.
    if ((n == "_NotImplementedType" && m == "builtins") ||
        (n == "NotImplementedType" && m == "types")) {
      errors
          .builder(call.func.range(), ErrorKind::NotCallable,
                   "`NotImplemented` is not callable. Did you mean `NotImplementedError`?")
          .emit();
      return Type::any_error();
    }
  }
  // A pydantic `model_validate` input is checked, then the call goes on as usual.
  check_pydantic_model_validate_call(s, call, member, errors);
  // The callee's function kind is tried before its class and before the library rules. When the
  // kind has no rule for this form of call, control continues below.
  if (kind && kind->kind() == CalleeKind::Kind::Function) {
    if (std::optional<Type> t =
            call_special_function(s, call, kind->function_kind(), member, hint, args, keywords,
                                  callee_range, ordinary, errors)) {
      return *t;
    }
  }
  if (const auto *cd = member.get_if<TypeKind::ClassDef>();
      cd != nullptr && cd->known_class == KnownClass::Builtins_enumerate) {
    if (std::optional<Type> t = try_enumerate(s, call, errors)) return *t;
  }
  if (!kind && member.is(TypeKind::Type) && member.wrapped().is(TypeKind::SpecialForm) &&
      member.wrapped().special_form_value() == SpecialForm::TypeForm) {
    return call_typeform(s, call, errors);
  }
  // An unresolved name has the error `Any` as its type. Matching these two by their spelling lets
  // them work as debugging aids in a module that did not import them.
  if (!kind && member.is(TypeKind::Any) && member.any_style() == AnyStyle::Error) {
    if (const auto *n = call.func.dyn<py::ExprName>()) {
      if (n->id.view() == "assert_type") return call_assert_type(s, call, errors);
      if (n->id.view() == "reveal_type") return reveal_type_call(s, call, errors).ty;
    }
  }
  if (const auto *cd = member.get_if<TypeKind::ClassDef>()) {
    // Told by its identity, not through the standard-class table: the classes that table
    // holds are solved before it exists, and their modules call classes too.
    const bool is_type = cd->known_class == KnownClass::Builtins_type;
    if (is_type && no_keywords && pos.size() == 1) {
      // The class object of the value's type (a class object's is its metaclass instance).
      return runtime_type_of(s, expr_infer(s, pos[0], errors));
    }
    // The bases are checked for their own faults, but the result still comes from the ordinary
    // call.
    if (is_type && pos.size() == 3) {
      check_dynamic_type_bases(s, pos[1], errors);
      return ordinary();
    }
    // `functools.partial` needs the arguments themselves to work out which parameters remain, so
    // it is handled before the generic class call.
    if (cd->known_class == KnownClass::Functools_partial) {
      return call_functools_partial(s, member, args, keywords, call.func.range(), range, errors);
    }
  }
  if (std::optional<Type> t = library_member_call(s, member, args, keywords, pos.size(),
                                                  no_keywords, callee_range, ordinary, errors)) {
    return *t;
  }
  // The decorator rule reads the first argument alone, so it applies only when there is exactly
  // one and it is not unpacked.
  if (no_keywords && args.size() == 1 && !args[0].is_star()) {
    if (std::optional<Type> t = call_special_decorator_on_function(s, member, args, errors)) {
      return *t;
    }
  }
  if (std::optional<Type> t = try_wraps_applied(s, member, args, keywords, errors)) return *t;
  // Class instances are excluded, so the widening is applied to function-shaped callees only.
  if (single_dispatch_callable_class(member) != nullptr && !member.is(TypeKind::ClassType)) {
    return call_as(single_dispatch_widened(member), true);
  }
  // Reached when no rule above applied. Each rule that declined has kept its trial errors to
  // itself, so this call reports the arguments' errors once.
  return ordinary();
}

// Infers a whole call expression. The callee's type is expanded and split into members, each
// member is called with the same argument lists, and the results are joined. `hint` is the
// expected type of the call and may be null.
Type expr_call_infer(AnswersSolver &s, const py::ExprCall &call, const Type &callee,
                     const Type *hint, error::ErrorCollector &errors) {
  if (std::optional<Type> t = library_call_in_place(s, call, callee, errors)) return *t;
  if (const auto *cd = callee.get_if<TypeKind::ClassDef>();
      cd != nullptr && cd->known_class == KnownClass::Builtins_super) {
    // The type of `super()` depends on the enclosing class and method, so it is looked up under
    // the range of this call instead of being computed from the arguments. With no recorded
    // binding the result is an implicit `Any`.
    std::optional<Idx<binding::Key>> idx =
        s.bindings().key_to_idx_hashed_opt(Hashed<const binding::Key &>(
            binding::Key::range_key(binding::KeyKind::SuperInstance, call.range)));
    return idx ? s.get_idx(*idx)->ty : Type::any_implicit();
  }
  // A copy, because expanding edits the type in place and `callee` belongs to the caller.
  Type expanded = callee;
  s.solver().expand_mut(expanded);
  // Captured before the arguments are inferred and handed to library_call_after once the result is
  // known, so the two must stay on either side of the call.
  LibraryCallCapture library = library_call_before(s, call, expanded, errors);
  SolvingContextQueries cx(s);
  // Most calls pass a few arguments: their lists stay inline.
  boost::container::small_vector<CallArg, 4> args;
  boost::container::small_vector<CallKeyword, 2> keywords;
  args.reserve(call.arguments.args.size());
  keywords.reserve(call.arguments.keywords.size());
  for (const py::Expr &a : call.arguments.args) args.push_back(CallArg::from_expr(a));
  for (const py::Keyword &k : call.arguments.keywords) {
    keywords.push_back(CallKeyword::from_keyword(k));
  }
  CallWithTypes typed;
  // Lives until the function returns. The cached arguments made below refer to caches obtained
  // from it, so it must not be narrowed to the branch that fills them.
  AnswersSolver::ArgumentCacheScope scope(s);
  if (expanded.is_union()) {
    // Union members share one inference of each argument.
    std::vector<CallArg> typed_args =
        typed.vec_call_arg(std::span<const CallArg>(args.data(), args.size()), cx, errors);
    std::vector<CallKeyword> typed_keywords = typed.vec_call_keyword(
        std::span<const CallKeyword>(keywords.data(), keywords.size()), cx, errors);
    args.assign(std::make_move_iterator(typed_args.begin()),
                std::make_move_iterator(typed_args.end()));
    keywords.assign(std::make_move_iterator(typed_keywords.begin()),
                    std::make_move_iterator(typed_keywords.end()));
  } else {
    // An argument that is itself a call is inferred through its cache, once per hint however
    // many attempts of this call (with and without the contextual type, one per overload or
    // constructor step) and inferences of this call ask for it.
    auto cacheable = [](const CallValue &v) {
      // Only plain call expressions are worth caching, as nested calls are where repeated
      // inference multiplies. With two attempts per level, three nested calls would infer the
      // innermost one eight times.
      return v.kind() == CallValue::Kind::Plain && v.expr() && v.expr()->is<py::ExprCall>() &&
             !contains_argument_bindings(*v.expr());
    };
    for (CallArg &a : args) {
      if (!cacheable(a.value())) continue;
      CallValue c = CallValue::cached(*a.value().expr(), scope.cache_for(*a.value().expr()));
      // The wrapper is rebuilt around the cached value, so a starred argument has to be made
      // starred again or its unpacking would be lost.
      a = a.is_star() ? CallArg::star(c, a.range()) : CallArg::arg(c);
    }
    for (CallKeyword &k : keywords) {
      if (cacheable(k.value))
        k.value = CallValue::cached(*k.value.expr(), scope.cache_for(*k.value.expr()));
    }
  }
  // The views are taken only after the lists are final, since assigning to a list may move its
  // storage and leave an earlier view dangling.
  const std::span<const CallArg> arg_list(args.data(), args.size());
  const std::span<const CallKeyword> keyword_list(keywords.data(), keywords.size());
  // Most callees are a single member: its result is returned as it is, with no list to join.
  std::optional<Type> first;
  std::vector<Type> results;
  auto add = [&](Type r) {
    if (first) {
      results.push_back(std::move(r));
    } else {
      first = std::move(r);
    }
  };
  // Members already called. Without it, a union that holds the same callee twice, perhaps behind a
  // variable, would report its errors twice.
  std::vector<Type> called;
  // Walks the callee's members, calling each one once.
  auto walk = [&](auto &self, const Type &t, bool in_union) -> void {
    if (const auto *u = t.get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) self(self, m, true);
      return;
    }
    // `type[A | B]` is called as `type[A]` and then `type[B]`, since each class has its own
    // constructor.
    if (t.is(TypeKind::Type) && t.wrapped().is_union()) {
      for (const Type &m : t.wrapped().get<TypeKind::Union>().members) {
        add(call_callee_member(s, call, hint, arg_list, keyword_list, type_of(m), errors));
      }
      return;
    }
    // A callee that cannot exist adds no result. If the others add none either, the call as a
    // whole is `Never`.
    if (t.is_never()) return;
    if (t.is(TypeKind::Var)) {
      const Var v = t.var_value();
      // The guard stops a variable whose solution contains itself. When the variable is already
      // being followed there is no guard, and control falls through to call it as it is.
      if (std::optional<Recurser::Guard> guard = s.solver().recurse(v, s.recurser())) {
        self(self, s.solver().force_var(v), in_union);
        return;
      }
    }
    // The comparison is needed only inside a union; a single callee skips the list entirely.
    if (in_union) {
      for (const Type &c : called) {
        if (c == t) return;
      }
      called.push_back(t);
    }
    add(call_callee_member(s, call, hint, arg_list, keyword_list, t, errors));
  };
  walk(walk, expanded, false);
  if (!first) return Type::never();
  Type joined = std::move(*first);
  if (!results.empty()) {
    // The first result goes back to the front, so the union is built in the order of the callee's
    // members.
    results.insert(results.begin(), std::move(joined));
    joined = s.solver().unions(std::move(results), &s.queries());
  }
  // A type guard has a meaning only where the call is used as a condition. As a value, the call
  // returns a plain `bool`.
  if (joined.is(TypeKind::TypeGuard) || joined.is(TypeKind::TypeIs)) {
    return s.stdlib().bool_().to_type();
  }
  return library_call_after(s, std::move(library), std::move(joined));
}

AnswersSolver::ArgumentCacheScope::ArgumentCacheScope(AnswersSolver &s)
    : s_(s), outer_(s.argument_caches_),
      standalone_(s.thread_state().lambda_frames().frame_count() > 0) {
  // Only the outermost scope registers itself with the solver. Scopes opened by nested calls find
  // it in `outer_` and share its caches. While a lambda frame is active a scope stays standalone
  // and keeps its caches to itself.
  if (outer_ == nullptr && !standalone_) s_.argument_caches_ = this;
}

AnswersSolver::ArgumentCacheScope::~ArgumentCacheScope() {
  // The condition mirrors the constructor's, so only the scope that registered itself is removed.
  // Restoring null is right because that scope found null on entry.
  if (outer_ == nullptr && !standalone_) s_.argument_caches_ = nullptr;
}

ArgumentCache &AnswersSolver::ArgumentCacheScope::cache_for(const py::Expr &e) {
  // The outermost scope of the calculation holds every nested call's caches.
  ArgumentCacheScope &owner = outer_ != nullptr && !standalone_ ? *outer_ : *this;
  // Keyed by the address of the expression node, so two calls that look alike do not share a
  // cache, and the syntax tree must stay in place while the scope is alive.
  std::unique_ptr<ArgumentCache> &slot = owner.caches_[&e];
  // Allocated separately, so the returned reference stays valid when further entries are added.
  if (!slot) slot = std::make_unique<ArgumentCache>();
  return *slot;
}

} // namespace torvane::alt
