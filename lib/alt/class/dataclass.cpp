/*
 * Works out which members of a class are dataclass fields and builds the types of the methods a
 * dataclass-like class gains from them. `get_dataclass_member` classifies one name, `iter_fields`
 * turns the metadata's field map into an ordered list with keyword-only settings resolved, and the
 * initializer, match arguments, slots and `__replace__` are built from that list. A `KwOnlyMap`
 * from `compute_kw_only_fields_by_class` has to exist before `iter_fields` runs. The field maps
 * themselves come from `get_dataclass_fields` or `get_attrs_fields`, whose orders differ on
 * redeclared names. The remaining helpers read descriptor signatures, recognise attrs markers,
 * fill in comparisons for total ordering and report classes that cannot be dataclasses.
 */
#include "lib/alt/class/dataclass.h"

#include "lib/alt/class/mro.h"
#include "lib/alt/class/targs.h"
#include "types/display.h"
#include "types/type_ops.h"

#include <array>
#include <fmt/format.h>

namespace torvane {

namespace {

// A null annotation counts as carrying no qualifier, so callers can pass `annotation()` unchecked.
bool has_qualifier(const Annotation *a, Qualifier q) {
  return a != nullptr &&
         std::find(a->qualifiers.begin(), a->qualifiers.end(), q) != a->qualifiers.end();
}

bool is_kw_only_sentinel(const Type &t) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  return ct != nullptr && ct->has_known_class(KnownClass::Dataclasses_KW_ONLY);
}

// The result points into `f` and must not outlive it. Null means the member kind records no
// initialization, which callers must test for.
const ClassFieldInitialization *initialization_of(const ClassField &f) {
  switch (f.kind()) {
  case ClassFieldInner::Kind::ClassAttribute:
    return &f.inner().initialization;
  case ClassFieldInner::Kind::Descriptor:
    return f.inner().descriptor_info ? &f.inner().descriptor_info->initialization : nullptr;
  default:
    return nullptr;
  }
}

// The member of class `k` that can be a dataclass field: declared in the class body (not only
// assigned in a method) and annotated.
std::shared_ptr<const ClassField> dataclass_candidate(const Class &k, const Name &name,
                                                      SolverQueries &ctx) {
  // Looks at `k` alone and leaves synthesized members out, so methods generated for a dataclass
  // never come back as its fields.
  std::shared_ptr<const ClassField> own =
      ctx.get_non_synthesized_field_from_current_class_only(k, name);
  if (!own) return nullptr;
  if (own->kind() == ClassFieldInner::Kind::InstanceAttribute) return nullptr;
  if (const ClassFieldInitialization *init = initialization_of(*own)) {
    // A function defined in the body stays out even when it is stored as a class attribute or
    // descriptor.
    if (init->kind() == ClassFieldInitialization::Kind::Method ||
        init->kind() == ClassFieldInitialization::Kind::ClassMethod) {
      return nullptr;
    }
  }
  switch (own->kind()) {
  case ClassFieldInner::Kind::Descriptor:
  case ClassFieldInner::Kind::ClassAttribute: {
    if (own->annotation() != nullptr) return own;
    // An attrs class that does not collect annotations takes its specifier calls.
    std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(k);
    // With `auto_attribs` false, `x = attr.ib()` is a field without any annotation, while `x = 3`
    // is not, because only a specifier call leaves keywords on the initialization. An unset
    // `auto_attribs` does not compare equal to false and so does not open this path.
    const bool specifiers_only =
        md && md->dataclass_metadata &&
        md->dataclass_metadata->kind.kind() == DataclassKind::Kind::Attrs &&
        md->dataclass_metadata->kind.auto_attribs == false;
    const ClassFieldInitialization *init = initialization_of(*own);
    return specifiers_only && init != nullptr &&
                   init->kind() == ClassFieldInitialization::Kind::ClassBody &&
                   init->keywords() != nullptr
               ? own
               : nullptr;
  }
  // Returned although `get_dataclass_member` does not count it as a field: finding it in the class
  // ends the search there, so an ancestor's field of the same name is not picked up instead.
  case ClassFieldInner::Kind::ProxyMethod:
    return own;
  default:
    return nullptr;
  }
}

// A missing MRO reads as no ancestors, which lets callers loop over the result without a null
// check.
ClassMro::Ancestors ancestors_of(const std::shared_ptr<const ClassMro> &mro) {
  if (!mro) return {};
  return mro->ancestors();
}

Type method_type(const Class &cls, std::string_view name, std::vector<Param> params, Type ret) {
  return Function(Callable::list(std::move(params), std::move(ret)),
                  FuncMetadata::method(cls, Name(name)))
      .to_type();
}

// The signatures of a function-like type, in order.
std::vector<Callable> signatures_of(const Type &t) {
  // An overloaded function gives one entry per overload. A type that is not function-like leaves
  // the list empty, and callers treat that as having no usable signature.
  std::vector<Callable> out;
  toplevel_callable_signatures(t,
                               [&](const Callable &c, const Arc<TParams> *) { out.push_back(c); });
  return out;
}

bool is_positional(const Param &p) {
  return p.kind() == Param::Kind::PosOnly || p.kind() == Param::Kind::Pos;
}

// Null when the parameters are not an explicit list. The pointer refers into `c`, so the callable
// has to stay alive while it is used.
const std::vector<Param> *param_list(const Callable &c) {
  if (c.params.kind() != Params::Kind::List) return nullptr;
  return &c.params.param_list().items();
}

} // namespace

