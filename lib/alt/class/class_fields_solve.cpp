// Classes: the answer for one member a class defines in its body or assigns in its methods
// (`KeyClassField`): the member's type, annotation, initialization and read-only reason, and
// its kind (property, descriptor, method, nested class, class or instance attribute, enum
// member).

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/function/function_answers.h"
#include "lib/alt/library/django/django_queryset.h"
#include "lib/alt/library/pydantic_solve.h"
#include "lib/alt/solve/solve_helpers.h"
#include "lib/solver/subset.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/dataclass.h"
#include "lib/alt/class/enums.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/proxy_method.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/tparams.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/solve/solve_ops.h"
#include "lib/alt/type_form/type_form_ops.h"
#include "lib/alt/type_form/type_form_queries.h"
#include "types/boundary.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::alt {

namespace {

// The binder's facts about a member this module's class declares.
const binding::ClassFieldProperties *own_field_properties_of(AnswersSolver &s, const Class &cls,
                                                             const Name &name) {
  if (!(cls.module_name() == s.module().name())) return nullptr;
  const auto &classes = s.bindings().metadata().classes;
  if (cls.index().value >= classes.size()) return nullptr;
  std::optional<binding::NameId> id = s.bindings().names().find(name.view());
  return id ? classes[cls.index().value].get(*id) : nullptr;
}

} // namespace

namespace {

using Def = binding::ClassFieldDefinition;

bool has_qualifier(const std::optional<Annotation> &a, Qualifier q) {
  return a && std::find(a->qualifiers.begin(), a->qualifiers.end(), q) != a->qualifiers.end();
}

bool is_instance_of_known(const Type &t, KnownClass k) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(k);
}

// Names an enum never makes members of: private and dunder names, and `_sunder_` names.
bool never_enum_member(std::string_view name) {
  if (is_private_name(name) || is_dunder_name(name)) return true;
  return !name.empty() && name.front() == '_' && name.back() == '_';
}

bool is_instance_of_rest_framework_field(const Type &t, SolverQueries &ctx) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return false;
  if (ct->has_known_class(KnownClass::RestFrameworkFields_Field)) return true;
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(ct->cls());
  if (!mro) return false;
  for (const ClassType &a : mro->ancestors())
    if (a.has_known_class(KnownClass::RestFrameworkFields_Field)) return true;
  return false;
}

bool is_django_manager_instance(const Type &t, SolverQueries &ctx) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && django_manager_base(*ct, ctx).has_value();
}

// The member `name` that `cls` itself defines, written in its body or synthesized.
std::shared_ptr<const ClassField> own_or_synthesized_field(SolvingContextQueries &ctx,
                                                           const Class &cls, const Name &name) {
  if (std::shared_ptr<const ClassField> f =
          ctx.get_non_synthesized_field_from_current_class_only(cls, name)) {
    return f;
  }
  if (std::shared_ptr<const ClassSynthesizedFields> synth = ctx.get_synthesized_fields(cls)) {
    if (const ClassSynthesizedField *f = synth->get(name)) return f->inner();
  }
  return nullptr;
}

} // namespace

InheritedTypeAndAnnotation get_inherited_type_and_annotation(AnswersSolver &s, const Class &cls,
                                                             const Name &name) {
  InheritedTypeAndAnnotation out;
  if (is_private_name(name.view())) return out;
  SolvingContextQueries ctx(s);
  // Whether the walk stops here: this ancestor's member carries an annotation.
  auto visit = [&](const ClassType &ancestor) {
    std::shared_ptr<const ClassField> found = own_or_synthesized_field(ctx, ancestor.cls(), name);
    if (!found) return false;
    std::optional<Substitution> subst;
    if (!ancestor.targs().empty()) subst = ancestor.targs().substitution();
    if (!out.ty) {
      Type t = found->ty();
      if (subst) subst->substitute_into_mut(t);
      out.ty = std::move(t);
    }
    const Annotation *a = found->annotation();
    if (a == nullptr) return false;
    Annotation copy = *a;
    if (subst) copy = std::move(copy).substitute_with(*subst);
    out.annotation = std::move(copy);
    return true;
  };
  if (std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls)) {
    for (const ClassType &ancestor : mro->ancestors())
      if (visit(ancestor)) return out;
  }
  const ClassType &object = s.stdlib().object();
  if (cls != object.cls()) visit(object);
  return out;
}

void check_unannotated_attribute_type(const Type &ty, TextRange range,
                                      error::ErrorCollector &errors) {
  if (ty.is_any()) {
    switch (ty.any_style()) {
    case AnyStyle::Explicit:
      errors.add(range, ErrorKind::ExplicitAnyUse,
                 "The type of this attribute is an explicit `Any`");
      return;
    case AnyStyle::Implicit:
      errors.add(range, ErrorKind::UnknownAttributeType,
                 "This expression is implicitly inferred to be `Any`. Please provide an explicit "
                 "type annotation.");
      return;
    case AnyStyle::Error:
      errors.add(range, ErrorKind::UnknownFromError,
                 "The type of this attribute is unknown because it comes from an error");
      return;
    }
    return;
  }
  if (contains_implicit_any(ty)) {
    errors.add(range, ErrorKind::PartiallyUnknownType,
               "This expression's type is partially unknown; it contains an implicit `Any`. "
               "Please provide an explicit type annotation.");
  }
}

Type attribute_expr_infer(AnswersSolver &s, const py::Expr &expr,
                          const std::optional<Annotation> &annotation, const Name &name,
                          error::ErrorCollector &errors) {
  if (annotation) {
    const Type want = annotation->ty ? *annotation->ty : Type::any_implicit();
    Type t = expr_check(
        s, expr, &want,
        [&] {
          return error::TypeCheckContext{
              error::TypeCheckKind{error::TypeCheckKind::Attribute{std::string(name.view())}},
              std::nullopt,
              {}};
        },
        errors);
    s.solver().expand_mut(t);
    return t;
  }
  Type t = Type::any_implicit();
  const auto *tuple = expr.dyn<py::ExprTuple>();
  if (expr.dyn<py::ExprNoneLiteral>() != nullptr) {
    // `x = None` says nothing of what the member holds later.
    errors.add(expr.range(), ErrorKind::ImplicitAnyAttribute,
               "This expression is implicitly inferred to be `Any | None`. Please provide an "
               "explicit type annotation.");
    t = s.solver().unions({Type::none(), Type::any_implicit()}, &s);
  } else if (tuple != nullptr && tuple->elts.empty() && name.view() != "__slots__" &&
             name.view() != "__match_args__") {
    errors.add(expr.range(), ErrorKind::ImplicitAnyAttribute,
               "This expression is implicitly inferred to be `tuple[Any, ...]`. Please provide an "
               "explicit type annotation.");
    t = unbounded_tuple(Type::any_implicit());
  } else {
    t = expr_infer(s, expr, errors);
  }
  s.solver().expand_mut(t);
  check_unannotated_attribute_type(t, expr.range(), errors);
  return t;
}

