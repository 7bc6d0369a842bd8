// Classes: the solve steps of the class families, the class statement's binding, and the
// evaluation of class headers (base expressions, type-parameter sources, decorators) that the
// class families share.

#include "lib/alt/class/class_solve.h"
#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_params.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/class_metadata_assembly.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/dataclass.h"
#include "lib/alt/class/disjoint_base.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/metaclass.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/class/named_tuple_members.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/tparams.h"
#include "lib/alt/class/typed_dict_members.h"
#include "lib/alt/class/variance_inference.h"
#include "lib/alt/library/library_hooks.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/solver/subset.h"
#include "types/boundary.h"
#include "types/display.h"
#include "types/normalize.h"
#include "types/shapes/dimkit_ops.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::alt {

namespace {

using binding::BaseClass;
using binding::BaseClassExpr;

// The class a `KeyClass` index answers, or none while it is being calculated.
std::optional<Class> class_at(AnswersSolver &s, Idx<binding::KeyClass> idx) {
  // Copies the class out of the solved answer. While that answer is still being calculated the
  // optional is empty, so the solve steps below test it first and return a neutral or empty answer
  // instead of working on a class that does not exist yet.
  return s.get_idx(idx)->value;
}

// Only the implicit style counts. An `Any` that was written out, or one that stands for an error,
// has a different style and must not be taken for a missing annotation.
bool is_implicit_any(const Type &t) { return t.is_any() && t.any_style() == AnyStyle::Implicit; }

// Every top-level signature returns an implicit `Any` (or a union holding one).
bool returns_implicit_any(const Type &t) {
  // `all` starts true, so a type without any top-level signature would pass on its own;
  // `any_signature` rules that out. For an overload returning an implicit `Any` in one signature
  // and `int` in another, `all` ends false and the result is false.
  bool any_signature = false;
  bool all = true;
  toplevel_callable_signatures(t, [&](const Callable &c, const Arc<TParams> *) {
    any_signature = true;
    bool implicit = is_implicit_any(c.ret);
    // One implicit member is enough for a union: a return of `int` joined with an implicit `Any`
    // counts as implicit for that signature.
    if (const Union *u = c.ret.get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) implicit = implicit || is_implicit_any(m);
    }
    all = all && implicit;
  });
  return any_signature && all;
}

// A decorator declared (not inferred) to return `type[Any]` with an explicit `Any`.
bool returns_type_of_explicit_any(const Type &t) {
  // An inferred return type is no declaration, even if it came out as `type[Any]`, so such a
  // function is turned down before its signatures are read.
  if (const FuncMetadata *md = toplevel_func_metadata(t); md && md->flags.is_return_inferred) {
    return false;
  }
  bool found = false;
  // One matching signature is enough here, unlike `returns_implicit_any`, which needs every
  // signature to agree.
  toplevel_callable_signatures(t, [&](const Callable &c, const Arc<TParams> *) {
    if (const Type *inner = c.ret.get_if<TypeKind::Type>()) {
      found = found || (inner->is_any() && inner->any_style() == AnyStyle::Explicit);
    }
  });
  return found;
}

} // namespace

// --- Class header evaluation.

Identifier identifier_of(AnswersSolver &s, const binding::IdentRef &id) {
  return Identifier{s.bindings().names().name(id.name), id.range};
}

// An alias whose value names another alias (`A2: TypeAlias = A1[T]`) holds a reference to it,
// which a class header needs resolved to the class it stands for. A cycle of aliases is
// reported where the aliases are defined; the bound keeps it from looping here.
Type resolve_alias_refs(AnswersSolver &s, Type t) {
  // Each step follows one reference, so `A3` naming `A2` naming `A1` is unwound link by link until
  // something other than a reference is reached. After 16 steps the loop gives up, and a cyclic
  // alias is returned still as a reference; callers must accept that kind.
  for (int depth = 0; depth < 16 && t.is(TypeKind::UntypedAlias); ++depth)
    t = s.queries().untype_alias(t);
  return t;
}

// Only a value of the form `type[reference]` is rewritten: the inner reference is resolved and
// wrapped in `type[...]` again, so the result is still a value. Anything else is passed on as the
// alias gives it.
Type type_alias_value(AnswersSolver &s, const TypeAlias &alias) {
  Type value = alias.as_value(s.stdlib());
  if (value.is(TypeKind::Type) && value.wrapped().is(TypeKind::UntypedAlias)) {
    return Type::make<TypeKind::Type>(resolve_alias_refs(s, value.wrapped()));
  }
  return value;
}

// Turns the value of a header expression into the type it denotes. Cases that know the answer
// return from the switch; those that `break` go on to the general reading at the end, and if that
// fails too, one `NotAType` error is reported. A new case must therefore choose between returning
// and falling through to that report.
Type class_header_untype(AnswersSolver &s, const Type &value, py::TextRange range,
                         error::ErrorCollector &errors) {
  switch (value.kind()) {
  case TypeKind::ClassDef:
    // The class objects that stand for another type (`typing.Any`, a bare `tuple`) are read
    // as every type position reads them.
    if (std::optional<Type> t =
            untype_opt_with_context(s, value, range, TypeVarUseContext::ordinary(), errors)) {
      return *t;
    }
    // An ordinary class object, for which the special reading gave nothing, is promoted as a class
    // written without type arguments. Problems found on the way go to the caller's collector.
    return promote(s, Class(value.shared_record<TypeKind::ClassDef>()), range, errors);
  case TypeKind::Type:
    // A bare special form (`Tuple`, `Type`, `Callable`) stands for its canonical type, read
    // below as every type position reads it: `Tuple` is `tuple[Any, ...]`.
    if (value.wrapped().is(TypeKind::SpecialForm)) break;
    // `type[X]` as a value denotes `X`, and `X` may itself be a reference to an alias, so it is
    // resolved before it is used as a base.
    return resolve_alias_refs(s, value.get<TypeKind::Type>());
  case TypeKind::ClassType:
    // An instance denotes a type only when it is one of `type` (a class made at run time, as
    // `type(name, bases, ns)` makes it: a class of unknown members); any other instance is no
    // type and is reported below.
    if (!value.get<TypeKind::ClassType>().has_known_class(KnownClass::Builtins_type)) break;
    {
      // The errors of this attempt are dropped because a failed attempt leads to the single report
      // at the end of the function; keeping them would report the same expression twice.
      error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
      if (std::optional<Type> t =
              untype_opt_with_context(s, value, range, TypeVarUseContext::ordinary(), dropped)) {
        return *t;
      }
    }
    break;
  case TypeKind::Any:
  case TypeKind::None:
  case TypeKind::Quantified:
  case TypeKind::TypedDict:
  case TypeKind::Tuple:
    // Already a type.
    return value;
  case TypeKind::Union: {
    // Each member is read on its own, so a member that denotes no type reports itself and becomes
    // an error `Any` while the other members keep their types. The solver then joins the results
    // again.
    std::vector<Type> members;
    for (const Type &m : value.get<TypeKind::Union>().members) {
      members.push_back(class_header_untype(s, m, range, errors));
    }
    return s.solver().unions(std::move(members), &s.queries());
  }
  default:
    break;
  }
  // Aliases and special forms denote their types as in any other type position.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  // The reading can yield a reference to another alias, so its result goes through
  // `resolve_alias_refs` like the `type[X]` case above.
  if (std::optional<Type> t =
          untype_opt_with_context(s, value, range, TypeVarUseContext::ordinary(), dropped)) {
    return resolve_alias_refs(s, *t);
  }
  // Any other value (a function, a module, ...) denotes no type: reported as in any type
  // position, and the header goes on with an error `Any`.
  errors.add(range, ErrorKind::NotAType,
             fmt::format("Expected a type form, got instance of `{}`",
                         display_string(s.solver().for_display(value))));
  // The error style keeps this `Any` apart from an implicit one; the decorator check below, for
  // example, does not call an error `Any` untyped.
  return Type::any_error();
}

namespace {

// A value (an instance, a module, a function) takes no type arguments in a base list.
bool is_unsubscriptable_base_value(const Type &value) {
  // The reporting check and the evaluation of base expressions both ask this one function, so they
  // agree on which bases are rejected. Class objects, `type[...]` values, special forms and `Any`
  // land in the default and may be subscripted.
  switch (value.kind()) {
  case TypeKind::Literal:
  case TypeKind::LiteralString:
  case TypeKind::Callable:
  case TypeKind::Function:
  case TypeKind::BoundMethod:
  case TypeKind::Overload:
  case TypeKind::ClassType:
  case TypeKind::TypedDict:
  case TypeKind::Tuple:
  case TypeKind::Module:
  case TypeKind::None:
  case TypeKind::Never:
    return true;
  default:
    return false;
  }
}

void report_unsubscriptable_base(AnswersSolver &s, const Type &value, py::TextRange range,
                                 error::ErrorCollector &errors) {
  errors.add(range, ErrorKind::UnsupportedOperation,
             fmt::format("`{}` is not a subscriptable type on base class list",
                         display_string(s.solver().for_display(value))));
}

} // namespace

