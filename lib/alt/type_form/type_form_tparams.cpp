// Type parameters: the bracketed lists of classes, functions and aliases, their defaults and
// their validation as a list; old-style declarations by calling `TypeVar`, `ParamSpec`,
// `TypeVarTuple` and `Sentinel`; the lookup of old-style type variables by name and the
// check that each one used has a scope that binds it.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/shapes/shape_hooks.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "lib/alt/type_form/type_form_recursion.h"
#include "lib/alt/type_form/type_params.h"
#include "types/boundary.h"
#include "types/display.h"
#include "types/heap.h"
#include "types/quantified_ops.h"
#include "types/tuple.h"
#include "types/type_ops.h"
#include "types/type_records.h"
#include "types/visit.h"

#include <fmt/format.h>

#include <map>

namespace torvane::alt {

namespace {

// IntVar falls into the default arm with TypeVar, so problems with either are reported as
// InvalidTypeVar. Only ParamSpec and TypeVarTuple have error kinds of their own.
ErrorKind kind_error(QuantifiedKind k) {
  switch (k) {
  case QuantifiedKind::ParamSpec:
    return ErrorKind::InvalidParamSpec;
  case QuantifiedKind::TypeVarTuple:
    return ErrorKind::InvalidTypeVarTuple;
  default:
    return ErrorKind::InvalidTypeVar;
  }
}

// The result points into the argument, so the overload for temporaries is deleted: a call such as
// quantified_of(make_type()) fails to compile instead of returning a pointer to a destroyed type.
// The same guard protects decl_name, whose result is a view into the type.
const Quantified *quantified_of(Type &&) = delete;
const Quantified *quantified_of(const Type &t) { return t.get_if<TypeKind::Quantified>(); }

// Tells an old-style declaration, which no list has bound yet, from a Quantified, which is a
// parameter already bound by some list. The scoping and default code below rewrites the first and
// leaves the second alone.
bool is_decl(const Type &t) {
  return t.is(TypeKind::TypeVar) || t.is(TypeKind::ParamSpec) || t.is(TypeKind::TypeVarTuple);
}

std::string_view decl_name(Type &&) = delete;
// Callers must have checked is_decl first. After the TypeVar and ParamSpec tests fail, the last
// line reads the type as a TypeVarTuple without testing it.
std::string_view decl_name(const Type &t) {
  if (const auto *tv = t.get_if<TypeKind::TypeVar>()) return tv->qname.id().id.view();
  if (const auto *ps = t.get_if<TypeKind::ParamSpec>()) return ps->qname.id().id.view();
  return t.get<TypeKind::TypeVarTuple>().qname.id().id.view();
}

std::string join_quoted(std::span<const std::string> names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// The shape package's restriction classes (`Flag`, `Index`, `NamedInts`) act only as the bound
// written directly in a bracketed type parameter list; elsewhere they would silently become an
// ordinary bound.
const ClassType *dimkit_restriction_class(const Type &bound) {
  // A null result means an ordinary bound. A non-null result points into `bound`, so it is usable
  // only while that type is alive and has not been moved from; both callers test it before they
  // move the bound into a restriction.
  const auto *ct = bound.get_if<TypeKind::ClassType>();
  if (ct != nullptr && (ct->has_known_class(KnownClass::Dimkits_Flag) ||
                        ct->has_known_class(KnownClass::Dimkits_Index) ||
                        ct->has_known_class(KnownClass::Dimkits_NamedInts)))
    return ct;
  return nullptr;
}

} // namespace

// ---- Scoped type parameters

std::vector<Quantified> scoped_type_params(AnswersSolver &s, const py::TypeParams *params,
                                           error::ErrorCollector &errors) {
  // Produces one parameter for each entry of the bracketed list, in source order, and an empty
  // vector when the declaration has no list. Each entry is turned into a parameter by
  // quantified_from_type_parameter; nothing here checks the entries against each other, which is
  // the job of validated_tparam_list.
  std::vector<Quantified> out;
  if (params == nullptr) return out;
  out.reserve(params->type_params.size());
  for (const py::TypeParam &p : params->type_params) {
    py::TextRange name_range;
    if (const auto *tv = p.dyn<py::TypeParamTypeVar>()) {
      name_range = tv->name.range;
    } else if (const auto *ps = p.dyn<py::TypeParamParamSpec>()) {
      name_range = ps->name.range;
    } else {
      name_range = p.as<py::TypeParamTypeVarTuple>().name.range;
    }
    // The binding is found by the source range of the parameter's name, not by its text, so two
    // entries with the same name in one list still lead to separate bindings.
    Idx<binding::Key> idx = s.bindings().key_to_idx(binding::Key::definition(name_range));
    const binding::Binding &b = s.bindings().get(idx);
    // A definition key at a type parameter's name must lead to a TypeParameter binding, because
    // the payload read below is only meaningful for that kind. Any other kind is an internal
    // error, not something the user wrote wrongly.
    TORVANE_CHECK(b.kind() == binding::BindingKind::TypeParameter,
                  "internal error: entered unreachable code: {}:{}: Expected a TypeParameter "
                  "binding, got {}",
                  s.module().name().as_str(), name_range.start,
                  binding::binding_kind_name(b.kind()));
    out.push_back(
        quantified_from_type_parameter(s, b.payload<binding::TypeParameterData>(), errors));
  }
  return out;
}

// Works in a fixed order: the restriction first, then the default, which is both parsed and
// validated according to that restriction, and last the move of the restriction into the result.
// Invalid input is reported and the parameter is still returned, so the caller's list keeps its
// length and positions.
Quantified quantified_from_type_parameter(AnswersSolver &s, const binding::TypeParameterData &param,
                                          error::ErrorCollector &errors) {
  const std::string_view name = s.bindings().names().text(param.name);
  const TypeFormContext bound_ctx = TypeFormContext::of(TypeFormContextKind::TypeVarBound);
  Restriction restriction;
  // An IntVar skips this whole block, so it keeps the initial restriction whatever constraints or
  // bound the binding carries.
  if (param.kind != QuantifiedKind::IntVar) {
    if (param.constraints) {
      const auto &[exprs, tuple_range] = *param.constraints;
      // With a single constraint, as in `T: (int,)`, the count is 1: the error is reported at the
      // tuple, the constraint expression is not evaluated, and the parameter keeps the initial
      // restriction.
      if (exprs.size() >= 2) {
        std::vector<Type> cs;
        cs.reserve(exprs.size());
        for (binding::ExprRef e : exprs) cs.push_back(expr_untype(s, *e, bound_ctx, errors));
        restriction = Restriction::constraints(std::move(cs));
      } else {
        errors
            .builder(tuple_range, ErrorKind::InvalidTypeVar,
                     fmt::format("Expected at least 2 constraints in TypeVar `{}`, got {}", name,
                                 exprs.size()))
            .emit();
      }
    } else if (param.bound) {
      switch (param.bound->kind) {
      case binding::TypeParameterBound::Kind::Ordinary: {
        Type bound = expr_untype(s, *param.bound->expr, bound_ctx, errors);
        // Written directly the binder parses them; here they were reached through an alias.
        if (const ClassType *ct = dimkit_restriction_class(bound)) {
          errors.add(param.bound->expr->range(), ErrorKind::InvalidTypeVar,
                     fmt::format("`dimkits.{}` must be used directly rather than through a type "
                                 "alias",
                                 ct->cls().name().view()));
          // Leaves before the bound is stored, so the refused class does not become an ordinary
          // bound and the default below is not measured against it.
          break;
        }
        restriction = Restriction::bound(std::move(bound));
        break;
      }
      default:
        restriction = shape_type_param_restriction(s, *param.bound, errors);
        break;
      }
    }
  }
  Quantified q(param.identity, s.bindings().names().name(param.name), param.kind);
  // Both a null pointer and a pointer to an empty expression mean that no default was written. In
  // either case default_ty stays unset, which the list checks read as a parameter without a
  // default.
  if (param.default_value != nullptr && *param.default_value) {
    const py::Expr &d = *param.default_value;
    // The context tells expr_untype which forms are acceptable at this place. A plain TypeVar
    // keeps the initial choice, which is why its case below does nothing.
    TypeFormContextKind ctx_kind = TypeFormContextKind::TypeVarDefault;
    switch (param.kind) {
    case QuantifiedKind::IntVar:
      ctx_kind = TypeFormContextKind::IntVarArgument;
      break;
    case QuantifiedKind::ParamSpec:
      ctx_kind = TypeFormContextKind::ParamSpecDefault;
      break;
    case QuantifiedKind::TypeVarTuple:
      ctx_kind = TypeFormContextKind::TypeVarTupleDefault;
      break;
    case QuantifiedKind::TypeVar:
      break;
    }
    // A flag or index parameter's default is a value (`F: Flag[int] = 3`), a dimension
    // parameter's may be a plain literal (`N: Int = 4`) and a shape parameter's a list display
    // of dimensions; anything else is a type form.
    Type dt;
    // The order of these attempts matters. Flag and Index defaults are inferred as values, while
    // NamedInts is left out here and goes on to the other readers. The two shape readers return
    // nothing when the expression is not theirs, and only then is it evaluated as an ordinary type
    // form.
    if (restriction.kind() == Restriction::Kind::Dimkit &&
        restriction.dimkit_restriction().kind != DimkitRestriction::Kind::NamedInts) {
      dt = expr_infer(s, d, errors);
    } else if (std::optional<Type> dimension =
                   literal_dimension_type_var_default(s, d, restriction)) {
      dt = std::move(*dimension);
    } else if (std::optional<Type> shape =
                   parse_int_tuple_type_var_default(s, d, restriction, errors)) {
      dt = std::move(*shape);
    } else {
      dt = expr_untype(s, d, TypeFormContext::of(ctx_kind), errors);
    }
    q.default_ty = validate_type_var_default(s, q.name, param.kind, std::move(dt), d.range(),
                                             restriction, errors);
  }
  // Moved only now because the default's parsing and validation above still read the restriction.
  q.restriction = std::move(restriction);
  if (param.owner) q.owner = s.bindings().names().name(*param.owner);
  return q;
}

// Returns the default unchanged when it is acceptable, or the result of error() in its place after
// reporting. Each failed check returns at once, so this function's own checks give at most one
// report for a default. The restriction is tested before the kind, so a default that breaks both
// is reported for the restriction.
Type validate_type_var_default(AnswersSolver &s, const Name &name, QuantifiedKind kind,
                               Type default_ty, py::TextRange range, const Restriction &restriction,
                               error::ErrorCollector &errors) {
  // An error type means that evaluating the default has already gone wrong, so a second report
  // about the same expression is avoided.
  if (default_ty.is_any() && default_ty.any_style() == AnyStyle::Error) return default_ty;
  const ErrorKind ek = kind_error(kind);
  // Shape restrictions have rules of their own and leave here, so the bound, constraint and kind
  // checks below do not run for them.
  if (restriction.kind() == Restriction::Kind::Dimkit) {
    return validate_shape_type_var_default(s, name, std::move(default_ty), range,
                                           restriction.dimkit_restriction(), errors);
  }
  // A default that is itself a type variable (a parameter, or the declaration of an earlier
  // old-style one) is compared through its own restriction.
  const Quantified *dq = quantified_of(default_ty);
  const TypeVarInner *dv = default_ty.get_if<TypeKind::TypeVar>();
  const Restriction *default_restriction = nullptr;
  QuantifiedKind default_kind = QuantifiedKind::TypeVar;
  // A Quantified of kind ParamSpec or TypeVarTuple is deliberately not picked up here. It is
  // treated like an ordinary type by the restriction checks and, if it gets past them, is judged
  // by the kind switch at the end.
  if (dq != nullptr &&
      (dq->kind == QuantifiedKind::TypeVar || dq->kind == QuantifiedKind::IntVar)) {
    default_restriction = &dq->restriction;
    default_kind = dq->kind;
  } else if (dv != nullptr) {
    default_restriction = &dv->restriction;
    default_kind = dv->kind;
  }
  const bool dq_is_type_var = default_restriction != nullptr;
  if (restriction.kind() == Restriction::Kind::Bound) {
    Type compared = dq_is_type_var ? restriction_as_type(*default_restriction, default_kind,
                                                         s.stdlib(), s.solver().heap())
                                   : default_ty;
    if (!is_subset_eq(s, compared, restriction.bound_type())) {
      return error(s, errors, range, ek,
                   fmt::format("Expected default `{}` of `{}` to be assignable to the upper bound "
                               "of `{}`",
                               display_string(default_ty), name.view(),
                               display_string(restriction.bound_type())));
    }
  } else if (restriction.kind() == Restriction::Kind::Constraints) {
    const auto &cs = restriction.constraint_list();
    bool ok = false;
    // When the default is itself constrained, each of its constraints must match some constraint
    // of this parameter. With allowed constraints int, str and bytes, a default constrained to int
    // and str passes. With allowed int and str, a default constrained to int and bytes fails,
    // because nothing matches bytes.
    if (dq_is_type_var) {
      if (default_restriction->kind() == Restriction::Kind::Constraints) {
        ok = true;
        for (const Type &mine : default_restriction->constraint_list()) {
          bool found = false;
          for (const Type &c : cs) found = found || is_consistent(s, mine, c);
          ok = ok && found;
        }
      } else {
        // A bounded or unrestricted type variable could stand for types outside the list, so it is
        // refused even when its bound is one of the constraints.
        ok = false;
      }
    } else {
      // An ordinary default needs to match only one constraint: for constraints int and str, a
      // default of str passes and a default of bytes is reported.
      for (const Type &c : cs) ok = ok || is_consistent(s, default_ty, c);
    }
    if (!ok) {
      std::vector<std::string> shown;
      for (const Type &c : cs) shown.push_back(display_string(c));
      std::string list;
      for (size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) list += ", ";
        list += fmt::format("`{}`", shown[i]);
      }
      return error(s, errors, range, ek,
                   fmt::format("Expected default `{}` of `{}` to be one of the following "
                               "constraints: {}",
                               display_string(default_ty), name.view(), list));
    }
  }
  auto quantified_kind_is = [&](QuantifiedKind k) { return dq != nullptr && dq->kind == k; };
  // Checks that the default has the right shape for the parameter's kind. Parameter lists and
  // packs may not fill a single-type parameter, and a ParamSpec or TypeVarTuple accepts only its
  // own forms. Both spellings of a type variable are covered: the old-style declaration by its
  // type kind and the bound parameter through quantified_kind_is.
  switch (kind) {
  case QuantifiedKind::TypeVar:
  case QuantifiedKind::IntVar:
    if (default_ty.is(TypeKind::ParamSpec) || default_ty.is(TypeKind::TypeVarTuple) ||
        default_ty.is(TypeKind::Concatenate) || default_ty.is(TypeKind::ParamSpecValue) ||
        default_ty.is(TypeKind::Ellipsis) || quantified_kind_is(QuantifiedKind::ParamSpec) ||
        quantified_kind_is(QuantifiedKind::TypeVarTuple)) {
      return error(s, errors, range, ErrorKind::InvalidTypeVar,
                   fmt::format("Default for `{}` may not be a `TypeVarTuple` or `ParamSpec`, got "
                               "`{}`",
                               display_name(kind), display_string(default_ty)));
    }
    break;
  case QuantifiedKind::ParamSpec:
    if (!(default_ty.is(TypeKind::ParamSpec) || default_ty.is(TypeKind::Concatenate) ||
          default_ty.is(TypeKind::ParamSpecValue) || default_ty.is(TypeKind::Ellipsis) ||
          quantified_kind_is(QuantifiedKind::ParamSpec))) {
      return error(s, errors, range, ErrorKind::InvalidParamSpec,
                   fmt::format("Default for `ParamSpec` must be a parameter list, `...`, or "
                               "another `ParamSpec`, got `{}`",
                               display_string(default_ty)));
    }
    break;
  case QuantifiedKind::TypeVarTuple: {
    bool ok = false;
    // A pack default must be written unpacked. `*tuple[int, str]` and `*Ts` arrive as Unpack and
    // their inner type is examined; a bare `tuple[int, str]` or `Ts` has no Unpack around it and
    // is refused.
    if (default_ty.is(TypeKind::Unpack)) {
      const Type &inner = default_ty.wrapped();
      const Quantified *iq = quantified_of(inner);
      ok = inner.is(TypeKind::Tuple) || inner.is(TypeKind::TypeVarTuple) ||
           (iq != nullptr && iq->kind == QuantifiedKind::TypeVarTuple);
    }
    if (!ok) {
      return error(s, errors, range, ErrorKind::InvalidTypeVarTuple,
                   fmt::format("Default for `TypeVarTuple` must be an unpacked tuple form or "
                               "another `TypeVarTuple`, got `{}`",
                               display_string(default_ty)));
    }
    break;
  }
  }
  return default_ty;
}

// Wraps the checked list in the shared form. Errors do not stop it: the result holds the same
// parameters in the same order as the input.
Arc<TParams> validated_tparams(py::TextRange range, std::vector<Quantified> tparams,
                               TParamsSource source, error::ErrorCollector &errors) {
  return TParams::make(validated_tparam_list(range, std::move(tparams), source, errors));
}

namespace {

// Shape parameters are bound by a function's arguments: a class has no call that could bind an
// `Index`, and an alias binds none of them. Each refusal is reported once for the list.
void report_unbindable_shape_params(py::TextRange range, std::span<const Quantified> tparams,
                                    TParamsSource source, error::ErrorCollector &errors) {
  // Functions accept all of the shape parameters, so nothing needs to be collected for them.
  if (source == TParamsSource::Function) return;
  bool flag = false;
  bool named_ints = false;
  bool index = false;
  // The flags only record which kinds occur, so a list with three `Index` parameters still gives
  // one report. For a class, `Flag` and `NamedInts` are accepted: a class list with a `Flag` and
  // an `Index` is reported for the `Index` alone.
  for (const Quantified &q : tparams) {
    if (q.restriction.kind() != Restriction::Kind::Dimkit) continue;
    switch (q.restriction.dimkit_restriction().kind) {
    case DimkitRestriction::Kind::Flag:
      flag = true;
      break;
    case DimkitRestriction::Kind::NamedInts:
      named_ints = true;
      break;
    case DimkitRestriction::Kind::Index:
      index = true;
      break;
    }
  }
  auto report = [&](std::string message) {
    errors.builder(range, ErrorKind::InvalidTypeVar, std::move(message)).emit();
  };
  const bool alias = source == TParamsSource::TypeAlias;
  if (alias && flag) report("`Flag` type parameters are not supported on type aliases");
  if (alias && named_ints) report("`NamedInts` type parameters are not supported on type aliases");
  if (index) {
    report(fmt::format("`Index` type parameters are not supported on {}",
                       alias ? "type aliases" : "classes"));
  }
}

} // namespace

// Goes through the list from left to right, because each rule about defaults depends on what came
// earlier. Problems are reported at `range`, the place of the whole list, and no parameter is
// dropped or reordered; the only change made to the parameters is the rewriting of declarations
// inside their defaults.
std::vector<Quantified> validated_tparam_list(py::TextRange range, std::vector<Quantified> tparams,
                                              TParamsSource source, error::ErrorCollector &errors) {
  report_unbindable_shape_params(range, tparams, source, errors);
  // Holds the parameters already passed, by name, as pointers into `tparams`. The vector must
  // therefore not grow or shrink inside the loop. The transparent comparator lets the string_view
  // from decl_name be looked up without building a string.
  std::map<std::string, const Quantified *, std::less<>> seen;
  std::optional<std::string> last_tuple;
  size_t tuple_count = 0;
  for (size_t i = 0; i < tparams.size(); ++i) {
    Quantified &q = tparams[i];
    // Only the direct neighbour is compared. For `[T = int, U, V]`, U is reported because T has a
    // default, while V is not, since its neighbour U has none. One misplaced parameter thus does
    // not cause a report for everything after it.
    if (i > 0 && tparams[i - 1].default_ty && !q.default_ty) {
      errors
          .builder(range, ErrorKind::InvalidTypeVar,
                   fmt::format("Type parameter `{}` without a default cannot follow type "
                               "parameter `{}` with a default",
                               q.name.view(), tparams[i - 1].name.view()))
          .emit();
    }
    if (q.default_ty) {
      std::vector<std::string> out_of_scope;
      // A default can still contain old-style declarations, which here become the parameters of
      // this list. With `U = TypeVar("U", default=T)`, the list `[T, U]` has seen T when it
      // reaches U, so the default becomes the parameter T. The list `[U, T]` has not, so T is
      // reported as out of scope.
      transform_types_in_type_variable_positions(*q.default_ty, [&](Type &t) {
        if (!is_decl(t)) return;
        std::string_view n = decl_name(t);
        auto it = seen.find(n);
        if (it != seen.end()) {
          // The earlier parameter's own default was rewritten in a previous round, so the copy
          // taken here already carries its resolved default.
          t = it->second->to_type();
          return;
        }
        out_of_scope.emplace_back(n);
        // Each kind is replaced by a gradual form that fits its place: Any for a single type,
        // `...` for a parameter list and an unbounded tuple of Any for a pack. After this no free
        // declaration is left in these positions to cause trouble when the default is used.
        if (t.is(TypeKind::TypeVar)) {
          t = Type::any_implicit();
        } else if (t.is(TypeKind::ParamSpec)) {
          t = Type::ellipsis();
        } else {
          t = unbounded_tuple(Type::any_implicit());
        }
      });
      if (!out_of_scope.empty()) {
        errors
            .builder(range, ErrorKind::InvalidTypeVar,
                     fmt::format("Default of type parameter `{}` refers to out-of-scope {} {}",
                                 q.name.view(),
                                 out_of_scope.size() == 1 ? "type parameter" : "type parameters",
                                 join_quoted(out_of_scope)))
            .emit();
      }
      // A TypeVarTuple takes up any number of arguments, so a following type variable with a
      // default could not be told apart from one more element of the pack. A ParamSpec with a
      // default is allowed after the pack and is not tested. last_tuple is never reset, so the
      // rule reaches past parameters in between.
      if ((q.kind == QuantifiedKind::TypeVar || q.kind == QuantifiedKind::IntVar) && last_tuple) {
        errors
            .builder(range, ErrorKind::InvalidTypeVar,
                     fmt::format("TypeVar `{}` with a default cannot follow TypeVarTuple `{}`",
                                 q.name.view(), *last_tuple))
            .emit();
      }
    }
    // Registered only after its own default was handled, so a parameter whose default names itself
    // is reported as out of scope. A later parameter with the same name replaces the earlier one
    // for the defaults that follow.
    seen[std::string(q.name.view())] = &q;
    if (q.kind == QuantifiedKind::TypeVarTuple) {
      last_tuple = std::string(q.name.view());
      ++tuple_count;
    }
  }
  // Explicit arguments to a class or alias could not be divided between two packs. A function has
  // its packs bound by the call's arguments, so it may have several.
  if (source != TParamsSource::Function && tuple_count > 1) {
    errors
        .builder(range, ErrorKind::InvalidTypeVarTuple,
                 fmt::format("Type parameters for {} may not have more than one TypeVarTuple",
                             display_name(source)))
        .emit();
  }
  return tparams;
}

// ---- Legacy type parameters

namespace {

// Turns a declaration into a parameter with the given identity and keeps its name, default and
// variance. `decl` must satisfy is_decl, as the last case is read as a TypeVarTuple without a
// test. The default is copied as written and may still name other declarations, which
// validated_tparam_list resolves.
Quantified quantified_of_decl(const Type &decl, QuantifiedIdentity id) {
  if (const auto *tv = decl.get_if<TypeKind::TypeVar>()) {
    return Quantified::from_type_var(*tv, std::move(id));
  }
  if (const auto *ps = decl.get_if<TypeKind::ParamSpec>()) {
    Quantified q(std::move(id), ps->qname.id().id, QuantifiedKind::ParamSpec);
    q.default_ty = ps->default_ty;
    q.variance = ps->variance;
    return q;
  }
  const auto &ts = decl.get<TypeKind::TypeVarTuple>();
  Quantified q(std::move(id), ts.qname.id().id, QuantifiedKind::TypeVarTuple);
  q.default_ty = ts.default_ty;
  q.variance = ts.variance;
  return q;
}

} // namespace

// Finds what an old-style type variable's name refers to, without deciding whether it is a type
// variable at all; solve_legacy_tparam makes that decision.
Type legacy_tparam_declaration(AnswersSolver &s, const binding::BindingLegacyTypeParam &binding,
                               py::TextRange range) {
  Type ty = s.get_idx(binding.idx)->ty;
  if (binding.kind == binding::BindingLegacyTypeParam::Kind::ModuleKeyed) {
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    // For a dotted name the attributes are read one after another, each on the type the previous
    // step gave: with the attributes `b` and `T`, `b` is read from the starting type and `T` from
    // the result. Lookup errors go to a collector that is discarded, so this walk reports nothing.
    for (binding::NameId n : binding.attrs) {
      ty = type_of_attr_get(s, ty, s.bindings().names().name(n), range, dropped);
    }
  }
  return ty;
}

// The name may turn out to be anything, such as a class or a plain variable. In that case the type
// already found is handed back so that the caller need not look it up again.
LegacyTypeParameterLookup solve_legacy_tparam(AnswersSolver &s,
                                              const binding::BindingLegacyTypeParam &binding,
                                              py::TextRange range) {
  Type ty = legacy_tparam_declaration(s, binding, range);
  if (!is_decl(ty)) return LegacyTypeParameterLookup::not_parameter(std::move(ty));
  // The identity is built from this module and `range`, not from the place of the declaration. One
  // `T = TypeVar("T")` used in two scopes therefore gives two different parameters when the ranges
  // differ.
  QuantifiedIdentity id{s.module().name(), AnchorIndex{range, 0},
                        QuantifiedOrigin::of(QuantifiedOrigin::Kind::ScopedLegacy)};
  return LegacyTypeParameterLookup::parameter(quantified_of_decl(ty, std::move(id)));
}

// Makes each callable type generic over the old-style TypeVars written in it, so that
// `Callable[[T], T]` binds its own T. Only TypeVar is handled; a ParamSpec or TypeVarTuple
// declaration in the callable stays free, and check_legacy_typevar_scoping can still find it.
void wrap_callable_legacy_typevars(AnswersSolver &s, Type &ty) {
  const ModuleName mod = s.module().name();
  transform_mut(ty, [&](Type &part) {
    auto *c = part.get_if<TypeKind::Callable>();
    if (c == nullptr) return;
    std::vector<std::pair<const TypeVarInner *, Quantified>> found;
    // The rewriting is done on a copy, so a callable without type variables is left exactly as it
    // was by the early return below.
    Callable rewritten = *c;
    auto rewrite = [&](Type &slot) {
      transform_types_in_type_variable_positions(slot, [&](Type &t) {
        const auto *tv = t.get_if<TypeKind::TypeVar>();
        if (tv == nullptr) return;
        // Declarations are matched by the address of their record and not by name, so two separate
        // declarations that are both called T become two parameters, while repeated uses of one
        // declaration share a parameter.
        for (const auto &[decl, q] : found) {
          if (decl == tv) {
            t = q.to_type();
            return;
          }
        }
        // The range is empty, so the running index is what keeps the parameters of one callable
        // apart. In `Callable[[T, U], T]`, T gets index 0 and U index 1, and the T of the return
        // type is found again at entry 0 instead of getting a new index.
        QuantifiedIdentity id{mod,
                              AnchorIndex{py::TextRange{}, static_cast<uint32_t>(found.size())},
                              QuantifiedOrigin::of(QuantifiedOrigin::Kind::ScopedLegacy)};
        Quantified q = Quantified::from_type_var(*tv, std::move(id));
        found.emplace_back(tv, q);
        t = std::move(q).to_type();
      });
    };
    // Parameters come before the return type, so the order of the resulting list follows the order
    // in which the variables first appear when the parameters are visited and then the return.
    rewritten.params.recurse_mut(rewrite);
    rewrite(rewritten.ret);
    if (found.empty()) return;
    std::vector<Quantified> qs;
    qs.reserve(found.size());
    for (auto &entry : found) qs.push_back(std::move(entry.second));
    part = Forallable(std::move(rewritten)).forall(TParams::make(std::move(qs)));
  });
}

namespace {

// The declarations written in `t` that nothing binds. A bound parameter is not entered: its
// default may name an earlier parameter's declaration, which the parameter's own list binds
// (`slice[int]` fills its stop parameter from the start one). A declaration is not entered
// either: its own default is not written here.
void collect_free_decl_names(const Type &t, std::vector<std::string> &names) {
  if (t.is(TypeKind::Quantified)) return;
  if (is_decl(t)) {
    names.emplace_back(decl_name(t));
    return;
  }
  recurse(t, [&](const Type &c) { collect_free_decl_names(c, names); });
}

// Stops at the same places as collect_free_decl_names: a bound parameter is left alone, and a
// declaration is replaced whole without looking into it. An error type takes its place so that
// later checks do not complain about the same variable again.
void replace_free_decls(Type &t) {
  if (t.is(TypeKind::Quantified)) return;
  if (is_decl(t)) {
    t = Type::any_error();
    return;
  }
  recurse_type_variable_positions_mut(t, [](Type &c) { replace_free_decls(c); });
}

} // namespace

// Works on a copy in which callables have bound their own variables, since those need no enclosing
// scope. What is still free after that is out of scope. `Callable[[T], T]` alone passes, while
// `list[T]` outside any generic scope is reported.
void check_legacy_typevar_scoping(AnswersSolver &s, Type &ty, py::TextRange range,
                                  error::ErrorCollector &errors) {
  Type copy = ty;
  wrap_callable_legacy_typevars(s, copy);
  std::vector<std::string> names;
  collect_free_decl_names(copy, names);
  // With nothing free, `ty` is left untouched and the copy is thrown away, including its generic
  // callables. Only when something was reported does the rewritten copy replace `ty`.
  if (names.empty()) return;
  for (const std::string &n : names) {
    errors
        .builder(range, ErrorKind::InvalidTypeVar,
                 fmt::format("Type variable `{}` is not in scope", n))
        .emit();
  }
  replace_free_decls(copy);
  ty = std::move(copy);
}

// ---- Old-style declarations

namespace {

// A boolean keyword of a declaration: its literal value; anything else is reported and false.
bool read_literal_bool(AnswersSolver &s, const py::Expr &e, error::ErrorCollector &errors) {
  // A literal written in place is answered without inference. Any other expression is accepted if
  // its inferred type is a boolean literal, so a name whose type is `Literal[True]` works too.
  if (const auto *b = e.dyn<py::ExprBooleanLiteral>()) return b->value;
  Type t = expr_infer(s, e, errors);
  if (const auto *l = t.get_if<TypeKind::Literal>(); l && l->value.is_bool()) {
    return l->value.as_bool();
  }
  errors
      .builder(e.range(), ErrorKind::InvalidLiteral,
               fmt::format("Expected literal `True` or `False`, got `{}`",
                           display_string(s.solver().for_display(std::move(t)))))
      .emit();
  // Callers treat false as "the keyword has no effect", so a value that was reported as invalid
  // then behaves like a written `False`.
  return false;
}

// The name argument of a declaration: a string literal equal to the assigned name.
void check_name_arg(AnswersSolver &, const py::Expr &arg, const Name &assigned,
                    std::string_view display, py::TextRange call_range, ErrorKind kind,
                    error::ErrorCollector &errors) {
  // The two failures are reported at different places: a name that is not a string literal at the
  // argument, and a wrong name at the whole call. For `T = TypeVar("U")` the second message says
  // that it must be assigned to a variable named `U`.
  const auto *s = arg.dyn<py::ExprStringLiteral>();
  if (s == nullptr) {
    errors
        .builder(arg.range(), kind,
                 fmt::format("Expected first argument of {} to be a string literal", display))
        .emit();
    return;
  }
  if (s->to_str() != assigned.view()) {
    errors
        .builder(call_range, kind,
                 fmt::format("{} must be assigned to a variable named `{}`", display, s->to_str()))
        .emit();
  }
}

QName decl_qname(const Module &m, const Name &name, py::TextRange range) {
  return QName(py::Identifier(name, range), NestingContext::toplevel(), m);
}

// The arguments every declaration call shares: the name (the first positional argument or
// `name=`) and `default=`; the other positional arguments and keywords go to the callbacks
// (a keyword the callback does not take is reported).
struct DeclArgs {
  // Null when the call has no `default=`; otherwise it points into the call expression, which must
  // outlive it. The expression is only recorded here, because the callers can evaluate and
  // validate it only once the whole call has been read.
  const py::Expr *default_expr = nullptr;
};

DeclArgs read_decl_args(AnswersSolver &s, const Name &name, const py::ExprCall &call,
                        std::string_view display, ErrorKind ek,
                        FunctionRef<void(size_t, const py::Expr &)> positional,
                        FunctionRef<bool(std::string_view, const py::Keyword &)> keyword,
                        error::ErrorCollector &errors) {
  DeclArgs out;
  bool have_name = false;
  const auto &args = call.arguments.args;
  // All positional arguments are handled before any keyword, and the callback sees them from index
  // 1 on. typevar_from_call depends on this order: its `bound` keyword must already know whether
  // constraints were given.
  for (size_t i = 0; i < args.size(); ++i) {
    if (i == 0) {
      have_name = true;
      check_name_arg(s, args[0], name, display, call.range, ek, errors);
    } else {
      positional(i, args[i]);
    }
  }
  for (const py::Keyword &kw : call.arguments.keywords) {
    // An unpacked `**kwargs` has no keyword name, so it must be dealt with before the name is read
    // below.
    if (!kw.arg) {
      errors
          .builder(kw.range, ek,
                   fmt::format("Cannot pass unpacked keyword arguments to {}", display))
          .emit();
      continue;
    }
    const std::string_view k = kw.arg->id.view();
    if (k == "name") {
      // A first positional argument always counts as the name, even when it was reported as
      // invalid, so an additional `name=` is a duplicate and the "Missing" report at the end is
      // not given.
      if (have_name) {
        errors.builder(kw.range, ek, "Multiple values for argument `name`").emit();
      } else {
        have_name = true;
        check_name_arg(s, kw.value, name, display, call.range, ek, errors);
      }
    } else if (k == "default") {
      // `name` and `default` are consumed here, so the callback never sees them. For the rest it
      // returns true when it has dealt with the keyword, even if it reported a bad value; false
      // means unknown and leads to the report below.
      out.default_expr = &kw.value;
    } else if (!keyword(k, kw)) {
      errors
          .builder(kw.range, ek, fmt::format("Unexpected keyword argument `{}` to {}", k, display))
          .emit();
    }
  }
  if (!have_name) errors.builder(call.range, ek, "Missing `name` argument").emit();
  return out;
}

} // namespace

// Collects constraints, bound and variance through the two callbacks, settles on one restriction,
// and only then evaluates and validates the default against it. Whatever is reported on the way, a
// declaration of the requested kind is still returned, so later uses of the name find a type
// variable.
Type typevar_from_call(AnswersSolver &s, QuantifiedKind kind, const Name &name,
                       const py::ExprCall &call, error::ErrorCollector &errors) {
  const std::string_view display = display_name(kind);
  const ErrorKind ek = ErrorKind::InvalidTypeVar;
  const TypeFormContext bound_ctx = TypeFormContext::of(TypeFormContextKind::TypeVarBound);
  std::optional<Restriction> restriction;
  std::vector<Type> constraints;
  std::optional<PreInferenceVariance> variance;
  auto positional = [&](size_t, const py::Expr &arg) {
    constraints.push_back(expr_untype(s, arg, bound_ctx, errors));
  };
  auto keyword = [&](std::string_view k, const py::Keyword &kw) {
    if (k == "bound") {
      Type b = expr_untype(s, kw.value, bound_ctx, errors);
      if (restriction || !constraints.empty()) {
        // The constraints must be emptied here, since a non-empty list would overwrite the
        // restriction after the call is read. `TypeVar("T", int, str, bound=object)` thus gives
        // one report and an unrestricted variable.
        constraints.clear();
        errors
            .builder(kw.range, ek,
                     fmt::format("{} cannot have both constraints and bound", display))
            .emit();
        restriction = Restriction::unrestricted();
      } else if (const ClassType *ct = dimkit_restriction_class(b)) {
        errors
            .builder(kw.value.range(), ek,
                     fmt::format("`dimkits.{}` is supported only as a direct PEP 695 type "
                                 "parameter bound",
                                 ct->cls().name().view()))
            .emit();
        restriction = Restriction::unrestricted();
      } else {
        restriction = Restriction::bound(std::move(b));
      }
      return true;
    }
    if (k == "covariant" || k == "contravariant" || k == "infer_variance" || k == "invariant") {
      // A false value leaves `variance` unset, so `covariant=True, contravariant=False` is not a
      // contradiction. It still returns true, because the keyword itself is known.
      if (!read_literal_bool(s, kw.value, errors)) return true;
      PreInferenceVariance v = k == "covariant"        ? PreInferenceVariance::Covariant
                               : k == "contravariant"  ? PreInferenceVariance::Contravariant
                               : k == "infer_variance" ? PreInferenceVariance::Undefined
                                                       : PreInferenceVariance::Invariant;
      // When two variance keywords are true, the first one written is kept and the second is
      // reported.
      if (variance) {
        errors.builder(kw.range, ek, "Contradictory variance specifications").emit();
      } else {
        variance = v;
      }
      return true;
    }
    return false;
  };
  DeclArgs a = read_decl_args(s, name, call, display, ek, positional, keyword, errors);
  if (!constraints.empty()) restriction = Restriction::constraints(std::move(constraints));
  const py::Expr *default_expr = a.default_expr;
  Restriction r = restriction ? std::move(*restriction) : Restriction::unrestricted();
  if (r.kind() == Restriction::Kind::Constraints && r.constraint_list().size() < 2) {
    errors
        .builder(call.range, ek,
                 fmt::format("Expected at least 2 constraints in {} `{}`, got {}", display,
                             name.view(), r.constraint_list().size()))
        .emit();
    // Falling back to unrestricted before the default is evaluated means that the default is not
    // also measured against the single constraint that was just refused.
    r = Restriction::unrestricted();
  }
  std::optional<Type> default_ty;
  if (default_expr != nullptr) {
    Type d = expr_untype(s, *default_expr,
                         TypeFormContext::of(kind == QuantifiedKind::IntVar
                                                 ? TypeFormContextKind::IntVarArgument
                                                 : TypeFormContextKind::TypeVarDefault),
                         errors);
    default_ty =
        validate_type_var_default(s, name, kind, std::move(d), default_expr->range(), r, errors);
  }
  // Built last because it takes over the restriction, which the default's validation above still
  // had to read. Without a true variance keyword the declaration is invariant.
  TypeVar decl =
      TypeVar::make(decl_qname(s.module(), name, call.range), kind, std::move(r),
                    std::move(default_ty), variance.value_or(PreInferenceVariance::Invariant));
  return decl.to_type();
}

namespace {

// `covariant`, `contravariant` and `infer_variance` on a `ParamSpec` or `TypeVarTuple`
// declaration: each must be a literal boolean, and at most one may be true. Without a true one
// the declaration is invariant; `infer_variance=True` leaves the variance to inference. False
// for any other keyword.
bool read_variance_keyword(AnswersSolver &s, std::string_view k, const py::Keyword &kw,
                           ErrorKind ek, std::optional<PreInferenceVariance> &variance,
                           error::ErrorCollector &errors) {
  if (k != "covariant" && k != "contravariant" && k != "infer_variance") return false;
  // Returns true, meaning "keyword handled", without recording anything. A false value therefore
  // neither sets a variance nor conflicts with a true one given by another keyword.
  if (!read_literal_bool(s, kw.value, errors)) return true;
  if (variance) {
    errors.builder(kw.range, ek, "Contradictory variance specifications").emit();
    return true;
  }
  variance = k == "covariant"       ? PreInferenceVariance::Covariant
             : k == "contravariant" ? PreInferenceVariance::Contravariant
                                    : PreInferenceVariance::Undefined;
  return true;
}

// Whether the callee of a `TypeVarTuple(...)` call is the class `typing_extensions` defines for
// itself (before Python 3.15 it declares the variance keywords that `typing`'s lacks).
bool is_typing_extensions_class(AnswersSolver &s, const py::Expr &callee) {
  // The callee is inferred only to learn which class it is, so errors from doing so are discarded
  // and this question adds no reports.
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  const Type t = expr_infer(s, callee, dropped);
  return t.is(TypeKind::ClassDef) &&
         Class(t.shared_record<TypeKind::ClassDef>()).module_name().as_str() == "typing_extensions";
}

} // namespace

Type paramspec_from_call(AnswersSolver &s, const Name &name, const py::ExprCall &call,
                         error::ErrorCollector &errors) {
  // Extra positional arguments are accepted as the runtime accepts them.
  std::optional<PreInferenceVariance> variance;
  // Passes the outcome of read_variance_keyword straight on, so any keyword it does not know is
  // reported by read_decl_args as unexpected.
  auto keyword = [&](std::string_view k, const py::Keyword &kw) {
    return read_variance_keyword(s, k, kw, ErrorKind::InvalidParamSpec, variance, errors);
  };
  DeclArgs a = read_decl_args(
      s, name, call, "ParamSpec", ErrorKind::InvalidParamSpec, [](size_t, const py::Expr &) {},
      keyword, errors);
  std::optional<Type> default_ty;
  if (a.default_expr != nullptr) {
    Type d = expr_untype(s, *a.default_expr,
                         TypeFormContext::of(TypeFormContextKind::ParamSpecDefault), errors);
    // A ParamSpec has no bound or constraints here, so the unrestricted value skips those checks
    // and only the shape of the default is judged: a parameter list, `...` or another ParamSpec.
    default_ty =
        validate_type_var_default(s, name, QuantifiedKind::ParamSpec, std::move(d),
                                  a.default_expr->range(), Restriction::unrestricted(), errors);
  }
  return ParamSpec::make(decl_qname(s.module(), name, call.range), std::move(default_ty),
                         variance.value_or(PreInferenceVariance::Invariant))
      .to_type();
}

Type typevartuple_from_call(AnswersSolver &s, const Name &name, const py::ExprCall &call,
                            error::ErrorCollector &errors) {
  // The variance keywords exist on `TypeVarTuple` from Python 3.15 on, and on the backport of
  // `typing_extensions` before.
  const PythonVersion v = s.bindings().sys_info().version();
  // Unset means "not decided yet". From 3.15 on it is settled here; before that, the callee is
  // examined when the first keyword reaches the callback, and the answer is kept for the following
  // ones. A call with only a name and a default never needs that inference.
  std::optional<bool> takes_variance;
  if (v.major > 3 || (v.major == 3 && v.minor >= 15)) takes_variance = true;
  std::optional<PreInferenceVariance> variance;
  auto keyword = [&](std::string_view k, const py::Keyword &kw) {
    if (!takes_variance) takes_variance = is_typing_extensions_class(s, call.func);
    // If the class takes no variance keywords, false is returned without reading the value, and
    // read_decl_args reports even `covariant=True` as an unexpected keyword.
    return *takes_variance &&
           read_variance_keyword(s, k, kw, ErrorKind::InvalidTypeVarTuple, variance, errors);
  };
  DeclArgs a = read_decl_args(
      s, name, call, "TypeVarTuple", ErrorKind::InvalidTypeVarTuple,
      [&](size_t i, const py::Expr &arg) {
        // Only the first extra argument is reported, so `TypeVarTuple("Ts", int, str)` gives one
        // error, placed at `int`.
        if (i == 1) {
          errors
              .builder(arg.range(), ErrorKind::InvalidTypeVarTuple,
                       "Unexpected positional argument to TypeVarTuple")
              .emit();
        }
      },
      keyword, errors);
  std::optional<Type> default_ty;
  if (a.default_expr != nullptr) {
    Type d = expr_untype(s, *a.default_expr,
                         TypeFormContext::of(TypeFormContextKind::TypeVarTupleDefault), errors);
    default_ty =
        validate_type_var_default(s, name, QuantifiedKind::TypeVarTuple, std::move(d),
                                  a.default_expr->range(), Restriction::unrestricted(), errors);
  }
  return TypeVarTuple::make(decl_qname(s.module(), name, call.range), std::move(default_ty),
                            variance.value_or(PreInferenceVariance::Invariant))
      .to_type();
}

// Reads its arguments itself instead of using read_decl_args, as its rules differ: the name need
// not equal the assigned variable, and there is no default. A sentinel type is returned even after
// errors.
Type sentinel_from_call(AnswersSolver &s, const Name &name, py::TextRange name_range,
                        const py::ExprCall &call, error::ErrorCollector &errors) {
  // The assigned variable's name and range serve as the fallback when the call gives no usable
  // name, either because it has no argument or because the argument's type is not a string
  // literal.
  Name sentinel_name = name;
  py::TextRange sentinel_range = name_range;
  const auto &args = call.arguments.args;
  if (args.empty()) {
    errors
        .builder(call.range, ErrorKind::InvalidSentinel,
                 "Sentinel requires a name as the first argument")
        .emit();
  } else {
    Type t = expr_infer(s, args[0], errors);
    check_type(s, t, s.stdlib().str().to_type(), args[0].range(), errors, [] {
      return error::TypeCheckContext{error::TypeCheckKind{error::TypeCheckKind::CallArgument{
                                         std::string("name"), std::nullopt}},
                                     std::nullopt,
                                     {}};
    });
    // An argument of type `str` with no known value passes the check above but cannot supply a
    // name, so the fallback stays. With `X = Sentinel("MISSING")` the sentinel is called MISSING
    // and is placed at the string.
    if (const auto *l = t.get_if<TypeKind::Literal>(); l && l->value.is_str()) {
      sentinel_name = Name(l->value.as_str());
      sentinel_range = args[0].range();
    }
    if (args.size() >= 2) {
      // One report covers all surplus arguments, from the start of the second to the end of the
      // last.
      errors
          .builder(py::TextRange{args[1].range().start, args[args.size() - 1].range().end},
                   ErrorKind::InvalidSentinel, "Sentinel only takes one positional argument")
          .emit();
    }
  }
  for (const py::Keyword &kw : call.arguments.keywords) {
    if (!kw.arg) {
      errors
          .builder(kw.range, ErrorKind::InvalidSentinel,
                   "Cannot pass unpacked keyword arguments to sentinel")
          .emit();
      continue;
    }
    const std::string_view k = kw.arg->id.view();
    if (k == "repr") {
      Type t = expr_infer(s, kw.value, errors);
      // The `repr` value is only checked to be a string; it is not passed on to the sentinel built
      // below.
      if (!is_subset_eq(s, t, s.stdlib().str().to_type())) {
        errors
            .builder(kw.range, ErrorKind::InvalidSentinel,
                     fmt::format("Invalid type for sentinel `repr` {}",
                                 display_string(s.solver().for_display(std::move(t)))))
            .emit();
      }
    } else {
      errors
          .builder(kw.range, ErrorKind::InvalidSentinel,
                   fmt::format("Unexpected keyword argument `{}` to sentinel", k))
          .emit();
    }
  }
  return Sentinel::make(decl_qname(s.module(), sentinel_name, sentinel_range)).to_type();
}

} // namespace torvane::alt