ClassFieldValue analyze_class_field_value(AnswersSolver &s, const py::Expr *expr,
                                          FunctionRef<Type()> binding_value, const Class &cls,
                                          const ClassMetadata &md, const Name &name,
                                          const std::optional<Annotation> &direct, bool in_method,
                                          TextRange, error::ErrorCollector &errors) {
  if (direct && direct->ty) {
    return {direct, *direct->ty,
            is_private_name(name.view()) ? FieldInheritance::No : FieldInheritance::Maybe};
  }
  SolvingContextQueries ctx(s);
  // Serializer fields are the serializer's own declarations, whatever a base says.
  if (!direct && !in_method && expr != nullptr && md.django_rest_framework_serializer_kind) {
    error::ErrorCollector probe = discarding_collector(s);
    if (is_instance_of_rest_framework_field(
            attribute_expr_infer(s, *expr, std::nullopt, name, probe), ctx)) {
      return {std::nullopt, attribute_expr_infer(s, *expr, std::nullopt, name, errors),
              FieldInheritance::No};
    }
  }
  InheritedTypeAndAnnotation inherited = get_inherited_type_and_annotation(s, cls, name);
  if (!direct && !in_method && expr != nullptr && md.django_model_metadata &&
      expr->dyn<py::ExprCall>() != nullptr &&
      (!inherited.annotation || !inherited.annotation->ty ||
       is_django_manager_instance(*inherited.annotation->ty, ctx))) {
    // A manager built for the model: only generic managers (typed stubs) are specialized for
    // the model; an ungeneric one keeps the type of its value.
    const auto &call = *expr->dyn<py::ExprCall>();
    auto manager_field = [&](Type result) -> ClassFieldValue {
      s.solver().expand_mut(result);
      check_unannotated_attribute_type(result, expr->range(), errors);
      std::optional<Annotation> kept;
      if (inherited.annotation) {
        Annotation a;
        for (Qualifier q : inherited.annotation->qualifiers) {
          if (q == Qualifier::ClassVar || q == Qualifier::Final) a.qualifiers.push_back(q);
        }
        if (!a.qualifiers.empty()) kept = std::move(a);
      }
      return {std::move(kept), std::move(result), FieldInheritance::Maybe};
    };
    if (std::optional<Type> m = django_as_manager_value(s, *expr, cls, errors))
      return manager_field(std::move(*m));
    if (std::optional<Type> m = get_django_manager_assignment_type(s, call, *expr, cls, errors))
      return manager_field(std::move(*m));
  }
  FieldInheritance inheritance = inherited.ty ? FieldInheritance::Maybe : FieldInheritance::No;
  // A descriptor given in place of an inherited declaration is its own member.
  if (inherited.annotation && !in_method && expr != nullptr) {
    error::ErrorCollector probe = discarding_collector(s);
    Type t = attribute_expr_infer(s, *expr, std::nullopt, name, probe);
    if (const ClassType *ct = t.get_if<TypeKind::ClassType>();
        ct != nullptr && get_class_member_with_defining_class(*ct, Name("__get__"), ctx)) {
      return {std::nullopt, attribute_expr_infer(s, *expr, std::nullopt, name, errors),
              inheritance};
    }
  }
  std::optional<Annotation> result;
  if (direct) {
    result = Annotation{direct->qualifiers,
                        inherited.annotation ? inherited.annotation->ty : std::nullopt};
  } else if (inherited.annotation) {
    result = inherited.annotation;
  }
  Type ty = Type::any_implicit();
  if (expr == nullptr) {
    ty = binding_value();
  } else if (!inherited.ty) {
    ty = attribute_expr_infer(s, *expr, inherited.annotation, name, errors);
  } else if (!in_method && !inherited.annotation && !direct) {
    // An unannotated value over an unannotated inherited member: the override checks need to
    // look at it only when it does not fit what the base holds.
    error::ErrorCollector probe(s.module(), error::ErrorStyle::Delayed);
    const Type want = *inherited.ty;
    (void)expr_check(
        s, *expr, &want,
        [&] {
          return error::TypeCheckContext{
              error::TypeCheckKind{error::TypeCheckKind::Attribute{std::string(name.view())}},
              std::nullopt,
              {}};
        },
        probe);
    inheritance = probe.has_hard() ? FieldInheritance::Maybe : FieldInheritance::No;
    ty = attribute_expr_infer(s, *expr, std::nullopt, name, errors);
  } else if (in_method) {
    // A method's write to an inherited member does not redeclare it.
    ty = *inherited.ty;
    // A bound method's metadata is its function's.
    const FuncMetadata *fm = toplevel_func_metadata(ty);
    std::optional<Type> bound;
    if (fm != nullptr && fm->flags.is_classmethod) {
      Type self = instantiate(cls, ctx);
      if (const ClassType *sc = self.get_if<TypeKind::ClassType>()) {
        bound = make_bound_method_helper(s, ClassBase::class_def(*sc).to_type(), ty,
                                         [](const FuncMetadata &) { return true; });
      }
    } else {
      const ClassType receiver = promote_nontypeddict_silently_to_classtype(cls, ctx);
      bound = make_bound_method(s, Instance::of_class_type(receiver), ty);
    }
    if (bound) ty = std::move(*bound);
  } else {
    ty = attribute_expr_infer(s, *expr, inherited.annotation, name, errors);
  }
  if (result && result->ty) ty = *result->ty;
  return {std::move(result), std::move(ty), inheritance};
}

void check_uninitialized_attribute(AnswersSolver &s,
                                   const binding::UninitializedAttributeCheckData &check,
                                   error::ErrorCollector &errors) {
  using Status = binding::InitializationStatus::Kind;
  auto continues = [&s](Idx<binding::Key> k) { return !s.get_idx(k)->ty.is(TypeKind::Never); };
  for (const binding::InitializationStatus &st : check.initializations) {
    if (st.kind == Status::Initialized) return;
    if (st.kind == Status::Deferred &&
        !s.bindings().unset_nodes().some_path_continues(st.ids.span(), continues)) {
      return;
    }
  }
  const std::string_view name = s.bindings().names().text(check.name);
  auto report = [&] {
    errors.add(check.range, ErrorKind::PossiblyUninitializedAttribute,
               fmt::format("Attribute `{}` may be uninitialized", name));
  };
  std::optional<Class> cls = s.get_idx(check.cls)->value;
  if (!cls) {
    report();
    return;
  }
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(*cls);
  if (!md) return;
  if (md->has_base_any) return;
  // Protocols, named tuples and dataclasses declare members that something else initializes.
  auto plain = [](const ClassMetadata &m) {
    return !m.is_protocol() && !m.is_named_tuple() && !m.dataclass_metadata;
  };
  auto initialized_elsewhere = [&](const ClassMetadata &m) {
    return !m.dataclass_metadata ||
           m.dataclass_metadata->kind.kind() != DataclassKind::Kind::Dataclass ||
           m.dataclass_metadata->kws.init;
  };
  if (check.declared_annotation) {
    if (md->is_metaclass) return;
    if (!plain(*md) && initialized_elsewhere(*md)) return;
    if (has_qualifier(s.get_idx(*check.declared_annotation)->annotation, Qualifier::ClassVar))
      return;
  }
  const Name member = s.bindings().names().name(check.name);
  if (check.is_instance &&
      get_class_member_with_defining_class(promote_nontypeddict_silently_to_classtype(*cls, ctx),
                                           Name("__getattr__"), ctx)) {
    return;
  }
  auto inherited_value = [&](const ClassType &ancestor) {
    std::shared_ptr<const ClassField> f = own_or_synthesized_field(ctx, ancestor.cls(), member);
    if (!f) return false;
    const ClassFieldInner &inner = f->inner();
    if (inner.kind() != ClassFieldInner::Kind::ClassAttribute ||
        inner.initialization.kind() != ClassFieldInitialization::Kind::Uninitialized ||
        inner.initialization.initialized_in_method()) {
      return true;
    }
    std::shared_ptr<const ClassMetadata> am = ctx.get_metadata_for_class(ancestor.cls());
    if (!am) return true;
    if (am->is_metaclass) return true;
    return !plain(*am) && !am->is_protocol() && initialized_elsewhere(*am);
  };
  if (std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(*cls)) {
    for (const ClassType &ancestor : mro->ancestors())
      if (inherited_value(ancestor)) return;
  }
  if (*cls != s.stdlib().object().cls() && inherited_value(s.stdlib().object())) return;
  report();
}

