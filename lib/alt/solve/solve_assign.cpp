// Binding solving of assignments to names and of the simple bindings: a name's value with or
// without a declared type, expression statements, chained assignment targets, function
// parameters as the body sees them.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/call/callable_infer.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/class/dataclass.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/expr/unwrap.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_params.h"
#include "lib/alt/types/infer_request.h"
#include "lib/alt/types/undecorated_function.h"

#include "types/normalize.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

bool is_any(const Type &t) { return t.is(TypeKind::Any); }

// Looks one level deep: `Any` and `int | Any` count, while `list[Any]` does not, since type
// arguments are never opened.
bool has_any_member(const Type &t) {
  if (is_any(t)) return true;
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (is_any(m)) return true;
    }
  }
  return false;
}

// Value expressions that may stand for a type when assigned to a name at module level.
bool may_be_type_expression(const py::Expr &e) {
  // A syntactic filter, run before the costlier look at the value's type. Calls, numbers, lists
  // and the other kinds fall to the default and can never become an alias. Passing here is not
  // enough by itself: the caller also asks `check_type_form` about the solved type.
  switch (e.kind()) {
  case py::ExprKind::Named:
  case py::ExprKind::StringLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::Attribute:
  case py::ExprKind::Starred:
  case py::ExprKind::Name:
    return true;
  case py::ExprKind::BinOp:
    // Of the binary operators only `|` can build a type, so `int | None` passes and `a + b` does
    // not. The operands are not examined here.
    return e.as<py::ExprBinOp>().op == py::Operator::BitOr;
  case py::ExprKind::Subscript: {
    const py::Expr &base = e.as<py::ExprSubscript>().value;
    // The base decides for the subscript: `List[int]` passes through the name `List`, while
    // `x[0][1]` fails because its base is itself a subscript. A starred base is refused too,
    // although a starred expression standing alone is accepted.
    return base.kind() != py::ExprKind::Subscript && base.kind() != py::ExprKind::Starred &&
           may_be_type_expression(base);
  }
  default:
    return false;
  }
}

} // namespace

// The range of the annotation's expression, when it was written as one.
static std::optional<py::TextRange> annotation_range(const binding::Bindings &b,
                                                     Idx<binding::KeyAnnotation> idx) {
  const binding::BindingAnnotation &ann = b.get(idx);
  // With no expression there is no place in the source to point at. The empty result is passed on
  // to `with_annotation`, so the error contexts are built the same way in both cases.
  if (ann.kind == binding::BindingAnnotation::Kind::SpecialForm || ann.expr == nullptr) {
    return std::nullopt;
  }
  return ann.expr->range();
}

