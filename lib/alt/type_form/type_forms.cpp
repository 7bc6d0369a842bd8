// Type forms: the solve steps of annotations, type aliases and legacy type parameters, the
// type-level bindings of the main family, and annotations with their qualifiers.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "lib/alt/type_form/type_params.h"
#include "types/display.h"
#include "types/known_class.h"
#include "types/special_form.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace torvane::alt {

// Turns annotation, type alias and legacy type parameter bindings into answers, and gives the
// type-level bindings their values. Each `solve_key` overload is picked by its key type and hands
// straight to one solve function. For annotations the path runs from the binding's target to a
// type-form context, then through a recursive reader that peels qualifiers off the expression and
// converts what is left, and last through the checks that need the enclosing class or the target.
// `solve_type_form_binding` later asks for those answers by index, so a binding's value depends on
// its annotation having been solved through the solver. Problems go to the collector passed along,
// while inferences made just to look at a value use a throwaway one.
AnswerOf<binding::KeyAnnotation> solve_key(AnswersSolver &s, Idx<binding::KeyAnnotation>,
                                           const binding::BindingAnnotation &b, py::TextRange,
                                           error::ErrorCollector &errors) {
  return solve_annotation(s, b, errors);
}

AnswerOf<binding::KeyTypeAlias> solve_key(AnswersSolver &s, Idx<binding::KeyTypeAlias>,
                                          const binding::BindingTypeAlias &b, py::TextRange,
                                          error::ErrorCollector &errors) {
  return solve_type_alias(s, b, errors);
}

// The error collector is left unnamed because `solve_legacy_tparam` takes the range instead.
// Complaints about scoping or shadowing of the parameter are made later, where
// `solve_type_form_binding` handles `PossibleLegacyTParam`.
AnswerOf<binding::KeyLegacyTypeParam> solve_key(AnswersSolver &s, Idx<binding::KeyLegacyTypeParam>,
                                                const binding::BindingLegacyTypeParam &b,
                                                py::TextRange range, error::ErrorCollector &) {
  return solve_legacy_tparam(s, b, range);
}

// Looks for both the declared forms (`TypeVar`, `ParamSpec`, `TypeVarTuple`) and `Quantified`, so
// the answer does not depend on whether a variable has been bound to a scope yet. `Self` is not
// counted. The `ClassVar` check below relies on this.
bool mentions_type_variable(const Type &t) {
  return any(t, [](const Type &x) {
    return x.is(TypeKind::TypeVar) || x.is(TypeKind::ParamSpec) || x.is(TypeKind::TypeVarTuple) ||
           x.is(TypeKind::Quantified);
  });
}

namespace {

// The context chosen here decides which qualifiers `expr_qualifier` accepts, so a new target kind
// needs a deliberate choice. `x: ClassVar[int]` passes for a class member but is reported for a
// parameter.
TypeFormContext context_of_target(const binding::AnnotationTarget &target) {
  using T = binding::AnnotationTarget::Kind;
  switch (target.kind) {
  case T::Param:
    return TypeFormContext::of(TypeFormContextKind::ParameterAnnotation);
  case T::ArgsParam:
    return TypeFormContext::of(TypeFormContextKind::VarArgsAnnotation);
  case T::KwargsParam:
    return TypeFormContext::of(TypeFormContextKind::KwArgsAnnotation);
  case T::Return:
    return TypeFormContext::of(TypeFormContextKind::ReturnAnnotation);
  case T::Assign:
    // This is the one target whose context also carries whether a value was assigned. The check
    // for a bare `Final` reads the context's flag.
    return TypeFormContext::variable_annotation(target.without_value);
  // Attribute assignments and class members share a context, so the same qualifiers are accepted
  // on both.
  case T::AttrAssign:
  case T::ClassMember:
    return TypeFormContext::of(TypeFormContextKind::MemberAnnotation);
  }
  return TypeFormContext::plain();
}

// Finds the unresolved special form, not a `SelfType` that already names its class. After
// `solve_annotation` has substituted, this returns false for the forms it replaced.
bool contains_self_special_form(const Type &t) {
  return any(t, [](const Type &x) {
    return x.is(TypeKind::SpecialForm) && x.special_form_value() == SpecialForm::SelfType;
  });
}

// The tensor-shape package's `ProxyMethod`, as a class object or an instance.
bool mentions_proxy_method(const Type &t) {
  return any(t, [](const Type &x) {
    if (const ClassType *ct = x.get_if<TypeKind::ClassType>()) {
      return ct->cls().has_known_class(KnownClass::Dimkits_ProxyMethod);
    }
    const ClassDef *cd = x.get_if<TypeKind::ClassDef>();
    return cd != nullptr && cd->known_class == KnownClass::Dimkits_ProxyMethod;
  });
}

// Whether a name or attribute inside the annotation's subscripts and tuples names `ProxyMethod`.
bool names_proxy_method(AnswersSolver &s, const py::Expr &e, error::ErrorCollector &dropped) {
  if (e.is<py::ExprName>() || e.is<py::ExprAttribute>()) {
    return mentions_proxy_method(expr_infer(s, e, dropped));
  }
  // Both sides of the subscript are searched, so the name is found as the thing subscripted and as
  // an argument. Other expression kinds, such as a string or a union, end the search with false.
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    return names_proxy_method(s, sub->value, dropped) || names_proxy_method(s, sub->slice, dropped);
  }
  if (const auto *tuple = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &elt : tuple->elts) {
      if (names_proxy_method(s, elt, dropped)) return true;
    }
  }
  return false;
}