// This is the reporting pass over a base expression. The solve steps for base types and metadata
// evaluate the same expressions with a collector that drops errors, so a problem in the expression
// itself reaches the user through this function.
void check_base_class_expr(AnswersSolver &s, const py::Expr &expr, error::ErrorCollector &errors) {
  if (const auto *sub = expr.dyn<py::ExprSubscript>()) {
    // A subscript of a value is reported as a misplaced base, not as an index into the
    // value; a value that has problems of its own is left to the ordinary check.
    error::ErrorCollector probe(s.module(), error::ErrorStyle::Delayed);
    Type value = expr_infer(s, sub->value, probe);
    // When the probe holds a hard error, or the value is `Any`, nothing is said about subscripting
    // and the whole expression is read below with the real collector. That reports the original
    // problem instead of a second one that follows from it.
    if (!probe.has_hard() && !value.is_any() && is_unsubscriptable_base_value(value)) {
      report_unsubscriptable_base(s, value, sub->range, errors);
      return;
    }
  }
  (void)expr_untype(s, expr, TypeFormContext::of(TypeFormContextKind::BaseClassList), errors);
}

// Walks the recorded shape of the base from the outside in. For `pkg.Base[int]` the subscript case
// asks the attribute case, which asks the name case for `pkg`. With `for_metadata` the result is
// the class `Base` and the slice is never evaluated, so metadata does not depend on names used in
// the arguments; without it the result is `type[Base[int]]`.
Type base_class_expr_value(AnswersSolver &s, const BaseClassExpr &e, bool for_metadata,
                           error::ErrorCollector &errors) {
  switch (e.kind) {
  case BaseClassExpr::Kind::Name:
    return name_infer(s, e.expr->as<py::ExprName>(), errors).ty;
  case BaseClassExpr::Kind::Attribute: {
    Type base = base_class_expr_value(s, *e.value, for_metadata, errors);
    return type_of_attr_get(s, base, s.bindings().names().name(e.attr.name), e.attr.range, errors);
  }
  case BaseClassExpr::Kind::Subscript: {
    Type base = base_class_expr_value(s, *e.value, for_metadata, errors);
    // The type arguments of a subscripted base play no part in the metadata.
    if (for_metadata) return base;
    const TypeFormContext base_list = TypeFormContext::of(TypeFormContextKind::BaseClassList);
    // `tuple[...]` in a base list is the tuple form, read below with the other forms.
    if (base.is(TypeKind::ClassDef) && !Class(base.shared_record<TypeKind::ClassDef>())
                                            .has_known_class(KnownClass::Builtins_tuple)) {
      Class cls(base.shared_record<TypeKind::ClassDef>());
      // The arguments are type expressions (`Container[Any]` means the special form).
      std::vector<Type> args;
      const py::Expr &slice = *e.slice;
      // Each argument is read in the context of a type argument inside a base list, not as a plain
      // value, and its own problems go to `errors`.
      auto add_arg = [&](const py::Expr &arg) {
        args.push_back(expr_untype(s, arg, TypeFormContext::type_argument(base_list), errors));
      };
      // A tuple slice is spread into separate arguments: `Base[int, str]` gives two, `Base[int]`
      // gives one, and `Base[()]` gives none.
      if (const auto *tuple = slice.dyn<py::ExprTuple>()) {
        for (const py::Expr &arg : tuple->elts) add_arg(arg);
      } else {
        add_arg(slice);
      }
      SolvingContextQueries ctx(s);
      Type applied = specialize_impl(cls, std::move(args), e.range, true, ctx, errors);
      // The applied class is wrapped in `type[...]` because this function returns values, not
      // types. `class_header_untype` takes the wrapper off again when the caller wants the type.
      return Type::make<TypeKind::Type>(std::move(applied));
    }
    // An unknown base stays unknown when subscripted. This test comes before the ones below, so no
    // error is raised about a value nothing is known of.
    if (base.is_any()) return base;
    if (is_unsubscriptable_base_value(base)) {
      report_unsubscriptable_base(s, base, e.range, errors);
      return Type::any_error();
    }
    // Typing aliases (`Dict[str, int]`) and other forms: the type the subscript denotes.
    return Type::make<TypeKind::Type>(expr_untype(s, *e.expr, base_list, errors));
  }
  }
  // Reached only when the recorded kind matches no case above.
  return Type::any_implicit();
}

// Pairs the solved type of each decorator with the range of its key, in the order given, so that
// later steps can report at the decorator itself.
std::vector<ClassDecorator>
class_decorators(AnswersSolver &s, std::span<const Idx<binding::KeyDecorator>> decorators) {
  std::vector<ClassDecorator> out;
  out.reserve(decorators.size());
  for (Idx<binding::KeyDecorator> d : decorators) {
    out.push_back(ClassDecorator{s.get_idx(d)->ty, s.bindings().idx_to_key(d).range()});
  }
  return out;
}

// --- The class itself.

Class class_definition(AnswersSolver &s, const binding::ClassBinding &b,
                       error::ErrorCollector &errors) {
  // The parameters take one of three states: none, known now, or left to the `KeyTParams` answer.
  // In the last case the class is created without evaluating its bases, so a base that mentions
  // the class can still find it.
  PrecomputedTParams tparams = PrecomputedTParams::not_generic();
  // This test must come first. A class may have a written parameter list and still need the
  // binding, and then the list is read by the `KeyTParams` step rather than here, so its checks
  // are not run twice.
  if (b.tparams_require_binding) {
    tparams = PrecomputedTParams::from_binding();
  } else if (b.def.type_params != nullptr && !b.def.type_params->type_params.empty()) {
    // Only a written parameter list: the parameters are known without the bases.
    // The parameters' own problems are reported by their definitions.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    // The list itself (the order of defaults, what the defaults name) is checked here.
    // Bounds and constraints lose the arguments of restricted classes, as for a list that
    // needs the bases.
    tparams = PrecomputedTParams::precomputed(
        TParams::make(TParams::truncate_recursive_targs(finalize_class_tparams(
            s, b.def.name.range, scoped_type_params(s, b.def.type_params, dropped), errors))));
  }
  // Copies the deprecation notice when the binding carries one; otherwise the class is created
  // without it.
  std::optional<Deprecation> deprecation;
  if (b.deprecation) deprecation = *b.deprecation;
  return Class::new_(b.def_index, identifier_of(s, b.def.name), b.parent, s.module(),
                     std::move(tparams), b.is_protocol, std::move(deprecation));
}

// Creates the class object that the other class steps fetch through `class_at`. Nothing about
// bases, metadata or fields is asked for here; those are separate answers that start from this
// one.
AnswerOf<binding::KeyClass> solve_key(AnswersSolver &s, Idx<binding::KeyClass>,
                                      const binding::BindingClass &b, py::TextRange,
                                      error::ErrorCollector &errors) {
  switch (b.kind) {
  case binding::BindingClass::Kind::ClassDef:
    return {class_definition(s, *b.class_def, errors)};
  case binding::BindingClass::Kind::FunctionalClassDef:
    // A class made by a functional call has no parameter list, is never a protocol and carries no
    // deprecation. Where the binding names no enclosing scope, the class is placed at the top
    // level.
    return {Class::new_(b.def_index, identifier_of(s, b.name),
                        b.parent.value_or(NestingContext::toplevel()), s.module(),
                        PrecomputedTParams::not_generic(), false, std::nullopt)};
  }
  TORVANE_UNREACHABLE("bad class binding kind");
}

// Gives the name bound by a class statement its type in two passes over the decorators: the first
// only reports untyped ones, the second decides whether the class becomes unknown. Apart from that
// one case, decorators do not change the type, and the name stands for the class as written.
TypeInfo solve_class_def_binding(AnswersSolver &s, Idx<binding::Key>, const binding::Binding &b,
                                 py::TextRange, error::ErrorCollector &errors) {
  std::optional<Class> cls = class_at(s, b.class_def_class());
  // While the class is still being calculated the name is an implicit `Any`, and the decorators
  // are not looked at.
  if (!cls) return TypeInfo(Type::any_implicit());
  binding::List<Idx<binding::KeyDecorator>> decorators = b.class_def_decorators();
  // Untyped decorators, innermost first: each reported once until a typed one is met.
  bool reported = false;
  for (auto it = std::make_reverse_iterator(decorators.end());
       it != std::make_reverse_iterator(decorators.begin()); ++it) {
    const Type &ty = s.get_idx(*it)->ty;
    bool untyped = false;
    bool typed = true;
    // An `Any` of error style is not called untyped: it raises no warning here and clears
    // `reported` like a typed decorator. The implicit and explicit styles count as untyped.
    if (ty.is_any()) {
      untyped = ty.any_style() != AnyStyle::Error;
      typed = !untyped;
    } else if (reported) {
      continue;
    } else if (ty.is(TypeKind::Function) || ty.is(TypeKind::Callable) ||
               ty.is(TypeKind::Overload) || ty.is(TypeKind::BoundMethod) ||
               ty.is(TypeKind::Forall)) {
      untyped = returns_implicit_any(ty);
      typed = !untyped;
    } else if (ty.is(TypeKind::ClassType)) {
      // A decorator that is an instance is judged by its `__call__`. Without one there is no
      // signature to judge, so it is not treated as untyped.
      std::optional<Type> call = s.queries().instance_as_dunder_call(ty.get<TypeKind::ClassType>());
      untyped = call && returns_implicit_any(*call);
      typed = !untyped;
    }
    if (untyped) {
      errors
          .builder(s.bindings().idx_to_key(*it).range(), ErrorKind::UntypedClassDecorator,
                   fmt::format("Untyped class decorator may modify `{}` in unexpected ways",
                               cls->name().view()))
          .emit();
      reported = true;
    } else if (typed) {
      reported = false;
    }
  }
  // A decorator declared to return `type[Any]` makes the class unknown.
  for (Idx<binding::KeyDecorator> d : decorators) {
    if (returns_type_of_explicit_any(s.get_idx(d)->ty)) {
      return TypeInfo(Type::make<TypeKind::Type>(Type::any_explicit()));
    }
  }
  return TypeInfo(cls->to_type());
}