// Returns the annotation only when the name has one, paired with the type the name holds after the
// assignment. The cases are tried in order: a receiver from a chained assignment, then an
// annotation, then a bare value. A receiver therefore wins over an annotation.
std::pair<std::optional<AnnotationWithTarget>, Type>
name_assign_infer(AnswersSolver &s, const binding::NameAssignData &na,
                  error::ErrorCollector &errors) {
  const py::Expr &value = *na.expr;
  std::string_view name = s.bindings().names().text(na.name);
  // A target of a chained assignment takes the shared value when the value fits it.
  if (na.receiver_idx) {
    Type receiver = s.get_idx(*na.receiver_idx)->ty;
    Type inferred = expr_infer_with_hint(s, value, &receiver, errors);
    if (is_assignable_quietly(s, inferred, receiver)) return {std::nullopt, std::move(inferred)};
    // A misfit is not reported at this point; the name simply keeps the receiver's type. With a
    // receiver of type `int` and the value `"a"`, the result is `int`.
    return {std::nullopt, std::move(receiver)};
  }
  if (na.annotation) {
    const auto [style, ann_idx] = *na.annotation;
    // This is a copy because it is moved into the returned pair at the end of the branch.
    AnnotationWithTarget annotation = *s.get_idx(ann_idx);
    std::optional<py::TextRange> ann_range = annotation_range(s.bindings(), ann_idx);
    const std::optional<Type> declared = annotation_type_for_target(s, annotation);
    Type inferred;
    // A specifier call returns a description of the field, not the field's value, so its own type
    // is not compared with the annotation. Only the default or the factory inside the call is.
    if (na.attrs_field_specifier && value.is<py::ExprCall>()) {
      inferred = expr_infer(s, value, errors);
      // The specifier's default (or factory) must fit the annotation, unless a converter
      // takes the value first.
      const py::ExprCall &call = *value.dyn<py::ExprCall>();
      bool converted = call.arguments.find_keyword("converter") != nullptr;
      const auto &classes = s.bindings().metadata().classes;
      // The class index is tested against the table's size before it is used. A class without an
      // entry for this name leaves `converted` as the keyword search set it.
      if (na.attrs_field_specifier->class_def_index.value < classes.size()) {
        if (const binding::ClassFieldProperties *props =
                classes[na.attrs_field_specifier->class_def_index.value].get(na.name);
            props != nullptr && props->attrs_field && props->attrs_field->converter_method) {
          converted = true;
        }
      }
      if (declared && !converted) {
        const py::Expr *dflt = nullptr;
        // The keyword takes precedence. A first positional argument counts as the default only for
        // the `Attrib` kind; for other kinds it is ignored.
        if (const py::Keyword *k = call.arguments.find_keyword("default")) {
          dflt = &k->value;
        } else if (na.attrs_field_specifier->kind == binding::AttrsSpecifierKind::Attrib) {
          dflt = call.arguments.find_positional(0);
        }
        auto context = [&] {
          return error::TypeCheckContext{
              error::TypeCheckKind{error::TypeCheckKind::AnnotatedVariable{std::string(name)}},
              std::nullopt,
              {}}
              .with_annotation(ann_range, "declared type");
        };
        // The whole call, with its arguments, was already inferred into `errors` above. The extra
        // inferences below only need a type, so they use a separate collector to keep the same
        // problem from being reported twice.
        error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
        // An explicit "nothing" default counts as no default. Clearing the pointer lets the
        // `factory` branch below run, which it would not do with a default in place.
        if (dflt != nullptr && is_attrs_nothing(expr_infer(s, *dflt, dropped))) dflt = nullptr;
        if (dflt != nullptr) {
          (void)expr_check(s, *dflt, &*declared, context, errors);
        } else if (const py::Keyword *f = call.arguments.find_keyword("factory")) {
          // A class makes its instances through its constructor; a function or lambda is
          // called as it is. A generic factory's return is left to its call: its type
          // parameters are solved by nothing here.
          Type factory = expr_infer(s, f->value, dropped);
          std::optional<Type> made = constructor_to_callable_distributed(s, factory);
          // Must be computed before `factory` is moved on the next line. It also records which
          // route produced `made`, because the generic test further down applies to plain
          // callables only and not to classes.
          const bool called_as_is = !made && is_toplevel_callable(factory);
          if (called_as_is) made = std::move(factory);
          if (made) {
            std::vector<Type> rets;
            bool generic = false;
            // Every signature adds its return type, and one with type parameters is enough to mark
            // the whole set generic. An overloaded factory returning `int` or `str` is thus
            // checked as `int | str`, which does not fit a declared `int`.
            toplevel_callable_signatures(*made, [&](const Callable &c, const Arc<TParams> *tps) {
              generic = generic || (tps != nullptr && !(*tps)->empty());
              rets.push_back(c.ret);
            });
            if (!rets.empty() && !(called_as_is && generic)) {
              // The error is placed on the factory argument rather than on the whole call, so it
              // points at the part that has to change.
              check_type(s, s.solver().unions(std::move(rets), &s.queries()), *declared,
                         f->value.range(), errors, context);
            }
          }
        }
      }
    } else {
      // The declared type is the value's expected type: a display reports its own misfits
      // (a typed dict's keys, a list's items) against it.
      inferred = expr_check(
          s, value, declared ? &*declared : nullptr,
          [&] {
            return error::TypeCheckContext{
                error::TypeCheckKind{error::TypeCheckKind::AnnotatedVariable{std::string(name)}},
                std::nullopt,
                {}}
                .with_annotation(ann_range, "declared type");
          },
          errors);
    }
    Type chosen;
    // On the declaring statement itself the declared type wins: `x: float = 1` leaves `x` as
    // `float`, not `int`. The inferred type is used when the annotation gives no type, as with a
    // bare `Final`. Attrs fields become an implicit `Any`, except a specifier call whose
    // annotation gives no type, which keeps its inferred type.
    if (style == binding::AnnotationStyle::Direct) {
      if (na.attrs_field_specifier && !value.is<py::ExprCall>()) {
        chosen = Type::any_implicit();
      } else if (declared) {
        chosen = na.attrs_field_specifier ? Type::any_implicit() : *declared;
      } else {
        chosen = std::move(inferred);
      }
    } else if (!declared || !is_any(inferred)) {
      // A name declared earlier holds what it was last assigned, which fits the declaration.
      chosen = std::move(inferred);
    } else if (has_any_member(*declared)) {
      // From here on the inferred value is exactly `Any`. When the declaration itself admits
      // `Any`, there is nothing more precise to fall back on, so `Any` stays.
      chosen = std::move(inferred);
    } else if (na.last_value_or_narrow && !(s.get_idx(*na.last_value_or_narrow)->ty == *declared)) {
      // Compares the name's previous type with the declaration. For `x: int | None` last holding
      // `None`, the two differ, and assigning an `Any` value gives `Any`.
      chosen = std::move(inferred);
    } else {
      // The previous type equals the declaration, or there is none, so an `Any` value does not
      // erase what was declared: `x: int` assigned an `Any` result stays `int`.
      chosen = *declared;
    }
    return {std::move(annotation), std::move(chosen)};
  }
  // In an interface file `...` stands in for a value that is not written out, so the name must not
  // take the type of the ellipsis object.
  if (value.is<py::ExprEllipsisLiteral>() && s.module().path().is_interface()) {
    return {std::nullopt, Type::any_implicit()};
  }
  // A class-body assignment takes the type a base class gives the attribute as its hint (a
  // union's members as candidates).
  std::optional<Type> inherited;
  if (na.class_key) {
    if (const std::optional<Class> cls = s.get_idx(*na.class_key)->value) {
      inherited = get_inherited_type_and_annotation(s, *cls, s.bindings().names().name(na.name)).ty;
    }
  }
  Type inferred;
  if (inherited) {
    std::vector<Type> candidates;
    if (const Union *u = inherited->get_if<TypeKind::Union>()) {
      // An inherited `list[int] | None` becomes two candidates, so a list display can be matched
      // against `list[int]` directly. The hint only steers inference: nothing in this function
      // compares the result with the inherited type.
      candidates.assign(u->members.begin(), u->members.end());
    } else {
      candidates.push_back(*inherited);
    }
    const HintRef hint{candidates, nullptr};
    inferred = expr_infer_with_hint_ref(s, value, &hint, errors);
  } else {
    inferred = expr_infer(s, value, errors);
  }
  // Comes after the inference on purpose: the value's own errors are still reported, and only its
  // type is dropped.
  if (na.attrs_field_specifier) return {std::nullopt, Type::any_implicit()};
  return {std::nullopt, std::move(inferred)};
}