bool contains_error_any(const Type &t) {
  return any(t, [](const Type &x) { return x.is_any() && x.any_style() == AnyStyle::Error; });
}

// Qualifiers are kept as a plain list in source order from the outside in, so this is a linear
// search and the position does not matter.
bool has_qualifier(const Annotation &a, Qualifier q) {
  return std::find(a.qualifiers.begin(), a.qualifiers.end(), q) != a.qualifiers.end();
}

// The callee of a `TypeVar(...)`-style declaration is inferred like any call's callee, so its
// type is in the traces the reports read; the declaration's own checks report what is wrong
// with the call, so errors of this inference are dropped.
void record_declaration_callee(AnswersSolver &s, const py::ExprCall &call) {
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  (void)expr_infer(s, call.func, dropped);
}

// An explicit `Any` written where the method an `@override` method overrides has one is what
// the base dictates: that annotation's `explicit-any` reports are dropped. Only a parameter or
// return annotation of such a method is held apart for this, and only while the reports are
// kept at all.
Annotation annotate_expr_of_method(AnswersSolver &s, const binding::BindingAnnotation &b,
                                   const TypeFormContext &ctx, error::ErrorCollector &errors) {
  using TK = binding::AnnotationTarget::Kind;
  const TK kind = b.target.kind;
  // These four kinds are the parts of a signature. A variable or member annotation is never held
  // back, since it has no overridden method's slot to compare with.
  const bool slot =
      kind == TK::Param || kind == TK::ArgsParam || kind == TK::KwargsParam || kind == TK::Return;
  // Without a function, an enclosing class and a collector that keeps `explicit-any`, there is
  // nothing to drop, so the errors go straight through and no second collector is made.
  if (!slot || !b.func || !b.class_key || !errors.keeps(ErrorKind::ExplicitAny)) {
    return expr_annotation(s, *b.expr, ctx, errors);
  }
  // The reports are held so that some can be removed before they reach `errors`. Whatever remains
  // must be appended below on every path, or other annotation errors would be lost.
  error::ErrorCollector held = error::ErrorCollector::local_like(errors);
  Annotation a = expr_annotation(s, *b.expr, ctx, held);
  std::vector<error::Error> items = held.take_errors();
  const auto explicit_any = [](const error::Error &e) {
    return e.error_kind() == ErrorKind::ExplicitAny;
  };
  // The whole annotation must be an explicit `Any`. For `x: Any` the report can be dropped, while
  // for `x: list[Any]` the type is a list and its report stays. The base method is looked up last,
  // so that work is done just when a report is there to drop.
  if (a.ty && a.ty->is_any() && a.ty->any_style() == AnyStyle::Explicit &&
      std::any_of(items.begin(), items.end(), explicit_any) && override_base_dictates_any(s, b)) {
    std::erase_if(items, explicit_any);
  }
  errors.append_if(items, [] { return true; });
  return a;
}

} // namespace

// Converts the written type into the type the name has inside the function. No annotated type
// gives `nullopt`, which tells the caller to take the type from elsewhere. Only the two variadic
// parameter kinds change the type.
std::optional<Type> annotation_type_for_target(AnswersSolver &s, const AnnotationWithTarget &a) {
  if (!a.annotation.ty) return std::nullopt;
  const Type &t = *a.annotation.ty;
  switch (a.target.kind) {
  case binding::AnnotationTarget::Kind::ArgsParam:
    // An `Args` type already describes the whole positional pack, so wrapping it in a tuple would
    // add a level that is not there.
    if (t.is(TypeKind::Args)) return t;
    // `*args: *tuple[int, str]` gives `tuple[int, str]` itself. When the unpacked type is not a
    // tuple, as in `*args: *Ts`, it becomes the middle of a tuple with an empty prefix and suffix.
    if (t.is(TypeKind::Unpack)) {
      const Type &inner = t.wrapped();
      if (inner.is(TypeKind::Tuple)) return inner;
      return tuple_type(Tuple::unpacked({}, inner, {}));
    }
    // A plain annotation describes one argument: `*args: int` makes `args` a `tuple[int, ...]`.
    return unbounded_tuple(t);
  case binding::AnnotationTarget::Kind::KwargsParam:
    // The keyword side mirrors the positional one. A `Kwargs` type is kept, `**kwargs: Unpack[TD]`
    // makes the name a `TD`, and `**kwargs: int` makes it a `dict[str, int]`.
    if (t.is(TypeKind::Kwargs)) return t;
    if (t.is(TypeKind::Unpack)) return t.wrapped();
    return s.stdlib().dict(s.stdlib().str().to_type(), t).to_type();
  default:
    return t;
  }
}

