// Type forms: turning the value of a type expression (`type[list[int]]`, a class object, a
// special form, an alias) into the type it denotes, and checking that the type may stand
// where it was written.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/summary.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/type_records.h"
#include "types/visit.h"
#include "util/stack_growth.h"

#include <fmt/format.h>

namespace torvane::alt {

// Maps each listed kind to the spelling of its enumerator. The switch has no default, so a value
// that matches no case falls out of it and yields "?" instead of an empty name.
std::string_view type_form_context_kind_name(TypeFormContextKind k) {
  switch (k) {
  case TypeFormContextKind::Plain:
    return "Plain";
  case TypeFormContextKind::BaseClassList:
    return "BaseClassList";
  case TypeFormContextKind::ClassKeyword:
    return "ClassKeyword";
  case TypeFormContextKind::MemberAnnotation:
    return "MemberAnnotation";
  case TypeFormContextKind::CallTypeArgument:
    return "CallTypeArgument";
  case TypeFormContextKind::GenericBaseArgument:
    return "GenericBaseArgument";
  case TypeFormContextKind::ParameterAnnotation:
    return "ParameterAnnotation";
  case TypeFormContextKind::VarArgsAnnotation:
    return "VarArgsAnnotation";
  case TypeFormContextKind::KwArgsAnnotation:
    return "KwArgsAnnotation";
  case TypeFormContextKind::ReturnAnnotation:
    return "ReturnAnnotation";
  case TypeFormContextKind::TypeVarBound:
    return "TypeVarBound";
  case TypeFormContextKind::TypeVarDefault:
    return "TypeVarDefault";
  case TypeFormContextKind::IntVarArgument:
    return "IntVarArgument";
  case TypeFormContextKind::ParamSpecDefault:
    return "ParamSpecDefault";
  case TypeFormContextKind::TypeVarTupleDefault:
    return "TypeVarTupleDefault";
  case TypeFormContextKind::TypeAliasValue:
    return "TypeAliasValue";
  case TypeFormContextKind::VariableAnnotation:
    return "VariableAnnotation";
  case TypeFormContextKind::TypeArgument:
    return "TypeArgument";
  case TypeFormContextKind::ClassTypeArgument:
    return "ClassTypeArgument";
  case TypeFormContextKind::TypeOfArgument:
    return "TypeOfArgument";
  case TypeFormContextKind::CallableReturn:
    return "CallableReturn";
  case TypeFormContextKind::MapperLambdaBody:
    return "MapperLambdaBody";
  case TypeFormContextKind::TypeGuardArgument:
    return "TypeGuardArgument";
  case TypeFormContextKind::TupleElement:
    return "TupleElement";
  case TypeFormContextKind::CallableParameter:
    return "CallableParameter";
  case TypeFormContextKind::UnionOperand:
    return "UnionOperand";
  }
  return "?";
}

// Decides by position whether a shape-function call may be written here. Return annotations and
// mapper bodies say yes, while nested positions ask the context around them. A call inside a union
// inside `-> tuple[...]` climbs UnionOperand, TupleElement, ReturnAnnotation and gets true; the
// same nesting under a parameter annotation ends in the default and gets false. The climb
// dereferences `parent`, so outer contexts must outlive nested ones.
bool TypeFormContext::allows_type_level_dsl_call() const {
  switch (kind) {
  case TypeFormContextKind::ReturnAnnotation:
  case TypeFormContextKind::MapperLambdaBody:
    return true;
  case TypeFormContextKind::TypeArgument:
  case TypeFormContextKind::ClassTypeArgument:
  case TypeFormContextKind::TupleElement:
  case TypeFormContextKind::UnionOperand:
    return parent != nullptr && parent->allows_type_level_dsl_call();
  default:
    return false;
  }
}

namespace {

constexpr std::string_view kMissingTypeArgDetail =
    "Either specify the type argument explicitly, or specify a default for the type variable.";

// `generic` carries its own noun, because the message inserts it as it stands: "class `tuple`"
// gives "Cannot determine the type parameter for generic class `tuple`". A disabled collector
// returns before any text is built.
void report_implicit_any_argument(error::ErrorCollector &errors, py::TextRange range,
                                  std::string_view generic) {
  if (!errors.enabled()) return;
  errors
      .report(range, ErrorKind::ImplicitAnyTypeArgument,
              "Cannot determine the type parameter for generic {}", generic)
      .with_detail(std::string(kMissingTypeArgDetail))
      .emit();
}

// A type variable reaches this code in two forms, as a Quantified or as a TypeVar, so both are
// tested. Every other kind, ParamSpec and TypeVarTuple included, answers false.
bool is_int_var(const Type &t) {
  if (const auto *q = t.get_if<TypeKind::Quantified>()) return q->kind == QuantifiedKind::IntVar;
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) return tv->kind == QuantifiedKind::IntVar;
  return false;
}

std::string type_var_name(const Type &t) {
  if (const auto *q = t.get_if<TypeKind::Quantified>()) return std::string(q->name.view());
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) return std::string(tv->qname.id().id.view());
  if (const auto *ps = t.get_if<TypeKind::ParamSpec>())
    return std::string(ps->qname.id().id.view());
  if (const auto *ts = t.get_if<TypeKind::TypeVarTuple>()) {
    return std::string(ts->qname.id().id.view());
  }
  // A type that is none of the variable kinds above is still given a readable name, so the result
  // can go into a message whatever was passed.
  return display_string(t);
}

