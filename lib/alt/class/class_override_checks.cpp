// Classes: the checks of a member against the members it overrides in the direct bases:
// missing `super()` calls of constructors, final members, named tuple elements, class
// variables against instance variables, static and class methods replaced by instance
// methods, TypedDict item rules, and the `@override` decorator; and the members a class
// inherits from several bases, whose types must agree.

#include "lib/alt/answers/answers_solver.h"

#include "lib/alt/answers/solving_context_queries.h"
#include "lib/alt/class/class_helpers.h"
#include "lib/alt/class/class_members.h"
#include "lib/alt/class/class_recursion.h"
#include "lib/alt/class/class_solve.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/typed_dict.h"
#include "lib/error/signature_diff.h"
#include "lib/solver/subset.h"
#include "ordered_containers/small_set.h"
#include "types/display.h"
#include "types/type_ops.h"
#include "types/visit.h"

#include <algorithm>
#include <fmt/format.h>

namespace torvane::alt {

namespace {

using K = ClassFieldInner::Kind;

// A method wrapped by a caching decorator (`functools.cache`, `functools.lru_cache`, and any
// wrapper class that is callable and records the function it wraps as a callable
// `__wrapped__`) is, as an override, the function it wraps: the class attribute holding the
// wrapper object is not a mutable attribute whose type must stay the same, and the wrapped
// function is all its class knows of the method (`__wrapped__: Callable[..., T]`).
// Other views come back unchanged.
ClassAttribute as_wrapped_method(AnswersSolver &s, const Class &cls, const Name &name,
                                 ClassAttribute view) {
  if (view.kind != ClassAttribute::Kind::ReadWrite && view.kind != ClassAttribute::Kind::ReadOnly)
    return view;
  const ClassType *wrapper = view.ty.get_if<TypeKind::ClassType>();
  if (wrapper == nullptr || !get_class_member(s, wrapper->cls(), Name("__call__"))) return view;
  static const Name kWrapped("__wrapped__");
  std::optional<ClassAttribute> wrapped = instance_attribute_view(s, *wrapper, kWrapped);
  if (!wrapped || (wrapped->kind != ClassAttribute::Kind::ReadWrite &&
                   wrapped->kind != ClassAttribute::Kind::ReadOnly)) {
    return view;
  }
  const Callable *signature = wrapped->ty.get_if<TypeKind::Callable>();
  if (signature == nullptr) return view;
  view.ty = Function(*signature, FuncMetadata::method(cls, name)).to_type();
  view.is_data = false;
  return view;
}

bool flag_is_override(const Type &t) {
  // A bound method's metadata is its function's.
  const FuncMetadata *md = toplevel_func_metadata(t);
  return md != nullptr && md->flags.is_override;
}

// The member says `@override` of itself.
bool marked_as_override(const ClassField &f) {
  switch (f.kind()) {
  case K::Property: {
    if (flag_is_override(f.ty())) return true;
    const PropertyMetadata *pm = property_metadata(f.ty());
    return pm != nullptr &&
           (flag_is_override(pm->getter) || (pm->setter && flag_is_override(*pm->setter)));
  }
  case K::Descriptor:
    return f.inner().descriptor_info && f.inner().descriptor_info->is_override;
  case K::Method:
  case K::ClassAttribute:
  case K::InstanceAttribute:
    return flag_is_override(f.ty());
  case K::ProxyMethod:
  case K::NestedClass:
    return false;
  }
  return false;
}

bool explicitly_declared(const ClassField &f) {
  switch (f.kind()) {
  case K::ProxyMethod:
    return true;
  case K::Descriptor:
  case K::ClassAttribute:
  case K::InstanceAttribute:
    return f.annotation() != nullptr;
  default:
    return false;
  }
}

// A body that only stands for a method to implement, in an executable module.
bool has_no_implementation(const ClassField &f) {
  const FuncMetadata *md = toplevel_func_metadata(f.ty());
  if (md == nullptr || md->flags.module_style != ModuleStyle::Executable) return false;
  BodyKind k = md->flags.body_kind;
  return k == BodyKind::RaiseNotImplementedError || k == BodyKind::Ellipsis ||
         k == BodyKind::Trivial;
}

// The one signature of a function-like type, if it has exactly one.
std::optional<Callable> single_signature(const Type &t) {
  std::optional<Callable> out;
  int count = 0;
  toplevel_callable_signatures(t, [&](const Callable &c, const Arc<TParams> *) {
    if (++count == 1) out = c;
  });
  if (count != 1) return std::nullopt;
  return out;
}

// The lines that show where the member's one signature departs from the inherited one: both
// printed in one context in their `def` form under the member's own name, so that the texts
// differ only where the signatures do.
std::vector<std::string> signature_mismatch_lines(const Type &got, const Type &want,
                                                  const Name &member) {
  if (!single_signature(got) || !single_signature(want)) return {};
  TypeDisplayContext ctx({&got, &want});
  ctx.display_mode = TypeDisplayMode::Signature;
  auto def_text = [&](const Type &t) {
    std::string text = ctx.display_string(t);
    size_t paren = text.find('(');
    if (text.starts_with("def ") && paren != std::string::npos) {
      text = fmt::format("def {}{}", member.view(), std::string_view(text).substr(paren));
    }
    return text;
  };
  std::optional<std::vector<std::string>> lines =
      render_signature_diff(def_text(want), def_text(got));
  return lines ? std::move(*lines) : std::vector<std::string>{};
}

// A method whose body only raises `NotImplementedError` and whose return type was inferred
// promises nothing about what it returns: the comparison reads its return as `Any`.
ClassField without_placeholder_returns(const ClassField &f, const Stdlib &stdlib) {
  const FuncMetadata *md = toplevel_func_metadata(f.ty());
  if (md == nullptr || md->flags.body_kind != BodyKind::RaiseNotImplementedError ||
      !md->flags.is_return_inferred) {
    return f;
  }
  const bool is_async = md->flags.is_async;
  ClassField copy = f;
  transform_toplevel_callable_signatures(copy.inner_mut().ty, [&](Callable &c, Arc<TParams> &) {
    c.ret = is_async
                ? stdlib.coroutine(Type::any_implicit(), Type::any_implicit(), Type::any_implicit())
                      .to_type()
                : Type::any_implicit();
  });
  return copy;
}

// The inherited attribute without the overload signatures that cannot take the bound object
// as their receiver (`def f(self: "A[int]")` seen from `A[str]`); none when no signature
// remains. Only a bound overload set is filtered.
std::optional<ClassAttribute> filter_overloads_for_override(AnswersSolver &s, ClassAttribute attr) {
  using A = ClassAttribute::Kind;
  if (attr.kind != A::ReadWrite && attr.kind != A::ReadOnly) return attr;
  const BoundMethod *bound = attr.ty.get_if<TypeKind::BoundMethod>();
  if (bound == nullptr || bound->func.kind() != BoundMethodType::Kind::Overload) return attr;
  const Overload &o = bound->func.overload();
  std::vector<OverloadType> kept;
  for (const OverloadType &sig : o.signatures) {
    const Callable &c = sig.func().signature;
    const Type *receiver = nullptr;
    if (c.params.kind() == Params::Kind::List && !c.params.param_list().items().empty()) {
      const Param &first = c.params.param_list().items().front();
      if (first.kind() == Param::Kind::PosOnly || first.kind() == Param::Kind::Pos ||
          first.kind() == Param::Kind::Varargs) {
        receiver = &first.ty();
      }
    }
    // A generic signature's receiver type is solved by the call; it stays.
    bool stays = receiver == nullptr || sig.tparams() != nullptr;
    if (!stays) {
      Subset subset(s.solver(), TypeOrder(s.queries()));
      stays = subset.is_subset_eq(bound->obj, *receiver).is_ok();
    }
    if (stays) kept.push_back(sig);
  }
  if (kept.empty()) return std::nullopt;
  if (kept.size() == o.signatures.size()) return attr;
  Type obj = bound->obj;
  attr.ty = s.solver().heap().mk_bound_method(
      BoundMethod{std::move(obj), BoundMethodType(Overload(std::move(kept), *o.metadata))});
  return attr;
}

bool should_check(std::string_view name, const ClassMetadata &md, bool marked) {
  if (!marked && (name == "__new__" || name == "__init__" || name == "__class__" ||
                  name == "__init_subclass__")) {
    return false;
  }
  if (name == "__hash__" || name == "_ignore_" || name == "__slots__" || name == "__post_init__" ||
      is_private_name(name)) {
    return false;
  }
  if (name == "Meta" &&
      (md.is_django_model() || md.is_marshmallow_schema || md.is_factory_boy_factory ||
       md.django_rest_framework_serializer_kind ==
           DjangoRestFrameworkSerializerKind::ModelSerializer)) {
    return false;
  }
  return true;
}

// What is wrong with a TypedDict item `c` of class `class_name` that redeclares the item `p`
// of its base `base`; none when the redeclaration keeps the base's promises.
std::optional<std::string> typed_dict_item_override_problem(std::string_view name,
                                                            std::string_view class_name,
                                                            const TypedDictField &c,
                                                            const TypedDictField &p,
                                                            const Class &base) {
  std::string_view problem;
  if (p.read_only_reason.has_value()) {
    if (p.required && !c.required) {
      problem = "cannot be made non-required; parent TypedDict `{}` defines it as required";
    }
  } else if (c.read_only_reason.has_value()) {
    problem = "cannot be marked read-only; parent TypedDict `{}` defines it as mutable";
  } else if (p.required && !c.required) {
    problem = "must remain required because parent TypedDict `{}` defines it as required";
  } else if (!p.required && c.required) {
    problem = "cannot be made required; parent TypedDict `{}` defines it as non-required";
  }
  if (problem.empty()) return std::nullopt;
  return fmt::format("TypedDict field `{}` in `{}` {}", name, class_name,
                     fmt::format(fmt::runtime(problem), base.name().view()));
}

// Whether writes through the view are refused.
bool view_is_read_only(const ClassAttribute &a) {
  switch (a.kind) {
  case ClassAttribute::Kind::ReadWrite:
    return false;
  case ClassAttribute::Kind::ReadOnly:
  case ClassAttribute::Kind::NoAccess:
    return true;
  case ClassAttribute::Kind::Property:
    return !a.setter.has_value();
  case ClassAttribute::Kind::Descriptor:
    return !(a.descriptor && a.descriptor->setter);
  case ClassAttribute::Kind::DescriptorUnion:
    return a.read_only_reason.has_value();
  }
  return false;
}

// Functions, overloads, bound methods and callables, generic or not.
bool is_callable_or_generic_callable(const Type &t) {
  if (t.is(TypeKind::Callable) || is_function_like(t)) return true;
  if (const ForallType *f = t.get_if<TypeKind::Forall>()) {
    return f->body.kind() != Forallable::Kind::TypeAlias;
  }
  return false;
}

// The member `name` of `base` as its class bodies declare it, synthesized members left out
// (the class's own, then its ancestors', then `object`'s); a member whose annotation has
// `InitVar` is no attribute and answers nothing.
std::optional<WithDefiningClass> declared_member_of(const ClassType &base, const Name &name,
                                                    SolverQueries &ctx) {
  std::optional<WithDefiningClass> found;
  if (auto own = ctx.get_non_synthesized_field_from_current_class_only(base.cls(), name)) {
    found = WithDefiningClass{std::move(own), ClassType(base.cls())};
  } else {
    std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(base.cls());
    ClassMro::Ancestors ancestors;
    if (mro) ancestors = mro->ancestors();
    found = get_field_from_ancestors(
        base.cls(), ancestors, name,
        [&](const ClassType &a, const Name &n) {
          return ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
        },
        ctx);
  }
  if (!found || found->field().is_init_var()) return std::nullopt;
  if (base.targs().empty()) return found;
  // Seen through the base's type arguments, as the ordinary lookup sees it.
  Substitution sub = base.targs().substitution();
  ClassField rewritten = substitute_field(found->field(), sub);
  ClassType defining =
      found->defining_class.cls() == base.cls() ? base : found->defining_class.substitute_with(sub);
  return WithDefiningClass{std::make_shared<const ClassField>(std::move(rewritten)),
                           std::move(defining)};
}

// Django's manager class (`BaseManager` or `Manager`) that the type's class is or derives
// from; none for a type that is no manager instance.
std::optional<ClassType> manager_base_of(const Type &t, SolverQueries &ctx) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return std::nullopt;
  return django_manager_base(*ct, ctx);
}

} // namespace