namespace {
// A types-only trace is read by the module report alone, whose walk skips the annotations of
// parameters, returns and annotated assignments: theirs are not kept. A class member's may
// stand in a call (a functional named tuple's field types), which the walk reads.
bool skips_types_only_trace(AnswersSolver &s, const binding::AnnotationTarget &target) {
  using K = binding::AnnotationTarget::Kind;
  switch (target.kind) {
  case K::Param:
  case K::ArgsParam:
  case K::KwargsParam:
  case K::Return:
  case K::Assign:
  case K::AttrAssign:
    // With any other trace sink the annotation is traced as usual. This must stay in step with
    // what the module report's walk skips: a kind listed here that the walk did read would have no
    // trace to find.
    return s.thread_state().has_types_only_trace_sink();
  case K::ClassMember:
    return false;
  }
  return false;
}
} // namespace

// The order of the steps matters. The expression is converted first, then `Self` is replaced, and
// the scoping and placement checks run on the replaced type. The type may be absent throughout (a
// bare qualifier), so each later step tests for it.
AnnotationWithTarget solve_annotation(AnswersSolver &s, const binding::BindingAnnotation &b,
                                      error::ErrorCollector &errors) {
  using K = binding::BindingAnnotation::Kind;
  switch (b.kind) {
  case K::SpecialForm:
    // No expression is read here: the binding already names the special form, so the type is built
    // from it and there is nothing to report.
    return AnnotationWithTarget{b.target, Annotation{{}, special_form_to_type(b.special_form)}};
  case K::DocstringParam: {
    // Docstring text is not code the user annotated, so its errors stay in this local collector
    // and never reach `errors`. They still count: a hard error means the text was not a usable
    // type, and the parameter is then left with an empty annotation instead of an error type.
    error::ErrorCollector hidden(s.module(), error::ErrorStyle::Delayed);
    Annotation a = expr_annotation(
        s, *b.expr, TypeFormContext::of(TypeFormContextKind::ParameterAnnotation), hidden);
    binding::AnnotationTarget target{b.param_name, binding::AnnotationTarget::Kind::Param, false};
    if (hidden.has_hard()) return AnnotationWithTarget{target, Annotation{}};
    return AnnotationWithTarget{target, std::move(a)};
  }
  case K::AnnotateExpr:
    break;
  }
  const TypeFormContext ctx = context_of_target(b.target);
  auto annotate = [&] { return annotate_expr_of_method(s, b, ctx, errors); };
  // Tracing is turned off for the conversion alone. The checks further down run with tracing as it
  // was.
  Annotation a =
      skips_types_only_trace(s, b.target) ? s.thread_state().without_tracing(annotate) : annotate();
  if (a.ty && b.class_key) {
    // The class answer can be empty when its solving is recursive. `Self` then stays in the type
    // and is turned into an error type by the second pass below.
    ForceResult<NoneIfRecursive<Class>> cls = s.get_idx(*b.class_key);
    if (cls->value && contains_self_special_form(*a.ty)) {
      const Class &c = *cls->value;
      Arc<TParams> tparams = class_tparams(s, c);
      // `Self` stands for the class applied to its own type parameters. In `class C(Generic[T])`
      // the arguments are just `T`, so `Self` becomes the self type of `C[T]`. The arguments are
      // built in the order of `tparams`, as the two are paired by position.
      std::vector<Type> args;
      args.reserve(tparams->size());
      for (const Quantified &q : *tparams) args.push_back(q.to_type());
      Type self =
          Type::make<TypeKind::SelfType>(ClassType(c, TArgs::make(tparams, std::move(args))));
      // A type that is itself the special form is replaced outright. For one nested inside, as in
      // `list[Self]`, the substitution rewrites the type in place. The pass below makes the same
      // split.
      if (a.ty->is(TypeKind::SpecialForm)) {
        a.ty = std::move(self);
      } else {
        subst_self_special_form_mut(*a.ty, self);
      }
    }
  }
  if (a.ty && contains_self_special_form(*a.ty)) {
    // `Self` with no enclosing class was reported where it was converted.
    if (a.ty->is(TypeKind::SpecialForm)) {
      a.ty = Type::any_error();
    } else {
      subst_self_special_form_mut(*a.ty, Type::any_error());
    }
  }
  if (a.ty) check_legacy_typevar_scoping(s, *a.ty, b.expr->range(), errors);
  // A proxy method stands only directly as a class member; the annotation is kept.
  if (a.ty && b.target.kind != binding::AnnotationTarget::Kind::ClassMember) {
    const py::Expr &e = *b.expr;
    bool misplaced = false;
    // Just these expression kinds are judged. The converted type is asked first because it is
    // already at hand.
    if (e.is<py::ExprName>() || e.is<py::ExprAttribute>() || e.is<py::ExprSubscript>() ||
        e.is<py::ExprTuple>()) {
      misplaced = mentions_proxy_method(*a.ty);
      // A form that could not be converted is judged by its value.
      if (!misplaced && contains_error_any(*a.ty)) {
        // Conversion replaces a form it rejects with an error `Any`, which hides the name that was
        // written. Inferring the parts of the expression brings it back. The errors are dropped
        // because the conversion has already had its chance to report them.
        error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
        misplaced = names_proxy_method(s, e, dropped);
      }
    }
    if (misplaced) {
      errors
          .builder(e.range(), ErrorKind::InvalidAnnotation,
                   "`ProxyMethod` is only valid as a direct class member annotation")
          .emit();
    }
  }
  return AnnotationWithTarget{b.target, std::move(a)};
}