// Classes of the tensor-shape package that stand for shape types when written as types.
bool is_shape_package_class(const Class &cls) {
  // The dot in the prefix test keeps out packages that merely start alike: `dimkits.ops` matches,
  // `dimkitsextra` does not.
  std::string_view m = cls.module_name().as_str();
  return m == "dimkits" || m.starts_with("dimkits.");
}

// Covers whatever can fill a ParamSpec's place, which is why a bare `...` counts as well as the
// variable itself, a Concatenate and an explicit parameter list. validate_type_form uses it to
// refuse these where an ordinary type is expected.
bool is_param_spec_form(const Type &t) {
  if (t.is(TypeKind::ParamSpec) || t.is(TypeKind::Concatenate) || t.is(TypeKind::ParamSpecValue) ||
      t.is(TypeKind::Ellipsis)) {
    return true;
  }
  const auto *q = t.get_if<TypeKind::Quantified>();
  return q != nullptr && q->kind == QuantifiedKind::ParamSpec;
}

// True for the bare variable only. An Unpack around it is another kind and answers false, and
// validate_type_form relies on that when it retries a variable in unpacked form.
bool is_variadic_form(const Type &t) {
  if (t.is(TypeKind::TypeVarTuple)) return true;
  const auto *q = t.get_if<TypeKind::Quantified>();
  return q != nullptr && q->kind == QuantifiedKind::TypeVarTuple;
}

bool is_unpacked_typed_dict(const Type &t) {
  return t.is(TypeKind::Unpack) && t.wrapped().is(TypeKind::TypedDict);
}

// Whether an unpacked `*args` annotation unpacks a plain value (`*args: *int`): something that
// is plainly neither a tuple nor a type-variable tuple. Tuple subclasses, shapes and anything
// not yet known pass, so only the clear cases are reported.
bool unpacks_a_plain_value(AnswersSolver &s, const Type &inner) {
  // These kinds carry no ClassType to inspect, so they are named one by one before the class test
  // below, which would otherwise let them pass as unknown.
  if (inner.is(TypeKind::None) || inner.is(TypeKind::Literal) ||
      inner.is(TypeKind::LiteralString)) {
    return true;
  }
  const ClassType *ct = inner.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return false;
  // Held by value: the class is a reference into it.
  const ClassType tuple_type = s.stdlib().tuple(Type::any_implicit());
  const Class &tuple = tuple_type.cls();
  return ct->cls() != tuple && !s.queries().has_superclass(ct->cls(), tuple);
}

} // namespace

// The parts canonicalisation rewrites or reports on, judged on the part alone: class objects,
// the bare `type` instance and the bare special forms standing for a generic.
static bool needs_canonical_form(const Type &part) {
  if (part.is(TypeKind::ClassDef)) return true;
  if (const auto *ct = part.get_if<TypeKind::ClassType>()) {
    // `type` with arguments is left alone, since only the bare form lacks something to fill in.
    return ct->has_known_class(KnownClass::Builtins_type) && ct->targs().empty();
  }
  if (!part.is(TypeKind::SpecialForm)) return false;
  const SpecialForm f = part.special_form_value();
  return f == SpecialForm::Callable || f == SpecialForm::Tuple || f == SpecialForm::Type;
}