void check_consistent_multiple_inheritance(AnswersSolver &s, const Class &cls,
                                           const ClassMetadata &md,
                                           std::span<const ClassType> bases, TextRange class_range,
                                           error::ErrorCollector &errors) {
  if (bases.size() < 2) return;
  SolvingContextQueries ctx(s);
  struct Inherited {
    std::shared_ptr<const ClassField> field;
    Type ty;
    const ClassType *base;
    bool read_only;
  };
  // A name fewer than two bases declare cannot be inherited inconsistently, and one the class
  // declares itself hides the bases': neither is looked up.
  SmallSet<Name> own_names;
  for (const Name &n : ctx.get_class_field_names(cls)) own_names.insert(n);
  std::vector<std::vector<Name>> base_names;
  base_names.reserve(bases.size());
  SmallMap<Name, uint32_t> declaring_bases;
  for (const ClassType &base : bases) {
    base_names.push_back(ctx.get_class_field_names(base.cls()));
    for (const Name &n : base_names.back()) ++declaring_bases.entry(n).or_insert(0);
  }
  auto shared_by_bases = [&](const Name &n) {
    const uint32_t *count = declaring_bases.get(n);
    return count != nullptr && *count >= 2;
  };
  const Type self_ty = instantiate(cls, ctx);
  const ClassType self_cls =
      self_ty.is(TypeKind::ClassType) ? self_ty.get<TypeKind::ClassType>() : ClassType(cls);
  const Instance self_instance = md.typed_dict_metadata ? Instance::of_typed_dict(self_cls)
                                                        : Instance::of_class_type(self_cls);
  SmallMap<Name, std::vector<Inherited>> collected;
  error::ErrorCollector dropped(s.module(), error::ErrorStyle::Never);
  for (size_t b = 0; b < bases.size(); ++b) {
    const ClassType &base = bases[b];
    for (const Name &name : base_names[b]) {
      if (!shared_by_bases(name) || own_names.contains(name) ||
          !should_check(name.view(), md, false))
        continue;
      std::optional<WithDefiningClass> found =
          get_class_member_with_defining_class(base, name, ctx);
      if (!found) continue;
      // A cached method is a method here too, not a mutable attribute.
      ClassAttribute view =
          as_wrapped_method(s, found->defining_class.cls(), name,
                            as_instance_attribute(s, name, found->field(), self_instance));
      const bool read_only = view_is_read_only(view);
      GetAccess got = resolve_get_class_attr(s, view, name, class_range, dropped, nullptr);
      if (!got.ty || (got.ty->is_any() && got.ty->any_style() == AnyStyle::Error)) continue;
      collected.entry(name).or_insert({}).push_back(
          Inherited{found->value, std::move(*got.ty), &base, read_only});
    }
  }
  for (const auto &[name, entries] : collected) {
    if (entries.size() < 2) continue;
    std::vector<Type> types;
    types.reserve(entries.size());
    for (const Inherited &e : entries) types.push_back(e.ty);
    const Type meet = intersect_types(s, types);
    if (meet.is_never()) {
      std::vector<std::string> details{"Inherited types include:"};
      std::vector<Type> shown;
      shown.reserve(entries.size());
      for (const Inherited &e : entries) shown.push_back(s.solver().for_display(e.ty));
      TypeDisplayContext dc(shown);
      for (size_t i = 0; i < entries.size(); ++i) {
        details.push_back(fmt::format("  `{}` from `{}`", dc.display_string(shown[i]),
                                      entries[i].base->cls().name().view()));
      }
      errors
          .builder(class_range, ErrorKind::InconsistentInheritance,
                   fmt::format("Field `{}` has inconsistent types inherited from multiple base "
                               "classes",
                               name.view()))
          .with_details(std::move(details))
          .emit();
    } else {
      for (const Inherited &e : entries) {
        if (e.read_only || is_callable_or_generic_callable(e.ty)) continue;
        Subset subset(s.solver(), TypeOrder(s.queries()));
        if (subset.is_subset_eq(e.ty, meet).is_ok()) continue;
        const Type got = s.solver().for_display(e.ty);
        const Type want = s.solver().for_display(meet);
        TypeDisplayContext dc({&got, &want});
        errors
            .builder(class_range, ErrorKind::InconsistentInheritance,
                     fmt::format("Field `{}` is declared `{}` in ancestor `{}`, which is not "
                                 "assignable to the type `{}` implied by multiple inheritance",
                                 name.view(), dc.display_string(got), e.base->cls().name().view(),
                                 dc.display_string(want)))
            .emit();
      }
    }
    // The TypedDict item as the class sees it against each base's declaration of it.
    if (!md.typed_dict_metadata) continue;
    const bool *total = md.typed_dict_metadata->fields.get(name);
    std::optional<WithDefiningClass> own =
        get_class_member_with_defining_class(self_cls, name, ctx);
    if (total == nullptr || !own) continue;
    std::optional<TypedDictField> c = as_typed_dict_field_info(own->field(), *total);
    if (!c) continue;
    for (const Inherited &e : entries) {
      std::shared_ptr<const ClassMetadata> bm = ctx.get_metadata_for_class(e.base->cls());
      const bool *base_total =
          bm && bm->typed_dict_metadata ? bm->typed_dict_metadata->fields.get(name) : nullptr;
      if (base_total == nullptr) continue;
      std::optional<TypedDictField> p = as_typed_dict_field_info(*e.field, *base_total);
      if (!p) continue;
      if (std::optional<std::string> problem = typed_dict_item_override_problem(
              name.view(), cls.name().view(), *c, *p, e.base->cls())) {
        errors.builder(class_range, ErrorKind::BadTypedDictKey, std::move(*problem)).emit();
      }
    }
  }
}