// Gets the type from `name_assign_infer`, then applies the rules that depend on the name and its
// scope. Most of these steps only report and leave the type alone; the implicit alias is the one
// that replaces the result with something else.
Type binding_to_type_name_assign(AnswersSolver &s, const binding::NameAssignData &na,
                                 error::ErrorCollector &errors) {
  auto [annotation, ty] = name_assign_infer(s, na, errors);
  const py::Expr &value = *na.expr;
  const py::TextRange value_range = value.range();
  std::string_view name = s.bindings().names().text(na.name);
  // A declaration, a chained receiver or a class each brings a type from elsewhere, so only a name
  // that depends on its value alone is examined for an unknown type.
  if (!na.annotation && !na.receiver_idx && !na.class_key) {
    report_unknown_type(ty, name, value_range, errors);
  }
  if (!na.is_in_function_scope && !na.class_key &&
      (name == "TYPE_CHECKING" || name == "TYPE_CHECKING_WITH_TORVANE") &&
      !s.module().path().is_interface()) {
    // `TYPE_CHECKING = False` passes; `TYPE_CHECKING = "no"` is reported, since `str` does not fit
    // `bool`. The type is kept either way.
    if (!is_assignable_quietly(s, ty, s.stdlib().plain_type(Stdlib::Row::bool_))) {
      errors
          .builder(value_range, ErrorKind::InvalidTypeCheckingConstant,
                   fmt::format("`{}` must have type `bool` (e.g. `{} = False`), got `{}`", name,
                               name, display_string(s.solver().for_display(ty))))
          .emit();
    }
  }
  // A direct annotation is the declaration itself, whose value a `Final` name may have; only later
  // assignments are checked. `na.annotation` can be dereferenced here because `name_assign_infer`
  // returns an annotation only when it is set.
  if (annotation && na.annotation->first == binding::AnnotationStyle::Forwarded) {
    check_final_reassignment(s, *annotation, value_range, errors);
  }
  // An unannotated module-level assignment of a type form defines an implicit type alias.
  if (!na.annotation && !na.receiver_idx && !na.is_in_function_scope) {
    bool candidate = true;
    if (value.is<py::ExprName>() || value.is<py::ExprAttribute>()) {
      if (const Type *inner = ty.get_if<TypeKind::Type>()) {
        // A name or attribute that merely refers to a special form stays a plain value.
        // Subscripting one is a different expression kind and does not reach this test.
        candidate = !inner->is(TypeKind::SpecialForm);
      }
    }
    // `None` is refused at the top level, so `X = None` remains an ordinary variable, while `X =
    // int | None` can become an alias because union members may be `None`. `ty` is moved from
    // inside this block, which is why the block must return.
    if (candidate && may_be_type_expression(value) && check_type_form(s, ty, false)) {
      const Name alias_name = s.bindings().names().name(na.name);
      TypeAlias alias = as_type_alias(s, alias_name, TypeAliasStyle::LegacyImplicit, std::move(ty),
                                      value, errors);
      binding::TypeAliasParams params;
      params.kind = binding::TypeAliasParams::Kind::Legacy;
      params.legacy = na.legacy_tparams;
      // An implicit alias has no alias key of its own; wrapping reads none.
      return wrap_type_alias(s, std::move(alias), alias_name, params, false,
                             Idx<binding::KeyTypeAlias>::new_(0), value_range, errors);
    }
  }
  if (annotation) wrap_callable_legacy_typevars(s, ty);
  return ty;
}

