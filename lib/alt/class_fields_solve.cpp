// File: lib/alt/class_fields_solve.cpp
//
// Classes: the answer for one member a class defines in its body or assigns in its methods
// (`KeyClassField`): the member's type, annotation, initialization and read-only reason, and
// its kind (property, descriptor, method, nested class, class or instance attribute, enum
// member).

#include "lib/alt/answers_solver.h"

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/alt/class_context.h"
#include "types/normalize.h"
#include "types/type_ops.h"

#include <fmt/format.h>

namespace torvane::alt {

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

} // namespace

Type AnswersSolver::class_field_value_type(const binding::ExprOrBinding &value, const Type *hint,
                                           TextRange range, error::ErrorCollector &errors) {
  if (value.is_expr()) return expr_infer_with_hint(*value.as_expr(), hint, errors);
  const binding::Binding &b = value.as_binding();
  switch (b.kind()) {
  case binding::BindingKind::Forward:
    return get_idx(b.key_idx())->ty;
  case binding::BindingKind::Any:
    return Type::any_implicit();
  default:
    break;
  }
  not_built_yet(errors, range,
                fmt::format("class members bound by `{}`", binding::binding_kind_name(b.kind())));
  return Type::any_implicit();
}

ClassField AnswersSolver::calculate_class_field(const Class &cls, const Name &name, TextRange range,
                                                const binding::ClassFieldDefinition &d,
                                                bool functional, error::ErrorCollector &errors) {
  SolverClassContext ctx(*this);
  std::shared_ptr<const ClassMetadata> md_ptr = ctx.get_metadata_for_class(cls);
  const ClassMetadata &md = md_ptr ? *md_ptr : recursive_class_metadata();
  const bool is_stub = module().path().is_interface();
  auto force_annotation =
      [&](binding::OptIdx<binding::KeyAnnotation> k) -> std::optional<Annotation> {
    if (!k.has_value()) return std::nullopt;
    return get_idx(*k)->annotation;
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
    std::optional<ReadOnlyReason> read_only;
    if (has_qualifier(ann, Qualifier::ReadOnly))
      read_only = ReadOnlyReason::Kind::ReadOnlyQualifier;
    Type ty = ann && ann->ty ? *ann->ty : Type::any_implicit();
    solver().force_mut(ty);
    return ClassField::new_typed_dict_field(name, std::move(ty), std::move(ann), read_only);
  }

  std::optional<Annotation> ann;
  Type ty = Type::any_implicit();
  ClassFieldInitialization init = ClassFieldInitialization::class_body();
  FieldInheritance inheritance = FieldInheritance::Maybe;
  bool without_return_annotation = false;
  switch (d.kind) {
  case Def::Kind::DeclaredByAnnotation:
    ann = force_annotation(d.annotation);
    if (is_stub || has_qualifier(ann, Qualifier::ClassVar)) {
      init = ClassFieldInitialization::magic();
    } else {
      init = ClassFieldInitialization::uninitialized(d.initialized_in_method ||
                                                     d.initialized_on_new_instance);
    }
    if (ann && ann->ty) ty = *ann->ty;
    break;
  case Def::Kind::DeclaredWithoutAnnotation:
    init =
        is_stub ? ClassFieldInitialization::magic() : ClassFieldInitialization::uninitialized(true);
    break;
  case Def::Kind::AssignedInBody: {
    ann = force_annotation(d.annotation);
    const Type *hint = ann && ann->ty ? &*ann->ty : nullptr;
    Type value =
        d.value ? class_field_value_type(*d.value, hint, range, errors) : Type::any_implicit();
    if (hint) {
      check_type(value, *hint, range, errors, [&] {
        return error::TypeCheckContext{
            error::TypeCheckKind{error::TypeCheckKind::Attribute{std::string(name.view())}},
            std::nullopt,
            {}};
      });
      ty = *hint;
    } else {
      ty = std::move(value);
    }
    break;
  }
  case Def::Kind::MethodLike:
    ann = force_annotation(d.annotation);
    ty = get_idx(*d.definition)->ty;
    without_return_annotation = !d.has_return_annotation;
    break;
  case Def::Kind::NestedClass:
  case Def::Kind::DefinedWithoutAssign:
    ty = get_idx(*d.definition)->ty;
    break;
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
    if (ann && ann->ty) {
      ty = *ann->ty;
      for (const binding::ExprOrBinding &v : d.values) {
        Type value = class_field_value_type(v, &*ann->ty, range, errors);
        check_type(value, *ann->ty, range, errors, [&] {
          return error::TypeCheckContext{
              error::TypeCheckKind{error::TypeCheckKind::Attribute{std::string(name.view())}},
              std::nullopt,
              {}};
        });
      }
    } else {
      std::vector<Type> values;
      for (const binding::ExprOrBinding &v : d.values) {
        Type value = class_field_value_type(v, nullptr, range, errors);
        if (!has_qualifier(ann, Qualifier::Final) && !has_qualifier(ann, Qualifier::ReadOnly)) {
          promote_one_implicit_literal(value, stdlib());
        }
        values.push_back(std::move(value));
      }
      ty = values.empty() ? Type::any_implicit() : solver().unions(std::move(values), this);
    }
    break;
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
      solver().force_mut(value);
      ty = Lit::enum_(LitEnum{md.enum_metadata->cls, name, std::move(value)}).to_implicit_type();
    }
  }
  if (const ClassType *c = ty.get_if<TypeKind::ClassType>();
      c && c->has_known_class(KnownClass::Enum_nonmember) && c->targs().size() == 1) {
    ty = c->targs().args()[0];
  }
  solver().force_mut(ty);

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
                             name.view(), bindings().names().text(d.method.method_name)));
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
  if (!functional && md.named_tuple_metadata && md.named_tuple_metadata->elements.contains(name) &&
      name.view().starts_with("_")) {
    errors.add(
        range, ErrorKind::BadClassDefinition,
        fmt::format("NamedTuple field name may not start with an underscore: `{}`", name.view()));
  }

  // The kind.
  const bool is_classvar = has_qualifier(ann, Qualifier::ClassVar);
  if (d.kind == Def::Kind::NestedClass) {
    return ClassField(ClassFieldInner::nested_class(std::move(ty)), inheritance);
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
