// File: lib/alt/call/call_isinstance.cpp
//
// `isinstance` and `issubclass`: the call is `bool`, and the class argument must work as a
// class test at run time (no `Any`, parameterized generics, most special forms, NewTypes,
// TypedDicts or protocols that are not runtime-checkable).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_context.h"
#include "lib/alt/class/solver_class_context.h"
#include "lib/alt/class/targs.h"
#include "lib/solver/subset.h"
#include "types/special_form.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The run-time test of a protocol only asks that its members exist: a value whose members
// all exist with other types passes it without being an instance of the protocol. A value
// that lacks a member fails the test anyway, so it is no overlap.
void check_unsafe_overlap(AnswersSolver &s, const Type &tested, const Class &protocol,
                          const SmallSet<Name> &members, py::TextRange range,
                          error::ErrorCollector &errors) {
  SolverClassContext ctx(s);
  Type instance = instantiate(protocol, ctx);
  const ClassType *ct = instance.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return;
  TArgs targs = ct->targs();
  std::optional<QuantifiedHandle> vars;
  if (targs.size() > 0) vars = s.solver().freshen_class_targs(targs, s.solver().uniques());
  const ClassType proto(protocol, targs);
  std::vector<std::string> details;
  std::optional<AttributeBase> bases = as_attribute_base(s, tested);
  bool complete = bases.has_value();
  for (const Name &member : members) {
    if (!complete) break;
    LookupResult found = apply_getattr_fallback(s, member, lookup_attr_static(s, *bases, member));
    if (!found.succeeded() || found.found.empty()) {
      complete = false;
      break;
    }
    Subset subset(s.solver(), TypeOrder(s));
    SubsetResult r =
        s.is_protocol_subset_at_attr(tested, proto, member, [&](const Type &got, const Type &want) {
          return subset.is_subset_eq(got, want);
        });
    if (r.is_ok()) continue;
    std::optional<std::string> why = r.error().to_error_msg();
    details.push_back(fmt::format("Attribute `{}` has incompatible types{}", member.view(),
                                  why ? fmt::format(": {}", *why) : std::string()));
  }
  if (vars) {
    for (const TypeVarSpecializationError &e : s.solver().finish_quantified(
             std::move(*vars), s.solver().settings().infer_with_first_use)) {
      details.push_back(e.to_error_msg(s.solver(), s.module().name()));
    }
  }
  if (!complete || details.empty()) return;
  errors
      .builder(range, ErrorKind::UnsafeOverlap,
               fmt::format("Runtime checkable protocol `{}` has an unsafe overlap with type `{}`",
                           protocol.name().view(), s.solver().for_display(tested)))
      .with_details(std::move(details))
      .emit();
}

} // namespace

void AnswersSolver::as_class_info(const Type &t, std::vector<Type> &out) {
  switch (t.kind()) {
  case TypeKind::Union:
    for (const Type &m : t.get<TypeKind::Union>().members) as_class_info(m, out);
    return;
  case TypeKind::ClassType: {
    const ClassType &ct = t.get<TypeKind::ClassType>();
    if (ct.cls() == stdlib().tuple(Type::any_implicit()).cls() && ct.targs().size() == 1) {
      as_class_info(ct.targs().args()[0], out);
      return;
    }
    if (const ClassType *ut = stdlib().union_type(); ut != nullptr && ct.cls() == ut->cls()) {
      out.push_back(Type::any_implicit());
      return;
    }
    out.push_back(t);
    return;
  }
  case TypeKind::Tuple: {
    const Tuple &tu = t.get<TypeKind::Tuple>();
    if (tu.is_unbounded()) {
      as_class_info(tu.element(), out);
    } else {
      for (const Type &e : tu.all()) as_class_info(e, out);
    }
    return;
  }
  case TypeKind::Var: {
    const Var v = t.var_value();
    if (std::optional<Recurser::Guard> guard = solver().recurse(v, recurser())) {
      as_class_info(solver().force_var(v), out);
    } else {
      out.push_back(t);
    }
    return;
  }
  case TypeKind::TypeAlias:
    // An alias named as a value is what it stands for at run time (`X = int | str` is the
    // union of the two classes).
    if (std::optional<TypeAlias> alias = get_type_alias(t.get<TypeKind::TypeAlias>())) {
      as_class_info(type_alias_value(*alias), out);
    } else {
      out.push_back(t);
    }
    return;
  case TypeKind::Type:
    if (const auto *u = t.wrapped().get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) as_class_info(type_of(m), out);
      return;
    }
    out.push_back(t);
    return;
  default:
    out.push_back(t);
    return;
  }
}