Type class_field_value_type(AnswersSolver &s, const binding::ExprOrBinding &value, const Type *hint,
                            TextRange range, error::ErrorCollector &errors) {
  if (value.is_expr()) return expr_infer_with_hint(s, *value.as_expr(), hint, errors);
  const binding::Binding &b = value.as_binding();
  switch (b.kind()) {
  case binding::BindingKind::Forward:
    return s.get_idx(b.key_idx())->ty;
  case binding::BindingKind::Any:
    return Type::any_implicit();
  case binding::BindingKind::UnpackedValue:
    // `a, b = ...` in a class body: the member's part of the unpacked value.
    return binding_to_type_unpacked_value(s, b.payload<binding::UnpackedValueData>(), errors);
  case binding::BindingKind::MultiTargetAssign:
    // `a = b = v` in a class body.
    return binding_to_type_multi_target_assign(s, b.payload<binding::MultiTargetAssignData>(),
                                               errors);
  default:
    break;
  }
  // Any other recipe is solved as the binding solver solves it; none of them reads its key.
  return binding_to_type(s, Idx<binding::Key>::new_(0), b, range, errors);
}

namespace {

// Type variables in the type `ty` of the instance attribute `name` that are neither the class's
// nor bound by a generic signature inside `ty` are reported and made gradual: an instance
// attribute lives as long as the instance, so it may not depend on a method's own parameters.
void check_and_sanitize_type_parameters(AnswersSolver &s, const Class &cls, const Name &name,
                                        Type &ty, TextRange range, error::ErrorCollector &errors) {
  finalize_free_quantifieds_mut(ty);
  std::vector<Quantified> found;
  for_each_free_quantified(ty, [&](const Quantified &q) {
    const QuantifiedOrigin::Kind origin = q.identity.origin.kind;
    if (origin == QuantifiedOrigin::Kind::Synthetic ||
        origin == QuantifiedOrigin::Kind::MethodReceiver) {
      return;
    }
    if (std::find(found.begin(), found.end(), q) == found.end()) found.push_back(q);
  });
  if (found.empty()) return;
  std::vector<Quantified> permitted;
  for (const Quantified &p : *class_tparams(s, cls)) permitted.push_back(p);
  collect_forall_tparams(ty, permitted);
  std::vector<const Quantified *> foreign;
  std::vector<Type> gradual;
  for (const Quantified &q : found) {
    if (std::find(permitted.begin(), permitted.end(), q) != permitted.end()) continue;
    errors.add(range, ErrorKind::InvalidTypeVar,
               fmt::format("Attribute `{}` cannot depend on type variable `{}`, which is not in "
                           "the scope of class `{}`",
                           name.view(), q.name.view(), cls.name().view()));
    foreign.push_back(&q);
    gradual.push_back(gradual_type(q));
  }
  if (foreign.empty()) return;
  // The substitution keeps references: both lists stay unchanged while it is used.
  Substitution subst;
  for (size_t i = 0; i < foreign.size(); ++i) subst.insert(*foreign[i], gradual[i]);
  subst.substitute_into_mut(ty);
}

// The one signature an instance of a class with `__call__` is called with, its receiver
// dropped (`operator.attrgetter(...)`); none for an overloaded or missing `__call__`.
std::optional<Callable> callable_instance_signature(AnswersSolver &s, const ClassType &ct) {
  std::optional<Type> call = s.instance_as_dunder_call(ct);
  if (!call) return std::nullopt;
  std::optional<Type> bound;
  if (const BoundMethod *bm = call->get_if<TypeKind::BoundMethod>()) {
    bound = bind_method_to_object(s, *bm, [&](const Type &got, const Type &want) {
      Subset subset(s.solver(), TypeOrder(s));
      return subset.is_subset_eq(got, want).is_ok();
    });
  }
  const Type &t = bound ? *bound : *call;
  if (const Callable *c = t.get_if<TypeKind::Callable>()) return *c;
  if (const Function *f = t.get_if<TypeKind::Function>()) return f->signature;
  return std::nullopt;
}

// One accessor of a `property(fget, fset, fdel)` call in the body of `cls` assigned to `name`:
// the argument at `position`, else the keyword `keyword`; `None` is an absent accessor. What is
// called as the accessor becomes a function of the member, so that the member is a property
// whatever the accessor is: a bare signature (a lambda's), an instance of a class with
// `__call__` (`operator.attrgetter("_x")`), or an unknown value (called as `(...) -> Any`).
std::optional<Type> property_constructor_arg(AnswersSolver &s, const Class &cls, const Name &name,
                                             const py::Arguments &args, size_t position,
                                             std::string_view keyword,
                                             error::ErrorCollector &errors) {
  const py::Expr *arg = position < args.args.size() ? &args.args[position] : nullptr;
  if (arg == nullptr) {
    if (const py::Keyword *kw = args.find_keyword(keyword)) arg = &kw->value;
  }
  if (arg == nullptr) return std::nullopt;
  Type t = expr_infer(s, *arg, errors);
  auto accessor = [&](const Callable &c) {
    return Function(c, FuncMetadata::method(cls, name)).to_type();
  };
  if (const Callable *c = t.get_if<TypeKind::Callable>()) return accessor(*c);
  if (t.is_none()) return std::nullopt;
  if (t.is_any()) return accessor(Callable::ellipsis(t));
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
    if (std::optional<Callable> c = callable_instance_signature(s, *ct)) return accessor(*c);
  }
  return t;
}

bool is_proxy_method_instance(const Type &t) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(KnownClass::Dimkits_ProxyMethod);
}

// Whether an annotation expression names `ProxyMethod` anywhere in its subscripts and tuples,
// read from the syntax alone.
bool proxy_method_annotation_syntax_mentions_name(const py::Expr &e) {
  if (const auto *n = e.dyn<py::ExprName>()) return n->id.view() == "ProxyMethod";
  if (const auto *a = e.dyn<py::ExprAttribute>()) return a->attr.id.view() == "ProxyMethod";
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    return proxy_method_annotation_syntax_mentions_name(sub->value) ||
           proxy_method_annotation_syntax_mentions_name(sub->slice);
  }
  if (const auto *tuple = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &elt : tuple->elts) {
      if (proxy_method_annotation_syntax_mentions_name(elt)) return true;
    }
  }
  return false;
}

// Where the annotation expression places `ProxyMethod` (its names are inferred quietly).
ProxyMethodAnnotationForm proxy_method_annotation_expr_form(AnswersSolver &s, const py::Expr &e) {
  using Form = ProxyMethodAnnotationForm;
  if (e.is<py::ExprName>() || e.is<py::ExprAttribute>()) {
    error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
    const Type t = expr_infer(s, e, dropped);
    const ClassDef *cd = t.get_if<TypeKind::ClassDef>();
    return cd != nullptr && cd->known_class == KnownClass::Dimkits_ProxyMethod ? Form::Direct
                                                                               : Form::Absent;
  }
  if (const auto *sub = e.dyn<py::ExprSubscript>()) {
    if (proxy_method_annotation_expr_form(s, sub->value) == Form::Direct) return Form::Direct;
    return proxy_method_annotation_expr_form(s, sub->slice) == Form::Absent ? Form::Absent
                                                                            : Form::Wrapped;
  }
  if (const auto *tuple = e.dyn<py::ExprTuple>()) {
    for (const py::Expr &elt : tuple->elts) {
      if (proxy_method_annotation_expr_form(s, elt) != Form::Absent) return Form::Wrapped;
    }
  }
  return Form::Absent;
}

