// Django managers, querysets and model fields as an instance sees them. A manager type that
// knows its queryset offers the queryset's methods (bound to the queryset) and its `all` and
// `get_queryset` return that queryset; a queryset class specialized for a model looks its
// members up through its specialized base; a model field object carrying its read and write
// types gets a `__get__` and `__set__` that give and take them. The class-body forms that make
// such types: model fields, `QS.as_manager()`, `annotate(...)` calls.

#include "lib/alt/library/django/django_queryset.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/class/class_instances.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/library/django/class_django.h"
#include "lib/alt/library/django/django_metadata.h"
#include "lib/alt/solve/solve_helpers.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/library/django/attr_django.h"
#include "lib/alt/narrow/narrow_ops.h"
#include "lib/alt/narrow/narrowing.h"
#include "types/kw_call.h"
#include "types/quantified_ops.h"
#include "types/type_ops.h"
#include "types/type_records.h"
#include "types/visit.h"

#include <algorithm>

namespace torvane::alt {

namespace {

// Matches QuerySet itself and not its subclasses; `django_queryset_base` finds the QuerySet behind
// a subclass.
bool dj_is_queryset_class(const ClassType &c) {
  return c.has_known_class(KnownClass::DjangoDbModelsQuery_QuerySet);
}

// A member a manager may take from its queryset: an ordinary instance method or a static
// method.
bool dj_is_forwardable_method(const ClassField &f) {
  switch (f.kind()) {
  case ClassFieldInner::Kind::Method:
    return is_ordinary_instance_method_type(f.ty()) || is_staticmethod_type(f.ty());
  case ClassFieldInner::Kind::ClassAttribute:
    // A callable stored as a plain class attribute is taken only when it is a static method, known
    // either by the flag on the field or by its type. Other kinds of member fall to the default
    // and stay on the queryset.
    return f.inner().is_staticmethod || is_staticmethod_type(f.ty());
  default:
    return false;
  }
}

// True for an instance of `Model` itself, not of a model derived from it. It serves to recognize
// the `__get__` signature whose instance parameter is annotated with the base class.
bool dj_is_model_class_type(const Type &t) {
  const ClassType *c = t.get_if<TypeKind::ClassType>();
  return c != nullptr && c->has_known_class(KnownClass::DjangoDbModelsBase_Model);
}

} // namespace

// The first type is what reading gives and the second what writing accepts. In a union of a str
// and a field that reads int and accepts int | str, the reads int and str are joined, while the
// writes int | str and str are intersected, since a written value must suit whichever member is
// present.
std::optional<std::pair<Type, Type>> django_field_instance_types(AnswersSolver &s, const Type &t) {
  if (const ClassType *c = t.get_if<TypeKind::ClassType>()) {
    const DjangoClassMetadata *dj = django_metadata(*c);
    if (!dj || dj->kind() != DjangoClassMetadata::Kind::Field) return std::nullopt;
    return std::pair<Type, Type>{dj->get_type(), dj->set_type()};
  }
  const Union *u = t.get_if<TypeKind::Union>();
  if (u == nullptr) return std::nullopt;
  // Most unions hold no field object: answer them without building anything.
  const bool holds_field = std::any_of(u->members.begin(), u->members.end(), [](const Type &m) {
    const ClassType *c = m.get_if<TypeKind::ClassType>();
    const DjangoClassMetadata *dj = c != nullptr ? django_metadata(*c) : nullptr;
    return dj != nullptr && dj->kind() == DjangoClassMetadata::Kind::Field;
  });
  if (!holds_field) return std::nullopt;
  std::vector<Type> reads;
  std::vector<Type> writes;
  bool any = false;
  for (const Type &m : u->members) {
    if (std::optional<std::pair<Type, Type>> p = django_field_instance_types(s, m)) {
      any = true;
      reads.push_back(std::move(p->first));
      writes.push_back(std::move(p->second));
    } else {
      // A member without field facts reads and writes as itself, so it still takes part in both
      // results.
      reads.push_back(m);
      writes.push_back(m);
    }
  }
  if (!any) return std::nullopt;
  SolvingContextQueries cx(s);
  Type write = ::torvane::narrow::Narrowing(cx).intersect_guarantees(std::move(writes));
  return std::pair<Type, Type>{s.solver().unions(std::move(reads), &s.queries()), std::move(write)};
}

// There are three answers. Empty means that nothing was recorded for the name in `cls`, and the
// manager lookup then falls back on naming rules. A recorded false is stronger: it forwards even a
// name that starts with an underscore.
std::optional<bool> django_queryset_only(AnswersSolver &s, const Class &cls, const Name &name) {
  std::optional<bool> out;
  read_declared_class_fields(
      s, cls, [&](const binding::NameTable &names, const DeclaredClassFields &fields) {
        std::optional<binding::NameId> id = names.find(name.view());
        const binding::ClassFieldProperties *props = id ? fields.get(*id) : nullptr;
        if (props != nullptr) out = props->queryset_only;
      });
  return out;
}

std::optional<ClassType> django_queryset_base(AnswersSolver &s, const ClassType &cls) {
  // The facts are asked before the ancestors, because a specialized base already has the model
  // filled in, which the ancestor list of the class cannot know.
  if (const DjangoClassMetadata *dj = django_metadata(cls);
      dj && dj->kind() == DjangoClassMetadata::Kind::SpecializedBase) {
    return dj->class_type();
  }
  if (dj_is_queryset_class(cls)) return cls;
  std::vector<ClassType> ancestors = class_ancestors(s, cls.cls());
  ancestors.push_back(s.stdlib().object());
  for (const ClassType &a : ancestors) {
    if (!dj_is_queryset_class(a)) continue;
    if (cls.targs().empty()) return a;
    // The ancestor is written in the class's own parameters, so the arguments of `cls` must
    // replace them. For `class PostQS(QuerySet[T, T])`, `PostQS[Post]` gives `QuerySet[Post,
    // Post]`.
    return a.substitute_with(cls.targs().substitution());
  }
  return std::nullopt;
}

// Walks down the chain of specialized bases towards `target` and returns the last class type from
// which `target` can still be reached. A lookup starting there sees the type arguments kept in the
// facts; with no such facts the result is `cls` itself.
ClassType django_superclass_start(AnswersSolver &s, const ClassType &cls, const Class &target) {
  ClassType current = cls;
  while (current.cls() != target) {
    const DjangoClassMetadata *dj = django_metadata(current);
    if (!dj || dj->kind() != DjangoClassMetadata::Kind::SpecializedBase) break;
    const ClassType &base = dj->class_type();
    // A base that neither is `target` nor has it as an ancestor would lead the walk past it, so
    // the walk stops one step before.
    if (base.cls() != target && !s.queries().get_ancestor(base, target)) break;
    // `base` refers into facts that `current` holds, so it is copied out before `current` is
    // overwritten.
    ClassType next = base;
    current = std::move(next);
  }
  return current;
}

// An empty result means that the facts have nothing to say about `name` and the ordinary class
// lookup decides. It does not mean that the attribute is missing.
std::optional<ClassAttribute> get_django_instance_attribute(AnswersSolver &s, const ClassType &cls,
                                                            const Name &name) {
  const DjangoClassMetadata *dj = django_metadata(cls);
  if (!dj) return std::nullopt;
  SolvingContextQueries ctx(s);
  switch (dj->kind()) {
  case DjangoClassMetadata::Kind::Manager: {
    const ClassType &queryset = dj->class_type();
    std::optional<WithDefiningClass> own = get_class_member(s, cls.cls(), name);
    if (own && own->defining_class.has_known_class(KnownClass::DjangoDbModelsManager_BaseManager)) {
      // Of the members BaseManager defines, these two return the queryset and need its exact type.
      // The others keep their declared signatures.
      if (name.view() != "all" && name.view() != "get_queryset") return std::nullopt;
      ClassAttribute view =
          as_instance_attribute(s, name, own->field(), Instance::of_class_type(cls));
      TORVANE_CHECK(view.kind == ClassAttribute::Kind::ReadWrite ||
                        view.kind == ClassAttribute::Kind::ReadOnly,
                    "internal error: entered unreachable code: BaseManager.all and get_queryset "
                    "are ordinary methods");
      // The return type is replaced in each signature of the method, so overloads agree. The
      // queryset goes in together with its own facts, which keeps its custom methods reachable
      // after `objects.all()`.
      const Type ret = queryset.to_type();
      transform_toplevel_callable_signatures(view.ty,
                                             [&](Callable &sig, Arc<TParams> &) { sig.ret = ret; });
      return view;
    }
    // `own` is either empty here or defined outside BaseManager. The queryset is still consulted
    // first, and only an ordinary or static method passes.
    std::optional<WithDefiningClass> on_queryset = get_class_member(s, queryset.cls(), name);
    if (!on_queryset || !dj_is_forwardable_method(on_queryset->field())) return std::nullopt;
    // The manager's own member wins through the ordinary lookup.
    if (own) return std::nullopt;
    const Class &defining = on_queryset->defining_class.cls();
    if (std::optional<bool> only = django_queryset_only(s, defining, name)) {
      // An explicit record on the defining class settles the question in both directions, before
      // any rule based on the name.
      if (*only) return std::nullopt;
    } else {
      const std::string_view n = name.view();
      if (n.starts_with("_")) return std::nullopt;
      // These three names are held back only when QuerySet itself defines them. A subclass that
      // defines its own `delete` has that subclass as its defining class, so its version is
      // forwarded.
      if (defining.has_known_class(KnownClass::DjangoDbModelsQuery_QuerySet) &&
          (n == "delete" || n == "adelete" || n == "as_manager")) {
        return std::nullopt;
      }
    }
    // The method is bound to the queryset, not to the manager, so its `self` and type arguments
    // are those of the queryset.
    return instance_attribute_view(s, queryset, name);
  }
  case DjangoClassMetadata::Kind::Field: {
    const std::string_view n = name.view();
    // Field facts change only how the descriptor is read and written. Other members of the field
    // object, such as its options, go through the ordinary lookup.
    if (n != "__get__" && n != "__set__") return std::nullopt;
    const Instance self_instance = Instance::of_class_type(cls);
    if (n == "__get__") {
      if (std::optional<WithDefiningClass> get = get_class_member(s, cls.cls(), name)) {
        ClassAttribute view = as_instance_attribute(s, name, get->field(), self_instance);
        // Only a readable and writable view has its signatures adjusted below; any other kind is
        // handed back as it was found.
        if (view.kind != ClassAttribute::Kind::ReadWrite) return view;
        // The signature that takes any model instance reads the field's value.
        transform_toplevel_callable_signatures(view.ty, [&](Callable &sig, Arc<TParams> &) {
          if (!sig.params.is_list_like()) return;
          // The receiver is still at index 0 in this list, so the model instance is at index 1. A
          // signature with fewer than two parameters, or whose second one cannot be passed by
          // position, is left alone.
          const std::vector<Param> &ps = sig.params.param_list().items();
          if (ps.size() < 2) return;
          const Param &instance = ps[1];
          if (instance.kind() != Param::Kind::PosOnly && instance.kind() != Param::Kind::Pos)
            return;
          // Overloads for other instance types keep their declared result. The one annotated with
          // `Model` is the read through a model instance, so it alone returns the read type.
          if (dj_is_model_class_type(instance.ty())) sig.ret = dj->get_type();
        });
        return view;
      }
    }
    // Reached for a `__get__` that the class does not have, and for `__set__` in every case, so a
    // setter declared by the class gives way to one built from the facts.
    Type field_self = instantiate(cls.cls(), ctx);
    auto signature = [&](Type instance, Type value, Type ret) {
      return Callable::list(
          {Param::pos(Name("self"), field_self, Required::required()),
           Param::pos_only(std::nullopt, std::move(instance), Required::required()),
           Param::pos_only(std::nullopt, std::move(value), Required::required())},
          std::move(ret));
    };
    Type method;
    if (n == "__get__") {
      FuncMetadata md = FuncMetadata::method(cls.cls(), name);
      std::vector<OverloadType> sigs;
      // The overload for None comes first, because None is also an object and would otherwise
      // match the second one. It covers access on the model class, which gives the field object
      // itself; access on an instance gives the read type.
      sigs.emplace_back(Function(signature(Type::none(), Type::any_explicit(), cls.to_type()), md));
      sigs.emplace_back(Function(
          signature(s.stdlib().object().to_type(), Type::any_explicit(), dj->get_type()), md));
      method = Overload(std::move(sigs), std::move(md)).to_type();
    } else {
      FuncMetadata md = FuncMetadata::method(cls.cls(), name);
      // The setter carries the read and override types beside its signature, because the signature
      // alone shows only what a write accepts.
      md.flags.descriptor_setter = Box<DescriptorSetterMetadata>(
          DescriptorSetterMetadata{dj->get_type(), dj->override_type()});
      method =
          Function(signature(Type::any_explicit(), dj->set_type(), Type::none()), std::move(md))
              .to_type();
    }
    ClassField field(ClassFieldInner::method(std::move(method), false, false, false),
                     FieldInheritance::No);
    return as_instance_attribute(s, name, field, self_instance);
  }
  case DjangoClassMetadata::Kind::SpecializedBase: {
    const ClassType &base = dj->class_type();
    std::optional<WithDefiningClass> found = get_class_member(s, cls.cls(), name);
    if (!found) return std::nullopt;
    // A member defined by the subclass itself is left to the ordinary lookup. With `class
    // PostQS(QuerySet)`, a method written in PostQS stops here, while one inherited from QuerySet
    // goes on and is read through the specialized `QuerySet[Post, Post]`.
    if (found->defining_class.cls() != base.cls() &&
        !s.queries().get_ancestor(base, found->defining_class.cls())) {
      return std::nullopt;
    }
    // The member is looked up again from the base's class, so that the field matches the class
    // whose type arguments are applied below.
    std::optional<WithDefiningClass> on_base = get_class_member(s, base.cls(), name);
    if (!on_base) return std::nullopt;
    // Members read with the base's type arguments, bound to the class itself.
    return as_instance_attribute(s, name, on_base->field(),
                                 Instance::of_with_self_type(cls.to_type(), base));
  }
  }
  return std::nullopt;
}

void django_manager_completions(AnswersSolver &s, const ClassType &cls,
                                const std::optional<Name> &name, std::vector<AttrInfo> &out) {
  const DjangoClassMetadata *dj = django_metadata(cls);
  if (!dj || dj->kind() != DjangoClassMetadata::Kind::Manager) return;
  std::vector<AttrInfo> from_queryset;
  // Collects candidates from the queryset class and its ancestors, including names that a manager
  // does not offer; the loop below sorts those out.
  completions_mro(s, dj->class_type().cls(), name, from_queryset);
  for (AttrInfo &info : from_queryset) {
    const bool listed =
        std::any_of(out.begin(), out.end(), [&](const AttrInfo &o) { return o.name == info.name; });
    // Asking the real lookup keeps completion in step with attribute access: a name such as
    // `_private` that would not resolve is not listed. Because `out` grows during the loop, a name
    // repeated among the queryset's candidates is added once.
    if (listed || !get_django_instance_attribute(s, cls, info.name)) continue;
    out.push_back(std::move(info));
  }
}

// Gives a capture only for a call to `annotate` with at least one named keyword. The names become
// attributes of the rows and the argument expressions are not evaluated here, so each name is
// mapped to an implicit Any.
std::optional<DjangoAnnotateCapture> django_annotate_capture(const Type &callee,
                                                             const py::Arguments &arguments) {
  if (!(callee.is(TypeKind::Function) || callee.is(TypeKind::BoundMethod) ||
        callee.is(TypeKind::Overload) || callee.is(TypeKind::Forall))) {
    return std::nullopt;
  }
  const FuncMetadata *md = toplevel_func_metadata(callee);
  if (md == nullptr || !is_django_annotate(*md)) return std::nullopt;
  TypeMap keywords;
  bool any = false;
  for (const py::Keyword &k : arguments.keywords) {
    // A `**extra` argument has no name and cannot add a known attribute, so `annotate(n=x,
    // **extra)` records `n` alone.
    if (!k.arg) continue;
    keywords.insert(Name(k.arg->id.view()), Type::any_implicit());
    any = true;
  }
  if (!any) return std::nullopt;
  return DjangoAnnotateCapture{*md, std::move(keywords)};
}

Type django_annotate_result(AnswersSolver &s, DjangoAnnotateCapture capture, Type result) {
  const ClassType *ct = result.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return result;
  std::optional<ClassType> base = django_queryset_base(s, *ct);
  // The code below needs the two-argument form, model first and row second. A result without it
  // passes through unchanged.
  if (!base || base->targs().size() != 2) return result;
  const Type old_row = base->targs().args()[1];
  // The rows' model, through earlier annotations.
  const Type *row = &old_row;
  // An annotated row is an intersection whose fallback is the earlier row, so repeated annotations
  // nest. After two of them the loop goes through two fallbacks before it reaches the model.
  while (true) {
    if (const Intersect *i = row->get_if<TypeKind::Intersect>()) {
      row = &i->fallback;
    } else if (const KwCall *k = row->get_if<TypeKind::KwCall>()) {
      row = &k->return_ty;
    } else {
      break;
    }
  }
  const ClassType *model = row->get_if<TypeKind::ClassType>();
  // Rows that are not model instances, such as dictionaries or tuples, have no place for annotated
  // attributes, so their type stays as it is.
  if (model == nullptr || !class_metadata(s, model->cls())->django_model_metadata) return result;
  // The rows keep what earlier annotations added.
  Type annotated =
      KwCall(std::move(capture.metadata), std::move(capture.keywords), old_row).to_type();
  std::vector<Type> args(base->targs().args().begin(), base->targs().args().end());
  // Only the row argument changes. Annotating `QuerySet[Post, Post]` with `n` leaves Post as the
  // model and makes the row an intersection of the `n` record with Post as its fallback.
  args[1] = s.solver().heap().mk_intersect({std::move(annotated)}, old_row);
  ClassType changed(base->cls(), TArgs::make(base->targs().tparams(), std::move(args)));
  if (ct->has_known_class(KnownClass::DjangoDbModelsQuery_QuerySet)) return changed.to_type();
  return with_django_metadata(ClassType(*ct), DjangoClassMetadata::manager(std::move(changed)))
      .to_type();
}

// Turns the type found for a field in a model body into one that carries its read, write and
// override types. A type the field rules do not understand comes back unchanged, which the caller
// uses to detect that nothing was rewritten.
Type get_django_class_field_type(AnswersSolver &s, const Type &declared, const Class &model,
                                 const Name &field_name, const py::ExprCall *call,
                                 bool generic_call) {
  SolvingContextQueries ctx(s);
  const ClassType *ct = declared.get_if<TypeKind::ClassType>();
  // For a call of a class that still has type parameters, the types are taken from the class type
  // itself, since its arguments are not yet settled by the call.
  std::optional<DjangoFieldTypes> types =
      generic_call && ct != nullptr
          ? django_field_types_from_class(s, *ct, model, &field_name, call)
          : django_field_types(s, declared, model, &field_name, call);
  if (!types) return declared;
  // Without a known Field ancestor there is no field object to attach facts to, so the plain read
  // type stands in for the declaration.
  if (ct == nullptr || !dj_has_known_ancestor(*ct, KnownClass::DjangoDbModelsFields_Field, ctx))
    return types->get;
  // Works on a copy, in which variables still being solved are settled, so that the arguments
  // inspected below are final and `declared` itself is not changed.
  Type forced = declared;
  s.solver().force_mut(forced);
  const ClassType *fc = forced.get_if<TypeKind::ClassType>();
  TORVANE_CHECK(fc != nullptr, "forcing a field instance preserves its class type");
  ClassType field = *fc;
  Type override_ty = types->get;
  if (!field.targs().empty()) {
    const TParams &params = *field.targs().tparams();
    const size_t n = std::min(params.size(), field.targs().size());
    std::vector<Type> args(field.targs().args().begin(), field.targs().args().end());
    // An implicit Any is an argument nobody wrote and may be filled in; a written Any is a choice
    // and is kept. The type is expanded first, because an implicit Any may sit behind a solver
    // variable.
    auto is_implicit_any = [&](const Type &t) {
      Type e = t;
      s.solver().expand_mut(e);
      return e.is_any() && e.any_style() == AnyStyle::Implicit;
    };
    // A written set type is what an override must accept.
    if (!generic_call) {
      for (size_t i = 0; i < n; ++i) {
        if (params[i].name.view() == "_ST" && !is_implicit_any(args[i])) override_ty = types->set;
      }
    }
    const ClassType *get_ct = types->get.get_if<TypeKind::ClassType>();
    for (size_t i = 0; i < n; ++i) {
      const std::string_view pname = params[i].name.view();
      const bool implicit = is_implicit_any(args[i]);
      // A field that reads and accepts str, with both arguments left out, ends with str for `_ST`
      // and `_GT`. An argument written by the user stays, unless the call is generic, in which
      // case both are overwritten.
      if (pname == "_ST" && (generic_call || implicit)) {
        args[i] = types->set;
      } else if (pname == "_GT" && (generic_call || implicit)) {
        args[i] = types->get;
      } else if ((pname == "_To" || pname == "_Through") && implicit && get_ct != nullptr &&
                 get_ct->targs().size() == 2) {
        // A many-to-many field takes its related and through models from its manager.
        args[i] = get_ct->targs().args()[pname == "_To" ? 0 : 1];
      }
    }
    field = ClassType(field.cls(), TArgs::make(field.targs().tparams(), std::move(args)));
  }
  // The original read and write types go into the facts even where a written type argument was
  // kept, so the facts and the arguments may differ.
  return with_django_metadata(std::move(field),
                              DjangoClassMetadata::field(types->get, types->set, override_ty))
      .to_type();
}

// Builds the manager for a queryset and a model in layers: the queryset's own parameters are
// filled in, its QuerySet base is specialized for the model, and the result is stored as facts on
// `Manager[model]`. Empty when there is no two-argument QuerySet base or no Manager class to
// specialize.
std::optional<Type> get_django_manager_from_queryset_type(AnswersSolver &s,
                                                          const ClassType &queryset,
                                                          const Type &model) {
  std::optional<ClassType> base = django_queryset_base(s, queryset);
  if (!base || base->targs().size() != 2) return std::nullopt;
  const Type &first = base->targs().args()[0];
  const Type &second = base->targs().args()[1];
  // The queryset's own parameters: those that stand for the rows become the model, the others
  // their defaults.
  ClassType substituted = queryset;
  if (!queryset.targs().empty()) {
    std::vector<Type> args;
    for (const Quantified &q : *queryset.targs().tparams()) {
      const Quantified *fq = first.get_if<TypeKind::Quantified>();
      const Quantified *sq = second.get_if<TypeKind::Quantified>();
      // For `class QS(QuerySet[T, T])` with a further parameter K, T matches the base's arguments
      // and becomes the model, while K gets its gradual type.
      args.push_back((fq != nullptr && *fq == q) || (sq != nullptr && *sq == q) ? model
                                                                                : gradual_type(q));
    }
    substituted =
        ClassType(queryset.cls(), TArgs::make(queryset.targs().tparams(), std::move(args)));
  }
  // The base is computed again because the arguments of the first one still mention the parameters
  // just replaced.
  std::optional<ClassType> new_base = django_queryset_base(s, substituted);
  TORVANE_CHECK(new_base.has_value() && new_base->targs().size() == 2,
                "substitution preserves the QuerySet base");
  std::vector<Type> base_args(new_base->targs().args().begin(), new_base->targs().args().end());
  base_args[0] = model;
  // The row follows the model when it was the same type, Any or a bare parameter. A concrete row,
  // as in `QuerySet[Post, dict[str, int]]`, is a deliberate choice and stays.
  if (first == second || second.is_any() || second.is(TypeKind::Quantified)) base_args[1] = model;
  ClassType specialized_base(new_base->cls(),
                             TArgs::make(new_base->targs().tparams(), std::move(base_args)));
  // A plain QuerySet is its own base, so the specialized type serves directly. A subclass must
  // keep its identity for its own methods and carries the base as facts.
  ClassType queryset_type =
      substituted.has_known_class(KnownClass::DjangoDbModelsQuery_QuerySet)
          ? specialized_base
          : with_django_metadata(std::move(substituted),
                                 DjangoClassMetadata::specialized_base(specialized_base));
  const Type *manager =
      s.try_get_from_export(ModuleName::from_str("django.db.models.manager"), "Manager");
  if (manager == nullptr || !manager->is(TypeKind::ClassDef)) return std::nullopt;
  // Nobody wrote this specialization in the source, so errors from it have no place to be shown
  // and are discarded.
  error::ErrorCollector dropped = discarding_collector(s);
  Type made = specialize(s, Class(manager->shared_record<TypeKind::ClassDef>()), {model},
                         py::TextRange{}, dropped);
  const ClassType *made_ct = made.get_if<TypeKind::ClassType>();
  if (made_ct == nullptr) return std::nullopt;
  return with_django_metadata(ClassType(*made_ct),
                              DjangoClassMetadata::manager(std::move(queryset_type)))
      .to_type();
}

static bool dj_is_manager_class(const ClassType &c) {
  return c.has_known_class(KnownClass::DjangoDbModelsManager_BaseManager) ||
         c.has_known_class(KnownClass::DjangoDbModelsManager_Manager);
}

// Returns the first manager class in the ancestor order, still written in the parameters of `cls`
// and without its arguments put in. `get_django_manager_assignment_type` depends on this to
// recognize which parameter stands for the model.
std::optional<ClassType> django_manager_base(const ClassType &cls, SolverQueries &ctx) {
  if (dj_is_manager_class(cls)) return cls;
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls.cls());
  if (!mro) return std::nullopt;
  for (const ClassType &a : mro->ancestors())
    if (dj_is_manager_class(a)) return a;
  return std::nullopt;
}