namespace {

// `outer` is the shape comment of the annotation around `expr` when `expr` is the argument of
// a qualifier: a comment names a type, so it goes to the type inside the qualifiers. A comment
// bound to `expr` itself takes its place.
Annotation expr_annotation_with_comment(AnswersSolver &s, const py::Expr &expr,
                                        const TypeFormContext &ctx, error::ErrorCollector &errors,
                                        const binding::BoundShapeComment *outer) {
  // A call written where a shape-function call may stand (a return annotation) goes on to the
  // type-level call reader, which reports the plain call message for any other callee.
  const bool shape_call = expr.is<py::ExprCall>() && ctx.allows_type_level_dsl_call();
  // A failed syntax check has already reported the problem, so an error type is returned and no
  // further conversion adds a second message. The function calls itself on a qualifier's argument,
  // so this check also covers that argument: in `Final[3]` the `3` is refused here.
  if (!shape_call && !has_valid_annotation_syntax(s, expr, errors)) {
    return Annotation{{}, Type::any_error()};
  }
  const binding::BoundShapeComment *own = s.bindings().bound_shape_comments().get(expr.range());
  const binding::BoundShapeComment *comment = own != nullptr ? own : outer;
  if (std::optional<Qualifier> q = expr_qualifier(s, expr, ctx, errors)) {
    // A bare qualifier has no type for the comment to shape.
    if (comment != nullptr) {
      errors.add(comment->comment, ErrorKind::InvalidAnnotation,
                 "A shape comment requires a type inside its annotation qualifier");
    }
    // `ClassVar` and `TypeAlias` may stand bare anywhere this point is reached. A bare `Final` is
    // refused just in a variable context whose flag is set. Other qualifiers, such as `Required`,
    // always need an argument.
    const bool bare_ok =
        *q == Qualifier::ClassVar || *q == Qualifier::TypeAlias ||
        (*q == Qualifier::Final && !(ctx.is(TypeFormContextKind::VariableAnnotation) && ctx.flag));
    if (!bare_ok) {
      errors
          .builder(expr.range(), ErrorKind::InvalidAnnotation,
                   fmt::format("Expected a type argument for `{}`", qualifier_name(*q)))
          .emit();
    }
    // The type is absent, not an error type, so that a user of the annotation can infer it. For
    // `x: Final = 3` the `AnnotatedType` case below falls back to the inner binding.
    return Annotation{{*q}, std::nullopt};
  }
  if (const auto *sub = expr.dyn<py::ExprSubscript>()) {
    std::span<const py::Expr> args;
    const auto *tuple = sub->slice.dyn<py::ExprTuple>();
    if (tuple != nullptr) {
      args = std::span<const py::Expr>(tuple->elts.begin(), tuple->elts.size());
    } else {
      // A slice that is not a tuple counts as one argument, so `Final[int]` has one and
      // `Annotated[int, "m"]` has two. The span points into the syntax tree, so nothing is copied.
      args = std::span<const py::Expr>(&sub->slice, 1);
    }
    std::optional<Qualifier> q;
    // An empty tuple slice, as in `X[()]`, leaves no first argument to recurse into. The qualifier
    // is not read then, and the expression goes on to be converted as an ordinary type.
    if (!args.empty()) q = expr_qualifier(s, sub->value, ctx, errors);
    if (q && *q == Qualifier::Annotated) {
      if (args.size() == 1) {
        errors
            .builder(sub->range, ErrorKind::InvalidAnnotation,
                     "`Annotated` needs at least one piece of metadata in addition to the type")
            .emit();
      }
      // The first argument is read as an annotation, so qualifiers may sit inside `Annotated`. The
      // rest is metadata: it is inferred as ordinary values, whose errors are reported and whose
      // types are thrown away. This holds even after the complaint about missing metadata.
      Annotation inner = expr_annotation_with_comment(s, args[0], ctx, errors, comment);
      for (size_t i = 1; i < args.size(); ++i) (void)expr_infer(s, args[i], errors);
      inner.qualifiers.insert(inner.qualifiers.begin(), Qualifier::Annotated);
      return inner;
    }
    if (q) {
      // A wrong count is reported, but the first argument is still used, so the name keeps a type
      // and later uses do not fail in turn.
      if (args.size() != 1) {
        errors
            .builder(sub->range, ErrorKind::InvalidAnnotation,
                     fmt::format("Expected 1 type argument for `{}`, got {}", qualifier_name(*q),
                                 args.size()))
            .emit();
      }
      // The inner annotation comes back with its own qualifiers, and the checks that follow
      // compare them with the one being added. They report and keep the type.
      Annotation inner = expr_annotation_with_comment(s, args[0], ctx, errors, comment);
      if ((*q == Qualifier::Required && has_qualifier(inner, Qualifier::NotRequired)) ||
          (*q == Qualifier::NotRequired && has_qualifier(inner, Qualifier::Required))) {
        errors
            .builder(sub->range, ErrorKind::InvalidAnnotation,
                     "Cannot combine `Required` and `NotRequired` for a TypedDict field")
            .emit();
      }
      if (*q == Qualifier::ClassVar && inner.ty && mentions_type_variable(*inner.ty)) {
        errors
            .builder(args[0].range(), ErrorKind::InvalidAnnotation,
                     "`ClassVar` arguments may not contain any type variables")
            .emit();
      }
      // The check looks from the outside in: `Final[ClassVar[int]]` is reported here, while
      // `ClassVar[Final[int]]` is not, since its inner qualifier is `Final`.
      if (*q == Qualifier::Final && has_qualifier(inner, Qualifier::ClassVar)) {
        errors
            .builder(args[0].range(), ErrorKind::InvalidAnnotation,
                     "`ClassVar` may not be nested inside `Final`")
            .emit();
      }
      if (has_qualifier(inner, *q)) {
        errors
            .builder(sub->range, ErrorKind::InvalidAnnotation,
                     fmt::format("Duplicate qualifier `{}`", qualifier_name(*q)))
            .emit();
      } else {
        // Adding at the front keeps the list in written order, so `ClassVar[Final[int]]` gives
        // `ClassVar`, then `Final`. A duplicate is not added, so a qualifier handled here stands
        // once in the list.
        inner.qualifiers.insert(inner.qualifiers.begin(), *q);
      }
      return inner;
    }
  }
  // A comment bound to `expr` itself is read where the type form is evaluated.
  if (own == nullptr && comment != nullptr) {
    return Annotation{{}, comment_shaped_qualified_type(s, expr, *comment, ctx, errors)};
  }
  return Annotation{{}, expr_untype(s, expr, ctx, errors)};
}

} // namespace

