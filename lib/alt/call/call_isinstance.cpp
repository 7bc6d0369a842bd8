// `isinstance` and `issubclass`: the call is `bool`, and the class argument must work as a
// class test at run time (no `Any`, parameterized generics, most special forms, NewTypes,
// TypedDicts or protocols that are not runtime-checkable).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_ops.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/type_form/type_form_context.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/solver/subset.h"
#include "types/special_form.h"
#include "types/type_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace torvane::alt {

namespace {

// The run-time test of a protocol only asks that its members exist: a value whose members
// all exist with other types passes it without being an instance of the protocol. A value
// that lacks a member fails the test anyway, so it is no overlap.
void check_unsafe_overlap(AnswersSolver &s, const Type &tested, const Class &protocol,
                          const SmallSet<Name> &members, py::TextRange range,
                          error::ErrorCollector &errors) {
  SolvingContextQueries ctx(s);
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
    LookupResult found = lookup_attr_static(s, *bases, member);
    add_getattr_fallback(s, member, found);
    if (!found.succeeded() || found.found.empty()) {
      complete = false;
      break;
    }
    Subset subset(s.solver(), TypeOrder(s.queries()));
    SubsetResult r = s.queries().is_protocol_subset_at_attr(
        tested, proto, member,
        [&](const Type &got, const Type &want) { return subset.is_subset_eq(got, want); });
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

// Whether a protocol member is one that the class object lacks or holds as something other
// than a callable at run time (a property, a variable that is only declared): the run time
// refuses `issubclass` for a protocol with such a member.
bool is_data_member(AnswersSolver &s, const Class &cls, const Name &member, const Type &cls_obj,
                    py::TextRange range, error::ErrorCollector &errors, SolverQueries &ctx) {
  if (std::optional<WithDefiningClass> found = get_field_from_mro(cls, member, nullptr, ctx)) {
    const ClassFieldInner &inner = found->field().inner();
    switch (inner.kind()) {
    case ClassFieldInner::Kind::Method:
    case ClassFieldInner::Kind::ProxyMethod:
    case ClassFieldInner::Kind::NestedClass:
      return false;
    case ClassFieldInner::Kind::Property:
      return true;
    case ClassFieldInner::Kind::Descriptor:
    case ClassFieldInner::Kind::ClassAttribute:
    case ClassFieldInner::Kind::InstanceAttribute:
      if (inner.initialization.kind() != ClassFieldInitialization::Kind::ClassBody) return true;
      break;
    }
  }
  error::ErrorCollector dropped = error::ErrorCollector::local_like(errors);
  return !is_toplevel_callable(type_of_attr_get(s, cls_obj, member, range, dropped));
}

} // namespace

void as_class_info(AnswersSolver &s, const Type &t, std::vector<Type> &out) {
  switch (t.kind()) {
  case TypeKind::Union:
    for (const Type &m : t.get<TypeKind::Union>().members) as_class_info(s, m, out);
    return;
  case TypeKind::ClassType: {
    const ClassType &ct = t.get<TypeKind::ClassType>();
    if (ct.cls() == s.stdlib().tuple(Type::any_implicit()).cls() && ct.targs().size() == 1) {
      as_class_info(s, ct.targs().args()[0], out);
      return;
    }
    if (const ClassType *ut = s.stdlib().union_type(); ut != nullptr && ct.cls() == ut->cls()) {
      out.push_back(Type::any_implicit());
      return;
    }
    out.push_back(t);
    return;
  }
  case TypeKind::Tuple: {
    const Tuple &tu = t.get<TypeKind::Tuple>();
    if (tu.is_unbounded()) {
      as_class_info(s, tu.element(), out);
    } else {
      for (const Type &e : tu.all()) as_class_info(s, e, out);
    }
    return;
  }
  case TypeKind::Var: {
    const Var v = t.var_value();
    if (std::optional<Recurser::Guard> guard = s.solver().recurse(v, s.recurser())) {
      as_class_info(s, s.solver().force_var(v), out);
    } else {
      out.push_back(t);
    }
    return;
  }
  case TypeKind::TypeAlias:
    // An alias named as a value is what it stands for at run time (`X = int | str` is the
    // union of the two classes).
    if (std::optional<TypeAlias> alias = s.queries().get_type_alias(t.get<TypeKind::TypeAlias>())) {
      as_class_info(s, type_alias_value(s, *alias), out);
    } else {
      out.push_back(t);
    }
    return;
  case TypeKind::Type:
    if (const auto *u = t.wrapped().get_if<TypeKind::Union>()) {
      for (const Type &m : u->members) as_class_info(s, type_of(m), out);
      return;
    }
    out.push_back(t);
    return;
  default:
    out.push_back(t);
    return;
  }
}

void check_type_is_class_object(AnswersSolver &s, const std::optional<Type> &tested,
                                const Type &class_arg, bool is_subscript, py::TextRange range,
                                std::string_view function, error::ErrorCollector &errors,
                                ErrorKind kind, const std::vector<bool> &element_subscripts) {
  std::vector<Type> entries;
  // Whether an entry is a member of a union written as a value (`int | P`, or an alias of
  // one): such a member is the class itself, while an entry `type[P]` of any other origin may
  // be any class of `P`'s.
  std::vector<bool> union_member;
  // Whether an entry comes from a part written as a subscript in the call: `tuple[int, str]`
  // there is a parameterized form, while a value of type `type[tuple[int, str]]` is a class.
  std::vector<bool> written_subscript;
  auto add_piece = [&](const Type &piece, bool subscript) {
    as_class_info(s, piece, entries);
    const bool u = piece.is(TypeKind::TypeAlias) ||
                   (piece.is(TypeKind::Type) && piece.wrapped().is(TypeKind::Union));
    union_member.resize(entries.size(), u);
    written_subscript.resize(entries.size(), subscript);
  };
  const Tuple *pieces = class_arg.get_if<TypeKind::Tuple>();
  if (pieces != nullptr && !pieces->is_unbounded()) {
    std::span<const Type> all = pieces->all();
    // Elements of a tuple written in the call map one to one onto its pieces; a tuple value
    // holds classes.
    const bool mapped = element_subscripts.size() == all.size();
    for (size_t i = 0; i < all.size(); ++i) {
      add_piece(all[i], mapped ? element_subscripts[i] : is_subscript);
    }
  } else {
    add_piece(class_arg, is_subscript);
  }
  auto report = [&](std::string msg) { errors.builder(range, kind, std::move(msg)).emit(); };
  // What a protocol class may be asked at run time; `e` is the entry naming it.
  auto check_protocol = [&](const Class &cls, const ClassMetadataFacts &md, const Type &e) {
    if (!md.protocol_metadata) return;
    if (!md.protocol_metadata->is_runtime_checkable) {
      report(fmt::format("Protocol `{}` is not decorated with @runtime_checkable and cannot "
                         "be used with {}()",
                         cls.name().view(), function));
      return;
    }
    if (function == "issubclass") {
      SolvingContextQueries ctx(s);
      for (const Name &member : md.protocol_metadata->members) {
        if (!is_data_member(s, cls, member, e, range, errors, ctx)) continue;
        {
          report(fmt::format("Protocol `{}` has non-method members and cannot be used "
                             "with issubclass()",
                             cls.name().view()));
          break;
        }
      }
    }
    if (tested && !tested->is_never() && !tested->is_any()) {
      check_unsafe_overlap(s, *tested, cls, md.protocol_metadata->members, range, errors);
    }
  };
  for (size_t i = 0; i < entries.size(); ++i) {
    const Type &e = entries[i];
    if (const auto *cd = e.get_if<TypeKind::ClassDef>()) {
      Class cls(Arc<ClassDef>::share(cd));
      if (cls.has_known_class(KnownClass::Typing_Any)) {
        report("Expected class object, got `Any`");
        continue;
      }
      std::shared_ptr<const ClassMetadataFacts> md = s.queries().get_metadata_for_class(cls);
      if (md->is_new_type) {
        report(fmt::format("NewType `{}` not allowed in {}()", cls.name().view(), function));
      }
      const bool typed_dict = !md->typed_dict_field_names.empty();
      if (typed_dict) {
        report(fmt::format("TypedDict `{}` not allowed as second argument to {}()",
                           cls.name().view(), function));
      }
      if (!typed_dict) check_protocol(cls, *md, e);
      continue;
    }
    if (union_member[i] && e.is(TypeKind::Type) && e.wrapped().is(TypeKind::ClassType)) {
      const ClassType &ct = e.wrapped().get<TypeKind::ClassType>();
      std::shared_ptr<const ClassMetadataFacts> md = s.queries().get_metadata_for_class(ct.cls());
      if (md->typed_dict_field_names.empty()) check_protocol(ct.cls(), *md, e);
      continue;
    }
    if (is_subscript && e.is(TypeKind::Type) && e.wrapped().is(TypeKind::ClassType) &&
        e.wrapped().get<TypeKind::ClassType>().targs().size() > 0) {
      report(fmt::format("Expected class object, got parameterized generic type: `{}`",
                         s.solver().for_display(e)));
      continue;
    }
    // A special form written as a value (`Literal`, `typing.Callable`) has the type of its
    // form, `type[...]` around it.
    const Type *form = e.is(TypeKind::SpecialForm) ? &e : nullptr;
    if (form == nullptr && e.is(TypeKind::Type) && e.wrapped().is(TypeKind::SpecialForm)) {
      form = &e.wrapped();
    }
    if (form != nullptr) {
      switch (form->special_form_value()) {
      case SpecialForm::Callable:
      case SpecialForm::Generic:
      case SpecialForm::Protocol:
      case SpecialForm::Tuple:
      case SpecialForm::Type:
      case SpecialForm::Union:
        break;
      default:
        report(fmt::format("Expected class object, got special form `{}`",
                           special_form_name(form->special_form_value())));
      }
      continue;
    }
    // `Never` (a value that is never there, or the element of an empty tuple) stands for no
    // class and fits wherever a class object is wanted.
    if (e.is(TypeKind::Any) || e.is_never()) continue;
    if (e.is(TypeKind::Type)) {
      const Type &inner = e.wrapped();
      // A value of type `type[tuple[int, str]]` is the class `tuple` or a subclass of it; the
      // same type written in the call (or through an alias) is a parameterized form instead.
      const bool tuple_class_value =
          inner.is(TypeKind::Tuple) && !written_subscript[i] && !union_member[i];
      // `type[None]` is the class `NoneType`.
      if (inner.is(TypeKind::ClassType) || inner.is(TypeKind::SelfType) ||
          inner.is(TypeKind::Any) || inner.is(TypeKind::Quantified) || inner.is_none() ||
          tuple_class_value) {
        continue;
      }
    }
    // An instance of `type` or of a metaclass (`type(x)` for a value of a type variable, say)
    // is some class object, only not a known one.
    if (const auto *ct = e.get_if<TypeKind::ClassType>();
        ct != nullptr && s.queries().has_superclass(ct->cls(), s.stdlib().builtins_type().cls())) {
      continue;
    }
    if (const auto *q = e.get_if<TypeKind::Quantified>();
        q != nullptr && q->restriction.kind() == Restriction::Kind::Bound &&
        q->restriction.bound_type().is(TypeKind::Type)) {
      continue;
    }
    report(fmt::format("Expected class object, got `{}`", s.solver().for_display(e)));
  }
}

Type call_isinstance_or_issubclass(AnswersSolver &s, const py::Expr &obj, const py::Expr &cls_arg,
                                   bool is_subclass, const FunctionKind &fn,
                                   error::ErrorCollector &errors) {
  Type class_ty = expr_infer(s, cls_arg, errors);
  std::optional<Type> tested;
  Type first = expr_infer(s, obj, errors);
  if (!is_subclass) {
    tested = std::move(first);
  } else {
    const Type want = s.stdlib().builtins_type().to_type();
    check_type(s, first, want, obj.range(), errors, [&]() {
      return error::TypeCheckContext{
          error::TypeCheckKind{error::TypeCheckKind::CallArgument{std::string("cls"), fn}},
          std::nullopt,
          {}};
    });
    // The class tested is whatever class object the argument denotes: `type[C]`, or a class
    // named directly (`issubclass(C, P)`).
    error::ErrorCollector quiet = discarding_collector(s);
    tested = untype_opt_with_context(s, std::move(first), obj.range(),
                                     TypeVarUseContext::ordinary(), quiet);
  }
  std::vector<bool> element_subscripts;
  if (const auto *t = cls_arg.dyn<py::ExprTuple>();
      t != nullptr && std::none_of(t->elts.begin(), t->elts.end(),
                                   [](const py::Expr &x) { return x.is<py::ExprStarred>(); })) {
    for (const py::Expr &x : t->elts) element_subscripts.push_back(x.is<py::ExprSubscript>());
  }
  check_type_is_class_object(s, tested, class_ty, cls_arg.is<py::ExprSubscript>(), cls_arg.range(),
                             is_subclass ? "issubclass" : "isinstance", errors,
                             ErrorKind::InvalidArgument, element_subscripts);
  return s.stdlib().bool_().to_type();
}

} // namespace torvane::alt