// Joins the value types of all overloads, so a `__set__` overloaded for `int` and for `str`
// accepts `int | str`. Overloads whose third parameter is absent or not positional are passed
// over, and if none is left the value is an implicit `Any`.
Type setter_value_type(const Type &setter, Solver &solver, AnswersQueries &answers) {
  std::vector<Type> values;
  // A bound `__set__` still carries its full signature: (descriptor, instance, value).
  toplevel_callable_signatures(setter, [&](const Callable &sig, const Arc<TParams> *) {
    const std::vector<Param> *ps = param_list(sig);
    if (ps == nullptr || ps->size() < 3 || !is_positional((*ps)[2])) return;
    values.push_back((*ps)[2].ty());
  });
  if (values.empty()) return Type::any_implicit();
  if (values.size() == 1) return std::move(values[0]);
  return solver.unions(std::move(values), &answers);
}

// Unlike `setter_value_type`, this reads only the first signature and returns none when that one
// has no positional value parameter. The caller's consistency check is then skipped instead of
// being made against `Any`.
std::optional<Type> descriptor_setter_value_type(const ClassType &descriptor, SolverQueries &ctx) {
  std::optional<Type> set = descriptor_member_type(descriptor, Name("__set__"), ctx);
  if (!set) return std::nullopt;
  std::vector<Callable> sigs = signatures_of(*set);
  if (sigs.empty()) return std::nullopt;
  const std::vector<Param> *ps = param_list(sigs.front());
  if (ps == nullptr || ps->size() < 3 || !is_positional((*ps)[2])) return std::nullopt;
  return (*ps)[2].ty();
}

namespace {

// A class that has no entry in the map answers false, the same as a class whose body has no
// sentinel.
bool kw_only_in(const KwOnlyMap &map, const Class &cls, const Name &name) {
  for (const auto &[c, names] : map) {
    if (c == cls) return names.contains(name);
  }
  return false;
}

// Whether `name` has no default but follows a field with one among the positional `__init__`
// fields of dataclass `cls`.
bool shows_order_problem(const Class &cls, const DataclassMetadata &md, const Name &name,
                         SolverQueries &ctx) {
  // The map is computed afresh for `cls`, since the question is how the fields look from that
  // class and not from the subclass being checked.
  KwOnlyMap kw = compute_kw_only_fields_by_class(cls, ctx);
  bool seen_default = false;
  for (const DataclassFieldEntry &e : iter_fields(cls, md, true, kw, ctx)) {
    if (!e.keywords.init || e.keywords.kw_only.value_or(false)) continue;
    bool has_default = e.keywords.default_ty.has_value();
    // The answer depends only on the fields before `name`. With `a: int = 0` and then `b: int`,
    // `seen_default` is true on reaching `b`, which has no default, so the result is true. A name
    // that is keyword-only or has `init` off is skipped above and ends in false.
    if (e.name == name) return seen_default && !has_default;
    seen_default = seen_default || has_default;
  }
  return false;
}

} // namespace

DataclassMember get_dataclass_member(const Class &cls, const Name &name, SolverQueries &ctx) {
  DataclassMember out;
  std::optional<WithDefiningClass> found;
  // The class's own declaration wins over inherited ones. If the class only assigns `x = 3`
  // without an annotation, that member is normally no candidate, and the annotated `x` of an
  // ancestor supplies the type and the default.
  if (std::shared_ptr<const ClassField> own = dataclass_candidate(cls, name, ctx)) {
    found = WithDefiningClass{std::move(own), ClassType(cls)};
  } else {
    std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
    found = get_field_from_ancestors(
        cls, ancestors_of(mro), name,
        [&](const ClassType &a, const Name &n) { return dataclass_candidate(a.cls(), n, ctx); },
        ctx);
  }
  if (!found) return out;
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
  // In pydantic models other than pydantic dataclasses, a name with a leading underscore is a
  // private attribute and not a field, even when annotated.
  if (md && md->pydantic_model_kind && *md->pydantic_model_kind != PydanticModelKind::DataClass &&
      name.view().starts_with("_")) {
    return out;
  }
  const ClassField &f = found->field();
  // `member` stays empty on this path, as on the early returns around it. Only the `Field` and
  // `InitVar` kinds carry a member, so callers must test `kind` before dereferencing it.
  if (f.kind() == ClassFieldInner::Kind::ClassAttribute && is_kw_only_sentinel(f.ty())) {
    out.kind = DataclassMember::Kind::KwOnly;
    return out;
  }
  switch (f.kind()) {
  case ClassFieldInner::Kind::Method:
  case ClassFieldInner::Kind::ProxyMethod:
  case ClassFieldInner::Kind::InstanceAttribute:
  case ClassFieldInner::Kind::Property:
  case ClassFieldInner::Kind::NestedClass:
    return out;
  case ClassFieldInner::Kind::ClassAttribute:
    if (f.inner().initialization.kind() == ClassFieldInitialization::Kind::ClassMethod ||
        f.inner().is_classvar) {
      return out;
    }
    break;
  case ClassFieldInner::Kind::Descriptor:
    // For a descriptor the class-variable mark is read from the annotation's qualifiers, where a
    // plain attribute above uses its `is_classvar` flag.
    if (has_qualifier(f.annotation(), Qualifier::ClassVar)) return out;
    break;
  }
  const ClassFieldInitialization *init = initialization_of(f);
  // A specifier call brings its own options, which may or may not include a default. Any other
  // body value is itself the default. Its type is stored as an implicit `Any`, because the code
  // here only asks whether `default_ty` is set.
  if (init != nullptr && init->kind() == ClassFieldInitialization::Kind::ClassBody) {
    if (const DataclassFieldKeywords *kws = init->keywords()) {
      out.keywords = *kws;
    } else {
      out.keywords.default_ty = Type::any_implicit();
    }
  }
  if (out.keywords.init_by_alias) {
    // An alias alone does not let the field be passed by its own name.
  } else {
    out.keywords.init_by_name = true;
  }
  // An `InitVar` is an initializer parameter that is not stored on the instance. It keeps a
  // separate kind so that `iter_fields` can leave it out on request.
  out.kind = has_qualifier(f.annotation(), Qualifier::InitVar) ? DataclassMember::Kind::InitVar
                                                               : DataclassMember::Kind::Field;
  out.member = std::move(found);
  return out;
}