std::optional<Type> get_django_manager_assignment_type(AnswersSolver &s, const py::ExprCall &call,
                                                       const py::Expr &value, const Class &model,
                                                       error::ErrorCollector &errors) {
  SolvingContextQueries ctx(s);
  // The callee is inferred silently here, because the call may turn out not to create a manager at
  // all.
  error::ErrorCollector probe = discarding_collector(s);
  std::optional<UnwrappedClassObject> c =
      unwrap_class_object_silently(expr_infer(s, call.func, probe), ctx);
  if (!c) return std::nullopt;
  const ClassType *ct = c->instance.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return std::nullopt;
  std::optional<ClassType> manager = django_manager_base(*ct, ctx);
  if (!manager || manager->targs().size() != 1) return std::nullopt;
  // Errors of the call are held back until it is known to create an instance of the called class.
  // If it gives something else, they are dropped along with this attempt.
  error::ErrorCollector call_errors(s.module(), error::ErrorStyle::Delayed);
  Type made = expr_infer(s, value, call_errors);
  const ClassType *mc = made.get_if<TypeKind::ClassType>();
  if (mc == nullptr || mc->cls() != ct->cls()) return std::nullopt;
  errors.extend(std::move(call_errors));
  // The model is passed as a Self type, which stands for the model or a subclass of it.
  const Type m0 = Type::make<TypeKind::SelfType>(as_class_type_unchecked(model, ctx));
  // The position of the manager class's own parameter that the manager base is applied to.
  std::optional<size_t> own_position;
  if (const Quantified *q = manager->targs().args().front().get_if<TypeKind::Quantified>();
      q != nullptr && !mc->targs().empty()) {
    size_t i = 0;
    for (const Quantified &p : *mc->targs().tparams()) {
      // For a manager class with parameters K and T and base `Manager[T]`, the base's argument T
      // is found at position 1, so the model later replaces the second argument and K keeps its
      // own.
      if (p == *q) {
        own_position = i;
        break;
      }
      ++i;
    }
  }
  ClassType base(manager->cls(), TArgs::make(manager->targs().tparams(), {m0}));
  // Manager and BaseManager need no facts, since their single argument already names the model.
  if (dj_is_manager_class(*ct)) return std::move(base).to_type();
  if (own_position && *own_position < mc->targs().size()) {
    std::vector<Type> args(mc->targs().args().begin(), mc->targs().args().end());
    args[*own_position] = m0;
    return ClassType(mc->cls(), TArgs::make(mc->targs().tparams(), std::move(args))).to_type();
  }
  // The class has no parameter of its own for the model, as with `class PostManager(Manager)`. The
  // class type stays as it is, and the base applied to the model travels in its facts, where
  // inherited members are looked up.
  return with_django_metadata(ClassType(*mc), DjangoClassMetadata::specialized_base(base))
      .to_type();
}

