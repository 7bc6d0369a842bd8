// File: lib/alt/class_fields_solve.cpp
//
// Classes: the answer for one member a class defines in its body or assigns in its methods
// (`KeyClassField`): the member's type, annotation, initialization and read-only reason, and
// its kind (property, descriptor, method, nested class, class or instance attribute, enum
// member).

#include "lib/alt/answers_solver.h"

#include "lib/alt/class/dataclass.h"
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

// A missing annotation counts as having no qualifier, so callers can ask without testing `a`
// first.
bool has_qualifier(const std::optional<Annotation> &a, Qualifier q) {
  return a && std::find(a->qualifiers.begin(), a->qualifiers.end(), q) != a->qualifiers.end();
}

// Only a plain instance type matches; a union that contains such an instance gives false.
bool is_instance_of_known(const Type &t, KnownClass k) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(k);
}

// Names an enum never makes members of: private and dunder names, and `_sunder_` names.
bool never_enum_member(std::string_view name) {
  if (is_private_name(name) || is_dunder_name(name)) return true;
  // The empty test has to come first, as `front` and `back` need a character. `_ignore_` matches
  // here, and so does a lone `_`, whose first and last characters are the same.
  return !name.empty() && name.front() == '_' && name.back() == '_';
}

} // namespace

// An expression is inferred here against `hint`, which may be null. A binding is read by its kind
// and takes no notice of `hint`, so a caller with a declared type still has to check the result
// against it.
Type AnswersSolver::class_field_value_type(const binding::ExprOrBinding &value, const Type *hint,
                                           TextRange range, error::ErrorCollector &errors) {
  if (value.is_expr()) return expr_infer_with_hint(*value.as_expr(), hint, errors);
  const binding::Binding &b = value.as_binding();
  switch (b.kind()) {
  case binding::BindingKind::Forward:
    return get_idx(b.key_idx())->ty;
  case binding::BindingKind::Any:
    return Type::any_implicit();
  case binding::BindingKind::UnpackedValue:
    // `a, b = ...` in a class body: the member's part of the unpacked value.
    return binding_to_type_unpacked_value(b.payload<binding::UnpackedValueData>(), errors);
  default:
    break;
  }
  // Other kinds are reported and become implicit `Any`, so the rest of the member can still be
  // solved.
  not_built_yet(errors, range,
                fmt::format("class members bound by `{}`", binding::binding_kind_name(b.kind())));
  return Type::any_implicit();
}