// Lists, for `cls` and each of its ancestors, the annotated names that follow a `KW_ONLY`
// sentinel. For a body with `a: int`, `_: KW_ONLY`, `b: int` the entry holds only `b`. This relies
// on `get_class_field_names` giving declaration order.
KwOnlyMap compute_kw_only_fields_by_class(const Class &cls, SolverQueries &ctx) {
  KwOnlyMap out;
  auto one = [&](const Class &k) {
    SmallSet<Name> names;
    // Local to one class, so a sentinel in a base does not make the fields of a subclass
    // keyword-only.
    bool after_sentinel = false;
    for (const Name &n : ctx.get_class_field_names(k)) {
      std::shared_ptr<const ClassField> f =
          ctx.get_non_synthesized_field_from_current_class_only(k, n);
      if (!f || f->annotation() == nullptr) continue;
      if (is_kw_only_sentinel(f->ty())) {
        after_sentinel = true;
      } else if (after_sentinel) {
        names.insert(n);
      }
    }
    // Classes without a sentinel get an entry too, with an empty set.
    out.emplace_back(k, std::move(names));
  };
  one(cls);
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  for (const ClassType &a : ancestors_of(mro)) {
    if (a.cls() == cls) continue;
    one(a.cls());
  }
  return out;
}

std::vector<DataclassFieldEntry> iter_fields(const Class &cls, const DataclassMetadata &md,
                                             bool include_initvar, const KwOnlyMap &kw_only,
                                             SolverQueries &ctx) {
  // Two lists keep the result in parameter order: positional fields first, then keyword-only ones,
  // each in the order of `md.fields`. Fields `a`, `b` (keyword-only), `c` come out as `a`, `c`,
  // `b`.
  std::vector<DataclassFieldEntry> positional;
  std::vector<DataclassFieldEntry> keyword;
  for (const auto &[name, declaring] : md.fields) {
    // The lookup starts from `cls`, while `declaring` is the class that the field map names for
    // the field. The first gives the member as `cls` sees it, the second decides whose
    // keyword-only setting applies.
    DataclassMember m = get_dataclass_member(cls, name, ctx);
    // This skip also guarantees that `m.member` is set when it is dereferenced below.
    if (m.kind == DataclassMember::Kind::KwOnly || m.kind == DataclassMember::Kind::NotAField) {
      continue;
    }
    bool initvar = m.kind == DataclassMember::Kind::InitVar;
    if (initvar && !include_initvar) continue;
    DataclassFieldKeywords kws = std::move(m.keywords);
    // The class-wide alias generator is asked only when the field has no alias of its own. An
    // empty answer leaves the field without one.
    if (!kws.init_by_alias && md.init_defaults.alias_generator) {
      if (std::optional<std::string> alias =
              ctx.pydantic_alias(*md.init_defaults.alias_generator, name.view())) {
        kws.init_by_alias = Name(*alias);
        kws.init_by_name = kws.init_by_name || md.init_defaults.init_by_name;
      }
    }
    // An option written on the field wins, even an explicit `False`. Next comes a sentinel in the
    // declaring class, then that class's own `kw_only` setting. So fields inherited from a
    // `kw_only=True` base stay keyword-only in a subclass without the setting, and the subclass's
    // new fields stay positional.
    if (!kws.kw_only) {
      if (kw_only_in(kw_only, declaring, name)) {
        kws.kw_only = true;
      } else if (declaring == cls) {
        kws.kw_only = md.kws.kw_only;
      } else {
        std::shared_ptr<const ClassMetadata> dm = ctx.get_metadata_for_class(declaring);
        kws.kw_only = dm && dm->dataclass_metadata && dm->dataclass_metadata->kws.kw_only;
      }
    }
    DataclassFieldEntry e{name, m.member->value, std::move(kws), initvar};
    (e.keywords.kw_only.value_or(false) ? keyword : positional).push_back(std::move(e));
  }
  for (DataclassFieldEntry &e : keyword) positional.push_back(std::move(e));
  return positional;
}

SmallMap<Name, Class>
get_dataclass_fields(const Class &cls,
                     std::span<const std::pair<Class, std::shared_ptr<const ClassMetadata>>> bases,
                     std::span<const Name> own_fields) {
  SmallMap<Name, Class> out;
  // Bases are walked from last to first and the class's own names come at the end, so for `class
  // C(A, B)` the fields of `B` go in before those of `A`. Bases that are not dataclass-like
  // contribute nothing.
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    if (!it->second || !it->second->dataclass_metadata) continue;
    for (const auto &[name, declaring] : it->second->dataclass_metadata->fields) {
      out.insert(name, declaring);
    }
  }
  for (const Name &n : own_fields) out.insert(n, cls);
  return out;
}