// --- Type parameters.

Type generic_base_arg_type(AnswersSolver &s, const py::Expr &arg,
                           std::span<const Idx<binding::KeyLegacyTypeParam>> legacy,
                           error::ErrorCollector &errors) {
  // A name the binder recorded as a possible legacy type variable is that variable's parameter.
  const py::Expr *inner = &arg;
  bool unpacked = false;
  // For `Generic[*Ts]` the lookup below must use the name inside the star, and the result is
  // wrapped as unpacked again afterwards.
  if (const auto *star = arg.dyn<py::ExprStarred>()) {
    inner = &star->value;
    unpacked = true;
  }
  if (const auto *name = inner->dyn<py::ExprName>()) {
    for (Idx<binding::KeyLegacyTypeParam> k : legacy) {
      // The match is by source range and not by name, so it finds the record for this very
      // occurrence, and another use of the same name elsewhere is not mistaken for it.
      if (s.bindings().idx_to_key(k).range() != name->range) continue;
      const LegacyTypeParameterLookup &l = *s.get_idx(k);
      // The name was only a possible type variable and turned out to be something else, so the
      // argument is evaluated like any other expression below.
      if (!l.is_parameter()) break;
      Type q = l.param().to_type();
      return unpacked ? Type::make<TypeKind::Unpack>(std::move(q)) : q;
    }
  }
  // The whole argument is inferred here, star included, since `inner` serves only the name lookup.
  return class_header_untype(s, expr_infer(s, arg, errors), arg.range(), errors);
}

// Solves the parameters that `class_definition` left to a binding. It gathers three sources (the
// written list, the old-style variables found in the header, and the arguments of `Generic` or
// `Protocol` bases), lets `calculate_class_tparams` combine them, and then finishes the result as
// the direct path does.
AnswerOf<binding::KeyTParams> solve_key(AnswersSolver &s, Idx<binding::KeyTParams>,
                                        const binding::BindingTParams &b, py::TextRange,
                                        error::ErrorCollector &errors) {
  ClassTParamsInputs in;
  in.name = identifier_of(s, b.name);
  if (b.scoped_type_params != nullptr && !b.scoped_type_params->type_params.empty()) {
    // Problems inside the written list are reported by the parameters' own definitions, so they
    // are dropped here. Problems with how the sources combine go to `errors` further down.
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    in.scoped = scoped_type_params(s, b.scoped_type_params, dropped);
  }
  for (Idx<binding::KeyLegacyTypeParam> k : b.legacy_tparams) in.legacy.push_back(*s.get_idx(k));
  for (const binding::BaseClassGeneric &g : b.generic_bases) {
    GenericBase base{g.kind == binding::BaseClassGeneric::Kind::Generic ? GenericBaseKind::Generic
                                                                        : GenericBaseKind::Protocol,
                     {},
                     g.range};
    for (binding::ExprRef arg : g.args) {
      // Problems of the arguments themselves are the base expression check's to report.
      error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
      // The source text travels with the type and range, so the argument can be quoted as the user
      // wrote it.
      base.args.push_back(GenericBaseArg{generic_base_arg_type(s, *arg, b.legacy_tparams, dropped),
                                         arg->range(),
                                         std::string(s.module().code_at(arg->range()))});
    }
    in.generic_bases.push_back(std::move(base));
  }
  // Dimensions declared on the class statement join its own parameters.
  std::vector<Quantified> tparams =
      finalize_class_tparams(s, b.name.range, calculate_class_tparams(in, errors), errors);
  // The same truncation as in `class_definition`. Both paths must apply it, or a class would get
  // different bounds depending on whether its bases were needed to find its parameters.
  return TParams::make(TParams::truncate_recursive_targs(std::move(tparams)));
}

// --- Bases.

namespace {

// These kinds are the declaration objects, meaning the variables as values. A variable already
// tied to a scope is a `Quantified` and is not matched.
bool is_legacy_declaration(const Type &t) {
  return t.is(TypeKind::TypeVar) || t.is(TypeKind::ParamSpec) || t.is(TypeKind::TypeVarTuple);
}

// A base made by a call (`make(Base[T])`) reads its type variables as values, so they come back
// as their declarations: each that the class takes as an old-style parameter stands for that
// parameter, and the others are left for the scoping check.
void quantify_call_base_legacy_typevars(AnswersSolver &s, const Class &cls, Type &ty) {
  // Most of the work below is needed only if a declaration is left in the type, so a base without
  // one returns before any key is looked up.
  if (!any(ty, is_legacy_declaration)) return;
  std::optional<Idx<binding::KeyTParams>> tparams_idx =
      s.bindings().find_key(binding::KeyTParams{cls.index()});
  if (!tparams_idx) return;
  std::vector<std::pair<Type, Quantified>> params;
  // This reads the binding's list of old-style keys, not the solved `KeyTParams` answer, so
  // working out a base does not ask for the finished parameter list of the class.
  for (Idx<binding::KeyLegacyTypeParam> k : s.bindings().get(*tparams_idx).legacy_tparams) {
    const LegacyTypeParameterLookup &lookup = *s.get_idx(k);
    if (!lookup.is_parameter()) continue;
    Type declared =
        legacy_tparam_declaration(s, s.bindings().get(k), s.bindings().idx_to_key(k).range());
    // Several keys can resolve to the same declared variable, for instance when `T` occurs in two
    // bases. The first is kept, so each declaration maps to one parameter.
    const bool seen = std::any_of(params.begin(), params.end(),
                                  [&](const auto &p) { return p.first == declared; });
    if (!seen) params.emplace_back(std::move(declared), lookup.param());
  }
  if (params.empty()) return;
  // Only positions that hold type variables are rewritten. A declaration that matches no parameter
  // of the class stays as it is, which is what lets the scoping check find it.
  transform_types_in_type_variable_positions(ty, [&](Type &t) {
    if (!is_legacy_declaration(t)) return;
    for (const auto &[declared, q] : params) {
      if (t == declared) {
        t = q.to_type();
        return;
      }
    }
  });
}

// The class that `type(v)` names for a value `v`, as a type: an instance's class, a literal's
// general class (`type(1)` is `int`), or for a class object its metaclass (`type` without
// one). Nothing for any other value.
std::optional<Type> type_of_value_class(AnswersSolver &s, const Type &value) {
  if (const ClassType *ct = value.get_if<TypeKind::ClassType>()) return ct->to_type();
  if (value.is(TypeKind::Literal))
    return value.get<TypeKind::Literal>().value.general_class_type(s.stdlib()).to_type();
  if (value.is(TypeKind::LiteralString)) return s.stdlib().plain_type(Stdlib::Row::str);
  if (value.is(TypeKind::ClassDef)) {
    Class k(value.shared_record<TypeKind::ClassDef>());
    SolvingContextQueries ctx(s);
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(k);
    const ClassType *meta = md ? md->metaclass_type() : nullptr;
    // A class with no recorded metaclass, or whose metadata is not available, is an instance of
    // plain `type`, so that is the answer in both cases.
    return meta ? meta->to_type() : s.stdlib().plain_type(Stdlib::Row::builtins_type);
  }
  return std::nullopt;
}

} // namespace