Annotation expr_annotation(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                           error::ErrorCollector &errors) {
  return expr_annotation_with_comment(s, expr, ctx, errors, nullptr);
}

// Decides by the inferred value, not the spelling, so an import under another name is still
// recognised. A subscripted form yields `nullopt`; callers pass the part before the brackets
// instead, so a misplaced qualifier is reported once.
std::optional<Qualifier> expr_qualifier(AnswersSolver &s, const py::Expr &expr,
                                        const TypeFormContext &ctx, error::ErrorCollector &errors) {
  if (!expr.is<py::ExprName>() && !expr.is<py::ExprAttribute>()) return std::nullopt;
  // The expression is converted again as a type when it names no qualifier; its own errors
  // are reported there.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  Type value = expr_infer(s, expr, dropped);
  using K = TypeFormContextKind;
  // `InitVar` is a class, unlike the other qualifiers, which are special forms. It needs its own
  // test, and no check is made here of where it stands.
  if (value.is(TypeKind::ClassDef)) {
    Class cls(value.shared_record<TypeKind::ClassDef>());
    if (cls.has_known_class(KnownClass::Dataclasses_InitVar)) return Qualifier::InitVar;
    return std::nullopt;
  }
  if (!value.is(TypeKind::Type) || !value.wrapped().is(TypeKind::SpecialForm)) return std::nullopt;
  const SpecialForm f = value.wrapped().special_form_value();
  const std::string_view name = special_form_name(f);
  // A qualifier out of its place is reported here and still read as that qualifier, so that
  // the form around it is not reported once more as a type that is no type.
  auto placed = [&](Qualifier q, bool allowed, std::string message) -> std::optional<Qualifier> {
    if (!allowed)
      errors.builder(expr.range(), ErrorKind::InvalidAnnotation, std::move(message)).emit();
    return q;
  };
  const bool member = ctx.is(K::MemberAnnotation);
  switch (f) {
  case SpecialForm::Annotated:
    return Qualifier::Annotated;
  case SpecialForm::ClassVar:
    return placed(Qualifier::ClassVar, member,
                  fmt::format("`{}` is only allowed inside a class body", name));
  case SpecialForm::Final:
    return placed(
        Qualifier::Final, member || ctx.is(K::VariableAnnotation),
        fmt::format("`{}` is only allowed on a class or local variable annotation", name));
  case SpecialForm::NotRequired:
    return placed(Qualifier::NotRequired, member,
                  fmt::format("`{}` is only allowed inside a class body", name));
  case SpecialForm::ReadOnly:
    return placed(Qualifier::ReadOnly, member || ctx.is(K::ClassKeyword),
                  fmt::format("`{}` is only allowed inside a class body or class keyword", name));
  case SpecialForm::Required:
    return placed(Qualifier::Required, member,
                  fmt::format("`{}` is only allowed inside a class body", name));
  case SpecialForm::TypeAlias:
    return placed(Qualifier::TypeAlias, member || ctx.is(K::VariableAnnotation),
                  "`TypeAlias` is only allowed on variable annotations");
  // Other special forms, such as `Optional`, are types and not qualifiers, so they go back to the
  // caller to be converted.
  default:
    return std::nullopt;
  }
}