SmallMap<Name, Class>
get_attrs_fields(const Class &cls,
                 std::span<const std::pair<Class, std::shared_ptr<const ClassMetadata>>> bases,
                 std::span<const Name> own_fields, SolverQueries &ctx) {
  // A plain list is used because a field's position can change here: a redeclared field moves to
  // the end. With inherited `x`, `y` and an own `x`, the result is `y`, `x`.
  std::vector<std::pair<Name, Class>> order;
  auto find = [&](const Name &n) {
    return std::find_if(order.begin(), order.end(), [&](const auto &e) { return e.first == n; });
  };
  const Class object = ctx.stdlib().object().cls();
  for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
    if (!it->second || !it->second->dataclass_metadata) continue;
    for (const auto &[name, declaring] : it->second->dataclass_metadata->fields) {
      auto at = find(name);
      if (at == order.end()) {
        order.emplace_back(name, declaring);
        continue;
      }
      // Two bases that got the field from the same class agree on it, so its first place stands. A
      // field recorded as declared by `object` never displaces another one.
      if (at->second == declaring || declaring == object) continue;
      // The earlier declarer keeps its place when the new one is its own ancestor.
      const Class earlier = at->second;
      // If the class recorded so far derives from the new declarer, its version is the more
      // specific one and must survive. Otherwise the new declarer takes over and the field moves
      // to the end.
      bool ancestor = false;
      for (const ClassType &a : ancestors_of(ctx.get_mro_for_class(earlier))) {
        ancestor = ancestor || a.cls() == declaring;
      }
      if (ancestor) continue;
      order.erase(at);
      order.emplace_back(name, declaring);
    }
  }
  for (const Name &n : own_fields) {
    if (auto at = find(n); at != order.end()) order.erase(at);
    order.emplace_back(n, cls);
  }
  SmallMap<Name, Class> out;
  for (auto &[n, c] : order) out.insert(std::move(n), std::move(c));
  return out;
}

// Gives the attrs parameter name for a field, and whether another field already has that name.
// None means that the field's name is used as it is, which is also the answer for dataclasses of
// other kinds.
std::optional<std::pair<Name, bool>> attrs_init_param_name(const Class &cls, const Name &field,
                                                           const DataclassMetadata &md,
                                                           SolverQueries &ctx) {
  (void)ctx;
  if (md.kind.kind() != DataclassKind::Kind::Attrs) return std::nullopt;
  std::string name(field.view());
  // Mangling has to come before stripping. For `__x` declared in class `_Foo`, the class name
  // loses its underscore, the attribute becomes `_Foo__x`, and the parameter is `Foo__x`.
  if (is_private_name(name)) {
    // Python mangles a private name with the name of the class that declares it.
    const Class *declaring = md.fields.get(field);
    std::string_view cn = (declaring != nullptr ? *declaring : cls).name().view();
    size_t first = cn.find_first_not_of('_');
    // A class name made only of underscores causes no mangling in Python, so `__x` is then simply
    // stripped to `x`.
    if (first != std::string_view::npos) {
      name = fmt::format("_{}{}", cn.substr(first), name);
    }
  }
  size_t first = name.find_first_not_of('_');
  // Nothing to strip, or nothing left after stripping: `x` and `_` both keep their names, since a
  // parameter cannot have an empty one.
  if (first == 0 || first == std::string::npos) return std::nullopt;
  Name stripped(std::string_view(name).substr(first));
  const bool collides = md.fields.contains_key(stripped);
  return std::pair(std::move(stripped), collides);
}

void validate_attrs_eq_order_cmp(const TypeMap &keywords, TextRange range,
                                 error::ErrorCollector &errors) {
  // Passing `None` counts as leaving the option out, so `cmp=None, eq=True` is not a mix.
  auto given = [&](std::string_view k) {
    const Type *t = keywords.get(k);
    return t != nullptr && !t->is_none();
  };
  if (given("cmp") && (given("eq") || given("order"))) {
    errors.add(range, ErrorKind::BadClassDefinition, "Cannot mix `cmp` with `eq` or `order`");
  }
  const Type *eq = keywords.get("eq");
  const Type *order = keywords.get("order");
  // Reported only when both keywords are written and both are known booleans. A value that cannot
  // be read as a definite boolean passes.
  if (eq != nullptr && order != nullptr && as_bool(*eq) == std::optional<bool>(false) &&
      as_bool(*order) == std::optional<bool>(true)) {
    errors.add(range, ErrorKind::BadClassDefinition, "`order` cannot be True when `eq` is False");
  }
}

// The sentinel can appear as an instance of its class or as an enum member literal, so both forms
// are tested, for the `attr` and the `attrs` spelling.
bool is_attrs_nothing(const Type &t) {
  auto sentinel = [](const ClassType &c) {
    return c.has_known_class(KnownClass::Attr_Nothing) ||
           c.has_known_class(KnownClass::Attrs_Nothing);
  };
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) return sentinel(*ct);
  if (const Literal *l = t.get_if<TypeKind::Literal>(); l != nullptr && l->value.is_enum()) {
    return sentinel(l->value.as_enum().cls);
  }
  return false;
}

// Matches by function name and defining module together, so a user's own function called `frozen`
// is not taken for the attrs one.
bool is_attrs_setters_frozen(const Type &t) {
  const FuncMetadata *md = toplevel_func_metadata(t);
  if (md == nullptr || md->kind.function_name().view() != "frozen") return false;
  std::string_view m = md->kind.module_name().as_str();
  return m == "attrs.setters" || m == "attr.setters";
}

// An `on_setattr` value may be one hook or a collection of hooks, so the search goes into list
// elements, tuple items and union members, and one match is enough. A list mixing `frozen` with
// another hook can have a union as its element type, which the list case unwraps and the union
// case then searches.
bool attrs_type_is_frozen_setter(const Type &t) {
  if (is_attrs_setters_frozen(t)) return true;
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
    return ct->has_known_class(KnownClass::Builtins_list) && ct->targs().size() > 0 &&
           attrs_type_is_frozen_setter(ct->targs().args().front());
  }
  if (const Tuple *tu = t.get_if<TypeKind::Tuple>()) {
    for (const Type &e : tu->all()) {
      if (attrs_type_is_frozen_setter(e)) return true;
    }
    return false;
  }
  if (const Union *u = t.get_if<TypeKind::Union>()) {
    for (const Type &m : u->members) {
      if (attrs_type_is_frozen_setter(m)) return true;
    }
  }
  return false;
}