// Collects one candidate type per usable base, in source order, and hands the list to
// `class_bases_from_candidates`. Unlike the metadata step it evaluates base expressions in full,
// with their type arguments. Only the scoping check and that final call report; everything else
// here is silent.
AnswerOf<binding::KeyClassBaseType> solve_key(AnswersSolver &s, Idx<binding::KeyClassBaseType>,
                                              const binding::BindingClassBaseType &b, py::TextRange,
                                              error::ErrorCollector &errors) {
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls)
    return family_detail::neutral_answer(std::type_identity<AnswerOf<binding::KeyClassBaseType>>{});
  // The base expressions' own problems are reported by their expectation checks.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  std::vector<BaseCandidate> candidates;
  for (const BaseClass &base : *b.bases) {
    switch (base.kind) {
    case BaseClass::Kind::BaseClassExpr: {
      Type value = base_class_expr_value(s, *base.expr_shape, false, dropped);
      const bool strict = library_base_strict_mark(s, *base.expr_shape->expr, dropped);
      candidates.push_back(
          BaseCandidate{class_header_untype(s, value, base.range, dropped), base.range, strict});
      break;
    }
    case BaseClass::Kind::Call: {
      Type value = class_header_untype(s, expr_infer(s, *base.expr, dropped), base.range, dropped);
      // The order matters. The class's own variables must be replaced by its parameters first,
      // because the scoping check on the next line would otherwise meet them as declarations that
      // belong to no scope.
      quantify_call_base_legacy_typevars(s, *cls, value);
      check_legacy_typevar_scoping(s, value, base.range, errors);
      candidates.push_back(BaseCandidate{std::move(value), base.range, false});
      break;
    }
    case BaseClass::Kind::NamedTuple:
      // The special form `NamedTuple` is no class to inherit from, so its fallback class from the
      // standard library stubs takes its place.
      candidates.push_back(BaseCandidate{s.stdlib().plain_type(Stdlib::Row::named_tuple_fallback),
                                         base.range, false});
      break;
    case BaseClass::Kind::SynthesizedBase:
      // If the synthesized class is still being calculated, no candidate is added and the other
      // bases are kept.
      if (std::optional<Class> c = class_at(s, *base.synthesized)) {
        SolvingContextQueries ctx(s);
        candidates.push_back(BaseCandidate{
            promote_nontypeddict_silently_to_classtype(*c, ctx).to_type(), base.range, false});
      }
      break;
    case BaseClass::Kind::TypeOf: {
      Type value = base_class_expr_value(s, *base.expr_shape, false, dropped);
      // For a base written as `type(v)`, a value whose class cannot be named adds no candidate
      // here. The metadata step meets the same value and records it there as an invalid type.
      if (std::optional<Type> cls_of = type_of_value_class(s, value))
        candidates.push_back(BaseCandidate{std::move(*cls_of), base.range, false});
      break;
    }
    // These kinds give no base type. The metadata step turns each of them into a parse result of
    // its own, so they are not lost by being skipped.
    case BaseClass::Kind::TypedDict:
    case BaseClass::Kind::Generic:
    case BaseClass::Kind::InvalidExpr:
      break;
    }
  }
  SolvingContextQueries ctx(s);
  return std::make_shared<const ClassBases>(
      class_bases_from_candidates(*cls, std::move(candidates), b.is_new_type, ctx, errors));
}

// --- Metadata.

BaseClassParseResult parse_base_for_metadata(AnswersSolver &s, const BaseClass &base,
                                             bool is_new_type, error::ErrorCollector &dropped) {
  SolvingContextQueries ctx(s);
  // Sorts one base into a parse result for the metadata. The kinds must be read the same way as in
  // the base type step above, or the metadata and the base types would describe different bases.
  switch (base.kind) {
  case BaseClass::Kind::TypedDict:
  case BaseClass::Kind::Generic:
    // A special form is skipped for an ordinary class but recorded with its range for a new type,
    // where it is not an acceptable base.
    return is_new_type ? BaseClassParseResult::new_type_form(base.range)
                       : BaseClassParseResult::skipped_form();
  case BaseClass::Kind::InvalidExpr:
    // The source text is copied now, so that a message can quote an expression that has no usable
    // type.
    return BaseClassParseResult::invalid_expression(std::string(s.module().code_at(base.range)),
                                                    base.range, base.string_literal);
  case BaseClass::Kind::NamedTuple:
    return parse_base_class(s.stdlib().plain_type(Stdlib::Row::named_tuple_fallback), base.range,
                            is_new_type, ctx);
  case BaseClass::Kind::SynthesizedBase:
    if (std::optional<Class> c = class_at(s, *base.synthesized)) {
      return parse_base_class(promote_nontypeddict_silently_to_classtype(*c, ctx).to_type(),
                              base.range, is_new_type, ctx);
    }
    return BaseClassParseResult::new_type_form(base.range);
  case BaseClass::Kind::BaseClassExpr:
  case BaseClass::Kind::Call: {
    // A call has no recorded shape and is inferred as a whole. Any other base goes through its
    // shape with `for_metadata` set, which leaves the type arguments out.
    Type value = base.kind == BaseClass::Kind::Call
                     ? expr_infer(s, *base.expr, dropped)
                     : base_class_expr_value(s, *base.expr_shape, true, dropped);
    // This must be tested before `class_header_untype`, which accepts `None` as a type and would
    // hide that a new type was given `None` as its base.
    if (is_new_type && value.is(TypeKind::None)) {
      return BaseClassParseResult::invalid_type(value, base.range);
    }
    return parse_base_class(class_header_untype(s, value, base.range, dropped), base.range,
                            is_new_type, ctx);
  }
  case BaseClass::Kind::TypeOf: {
    Type value = base_class_expr_value(s, *base.expr_shape, true, dropped);
    if (std::optional<Type> cls_of = type_of_value_class(s, value))
      return parse_base_class(*cls_of, base.range, is_new_type, ctx);
    return BaseClassParseResult::invalid_type(value, base.range);
  }
  }
  TORVANE_UNREACHABLE("bad base kind");
}

// Finds the class and passes the work to `solve_class_metadata`. The answer is shared and
// constant, since many of the steps below read the same metadata.
AnswerOf<binding::KeyClassMetadata> solve_key(AnswersSolver &s, Idx<binding::KeyClassMetadata>,
                                              const binding::BindingClassMetadata &b, py::TextRange,
                                              error::ErrorCollector &errors) {
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls)
    return family_detail::neutral_answer(std::type_identity<AnswerOf<binding::KeyClassMetadata>>{});
  return std::make_shared<const ClassMetadata>(solve_class_metadata(s, *cls, b, errors));
}

// --- Fields.

AnswerOf<binding::KeyClassField> solve_key(AnswersSolver &s, Idx<binding::KeyClassField>,
                                           const binding::BindingClassField &b, py::TextRange range,
                                           error::ErrorCollector &errors) {
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls)
    return family_detail::neutral_answer(std::type_identity<AnswerOf<binding::KeyClassField>>{});
  // The class answer does not say how the class was made, so the binding is asked whether it came
  // from a functional call. The field calculation takes this as an input.
  bool functional =
      s.bindings().get(b.class_idx).kind == binding::BindingClass::Kind::FunctionalClassDef;
  return std::make_shared<const ClassField>(calculate_class_field(
      s, *cls, s.bindings().names().name(b.name), range, b.definition, functional, errors));
}

// --- Method resolution order.

AnswerOf<binding::KeyClassMro> solve_key(AnswersSolver &s, Idx<binding::KeyClassMro>,
                                         const binding::BindingClassMro &b, py::TextRange,
                                         error::ErrorCollector &errors) {
  // An inconsistent order of bases is for `calculate_class_mro` to report through `errors`; this
  // step adds only the neutral answer for a class that is not ready.
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls)
    return family_detail::neutral_answer(std::type_identity<AnswerOf<binding::KeyClassMro>>{});
  SolvingContextQueries ctx(s);
  return std::make_shared<const ClassMro>(calculate_class_mro(*cls, ctx, errors));
}

// --- Synthesized members.

namespace {

// A torch module's `register_buffer`/`register_parameter` calls give it members of those
// names, typed by the registered values (or by what the method expects when a value does not
// fit it).
ClassSynthesizedFields nn_module_synthesized_fields(
    AnswersSolver &s, const Class &cls,
    const SmallMap<binding::NameId, std::vector<binding::NNModuleRegistration>> &registrations) {
  // The registrations are collected by method name, so a class unrelated to torch can have them
  // too. Unless one of the two known `Module` classes is among its ancestors, they add no members.
  std::vector<ClassType> ancestors = class_ancestors(s, cls);
  if (std::none_of(ancestors.begin(), ancestors.end(), [](const ClassType &a) {
        return a.has_known_class(KnownClass::TorchNn_Module) ||
               a.has_known_class(KnownClass::TorchNnModulesModule_Module);
      })) {
    return {};
  }
  SolvingContextQueries ctx(s);
  // Finds the type that `register_buffer` or `register_parameter` accepts for the registered
  // value. It gives nothing when the method is missing, overloaded or has no plain parameter list,
  // and the values then keep their inferred types.
  auto expected = [&](bool parameter) -> std::optional<Type> {
    const Name method(parameter ? "register_parameter" : "register_buffer");
    // The class's own synthesized members have to be left out of this lookup: they are what is
    // being computed, and asking for them would lead back to this step.
    std::optional<WithDefiningClass> found =
        get_class_member_ignoring_own_synthesized(cls, method, ctx);
    if (!found) return std::nullopt;
    std::vector<Callable> sigs;
    toplevel_callable_signatures(
        found->field().ty(), [&](const Callable &c, const Arc<TParams> *) { sigs.push_back(c); });
    if (sigs.size() != 1 || sigs.front().params.kind() != Params::Kind::List) return std::nullopt;
    const auto &ps = sigs.front().params.param_list().items();
    const std::string_view wanted = parameter ? "param" : "tensor";
    for (const Param &p : ps) {
      if (p.name() && p.name()->view() == wanted) return p.ty();
    }
    // If no parameter has the wanted name, the third one is used: after `self` and the member's
    // name comes the value, as in `register_buffer(self, name, tensor)`.
    if (ps.size() >= 3) return ps[2].ty();
    return std::nullopt;
  };
  // Both expectations depend only on the class, so they are looked up once and reused for every
  // registration in the loop.
  const std::optional<Type> buffer = expected(false);
  const std::optional<Type> parameter = expected(true);
  SmallMap<Name, ClassSynthesizedField> out;
  // The calls are checked where the method body is; here only their types are read.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  for (const auto &[id, regs] : registrations) {
    std::vector<Type> types;
    for (const binding::NNModuleRegistration &r : regs) {
      Type v = expr_infer(s, *r.value, dropped);
      const std::optional<Type> &want =
          r.kind == binding::NNModuleRegistrationKind::Parameter ? parameter : buffer;
      // A value that does not fit is replaced by the expected type, so a wrong call does not
      // spread its type to every use of the member. A value that fits keeps its narrower type, and
      // so does any value when there is no expectation.
      types.push_back(want && !is_subset_eq(s, v, *want) ? *want : std::move(v));
    }
    // A name registered more than once gets the union of its types: a `Tensor` in one branch and
    // `None` in another give a member of either type, provided both fit the expected type.
    out.insert(s.bindings().names().name(id),
               ClassSynthesizedField::new_(s.solver().unions(std::move(types), &s.queries())));
  }
  return ClassSynthesizedFields(std::move(out));
}

} // namespace