void AnswersSolver::check_type_is_class_object(const std::optional<Type> &tested,
                                               const Type &class_arg, bool is_subscript,
                                               py::TextRange range, std::string_view function,
                                               error::ErrorCollector &errors, ErrorKind kind) {
  std::vector<Type> entries;
  as_class_info(class_arg, entries);
  auto report = [&](std::string msg) { errors.builder(range, kind, std::move(msg)).emit(); };
  for (const Type &e : entries) {
    if (const auto *cd = e.get_if<TypeKind::ClassDef>()) {
      Class cls(Arc<ClassDef>::share(cd));
      if (cls.has_known_class(KnownClass::Typing_Any)) {
        report("Expected class object, got `Any`");
        continue;
      }
      std::shared_ptr<const ClassMetadataFacts> md = get_metadata_for_class(cls);
      if (md->is_new_type) {
        report(fmt::format("NewType `{}` not allowed in {}()", cls.name().view(), function));
      }
      const bool typed_dict = !md->typed_dict_field_names.empty();
      if (typed_dict) {
        report(fmt::format("TypedDict `{}` not allowed as second argument to {}()",
                           cls.name().view(), function));
      }
      if (md->protocol_metadata && !typed_dict) {
        if (!md->protocol_metadata->is_runtime_checkable) {
          report(fmt::format("Protocol `{}` is not decorated with @runtime_checkable and cannot "
                             "be used with {}()",
                             cls.name().view(), function));
        } else {
          if (function == "issubclass") {
            for (const Name &member : md->protocol_metadata->members) {
              error::ErrorCollector dropped(errors.module(), errors.style());
              Type mt = type_of_attr_get(e, member, range, dropped);
              if (!is_toplevel_callable(mt)) {
                report(fmt::format("Protocol `{}` has non-method members and cannot be used "
                                   "with issubclass()",
                                   cls.name().view()));
                break;
              }
            }
          }
          if (tested && !tested->is_never()) {
            check_unsafe_overlap(*this, *tested, cls, md->protocol_metadata->members, range,
                                 errors);
          }
        }
      }
      continue;
    }
    if (is_subscript && e.is(TypeKind::Type) && e.wrapped().is(TypeKind::ClassType) &&
        e.wrapped().get<TypeKind::ClassType>().targs().size() > 0) {
      report(fmt::format("Expected class object, got parameterized generic type: `{}`",
                         solver().for_display(e)));
      continue;
    }
    if (e.is(TypeKind::SpecialForm)) {
      switch (e.special_form_value()) {
      case SpecialForm::Callable:
      case SpecialForm::Generic:
      case SpecialForm::Protocol:
      case SpecialForm::Tuple:
      case SpecialForm::Type:
      case SpecialForm::Union:
        break;
      default:
        report(fmt::format("Expected class object, got special form `{}`",
                           special_form_name(e.special_form_value())));
      }
      continue;
    }
    if (e.is(TypeKind::Any)) continue;
    if (e.is(TypeKind::Type)) {
      const Type &inner = e.wrapped();
      if (inner.is(TypeKind::ClassType) || inner.is(TypeKind::SelfType) ||
          inner.is(TypeKind::Any) || inner.is(TypeKind::Quantified)) {
        continue;
      }
    }
    if (const auto *q = e.get_if<TypeKind::Quantified>();
        q != nullptr && q->restriction.kind() == Restriction::Kind::Bound &&
        q->restriction.bound_type().is(TypeKind::Type)) {
      continue;
    }
    report(fmt::format("Expected class object, got `{}`", solver().for_display(e)));
  }
}

Type AnswersSolver::call_isinstance_or_issubclass(const py::Expr &obj, const py::Expr &cls_arg,
                                                  bool is_subclass, const FunctionKind &fn,
                                                  error::ErrorCollector &errors) {
  Type class_ty = expr_infer(cls_arg, errors);
  std::optional<Type> tested;
  Type first = expr_infer(obj, errors);
  if (!is_subclass) {
    tested = std::move(first);
  } else {
    const Type want = stdlib().builtins_type().to_type();
    check_type(first, want, obj.range(), errors, [&]() {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::CallArgument{std::string("cls"), fn}},
          std::nullopt,
          {}};
    });
    if (first.is(TypeKind::Type)) tested = first.wrapped();
  }
  check_type_is_class_object(tested, class_ty, cls_arg.is<py::ExprSubscript>(), cls_arg.range(),
                             is_subclass ? "issubclass" : "isinstance", errors,
                             ErrorKind::InvalidArgument);
  return stdlib().bool_().to_type();
}

} // namespace torvane::alt