std::optional<Type> descriptor_member_type(const ClassType &descriptor, const Name &name,
                                           SolverQueries &ctx) {
  std::optional<WithDefiningClass> found =
      get_class_member_with_defining_class(descriptor, name, ctx);
  if (!found) return std::nullopt;
  Type ty = found->field().ty();
  // Puts the descriptor's type arguments into the member's type: on `D[int]`, a `__set__` declared
  // to take `T` reads as taking `int`. The substitution changes the local `ty` only.
  if (!descriptor.targs().empty()) descriptor.targs().substitution().substitute_into_mut(ty);
  return ty;
}

std::optional<Type> descriptor_instance_get_return_type(const Class &cls,
                                                        const ClassType &descriptor, UnionOf unions,
                                                        SolverQueries &ctx) {
  std::optional<Type> get = descriptor_member_type(descriptor, Name("__get__"), ctx);
  if (!get) return std::nullopt;
  Type instance = instantiate(cls, ctx);
  std::vector<Callable> sigs = signatures_of(*get);
  std::vector<Type> kept;
  // Parameter 0 is the descriptor itself and parameter 1 the instance it is read through. Given
  // one overload for `None` and one for `object`, only the second accepts an instance of `cls`, so
  // only its return type is kept.
  for (const Callable &c : sigs) {
    const std::vector<Param> *ps = param_list(c);
    if (ps == nullptr || ps->size() < 2 || !is_positional((*ps)[1])) continue;
    if (ctx.is_subset_eq(instance, (*ps)[1].ty())) kept.push_back(c.ret);
  }
  if (!kept.empty()) return unions(std::move(kept));
  if (sigs.empty()) return std::nullopt;
  // When no overload accepts the instance, the first signature's return type stands in. None is
  // therefore returned only if `__get__` is absent or has no signature.
  return sigs.front().ret;
}

Param dataclass_field_as_param(const ClassField &field, const Name &name, bool has_default,
                               bool kw_only, bool use_field_type,
                               const std::optional<Type> &override, SolverQueries &ctx) {
  // Stays `Any` when there is neither an override nor `use_field_type`, so a non-strict field
  // takes an argument of any type. An override wins even if `use_field_type` is set.
  Type ty = Type::any_explicit();
  if (override) {
    ty = *override;
  } else if (use_field_type) {
    ty = field.ty();
    // A data descriptor takes the argument through `__set__`: the parameter is what any of its
    // signatures accepts as the value, as for a write of the attribute.
    if (field.kind() == ClassFieldInner::Kind::Descriptor && field.inner().descriptor_info &&
        field.inner().descriptor_info->setter) {
      if (std::optional<Type> set =
              descriptor_member_type(field.inner().descriptor_info->cls, Name("__set__"), ctx)) {
        ty = setter_value_type(*set, ctx.solver(), ctx.answers());
      }
    }
  }
  Required req = has_default ? Required::optional() : Required::required();
  return kw_only ? Param::kw_only(name, std::move(ty), req) : Param::pos(name, std::move(ty), req);
}