void check_final_reassignment(AnswersSolver &s, const AnnotationWithTarget &annotation,
                              py::TextRange range, error::ErrorCollector &errors) {
  const auto &qs = annotation.annotation.qualifiers;
  // Names without the `Final` qualifier leave at once, so callers can pass any annotation without
  // testing it first.
  if (std::find(qs.begin(), qs.end(), Qualifier::Final) == qs.end()) return;
  const binding::AnnotationTarget &target = annotation.target;
  // `x: Final[int]` with no value still has to be assigned somewhere, so a later `x = 1` is
  // accepted. After `x: Final = 1`, the same assignment is reported.
  if (target.kind == binding::AnnotationTarget::Kind::Assign && target.without_value) return;
  errors
      .builder(range, ErrorKind::BadAssignment,
               fmt::format("Cannot assign to {} because it is marked final",
                           target.display(s.bindings().names().text(target.name))))
      .emit();
}

// Decides from the solved type whether a value can be read as a type. `none_allowed` exists
// because `None` alone is ambiguous between a value and a type; inside a union it can only be a
// type.
bool check_type_form(AnswersSolver &s, const Type &t, bool none_allowed) {
  switch (t.kind()) {
  case TypeKind::Annotated:
  case TypeKind::TypeVar:
  case TypeKind::ParamSpec:
  case TypeKind::TypeVarTuple:
  case TypeKind::Type:
    return true;
  case TypeKind::TypeAlias: {
    // An alias is judged by what it stands for, with the same `None` rule. One that cannot be
    // looked up is not a type form.
    std::optional<TypeAlias> alias = s.queries().get_type_alias(t.get<TypeKind::TypeAlias>());
    return alias && check_type_form(s, alias->as_value(s.stdlib()), none_allowed);
  }
  case TypeKind::None:
    return none_allowed;
  case TypeKind::Union:
    for (const Type &m : t.get<TypeKind::Union>().members) {
      // One member that is not a type form disqualifies the whole union. `None` is accepted here
      // whatever the caller asked for.
      if (!check_type_form(s, m, true)) return false;
    }
    return true;
  default:
    return false;
  }
}

