// Classes: the answer for one member a class defines in its body or assigns in its methods
// (`KeyClassField`): the member's type, annotation, initialization and read-only reason, and
// its kind (property, descriptor, method, nested class, class or instance attribute, enum
// member). Here: the order of the rules (`ClassFieldRules::calculate`), the value of each kind
// of definition, the qualifiers, read-only reasons and the final kind; the rules of each kind
// of class are in the files `class_field_rules.h` lists.

#include "lib/alt/class/class_field_rules.h"

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/answers/context_reports.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_solve.h"
#include "lib/solver/subset.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/tparams.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/type_form/type_params.h"
#include "types/boundary.h"
#include "types/normalize.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::alt {

namespace field_rules {

// Turns one member's definition into its type, annotation, initialization, read-only reason and
// final kind. Each kind of definition first fills shared state (`ann`, `ty`, `init`,
// `inheritance`), often through `analyze_class_field_value`, which weighs the member's own
// annotation against what ancestors declare; a member that stays a base's is returned early. The
// later rules read and rewrite that same state, so their order matters: the read-only reason
// decides whether a literal is widened, and the kind is chosen last, from the settled type. A
// separate check reports attributes that may be read before they are initialized.
const binding::ClassFieldProperties *own_field_properties_of(AnswersSolver &s, const Class &cls,
                                                             const Name &name) {
  // A class index is a position in the table of the module that declares the class. For a class of
  // another module it would pick an unrelated entry here, so such a class gets null.
  if (!(cls.module_name() == s.module().name())) return nullptr;
  const auto &classes = s.bindings().metadata().classes;
  if (cls.index().value >= classes.size()) return nullptr;
  std::optional<binding::NameId> id = s.bindings().names().find(name);
  return id ? classes[cls.index().value].get(*id) : nullptr;
}

// A missing annotation has no qualifiers, so callers can ask without testing for one first.
bool has_qualifier(const std::optional<Annotation> &a, Qualifier q) {
  return a && std::find(a->qualifiers.begin(), a->qualifiers.end(), q) != a->qualifiers.end();
}

bool is_instance_of_known(const Type &t, KnownClass k) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(k);
}

} // namespace field_rules