Type get_dataclass_init(const Class &cls, const DataclassMetadata &md, bool strict,
                        const KwOnlyMap &kw_only, DeclaredRange declared_range, SolverQueries &ctx,
                        error::ErrorCollector &errors, const DataclassInitOptions &options) {
  std::vector<Param> params;
  // A field that is itself called `self` would clash with the receiver, so the receiver is
  // renamed, as Python's own dataclasses do.
  params.push_back(
      Param::pos(md.fields.contains_key(Name("self")) ? Name("__dataclass_self__") : Name("self"),
                 instantiate(cls, ctx), Required::required()));
  std::shared_ptr<const ClassMetadata> own_md = ctx.get_metadata_for_class(cls);
  const bool pydantic = own_md && own_md->pydantic_model_kind.has_value();
  bool seen_default = false;
  for (const DataclassFieldEntry &e : iter_fields(cls, md, true, kw_only, ctx)) {
    // For pydantic classes `init=False` does not remove the parameter.
    if (!pydantic && !e.keywords.init) continue;
    // A field that accepts both its name and its alias yields two parameters. The caller passes
    // one of them, so neither can be required.
    const bool has_default = e.keywords.default_ty.has_value() || options.all_optional ||
                             (e.keywords.init_by_name && e.keywords.init_by_alias.has_value());
    const bool field_strict = e.keywords.strict.value_or(strict);
    const bool kw = e.keywords.kw_only.value_or(false);
    // Keyword-only parameters may come in any order, so they neither trigger the default-order
    // report nor count towards it.
    if (!kw) {
      if (seen_default && !has_default) {
        std::optional<TextRange> at = declared_range(e.name);
        bool silent = false;
        if (!at) {
          // An inherited field: reported once, by the ancestor that shows the problem first.
          std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
          // Each dataclass ancestor is asked whether it already shows the problem alone. If `A`
          // has `x: int = 0` and `B` has `y: int`, neither does, but `class C(B, A)` collects `x`
          // before `y`; the report is then made at the name of `C`.
          for (const ClassType &a : ancestors_of(mro)) {
            std::shared_ptr<const ClassMetadata> am = ctx.get_metadata_for_class(a.cls());
            if (!am || !am->dataclass_metadata) continue;
            if (shows_order_problem(a.cls(), *am->dataclass_metadata, e.name, ctx)) {
              silent = true;
              break;
            }
          }
        }
        if (!silent) {
          errors.add(at.value_or(cls.qname().range()), ErrorKind::BadClassDefinition,
                     fmt::format("Dataclass field `{}` without a default may not follow dataclass "
                                 "field with a default",
                                 e.name.view()));
        }
      }
      seen_default = seen_default || has_default;
    }
    std::optional<Type> override;
    // The order of these cases matters. A before-validator or custom schema can take any input, so
    // it overrides everything else. In the next case a strict field without a converter leaves
    // `override` empty and falls back to its declared type. Only non-strict fields reach the table
    // of lax conversions.
    if (md.pydantic_before_validator_fields.contains(e.name) ||
        e.keywords.pydantic_has_custom_schema) {
      override = Type::any_explicit();
    } else if (field_strict || e.keywords.converter_param) {
      override = e.keywords.converter_param;
    } else if (options.converters != nullptr) {
      if (const Type *lax = options.converters->map.get(e.field->ty())) override = *lax;
    }
    // Every field parameter goes through here so that the optional transform sees its final type.
    // The receiver and the trailing keyword parameter are pushed directly and are not transformed.
    auto finish = [&](Param p) {
      if (options.transform != nullptr) p.ty_mut() = (*options.transform)(p.ty());
      params.push_back(std::move(p));
    };
    if (e.keywords.init_by_name) {
      Name pname = e.name;
      if (std::optional<std::pair<Name, bool>> r = attrs_init_param_name(cls, e.name, md, ctx)) {
        // On a collision the parameter keeps the field's unstripped name, so the signature has no
        // duplicate. The report is made only for a field declared in this class, not for an
        // inherited one.
        if (!r->second) {
          pname = std::move(r->first);
        } else if (std::optional<TextRange> at = declared_range(e.name)) {
          errors.add(
              *at, ErrorKind::BadClassDefinition,
              fmt::format("Field `{}` collides with `{}` after stripping leading underscores",
                          e.name.view(), r->first.view()));
        }
      }
      finish(
          dataclass_field_as_param(*e.field, pname, has_default, kw, field_strict, override, ctx));
    }
    // Not an alternative to the block above: a field that accepts both spellings adds a second
    // parameter under its alias.
    if (e.keywords.init_by_alias) {
      finish(dataclass_field_as_param(*e.field, *e.keywords.init_by_alias, has_default, kw,
                                      field_strict, override, ctx));
    }
  }
  if (md.kws.extra) params.push_back(Param::kwargs(std::nullopt, Type::any_implicit()));
  return method_type(cls, "__init__", std::move(params), Type::none());
}