// The class objects and bare special forms that stand for a canonical type when a value is
// read as a type; every part is rewritten, children first.
static void canonicalize_type_form_value(AnswersSolver &s, Type &ty, py::TextRange range,
                                         error::ErrorCollector &errors) {
  // Most values (an applied generic, a union of instances) hold no such part: the read-only
  // search is cheaper than the rewriting walk, which copies what it passes in case it changes.
  if (!any(ty, [](const Type &part) { return needs_canonical_form(part); })) return;
  const TypeHeap &heap = s.solver().heap();
  transform_mut(ty, [&](Type &part) {
    // Tests each part again because the search above only showed that some part needs rewriting;
    // the rest must come through the walk unchanged.
    if (!needs_canonical_form(part)) return;
    if (part.is(TypeKind::ClassDef)) {
      Class cls(part.shared_record<TypeKind::ClassDef>());
      // A class object is itself a value, so its replacement is wrapped in one Type layer that
      // untype_opt_with_context later peels off. Bare `tuple` becomes the type of `tuple[Any,
      // ...]` and is finally read as `tuple[Any, ...]`.
      if (cls.has_known_class(KnownClass::Builtins_tuple)) {
        report_implicit_any_argument(errors, range, "class `tuple`");
        part = heap.mk_type_of(unbounded_tuple(Type::any_implicit()));
      } else if (cls.has_known_class(KnownClass::Builtins_type)) {
        // Two layers are intended: one is peeled off when the value is read as a type, and the
        // other remains, giving `type[Any]`.
        part = heap.mk_type_of(heap.mk_type_of(Type::any_implicit()));
      } else if (cls.has_known_class(KnownClass::Typing_Any)) {
        errors.report(range, ErrorKind::ExplicitAny, "Explicit `Any` is not allowed").emit();
        part = heap.mk_type_of(Type::any_explicit());
      } else if (cls.has_known_class(KnownClass::Typing_NamedTuple)) {
        part = s.stdlib().named_tuple_fallback().cls().to_type();
      } else {
        part = heap.mk_type_of(promote(s, cls, range, errors));
      }
      return;
    }
    // needs_canonical_form lets through just one ClassType, the bare `type` instance, so no
    // further test is needed before overwriting it. Unlike the special form `Type` below, it is
    // replaced without a report.
    if (part.is(TypeKind::ClassType)) {
      part = heap.mk_type_of(Type::any_implicit());
      return;
    }
    if (part.is(TypeKind::SpecialForm)) {
      // A special form is replaced by the type it denotes, without the extra Type layer that class
      // objects get. One that sits inside a Type keeps that outer layer for the later peeling: the
      // type of `Callable` becomes the type of a callable taking `...` and returning Any.
      switch (part.special_form_value()) {
      case SpecialForm::Callable:
        report_implicit_any_argument(errors, range, "class `Callable`");
        part = heap.mk_callable_ellipsis(Type::any_implicit());
        break;
      case SpecialForm::Tuple:
        report_implicit_any_argument(errors, range, "class `tuple`");
        part = unbounded_tuple(Type::any_implicit());
        break;
      case SpecialForm::Type:
        report_implicit_any_argument(errors, range, "class `type`");
        part = heap.mk_type_of(Type::any_implicit());
        break;
      default:
        break;
      }
    }
  });
}

namespace {

// The name a union written through `alias` prints as: the alias's name, with the arguments a
// generic alias was written with. None when an argument holds a type variable: substitution
// rewrites the members but not the recorded arguments, which would then name another type.
std::optional<UnionAliasName> alias_display_name(ModuleName module, const TypeAlias &alias) {
  // An alias recorded with the argument `int` keeps its name and that argument; one recorded with
  // a type variable gives up the name. With no arguments the loop does nothing and the plain alias
  // name is used.
  for (const Type &arg : alias.targs->args()) {
    const TypeSummary facts = TypeSummary::of(arg);
    if (facts.holds_var() || facts.holds_self_type() || facts.may_substitute()) {
      return std::nullopt;
    }
  }
  return UnionAliasName{std::move(module), alias.name, *alias.targs};
}

} // namespace