// Looks at the outermost expression kind and, for a subscript, at the part before the brackets.
// Arguments inside the brackets are not walked here. A false result means one error has been
// reported, so callers should not add their own.
bool has_valid_annotation_syntax(AnswersSolver &s, const py::Expr &expr,
                                 error::ErrorCollector &errors) {
  auto bad = [&](std::string_view what) {
    errors
        .builder(expr.range(), ErrorKind::InvalidAnnotation,
                 fmt::format("{} cannot be used in annotations", what))
        .emit();
    return false;
  };
  // Lists what may stand before the brackets. A second subscript is not among them, so
  // `list[int][str]` is refused as an invalid subscript expression.
  auto is_simple = [](const py::Expr &e) {
    if (e.is<py::ExprName>() || e.is<py::ExprAttribute>() || e.is<py::ExprStringLiteral>() ||
        e.is<py::ExprNoneLiteral>() || e.is<py::ExprNamed>()) {
      return true;
    }
    const auto *b = e.dyn<py::ExprBinOp>();
    return b != nullptr && b->op == py::Operator::BitOr;
  };
  switch (expr.kind()) {
  case py::ExprKind::Name:
  case py::ExprKind::Attribute:
  case py::ExprKind::StringLiteral:
  case py::ExprKind::NoneLiteral:
  case py::ExprKind::Starred:
  case py::ExprKind::Named:
    return true;
  case py::ExprKind::BinOp: {
    const auto &b = expr.as<py::ExprBinOp>();
    if (b.op == py::Operator::BitOr) return true;
    errors
        .builder(expr.range(), ErrorKind::InvalidAnnotation,
                 fmt::format("Binary operation `{}` cannot be used in annotations",
                             py::operator_symbol(b.op)))
        .emit();
    return false;
  }
  case py::ExprKind::Subscript:
    if (is_simple(expr.as<py::ExprSubscript>().value)) return true;
    return bad("Invalid subscript expression");
  case py::ExprKind::Call:
    errors
        .builder(expr.range(), ErrorKind::InvalidAnnotation,
                 invalid_annotation_call_message(s, expr.as<py::ExprCall>()))
        .emit();
    return false;
  case py::ExprKind::BoolOp:
    return bad("Boolean operation");
  case py::ExprKind::UnaryOp:
    return bad("Unary operation");
  case py::ExprKind::Lambda:
    return bad("Lambda definition");
  case py::ExprKind::If:
    return bad("If expression");
  case py::ExprKind::Dict:
    return bad("Dict literal");
  case py::ExprKind::ListComp:
    return bad("List comprehension");
  case py::ExprKind::FString:
    return bad("F-string");
  case py::ExprKind::TString:
    return bad("T-string");
  case py::ExprKind::NumberLiteral:
    return bad("Number literal");
  case py::ExprKind::BooleanLiteral:
    return bad("Bool literal");
  case py::ExprKind::List:
    return bad("List literal");
  case py::ExprKind::Tuple:
    return bad("Tuple literal");
  default:
    return bad("Expression");
  }
}

