/*
 * Builds the signatures a named tuple class or a `NewType` class has without writing them out. For
 * a named tuple, the element names are first resolved to declared fields, and that one ordered
 * list of name, type and default then feeds the members that depend on the elements. `__iter__`
 * and `__new__` are added after a look at which class declares them, since an inherited
 * declaration can take their place. Both entry points hand back a map from member name to
 * synthesized field. The lookups skip synthesized members, so what is built here does not rest on
 * generated answers for the class.
 */
#include "lib/alt/class/named_tuple_members.h"

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/mro.h"
#include "lib/alt/class/targs.h"

namespace torvane {

namespace {

// The function's metadata records `cls` as the owner, so `cls` must be the class that receives the
// member, not the ancestor that inspired it.
Type method(const Class &cls, std::string_view name, std::vector<Param> params, Type ret) {
  return Function(Callable::list(std::move(params), std::move(ret)),
                  FuncMetadata::method(cls, Name(name)))
      .to_type();
}

// The member declared in the class or an ancestor's body, synthesized members ignored.
std::optional<WithDefiningClass> declared_member(const Class &cls, const Name &name,
                                                 SolverQueries &ctx) {
  // The class's own body is asked first, so a redeclaration hides the one in an ancestor.
  if (std::shared_ptr<const ClassField> own =
          ctx.get_non_synthesized_field_from_current_class_only(cls, name)) {
    return WithDefiningClass{std::move(own), ClassType(cls)};
  }
  // Without a method resolution order the ancestor list stays empty and the lookup still runs,
  // over no listed ancestors.
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  ClassMro::Ancestors ancestors;
  if (mro) ancestors = mro->ancestors();
  return get_field_from_ancestors(
      cls, ancestors, name,
      [&](const ClassType &a, const Name &n) {
        return ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
      },
      ctx);
}

// Whether a named tuple element has a default in `__new__`.
bool element_has_default(const ClassField &f) {
  // `y: int = 0` is a class attribute initialized in the class body and so has a default; a class
  // attribute initialized in another way has none.
  switch (f.kind()) {
  case ClassFieldInner::Kind::ClassAttribute:
    return f.inner().initialization.kind() == ClassFieldInitialization::Kind::ClassBody;
  case ClassFieldInner::Kind::InstanceAttribute:
    return false;
  default:
    return true;
  }
}

} // namespace

ClassSynthesizedFields named_tuple_synthesized_fields(const Class &cls, const ClassMetadata &md,
                                                      UnionOf unions, SolverQueries &ctx) {
  // Read without a test, so the caller must pass metadata that has its named tuple part set.
  const NamedTupleMetadata &nt = *md.named_tuple_metadata;
  Type instance = instantiate(cls, ctx);
  // Returning the self type lets `_replace` and `__new__` called on a subclass give the subclass.
  // An instance of another kind is used as it is.
  Type self = instance.is(TypeKind::ClassType)
                  ? Type::make<TypeKind::SelfType>(instance.get<TypeKind::ClassType>())
                  : instance;
  struct Element {
    Name name;
    Type ty;
    bool has_default;
  };
  std::vector<Element> elements;
  // The order of `nt.elements` is kept, as it becomes the positional order in `__new__` and
  // `__match_args__`. An element with no declaration stays in the list as an implicit `Any`
  // without a default, so later elements do not shift.
  for (const Name &n : nt.elements) {
    std::optional<WithDefiningClass> found = declared_member(cls, n, ctx);
    elements.push_back(Element{n, found ? found->field().ty() : Type::any_implicit(),
                               found && element_has_default(found->field())});
  }
  SmallMap<Name, ClassSynthesizedField> fields;
  auto add = [&](std::string_view name, Type ty) {
    fields.insert(Name(name), ClassSynthesizedField::new_(std::move(ty)));
  };
  // Accepts anything, because the constructor's arguments are described by `__new__`.
  add("__init__", method(cls, "__init__",
                         {Param::pos(Name("self"), instance, Required::required()),
                          Param::varargs(Name("args"), Type::any_implicit()),
                          Param::kwargs(Name("kwargs"), Type::any_implicit())},
                         Type::none()));
  // Positional-only, so that an element named `self` can still be passed by keyword.
  std::vector<Param> replace = {Param::pos_only(Name("self"), instance, Required::required())};
  if (nt.has_dynamic_fields) {
    replace.push_back(Param::kwargs(Name("kwargs"), Type::any_implicit()));
  } else {
    for (const Element &e : elements) {
      // Each keyword is optional because `_replace(x=1)` keeps the other elements' values.
      replace.push_back(Param::kw_only(e.name, e.ty, Required::optional()));
    }
  }
  add("_replace", method(cls, "_replace", std::move(replace), self));
  std::vector<Type> names;
  for (const Element &e : elements) {
    // Literal strings, so elements `x` and `y` give a tuple of `Literal["x"]` and `Literal["y"]`,
    // which ties positional patterns to attributes.
    names.push_back(Lit::str(std::string(e.name.view())).to_explicit_type());
  }
  add("__match_args__", Tuple::concrete(std::move(names)).to_type());
  std::vector<Type> element_types;
  for (const Element &e : elements) element_types.push_back(e.ty);
  // An `__iter__` declared by the class or a named tuple it extends is kept; only `tuple`'s
  // own is replaced by one over the elements.
  std::optional<WithDefiningClass> declared_iter = declared_member(cls, Name("__iter__"), ctx);
  if (!declared_iter || declared_iter->defining_class.has_known_class(KnownClass::Builtins_tuple) ||
      declared_iter->defining_class.has_known_class(
          KnownClass::TypeshedTypeCheckerInternals_NamedTupleFallback)) {
    // Elements `int` and `str` give an iterator over `int | str`. The element types are moved out
    // here and must not be read afterwards.
    add("__iter__",
        method(cls, "__iter__", {Param::pos(Name("self"), instance, Required::required())},
               ctx.stdlib().iterator(unions(std::move(element_types))).to_type()));
  }
  std::optional<WithDefiningClass> declared_new = declared_member(cls, Name("__new__"), ctx);
  bool inherited_named_tuple_new = false;
  // A `__new__` in the class's own body does not count as inherited, so the synthesized one is
  // still added. An ancestor's suppresses it just when that ancestor is a named tuple; unavailable
  // metadata counts as not being one.
  if (declared_new && !(declared_new->defining_class.cls() == cls)) {
    std::shared_ptr<const ClassMetadata> dm =
        ctx.get_metadata_for_class(declared_new->defining_class.cls());
    inherited_named_tuple_new = dm && dm->is_named_tuple();
  }
  if (!inherited_named_tuple_new) {
    std::vector<Param> params = {
        Param::pos(Name("_cls"), Type::make<TypeKind::Type>(self), Required::required())};
    if (nt.has_dynamic_fields) {
      params.push_back(Param::varargs(Name("args"), Type::any_implicit()));
      params.push_back(Param::kwargs(Name("kwargs"), Type::any_implicit()));
    } else {
      for (const Element &e : elements) {
        // `x: int` and `y: int = 0` give a required `x` followed by an optional `y`.
        params.push_back(
            Param::pos(e.name, e.ty, e.has_default ? Required::optional() : Required::required()));
      }
    }
    add("__new__", method(cls, "__new__", std::move(params), self));
  }
  return ClassSynthesizedFields(std::move(fields));
}

ClassSynthesizedFields new_type_synthesized_fields(const Class &cls, const ClassMetadata &md,
                                                   SolverQueries &ctx) {
  // Needs at least one base, since `front()` on an empty list is undefined.
  const Class &base = md.bases.front();
  Type base_type = promote_silently(base, ctx);
  // Promoting `tuple` itself would lose its element types. The recorded tuple ancestor keeps them,
  // so a `NewType` over `tuple[int, str]` takes that tuple as its argument; without one the
  // promoted base stays.
  if (base.has_known_class(KnownClass::Builtins_tuple)) {
    std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(cls);
    if (bases && bases->tuple_ancestor) base_type = bases->tuple_ancestor->to_type();
  }
  Type instance = instantiate(cls, ctx);
  SmallMap<Name, ClassSynthesizedField> fields;
  fields.insert(
      Name("__new__"),
      ClassSynthesizedField::new_(method(
          cls, "__new__",
          {Param::pos(Name("cls"), Type::make<TypeKind::Type>(instance), Required::required()),
           Param::pos(Name("_x"), base_type, Required::required())},
          instance)));
  fields.insert(Name("__init__"), ClassSynthesizedField::new_(method(
                                      cls, "__init__",
                                      {Param::pos(Name("self"), instance, Required::required()),
                                       Param::pos(Name("_x"), base_type, Required::required())},
                                      instance)));
  return ClassSynthesizedFields(std::move(fields));
}

} // namespace torvane