// The `ProxyMethod` target of a class member whose own annotation has the type `direct` (none
// when the member is no proxy method), reporting a declaration in a place that takes none.
std::optional<Name> proxy_method_member_target(AnswersSolver &s, const ClassMetadata &md,
                                               const Name &name,
                                               const binding::ClassFieldDefinition &d,
                                               const std::optional<Type> &direct, const Type &ty,
                                               TextRange range, error::ErrorCollector &errors) {
  using Form = ProxyMethodAnnotationForm;
  const bool declared = direct && is_proxy_method_instance(*direct);
  Form form = Form::Absent;
  const py::Expr *annotation_expr = nullptr;
  if (d.annotation && d.kind != Def::Kind::DefinedInMethod) {
    const binding::BindingAnnotation &b = s.bindings().get(*d.annotation);
    if (b.kind == binding::BindingAnnotation::Kind::AnnotateExpr) annotation_expr = b.expr;
  }
  if (annotation_expr != nullptr) {
    const py::Expr &e = *annotation_expr;
    const bool nested = (e.is<py::ExprSubscript>() || e.is<py::ExprTuple>()) && direct &&
                        any(*direct, [](const Type &x) { return is_proxy_method_instance(x); });
    if (declared || proxy_method_annotation_syntax_mentions_name(e) || nested) {
      form = proxy_method_annotation_expr_form(s, e);
    }
  }
  if (form == Form::Wrapped) {
    errors.add(range, ErrorKind::InvalidAnnotation,
               "`ProxyMethod` may not be wrapped in another annotation");
    return std::nullopt;
  }
  if (!declared) return std::nullopt;
  auto reject = [&](std::string msg) -> std::optional<Name> {
    errors.add(range, ErrorKind::InvalidAnnotation, std::move(msg));
    return std::nullopt;
  };
  if (md.is_protocol()) return reject("`ProxyMethod` cannot be declared in protocols");
  if (md.is_typed_dict() || md.is_named_tuple()) {
    return reject("`ProxyMethod` cannot be declared in typed dictionaries or named tuples");
  }
  if (md.is_metaclass) return reject("`ProxyMethod` cannot be declared in metaclasses");
  if (form == Form::Absent) {
    return reject("`ProxyMethod` must be used directly as a class member annotation");
  }
  const std::string_view n = name.view();
  if (n == "__new__" || n == "__post_init__" || n == "__init__") {
    return reject(fmt::format("`ProxyMethod` cannot be declared on `{}`", n));
  }
  if (d.kind == Def::Kind::AssignedInBody) {
    return reject("`ProxyMethod` class member annotations may not have class-body initializers");
  }
  if (d.kind == Def::Kind::MethodLike && !is_strict_ordinary_instance_method_type(ty)) {
    return reject(
        "`ProxyMethod` source-form declarations require an ordinary instance method body");
  }
  return parse_proxy_method_target(*direct, annotation_expr->range(), errors);
}

} // namespace