// Without an annotation this is plain inference. With one, the declared type serves first as a
// hint and then as a check, yet the inferred type is returned even when the check fails, so users
// of the binding see what the expression really gives.
Type binding_to_type_expr(AnswersSolver &s, binding::OptIdx<binding::KeyAnnotation> annotation,
                          const py::Expr &expr, error::ErrorCollector &errors) {
  if (!annotation) return expr_infer(s, expr, errors);
  AnnotationWithTarget ann = *s.get_idx(*annotation);
  check_final_reassignment(s, ann, expr.range(), errors);
  const std::optional<Type> declared = annotation_type_for_target(s, ann);
  Type inferred = expr_infer_with_hint(s, expr, declared ? &*declared : nullptr, errors);
  if (declared) {
    std::string_view name = s.bindings().names().text(ann.target.name);
    check_type(s, inferred, *declared, expr.range(), errors, [&] {
      return error::TypeCheckContext{
          error::TypeCheckKind::from_annotation_target(ann.target.to_error_target(name)),
          std::nullopt,
          {}};
    });
  }
  return inferred;
}

// Returns the expression's type unchanged on every path; everything after the inference only
// decides what to report. The checks run from specific to general, and each statement gets at most
// one of the coroutine and unused-result reports.
Type binding_to_type_stmt_expr(AnswersSolver &s, const py::Expr &expr,
                               std::optional<binding::SpecialExport> special,
                               error::ErrorCollector &errors) {
  using S = binding::SpecialExport;
  // A types-only trace is read by the module report alone, which never asks for the type of a
  // docstring or a `...` body: those skip the trace, which would hold one for every stub body.
  const bool bare_literal =
      expr.kind() == py::ExprKind::StringLiteral || expr.kind() == py::ExprKind::EllipsisLiteral;
  Type ty = bare_literal && s.thread_state().has_types_only_trace_sink()
                ? s.thread_state().without_tracing([&] { return expr_infer(s, expr, errors); })
                : expr_infer(s, expr, errors);
  // The declaration forms only make sense assigned; the unused-result checks still run, but a
  // declaration call is never an unused result.
  bool declaration_call = false;
  if (special) {
    switch (*special) {
    case S::TypeVar:
    case S::IntVar:
      errors
          .builder(expr.range(), ErrorKind::InvalidTypeVar,
                   fmt::format("{} must be assigned to a variable",
                               *special == S::TypeVar ? "TypeVar" : "IntVar"))
          .emit();
      declaration_call = true;
      break;
    case S::ParamSpec:
      errors
          .builder(expr.range(), ErrorKind::InvalidParamSpec,
                   "ParamSpec must be assigned to a variable")
          .emit();
      declaration_call = true;
      break;
    case S::TypeVarTuple:
      errors
          .builder(expr.range(), ErrorKind::InvalidTypeVarTuple,
                   "TypeVarTuple must be assigned to a variable")
          .emit();
      declaration_call = true;
      break;
    case S::AssertType:
      // Leaves before the coroutine check as well. `reveal_type` only sets the flag, so a
      // coroutine it passes through is still reported.
      return ty;
    case S::RevealType:
      declaration_call = true;
      break;
    default:
      break;
    }
  }
  // A class with an `Any` base may be anything, a coroutine or a value meant to be dropped.
  const ClassType *instance = ty.get_if<TypeKind::ClassType>();
  const bool any_base = instance && s.queries().extends_any(*instance);
  // Runs before the test for call expressions, so a discarded `await` that yields another
  // coroutine is caught too. Returning afterwards keeps the general unused-result report from
  // repeating it.
  if (instance && !any_base && is_coroutine(s, ty)) {
    errors
        .builder(expr.range(), ErrorKind::UnusedCoroutine,
                 expr.is<py::ExprAwait>()
                     ? "Result of `await` is itself a coroutine that is silently discarded. "
                       "Either `await` it again or pass it to a consumer, or if the "
                       "`Coroutine[...]` return annotation was a mistake, simplify it to the "
                       "inner type (e.g. `int` instead of `Coroutine[Any, Any, int]`)."
                     : "Result of async function call is unused. Did you forget to `await`?")
        .emit();
    return ty;
  }
  // Only calls can go on to the unused-result report; a bare name or a comparison used as a
  // statement ends here.
  if (declaration_call || !expr.is<py::ExprCall>()) return ty;
  // `reveal_type` and `assert_type` are recognised by name as well as by import.
  if (const py::ExprName *callee = expr.as<py::ExprCall>().func.dyn<py::ExprName>()) {
    if (callee->id.view() == "reveal_type" || callee->id.view() == "assert_type") return ty;
  }
  // These results carry nothing worth keeping. The test is on the whole type, so a call returning
  // `int | None` is still reported.
  if (ty.is(TypeKind::Any) || ty.is(TypeKind::Never) || ty.is(TypeKind::None)) return ty;
  if (any_base) return ty;
  errors
      .report(expr.range(), ErrorKind::UnusedCallResult,
              "Result of call expression is of type `{}` and is not used; assign to "
              "`_` if this is intentional",
              display_string(s.solver().for_display(ty)))
      .emit();
  return ty;
}