// Builds the members that a class gets without declaring them. The sections are independent, so a
// class can pass through several of them, but their order is part of the result because `combine`
// lets later ones win. Moving a section changes which member survives a clash.
AnswerOf<binding::KeyClassSynthesizedFields>
solve_key(AnswersSolver &s, Idx<binding::KeyClassSynthesizedFields>,
          const binding::BindingClassSynthesizedFields &b, py::TextRange,
          error::ErrorCollector &errors) {
  using A = AnswerOf<binding::KeyClassSynthesizedFields>;
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls) return family_detail::neutral_answer(std::type_identity<A>{});
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(*cls);
  // Almost every section is chosen by the metadata, so without it no members can be decided and
  // the neutral answer is returned.
  if (!md) return family_detail::neutral_answer(std::type_identity<A>{});
  // The sections, in order; a later section's member replaces an earlier one of the same name.
  ClassSynthesizedFields result;
  if (b.nn_module_registrations && !b.nn_module_registrations->empty()) {
    result = std::move(result).combine(
        nn_module_synthesized_fields(s, *cls, *b.nn_module_registrations));
  }
  auto unions = [&](std::vector<Type> ts) {
    return s.solver().unions(std::move(ts), &s.queries());
  };
  if (md->is_typed_dict()) {
    result = std::move(result).combine(typed_dict_synthesized_fields(*cls, unions, ctx));
  }
  if (md->is_dataclass()) {
    result = std::move(result).combine(dataclass_synthesized_section(s, *cls, *md, errors));
  }
  if (md->is_named_tuple()) {
    result = std::move(result).combine(named_tuple_synthesized_fields(*cls, *md, unions, ctx));
  }
  // A new type takes its members from its base, so the section runs only when exactly one base was
  // accepted.
  if (md->bases.size() == 1 && md->is_new_type) {
    result = std::move(result).combine(new_type_synthesized_fields(*cls, *md, ctx));
  }
  if (md->total_ordering_metadata) {
    result = std::move(result).combine(total_ordering_synthesized_fields(
        *cls, md->total_ordering_metadata->location, ctx, errors));
  }
  if (md->enum_metadata && md->enum_metadata->is_django) {
    result = std::move(result).combine(django_choices_synthesized_fields(s, *cls, *md));
  }
  if (md->django_model_metadata) {
    result = std::move(result).combine(django_model_synthesized_fields(s, *cls, *md));
  }
  if (md->is_factory_boy_factory) {
    result = std::move(result).combine(factory_boy_synthesized_fields(s, *cls));
  }
  // A class without synthesized members gets the shared neutral answer instead of an empty table
  // of its own.
  if (result.empty()) return family_detail::neutral_answer(std::type_identity<A>{});
  return std::make_shared<const ClassSynthesizedFields>(std::move(result));
}

// --- The families still to come.

AnswerOf<binding::KeyVariance> solve_key(AnswersSolver &s, Idx<binding::KeyVariance>,
                                         const binding::BindingVariance &b, py::TextRange,
                                         error::ErrorCollector &) {
  std::optional<Class> cls = class_at(s, b.class_key);
  if (!cls) return {};
  SolvingContextQueries ctx(s);
  // While a cycle is iterated, the bases and fields read may be placeholders: the walk is
  // neither kept nor answered from what calmer walks kept.
  if (s.is_iterating_cycle()) return compute_variance(*cls, ctx);
  // The walk reads from `memo` and writes what it finds to `learned`, which is merged only after
  // the walk has finished. The memo therefore does not change while it is being read.
  VarianceMemo &memo = *s.module_memos().variance;
  VarianceMemo learned;
  VarianceMap variance = compute_variance(*cls, ctx, &memo, &learned);
  memo.absorb(learned);
  return variance;
}

namespace {

// Looks through the whole type, so a `Self` nested in `list[Self]` or in a union is found. The
// `||` stops further descent once one has been seen.
bool contains_self_type(const Type &t) {
  if (t.is(TypeKind::SelfType)) return true;
  bool found = false;
  recurse(t, [&](const Type &inner) { found = found || contains_self_type(inner); });
  return found;
}

// The signatures of a constructor with the function metadata of each.
std::vector<const Function *> constructor_signatures(const Type &t) {
  // The pointers refer to functions stored inside `t`, so the caller must keep `t` alive as long
  // as it uses the list. A type of any other kind gives an empty list.
  std::vector<const Function *> out;
  auto overload = [&](const Overload &o) {
    for (const OverloadType &sig : o.signatures) out.push_back(&sig.func());
  };
  if (const Function *f = t.get_if<TypeKind::Function>()) {
    out.push_back(f);
  } else if (const ForallType *g = t.get_if<TypeKind::Forall>();
             g != nullptr && g->body.kind() == Forallable::Kind::Function) {
    out.push_back(&g->body.function());
  } else if (const Overload *o = t.get_if<TypeKind::Overload>()) {
    overload(*o);
  } else if (const BoundMethod *m = t.get_if<TypeKind::BoundMethod>()) {
    switch (m->func.kind()) {
    case BoundMethodType::Kind::Function:
      out.push_back(&m->func.function());
      break;
    case BoundMethodType::Kind::Forall:
      out.push_back(&m->func.forall().body);
      break;
    case BoundMethodType::Kind::Overload:
      overload(m->func.overload());
      break;
    }
  }
  return out;
}

// How one constructor parameter binds a `Flag` type parameter: the argument, and its default.
struct ClassFlagSource {
  enum class Kind : uint8_t { PosOnly, Pos, KwOnly };
  Kind kind;
  size_t index = 0; // PosOnly, Pos
  Name name;        // Pos, KwOnly
  Required required;

  // Decides whether two signatures take the flag from the same argument. A position-only parameter
  // is known by its place, a keyword-only one by its name, and an ordinary one must agree in both,
  // since callers can use either. Kinds must match too. The default is not compared here; the
  // caller checks it separately to give a different message.
  bool same_argument(const ClassFlagSource &o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::PosOnly:
      return index == o.index;
    case Kind::Pos:
      return index == o.index && name == o.name;
    case Kind::KwOnly:
      return name == o.name;
    }
    return false;
  }
};

// The parameters of one constructor signature that bind the `Flag` parameter `flag`: those the
// function recorded as bound to a class type parameter whose type is `flag` itself.
std::vector<ClassFlagSource> flag_sources_of(const Function &f, const Quantified &flag) {
  std::vector<ClassFlagSource> out;
  const Params &params = f.signature.params;
  const Box<std::vector<size_t>> &recorded = f.metadata->flags.shape_flag_constructor_sources;
  // A signature without a plain parameter list, or a function with nothing recorded, binds no flag
  // and gives an empty list.
  if (!params.is_list_like() || !recorded) return out;
  const std::vector<Param> &items = params.param_list().items();
  for (size_t i : *recorded) {
    // Index 0 is the receiver (`self` or `cls`) and can never bind a flag. Indexes past the end
    // are skipped, so the access below stays within the list.
    if (i == 0 || i >= items.size()) continue;
    // Counts the positional parameters before this one, receiver included. In `(self, a, flag)`
    // the parameter `flag` has index 2 and two positionals before it, and subtracting one for
    // `self` gives position 1.
    size_t positional = 0;
    for (size_t k = 0; k < i; ++k) {
      const Param::Kind pk = items[k].kind();
      if (pk == Param::Kind::PosOnly || pk == Param::Kind::Pos) ++positional;
    }
    if (positional == 0) continue;
    const Param &p = items[i];
    const Quantified *q = p.ty().get_if<TypeKind::Quantified>();
    // The annotation must be the type parameter itself. A parameter annotated with a union or a
    // container that mentions the flag does not count as a source.
    if (q == nullptr || !(*q == flag)) continue;
    switch (p.kind()) {
    case Param::Kind::PosOnly:
      out.push_back({ClassFlagSource::Kind::PosOnly, positional - 1, Name(), p.required()});
      break;
    case Param::Kind::Pos:
      out.push_back(
          {ClassFlagSource::Kind::Pos, positional - 1, p.name().value_or(Name()), p.required()});
      break;
    case Param::Kind::KwOnly:
      out.push_back({ClassFlagSource::Kind::KwOnly, 0, p.name().value_or(Name()), p.required()});
      break;
    case Param::Kind::Varargs:
    case Param::Kind::Kwargs:
      break;
    }
  }
  return out;
}