// Has three outcomes that callers must tell apart. A type means success. An error type means the
// problem has been reported already. No value means that the input is not a type, or that a
// variable was met again while being solved, and the final message is left to the caller. Generic
// defaults are filled in first, then canonical forms, and only then does the switch choose by
// kind.
std::optional<Type> untype_opt_with_context(AnswersSolver &s, Type ty, py::TextRange range,
                                            TypeVarUseContext use, error::ErrorCollector &errors) {
  // A generic function or alias used as a type takes its defaults.
  if (ty.is(TypeKind::Forall)) {
    ForallType forall = std::move(ty).take<TypeKind::Forall>();
    const bool is_alias = forall.body.kind() == Forallable::Kind::TypeAlias;
    const Name generic_name = forall.body.name();
    const TParams &tparams = *forall.tparams;
    auto report_fn = [&](const Quantified &q) {
      report_missing_default(q, is_alias ? "type alias" : "function", generic_name.view(), tparams,
                             range, errors);
    };
    FunctionRef<void(const Quantified &)> report = report_fn;
    std::optional<TArgs> targs = create_default_targs(forall.tparams, &report);
    ty = targs ? forall_apply_targs(std::move(forall), *targs) : std::move(forall.body).as_type();
  }
  // Has to run before the switch. A class object such as `int` is turned into the type of `int`
  // here and then handled by the Type case; without this step it would reach the ClassDef case.
  canonicalize_type_form_value(s, ty, range, errors);

  const TypeHeap &heap = s.solver().heap();
  switch (ty.kind()) {
  case TypeKind::Sentinel:
  case TypeKind::None:
    return ty;
  case TypeKind::Args:
  case TypeKind::Kwargs:
  // A type parameter reached through an old-style variable's lookup.
  case TypeKind::Quantified:
  case TypeKind::TypeVar:
  case TypeKind::ParamSpec:
  case TypeKind::TypeVarTuple:
    return validate_untyped_type_var_context(s, std::move(ty), range, use, errors);
  case TypeKind::Type: {
    const Type &inner = ty.wrapped();
    // Classes that stand for shapes are tested first, because the general path below would return
    // them as ordinary class instances.
    if (const auto *ct = inner.get_if<TypeKind::ClassType>()) {
      if (is_shape_package_class(ct->cls()) || is_shaped_array_class(s, ct->cls())) {
        return shape_class_as_type(s, *ct, range, errors);
      }
      // Reading the class `NoneType` as a type gives the same result as reading `None`, so later
      // code meets a single form.
      if (ct->has_known_class(KnownClass::Types_NoneType)) return Type::none();
      return validate_untyped_type_var_context(s, inner, range, use, errors);
    }
    if (inner.is(TypeKind::SpecialForm)) {
      if (inner.special_form_value() == SpecialForm::SelfType) return untype_self(s, range, errors);
      if (inner.special_form_value() == SpecialForm::TypeForm) {
        return heap.mk_typeform(Type::any_implicit());
      }
    }
    // Remaining special forms pass through unchanged. Whether one may stand bare depends on where
    // it was written, which is not known here; validate_type_form decides that.
    return validate_untyped_type_var_context(s, inner, range, use, errors);
  }
  case TypeKind::Union: {
    std::vector<Type> members;
    const Union &u = ty.get<TypeKind::Union>();
    members.reserve(u.members.size());
    // All members must be types. A union of the type of `int` and a plain string instance gives no
    // value at all, not a union reduced to `int`.
    for (const Type &m : u.members) {
      std::optional<Type> t = untype_opt_with_context(s, m, range, use, errors);
      if (!t) return std::nullopt;
      members.push_back(std::move(*t));
    }
    return s.solver().unions(std::move(members), &s.queries());
  }
  case TypeKind::Var: {
    Var v = ty.var_value();
    // The guard stays alive during the recursive call below. If solving this variable leads back
    // to it, the second visit gets no guard and returns no value, where the recursion would
    // otherwise not end.
    std::optional<Recurser::Guard> guard = s.solver().recurse(v, s.recurser());
    if (!guard) return std::nullopt;
    return untype_opt_with_context(s, s.solver().force_var(v), range, use, errors);
  }
  case TypeKind::ClassType:
    if (ty.get<TypeKind::ClassType>().has_known_class(KnownClass::Types_EllipsisType)) {
      return Type::ellipsis();
    }
    return std::nullopt;
  case TypeKind::ClassDef:
    // Canonicalisation rewrites class objects; one that survives (a placeholder being
    // solved) is tried once more.
    canonicalize_type_form_value(s, ty, range, errors);
    // Gives up if the second attempt left a class object, because recursing with it would lead
    // straight back to this case.
    if (ty.is(TypeKind::ClassDef)) return std::nullopt;
    return untype_opt_with_context(s, std::move(ty), range, use, errors);
  case TypeKind::QuantifiedValue: {
    Type q = heap.mk_quantified(ty.get<TypeKind::QuantifiedValue>());
    return validate_untyped_type_var_context(s, std::move(q), range, use, errors);
  }
  case TypeKind::Annotated: {
    // The annotated type already counts as a type, so it is not untyped again; just its use as a
    // type variable is checked.
    Type inner = ty.get<TypeKind::Annotated>().ty;
    return validate_untyped_type_var_context(s, std::move(inner), range, use, errors);
  }
  case TypeKind::Unpack: {
    const Type &inner = ty.wrapped();
    // Applies to an Unpack that arrives bare. The one type_form_value builds for `*X` is wrapped
    // in a Type, takes the Type case and is not filtered by this list; validate_type_form judges
    // it instead.
    if (inner.is(TypeKind::Tuple) || inner.is(TypeKind::Quantified) ||
        inner.is(TypeKind::TypeVarTuple) || inner.is(TypeKind::UntypedAlias)) {
      return ty;
    }
    if (inner.is(TypeKind::Var)) {
      Var v = inner.var_value();
      std::optional<Recurser::Guard> guard = s.solver().recurse(v, s.recurser());
      if (!guard) return std::nullopt;
      // Puts the Unpack back around the solved variable and starts again, so that the list of
      // accepted kinds above is applied to the solution.
      return untype_opt_with_context(s, heap.mk_unpack(s.solver().force_var(v)), range, use,
                                     errors);
    }
    return std::nullopt;
  }
  case TypeKind::ShapedArray:
  case TypeKind::IntTuple:
  case TypeKind::NNModule:
  case TypeKind::DataFrame:
  case TypeKind::Int:
    return ty;
  case TypeKind::ArgsValue:
    return heap.mk_args(ty.get<TypeKind::ArgsValue>());
  case TypeKind::KwargsValue:
    return heap.mk_kwargs(ty.get<TypeKind::KwargsValue>());
  case TypeKind::Any:
    // An error is kept as it is, which lets callers pass it on without a second report. Any other
    // Any is a value of unknown type and becomes implicit. An `Any` that was written out arrives
    // inside a Type instead and keeps its explicit style.
    if (ty.any_style() == AnyStyle::Error) return ty;
    return Type::any_implicit();
  case TypeKind::TypeAlias: {
    const TypeAliasData &data = ty.get<TypeKind::TypeAlias>();
    // An alias held by reference is not expanded but stays a named placeholder, so no attempt is
    // made here to read its value.
    if (data.is_ref()) return Type::make<TypeKind::UntypedAlias>(data);
    const TypeAlias &alias = data.value();
    std::optional<Type> t = untype_opt_with_context(s, alias.as_type(), range, use, errors);
    // Runs after the recursive call, so when aliases nest, the outer one replaces the name set by
    // the inner one. If alias_display_name gives none, the inner name is cleared as well.
    if (t && t->is(TypeKind::Union)) {
      *t->get_mut<TypeKind::Union>().display_name = alias_display_name(s.module().name(), alias);
    }
    return t;
  }
  default:
    return std::nullopt;
  }
}