// Constructors that do not call the method they replace.
static void check_constructor_calls_super(AnswersSolver &s, SolvingContextQueries &ctx,
                                          const Class &cls, const ClassMetadata &md,
                                          const Name &name, const ClassField &field,
                                          std::span<const ClassType> bases, TextRange range,
                                          error::ErrorCollector &errors) {
  const std::string_view n = name.view();
  auto emit = [&](ErrorKind kind, std::string msg) {
    errors.builder(range, kind, std::move(msg)).emit();
  };
  auto metadata_of = [&](const Class &c) -> const ClassMetadata & {
    std::shared_ptr<const ClassMetadata> m = ctx.get_metadata_for_class(c);
    // The answers live as long as the module's answers (or the scope): keep a reference.
    return m ? *m : recursive_class_metadata();
  };
  const bool constructor = n == "__init__" || n == "__new__" || n == "__init_subclass__";
  const bool method_like =
      field.kind() == K::Property || field.kind() == K::ProxyMethod ||
      (field.kind() == K::Descriptor && field.inner().descriptor_info->is_method) ||
      (field.kind() == K::Method && !field.is_class_var());
  if (constructor && method_like) {
    const FuncMetadata *fm = toplevel_func_metadata(field.ty());
    bool skip =
        (fm != nullptr && (fm->flags.calls_super_method || fm->flags.is_in_type_checking_block)) ||
        cls.module().path().is_interface();
    if (!skip && n != "__init_subclass__") {
      bool abstract =
          (field.kind() == K::Property || field.kind() == K::Method) && field.inner().is_abstract;
      if ((abstract || md.is_protocol()) && fm != nullptr &&
          (fm->flags.body_kind == BodyKind::RaiseNotImplementedError ||
           fm->flags.body_kind == BodyKind::Ellipsis || fm->flags.body_kind == BodyKind::Trivial)) {
        skip = true;
      }
    }
    if (!skip && !bases.empty()) {
      for (const ClassType &b : bases) skip = skip || metadata_of(b.cls()).has_base_any;
    }
    if (!skip) {
      for (const ClassType &b : bases) {
        std::optional<WithDefiningClass> inherited =
            get_class_member_with_defining_class(b, name, ctx);
        if (!inherited || inherited->defining_class.cls() == s.stdlib().object().cls()) {
          continue;
        }
        const ClassField &f = inherited->field();
        bool abstract_inherited =
            (f.kind() == K::Property || f.kind() == K::Method) && f.inner().is_abstract;
        bool needs_no_call =
            has_no_implementation(f) &&
            (abstract_inherited || metadata_of(inherited->defining_class.cls()).is_protocol());
        if (!needs_no_call) {
          emit(ErrorKind::MissingSuperCall,
               fmt::format("Method `{}.{}` does not call the method of the same name in a parent "
                           "class",
                           cls.name().view(), n));
          break;
        }
      }
    }
  }
}