// Builds the message without reporting it. A call to the builtin `type` with one plain argument
// often means the type of that value was wanted, so `x: type(None)` suggests `None` and `x:
// type(int)` suggests `type[int]`. Both inferences drop their errors, since the call is being
// rejected anyway.
std::string invalid_annotation_call_message(AnswersSolver &s, const py::ExprCall &call) {
  constexpr std::string_view kPlain = "Function call cannot be used in annotations";
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  Type callee = expr_infer(s, call.func, dropped);
  const auto *cd = callee.is(TypeKind::ClassDef) ? &callee.get<TypeKind::ClassDef>() : nullptr;
  // The one-argument form is the one that asks for a value's type. With three arguments `type`
  // creates a class, and with a starred argument the count is unknown, so these get the plain
  // message.
  if (cd == nullptr || cd->known_class != KnownClass::Builtins_type ||
      call.arguments.args.size() != 1 || !call.arguments.keywords.empty() ||
      call.arguments.args[0].is<py::ExprStarred>()) {
    return std::string(kPlain);
  }
  Type arg = expr_infer(s, call.arguments.args[0], dropped);
  std::string suggestion;
  if (arg.is(TypeKind::Module)) {
    suggestion = "`types.ModuleType`";
  } else if (arg.is_none()) {
    suggestion = "`None`";
  } else if (arg.is(TypeKind::ClassDef)) {
    suggestion =
        fmt::format("`type[{}]`", Class(arg.shared_record<TypeKind::ClassDef>()).name().view());
  } else if (const auto *ct = arg.get_if<TypeKind::ClassType>()) {
    if (ct->has_known_class(KnownClass::Builtins_NotImplementedType) ||
        ct->has_known_class(KnownClass::Types_NotImplementedType)) {
      suggestion = "`types.NotImplementedType`";
    } else if (ct->has_known_class(KnownClass::Types_EllipsisType)) {
      suggestion = "`types.EllipsisType`";
    }
  } else if (arg.is(TypeKind::Ellipsis)) {
    suggestion = "`types.EllipsisType`";
  }
  // An argument matched by no case above, such as the number in `type(3)`, has no suggestion to
  // offer.
  if (suggestion.empty()) return std::string(kPlain);
  return fmt::format("{}. Did you mean {}?", kPlain, suggestion);
}

// ---- The type-level bindings of the main family