// Checks type variables against the use they are put to and returns other types untouched. An
// IntVar in an ordinary use is an error, as is a plain TypeVar, ParamSpec or TypeVarTuple where an
// IntVar is required. A use of neither kind, such as the one for generic base arguments, accepts
// them all.
Type validate_untyped_type_var_context(AnswersSolver &s, Type ty, py::TextRange range,
                                       TypeVarUseContext use, error::ErrorCollector &errors) {
  const bool type_var_like = ty.is(TypeKind::Quantified) || ty.is(TypeKind::TypeVar);
  if (type_var_like && is_int_var(ty) && use.kind == TypeVarUseContext::Kind::Ordinary) {
    return error(s, errors, range, ErrorKind::InvalidAnnotation,
                 fmt::format("`{}` is an `IntVar` and cannot be used as an ordinary type",
                             type_var_name(ty)));
  }
  const bool needs_int_var = (type_var_like && !is_int_var(ty)) || ty.is(TypeKind::ParamSpec) ||
                             ty.is(TypeKind::TypeVarTuple);
  if (needs_int_var && use.kind == TypeVarUseContext::Kind::IntVarRequired) {
    return error(
        s, errors, range, ErrorKind::InvalidAnnotation,
        fmt::format("`{}` must be an `IntVar` to be used {}. `IntVar`s are symbolic variables "
                    "that represent tensor dimensions; see "
                    "https://torvane.dev/docs/tensor-shapes to learn more.",
                    type_var_name(ty), use.description));
  }
  return ty;
}

Type untype(AnswersSolver &s, Type ty, py::TextRange range, error::ErrorCollector &errors) {
  // Copied because `ty` is moved into the call below, while the message still needs the original
  // value if that call finds no type.
  Type shown = ty;
  std::optional<Type> t =
      untype_opt_with_context(s, std::move(ty), range, TypeVarUseContext::ordinary(), errors);
  if (t) return std::move(*t);
  return error(s, errors, range, ErrorKind::NotAType,
               fmt::format("Expected a type form, got instance of `{}`",
                           display_string(s.solver().for_display(std::move(shown)))));
}

Type untype_runtime_type(AnswersSolver &s, Type ty, py::TextRange range, const TypeFormContext &ctx,
                         error::ErrorCollector &errors) {
  // This check needs the alias itself, so it comes before untyping, which would replace the alias
  // with its target.
  if (ctx.is(TypeFormContextKind::BaseClassList) && ty.is(TypeKind::TypeAlias)) {
    std::optional<TypeAlias> alias = s.queries().get_type_alias(ty.get<TypeKind::TypeAlias>());
    if (alias && alias->style == TypeAliasStyle::Scoped) {
      Type aliased = alias->as_type();
      // Takes off the Type layer so that the suggested replacement reads `int` and not
      // `type[int]`.
      if (aliased.is(TypeKind::Type)) aliased = aliased.wrapped();
      return error(s, errors, range, ErrorKind::InvalidInheritance,
                   fmt::format("Cannot use scoped type alias `{}` as a base class. Use a legacy "
                               "type alias instead: `{}: TypeAlias = {}`",
                               alias->name.view(), alias->name.view(), display_string(aliased)));
    }
  }
  // Returned as it is, because untype_opt_with_context does not accept this content in a bare
  // Unpack and the value would be reported as not a type.
  if (ctx.is(TypeFormContextKind::VarArgsAnnotation) && ty.is(TypeKind::Unpack) &&
      ty.wrapped().is(TypeKind::TypeLevelDslCall)) {
    return ty;
  }
  // The arguments of a generic base declare type variables, so an IntVar and an ordinary TypeVar
  // are both welcome there; elsewhere an IntVar is refused.
  TypeVarUseContext use = ctx.is(TypeFormContextKind::GenericBaseArgument)
                              ? TypeVarUseContext::any_type_var()
                              : TypeVarUseContext::ordinary();
  Type shown = ty;
  std::optional<Type> t = untype_opt_with_context(s, std::move(ty), range, use, errors);
  if (t) return std::move(*t);
  return error(s, errors, range, ErrorKind::NotAType,
               fmt::format("Expected a type form, got instance of `{}`",
                           display_string(s.solver().for_display(std::move(shown)))));
}