namespace {

// Reports a member whose override does not fit the inherited one: a positional parameter
// renamed (when the signatures otherwise line up) on its own, else the mismatch with its
// details and, for type errors, the signatures' differing lines.
void report_override_mismatch(error::ErrorCollector &errors, TextRange range,
                              const AttrSubsetError &e, const Name &class_name,
                              const Name &base_name, const Name &member) {
  using EK = AttrSubsetError::Kind;
  std::string header = fmt::format("Class member `{}.{}` overrides parent class `{}` in an "
                                   "inconsistent manner",
                                   class_name.view(), member.view(), base_name.view());
  const bool type_error =
      e.kind == EK::Covariant || e.kind == EK::Invariant || e.kind == EK::Contravariant;
  if (type_error && !e.got_is_property && e.subset_error &&
      e.subset_error->kind() == SubsetError::Kind::PosParamName && e.got && e.want &&
      single_signature(*e.got) && single_signature(*e.want) &&
      single_signature(*e.got)->arg_counts().positional ==
          single_signature(*e.want)->arg_counts().positional) {
    errors.builder(range, ErrorKind::BadOverrideParamName, std::move(header))
        .with_detail(fmt::format("Got parameter name `{}`, expected `{}`",
                                 e.subset_error->name1().view(), e.subset_error->name2().view()))
        .emit();
    return;
  }
  ErrorKind kind = ErrorKind::BadOverride;
  if (e.kind == EK::Invariant ||
      (e.kind == EK::Covariant && e.got_is_property && !e.want_is_property) ||
      (e.kind == EK::Contravariant && e.got_is_property != e.want_is_property)) {
    kind = ErrorKind::BadOverrideMutableAttribute;
  }
  std::vector<std::string> details;
  if (std::optional<std::string> detail = e.to_error_msg(class_name.view(), base_name, member)) {
    details.push_back(std::move(*detail));
  }
  if (type_error && e.got && e.want) {
    for (std::string &line : signature_mismatch_lines(*e.got, *e.want, member)) {
      details.push_back(std::move(line));
    }
  }
  errors.builder(range, kind, std::move(header)).with_details(std::move(details)).emit();
}

// Whether the class body annotates the member itself.
bool class_body_annotates(AnswersSolver &s, const Class &cls, const Name &member) {
  const auto &classes = s.bindings().metadata().classes;
  if (cls.index().value >= classes.size()) return false;
  std::optional<binding::NameId> id = s.bindings().names().find(member);
  if (!id) return false;
  const binding::ClassFieldProperties *props = classes[cls.index().value].get(*id);
  return props != nullptr && props->is_annotated;
}

// The two members' types, compared as attributes of the class's own instance (as class
// attributes when both are class variables and one is a method); `own_views` keeps the
// overriding member's two views once made.
void compare_override_types(AnswersSolver &s, const Class &cls, const Name &name,
                            const ClassField &field, const ClassType &base,
                            const WithDefiningClass &inherited, const ClassField &parent,
                            const ClassType &self_cls, const Instance &self_instance,
                            std::optional<ClassAttribute> (&own_views)[2], TextRange range,
                            error::ErrorCollector &errors) {
  if (!explicitly_declared(field) && field.ty().is_none()) return;
  const bool class_view = field.is_class_var() && parent.is_class_var() &&
                          (field.kind() == K::Method || parent.kind() == K::Method);
  ClassField parent_view_field = without_placeholder_returns(parent, s.stdlib());
  auto view_of = [&](const ClassField &f) {
    if (class_view) {
      const Type self_ty = Type::make<TypeKind::SelfType>(self_cls);
      return as_class_attribute_inner(s, name, f, ClassBase::class_def(self_cls), &self_ty);
    }
    return as_instance_attribute(s, name, f, self_instance);
  };
  std::optional<ClassAttribute> inherited_attr =
      filter_overloads_for_override(s, view_of(parent_view_field));
  if (!inherited_attr) return;
  inherited_attr =
      as_wrapped_method(s, inherited.defining_class.cls(), name, std::move(*inherited_attr));
  if (!own_views[class_view])
    own_views[class_view] = as_wrapped_method(s, cls, name, view_of(field));
  auto subset_check = [&](const Type &got, const Type &want) {
    Subset subset(s.solver(), TypeOrder(s.queries()));
    return subset.is_subset_eq(got, want);
  };
  // A nested class assigns a class object: it stands for an inherited value when a read of
  // it gives what the inherited member promises, as a class-body assignment of the class
  // would; being a class statement makes it no class variable the base must declare.
  if (field.kind() == K::NestedClass && parent.kind() != K::NestedClass &&
      (inherited_attr->kind == ClassAttribute::Kind::ReadWrite ||
       inherited_attr->kind == ClassAttribute::Kind::ReadOnly)) {
    if (SubsetResult r = subset_check(field.ty(), inherited_attr->ty); !r.is_ok()) {
      AttrSubsetError e = AttrSubsetError::of(AttrSubsetError::Kind::Covariant);
      e.subset_error = r.error();
      e.got = field.ty();
      e.want = inherited_attr->ty;
      report_override_mismatch(errors, range, e, cls.name(), base.cls().name(), name);
    }
    return;
  }
  std::shared_ptr<const AttrSubsetError> failure =
      is_class_attribute_subset(s, *own_views[class_view], *inherited_attr, true, subset_check);
  if (failure)
    report_override_mismatch(errors, range, *failure, cls.name(), base.cls().name(), name);
}

} // namespace