// The `**kwargs` parameters of a signature that capture the `NamedInts` parameter `n`.
size_t named_ints_captures(const Function &f, const Quantified &n) {
  const Params &params = f.signature.params;
  if (!params.is_list_like()) return 0;
  size_t count = 0;
  for (const Param &p : params.param_list().items()) {
    if (p.kind() != Param::Kind::Kwargs) continue;
    const ClassType *ct = p.ty().get_if<TypeKind::ClassType>();
    if (ct == nullptr || !ct->has_known_class(KnownClass::Dimkits_CaptureNamedInts)) continue;
    std::span<const Type> args = ct->targs().args();
    // Only `CaptureNamedInts[N]` with exactly one argument, which must be the parameter itself,
    // counts as a capture of `N`.
    const Quantified *q = args.size() == 1 ? args[0].get_if<TypeKind::Quantified>() : nullptr;
    if (q != nullptr && *q == n) ++count;
  }
  return count;
}

// Each `Flag` and `NamedInts` type parameter of `cls` is inferred at construction: it must come
// from one constructor argument, the same in every constructor signature (reported at
// `class_range`).
void check_shape_flag_constructor_sources(AnswersSolver &s, const Class &cls,
                                          py::TextRange class_range,
                                          error::ErrorCollector &errors) {
  // The rules are applied per type parameter, over all signatures of `__new__` and `__init__`.
  // Every violation is reported at the class name, because the fault may lie between two
  // signatures and not in one of them.
  const Arc<TParams> tparams = class_tparams(s, cls);
  auto has_kind = [&](DimkitRestriction::Kind k) {
    for (const Quantified &q : *tparams) {
      if (q.restriction.kind() == Restriction::Kind::Dimkit &&
          q.restriction.dimkit_restriction().kind == k) {
        return true;
      }
    }
    return false;
  };
  const bool flags = has_kind(DimkitRestriction::Kind::Flag);
  const bool named_ints = has_kind(DimkitRestriction::Kind::NamedInts);
  // Classes without these parameters leave here, before any constructor is looked up.
  if (!flags && !named_ints) return;
  SolvingContextQueries ctx(s);
  // The constructors are looked up on the class applied to its own parameters, because the sources
  // are recognised by comparing a parameter's type with the type parameter `q`.
  const Type self_ty = instantiate(cls, ctx);
  const ClassType self_cls =
      self_ty.is(TypeKind::ClassType) ? self_ty.get<TypeKind::ClassType>() : ClassType(cls);
  // `__new__`, then `__init__`: the signatures of each one the class has beyond `object`'s.
  std::vector<std::vector<const Function *>> constructors;
  // These two optionals own the types that the pointers in `constructors` refer to, so they must
  // live until the end of the checks.
  std::optional<Type> dunder_new = get_dunder_new(s, self_cls, false);
  std::optional<Type> dunder_init =
      get_dunder_init_helper(s, Instance::of_class_type(self_cls), false);
  for (const std::optional<Type> *c : {&dunder_new, &dunder_init}) {
    if (*c) constructors.push_back(constructor_signatures(**c));
  }
  for (const Quantified &q : *tparams) {
    if (q.restriction.kind() != Restriction::Kind::Dimkit) continue;
    const DimkitRestriction &r = q.restriction.dimkit_restriction();
    if (r.kind == DimkitRestriction::Kind::Flag) {
      // One list of sources per signature, per constructor; constructors without any are
      // ignored.
      std::vector<std::vector<ClassFlagSource>> per_signature;
      for (const std::vector<const Function *> &sigs : constructors) {
        std::vector<std::vector<ClassFlagSource>> lists;
        bool any_source = false;
        for (const Function *f : sigs) {
          lists.push_back(flag_sources_of(*f, q));
          any_source = any_source || !lists.back().empty();
        }
        // A constructor that never mentions the flag is left out as a whole, so a `__new__` taking
        // only `*args` does no harm beside a proper `__init__`. If one overload mentions the flag,
        // all its overloads are kept, and one without it is reported as having 0 sources.
        if (!any_source) continue;
        for (std::vector<ClassFlagSource> &l : lists) per_signature.push_back(std::move(l));
      }
      if (per_signature.empty()) {
        errors.add(class_range, ErrorKind::InvalidTypeVar,
                   fmt::format("`Flag` type parameter `{}` must directly annotate exactly one "
                               "constructor parameter, found 0",
                               q.name));
        continue;
      }
      const std::string domain = display_string(r.flag);
      // Holds the first signature with exactly one source. Every later signature is compared with
      // it, across both `__new__` and `__init__`, so only one reference is needed to show that all
      // agree.
      std::optional<ClassFlagSource> reference;
      for (const std::vector<ClassFlagSource> &sources : per_signature) {
        if (sources.size() != 1) {
          errors.add(class_range, ErrorKind::InvalidTypeVar,
                     fmt::format("`Flag` type parameter `{}` must directly annotate exactly one "
                                 "constructor parameter, found {}",
                                 q.name, sources.size()));
          // A signature with the wrong number of sources is reported and then left out; it must
          // not become the reference for the others.
          continue;
        }
        const ClassFlagSource &source = sources.front();
        // Only a parameter with a known default value is tested: the flag would take that value
        // when the argument is omitted, so it has to be a literal of the flag's domain.
        if (const DefaultValue *d = source.required.default_value();
            d != nullptr && !flag_domain_accepts_literal(r.flag, d->ty)) {
          errors.add(class_range, ErrorKind::InvalidTypeVar,
                     fmt::format("Default for parameter binding `Flag[{}]` type parameter `{}` "
                                 "must be a `{}` literal, got `{}`",
                                 domain, q.name, domain,
                                 display_string(s.solver().for_display(d->ty))));
        }
        if (!reference) {
          reference = source;
        } else if (!reference->same_argument(source)) {
          errors.add(class_range, ErrorKind::InvalidTypeVar,
                     fmt::format("`Flag` type parameter `{}` must bind from the same constructor "
                                 "argument in every signature",
                                 q.name));
        } else if (!(reference->required == source.required)) {
          errors.add(class_range, ErrorKind::InvalidTypeVar,
                     fmt::format("Parameter binding `Flag` type parameter `{}` must have the "
                                 "same default in every constructor signature",
                                 q.name));
        }
      }
    } else if (r.kind == DimkitRestriction::Kind::NamedInts) {
      bool sourced = false;
      for (const std::vector<const Function *> &sigs : constructors) {
        std::vector<size_t> counts;
        for (const Function *f : sigs) counts.push_back(named_ints_captures(*f, q));
        // A constructor with no capture in any signature is ignored, and so is one with no
        // readable signature, as `all_of` is true for an empty list. With counts of 1 and 0 the
        // constructor is kept, and the signature with 0 is reported.
        if (std::all_of(counts.begin(), counts.end(), [](size_t c) { return c == 0; })) continue;
        sourced = true;
        for (size_t c : counts) {
          if (c == 1) continue;
          errors.add(class_range, ErrorKind::InvalidTypeVar,
                     fmt::format("`NamedInts` type parameter `{}` must source exactly one "
                                 "constructor `CaptureNamedInts` parameter, found {}",
                                 q.name, c));
        }
      }
      // No constructor captured the parameter at all, so the loop above had nothing to report and
      // the error is raised here once.
      if (!sourced) {
        errors.add(class_range, ErrorKind::InvalidTypeVar,
                   fmt::format("`NamedInts` type parameter `{}` must source exactly one "
                               "constructor `CaptureNamedInts` parameter, found 0",
                               q.name));
      }
    }
  }
}

// Names whose overriding the editor does not show: constructors, `__hash__`, `__call__` and
// private names.
bool overriding_not_indexed(std::string_view n) {
  if (n == "__new__" || n == "__init__" || n == "__init_subclass__" || n == "__hash__" ||
      n == "__call__") {
    return true;
  }
  // Private names start with two underscores and do not end with two: `__cache` is left out, while
  // `__eq__` is indexed.
  return n.size() >= 2 && n.starts_with("__") && !n.ends_with("__");
}