// Produces the value of the expression, not yet the type it denotes. The branches that build a
// type themselves therefore wrap it in one Type layer, which untype_runtime_type removes. Syntax
// with its own meaning in a type is tried first, and whatever remains is inferred like any other
// expression.
Type type_form_value(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                     error::ErrorCollector &errors) {
  // Shapes attached to a written type: a shape comment, a jaxtyping or `Shaped` subscript.
  if (std::optional<Type> shaped = shape_form_type_value(s, expr, ctx, errors)) {
    return std::move(*shaped);
  }
  if (const auto *call = expr.dyn<py::ExprCall>()) {
    if (ctx.allows_type_level_dsl_call() || is_type_level_dsl_callee(s, *call)) {
      return s.solver().heap().mk_type_of(type_level_dsl_call_in_type(s, *call, ctx, errors));
    }
    // Inside a written type a call is never a type; base-class lists and class keywords are
    // ordinary values.
    if (!ctx.is(TypeFormContextKind::Plain) && !ctx.is(TypeFormContextKind::BaseClassList) &&
        !ctx.is(TypeFormContextKind::ClassKeyword)) {
      errors.add(call->range, ErrorKind::InvalidAnnotation,
                 invalid_annotation_call_message(s, *call));
      // The error type goes through untyping unchanged, so the call is reported once and not again
      // as something that is not a type.
      return Type::any_error();
    }
  }
  if (const auto *sub = expr.dyn<py::ExprSubscript>()) {
    // Only a plain or dotted name takes this route. A subscript on any other expression, such as a
    // call result, falls through to ordinary inference at the end.
    if (sub->value.is<py::ExprName>() || sub->value.is<py::ExprAttribute>()) {
      Type base = expr_infer(s, sub->value, errors);
      // Special forms, classes and aliases apply their arguments in the subscript dispatch;
      // an unknown base stays unknown without reading its arguments (they may be values, as
      // those of an unresolved `Literal`).
      return subscript_infer_for_type_with_key_present(s, base, sub->slice, sub->range, errors,
                                                       false, ctx);
    }
  }
  if (const auto *star = expr.dyn<py::ExprStarred>()) {
    // `*Ts`, `*tuple[int, ...]`: the unpacked form of the type.
    Type inner = expr_untype(s, star->value, TypeFormContext::type_argument(ctx), errors);
    return s.solver().heap().mk_type_of(s.solver().heap().mk_unpack(std::move(inner)));
  }
  if (const auto *bin = expr.dyn<py::ExprBinOp>(); bin && bin->op == py::Operator::BitOr) {
    // The operand context keeps `ctx` as its parent, so a shape-function call inside `-> f(x) |
    // None` can still find the return annotation. `A | B | C` parses as `(A | B) | C`, hence the
    // left operand comes back through this branch.
    const TypeFormContext operand = TypeFormContext::nested(TypeFormContextKind::UnionOperand, ctx);
    std::vector<Type> members;
    members.push_back(expr_untype(s, bin->left, operand, errors));
    members.push_back(expr_untype(s, bin->right, operand, errors));
    return s.solver().heap().mk_type_of(s.solver().unions(std::move(members), &s.queries()));
  }
  return expr_infer(s, expr, errors);
}

// Runs the whole path from written expression to checked type: find the value, read it as a type,
// then check that it may stand in this context. Lists and `...` build their type directly and skip
// the first two steps, but not the check.
Type expr_untype(AnswersSolver &s, const py::Expr &expr, const TypeFormContext &ctx,
                 error::ErrorCollector &errors) {
  if (torvane::detail::remaining_stack() < torvane::detail::stack_red_zone()) [[unlikely]] {
    // An annotation nests as deep as the parser allows (`list[list[...]]`): a deep one goes
    // on on a fresh stack segment.
    Type grown;
    maybe_grow_stack([&] { grown = expr_untype(s, expr, ctx, errors); });
    return grown;
  }
  Type ty;
  // IntVar arguments have a parser of their own and return at once, so validate_type_form and the
  // pattern steps below do not apply to them.
  if (ctx.is(TypeFormContextKind::IntVarArgument)) {
    return parse_int_var_argument(s, expr, ctx, errors);
  }
  if (expr.is<py::ExprEllipsisLiteral>()) {
    // Accepted or refused later by context: as a type argument `...` goes straight to the final
    // checks and passes, while `x: ...` is rejected as a parameter-list form.
    ty = Type::ellipsis();
  } else if (const auto *list = expr.dyn<py::ExprList>();
             list && (ctx.is(TypeFormContextKind::ParamSpecDefault) ||
                      ctx.is(TypeFormContextKind::TypeArgument) ||
                      ctx.is(TypeFormContextKind::ClassTypeArgument))) {
    // `[int, str]` becomes a list of two required positional-only parameters without names, and
    // `[]` one that takes none. Elements are read in the same context, so an inner list is again
    // taken as a parameter list.
    std::vector<Param> params;
    params.reserve(list->elts.size());
    for (const py::Expr &e : list->elts) {
      params.push_back(Param::pos_only(std::nullopt, expr_untype(s, e, ctx, errors), Required()));
    }
    ty = Type::make<TypeKind::ParamSpecValue>(ParamList(std::move(params)));
  } else {
    Type value = type_form_value(s, expr, ctx, errors);
    ty = untype_runtime_type(s, std::move(value), expr.range(), ctx, errors);
  }
  ty = validate_type_form(s, std::move(ty), expr.range(), ctx, errors);
  // A mapping annotating a parameter (or unpacked, a `*args` parameter) is a pattern that the
  // call's argument is matched against.
  if (ctx.is(TypeFormContextKind::ParameterAnnotation)) {
    ty = make_map_int_tuples_parameter_pattern(std::move(ty));
    if (map_int_tuples_parameter_pattern(ty) != nullptr) return ty;
  } else if (ctx.is(TypeFormContextKind::VarArgsAnnotation) && ty.is(TypeKind::Unpack)) {
    Type inner = make_map_int_tuples_parameter_pattern(ty.wrapped());
    if (map_int_tuples_parameter_pattern(inner) != nullptr) {
      // The pattern was made from the content of the Unpack, so the Unpack is put back; otherwise
      // the annotation would describe one argument and not the unpacked `*args`.
      return s.solver().heap().mk_unpack(std::move(inner));
    }
  }
  // Needed because type_form_value lets a recognised shape function through in every context, so a
  // call in a parameter annotation gets this far without a report.
  if (ty.is(TypeKind::TypeLevelDslCall) && ctx.is(TypeFormContextKind::ParameterAnnotation)) {
    // Shape-function calls stand only in return annotations and mapper bodies.
    errors.add(expr.range(), ErrorKind::InvalidAnnotation,
               "Function call cannot be used in annotations");
    return Type::any_error();
  }
  return ty;
}