ClassSynthesizedFields dataclass_synthesized_fields(const Class &cls, const DataclassMetadata &md,
                                                    std::span<const Name> own_annotated,
                                                    DeclaredRange declared_range, UnionOf unions,
                                                    SolverQueries &ctx,
                                                    error::ErrorCollector &errors,
                                                    const Type *init) {
  const KwOnlyMap kw_only = compute_kw_only_fields_by_class(cls, ctx);
  const Stdlib &stdlib = ctx.stdlib();
  const TextRange class_range = cls.qname().range();

  // Field checks.
  bool seen_sentinel = false;
  // The sentinel may appear once per class body. The first is accepted and each later one is
  // reported. Only the class's own names are checked, so a sentinel in a base does not count.
  for (const Name &n : own_annotated) {
    if (get_dataclass_member(cls, n, ctx).kind != DataclassMember::Kind::KwOnly) continue;
    if (seen_sentinel) {
      errors.add(declared_range(n).value_or(class_range), ErrorKind::BadClassDefinition,
                 fmt::format("`{}` is KW_ONLY, but KW_ONLY has already been specified", n.view()));
    }
    seen_sentinel = true;
  }
  for (const auto &[name, declaring] : md.fields) {
    DataclassMember m = get_dataclass_member(cls, name, ctx);
    if (m.kind != DataclassMember::Kind::Field) continue;
    const ClassField &f = m.member->field();
    if (f.kind() != ClassFieldInner::Kind::Descriptor || !f.inner().descriptor_info) continue;
    const Descriptor &d = *f.inner().descriptor_info;
    if (d.initialization.kind() != ClassFieldInitialization::Kind::ClassBody) continue;
    const DataclassFieldKeywords *field_kws = d.initialization.keywords();
    const std::string_view dname = d.cls.cls().name().view();
    // A non-data descriptor as a default is fine: `__init__` stores its argument on the
    // instance past it. A data descriptor takes the argument through `__set__`, so what its
    // `__get__` gives back must be what `__set__` accepts.
    if (d.setter && field_kws == nullptr) {
      std::optional<Type> get = descriptor_instance_get_return_type(cls, d.cls, unions, ctx);
      std::optional<Type> set = descriptor_setter_value_type(d.cls, ctx);
      // With `__get__` returning `int` and `__set__` accepting `str`, the descriptor's own value
      // could not serve as the default, so it is reported. If either side cannot be determined
      // there is no report.
      if (get && set && !ctx.is_subset_eq(*get, *set)) {
        errors
            .builder(d.range, ErrorKind::BadDataclassDescriptor,
                     fmt::format("Cannot set field `{}` to data descriptor `{}` with inconsistent "
                                 "types",
                                 name.view(), dname))
            .with_detail(
                fmt::format("Return type `{}` of `{}.__get__` is not assignable to value type "
                            "`{}` of `{}.__set__`",
                            display_string(*get), dname, display_string(*set), dname))
            .emit();
      }
    }
  }

  SmallMap<Name, ClassSynthesizedField> out;
  auto add = [&](std::string_view name, Type ty) {
    out.insert(Name(name), ClassSynthesizedField::new_(std::move(ty)));
  };
  const Type instance = instantiate(cls, ctx);
  const Type bool_ty = stdlib.plain_type(Stdlib::Row::bool_);

  // An initializer supplied by the caller is used as given. The field-order and name-collision
  // reports of `get_dataclass_init` are then not made here.
  if (md.kws.init && init != nullptr) {
    add("__init__", *init);
  } else if (md.kws.init) {
    add("__init__",
        get_dataclass_init(cls, md, md.kws.strict, kw_only, declared_range, ctx, errors));
  } else if (md.kind.kind() == DataclassKind::Kind::Attrs) {
    // attrs keeps the initializer it would have written under another name.
    add("__attrs_init__",
        get_dataclass_init(cls, md, md.kws.strict, kw_only, declared_range, ctx, errors));
  }
  out.insert(Name("__dataclass_fields__"),
             ClassSynthesizedField::new_classvar(
                 stdlib.dict(stdlib.plain_type(Stdlib::Row::str), Type::any_implicit()).to_type()));
  // `==` and `!=` accept any object, as on `object` itself, while the four ordering methods accept
  // only an instance of this class.
  if (md.kws.order && !md.is_inherited) {
    for (std::string_view op : {"__lt__", "__le__", "__eq__", "__ne__", "__gt__", "__ge__"}) {
      const bool equality = op == "__eq__" || op == "__ne__";
      add(op, method_type(cls, op,
                          {Param::pos(Name("self"), instance, Required::required()),
                           Param::pos(Name("other"),
                                      equality ? stdlib.plain_type(Stdlib::Row::object) : instance,
                                      Required::required())},
                          bool_ty));
    }
  }
  if (md.kws.match_args) {
    std::vector<Type> names;
    if (!md.kws.kw_only) {
      for (const DataclassFieldEntry &e : iter_fields(cls, md, true, kw_only, ctx)) {
        // Class patterns match positionally, so only positional `__init__` fields are named.
        // Fields `a`, `b` with `init=False` and a keyword-only `c` give `("a",)`.
        if (e.keywords.init && !e.keywords.kw_only.value_or(false)) {
          names.push_back(Lit::str(std::string(e.name.view())).to_explicit_type());
        }
      }
    }
    add("__match_args__", Tuple::concrete(std::move(names)).to_type());
  }
  if (md.kws.slots) {
    if (ctx.get_non_synthesized_field_from_current_class_only(cls, Name("__slots__"))) {
      errors.add(class_range, ErrorKind::BadClassDefinition,
                 "Cannot specify both `slots=True` and `__slots__`");
    } else {
      std::vector<Type> names;
      // Passes false to leave out init-only variables, which have no storage on the instance and
      // so need no slot.
      for (const DataclassFieldEntry &e : iter_fields(cls, md, false, kw_only, ctx)) {
        names.push_back(Lit::str(std::string(e.name.view())).to_explicit_type());
      }
      add("__slots__", Tuple::concrete(std::move(names)).to_type());
    }
  }
  if (md.kws.frozen) {
    bool frozen_ancestor = false;
    std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
    for (const ClassType &a : ancestors_of(mro)) {
      std::shared_ptr<const ClassMetadata> am = ctx.get_metadata_for_class(a.cls());
      frozen_ancestor =
          frozen_ancestor || (am && am->dataclass_metadata && am->dataclass_metadata->kws.frozen);
    }
    if (!frozen_ancestor) {
      for (std::string_view n : {"__setattr__", "__delattr__"}) {
        if (ctx.get_non_synthesized_field_from_current_class_only(cls, Name(n))) {
          errors.add(declared_range(Name(n)).value_or(class_range), ErrorKind::BadClassDefinition,
                     fmt::format("Cannot override `{}` in a frozen dataclass", n));
        }
      }
    }
    const Type str_ty = stdlib.plain_type(Stdlib::Row::str);
    add("__setattr__",
        method_type(cls, "__setattr__",
                    {Param::pos_only(Name("self"), instance, Required::required()),
                     Param::pos_only(Name("name"), str_ty, Required::required()),
                     Param::pos_only(Name("value"), Type::any_implicit(), Required::required())},
                    Type::none()));
    add("__delattr__", method_type(cls, "__delattr__",
                                   {Param::pos_only(Name("self"), instance, Required::required()),
                                    Param::pos_only(Name("name"), str_ty, Required::required())},
                                   Type::none()));
  }
  // `None_` adds no entry, so whatever `__hash__` the class already has remains visible. `Method`
  // adds a hash function, and `Member` adds a `__hash__` that is `None`.
  enum class Hash { None_, Method, Member };
  Hash hash = Hash::None_;
  std::optional<bool> attrs_hash =
      md.kind.kind() == DataclassKind::Kind::Attrs ? md.kind.hash : std::nullopt;
  // An explicit attrs `hash` setting decides alone, then `unsafe_hash`, then `eq`. With `eq` on
  // and nothing else set, a frozen class gets `Method` and a mutable one gets `Member`.
  if (attrs_hash) {
    hash = *attrs_hash ? Hash::Method : Hash::None_;
  } else if (md.kws.unsafe_hash) {
    hash = Hash::Method;
  } else if (md.kws.eq) {
    hash = md.kws.frozen ? Hash::Method : Hash::Member;
  }
  if (hash == Hash::Method) {
    add("__hash__",
        method_type(cls, "__hash__", {Param::pos(Name("self"), instance, Required::required())},
                    stdlib.plain_type(Stdlib::Row::int_)));
  } else if (hash == Hash::Member) {
    // Python marks a class as unhashable by setting `__hash__` to `None`, so the member's type is
    // `None` and not a method.
    add("__hash__", Type::none());
  }
  // All parameters after the receiver are keyword-only, so the rule about defaults coming last
  // does not arise here.
  std::vector<Param> replace = {Param::pos_only(Name("self"), instance, Required::required())};
  for (const DataclassFieldEntry &e : iter_fields(cls, md, true, kw_only, ctx)) {
    if (!e.keywords.init) continue;
    const bool field_strict = e.keywords.strict.value_or(md.kws.strict);
    // A stored field can be left out because its current value is copied from the instance. An
    // `InitVar` was not stored, so without a default it must be passed again.
    const bool has_default = !(e.is_initvar && !e.keywords.default_ty);
    if (e.keywords.init_by_name) {
      Name pname = e.name;
      // A colliding name silently keeps its underscores here, since the report belongs to
      // `get_dataclass_init`.
      if (std::optional<std::pair<Name, bool>> r = attrs_init_param_name(cls, e.name, md, ctx);
          r && !r->second) {
        pname = std::move(r->first);
      }
      replace.push_back(dataclass_field_as_param(*e.field, pname, has_default, true, field_strict,
                                                 e.keywords.converter_param, ctx));
    }
    if (e.keywords.init_by_alias) {
      replace.push_back(dataclass_field_as_param(*e.field, *e.keywords.init_by_alias, has_default,
                                                 true, field_strict, e.keywords.converter_param,
                                                 ctx));
    }
  }
  if (md.kws.extra) replace.push_back(Param::kwargs(std::nullopt, Type::any_implicit()));
  add("__replace__", method_type(cls, "__replace__", std::move(replace), instance));
  return ClassSynthesizedFields(std::move(out));
}