namespace {

using Def = binding::ClassFieldDefinition;

// The value expression shared by the targets of a chained assignment (`a = b = v`) that `b`
// binds one target of; none for any other binding.
const py::Expr *chained_value(AnswersSolver &s, const binding::Binding &b) {
  if (b.kind() != binding::BindingKind::MultiTargetAssign) return nullptr;
  const binding::Binding &shared =
      s.bindings().get(b.payload<binding::MultiTargetAssignData>().value);
  // Null sends the callers back to the type already bound to the target. That covers a shared
  // value that is no plain expression and one that has an annotation of its own.
  if (shared.kind() != binding::BindingKind::Expr || shared.expr_annotation().has_value())
    return nullptr;
  return shared.expr_value();
}

// The shared value of one target of a chained assignment (`self.a = self.b = None`) when it
// is one of the literals whose meaning as a member value `attribute_expr_infer` decides
// (`None`, `()`): a target of a chain holds what a single target would. Other values stay
// bound once under their own key, so that they are not inferred again per target.
const py::Expr *chained_literal_value(AnswersSolver &s, const binding::Binding &b) {
  const py::Expr *e = chained_value(s, b);
  if (e == nullptr) return nullptr;
  const auto *tuple = e->dyn<py::ExprTuple>();
  if (e->dyn<py::ExprNoneLiteral>() != nullptr || (tuple != nullptr && tuple->elts.empty()))
    return e;
  return nullptr;
}

// An expression passes through whatever it is; only a binding is narrowed to the two literals. So
// `self.a = f()` gives the call itself, while `self.a = self.b = f()` gives null and the caller
// takes the bound type.
const py::Expr *chained_literal_value(AnswersSolver &s, const binding::ExprOrBinding &value) {
  return value.is_expr() ? value.as_expr() : chained_literal_value(s, value.as_binding());
}

bool is_instance_of_rest_framework_field(const Type &t, SolverQueries &ctx) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return false;
  if (ct->has_known_class(KnownClass::RestFrameworkFields_Field)) return true;
  // The class itself was tested above, so a direct instance and an instance of a subclass both
  // count. Without an MRO the answer is no.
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
  // What the class body writes comes before what is synthesized for the class, so a hand-written
  // member hides a generated one of the same name.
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

// Collects the type from the nearest ancestor that has the member and the annotation from the
// nearest one that annotates it, which can be two different classes. An ancestor without an
// annotation therefore does not end the walk. The annotation is never set without the type, and
// `analyze_class_field_value` relies on that.
InheritedTypeAndAnnotation get_inherited_type_and_annotation(AnswersSolver &s, const Class &cls,
                                                             const Name &name) {
  InheritedTypeAndAnnotation out;
  // Python mangles a private name with the name of its class, so `__x` in a base is a different
  // attribute and nothing is inherited.
  if (is_private_name(name.view())) return out;
  SolvingContextQueries ctx(s);
  // Whether the walk stops here: this ancestor's member carries an annotation.
  auto visit = [&](const ClassType &ancestor) {
    std::shared_ptr<const ClassField> found = own_or_synthesized_field(ctx, ancestor.cls(), name);
    if (!found) return false;
    std::optional<Substitution> subst;
    // The ancestor's type arguments replace its parameters: with a base `Base[int]` that declares
    // `x: T`, both the inherited type and the inherited annotation become `int`.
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
  // `object` is asked last and apart from the ancestor list. It is skipped when `cls` is `object`,
  // which would otherwise inherit from itself.
  if (cls != object.cls()) visit(object);
  return out;
}

// Gives at most one report for a type. A type that is `Any` as a whole is reported by where the
// `Any` came from; only other types are searched for an implicit `Any` inside them, as in
// `list[Any]`.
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
    // A bare qualifier such as `Final` has no type, so the value is checked against an implicit
    // `Any`. This path returns before the reports for unannotated attributes, which do not concern
    // an annotated one.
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
    t = s.solver().unions({Type::none(), Type::any_implicit()}, &s.queries());
  } else if (tuple != nullptr && tuple->elts.empty() && name.view() != "__slots__" &&
             name.view() != "__match_args__") {
    // The condition leaves out `__slots__` and `__match_args__`: an empty tuple there is a
    // complete statement that there are no names, so it is inferred like any other value.
    errors.add(expr.range(), ErrorKind::ImplicitAnyAttribute,
               "This expression is implicitly inferred to be `tuple[Any, ...]`. Please provide an "
               "explicit type annotation.");
    t = unbounded_tuple(Type::any_implicit());
  } else {
    t = expr_infer(s, expr, errors);
  }
  // Solver variables are expanded first, so that the check below sees what they stand for.
  s.solver().expand_mut(t);
  check_unannotated_attribute_type(t, expr.range(), errors);
  return t;
}