Type untype_self(AnswersSolver &s, py::TextRange range, error::ErrorCollector &errors) {
  const auto &classes = s.bindings().class_body_ranges();
  // Walks backwards to meet the innermost class first, which relies on a nested class being
  // recorded after the one around it. Going forwards, `Self` in a nested class would resolve to
  // the outer class.
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
    if (!it->first.contains_range(range)) continue;
    ForceResult<NoneIfRecursive<Class>> cls = s.get_idx(it->second);
    if (!cls->value) {
      return error(s, errors, range, ErrorKind::InvalidSelfType,
                   "Could not resolve the class for `typing.Self` (may indicate unexpected "
                   "recursion resolving types)");
    }
    const Class &c = *cls->value;
    if (class_metadata(s, c)->is_metaclass) {
      // Reports but does not stop, so the annotation still gets a usable `Self` type.
      errors.builder(range, ErrorKind::InvalidAnnotation, "`Self` cannot be used in a metaclass")
          .emit();
    }
    Arc<TParams> tparams = class_tparams(s, c);
    std::vector<Type> args;
    args.reserve(tparams->size());
    // Each type parameter is passed as its own argument: within a class `Box` generic in T, `Self`
    // stands for `Box[T]`.
    for (const Quantified &q : *tparams) args.push_back(q.to_type());
    ClassType self_cls(c, TArgs::make(tparams, std::move(args)));
    return Type::make<TypeKind::SelfType>(std::move(self_cls));
  }
  errors.builder(range, ErrorKind::InvalidAnnotation, "`Self` must appear within a class").emit();
  // The bare form is among those the final checks accept, so validate_type_form adds no second
  // error.
  return Type::special_form(SpecialForm::SelfType);
}