// Records in the module's definition index, for each member the class declares, the
// definitions of the same name in its ancestors (method resolution order, then `object`); only
// user code takes part, on both sides.
template <class DeclaredRange>
void record_overridden_definitions(
    AnswersSolver &s, const Class &cls,
    const std::vector<std::pair<Name, std::shared_ptr<const ClassField>>> &fields,
    const DeclaredRange &declared_range) {
  const AnswersState &answers = s.answers();
  // Without an index there is nowhere to record, and classes outside user code are skipped, so
  // ordinary checking does not pay for the lookups below.
  if (!answers.has_index() || !module_path_is_user_code(cls.module().path())) return;
  std::vector<std::pair<const Name *, TextRange>> members;
  for (const auto &entry : fields) {
    const Name &name = entry.first;
    if (overriding_not_indexed(name.view())) continue;
    // Members with no definition in the class body, such as synthesized ones, have no range to
    // link from and are left out. The stored pointer refers into `fields`, which outlives this
    // list.
    if (std::optional<TextRange> at = declared_range(name)) members.emplace_back(&name, *at);
  }
  if (members.empty()) return;
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  std::vector<Class> ancestors;
  if (mro) {
    for (const ClassType &a : mro->ancestors()) ancestors.push_back(a.cls());
  }
  const Class &object = s.stdlib().object().cls();
  // `object` is appended only when it is missing from the ancestors, so its definitions are not
  // recorded twice, and never for `object` itself.
  if (!(cls == object) &&
      std::find(ancestors.begin(), ancestors.end(), object) == ancestors.end()) {
    ancestors.push_back(object);
  }
  // Each qualifying ancestor's declared names, read once.
  struct AncestorDefinitions {
    ModulePath module;
    SmallMap<Name, TextRange> ranges;
  };
  std::vector<AncestorDefinitions> found;
  for (const Class &a : ancestors) {
    if (!module_path_is_user_code(a.module().path())) continue;
    AncestorDefinitions defs{a.module().path(), {}};
    for (auto &[n, range] : class_field_decl_ranges(s, a)) defs.ranges.insert(std::move(n), range);
    if (!defs.ranges.is_empty()) found.push_back(std::move(defs));
  }
  // A member is linked to every ancestor that declares the name, not just the nearest one, in the
  // order the ancestors were collected.
  for (const auto &[name, at] : members) {
    for (const AncestorDefinitions &defs : found) {
      if (const TextRange *r = defs.ranges.get(*name)) {
        record_overridden_definition(answers, at, defs.module, *r);
      }
    }
  }
}

} // namespace

// The answer carries no data; this step exists for the errors it reports and the index entries it
// records. The checks share the field map, the base types and `declared_range`, which limits the
// checks on single members to names the class body declares.
AnswerOf<binding::KeyClassChecks> solve_key(AnswersSolver &s, Idx<binding::KeyClassChecks>,
                                            const binding::BindingClassChecks &b, py::TextRange,
                                            error::ErrorCollector &errors) {
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls) return {};
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md_ptr = ctx.get_metadata_for_class(*cls);
  const ClassMetadata &md = md_ptr ? *md_ptr : recursive_class_metadata();
  const TextRange class_range = cls->qname().range();
  // The binder's table of the class's declared fields, with the range of each definition.
  const SmallMap<binding::NameId, binding::ClassFieldProperties> *declared = nullptr;
  // A class without an entry in the binder's table leaves `declared` null. `declared_range` then
  // finds nothing, and the checks that need a member's own range are skipped.
  if (cls->index().value < s.bindings().metadata().classes.size()) {
    declared = &s.bindings().metadata().classes[cls->index().value];
  }
  auto declared_range = [&](const Name &name) -> std::optional<TextRange> {
    if (declared == nullptr) return std::nullopt;
    // `find` only looks the name up and does not add it. A name the binder never met cannot have
    // been declared in this class.
    std::optional<binding::NameId> id = s.bindings().names().find(name);
    if (!id) return std::nullopt;
    const binding::ClassFieldProperties *props = declared->get(*id);
    return props ? std::optional(props->range) : std::nullopt;
  };
  std::vector<std::pair<Name, std::shared_ptr<const ClassField>>> fields =
      get_class_field_map(*cls, ctx);

  // For the editor: the ancestor definitions each member overrides.
  record_overridden_definitions(s, *cls, fields, declared_range);

  // Each member against what it overrides.
  std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(*cls);
  std::span<const ClassType> base_types;
  // The span points into `*bases`, which the shared pointer above keeps alive. Without bases it is
  // empty, and the override checks have nothing to compare with.
  if (bases) base_types = bases->base_types;
  for (const auto &[name, field] : fields) {
    if (std::optional<TextRange> at = declared_range(name)) {
      check_consistent_override_for_field(s, *cls, name, *field, base_types, *at, errors);
    }
  }

  // Members inherited from several bases.
  check_consistent_multiple_inheritance(s, *cls, md, base_types, class_range, errors);

  // Variance of the type parameters.
  if (std::optional<Arc<TParams>> tparams = get_class_tparams(*cls, ctx);
      tparams && !(*tparams)->empty()) {
    // A violation found at a member is shown where that member is declared; one without a
    // declaration in this class falls back to the class name.
    for (const VarianceViolation &v : check_variance_violations(
             *cls, **tparams,
             [&](const Name &n) { return declared_range(n).value_or(class_range); }, ctx)) {
      errors
          .builder(v.range, ErrorKind::InvalidVariance,
                   fmt::format("Type variable `{}` is {} but is used in {} position", v.name.view(),
                               display_name(v.declared), display_name(v.position)))
          .emit();
    }
    // Protocols get a second check: not only must no use contradict the declared variance, the
    // declaration must also equal the variance that the members imply.
    if (md.is_protocol()) {
      for (const ProtocolVarianceMismatch &m : protocol_variance_mismatches(*cls, **tparams, ctx)) {
        std::string message;
        if (m.declared == PreInferenceVariance::Invariant) {
          // Unused, the variable could take either variance; covariance is the one suggested.
          std::string_view shown =
              m.inferred == Variance::Bivariant ? "covariant" : display_name(m.inferred);
          message = fmt::format("Type variable `{}` in class `{}` is declared as invariant, but "
                                "could be {} based on its usage",
                                m.name.view(), cls->name().view(), shown);
        } else {
          message = fmt::format("Type variable `{}` in class `{}` is declared as {}, but is {} "
                                "based on its usage",
                                m.name.view(), cls->name().view(), display_name(m.declared),
                                display_name(m.inferred));
        }
        errors.builder(class_range, ErrorKind::VarianceMismatch, std::move(message)).emit();
      }
    }
  }

  // Tensor-shape type parameters that constructors bind.
  check_shape_flag_constructor_sources(s, *cls, class_range, errors);

  // `Self` in a TypedDict.
  if (md.is_typed_dict() && declared != nullptr) {
    for (const auto &[name, field] : fields) {
      std::optional<TextRange> at = declared_range(name);
      if (at && contains_self_type(field->ty())) {
        errors.builder(*at, ErrorKind::InvalidSelfType, "`Self` is not allowed in a `TypedDict`")
            .emit();
      }
    }
  }

  // `@abstractmethod` in a class that is not abstract.
  if (!md.extends_abc && !md.is_protocol() && !md.is_new_type && declared != nullptr) {
    // Only methods and properties declared in this class are reported. An inherited abstract
    // member is a matter for the abstract class check further down.
    for (const auto &[name, field] : fields) {
      bool abstract = (field->kind() == ClassFieldInner::Kind::Method ||
                       field->kind() == ClassFieldInner::Kind::Property) &&
                      field->inner().is_abstract;
      std::optional<TextRange> at = declared_range(name);
      if (!abstract || !at) continue;
      errors
          .builder(*at, ErrorKind::InvalidAbstractMethod,
                   fmt::format("`{}.{}` is decorated with `@abstractmethod` but `{}` is not an "
                               "abstract class",
                               cls->name().view(), name.view(), cls->name().view()))
          .emit();
    }
  }

  // Subclasses of dataclasses whose generated comparisons reject them.
  if (bases) check_ordered_dataclass_inheritance(s, *cls, md, *bases, errors);
  return {};
}

AnswerOf<binding::KeyDjangoRelations> solve_key(AnswersSolver &s, Idx<binding::KeyDjangoRelations>,
                                                const binding::BindingDjangoRelations &b,
                                                py::TextRange range,
                                                error::ErrorCollector &errors) {
  (void)range;
  (void)errors;
  // The work is done by the Django support code; the range and the collector are accepted only
  // because every solve step has the same form.
  return solve_django_reverse_relations(s, b);
}

AnswerOf<binding::KeyClassDisjointBase> solve_key(AnswersSolver &s,
                                                  Idx<binding::KeyClassDisjointBase>,
                                                  const binding::BindingClassDisjointBase &b,
                                                  py::TextRange, error::ErrorCollector &errors) {
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls) return {};
  SolvingContextQueries ctx(s);
  // Gives the calculation access to the answers of the base classes. Each answer is copied into a
  // pointer of its own, and null tells the calculation that a base has no answer yet.
  auto base_answer = [&](const Class &base) -> std::shared_ptr<const ClassDisjointBase> {
    const ClassDisjointBase *a = ctx.class_answer<binding::Family::KeyClassDisjointBase>(base);
    return a ? std::make_shared<const ClassDisjointBase>(*a) : nullptr;
  };
  return calculate_class_disjoint_base(*cls, base_answer, ctx, errors);
}