bool override_base_dictates_any(AnswersSolver &s, const binding::BindingAnnotation &b) {
  using TK = binding::AnnotationTarget::Kind;
  if (!b.func || !b.class_key) return false;
  const binding::BindingUndecoratedFunction &fn = s.bindings().get(*b.func);
  ForceResult<NoneIfRecursive<Class>> cls = s.get_idx(*b.class_key);
  if (!cls->value || fn.def.parameters == nullptr) return false;
  const std::string_view method = s.bindings().names().text(fn.def.name.name);
  const Name name(method);

  // The member as the first ancestor that has it defines it, through an instance of that one.
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(*cls->value);
  if (!mro) return false;
  std::optional<WithDefiningClass> found = get_field_from_ancestors(
      *cls->value, mro->ancestors(), name,
      [&](const ClassType &a, const Name &n) {
        return ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
      },
      ctx);
  if (!found) return false;
  std::optional<ClassAttribute> view = instance_attribute_view(s, found->defining_class, name);
  if (view) view = filter_overloads_for_override(s, std::move(*view));
  if (!view) return false;
  const bool base_bound = view->ty.is(TypeKind::BoundMethod);

  // The overriding slot: a positional-only parameter by its place among the positional ones
  // after the receiver, any other by its name.
  std::optional<size_t> position;
  const std::string_view param = s.bindings().names().text(b.target.name);
  if (b.target.kind == TK::Param) {
    bool has_receiver = method == "__new__";
    if (!has_receiver) {
      has_receiver = true;
      for (Idx<binding::KeyDecorator> k : fn.decorators) {
        std::optional<CalleeKind> callee = callee_kind(s.get_idx(k)->ty);
        if (callee && callee->kind() == CalleeKind::Kind::Class &&
            callee->class_kind().kind() == ClassKind::Kind::StaticMethod) {
          has_receiver = false;
        }
      }
    }
    const py::Parameters &ps = *fn.def.parameters;
    size_t at = 0;
    for (const py::ParameterWithDefault &p : ps.posonlyargs) {
      if (p.parameter.name.view() == param) {
        if (!has_receiver || at != 0) position = at - (has_receiver ? 1 : 0);
        break;
      }
      ++at;
    }
  }
  auto explicit_any = [](const Type &t) {
    return t.is_any() && t.any_style() == AnyStyle::Explicit;
  };
  bool dictated = false;
  toplevel_callable_signatures(view->ty, [&](const Callable &c, const Arc<TParams> *) {
    if (dictated) return;
    if (b.target.kind == TK::Return) {
      const Type *ret = &c.ret;
      const ClassType *co = c.ret.get_if<TypeKind::ClassType>();
      if (fn.def.is_async && co != nullptr &&
          co->cls() == s.stdlib().generic_class(Stdlib::Row::coroutine) &&
          co->targs().args().size() == 3) {
        ret = &co->targs().args()[2];
      }
      dictated = explicit_any(*ret);
      return;
    }
    if (c.params.kind() != Params::Kind::List) return;
    std::span<const Param> items = c.params.param_list().items();
    if (base_bound && !items.empty() &&
        (items.front().kind() == Param::Kind::PosOnly ||
         items.front().kind() == Param::Kind::Pos)) {
      items = items.subspan(1);
    }
    const Param *slot = nullptr;
    size_t at = 0;
    for (const Param &p : items) {
      const Param::Kind k = p.kind();
      if (b.target.kind == TK::ArgsParam && k == Param::Kind::Varargs) slot = &p;
      if (b.target.kind == TK::KwargsParam && k == Param::Kind::Kwargs) slot = &p;
      if (b.target.kind == TK::Param && position &&
          (k == Param::Kind::PosOnly || k == Param::Kind::Pos) && at++ == *position) {
        slot = &p;
      }
      if (b.target.kind == TK::Param && !position &&
          (k == Param::Kind::PosOnly || k == Param::Kind::Pos || k == Param::Kind::KwOnly) &&
          p.name() && p.name()->view() == param) {
        slot = &p;
      }
      if (slot != nullptr) break;
    }
    dictated = slot != nullptr && explicit_any(slot->ty());
  });
  return dictated;
}