// The shared value has its own key, and each target reads that solved type instead of inferring
// the expression again. A target with a declared type is checked against it and returns there; the
// receiver is consulted only when no declared type was found. With neither, the value's type
// passes through.
Type binding_to_type_multi_target_assign(AnswersSolver &s, const binding::MultiTargetAssignData &d,
                                         error::ErrorCollector &errors) {
  Type value = s.get_idx(d.value)->ty;
  if (d.annotation) {
    AnnotationWithTarget ann = *s.get_idx(*d.annotation);
    check_final_reassignment(s, ann, d.range, errors);
    if (const std::optional<Type> declared = annotation_type_for_target(s, ann)) {
      std::optional<py::TextRange> ann_range = annotation_range(s.bindings(), *d.annotation);
      Type out = check_and_return_type(s, std::move(value), *declared, d.range, errors, [&] {
        return error::TypeCheckContext{
            error::TypeCheckKind{error::TypeCheckKind::Assignment{}}, std::nullopt, {}}
            .with_annotation(ann_range, "declared type");
      });
      return out;
    }
  }
  if (d.receiver) return check_against_receiver(s, std::move(value), *d.receiver, d.range, errors);
  return value;
}

// The receiver's type plays the part of a declared type, and the message names the receiver.
// Unlike the receiver branch of `name_assign_infer`, a misfit is handed to `errors` here.
Type check_against_receiver(AnswersSolver &s, Type value,
                            const binding::MultiTargetReceiver &receiver, py::TextRange range,
                            error::ErrorCollector &errors) {
  Type want = s.get_idx(receiver.idx)->ty;
  std::string name(s.bindings().names().text(receiver.name));
  return check_and_return_type(s, std::move(value), want, range, errors, [&] {
    return error::TypeCheckContext{
        error::TypeCheckKind{error::TypeCheckKind::AnnotatedVariable{name}}, std::nullopt, {}};
  });
}

Type binding_to_type_function_parameter(AnswersSolver &s, const binding::FunctionParameterData &d,
                                        py::TextRange, error::ErrorCollector &) {
  // The fallback when neither an annotation nor the owning function supplies a type. It still
  // passes through the switch below, so an unresolved `*args` is seen as `tuple[Any, ...]`.
  Type ty = Type::any_implicit();
  binding::AnnotationTarget::Kind target = d.target.kind;
  if (d.annotated) {
    const AnnotationWithTarget &ann = *s.get_idx(*d.annotation);
    // Returned without the wrapping below, so `annotation_type_for_target` has to give the type as
    // the body sees it. When an annotation has no type, only its target kind is taken over and
    // `ty` stays `Any`.
    if (std::optional<Type> t = annotation_type_for_target(s, ann)) return std::move(*t);
    target = ann.target.kind;
  } else if (d.owner_function) {
    // The function's own analysis gives unannotated parameters their types (defaults,
    // inherited signatures).
    ForceResult<UndecoratedFunction> f = s.get_idx(*d.owner_function);
    // A null result means the function has no type for this name, and the implicit `Any` remains.
    if (const Type *t = f->resolved_param_type(s.bindings().names().name(d.name))) ty = *t;
  }
  // At this point `ty` describes one argument, while the body sees the collection: with `int`,
  // `*args` becomes `tuple[int, ...]` and `**kwargs` becomes `dict[str, int]`. Other parameters
  // are used as they are.
  switch (target) {
  case binding::AnnotationTarget::Kind::ArgsParam:
    return unbounded_tuple(std::move(ty));
  case binding::AnnotationTarget::Kind::KwargsParam:
    return s.stdlib().dict(s.stdlib().plain_type(Stdlib::Row::str), std::move(ty)).to_type();
  default:
    return ty;
  }
}

} // namespace torvane::alt