// Works through stages that only move forward: Params refuses parameter-list forms, Variadic
// refuses a TypeVarTuple that is not unpacked, and the final checks always follow unless an error
// returned earlier. The entry tests and the context decide where to start. On success the type is
// returned unchanged.
Type validate_type_form(AnswersSolver &s, Type ty, py::TextRange range, const TypeFormContext &ctx,
                        error::ErrorCollector &errors) {
  using K = TypeFormContextKind;
  auto fail = [&](std::string message) {
    return error(s, errors, range, ErrorKind::InvalidAnnotation, std::move(message));
  };
  enum class Stage { Dispatch, Params, Variadic, Final };
  Stage stage = Stage::Dispatch;

  // Entry.
  if (ty.is(TypeKind::Unpack)) {
    if (ctx.is(K::KwArgsAnnotation)) {
      if (!is_unpacked_typed_dict(ty)) {
        return fail("`Unpack` in **kwargs annotation must be used only with a `TypedDict`");
      }
      // Going directly to Params avoids the default case of the dispatch below, which refuses
      // every Unpack.
      stage = Stage::Params;
    } else if (is_unpacked_typed_dict(ty)) {
      return fail("`Unpack` with a `TypedDict` is only allowed in a **kwargs annotation");
    } else if (ctx.is(K::VarArgsAnnotation)) {
      if (unpacks_a_plain_value(s, ty.wrapped())) {
        return error(s, errors, range, ErrorKind::BadUnpacking,
                     fmt::format("Expected a tuple or `TypeVarTuple`, got `{}`",
                                 display_string(ty.wrapped())));
      }
      stage = Stage::Params;
    }
  } else {
    if (ty.is(TypeKind::Kwargs) && !ctx.is(K::KwArgsAnnotation)) {
      return fail("`ParamSpec` **kwargs is only allowed in a **kwargs annotation");
    }
    // `P.args` is accepted here and nowhere else, which is why its rejection sits in the other
    // branch.
    if (ctx.is(K::VarArgsAnnotation)) {
      stage = Stage::Params;
    } else if (ty.is(TypeKind::Args)) {
      return fail("`ParamSpec` *args is only allowed in an *args annotation");
    }
  }

  if (stage == Stage::Dispatch) {
    switch (ctx.kind) {
    case K::TypeVarTupleDefault:
    case K::TupleElement:
    case K::CallableParameter:
      stage = Stage::Params;
      break;
    case K::TypeArgument:
    case K::ClassTypeArgument:
      // Type arguments skip both earlier stages, since a ParamSpec, a parameter list or a type
      // variable tuple can be a legitimate argument to a generic.
      stage = Stage::Final;
      break;
    case K::GenericBaseArgument:
      stage = Stage::Variadic;
      break;
    default:
      if (ty.is(TypeKind::Unpack)) return fail("`Unpack` is not allowed in this context");
      // The default of a ParamSpec is itself a parameter list, which the Params stage would
      // refuse, so that stage is skipped.
      stage = ctx.is(K::ParamSpecDefault) ? Stage::Variadic : Stage::Params;
      break;
    }
  }

  if (stage == Stage::Params) {
    if (is_param_spec_form(ty)) {
      return fail(fmt::format("`{}` is not allowed in this context", display_string(ty)));
    }
    const bool to_final = ctx.is(K::TupleElement) || ctx.is(K::CallableParameter) ||
                          ctx.is(K::TypeArgument) || ctx.is(K::ClassTypeArgument);
    stage = to_final ? Stage::Final : Stage::Variadic;
  }

  if (stage == Stage::Variadic) {
    // Tries the unpacked form with a scratch collector to choose the message. For `*args: Ts` the
    // retry reports nothing, so the advice is to unpack; for a variable annotation `x: Ts` the
    // retry fails too, so the variable is not allowed at all. The retry cannot come back here,
    // because an Unpack is not a variadic form.
    if (is_variadic_form(ty)) {
      error::ErrorCollector scratch(s.module(), error::ErrorStyle::Delayed);
      (void)validate_type_form(s, s.solver().heap().mk_unpack(ty), range, ctx, scratch);
      return fail(scratch.is_empty() ? "`TypeVarTuple` must be unpacked"
                                     : "`TypeVarTuple` is not allowed in this context");
    }
  }

  // Final checks.
  if (ty.is(TypeKind::SpecialForm)) {
    const SpecialForm f = ty.special_form_value();
    const std::string_view name = special_form_name(f);
    // Bare `Final` and `TypeAlias` both depend on this, and it holds for a variable annotation
    // only while the context's flag is unset.
    const bool assigned_variable = ctx.is(K::VariableAnnotation) && !ctx.flag;
    switch (f) {
    case SpecialForm::LiteralString:
    case SpecialForm::Never:
    case SpecialForm::NoReturn:
    case SpecialForm::ReadOnly:
    case SpecialForm::SelfType:
    case SpecialForm::Type:
      break;
    case SpecialForm::Protocol:
      if (!ctx.is(K::BaseClassList)) {
        return fail(fmt::format("Expected a type argument for `{}`", name));
      }
      break;
    case SpecialForm::TypedDict:
      if (!ctx.is(K::BaseClassList)) {
        return fail(fmt::format("`{}` is not allowed in this context", name));
      }
      break;
    case SpecialForm::TypeAlias:
      if (!assigned_variable && !ctx.is(K::TypeAliasValue)) {
        return fail(fmt::format("`{}` is not allowed in this context", name));
      }
      break;
    case SpecialForm::Final:
      if (!assigned_variable && !ctx.is(K::MemberAnnotation)) {
        return fail(fmt::format("Expected a type argument for `{}`", name));
      }
      break;
    default:
      return fail(fmt::format("Expected a type argument for `{}`", name));
    }
  }
  // Compares name and package together, so a class called `MapIntTuples` defined elsewhere is not
  // affected.
  if (const auto *ct = ty.get_if<TypeKind::ClassType>();
      ct && ct->targs().empty() && ct->cls().name().view() == "MapIntTuples" &&
      is_shape_package_class(ct->cls())) {
    return fail("Expected 2 type arguments for `MapIntTuples`, got 0");
  }
  if (ctx.is(K::TypeVarBound) && mentions_type_variable(ty)) {
    return fail("Type variable bounds and constraints must be concrete");
  }
  if (ctx.is(K::TypeOfArgument)) {
    const Class *cls = nullptr;
    // Keeps the handle built for a class object alive, because `cls` points into it until the end
    // of this block. In the other cases `cls` points into `ty`.
    std::optional<Class> owned;
    if (ty.is(TypeKind::ClassDef)) {
      owned = Class(ty.shared_record<TypeKind::ClassDef>());
      cls = &*owned;
    } else if (const auto *ct = ty.get_if<TypeKind::ClassType>()) {
      cls = &ct->cls();
    } else if (const auto *st = ty.get_if<TypeKind::SelfType>()) {
      cls = &st->cls();
    }
    // Types without a class leave `cls` null and skip the test, so `type[Any]` or `type[T]` is not
    // refused here.
    if (cls != nullptr && s.queries().get_metadata_for_class(*cls)->is_new_type) {
      return fail(fmt::format("NewType `{}` is not a class and cannot be used with `type` or "
                              "`Type`",
                              cls->name().view()));
    }
  }
  return ty;
}

// Builds `tuple[int, ...]`, a tuple of integers with no fixed length.
Type bare_int_tuple_carrier(AnswersSolver &s) {
  return unbounded_tuple(s.stdlib().int_().to_type());
}

} // namespace torvane::alt