std::optional<Type> django_as_manager_value(AnswersSolver &s, const py::Expr &value,
                                            const Class &model, error::ErrorCollector &errors) {
  const auto *call = value.dyn<py::ExprCall>();
  if (call == nullptr) return std::nullopt;
  const auto *callee = call->func.dyn<py::ExprAttribute>();
  // The spelling of the call is checked before anything is inferred, so other assignments in a
  // class body leave cheaply.
  if (callee == nullptr || callee->attr.id.view() != "as_manager") return std::nullopt;
  SolvingContextQueries ctx(s);
  error::ErrorCollector dropped = discarding_collector(s);
  Type method = expr_infer(s, call->func, dropped);
  if (!(method.is(TypeKind::Function) || method.is(TypeKind::BoundMethod) ||
        method.is(TypeKind::Overload) || method.is(TypeKind::Forall))) {
    return std::nullopt;
  }
  const FuncMetadata *md = toplevel_func_metadata(method);
  // The name alone does not prove that this is Django's method. It must also be defined by
  // QuerySet itself, so a queryset that overrides `as_manager` keeps the type its own method
  // returns.
  if (md == nullptr || md->kind.function_name().view() != "as_manager") return std::nullopt;
  std::optional<Class> owner = md->kind.cls();
  if (!owner || !owner->has_known_class(KnownClass::DjangoDbModelsQuery_QuerySet))
    return std::nullopt;
  // The manager is built from the class before the dot, because the declared return type of
  // `as_manager` does not mention that queryset.
  std::optional<UnwrappedClassObject> q =
      unwrap_class_object_silently(expr_infer(s, callee->value, dropped), ctx);
  if (!q) return std::nullopt;
  const ClassType *qs = q->instance.get_if<TypeKind::ClassType>();
  if (qs == nullptr) return std::nullopt;
  std::optional<Type> manager = get_django_manager_from_queryset_type(
      s, *qs, Type::make<TypeKind::SelfType>(as_class_type_unchecked(model, ctx)));
  if (!manager) return std::nullopt;
  // The call is inferred again only to report its errors, now with the manager as the expected
  // type; the inferred type is not used.
  expr_infer_with_hint(s, value, &*manager, errors);
  return manager;
}