// Decides the member's type and annotation from several sources, and the first that applies wins:
// the member's own typed annotation, a serializer field, a Django manager, a descriptor placed
// over an inherited declaration, and last the inherited type or the value. `expr` may be null;
// then `binding_value` gives the type, and it is called only when no earlier source has answered.
// `in_method` marks a write through a receiver, which follows the inherited member instead of
// replacing it.
ClassFieldValue analyze_class_field_value(AnswersSolver &s, const py::Expr *expr,
                                          FunctionRef<Type()> binding_value, const Class &cls,
                                          const ClassMetadata &md, const Name &name,
                                          const std::optional<Annotation> &direct, bool in_method,
                                          TextRange, error::ErrorCollector &errors) {
  // The declared type is the answer and the value is not inferred here, so a mismatch such as `x:
  // int = "a"` is not reported by this function. A private name overrides nothing, hence `No`.
  if (direct && direct->ty) {
    return {direct, *direct->ty,
            is_private_name(name.view()) ? FieldInheritance::No : FieldInheritance::Maybe};
  }
  SolvingContextQueries ctx(s);
  // Serializer fields are the serializer's own declarations, whatever a base says.
  if (!direct && !in_method && expr != nullptr && md.django_rest_framework_serializer_kind) {
    // The first inference only answers a question and drops its errors; the second reports them.
    // Using `errors` for both would report the same expression twice.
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
    // The inherited annotation's type is dropped, since it would otherwise replace the more exact
    // manager type. Its `ClassVar` and `Final` still hold for the new value and are kept; with
    // neither of them, no annotation remains.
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
  // `Maybe` leaves the member open to the override checks. Without an ancestor that has the name
  // there is nothing to compare with.
  FieldInheritance inheritance = inherited.ty ? FieldInheritance::Maybe : FieldInheritance::No;
  // A descriptor given in place of an inherited declaration is its own member.
  if (inherited.annotation && !in_method && expr != nullptr) {
    error::ErrorCollector probe = discarding_collector(s);
    // As for serializer fields, a silent inference comes first. When the value's class has
    // `__get__`, the inherited annotation is left out of the result; kept, its type would replace
    // the descriptor's at the end of this function and the descriptor would be lost.
    Type t = attribute_expr_infer(s, *expr, std::nullopt, name, probe);
    if (const ClassType *ct = t.get_if<TypeKind::ClassType>();
        ct != nullptr && get_class_member_with_defining_class(*ct, Name("__get__"), ctx)) {
      return {std::nullopt, attribute_expr_infer(s, *expr, std::nullopt, name, errors),
              inheritance};
    }
  }
  std::optional<Annotation> result;
  if (direct) {
    // `direct` has no type here, as a typed one returned at the top. The member keeps its own
    // qualifiers and borrows the type: `x: Final = 3` over an inherited `x: int` becomes `Final`
    // with type `int`.
    result = Annotation{direct->qualifiers,
                        inherited.annotation ? inherited.annotation->ty : std::nullopt};
  } else if (inherited.annotation) {
    result = inherited.annotation;
  }
  Type ty = Type::any_implicit();
  if (expr == nullptr) {
    ty = binding_value();
  } else if (!inherited.ty) {
    // No inherited type means no inherited annotation either, so the value is inferred freely
    // here.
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
    // Over a base whose `x = 1` holds `int`, `x = 2` passes the probe and gives `No`, while `x =
    // "a"` fails it and gives `Maybe`. The probe's errors are not passed on: a misfit is a matter
    // for the override checks.
    inheritance = probe.has_hard() ? FieldInheritance::Maybe : FieldInheritance::No;
    // The type comes from the new value alone; the base's type served only for the probe.
    ty = attribute_expr_infer(s, *expr, std::nullopt, name, errors);
  } else if (in_method) {
    // A method's write to an inherited member does not redeclare it.
    ty = *inherited.ty;
    // A bound method's metadata is its function's.
    const FuncMetadata *fm = toplevel_func_metadata(ty);
    // An inherited function's type still has its receiver parameter, while reading the attribute
    // gives the bound form. A classmethod is bound to the class and other types to an instance;
    // when binding yields nothing, the inherited type stays as it is.
    std::optional<Type> bound;
    if (fm != nullptr && fm->flags.is_classmethod) {
      Type self = instantiate(cls, ctx);
      if (const ClassType *sc = self.get_if<TypeKind::ClassType>()) {
        bound = make_bound_method_helper(s, ClassBase::class_def(*sc).to_type(), ty,
                                         [](const FuncMetadata &) { return true; });
      }
    } else {
      bound = make_bound_method(
          s, Instance::of_class_type(promote_nontypeddict_silently_to_classtype(cls, ctx)), ty);
    }
    if (bound) ty = std::move(*bound);
  } else {
    ty = attribute_expr_infer(s, *expr, inherited.annotation, name, errors);
  }
  // A declared type wins over what the branches above found. They still have to run, because
  // checking the value is what reports its errors.
  if (result && result->ty) ty = *result->ty;
  return {std::move(result), std::move(ty), inheritance};
}

// Reports an attribute only after each excuse has failed: an assignment that reaches this point, a
// class whose members are set by something else, a `__getattr__`, or an ancestor that supplies a
// value. One initialization that counts is enough to return.
void check_uninitialized_attribute(AnswersSolver &s,
                                   const binding::UninitializedAttributeCheckData &check,
                                   error::ErrorCollector &errors) {
  using Status = binding::InitializationStatus::Kind;
  // A key of type `Never` marks a path that does not go on, such as one that ends in a call to
  // `sys.exit()`.
  auto continues = [&s](Idx<binding::Key> k) { return !s.get_idx(k)->ty.is(TypeKind::Never); };
  for (const binding::InitializationStatus &st : check.initializations) {
    if (st.kind == Status::Initialized) return;
    // A deferred status could not be settled before types were known. If no path that leaves the
    // attribute unset goes on, the assignment reaches each point after it and counts as made.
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
    // Without a class there are no bases or metadata that could excuse the attribute, so it is
    // reported at once.
    report();
    return;
  }
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(*cls);
  if (!md) return;
  // A base of unknown type may define or set the attribute, so nothing can be said about it.
  if (md->has_base_any) return;
  // Protocols, named tuples and dataclasses declare members that something else initializes.
  auto plain = [](const ClassMetadata &m) {
    return !m.is_protocol() && !m.is_named_tuple() && !m.dataclass_metadata;
  };
  // False only for a dataclass made with `init=False`: it gets no generated `__init__`, so its
  // declared fields are checked like those of an ordinary class.
  auto initialized_elsewhere = [&](const ClassMetadata &m) {
    return !m.dataclass_metadata ||
           m.dataclass_metadata->kind.kind() != DataclassKind::Kind::Dataclass ||
           m.dataclass_metadata->kws.init;
  };
  if (check.declared_annotation) {
    if (md->is_metaclass) return;
    if (!plain(*md) && initialized_elsewhere(*md)) return;
    if (field_rules::has_qualifier(s.get_idx(*check.declared_annotation)->annotation,
                                   Qualifier::ClassVar))
      return;
  }
  const Name member = s.bindings().names().name(check.name);
  // Python calls `__getattr__` for a name that normal lookup does not find, so reading the
  // attribute on an instance still gives an answer.
  if (check.is_instance &&
      get_class_member_with_defining_class(promote_nontypeddict_silently_to_classtype(*cls, ctx),
                                           Name("__getattr__"), ctx)) {
    return;
  }
  // Tells whether an ancestor supplies a value for the member, as opposed to a bare declaration
  // like `x: int` that no method fills in.
  auto inherited_value = [&](const ClassType &ancestor) {
    std::shared_ptr<const ClassField> f = own_or_synthesized_field(ctx, ancestor.cls(), member);
    if (!f) return false;
    const ClassFieldInner &inner = f->inner();
    if (inner.kind() != ClassFieldInner::Kind::ClassAttribute ||
        inner.initialization.kind() != ClassFieldInitialization::Kind::Uninitialized ||
        inner.initialization.initialized_in_method()) {
      return true;
    }
    // What remains is a bare declaration. It counts for a metaclass, a named tuple, or a dataclass
    // with a generated `__init__`. It does not count for an ordinary class or a protocol, which
    // only promise the attribute.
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

// Gives the type of a value that is either an expression or a binding. `hint` guides only an
// expression; a binding is solved from what the binder recorded.
Type class_field_value_type(AnswersSolver &s, const binding::ExprOrBinding &value, const Type *hint,
                            TextRange range, error::ErrorCollector &errors) {
  if (value.is_expr()) return expr_infer_with_hint(s, *value.as_expr(), hint, errors, nullptr);
  const binding::Binding &b = value.as_binding();
  switch (b.kind()) {
  case binding::BindingKind::Forward:
    // A forward binding only points to another key, so that key's solved type is the answer.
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
    // A variable that occurs twice, as in `dict[U, U]`, is kept once and so reported once.
    if (std::find(found.begin(), found.end(), q) == found.end()) found.push_back(q);
  });
  if (found.empty()) return;
  std::vector<Quantified> permitted;
  for (const Quantified &p : *class_tparams(s, cls)) permitted.push_back(p);
  // Adds the variables that a generic signature inside the type binds, so an attribute that holds
  // a generic function keeps that function's own parameters.
  collect_forall_tparams(ty, permitted);
  std::vector<const Quantified *> foreign;
  std::vector<Type> gradual;
  for (const Quantified &q : found) {
    // In a class generic over `T`, a method with a parameter `v: U` that writes `self.x = [v]`
    // leaves `U` in the type. `T` is permitted; `U` is reported and then replaced by its gradual
    // type.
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

} // namespace

// The rules object holds references to these arguments and lives for this one call, so no state
// passes from one member to the next.
ClassField calculate_class_field(AnswersSolver &s, const Class &cls, const Name &name,
                                 TextRange range, const binding::ClassFieldDefinition &d,
                                 bool functional, error::ErrorCollector &errors) {
  return field_rules::ClassFieldRules(s, cls, name, range, d, functional, errors).calculate();
}

namespace field_rules {

// Members are initialized in the order the struct declares them, not the order written here: `ctx`
// must come before `md_ptr`, which asks it, and `md_ptr` before `md`, which refers to what it
// owns. `md_ptr` also keeps the metadata alive as long as the rules run. With no metadata,
// `recursive_class_metadata()` is used, so `md` can be read without a null test.
ClassFieldRules::ClassFieldRules(AnswersSolver &s, const Class &cls, const Name &name,
                                 TextRange range, const Def &d, bool functional,
                                 error::ErrorCollector &errors)
    : s(s), ctx(s), cls(cls), name(name), range(range), d(d), functional(functional),
      errors(errors), md_ptr(ctx.get_metadata_for_class(cls)),
      md(md_ptr ? *md_ptr : recursive_class_metadata()), is_stub(s.module().path().is_interface()) {
}

std::optional<Annotation>
ClassFieldRules::force_annotation(binding::OptIdx<binding::KeyAnnotation> k) const {
  if (!k.has_value()) return std::nullopt;
  // This is a copy, so wrapping the type below does not change the answer stored for the
  // annotation's key.
  Annotation a = s.get_idx(*k)->annotation;
  // A type variable no scope binds makes a callable it appears in generic, as in the
  // annotation of a name.
  if (a.ty) wrap_callable_legacy_typevars(s, *a.ty);
  return a;
}

// Reads `init`, so the answer means something only after the definition's own step has set it.
// Before that, `init` has its class body default and this returns false.
bool ClassFieldRules::in_method() const {
  return init.kind() == ClassFieldInitialization::Kind::Method ||
         init.kind() == ClassFieldInitialization::Kind::ClassMethod;
}

// The rules in the order they apply: each kind of definition gives the member's value, then
// the rules of the kinds of class check and rewrite it, then its kind is chosen.
ClassField ClassFieldRules::calculate() {
  // This must come first: the rules below would report qualifiers such as `Required`, which are
  // proper in a TypedDict.
  if (md.is_typed_dict()) return typed_dict_field();
  switch (d.kind) {
  case Def::Kind::DeclaredByAnnotation:
    if (std::optional<ClassField> inherited = declared_by_annotation())
      return std::move(*inherited);
    break;
  case Def::Kind::DeclaredWithoutAnnotation: {
    // Outside a stub the flag is simply true, where `declared_by_annotation` passes whether the
    // class itself initializes the member. `check_uninitialized_attribute` reads this flag in
    // ancestors, so it takes such a member as having a value.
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
  case Def::Kind::AssignedInBody:
    assigned_in_body();
    break;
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
        s, chained_literal_value(s, s.bindings().get(*d.definition)),
        [&] { return s.get_idx(*d.definition)->ty; }, cls, md, name, std::nullopt, false, range,
        errors);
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
  case Def::Kind::DefinedInMethod:
    if (std::optional<ClassField> inherited = defined_in_method()) return std::move(*inherited);
    break;
  }
  check_qualifiers();
  find_read_only_reason();

  // An unannotated member assigned a literal holds any value of the literal's class (a `Final`
  // or otherwise read-only member keeps the literal). Enum members keep their values' literals.
  if (!(ann && ann->ty) && !md.enum_metadata &&
      (!read_only || read_only->kind() == ReadOnlyReason::Kind::NamedTuple) &&
      d.kind != Def::Kind::DefinedInMethod) {
    // `x = 3` becomes `int`, while `x: Final = 3` has a read-only reason by now and keeps its
    // literal; hence this runs after `find_read_only_reason`. Values assigned in methods are left
    // out because `defined_in_method` has already widened them one by one.
    promote_one_implicit_literal(ty, s.stdlib());
  }

  find_descriptor();
  enum_member();
  rewrite_wrapped_value();
  // Solver variables still open are settled here, because `kind_of_field` chooses by the form of
  // the type.
  s.solver().force_mut(ty);
  std::optional<Name> proxy_target = proxy_method_target();
  check_method_assignments();
  check_post_init();
  return kind_of_field(std::move(proxy_target));
}

// Fills the state for `x: T` without a value. It returns a field only when the declaration leaves
// an inherited descriptor in place; otherwise the result is empty and the rules go on.
std::optional<ClassField> ClassFieldRules::declared_by_annotation() {
  ann = force_annotation(d.annotation);
  if (ann) direct_qualifiers = ann->qualifiers;
  // A bare qualifier sets this too, with an implicit `Any`, so `direct_ty` also tells
  // `check_qualifiers` that the member has an annotation of its own.
  if (ann) direct_ty = ann->ty ? *ann->ty : Type::any_implicit();
  // Stubs leave values out, so a bare declaration there is no sign of a missing one. A `ClassVar`
  // is treated the same way.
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
        // The base's field is returned whole, so the reports below about missing initialization do
        // not apply to it.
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
  // Python's enum machinery sets `_name_` and `_value_` itself, so declaring them without a value
  // is not reported.
  const bool enum_special =
      md.enum_metadata && (name.view() == "_name_" || name.view() == "_value_");
  if (!md.is_metaclass && !enum_special && !functional) {
    // `is_final` counts as set because the check above has its own report for a `Final` without a
    // value; one mistake does not give two errors.
    const bool set = d.initialized_in_recognized_method || d.initialized_on_new_instance ||
                     initialized || is_final;
    bool report = !set;
    // These classes normally have their members set by something else. Among them only a dataclass
    // with `init=False` is still reported.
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
  // With a typed annotation this returns it at once. A bare `Final` or `ClassVar` instead picks up
  // the type an ancestor declares, if there is one.
  ClassFieldValue v = analyze_class_field_value(
      s, nullptr, [] { return Type::any_implicit(); }, cls, md, name, ann, false, range, errors);
  ann = std::move(v.annotation);
  ty = std::move(v.ty);
  inheritance = v.inheritance;
  return std::nullopt;
}

void ClassFieldRules::assigned_in_body() {
  ann = force_annotation(d.annotation);
  if (ann) direct_qualifiers = ann->qualifiers;
  // This runs before `direct_ty` and `hint` are taken, so that a type given as an argument counts
  // as the member's own.
  attrs_type_argument();
  if (ann) direct_ty = ann->ty ? *ann->ty : Type::any_implicit();
  // `hint` points into `ann`, so `ann` must not be reassigned while it is in use. The assignment
  // from `v` at the end comes after its last use.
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
  // It receives the options as the annotation wrote them, not the `given` copy with its added
  // default.
  dataclass_field_specifier(hint, annotation_opts);
  if (md.is_protocol() && !ann && !is_dunder_name(name.view())) {
    errors.add(
        range, ErrorKind::UnannotatedProtocolMember,
        fmt::format("Protocol member `{}` must have an explicit type annotation", name.view()));
  }
  const py::Expr *value_expr = d.value ? chained_literal_value(s, *d.value) : nullptr;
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
}

// Gathers the values that methods assign to one attribute and joins their types. It returns a
// field only when the attribute belongs to a property or descriptor of a base.
std::optional<ClassField> ClassFieldRules::defined_in_method() {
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
      // An inherited property stays even when the assignment has an annotation, but an annotated
      // assignment does replace an inherited descriptor. `No` is returned because writing through
      // the base's member overrides nothing.
      if (inherited && (inherited->field().kind() == ClassFieldInner::Kind::Property ||
                        (inherited->field().kind() == ClassFieldInner::Kind::Descriptor && !ann))) {
        return ClassField(inherited->field().inner(), FieldInheritance::No);
      }
    }
  }
  // Each value must be analyzed against the annotation as written. `ann` is overwritten in the
  // loop with what each analysis returns, so the original is kept apart.
  const std::optional<Annotation> direct = std::move(ann);
  std::vector<Type> values;
  inheritance = FieldInheritance::No;
  ann = direct;
  for (const binding::ExprOrBinding &value : d.values) {
    ClassFieldValue v = analyze_class_field_value(
        s, chained_literal_value(s, value),
        [&] { return class_field_value_type(s, value, nullptr, range, errors); }, cls, md, name,
        direct, true, range, errors);
    // Without a declared type, `Final` or `ReadOnly`, later writes may store other values, so
    // literals are widened: `self.x = 1` and `self.x = "a"` together give `int | str`. A `Final`
    // keeps its literal.
    if (!v.annotation || (!v.annotation->ty && !has_qualifier(v.annotation, Qualifier::Final) &&
                          !has_qualifier(v.annotation, Qualifier::ReadOnly))) {
      if (!v.ty.is(TypeKind::NNModule) && !v.ty.is(TypeKind::DataFrame)) {
        // At every depth (which also drops truthiness markers), then at the top.
        v.ty = promote_implicit_literals(std::move(v.ty), s.stdlib());
        promote_one_implicit_literal(v.ty, s.stdlib());
      }
    }
    // One value that may override an ancestor's member is enough to keep the whole attribute open
    // to the override checks.
    if (v.inheritance == FieldInheritance::Maybe) inheritance = FieldInheritance::Maybe;
    ann = std::move(v.annotation);
    values.push_back(std::move(v.ty));
  }
  if (values.empty()) {
    ty = direct && direct->ty ? *direct->ty : Type::any_implicit();
  } else {
    ty = s.solver().unions(std::move(values), &s.queries());
  }
  if (d.receiver_kind == binding::MethodSelfKind::Instance) {
    check_and_sanitize_type_parameters(s, cls, name, ty, range, errors);
  }
  return std::nullopt;
}

void ClassFieldRules::check_qualifiers() {
  // A model field's bounds must fit its type, and its default its bounds.
  if (direct_ty && md.pydantic_model_kind &&
      init.kind() == ClassFieldInitialization::Kind::ClassBody && init.keywords() != nullptr) {
    check_pydantic_field_constraints(s, *direct_ty, *init.keywords(), name, range, errors);
  }

  // Qualifiers that only other kinds of class accept.
  if (direct_ty) {
    // Looks at the qualifiers written on this member, not at `ann`, which may by now hold those of
    // an ancestor. A base's mistake is thus not reported again in each subclass.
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
    // A TypedDict returned from `calculate` before this point, so these three are misplaced in
    // whatever class gets here.
    for (Qualifier q : {Qualifier::Required, Qualifier::NotRequired, Qualifier::ReadOnly}) {
      if (has_direct(q)) {
        errors.add(range, ErrorKind::InvalidAnnotation,
                   fmt::format("`{}` may only be used for TypedDict members", qualifier_name(q)));
      }
    }
    // `ClassVar[Final[int]]` gives a list that starts with `ClassVar` and also holds `Final`.
    // Dataclasses are exempt because there a plain `Final` with a value is a field, and a class
    // constant needs both qualifiers.
    if (!md.is_dataclass() && !direct_qualifiers.empty() &&
        direct_qualifiers.front() == Qualifier::ClassVar && has_direct(Qualifier::Final)) {
      errors.add(range, ErrorKind::InvalidAnnotation,
                 "`Final` may not be nested inside `ClassVar`");
    }
  }
}

// The first reason that matches wins, so a member's qualifiers come before the settings of its
// class. `ann` may be inherited, so a base's `Final` counts here. A field whose own attrs option
// is false ends the chain with no reason, even in a frozen class; only an unset option falls
// through to the class.
void ClassFieldRules::find_read_only_reason() {
  // Read-only reasons.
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
    // In a Pydantic model a name like `_cache` is a private attribute, not a field, so freezing
    // the model does not cover it. A Pydantic dataclass has no such exception.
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
    // Covers a single field marked frozen in a model that is not frozen as a whole.
    read_only = ReadOnlyReason::Kind::PydanticFrozenField;
  }
}

void ClassFieldRules::check_method_assignments() {
  if (d.kind == Def::Kind::DefinedInMethod && !md.is_protocol() && !functional &&
      !d.method.recognized_attribute_defining_method) {
    // An attribute that a base already has is not introduced by this method, so writing to it is
    // not reported.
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
    // For a protocol the kind of method plays no part: even `self.x = 1` in its `__init__` is
    // reported, unless a base has the member.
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
    // An empty result means slots do not limit the instance. Otherwise the name must be in the
    // effective list, whichever method makes the write.
    if (std::optional<std::vector<Name>> slots = effective_slots_for_instance_write(s, cls);
        slots && std::find(slots->begin(), slots->end(), name) == slots->end()) {
      errors.add(range, ErrorKind::MissingAttribute,
                 fmt::format("Object of class `{}` has no attribute `{}` (not declared in "
                             "`__slots__`)",
                             cls.name().view(), name.view()));
    }
  }
  // The test on `elements` limits this to fields, so a helper method `_check` on a named tuple is
  // fine. The functional form is left out.
  if (!functional && md.named_tuple_metadata && md.named_tuple_metadata->elements.contains(name) &&
      name.view().starts_with("_")) {
    errors.add(
        range, ErrorKind::BadClassDefinition,
        fmt::format("NamedTuple field name may not start with an underscore: `{}`", name.view()));
  }
}

// The first test that matches decides the kind, so special forms (nested class, proxy, property,
// descriptor) come before methods, and methods before plain attributes. `ty` is moved into the
// result, so whatever else depends on it must be read first.
ClassField ClassFieldRules::kind_of_field(std::optional<Name> proxy_target) {
  const bool is_classvar = has_qualifier(ann, Qualifier::ClassVar);
  if (d.kind == Def::Kind::NestedClass) {
    return ClassField(ClassFieldInner::nested_class(std::move(ty)), inheritance);
  }
  if (proxy_target) {
    // The annotation is forced again because `ann` may have been replaced since. `*own->ty` needs
    // a typed annotation on the member itself, so a target may be passed only for such a member.
    std::optional<Annotation> own = force_annotation(d.annotation);
    return ClassField(ClassFieldInner::proxy_method(std::move(*proxy_target), *own->ty),
                      inheritance);
  }
  if (const PropertyMetadata *pm = property_metadata(ty);
      pm != nullptr && (pm->role == PropertyRole::Getter || pm->role == PropertyRole::Setter)) {
    const FuncMetadata *fm = toplevel_func_metadata(ty);
    // `fm` was taken from `ty`, so the flag is read before `ty` is moved into the property.
    bool is_abstract = fm != nullptr && fm->flags.is_abstract_method;
    return ClassField(ClassFieldInner::property(std::move(ty), is_abstract), inheritance);
  }
  if (descriptor) {
    return ClassField(ClassFieldInner::descriptor(std::move(ty), ann, std::move(*descriptor)),
                      inheritance);
  }
  // A lambda written in the class body (alone or shared by a chain of targets) is a function
  // object, which instances bind as they bind a `def`.
  const py::Expr *body_value = nullptr;
  if (d.kind == Def::Kind::AssignedInBody && d.value && d.value->is_expr()) {
    body_value = d.value->as_expr();
  } else if (d.kind == Def::Kind::DefinedWithoutAssign && d.definition) {
    body_value = chained_value(s, s.bindings().get(*d.definition));
  }
  // The lambda rule needs a member without an annotation; an annotated one is left to `is_method`.
  const bool lambda_in_body = !ann && body_value != nullptr && body_value->is<py::ExprLambda>() &&
                              ty.is(TypeKind::Callable) &&
                              init.kind() == ClassFieldInitialization::Kind::ClassBody;
  if (lambda_in_body || is_method(cls, ty, init, name.view(), ann ? &*ann : nullptr)) {
    // Kept as a separate step because C++ does not fix the order in which arguments are evaluated:
    // inside the call, `ty` might already have been moved from.
    bool is_abstract = has_any_abstract(ty);
    return ClassField(
        ClassFieldInner::method(std::move(ty), is_abstract, without_return_annotation, is_classvar),
        inheritance);
  }
  // Each enum member has its own `_value_`, so it is an instance attribute even when the class
  // body declares it.
  if (md.enum_metadata && name.view() == "_value_") {
    return ClassField(ClassFieldInner::instance_attribute(std::move(ty), ann, read_only),
                      inheritance);
  }
  // A write through the class receiver, `cls.x = 1`, makes a class attribute as a value in the
  // body does. A `ClassVar` stays one even when a method assigns it through the instance.
  if (init.kind() != ClassFieldInitialization::Kind::Method || is_classvar) {
    // An annotated `x: int = 0` is an instance variable with a default on the class. The three
    // special names and values set through the class receiver are not.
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
  // What is left was assigned through the instance in a method and is no `ClassVar`, so it exists
  // only on instances.
  return ClassField(ClassFieldInner::instance_attribute(std::move(ty), ann, read_only),
                    inheritance);
}

} // namespace field_rules

} // namespace torvane::alt