TypeInfo solve_type_form_binding(AnswersSolver &s, Idx<binding::Key> idx, const binding::Binding &b,
                                 py::TextRange range, error::ErrorCollector &errors) {
  using BK = binding::BindingKind;
  // The declaration is checked against an annotation on the assignment, and kept either way.
  auto check_declaration = [&](binding::OptIdx<binding::KeyAnnotation> ann, const Type &ty,
                               py::TextRange at) {
    // Nothing is compared when there is no annotation, or when it has no type of its own, as with
    // a bare qualifier.
    if (!ann) return;
    ForceResult<AnnotationWithTarget> a = s.get_idx(*ann);
    if (!a->annotation.ty) return;
    const binding::AnnotationTarget target = a->target;
    const std::string_view name = s.bindings().names().text(target.name);
    check_type(s, ty, *a->annotation.ty, at, errors, [&] {
      return error::TypeCheckContext{
          error::TypeCheckKind::from_annotation_target(target.to_error_target(name)),
          std::nullopt,
          {}};
    });
  };
  switch (b.kind()) {
  case BK::TypeVar:
  case BK::ParamSpec:
  case BK::TypeVarTuple: {
    const auto &d = b.payload<binding::TypeVarDeclData>();
    const Name name = s.bindings().names().name(d.target.name);
    record_declaration_callee(s, *d.call);
    Type ty = b.kind() == BK::TypeVar     ? typevar_from_call(s, d.kind, name, *d.call, errors)
              : b.kind() == BK::ParamSpec ? paramspec_from_call(s, name, *d.call, errors)
                                          : typevartuple_from_call(s, name, *d.call, errors);
    // The check comes after the type is built and does not change it, so a mismatched annotation
    // gives an error but the name remains a usable type variable. The sentinel case follows the
    // same order.
    check_declaration(d.annotation, ty, d.call->range);
    return TypeInfo(std::move(ty));
  }
  case BK::Sentinel: {
    const auto &d = b.payload<binding::SentinelData>();
    record_declaration_callee(s, *d.call);
    Type ty = sentinel_from_call(s, s.bindings().names().name(d.target.name), d.target.range,
                                 *d.call, errors);
    check_declaration(d.annotation, ty, d.call->range);
    return TypeInfo(std::move(ty));
  }
  case BK::TypeParameter:
    return TypeInfo(
        quantified_from_type_parameter(s, b.payload<binding::TypeParameterData>(), errors)
            .to_value());
  case BK::Quantified:
    return TypeInfo(Quantified(b.payload<Quantified>()).to_value());
  case BK::AnnotatedType: {
    ForceResult<AnnotationWithTarget> a = s.get_idx(b.annotated_type_annotation());
    const Annotation &ann = a->annotation;
    const binding::AnnotationTarget &target = a->target;
    // Reports `x: Final[int]` with no value and no later initialization. Interface files are
    // exempt because declarations there normally have no values. An annotation without a type does
    // not match this condition.
    if (has_qualifier(ann, Qualifier::Final) && ann.ty &&
        target.kind == binding::AnnotationTarget::Kind::Assign && target.without_value &&
        !s.module().path().is_interface() &&
        !s.bindings().subsequently_initialized(b.annotated_type_annotation())) {
      errors
          .builder(s.bindings().idx_to_key(b.annotated_type_annotation()).range,
                   ErrorKind::InvalidAnnotation, "Final name must be initialized with a value")
          .emit();
    }
    std::optional<Type> ty = annotation_type_for_target(s, *a);
    // The annotation gave qualifiers but no type, so the type comes from the inner binding. The
    // wrapping of legacy type variables below applies to a declared type only.
    if (!ty) return TypeInfo(binding_to_type(s, idx, b.annotated_type_inner(), range, errors));
    wrap_callable_legacy_typevars(s, *ty);
    return TypeInfo(std::move(*ty));
  }
  case BK::TypeAlias: {
    const auto &d = b.payload<binding::TypeAliasBindingData>();
    // The solved alias is copied because `wrap_type_alias` takes its argument by move, and the
    // stored answer must stay as it is for other users.
    TypeAlias alias = *s.get_idx(d.key_type_alias);
    return TypeInfo(wrap_type_alias(s, std::move(alias), s.bindings().names().name(d.name),
                                    d.tparams, true, d.key_type_alias, d.range, errors));
  }
  case BK::TypeAliasRef: {
    const auto &d = b.payload<binding::TypeAliasRefData>();
    Arc<TParams> tparams = create_type_alias_params_recursive(s, d.tparams, range);
    // The reference names the alias by module, path and index and does not ask for its solved
    // answer. An alias that mentions itself can thus be built without waiting on its own result.
    TypeAliasRef ref{s.bindings().names().name(d.name), std::nullopt, s.module().name(),
                     s.module().path(), s.bindings().idx_to_key(d.key_type_alias).index};
    return TypeInfo(Forallable(TypeAliasData(std::move(ref))).forall(std::move(tparams)));
  }
  case BK::PossibleLegacyTParam: {
    ForceResult<LegacyTypeParameterLookup> l = s.get_idx(b.legacy_tparam());
    // The lookup can find that the name is not a type parameter after all, and then the binding is
    // an ordinary value. Calls to `param()` must come after this test.
    if (!l->is_parameter()) {
      // `m.X` that is no type parameter: the name is the module's value, not the attribute's.
      const binding::BindingLegacyTypeParam &lb = s.bindings().get(b.legacy_tparam());
      if (lb.kind == binding::BindingLegacyTypeParam::Kind::ModuleKeyed) return *s.get_idx(lb.idx);
      return TypeInfo(l->ty());
    }
    const std::string_view pname = l->param().name.view();
    const py::TextRange at = s.bindings().idx_to_key(b.legacy_tparam()).range();
    // This check and the shadowing one are independent, so both can report on the same name.
    // Neither changes the result: the parameter is still returned, which avoids follow-on errors
    // wherever it is used.
    if (b.legacy_tparam_outside_scoped_list()) {
      errors
          .builder(
              at, ErrorKind::InvalidTypeVar,
              fmt::format("Type parameter `{}` is not included in the type parameter list", pname))
          .emit();
    }
    if (b.legacy_tparam_shadows()) {
      errors
          .builder(at, ErrorKind::InvalidTypeVar,
                   fmt::format("Type parameter `{}` shadows a type parameter of the same name "
                               "from an enclosing scope",
                               pname))
          .emit();
    }
    const binding::BindingLegacyTypeParam &lb = s.bindings().get(b.legacy_tparam());
    if (lb.kind == binding::BindingLegacyTypeParam::Kind::ModuleKeyed) {
      // `m.T`: the module's value, with the attribute path narrowed to the parameter.
      std::vector<FacetKind> path;
      path.reserve(lb.attrs.size());
      for (binding::NameId n : lb.attrs) {
        path.push_back(FacetKind::attribute(s.bindings().names().name(n)));
      }
      const TypeInfo base = *s.get_idx(lb.idx);
      // The name bound here is the module `m`, so the whole module value is returned and just the
      // path to `T` is narrowed. Returning the parameter itself would make every other attribute
      // of `m` unavailable.
      return base.with_narrow(path, l->param().to_type());
    }
    return TypeInfo(Quantified(l->param()).to_value());
  }
  case BK::OuterClassTypeParameter: {
    const binding::Binding &target = s.bindings().get(b.key_idx());
    // A parameter declared in the class's own bracket list has no value outside its scope, so its
    // use is an error. A legacy one is also an ordinary variable, and that case falls through to
    // the code below.
    if (target.kind() == BK::TypeParameter) {
      const auto &tp = target.payload<binding::TypeParameterData>();
      return TypeInfo(error(
          s, errors, b.outer_range(), ErrorKind::InvalidTypeVar,
          fmt::format("Type variable `{}` is not in scope", s.bindings().names().text(tp.name))));
    }
    TORVANE_CHECK(target.kind() == BK::PossibleLegacyTParam,
                  "internal error: entered unreachable code: out-of-scope type parameter source "
                  "is {}",
                  binding::binding_kind_name(target.kind()));
    const binding::BindingLegacyTypeParam &lb = s.bindings().get(target.legacy_tparam());
    // Returns the type of the variable's underlying binding and not the scoped parameter, since
    // the enclosing class's parameter does not reach this place.
    return TypeInfo(s.get_idx(lb.idx)->ty);
  }
  default:
    break;
  }
  // The binding dispatch sends only the type-level kinds handled above.
  TORVANE_UNREACHABLE("a type-level binding of kind {}", binding::binding_kind_name(b.kind()));
}

} // namespace torvane::alt