// A TypedDict entry is settled first and returns early. For other classes the switch finds `ann`,
// `ty` and `init` from the way the member is written, the steps after it refine `ty` and collect
// the read-only reason and descriptor, and the tests at the end choose the kind. The order
// matters: the enum step needs to know whether the member is a descriptor, and the kind is chosen
// from the `ty` that the enum and property steps leave behind. Most errors are added without
// stopping, so a faulty member still gets a type.
ClassField AnswersSolver::calculate_class_field(const Class &cls, const Name &name, TextRange range,
                                                const binding::ClassFieldDefinition &d,
                                                bool functional, error::ErrorCollector &errors) {
  SolverClassContext ctx(*this);
  std::shared_ptr<const ClassMetadata> md_ptr = ctx.get_metadata_for_class(cls);
  // `md` refers into what `md_ptr` holds, so `md_ptr` has to live as long as it. A class without
  // metadata falls back to the recursive placeholder.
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
    // The annotation is read for these two kinds only; with any other kind `ann` stays empty and
    // the entry ends as an error type below.
    if (d.kind == Def::Kind::DeclaredByAnnotation || d.kind == Def::Kind::AssignedInBody) {
      ann = force_annotation(d.annotation);
    }
    // `x: int = 1` is reported but goes on as a field of type `int`, because its annotation is
    // known. `x = 1` declares no type, so it is stored with the error type.
    if (d.kind != Def::Kind::DeclaredByAnnotation) {
      errors.add(range, ErrorKind::BadClassDefinition,
                 "TypedDict members must be declared in the form `field: Annotation` with no "
                 "assignment");
      if (!ann)
        return ClassField::new_typed_dict_field(name, Type::any_error(), std::nullopt,
                                                std::nullopt);
    }
    // A misplaced qualifier is only reported; the entry keeps its declared type.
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
  // These defaults stand for the kinds whose case leaves them alone: a method or a nested class
  // counts as initialized in the class body.
  ClassFieldInitialization init = ClassFieldInitialization::class_body();
  FieldInheritance inheritance = FieldInheritance::Maybe;
  bool without_return_annotation = false;
  switch (d.kind) {
  case Def::Kind::DeclaredByAnnotation: {
    ann = force_annotation(d.annotation);
    // A stub shows `x: int` without a value even when the real class sets one, so there, as for a
    // `ClassVar`, the member counts as initialized.
    const bool initialized = is_stub || has_qualifier(ann, Qualifier::ClassVar);
    if (initialized) {
      init = ClassFieldInitialization::magic();
    } else {
      init = ClassFieldInitialization::uninitialized(d.initialized_in_method ||
                                                     d.initialized_on_new_instance);
    }
    if (ann && ann->ty) ty = *ann->ty;
    const bool is_final = has_qualifier(ann, Qualifier::Final);
    // Dataclasses and named tuples get their values from a generated constructor, and a protocol
    // only describes members, so a bare `Final` is accepted in them.
    if (is_final && !d.initialized_in_recognized_method && !initialized && !md.is_dataclass() &&
        !md.is_named_tuple() && !md.is_protocol()) {
      errors.add(range, ErrorKind::InvalidAnnotation,
                 "Final attribute declared in class body must be initialized with a value or in "
                 "`__init__`");
    }
    // The enum machinery fills in these two names, so an annotation without a value is normal for
    // them.
    const bool enum_special =
        md.enum_metadata && (name.view() == "_name_" || name.view() == "_value_");
    if (!md.is_metaclass && !enum_special && !functional) {
      // `is_final` counts as set here so that a bare `Final` does not get a second report after
      // the one above.
      const bool set = d.initialized_in_recognized_method || d.initialized_on_new_instance ||
                       initialized || is_final;
      bool report = !set;
      // A bare annotation is the usual form in these classes. The report stays only for a standard
      // dataclass with `init=False`, where no generated `__init__` fills the field.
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
    break;
  }
  case Def::Kind::DeclaredWithoutAnnotation:
    init =
        is_stub ? ClassFieldInitialization::magic() : ClassFieldInitialization::uninitialized(true);
    break;
  case Def::Kind::AssignedInBody: {
    ann = force_annotation(d.annotation);
    // `hint` points into `ann`, so `ann` must not be reassigned while `hint` is in use.
    const Type *hint = ann && ann->ty ? &*ann->ty : nullptr;
    if (md.dataclass_metadata && d.value && d.value->is_expr()) {
      if (const auto *call = d.value->as_expr()->dyn<py::ExprCall>()) {
        // A call that specifies a dataclass field, such as `field(default=0)`, yields keywords
        // that are kept in `init`. Any other call yields none and is treated as an ordinary value.
        if (std::optional<DataclassFieldKeywords> kws = compute_dataclass_field_initialization(
                *call, hint, *md.dataclass_metadata, range, errors)) {
          // A standard dataclass always needs the annotation. For the other kinds it is asked for
          // only when `auto_attribs` is true, and an unset option counts as false.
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
          validate_dataclass_transform_defaults(*call, name, range, errors);
          init = ClassFieldInitialization::class_body(
              std::make_shared<const DataclassFieldKeywords>(std::move(*kws)));
        }
      }
    }
    Type value =
        d.value ? class_field_value_type(*d.value, hint, range, errors) : Type::any_implicit();
    // The declared type is kept even when the value fails the check: `x: float = 1` is stored as
    // `float`, and a wrong value is reported once here without changing what readers of the member
    // see.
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
    // `d.definition` must be set for this kind, as it must for the two below.
    ty = get_idx(*d.definition)->ty;
    without_return_annotation = !d.has_return_annotation;
    break;
  case Def::Kind::NestedClass:
  case Def::Kind::DefinedWithoutAssign:
    ty = get_idx(*d.definition)->ty;
    break;
  case Def::Kind::DefinedInMethod: {
    ann = force_annotation(d.annotation);
    // `self.x = ...` and `cls.x = ...` are told apart here. The difference decides at the end
    // between an instance attribute and a class attribute.
    init = d.receiver_kind == binding::MethodSelfKind::Instance
               ? ClassFieldInitialization::method()
               : ClassFieldInitialization::class_method();
    // A private name is taken as the class's own, so the ancestors are not searched for it.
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
        // With a property `x` in a base, `self.x = 1` calls its setter and creates no new
        // attribute. An annotation on the assignment makes the member this class's own where the
        // base has a descriptor, but not where it has a property.
        if (inherited &&
            (inherited->field().kind() == ClassFieldInner::Kind::Property ||
             (inherited->field().kind() == ClassFieldInner::Kind::Descriptor && !ann))) {
          // This returns before the assigned values are inferred, so they are not checked in this
          // answer.
          return ClassField(inherited->field().inner(), FieldInheritance::No);
        }
      }
    }
    if (ann && ann->ty) {
      ty = *ann->ty;
      // Each assignment is checked by itself, so every wrong one gets its own error, and the
      // member keeps the declared type.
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
        // Literals are promoted one by one before the union: `self.x = 0` in one place and `self.x
        // = 1` in another give `int`, not a union of two literals. A bare `Final` or `ReadOnly`
        // keeps them.
        if (!has_qualifier(ann, Qualifier::Final) && !has_qualifier(ann, Qualifier::ReadOnly)) {
          promote_one_implicit_literal(value, stdlib());
        }
        values.push_back(std::move(value));
      }
      // With no values there is nothing to join, so the member is implicitly `Any`.
      ty = values.empty() ? Type::any_implicit() : solver().unions(std::move(values), this);
    }
    break;
  }
  }

  // Read-only reasons.
  std::optional<ReadOnlyReason> read_only;
  // The first reason that fits wins, and a written qualifier comes before what the class implies:
  // `x: Final = 3` in a frozen dataclass is read-only as final with an initial value, not as a
  // frozen field.
  if (has_qualifier(ann, Qualifier::Final)) {
    read_only = ReadOnlyReason::final_(d.kind == Def::Kind::AssignedInBody ? HasInitialValue::Yes
                                                                           : HasInitialValue::No);
  } else if (has_qualifier(ann, Qualifier::ReadOnly)) {
    read_only = ReadOnlyReason::Kind::ReadOnlyQualifier;
  } else if (md.named_tuple_metadata && md.named_tuple_metadata->elements.contains(name)) {
    read_only = ReadOnlyReason::Kind::NamedTuple;
  } else if (md.dataclass_metadata && md.dataclass_metadata->kws.frozen &&
             !has_qualifier(ann, Qualifier::ClassVar) &&
             md.dataclass_metadata->fields.contains_key(name)) {
    // This is reached only for a listed field of a frozen class; a `ClassVar` is left out, as
    // freezing covers instances and not the class.
    read_only = md.pydantic_model_kind ? ReadOnlyReason::Kind::PydanticFrozen
                                       : ReadOnlyReason::Kind::FrozenDataclass;
  }

  // An unannotated member assigned a literal holds any value of the literal's class (a `Final`
  // or otherwise read-only member keeps the literal). Enum members keep their values' literals.
  if (!(ann && ann->ty) && !md.enum_metadata &&
      (!read_only || read_only->kind() == ReadOnlyReason::Kind::NamedTuple) &&
      d.kind != Def::Kind::DefinedInMethod) {
    // `x = 3` becomes `int` here. A named tuple element is promoted although it is read-only,
    // because its value is just a default. Members defined in methods are left out because their
    // values were promoted before being joined.
    promote_one_implicit_literal(ty, stdlib());
  }

  // Descriptors: an instance of a class with `__get__`, `__set__` or `__delete__`.
  std::optional<Descriptor> descriptor;
  std::optional<TextRange> descriptor_range;
  const bool in_method = init.kind() == ClassFieldInitialization::Kind::Method ||
                         init.kind() == ClassFieldInitialization::Kind::ClassMethod;
  // Annotated in the body but given its value in `__init__`, the object lies in the instance's own
  // dictionary, and Python lets that win over a descriptor that has only `__get__`. One with
  // `__set__` or `__delete__` still takes precedence, so the test below drops only the first sort.
  const bool annotation_only_in_method =
      d.kind == Def::Kind::DeclaredByAnnotation && d.initialized_in_recognized_method;
  auto has_member = [&](const ClassType &c, std::string_view member) {
    return get_class_member_with_defining_class(c, Name(member), ctx).has_value();
  };
  // Python calls `__get__` only on an object found on the class, so a descriptor stored through
  // `self` stays a plain value.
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
      // One member with `__get__` is enough. The union does not become a descriptor; its range is
      // noted, which keeps it from being an enum member and is passed on with the class attribute
      // at the end.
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
    // A function in an enum body stays a method unless it carries the `member` decoration.
    if (is_function_like(ty)) {
      const FuncMetadata *fm = toplevel_func_metadata(ty);
      member = fm != nullptr && fm->flags.has_enum_member_decoration;
    } else {
      // Only a member written with a value or defined without assignment can qualify. Callables
      // and the wrapper types listed here are excluded, so `x = nonmember(1)` stays an ordinary
      // attribute.
      member = (d.kind == Def::Kind::AssignedInBody || d.kind == Def::Kind::DefinedWithoutAssign) &&
               !is_toplevel_callable(ty) &&
               !is_instance_of_known(ty, KnownClass::Builtins_classmethod) &&
               !is_instance_of_known(ty, KnownClass::Builtins_staticmethod) &&
               !is_instance_of_known(ty, KnownClass::Enum_nonmember) &&
               !is_instance_of_known(ty, KnownClass::Enum_property) &&
               !is_instance_of_known(ty, KnownClass::Types_DynamicClassAttribute);
    }
    if (member) {
      // The annotation is reported, but the name still becomes a member.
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
        // `RED = member(1)` has the value passed to the wrapper, so the wrapper's type argument
        // takes its place.
        value = c->targs().args()[0];
      }
      solver().force_mut(value);
      // From here on `ty` is the member's own literal and no longer its value's type: for `RED =
      // 1` in `Color` it is `Color.RED`, with the type of `1` carried inside.
      ty = Lit::enum_(LitEnum{md.enum_metadata->cls, name, std::move(value)}).to_implicit_type();
    }
  }
  if (const ClassType *c = ty.get_if<TypeKind::ClassType>();
      c && c->has_known_class(KnownClass::Enum_nonmember) && c->targs().size() == 1) {
    // For `x = nonmember(1)` the attribute holds the argument itself, so its type replaces the
    // wrapper's.
    ty = c->targs().args()[0];
  } else if (d.kind == Def::Kind::AssignedInBody && d.value && d.value->is_expr()) {
    if (const auto *call = d.value->as_expr()->dyn<py::ExprCall>()) {
      // The callee was already inferred as part of the value above, so errors from this second
      // look are dropped to avoid reporting them twice.
      error::ErrorCollector dropped(module(), error::ErrorStyle::Never);
      std::optional<CalleeKind> k = callee_kind(expr_infer(call->func, dropped));
      if (k && k->kind() == CalleeKind::Kind::Class &&
          k->class_kind().kind() == ClassKind::Kind::Property) {
        // `property(fget, fset, fdel)` written in the class body is a property member.
        auto accessor = [&](size_t position, std::string_view keyword) -> std::optional<Type> {
          // A positional argument is taken first and the keyword only if there is none: in
          // `property(f, fset=g)` position 0 gives `f`, position 1 is past the end, and `g` is
          // found by its keyword.
          const py::Expr *arg =
              position < call->arguments.args.size() ? &call->arguments.args[position] : nullptr;
          if (arg == nullptr) {
            if (const py::Keyword *kw = call->arguments.find_keyword(keyword)) arg = &kw->value;
          }
          if (arg == nullptr) return std::nullopt;
          Type t = expr_infer(*arg, errors);
          if (const Callable *c = t.get_if<TypeKind::Callable>()) {
            // A bare callable, such as a lambda's type, is wrapped as a method of this class under
            // the member's name.
            return Function(*c, FuncMetadata::method(cls, name)).to_type();
          }
          // `property(f, None)` has no setter, just as if the argument had been left out.
          if (t.is_none()) return std::nullopt;
          return t;
        };
        std::optional<Type> getter = accessor(0, "fget");
        if (getter) {
          std::optional<Type> setter = accessor(1, "fset");
          bool has_deleter = accessor(2, "fdel").has_value();
          Type with_md = *getter;
          // The metadata is set on a copy, and `ty` is replaced only if that succeeds; otherwise
          // the member keeps the type it had.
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
  // This runs after the enum and property steps, which may have replaced `ty`, so the checks below
  // and the stored field all see the forced type.
  solver().force_mut(ty);

  if (d.kind == Def::Kind::DefinedInMethod && !md.is_protocol() && !functional &&
      !d.method.recognized_attribute_defining_method) {
    // An attribute that a base already has is only being assigned here, not defined, so it is not
    // reported.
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
    // For a protocol the method is not considered, so an assignment in `__init__` is reported as
    // well unless a base has the attribute.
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
    // No list means that slots do not restrict the class, while an empty list allows no name at
    // all. With `__slots__ = ("a",)`, writing `self.b` is reported and `self.a` is not.
    if (std::optional<std::vector<Name>> slots = effective_slots_for_instance_write(cls);
        slots && std::find(slots->begin(), slots->end(), name) == slots->end()) {
      errors.add(range, ErrorKind::MissingAttribute,
                 fmt::format("Object of class `{}` has no attribute `{}` (not declared in "
                             "`__slots__`)",
                             cls.name().view(), name.view()));
    }
  }
  // At run time `namedtuple` raises an error for a field name that starts with an underscore.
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
    // `ty` is bound to an instance first, so `self` is no longer among the parameters that are
    // compared. If binding fails, the check is skipped.
    if (self_cls != nullptr) bound = make_bound_method(Instance::of_class_type(*self_cls), ty);
    if (bound) {
      KwOnlyMap kw = compute_kw_only_fields_by_class(cls, ctx);
      std::vector<Param> params;
      for (const DataclassFieldEntry &e : iter_fields(cls, *md.dataclass_metadata, true, kw, ctx)) {
        // Only `InitVar` fields are passed on to `__post_init__`: for `a: int` and `b:
        // InitVar[str]` the wanted signature takes just `b`.
        if (!e.is_initvar) continue;
        params.push_back(
            dataclass_field_as_param(*e.field, e.name, false, false, true, std::nullopt, ctx));
      }
      // The wanted return type is `object`, so the method may return anything.
      Type want = Callable::list(std::move(params), stdlib().object().to_type()).to_type();
      check_type(*bound, want, range, errors, [&] {
        return error::TypeCheckContext{
            error::TypeCheckKind{error::TypeCheckKind::PostInit{}}, std::nullopt, {}};
      });
    }
  }

  // The kind.
  const bool is_classvar = has_qualifier(ann, Qualifier::ClassVar);
  // The first test that matches decides the kind, so the order of these tests is part of the
  // result.
  if (d.kind == Def::Kind::NestedClass) {
    return ClassField(ClassFieldInner::nested_class(std::move(ty)), inheritance);
  }
  // A property's type carries function metadata, so it is looked for before the method test, which
  // might otherwise claim it.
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
    // This is read before `ty` is moved into the field; inside the call below, the order of
    // evaluating the arguments would not be fixed.
    bool is_abstract = has_any_abstract(ty);
    return ClassField(
        ClassFieldInner::method(std::move(ty), is_abstract, without_return_annotation, is_classvar),
        inheritance);
  }
  // `_value_` belongs to each enum member, so it is an instance attribute even when it is declared
  // in the class body.
  if (md.enum_metadata && name.view() == "_value_") {
    return ClassField(ClassFieldInner::instance_attribute(std::move(ty), ann, read_only),
                      inheritance);
  }
  // Only a member first assigned through the instance in a method gets past this test, unless it
  // is a `ClassVar`. A bare `x: int` in the body is stored as a class attribute too.
  if (init.kind() != ClassFieldInitialization::Kind::Method || is_classvar) {
    // This flag marks such annotated members as variables of the instance: it is true for `x: int
    // = 0` and false for an unannotated `x = 0`, for a `ClassVar`, and for the three names that
    // Python itself keeps on the class.
    bool is_instance_var = ann && !is_classvar && name.view() != "__doc__" &&
                           name.view() != "__module__" && name.view() != "__annotations__" &&
                           init.kind() != ClassFieldInitialization::Kind::ClassMethod;
    bool is_static = is_instance_of_known(ty, KnownClass::Builtins_staticmethod);
    // The noted range is passed on only if `ty` is still a union. Like `is_static`, this has to be
    // worked out before `ty` is moved below.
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