// Says whether a name that might be abstract has an implementation in `cls`. A first lookup
// accepts any concrete member. What it does not settle goes to a second lookup along the method
// resolution order, which returns false only for an abstract method or property, or for a
// protocol's class variable that was never given a value.
bool is_implemented_in_class(AnswersSolver &s, const Class &cls, const Name &name) {
  SolvingContextQueries ctx(s);
  using K = ClassFieldInner::Kind;
  if (std::optional<WithDefiningClass> found = get_class_member_with_defining_class(
          promote_nontypeddict_silently_to_classtype(cls, ctx), name, ctx)) {
    const ClassField &f = found->field();
    switch (f.kind()) {
    case K::Descriptor:
    case K::ProxyMethod:
    case K::NestedClass:
    case K::InstanceAttribute:
      return true;
    case K::Property:
    case K::Method:
      if (!f.inner().is_abstract) return true;
      break;
    case K::ClassAttribute: {
      using I = ClassFieldInitialization::Kind;
      I init = f.inner().initialization.kind();
      // An attribute not marked `ClassVar` counts as implemented by its declaration alone. A
      // `ClassVar` must have been assigned in the class body, a method or a class method; a bare
      // `x: ClassVar[int]` goes on to the second lookup.
      if (!f.inner().is_classvar || init == I::ClassBody || init == I::Method ||
          init == I::ClassMethod) {
        return true;
      }
      break;
    }
    }
  }
  std::optional<WithDefiningClass> found = get_field_from_mro(cls, name, nullptr, ctx);
  // A name with no field anywhere in the order has nothing left to implement.
  if (!found) return true;
  const ClassField &f = found->field();
  if ((f.kind() == ClassFieldInner::Kind::Property || f.kind() == ClassFieldInner::Kind::Method) &&
      f.inner().is_abstract) {
    return false;
  }
  // In a stub file a class variable is normally written without a value, so the lack of one proves
  // nothing there, and the test applies to source files only.
  if (!cls.module().path().is_interface() && f.kind() == ClassFieldInner::Kind::ClassAttribute &&
      f.inner().is_classvar) {
    using I = ClassFieldInitialization::Kind;
    I init = f.inner().initialization.kind();
    if (init == I::Uninitialized || init == I::Magic) {
      std::shared_ptr<const ClassMetadata> md =
          ctx.get_metadata_for_class(found->defining_class.cls());
      // The defining class decides. A protocol that declares `name: ClassVar[str]` without a value
      // asks its subclasses to provide it, while an ordinary class that does so is left alone.
      if (md && md->is_protocol()) return false;
    }
  }
  return true;
}

// Works out which abstract members a class still lacks. Candidates come from the answers of the
// direct bases, and each of those already contains what its own bases left open, so one level is
// enough. The set is returned even when an error is reported, since subclasses build on it.
AnswerOf<binding::KeyAbstractClassCheck> solve_key(AnswersSolver &s,
                                                   Idx<binding::KeyAbstractClassCheck>,
                                                   const binding::BindingAbstractClassCheck &b,
                                                   py::TextRange, error::ErrorCollector &errors) {
  std::optional<Class> cls = class_at(s, b.class_idx);
  // This internal fallback class of the stubs is exempt, so classes based on it inherit no open
  // members from it.
  if (!cls || cls->has_known_class(KnownClass::TypeshedTypeCheckerInternals_TypedDictFallback)) {
    return {};
  }
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md_ptr = ctx.get_metadata_for_class(*cls);
  const ClassMetadata &md = md_ptr ? *md_ptr : recursive_class_metadata();
  SmallSet<Name> candidates;
  for (const Class &base : md.bases) {
    const AbstractClassMembers *inherited =
        ctx.class_answer<binding::Family::KeyAbstractClassCheck>(base);
    if (inherited == nullptr) continue;
    for (const Name &n : inherited->unimplemented_abstract_methods) candidates.insert(n);
  }
  AbstractClassMembers result;
  for (const Name &n : candidates) {
    if (!is_implemented_in_class(s, *cls, n)) result.unimplemented_abstract_methods.insert(n);
  }
  // The class's own members are examined only if it is abstract, a protocol, or already lacks
  // something. An `@abstractmethod` in a plain class is reported by the class checks instead.
  if (md.extends_abc || md.is_protocol() || !result.unimplemented_abstract_methods.empty()) {
    for (const Name &n : ctx.get_class_field_names(*cls)) {
      // The candidates were decided in the loop above, so testing them again would only repeat the
      // lookups.
      if (candidates.contains(n)) continue;
      if (!is_implemented_in_class(s, *cls, n)) result.unimplemented_abstract_methods.insert(n);
    }
  }
  if (!result.unimplemented_abstract_methods.empty() && !md.is_protocol()) {
    std::string names;
    for (const Name &n : result.unimplemented_abstract_methods) {
      if (!names.empty()) names += ", ";
      names += fmt::format("`{}`", n.view());
    }
    const TextRange at = cls->qname().range();
    // Looks only at the direct bases. Naming `ABC` there is taken as a statement that the class is
    // meant to be abstract, and the implicit abstract error is held back.
    bool abc_base = false;
    for (const Class &base : md.bases)
      abc_base = abc_base || base.has_known_class(KnownClass::Abc_ABC);
    // A final class cannot be subclassed, so its open members could never be supplied. This comes
    // first, and no declaration of being abstract excuses it.
    if (md.is_final) {
      errors
          .builder(at, ErrorKind::BadClassDefinition,
                   fmt::format("Final class `{}` cannot have unimplemented abstract members: {}",
                               cls->name().view(), names))
          .emit();
    } else if (!md.is_new_type && !abc_base &&
               !(md.metaclass && md.metaclass->is_explicitly_abstract)) {
      errors
          .builder(at, ErrorKind::ImplicitAbstractClass,
                   fmt::format("Class `{}` has unimplemented abstract members: {}",
                               cls->name().view(), names))
          .emit();
    }
  }
  return result;
}

// Answers whether reading `x[k]` gives the same type that `x[k] = v` accepts. The answer is true
// only if all return types of `__getitem__` and all value types of `__setitem__` are equivalent; a
// class lacking either method gives false.
AnswerOf<binding::KeyClassSubscriptSymmetry>
solve_key(AnswersSolver &s, Idx<binding::KeyClassSubscriptSymmetry>,
          const binding::BindingClassSubscriptSymmetry &b, py::TextRange, error::ErrorCollector &) {
  std::optional<Class> cls = class_at(s, b.class_idx);
  if (!cls) return true;
  for (KnownClass k : {KnownClass::Builtins_bytearray, KnownClass::Builtins_dict,
                       KnownClass::Builtins_list, KnownClass::Builtins_memoryview}) {
    // These builtins are answered without comparing signatures. `list`, for example, returns an
    // element for an index but a list for a slice, so the comparison below would say false.
    if (cls->has_known_class(k)) return true;
  }
  SolvingContextQueries ctx(s);
  Type instance = ::torvane::promote_silently(*cls, ctx);
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  const TextRange at = cls->qname().range();
  std::optional<Type> set =
      type_of_magic_dunder_attr(s, instance, Name("__setitem__"), at, dropped);
  if (!set) return false;
  std::optional<Type> get =
      type_of_magic_dunder_attr(s, instance, Name("__getitem__"), at, dropped);
  if (!get) return false;
  std::vector<Callable> gets, sets;
  toplevel_callable_signatures(*get,
                               [&](const Callable &c, const Arc<TParams> *) { gets.push_back(c); });
  toplevel_callable_signatures(*set,
                               [&](const Callable &c, const Arc<TParams> *) { sets.push_back(c); });
  if (gets.empty() || sets.empty()) return false;
  // The first return type serves as the reference for every other signature of both methods, so
  // all are tested against one type and not pair by pair.
  const Type &ret = gets.front().ret;
  auto equivalent = [&](const Type &x, const Type &y) {
    // A new `Subset` is made for each comparison, so nothing one comparison assumed is carried
    // over to the next.
    Subset subset(s.solver(), TypeOrder(s.queries()));
    return subset.is_equivalent(x, y).is_ok();
  };
  for (const Callable &g : gets) {
    if (!equivalent(g.ret, ret)) return false;
  }
  // A method found as bound still lists `self` first; the value comes after the key.
  const size_t value_at = set->is(TypeKind::BoundMethod) ? 2 : 1;
  for (const Callable &c : sets) {
    // A signature without a plain parameter list, or too short to hold a value, cannot be
    // compared, so the answer is false rather than a guess.
    if (c.params.kind() != Params::Kind::List || c.params.param_list().size() <= value_at)
      return false;
    if (!equivalent(c.params.param_list().items()[value_at].ty(), ret)) return false;
  }
  return true;
}

// --- Class types.

Type specialize(AnswersSolver &s, const Class &cls, std::vector<Type> targs, py::TextRange range,
                error::ErrorCollector &errors) {
  // Entry point for code that holds an `AnswersSolver`: it wraps the solver in the query interface
  // that `specialize_impl` works with. The base list evaluation above calls the same function
  // directly.
  SolvingContextQueries ctx(s);
  return specialize_impl(cls, std::move(targs), range, true, ctx, errors);
}

Type promote(AnswersSolver &s, const Class &cls, py::TextRange range,
             error::ErrorCollector &errors) {
  // The counterpart of `specialize` for a class written without arguments; `class_header_untype`
  // relies on it for plain class objects.
  SolvingContextQueries ctx(s);
  return promote_impl(cls, range, ctx, errors);
}

} // namespace torvane::alt