void check_consistent_override_for_field(AnswersSolver &s, const Class &cls, const Name &name,
                                         const ClassField &field, std::span<const ClassType> bases,
                                         TextRange range, error::ErrorCollector &errors) {
  SolvingContextQueries ctx(s);
  std::shared_ptr<const ClassMetadata> md_ptr = ctx.get_metadata_for_class(cls);
  const ClassMetadata &md = md_ptr ? *md_ptr : recursive_class_metadata();
  const std::string_view n = name.view();
  auto emit = [&](ErrorKind kind, std::string msg) {
    errors.builder(range, kind, std::move(msg)).emit();
  };
  auto metadata_of = [&](const Class &c) -> const ClassMetadata & {
    std::shared_ptr<const ClassMetadata> m = ctx.get_metadata_for_class(c);
    // The answers live as long as the module's answers (or the scope): keep a reference.
    return m ? *m : recursive_class_metadata();
  };

  check_constructor_calls_super(s, ctx, cls, md, name, field, bases, range, errors);

  const bool marked = marked_as_override(field);
  if (field.inheritance() == FieldInheritance::No && !marked) return;
  if (!should_check(n, md, marked)) return;
  const bool own_typed_dict_item =
      md.typed_dict_metadata && md.typed_dict_metadata->fields.get(name) != nullptr;
  const bool own_named_tuple_element =
      md.named_tuple_metadata && md.named_tuple_metadata->elements.contains(name);

  // The class applied to its own parameters, the receiver of both members' views.
  const Type self_ty = instantiate(cls, ctx);
  const ClassType self_cls =
      self_ty.is(TypeKind::ClassType) ? self_ty.get<TypeKind::ClassType>() : ClassType(cls);
  const Instance self_instance = md.typed_dict_metadata ? Instance::of_typed_dict(self_cls)
                                                        : Instance::of_class_type(self_cls);
  std::optional<ClassAttribute> own_views[2];
  std::vector<ClassType> visit(bases.begin(), bases.end());
  if (visit.empty()) visit.push_back(s.stdlib().object());
  bool some_base_any = false;
  bool parent_found = false;
  bool found_on_object = false;
  bool wants_decorator = false;
  for (const ClassType &base : visit) {
    const ClassMetadata &bm = metadata_of(base.cls());
    some_base_any = some_base_any || bm.has_base_any;
    if (bm.named_tuple_metadata && bm.named_tuple_metadata->elements.contains(name)) {
      emit(ErrorKind::BadOverride, fmt::format("Cannot override named tuple element `{}`", n));
    }
    if (own_named_tuple_element) continue;
    std::optional<WithDefiningClass> inherited =
        get_class_member_with_defining_class(base, name, ctx);
    if (!inherited || inherited->field().is_init_var()) continue;
    // A model whose own primary key field is `id` replaces the `id` Django would add, not a
    // declared one: compare against declarations only.
    if (n == "id" && md.django_model_metadata &&
        md.django_model_metadata->custom_primary_key_field == std::optional<Name>(name)) {
      inherited = declared_member_of(base, name, ctx);
      if (!inherited) continue;
    }
    const ClassField &parent = inherited->field();
    const Class &defining = inherited->defining_class.cls();
    if (n == "__call__" && !marked && !defining.is_protocol()) continue;
    parent_found = true;
    if (defining == s.stdlib().object().cls()) found_on_object = true;
    if (!wants_decorator && !base.cls().is_protocol()) {
      wants_decorator = !((parent.kind() == K::Property || parent.kind() == K::Method) &&
                          parent.inner().is_abstract);
    }
    if (parent.is_final()) {
      emit(ErrorKind::BadOverride, fmt::format("`{}` is declared as final in parent class `{}`", n,
                                               base.cls().name().view()));
      continue;
    }
    if (explicitly_declared(field) && explicitly_declared(parent)) {
      if (parent.is_class_var() && !field.is_class_var()) {
        emit(ErrorKind::BadOverride,
             fmt::format("Instance variable `{}.{}` overrides ClassVar of the same name in parent "
                         "class `{}`",
                         cls.name().view(), n, base.cls().name().view()));
        continue;
      }
      if (field.is_class_var() && !parent.is_class_var()) {
        emit(ErrorKind::BadOverride,
             fmt::format("ClassVar `{}.{}` overrides instance variable of the same name in "
                         "parent class `{}`",
                         cls.name().view(), n, base.cls().name().view()));
        continue;
      }
    }
    // A model's manager over an inherited manager: the manager created in the body is a manager
    // of this model, which an unannotated or plain inherited manager does not promise against.
    if (md.django_model_metadata && manager_base_of(field.ty(), ctx)) {
      if (manager_base_of(parent.ty(), ctx)) {
        if (parent.annotation() == nullptr || !parent.annotation()->ty) continue;
        const ClassType &parent_cls = parent.ty().get<TypeKind::ClassType>();
        if ((parent_cls.has_known_class(KnownClass::DjangoDbModelsManager_BaseManager) ||
             parent_cls.has_known_class(KnownClass::DjangoDbModelsManager_Manager)) &&
            !class_body_annotates(s, cls, name)) {
          continue;
        }
      }
    }
    const bool parent_static =
        (parent.kind() == K::Method && is_staticmethod_type(parent.ty())) ||
        (parent.kind() == K::ClassAttribute &&
         (parent.inner().is_staticmethod || is_staticmethod_type(parent.ty())));
    const bool parent_class = is_classmethod_type(parent.ty());
    if ((parent_static || parent_class) && field.kind() == K::Method &&
        is_ordinary_instance_method_type(field.ty())) {
      emit(ErrorKind::BadOverride,
           fmt::format("Instance method `{}.{}` overrides {} method of the same name in parent "
                       "class `{}`",
                       cls.name().view(), n, parent_static ? "static" : "class",
                       base.cls().name().view()));
      continue;
    }
    if (!bm.typed_dict_metadata && own_typed_dict_item) continue;
    if (bm.typed_dict_metadata) {
      const bool base_item = bm.typed_dict_metadata->fields.get(name) != nullptr;
      if (own_typed_dict_item != base_item) continue;
      if (own_typed_dict_item && base_item) {
        std::optional<TypedDictField> c =
            as_typed_dict_field_info(field, *md.typed_dict_metadata->fields.get(name));
        std::optional<TypedDictField> p =
            as_typed_dict_field_info(parent, *bm.typed_dict_metadata->fields.get(name));
        if (c && p) {
          if (std::optional<std::string> problem =
                  typed_dict_item_override_problem(n, cls.name().view(), *c, *p, base.cls())) {
            emit(ErrorKind::BadTypedDictKey, std::move(*problem));
            continue;
          }
        }
      }
    }
    compare_override_types(s, cls, name, field, base, *inherited, parent, self_cls, self_instance,
                           own_views, range, errors);
  }
  if (!marked && !some_base_any && wants_decorator && !(found_on_object && is_dunder_name(n)) &&
      field.can_have_override_decorator()) {
    emit(ErrorKind::MissingOverrideDecorator,
         fmt::format("Class member `{}.{}` overrides a member in a parent class but is missing an "
                     "`@override` decorator",
                     cls.name().view(), n));
  }
  if (marked && !some_base_any && !parent_found) {
    emit(ErrorKind::BadOverride,
         fmt::format("Class member `{}.{}` is marked as an override, but no parent class has a "
                     "matching attribute",
                     cls.name().view(), n));
  }
}

} // namespace torvane::alt