ClassField calculate_class_field(AnswersSolver &s, const Class &cls, const Name &name,
                                 TextRange range, const binding::ClassFieldDefinition &d,
                                 bool functional, error::ErrorCollector &errors) {
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md_ptr = ctx.get_metadata_for_class(cls);
  const ClassMetadata &md = md_ptr ? *md_ptr : recursive_class_metadata();
  const bool is_stub = s.module().path().is_interface();
  auto force_annotation =
      [&](binding::OptIdx<binding::KeyAnnotation> k) -> std::optional<Annotation> {
    if (!k.has_value()) return std::nullopt;
    return s.get_idx(*k)->annotation;
  };

  // TypedDict entries.
  if (md.is_typed_dict()) {
    std::optional<Annotation> ann;
    if (d.kind == Def::Kind::DeclaredByAnnotation || d.kind == Def::Kind::AssignedInBody) {
      ann = force_annotation(d.annotation);
    }
    if (d.kind != Def::Kind::DeclaredByAnnotation) {
      errors.add(range, ErrorKind::BadClassDefinition,
                 "TypedDict members must be declared in the form `field: Annotation` with no "
                 "assignment");
      if (!ann)
        return ClassField::new_typed_dict_field(name, Type::any_error(), std::nullopt,
                                                std::nullopt);
    }
    for (Qualifier q : {Qualifier::Final, Qualifier::ClassVar}) {
      if (has_qualifier(ann, q)) {
        errors.add(range, ErrorKind::InvalidAnnotation,
                   fmt::format("`{}` may not be used for TypedDict members", qualifier_name(q)));
      }
    }
    if (ann && ann->ty && is_proxy_method_instance(*ann->ty)) {
      errors.add(range, ErrorKind::InvalidAnnotation,
                 "`ProxyMethod` cannot be declared in typed dictionaries or named tuples");
    }
    // A key added to a typed dict whose nearest typed-dict base limits its extra items.
    if (const bool *total = md.typed_dict_metadata->fields.get(name)) {
      for (const Class &base : md.bases) {
        std::shared_ptr<const ClassMetadata> bm = ctx.get_metadata_for_class(base);
        if (!bm || !bm->typed_dict_metadata) continue;
        const ExtraItems &extra = bm->typed_dict_metadata->extra_items;
        const Type member_ty = ann && ann->ty ? *ann->ty : Type::any_implicit();
        if (extra.kind() == ExtraItems::Kind::Closed) {
          errors.add(range, ErrorKind::BadTypedDictKey,
                     fmt::format("Cannot extend closed TypedDict `{}` with extra item `{}`",
                                 base.name().view(), name.view()));
        } else if (extra.kind() == ExtraItems::Kind::Extra) {
          const Type &e = extra.extra_item().ty;
          if (extra.extra_item().read_only) {
            if (!is_assignable_quietly(s, member_ty, e)) {
              errors.add(range, ErrorKind::BadTypedDictKey,
                         fmt::format("`{}` is not assignable to `extra_items` type `{}` of "
                                     "TypedDict `{}`",
                                     s.solver().for_display(member_ty), s.solver().for_display(e),
                                     base.name().view()));
            }
          } else if (has_qualifier(ann, Qualifier::Required) ||
                     (*total && !has_qualifier(ann, Qualifier::NotRequired))) {
            errors.add(range, ErrorKind::BadTypedDictKey,
                       fmt::format("Cannot add required field `{}` to TypedDict `{}` with "
                                   "non-read-only `extra_items`",
                                   name.view(), base.name().view()));
          } else if (!is_consistent(s, member_ty, e)) {
            errors.add(range, ErrorKind::BadTypedDictKey,
                       fmt::format("`{}` is not consistent with `extra_items` type `{}` of "
                                   "TypedDict `{}`",
                                   s.solver().for_display(member_ty), s.solver().for_display(e),
                                   base.name().view()));
          }
        }
        break;
      }
    }
    std::optional<ReadOnlyReason> read_only;
    if (has_qualifier(ann, Qualifier::ReadOnly))
      read_only = ReadOnlyReason::Kind::ReadOnlyQualifier;
    Type ty = ann && ann->ty ? *ann->ty : Type::any_implicit();
    s.solver().force_mut(ty);
    return ClassField::new_typed_dict_field(name, std::move(ty), std::move(ann), read_only);
  }

  std::optional<Annotation> ann;
  // The type of the member's own annotation, when it has one, and its qualifiers.
  std::optional<Type> direct_ty;
  std::vector<Qualifier> direct_qualifiers;
  Type ty = Type::any_implicit();
  ClassFieldInitialization init = ClassFieldInitialization::class_body();
  FieldInheritance inheritance = FieldInheritance::Maybe;
  bool without_return_annotation = false;
  switch (d.kind) {
  case Def::Kind::DeclaredByAnnotation: {
    ann = force_annotation(d.annotation);
    if (ann) direct_qualifiers = ann->qualifiers;
    if (ann) direct_ty = ann->ty ? *ann->ty : Type::any_implicit();
    bool initialized = is_stub || has_qualifier(ann, Qualifier::ClassVar);
    if (initialized) {
      init = ClassFieldInitialization::magic();
    } else if (std::optional<DataclassFieldKeywords> opts =
                   d.annotation ? extract_pydantic_field_from_annotation(s, *d.annotation, md)
                                : std::nullopt) {
      init = ClassFieldInitialization::class_body(
          std::make_shared<const DataclassFieldKeywords>(std::move(*opts)));
      initialized = true;
    } else {
      init = ClassFieldInitialization::uninitialized(d.initialized_in_method ||
                                                     d.initialized_on_new_instance);
    }
    if (!is_private_name(name.view())) {
      // Redeclaring an inherited descriptor with a type it accepts keeps the descriptor.
      if (std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls)) {
        std::optional<WithDefiningClass> inherited = get_field_from_ancestors(
            cls, mro->ancestors(), name,
            [&](const ClassType &a, const Name &n) {
              return ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
            },
            ctx);
        if (inherited && inherited->field().kind() == ClassFieldInner::Kind::Descriptor && ann &&
            ann->ty && inherited->field().inner().descriptor_info &&
            is_assignable_quietly(s, *ann->ty,
                                  inherited->field().inner().descriptor_info->cls.to_type())) {
          return ClassField(inherited->field().inner(), inherited->field().inheritance());
        }
      }
    }
    const bool is_final = has_qualifier(ann, Qualifier::Final);
    if (is_final && !d.initialized_in_recognized_method && !initialized && !md.is_dataclass() &&
        !md.is_named_tuple() && !md.is_protocol()) {
      errors.add(range, ErrorKind::InvalidAnnotation,
                 "Final attribute declared in class body must be initialized with a value or in "
                 "`__init__`");
    }
    const bool enum_special =
        md.enum_metadata && (name.view() == "_name_" || name.view() == "_value_");
    if (!md.is_metaclass && !enum_special && !functional) {
      const bool set = d.initialized_in_recognized_method || d.initialized_on_new_instance ||
                       initialized || is_final;
      bool report = !set;
      if (md.is_protocol() || md.is_named_tuple() || md.is_dataclass()) {
        report = report && md.dataclass_metadata &&
                 md.dataclass_metadata->kind.kind() == DataclassKind::Kind::Dataclass &&
                 !md.dataclass_metadata->kws.init;
      }
      if (report) {
        errors.add(
            range, ErrorKind::UninitializedInstanceVariable,
            fmt::format("Instance attribute `{}` is declared but never initialized", name.view()));
      }
    }
    ClassFieldValue v = analyze_class_field_value(
        s, nullptr, [] { return Type::any_implicit(); }, cls, md, name, ann, false, range, errors);
    ann = std::move(v.annotation);
    ty = std::move(v.ty);
    inheritance = v.inheritance;
    break;
  }
  case Def::Kind::DeclaredWithoutAnnotation: {
    init =
        is_stub ? ClassFieldInitialization::magic() : ClassFieldInitialization::uninitialized(true);
    ClassFieldValue v = analyze_class_field_value(
        s, nullptr, [] { return Type::any_implicit(); }, cls, md, name, std::nullopt, false, range,
        errors);
    ann = std::move(v.annotation);
    ty = std::move(v.ty);
    inheritance = v.inheritance;
    break;
  }
  case Def::Kind::AssignedInBody: {
    ann = force_annotation(d.annotation);
    if (ann) direct_qualifiers = ann->qualifiers;
    // attrs' `attr.ib(type=...)` declares the field's type in place of an annotation.
    if (md.dataclass_metadata && md.dataclass_metadata->kind.kind() == DataclassKind::Kind::Attrs &&
        d.value && d.value->is_expr()) {
      const auto *call = d.value->as_expr()->dyn<py::ExprCall>();
      const py::Keyword *type_kw = call != nullptr ? call->arguments.find_keyword("type") : nullptr;
      const binding::ClassFieldProperties *props =
          type_kw != nullptr ? own_field_properties_of(s, cls, name) : nullptr;
      if (props != nullptr && props->attrs_field) {
        if (ann) {
          errors.add(range, ErrorKind::BadClassDefinition,
                     fmt::format("`{}` cannot have both a type annotation and a `type` argument",
                                 name.view()));
        } else if (props->attrs_field->kind == binding::AttrsSpecifierKind::Attrib) {
          Type declared =
              untype(s, expr_infer(s, type_kw->value, errors), type_kw->value.range(), errors);
          ann = Annotation{{}, std::move(declared)};
        }
      }
    }
    if (ann) direct_ty = ann->ty ? *ann->ty : Type::any_implicit();
    const Type *hint = ann && ann->ty ? &*ann->ty : nullptr;
    std::optional<DataclassFieldKeywords> annotation_opts =
        ann && d.annotation ? extract_pydantic_field_from_annotation(s, *d.annotation, md)
                            : std::nullopt;
    if (annotation_opts) {
      // The member has a value, whatever the options say of a default.
      DataclassFieldKeywords given = *annotation_opts;
      given.default_ty = Type::any_implicit();
      init = ClassFieldInitialization::class_body(
          std::make_shared<const DataclassFieldKeywords>(std::move(given)));
    }
    if (md.dataclass_metadata && d.value && d.value->is_expr()) {
      if (const auto *call = d.value->as_expr()->dyn<py::ExprCall>()) {
        if (std::optional<DataclassFieldKeywords> kws = compute_dataclass_field_initialization(
                s, *call, hint, *md.dataclass_metadata, range, errors)) {
          if (annotation_opts) {
            if (!kws->default_ty) kws->default_ty = annotation_opts->default_ty;
            if (!kws->strict) kws->strict = annotation_opts->strict;
            kws->pydantic_unknown_validation_alias |=
                annotation_opts->pydantic_unknown_validation_alias;
            kws->pydantic_unchecked_metadata |= annotation_opts->pydantic_unchecked_metadata;
            kws->pydantic_has_custom_schema |= annotation_opts->pydantic_has_custom_schema;
          }
          if (!ann) {
            if (md.dataclass_metadata->kind.kind() == DataclassKind::Kind::Dataclass) {
              errors.add(
                  range, ErrorKind::BadClassDefinition,
                  fmt::format("`{}` is a dataclass field but has no type annotation", name.view()));
            } else if (md.dataclass_metadata->kind.auto_attribs.value_or(false)) {
              errors.add(range, ErrorKind::BadClassDefinition,
                         fmt::format("`{}` needs a type annotation because the class uses "
                                     "`auto_attribs=True`",
                                     name.view()));
            }
          }
          validate_dataclass_transform_defaults(s, *call, name, range, errors);
          // A `@<name>.default` method gives the field its default.
          if (const binding::ClassFieldProperties *props = own_field_properties_of(s, cls, name);
              props != nullptr && props->attrs_field && props->attrs_field->default_method) {
            if (!kws->default_ty) {
              kws->default_ty = Type::any_implicit();
            } else {
              errors.add(range, ErrorKind::BadClassDefinition,
                         fmt::format("`{}` cannot specify both an explicit default and a "
                                     "`@{}.default` method",
                                     name.view(), name.view()));
            }
          }
          // A `@<name>.converter` method takes the value: its third positional parameter
          // (after `self` and the attribute) is what the field accepts.
          if (const binding::ClassFieldProperties *props = own_field_properties_of(s, cls, name);
              !kws->converter_param && props != nullptr && props->attrs_field &&
              props->attrs_field->converter_method) {
            kws->converter_param = Type::any_implicit();
            std::optional<Idx<binding::KeyUndecoratedFunction>> fidx =
                s.bindings().find_key(binding::KeyUndecoratedFunction{
                    ShortIdentifier{*props->attrs_field->converter_method}});
            if (fidx) {
              size_t positional = 0;
              for (const Param &p : s.get_idx(*fidx)->params) {
                if (p.kind() != Param::Kind::PosOnly && p.kind() != Param::Kind::Pos) continue;
                if (++positional == 3) {
                  kws->converter_param = p.ty();
                  break;
                }
              }
            }
          }
          init = ClassFieldInitialization::class_body(
              std::make_shared<const DataclassFieldKeywords>(std::move(*kws)));
        }
      }
    }
    if (md.is_protocol() && !ann && !is_dunder_name(name.view())) {
      errors.add(
          range, ErrorKind::UnannotatedProtocolMember,
          fmt::format("Protocol member `{}` must have an explicit type annotation", name.view()));
    }
    const py::Expr *value_expr = d.value && d.value->is_expr() ? d.value->as_expr() : nullptr;
    ClassFieldValue v = analyze_class_field_value(
        s, value_expr,
        [&] {
          return d.value ? class_field_value_type(s, *d.value, hint, range, errors)
                         : Type::any_implicit();
        },
        cls, md, name, ann, false, range, errors);
    ann = std::move(v.annotation);
    ty = std::move(v.ty);
    inheritance = v.inheritance;
    break;
  }
  case Def::Kind::MethodLike:
    ann = force_annotation(d.annotation);
    ty = s.get_idx(*d.definition)->ty;
    without_return_annotation = !d.has_return_annotation;
    break;
  case Def::Kind::NestedClass:
    ty = s.get_idx(*d.definition)->ty;
    break;
  case Def::Kind::DefinedWithoutAssign: {
    ClassFieldValue v = analyze_class_field_value(
        s, nullptr, [&] { return s.get_idx(*d.definition)->ty; }, cls, md, name, std::nullopt,
        false, range, errors);
    ann = std::move(v.annotation);
    ty = std::move(v.ty);
    inheritance = v.inheritance;
    if (!ann) {
      // Unannotated loop, `with` and unpacking targets in the class body.
      const binding::Binding &def = s.bindings().get(*d.definition);
      if (def.kind() == binding::BindingKind::IterableValueLoop ||
          def.kind() == binding::BindingKind::IterableValueComprehension ||
          def.kind() == binding::BindingKind::ContextValue ||
          def.kind() == binding::BindingKind::UnpackedValue) {
        check_unannotated_attribute_type(ty, range, errors);
      }
    }
    break;
  }
  case Def::Kind::DefinedInMethod: {
    ann = force_annotation(d.annotation);
    init = d.receiver_kind == binding::MethodSelfKind::Instance
               ? ClassFieldInitialization::method()
               : ClassFieldInitialization::class_method();
    if (!is_private_name(name.view())) {
      // A property or descriptor a base defines stays the base's member.
      std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
      if (mro) {
        std::optional<WithDefiningClass> inherited = get_field_from_ancestors(
            cls, mro->ancestors(), name,
            [&](const ClassType &a, const Name &n) {
              return ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
            },
            ctx);
        if (inherited &&
            (inherited->field().kind() == ClassFieldInner::Kind::Property ||
             (inherited->field().kind() == ClassFieldInner::Kind::Descriptor && !ann))) {
          return ClassField(inherited->field().inner(), FieldInheritance::No);
        }
      }
    }
    const std::optional<Annotation> direct = std::move(ann);
    std::vector<Type> values;
    inheritance = FieldInheritance::No;
    ann = direct;
    for (const binding::ExprOrBinding &value : d.values) {
      ClassFieldValue v = analyze_class_field_value(
          s, value.is_expr() ? value.as_expr() : nullptr,
          [&] { return class_field_value_type(s, value, nullptr, range, errors); }, cls, md, name,
          direct, true, range, errors);
      if (!v.annotation || (!v.annotation->ty && !has_qualifier(v.annotation, Qualifier::Final) &&
                            !has_qualifier(v.annotation, Qualifier::ReadOnly))) {
        if (!v.ty.is(TypeKind::NNModule) && !v.ty.is(TypeKind::DataFrame)) {
          // At every depth (which also drops truthiness markers), then at the top.
          v.ty = promote_implicit_literals(std::move(v.ty), s.stdlib());
          promote_one_implicit_literal(v.ty, s.stdlib());
        }
      }
      if (v.inheritance == FieldInheritance::Maybe) inheritance = FieldInheritance::Maybe;
      ann = std::move(v.annotation);
      values.push_back(std::move(v.ty));
    }
    if (values.empty()) {
      ty = direct && direct->ty ? *direct->ty : Type::any_implicit();
    } else {
      ty = s.solver().unions(std::move(values), &s);
    }
    if (d.receiver_kind == binding::MethodSelfKind::Instance) {
      check_and_sanitize_type_parameters(s, cls, name, ty, range, errors);
    }
    break;
  }
  }

  // A model field's bounds must fit its type, and its default its bounds.
  if (direct_ty && md.pydantic_model_kind &&
      init.kind() == ClassFieldInitialization::Kind::ClassBody && init.keywords() != nullptr) {
    check_pydantic_field_constraints(s, *direct_ty, *init.keywords(), name, range, errors);
  }

  // Qualifiers that only other kinds of class accept.
  if (direct_ty) {
    auto has_direct = [&](Qualifier q) {
      return std::find(direct_qualifiers.begin(), direct_qualifiers.end(), q) !=
             direct_qualifiers.end();
    };
    if (md.named_tuple_metadata && md.named_tuple_metadata->elements.contains(name)) {
      for (Qualifier q : {Qualifier::Final, Qualifier::ClassVar}) {
        if (has_direct(q)) {
          errors.add(range, ErrorKind::InvalidAnnotation,
                     fmt::format("`{}` may not be used for NamedTuple members", qualifier_name(q)));
        }
      }
    }
    for (Qualifier q : {Qualifier::Required, Qualifier::NotRequired, Qualifier::ReadOnly}) {
      if (has_direct(q)) {
        errors.add(range, ErrorKind::InvalidAnnotation,
                   fmt::format("`{}` may only be used for TypedDict members", qualifier_name(q)));
      }
    }
    if (!md.is_dataclass() && !direct_qualifiers.empty() &&
        direct_qualifiers.front() == Qualifier::ClassVar && has_direct(Qualifier::Final)) {
      errors.add(range, ErrorKind::InvalidAnnotation,
                 "`Final` may not be nested inside `ClassVar`");
    }
  }

  // Read-only reasons.
  std::optional<ReadOnlyReason> read_only;
  if (has_qualifier(ann, Qualifier::Final)) {
    read_only = ReadOnlyReason::final_(d.kind == Def::Kind::AssignedInBody ? HasInitialValue::Yes
                                                                           : HasInitialValue::No);
  } else if (has_qualifier(ann, Qualifier::ReadOnly)) {
    read_only = ReadOnlyReason::Kind::ReadOnlyQualifier;
  } else if (md.named_tuple_metadata && md.named_tuple_metadata->elements.contains(name)) {
    read_only = ReadOnlyReason::Kind::NamedTuple;
  } else if (const DataclassFieldKeywords *opts =
                 init.kind() == ClassFieldInitialization::Kind::ClassBody ? init.keywords()
                                                                          : nullptr;
             opts != nullptr && opts->attrs_setattr_frozen &&
             !has_qualifier(ann, Qualifier::ClassVar)) {
    // The field's own `on_setattr` decides, whatever the class says.
    if (*opts->attrs_setattr_frozen) read_only = ReadOnlyReason::Kind::AttrsFrozen;
  } else if (md.dataclass_metadata &&
             (md.dataclass_metadata->kws.frozen ||
              md.dataclass_metadata->kws.attrs_setattr_frozen) &&
             !has_qualifier(ann, Qualifier::ClassVar) &&
             md.dataclass_metadata->fields.contains_key(name)) {
    const std::string_view n = name.view();
    const bool single_underscore = n.starts_with("_") && !n.starts_with("__");
    if (!md.pydantic_model_kind) {
      read_only = md.dataclass_metadata->kws.frozen ? ReadOnlyReason::Kind::FrozenDataclass
                                                    : ReadOnlyReason::Kind::AttrsFrozen;
    } else if (*md.pydantic_model_kind == PydanticModelKind::DataClass || !single_underscore) {
      read_only = ReadOnlyReason::Kind::PydanticFrozen;
    }
  } else if (const DataclassFieldKeywords *opts =
                 init.kind() == ClassFieldInitialization::Kind::ClassBody ? init.keywords()
                                                                          : nullptr;
             opts != nullptr && opts->frozen.value_or(false) && md.pydantic_model_kind) {
    read_only = ReadOnlyReason::Kind::PydanticFrozenField;
  }

  // An unannotated member assigned a literal holds any value of the literal's class (a `Final`
  // or otherwise read-only member keeps the literal). Enum members keep their values' literals.
  if (!(ann && ann->ty) && !md.enum_metadata &&
      (!read_only || read_only->kind() == ReadOnlyReason::Kind::NamedTuple) &&
      d.kind != Def::Kind::DefinedInMethod) {
    promote_one_implicit_literal(ty, s.stdlib());
  }

  // Descriptors: an instance of a class with `__get__`, `__set__` or `__delete__`.
  std::optional<Descriptor> descriptor;
  std::optional<TextRange> descriptor_range;
  const bool in_method = init.kind() == ClassFieldInitialization::Kind::Method ||
                         init.kind() == ClassFieldInitialization::Kind::ClassMethod;
  const bool annotation_only_in_method =
      d.kind == Def::Kind::DeclaredByAnnotation && d.initialized_in_recognized_method;
  auto has_member = [&](const ClassType &c, std::string_view member) {
    return get_class_member_with_defining_class(c, Name(member), ctx).has_value();
  };
  if (!in_method && d.kind != Def::Kind::NestedClass) {
    if (const ClassType *c = ty.get_if<TypeKind::ClassType>()) {
      bool get = has_member(*c, "__get__");
      bool set = has_member(*c, "__set__");
      bool del = has_member(*c, "__delete__");
      if (set || del || (get && !annotation_only_in_method)) {
        descriptor = Descriptor{range, *c,
                                get,   set,
                                del,   d.kind == Def::Kind::MethodLike,
                                init,  d.kind == Def::Kind::MethodLike && is_override(ty)};
      }
    } else if (const Union *u = ty.get_if<TypeKind::Union>();
               u != nullptr && !annotation_only_in_method) {
      for (const Type &m : u->members) {
        if (const ClassType *c = m.get_if<TypeKind::ClassType>(); c && has_member(*c, "__get__")) {
          descriptor_range = range;
          break;
        }
      }
    }
  }

  // Enum members.
  if (md.enum_metadata && !descriptor && !descriptor_range && !never_enum_member(name.view())) {
    bool member = false;
    if (is_function_like(ty)) {
      const FuncMetadata *fm = toplevel_func_metadata(ty);
      member = fm != nullptr && fm->flags.has_enum_member_decoration;
    } else {
      member = (d.kind == Def::Kind::AssignedInBody || d.kind == Def::Kind::DefinedWithoutAssign) &&
               !is_toplevel_callable(ty) &&
               !is_instance_of_known(ty, KnownClass::Builtins_classmethod) &&
               !is_instance_of_known(ty, KnownClass::Builtins_staticmethod) &&
               !is_instance_of_known(ty, KnownClass::Enum_nonmember) &&
               !is_instance_of_known(ty, KnownClass::Enum_property) &&
               !is_instance_of_known(ty, KnownClass::Types_DynamicClassAttribute);
    }
    if (member) {
      if (ann && ann->ty) {
        errors.add(
            range, ErrorKind::InvalidAnnotation,
            fmt::format("Enum member `{}` may not be annotated directly. Instead, annotate the "
                        "`_value_` attribute.",
                        name.view()));
      }
      Type value = ty;
      if (const ClassType *c = value.get_if<TypeKind::ClassType>();
          c && c->has_known_class(KnownClass::Enum_member) && c->targs().size() == 1) {
        value = c->targs().args()[0];
      }
      s.solver().force_mut(value);
      // A declared `_value_` type holds every member's value, unless `__new__` or `__init__`
      // makes it from the assigned value.
      static const Name kNew("__new__");
      static const Name kInit("__init__");
      if (md.enum_metadata->has_value && own_field_properties_of(s, cls, kNew) == nullptr &&
          own_field_properties_of(s, cls, kInit) == nullptr && !value.is(TypeKind::Tuple) &&
          !is_instance_of_known(value, KnownClass::Enum_auto) &&
          !(is_stub && is_instance_of_known(value, KnownClass::Types_EllipsisType))) {
        if (std::optional<Type> declared = type_of_enum_value(cls, ctx);
            declared && !is_assignable_quietly(s, value, *declared)) {
          errors.add(range, ErrorKind::BadAssignment,
                     fmt::format("Enum member `{}` has type `{}`, must match the `_value_` "
                                 "attribute annotation of `{}`",
                                 name.view(), s.solver().for_display(value),
                                 s.solver().for_display(*declared)));
        }
      }
      // `B = A` in the body names the member `A` again rather than making a new one.
      std::optional<LitEnum> aliased;
      if (d.kind == Def::Kind::AssignedInBody && d.alias_of) {
        const Name target(s.bindings().names().text(*d.alias_of));
        if (target != name) {
          if (std::shared_ptr<const ClassField> f =
                  ctx.get_non_synthesized_field_from_current_class_only(cls, target)) {
            aliased = as_enum_member(*f, cls);
          }
        }
      }
      if (aliased) {
        ty = Lit::enum_(std::move(*aliased)).to_implicit_type();
      } else {
        ty = Lit::enum_(LitEnum{md.enum_metadata->cls, name, std::move(value)}).to_implicit_type();
      }
    }
  }
  const Type before_rewrites = ty;
  if (const ClassType *c = ty.get_if<TypeKind::ClassType>();
      c && c->has_known_class(KnownClass::Enum_nonmember) && c->targs().size() == 1) {
    ty = c->targs().args()[0];
  } else if (d.kind == Def::Kind::AssignedInBody && d.value && d.value->is_expr()) {
    if (const auto *call = d.value->as_expr()->dyn<py::ExprCall>()) {
      error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
      std::optional<CalleeKind> k = callee_kind(expr_infer(s, call->func, dropped));
      if (k && k->kind() == CalleeKind::Kind::Class &&
          k->class_kind().kind() == ClassKind::Kind::Property) {
        // `property(fget, fset, fdel)` written in the class body is a property member.
        auto accessor = [&](size_t position, std::string_view keyword) {
          return property_constructor_arg(s, cls, name, call->arguments, position, keyword, errors);
        };
        std::optional<Type> getter = accessor(0, "fget");
        if (getter) {
          std::optional<Type> setter = accessor(1, "fset");
          bool has_deleter = accessor(2, "fdel").has_value();
          // With a setter the member is the setter carrying the getter, as a `@x.setter`
          // function is: its views read the getter from the metadata and write through it.
          Type with_md = setter ? *setter : *getter;
          if (set_property_metadata(with_md,
                                    PropertyMetadata::from_components(
                                        setter ? PropertyRole::Setter : PropertyRole::Getter,
                                        *getter, setter, has_deleter))) {
            ty = std::move(with_md);
          }
        }
      }
    }
  }
  if (ty == before_rewrites && !in_method && d.kind != Def::Kind::NestedClass)
    django_rewrite_class_field(s, cls, md, name, d, direct_ty && !direct_ty->is_any(), range, init,
                               ty, descriptor);
  s.solver().force_mut(ty);

  // A member annotated `ProxyMethod["target"]` stands for the method `target`.
  std::optional<Name> proxy_target;
  if (d.kind != Def::Kind::DefinedInMethod && d.annotation) {
    std::optional<Annotation> own = force_annotation(d.annotation);
    proxy_target =
        proxy_method_member_target(s, md, name, d, own ? own->ty : std::nullopt, ty, range, errors);
  }

  if (d.kind == Def::Kind::DefinedInMethod && !md.is_protocol() && !functional &&
      !d.method.recognized_attribute_defining_method) {
    bool in_base = false;
    for (const Class &base : md.bases) {
      in_base = in_base || get_class_member_with_defining_class(
                               promote_nontypeddict_silently_to_classtype(base, ctx), name, ctx)
                               .has_value();
    }
    if (!in_base) {
      errors.add(range, ErrorKind::ImplicitlyDefinedAttribute,
                 fmt::format("Attribute `{}` is implicitly defined by assignment in method `{}`, "
                             "which is not a constructor",
                             name.view(), s.bindings().names().text(d.method.method_name)));
    }
  } else if (d.kind == Def::Kind::DefinedInMethod && md.is_protocol()) {
    bool in_base = false;
    for (const Class &base : md.bases) {
      in_base = in_base || get_class_member_with_defining_class(
                               promote_nontypeddict_silently_to_classtype(base, ctx), name, ctx)
                               .has_value();
    }
    if (!in_base) {
      errors.add(range, ErrorKind::ProtocolImplicitlyDefinedAttribute,
                 "Protocol variables must be explicitly declared in the class body");
    }
  }
  if (d.kind == Def::Kind::DefinedInMethod && d.has_instance_write && name.view() != "__slots__") {
    if (std::optional<std::vector<Name>> slots = effective_slots_for_instance_write(s, cls);
        slots && std::find(slots->begin(), slots->end(), name) == slots->end()) {
      errors.add(range, ErrorKind::MissingAttribute,
                 fmt::format("Object of class `{}` has no attribute `{}` (not declared in "
                             "`__slots__`)",
                             cls.name().view(), name.view()));
    }
  }
  if (!functional && md.named_tuple_metadata && md.named_tuple_metadata->elements.contains(name) &&
      name.view().starts_with("_")) {
    errors.add(
        range, ErrorKind::BadClassDefinition,
        fmt::format("NamedTuple field name may not start with an underscore: `{}`", name.view()));
  }

  // A dataclass's `__post_init__` takes its `InitVar` fields.
  if (md.dataclass_metadata && name.view() == "__post_init__" && d.kind == Def::Kind::MethodLike) {
    Type self = instantiate(cls, ctx);
    const ClassType *self_cls = self.get_if<TypeKind::ClassType>();
    std::optional<Type> bound;
    if (self_cls != nullptr) bound = make_bound_method(s, Instance::of_class_type(*self_cls), ty);
    if (bound) {
      KwOnlyMap kw = compute_kw_only_fields_by_class(cls, ctx);
      std::vector<Param> params;
      for (const DataclassFieldEntry &e : iter_fields(cls, *md.dataclass_metadata, true, kw, ctx)) {
        if (!e.is_initvar) continue;
        params.push_back(
            dataclass_field_as_param(*e.field, e.name, false, false, true, std::nullopt, ctx));
      }
      Type want = Callable::list(std::move(params), s.stdlib().object().to_type()).to_type();
      check_type(s, *bound, want, range, errors, [&] {
        return error::TypeCheckContext{
            error::TypeCheckKind{error::TypeCheckKind::PostInit{}}, std::nullopt, {}};
      });
    }
  }

  // The kind.
  const bool is_classvar = has_qualifier(ann, Qualifier::ClassVar);
  if (d.kind == Def::Kind::NestedClass) {
    return ClassField(ClassFieldInner::nested_class(std::move(ty)), inheritance);
  }
  if (proxy_target) {
    std::optional<Annotation> own = force_annotation(d.annotation);
    return ClassField(ClassFieldInner::proxy_method(std::move(*proxy_target), *own->ty),
                      inheritance);
  }
  if (const PropertyMetadata *pm = property_metadata(ty);
      pm != nullptr && (pm->role == PropertyRole::Getter || pm->role == PropertyRole::Setter)) {
    const FuncMetadata *fm = toplevel_func_metadata(ty);
    bool is_abstract = fm != nullptr && fm->flags.is_abstract_method;
    return ClassField(ClassFieldInner::property(std::move(ty), is_abstract), inheritance);
  }
  if (descriptor) {
    return ClassField(ClassFieldInner::descriptor(std::move(ty), ann, std::move(*descriptor)),
                      inheritance);
  }
  if (is_method(cls, ty, init, name.view(), ann ? &*ann : nullptr)) {
    bool is_abstract = has_any_abstract(ty);
    return ClassField(
        ClassFieldInner::method(std::move(ty), is_abstract, without_return_annotation, is_classvar),
        inheritance);
  }
  if (md.enum_metadata && name.view() == "_value_") {
    return ClassField(ClassFieldInner::instance_attribute(std::move(ty), ann, read_only),
                      inheritance);
  }
  if (init.kind() != ClassFieldInitialization::Kind::Method || is_classvar) {
    bool is_instance_var = ann && !is_classvar && name.view() != "__doc__" &&
                           name.view() != "__module__" && name.view() != "__annotations__" &&
                           init.kind() != ClassFieldInitialization::Kind::ClassMethod;
    bool is_static = is_instance_of_known(ty, KnownClass::Builtins_staticmethod);
    std::optional<TextRange> union_range = ty.is(TypeKind::Union) ? descriptor_range : std::nullopt;
    return ClassField(ClassFieldInner::class_attribute(std::move(ty), ann, std::move(init),
                                                       read_only, union_range, is_classvar,
                                                       is_instance_var, is_static),
                      inheritance);
  }
  return ClassField(ClassFieldInner::instance_attribute(std::move(ty), ann, read_only),
                    inheritance);
}

} // namespace torvane::alt