void django_rewrite_class_field(AnswersSolver &s, const Class &cls, const ClassMetadata &md,
                                const Name &name, const binding::ClassFieldDefinition &d,
                                bool has_direct_type, py::TextRange range,
                                const ClassFieldInitialization &init, Type &ty,
                                std::optional<Descriptor> &descriptor) {
  SolvingContextQueries ctx(s);
  // Only an expression assigned in the class body can be a field call. For other definitions the
  // value is null and the type alone decides.
  const py::Expr *value =
      d.kind == binding::ClassFieldDefinition::Kind::AssignedInBody && d.value && d.value->is_expr()
          ? d.value->as_expr()
          : nullptr;
  const py::ExprCall *call = value != nullptr ? value->dyn<py::ExprCall>() : nullptr;
  Type rewritten;
  // Outside a model there is no row to read from, but a field type the rules understand is still
  // replaced by its plain read type, without facts.
  if (!md.django_model_metadata) {
    std::optional<DjangoFieldTypes> types = django_field_types(s, ty, cls, &name, call);
    if (!types) return;
    rewritten = std::move(types->get);
  } else {
    // A call of a class that still has type parameters: the field's own types decide.
    bool generic_call = false;
    // An annotation settles the type by itself, so the callee is examined only when there is none.
    if (!has_direct_type && call != nullptr) {
      error::ErrorCollector dropped = discarding_collector(s);
      std::optional<UnwrappedClassObject> callee =
          unwrap_class_object_silently(expr_infer(s, call->func, dropped), ctx);
      generic_call = callee && !callee->tparams.empty();
    }
    // Members of a union are rewritten one by one, so a field in a union with None gains its facts
    // while None passes through.
    rewritten = distribute_over_union(s, ty, [&](const Type &m) {
      return get_django_class_field_type(s, m, cls, name, call, generic_call);
    });
    // An unchanged type keeps the descriptor computed for it earlier.
    if (rewritten == ty) return;
  }
  ty = std::move(rewritten);
  const ClassType *c = ty.get_if<TypeKind::ClassType>();
  if (c == nullptr) return;
  // Asks through the instance view, which takes the facts into account, so a field class without
  // its own `__get__` or `__set__` still counts as having them once it is rewritten.
  auto usable = [&](std::string_view dunder) {
    std::optional<ClassAttribute> v = instance_attribute_view(s, *c, Name(dunder));
    return v.has_value() && v->kind != ClassAttribute::Kind::NoAccess;
  };
  const bool get = usable("__get__");
  const bool set = usable("__set__");
  const bool del = usable("__delete__");
  // The descriptor passed in describes the type before the rewrite. If the new type has none of
  // the three methods, it must be cleared, or reads would still go through the old one.
  if (!get && !set && !del) {
    descriptor.reset();
    return;
  }
  descriptor = Descriptor{range, *c,   get,
                          set,   del,  d.kind == binding::ClassFieldDefinition::Kind::MethodLike,
                          init,  false};
}

bool dj_has_known_ancestor(const ClassType &c, KnownClass k, SolverQueries &ctx) {
  if (std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(c.cls())) {
    for (const ClassType &a : mro->ancestors())
      if (a.has_known_class(k)) return true;
  }
  // `object` is asked separately from the ancestor list, which also covers a class without a known
  // ancestor order. The result is true here only when `k` names `object` itself.
  return ctx.stdlib().object().has_known_class(k);
}

} // namespace torvane::alt