ClassSynthesizedFields total_ordering_synthesized_fields(const Class &cls, TextRange location,
                                                         SolverQueries &ctx,
                                                         error::ErrorCollector &errors) {
  constexpr std::string_view kOrder[] = {"__lt__", "__le__", "__gt__", "__ge__"};
  // Lists the other three comparisons in order of preference as a source for the missing one,
  // starting with the mirrored operator, whose operands are merely swapped.
  auto donors = [](std::string_view m) -> std::array<std::string_view, 3> {
    if (m == "__lt__") return {"__gt__", "__le__", "__ge__"};
    if (m == "__gt__") return {"__lt__", "__ge__", "__le__"};
    if (m == "__le__") return {"__ge__", "__lt__", "__gt__"};
    return {"__le__", "__gt__", "__lt__"};
  };
  // A comparison counts when a class other than `object` defines it (own synthesized ones aside).
  auto defined = [&](std::string_view m) -> std::optional<Type> {
    std::optional<WithDefiningClass> found =
        get_class_member_ignoring_own_synthesized(cls, Name(m), ctx);
    // `object` declares the comparison methods itself, so without this test every class would seem
    // to define all of them.
    if (!found || found->defining_class.cls() == ctx.stdlib().object().cls()) return std::nullopt;
    return found->field().ty();
  };
  std::vector<std::string_view> missing;
  bool any = false;
  for (std::string_view m : kOrder) {
    if (defined(m)) {
      any = true;
    } else {
      missing.push_back(m);
    }
  }
  if (!any) {
    errors.add(location, ErrorKind::MissingAttribute,
               fmt::format("Class `{}` must define at least one of the rich comparison methods.",
                           cls.name().view()));
    return {};
  }
  SmallMap<Name, ClassSynthesizedField> out;
  for (std::string_view m : missing) {
    // `defined` does not look at `out`, so filled-in methods never act as donors for each other.
    // With only `__lt__` defined, `__le__` tries `__ge__` and then takes `__lt__`; `__gt__` takes
    // it at once and `__ge__` as its last choice. At least one comparison exists here, so each
    // missing one finds a donor.
    for (std::string_view d : donors(m)) {
      if (std::optional<Type> ty = defined(d)) {
        out.insert(Name(m), ClassSynthesizedField::new_(std::move(*ty)));
        break;
      }
    }
  }
  return ClassSynthesizedFields(std::move(out));
}

// Returns true only for an enum, TypedDict or NamedTuple. A protocol is reported but does not by
// itself make the result true, and a class that is both a protocol and one of the others gets two
// reports.
bool report_forbidden_dataclass_target(const Name &name, bool is_protocol, bool is_enum,
                                       bool is_typed_dict, bool is_named_tuple, TextRange range,
                                       error::ErrorCollector &errors) {
  if (is_protocol) {
    errors.add(range, ErrorKind::BadClassDefinition,
               fmt::format("`@dataclass` cannot be applied to Protocol `{}`", name.view()));
  }
  std::string_view what;
  if (is_enum) {
    what = "Enum";
  } else if (is_typed_dict) {
    what = "TypedDict";
  } else if (is_named_tuple) {
    what = "NamedTuple";
  } else {
    return false;
  }
  errors.add(range, ErrorKind::BadClassDefinition,
             fmt::format("Cannot apply `@dataclass` to {} `{}`", what, name.view()));
  return true;
}

// Only a literal `True` or `False` gives a value. The plain `bool` type yields none, so callers
// can tell an unknown flag from a false one.
std::optional<bool> literal_bool(const Type &t) {
  if (const Literal *l = t.get_if<TypeKind::Literal>()) {
    if (l->value.is_bool()) return l->value.as_bool();
  }
  return std::nullopt;
}

} // namespace torvane
