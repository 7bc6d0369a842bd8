/*
 * Builds the members a TypedDict class receives from its fields: the constructor, the readers, the
 * merge operators and the mutators. The fields, the extra-items declaration and the combined value
 * type are computed once and shared by the signatures. Overloads for literal keys are placed
 * before those for a plain `str` key, so a known key gets its own type and not the combined one.
 * Some members are conditional: `clear` and `popitem` need all items to be removable, and `pop`
 * and `setdefault` appear only if at least one signature applies.
 */
#include "lib/alt/class/typed_dict_members.h"

#include "lib/alt/class/lookup.h"
#include "lib/alt/class/targs.h"
#include "lib/alt/class/typed_dict.h"

namespace torvane {

namespace {

// Refers to the class without copying it, so a builder must not outlive the class it was given.
// One builder serves all signatures of a class, because its counter is what keeps their type
// variables apart.
class Builder {
public:
  Builder(const Class &cls, UnionOf unions) : cls_(cls), unions_(unions) {}

  Function function(std::string_view name, std::vector<Param> params, Type ret) const {
    return Function(Callable::list(std::move(params), std::move(ret)),
                    FuncMetadata::method(cls_, Name(name)));
  }
  // A fresh type variable `_T` owned by one signature.
  Quantified fresh_t() {
    // All these variables are displayed as `_T`, so only the index tells them apart. The first
    // gets 0 with the range of the class name, the next gets 1, and so on; sharing an identity
    // would tie unrelated signatures together.
    QuantifiedIdentity id{cls_.module_name(), AnchorIndex{cls_.qname().range(), next_++},
                          QuantifiedOrigin::synthetic(false)};
    return Quantified(std::move(id), Name("_T"), QuantifiedKind::TypeVar);
  }
  OverloadType generic(std::string_view name, const Quantified &t, std::vector<Param> params,
                       Type ret) const {
    return Forall<Function>{TParams::make({t}), function(name, std::move(params), std::move(ret))};
  }
  Type overload(std::string_view name, std::vector<OverloadType> sigs) const {
    return Overload(std::move(sigs), FuncMetadata::method(cls_, Name(name))).to_type();
  }
  Type union_of(std::vector<Type> ts) const { return unions_(std::move(ts)); }

private:
  const Class &cls_;
  UnionOf unions_;
  uint32_t next_ = 0;
};

Param self_param(const Type &self) {
  return Param::pos_only(Name("self"), self, Required::required());
}
Param key_param(Type key) {
  return Param::pos_only(Name("key"), std::move(key), Required::required());
}
// `optional` allows the argument to be left out, which lets one signature cover calls with and
// without a default.
Param default_param(Type ty, bool optional = false) {
  return Param::pos_only(Name("default"), std::move(ty),
                         optional ? Required::optional() : Required::required());
}

} // namespace

ClassSynthesizedFields typed_dict_synthesized_fields(const Class &cls, UnionOf unions,
                                                     SolverQueries &ctx) {
  Builder b(cls, unions);
  const Stdlib &stdlib = ctx.stdlib();
  Type self = instantiate(cls, ctx);
  Type td = self;
  std::vector<std::pair<Name, TypedDictField>> fields = names_to_fields(cls, ctx);
  ExtraItems extra = typed_dict_extra_items_for_cls(cls, ctx);
  // Points into `extra`, which must stay alive and unchanged while the signatures are built. Null
  // stands for both the default and the closed form.
  const ExtraItem *declared_extra =
      extra.kind() == ExtraItems::Kind::Extra ? &extra.extra_item() : nullptr;
  // The fallback to `object` keeps the signatures usable when the instantiated class is not a
  // TypedDict type; the partial forms below are left out in that case.
  Type value = td.is(TypeKind::TypedDict)
                   ? get_typed_dict_value_type(td.get<TypeKind::TypedDict>(), ctx)
                   : stdlib.plain_type(Stdlib::Row::object);
  const Type str = stdlib.plain_type(Stdlib::Row::str);
  auto key_of = [](const Name &n) { return name_to_literal_type(n); };
  SmallMap<Name, ClassSynthesizedField> out;
  auto add = [&](std::string_view name, Type ty) {
    out.insert(Name(name), ClassSynthesizedField::new_(std::move(ty)));
  };

  // __init__: keywords, or a mapping then keywords.
  {
    std::vector<Param> kw, map_kw;
    for (const auto &[name, f] : fields) {
      kw.push_back(
          Param::kw_only(name, f.ty, f.required ? Required::required() : Required::optional()));
      // Every keyword is optional in this form, even for a required field, because the mapping may
      // already supply the key.
      map_kw.push_back(Param::kw_only(name, f.ty, Required::optional()));
    }
    if (declared_extra) {
      kw.push_back(Param::kwargs(Name("kwargs"), declared_extra->ty));
      map_kw.push_back(Param::kwargs(Name("kwargs"), declared_extra->ty));
    }
    std::vector<Param> first = {self_param(self)};
    first.insert(first.end(), kw.begin(), kw.end());
    // The mapping is positional-only, so its parameter name cannot be used as a keyword in place
    // of a field.
    std::vector<Param> second = {self_param(self),
                                 Param::pos_only(Name("__map"), td, Required::required())};
    second.insert(second.end(), map_kw.begin(), map_kw.end());
    add("__init__",
        b.overload("__init__", {b.function("__init__", std::move(first), Type::none()),
                                b.function("__init__", std::move(second), Type::none())}));
  }
  add("items", b.function("items", {Param::pos(Name("self"), self, Required::required())},
                          stdlib.dict_items(str, value).to_type())
                   .to_type());
  // get
  {
    std::vector<OverloadType> sigs;
    for (const auto &[name, f] : fields) {
      if (f.required) {
        // A required key is present, so the default does not affect the result: `get` gives the
        // field's type with or without one.
        sigs.push_back(b.function("get",
                                  {self_param(self), key_param(key_of(name)),
                                   default_param(stdlib.plain_type(Stdlib::Row::object), true)},
                                  f.ty));
        continue;
      }
      // For a field `x: int` that is not required, `get("x")` gives `int | None`, `get("x", 0)`
      // gives `int`, and `get("x", "a")` gives `int | str`. The signature whose default has the
      // field's type comes before the generic one, so a fitting default adds nothing to the
      // result.
      sigs.push_back(b.function("get", {self_param(self), key_param(key_of(name))},
                                b.union_of({f.ty, Type::none()})));
      sigs.push_back(b.function(
          "get", {self_param(self), key_param(key_of(name)), default_param(f.ty)}, f.ty));
      Quantified t = b.fresh_t();
      sigs.push_back(b.generic(
          "get", t, {self_param(self), key_param(key_of(name)), default_param(t.to_type())},
          b.union_of({f.ty, t.to_type()})));
    }
    // These must follow the literal-key signatures, as a literal key is also a `str` and would
    // match here first. The result uses the combined value type because the key is not known.
    sigs.push_back(
        b.function("get", {self_param(self), key_param(str)}, b.union_of({value, Type::none()})));
    Quantified t = b.fresh_t();
    sigs.push_back(b.generic("get", t,
                             {self_param(self), key_param(str), default_param(t.to_type())},
                             b.union_of({value, t.to_type()})));
    add("get", b.overload("get", std::move(sigs)));
  }
  // update
  {
    std::vector<OverloadType> sigs;
    if (td.is(TypeKind::TypedDict)) {
      Type partial = Type::make<TypeKind::PartialTypedDict>(td.get<TypeKind::TypedDict>());
      sigs.push_back(b.function(
          "update", {self_param(self), Param::pos_only(Name("m"), partial, Required::required())},
          Type::none()));
    }
    std::vector<Type> pairs;
    std::vector<Param> kw = {self_param(self)};
    for (const auto &[name, f] : fields) {
      // Updating writes to the keys, so read-only fields appear neither among the pairs nor among
      // the keywords.
      if (f.read_only_reason) continue;
      // Each pair ties a key to its own type. Fields `a: int` and `b: str` accept an iterable of
      // `tuple[Literal["a"], int] | tuple[Literal["b"], str]`, so "a" cannot be paired with a
      // string.
      pairs.push_back(Tuple::concrete({key_of(name), f.ty}).to_type());
      // Optional even for required fields, since an update may touch only some of the keys.
      kw.push_back(Param::kw_only(name, f.ty, Required::optional()));
    }
    if (declared_extra) {
      pairs.push_back(Tuple::concrete({str, declared_extra->ty}).to_type());
      kw.push_back(Param::kwargs(Name("kwargs"), declared_extra->ty));
    }
    sigs.push_back(b.function(
        "update",
        {self_param(self),
         Param::pos_only(Name("m"), stdlib.iterable(b.union_of(std::move(pairs))).to_type(),
                         Required::required())},
        Type::none()));
    sigs.push_back(b.function("update", std::move(kw), Type::none()));
    add("update", b.overload("update", std::move(sigs)));
  }
  // `|` and `|=` merge in a partial form of the same TypedDict (a dict display included, read
  // against that form); `|` with any other `dict[str, ...]` is a plain dict.
  if (td.is(TypeKind::TypedDict)) {
    Type partial = Type::make<TypeKind::PartialTypedDict>(td.get<TypeKind::TypedDict>());
    // `Any` as the value type lets a dict with any value type match, which `object` would not, as
    // `dict` is invariant in its values.
    const Type any_dict = stdlib.dict(str, Type::any_implicit()).to_type();
    const Type object_dict = stdlib.dict(str, stdlib.plain_type(Stdlib::Row::object)).to_type();
    auto value_param = [](Type ty) {
      return Param::pos_only(Name("value"), std::move(ty), Required::required());
    };
    for (std::string_view name : {"__or__", "__ror__"}) {
      // The partial form is listed first so that a matching operand keeps the TypedDict type; only
      // other operands fall through to `dict[str, object]`.
      add(name, b.overload(name, {b.function(name, {self_param(self), value_param(partial)}, td),
                                  b.function(name, {self_param(self), value_param(any_dict)},
                                             object_dict)}));
    }
    // There is no plain-dict overload here: the left side is updated in place and has to remain
    // the same TypedDict.
    add("__ior__", b.function("__ior__", {self_param(self), value_param(partial)}, td).to_type());
  }
  add("values", b.function("values", {Param::pos(Name("self"), self, Required::required())},
                           stdlib.dict_values(str, value).to_type())
                    .to_type());
  // Class variables, because the key sets belong to the class and not to an instance. The type
  // says only `frozenset[str]` and does not spell out the names.
  out.insert(Name("__required_keys__"),
             ClassSynthesizedField::new_classvar(stdlib.frozenset(str).to_type()));
  out.insert(Name("__optional_keys__"),
             ClassSynthesizedField::new_classvar(stdlib.frozenset(str).to_type()));
  // Also decides on `popitem` further down: both can remove any item, so one required or read-only
  // field rules out the two of them.
  const bool removable = all_items_are_removable(cls, ctx);
  if (removable) add("clear", b.function("clear", {self_param(self)}, Type::none()).to_type());
  // pop
  {
    std::vector<OverloadType> sigs;
    // For a field `x: int` this adds `pop("x")` giving `int`, `pop("x", 0)` giving `int`, and a
    // generic form where `pop("x", None)` gives `int | None`. The order matters for the same
    // reason as in `get`.
    auto three = [&](const Type &key, const Type &ty) {
      sigs.push_back(b.function("pop", {self_param(self), key_param(key)}, ty));
      sigs.push_back(b.function("pop", {self_param(self), key_param(key), default_param(ty)}, ty));
      Quantified t = b.fresh_t();
      sigs.push_back(b.generic("pop", t,
                               {self_param(self), key_param(key), default_param(t.to_type())},
                               b.union_of({ty, t.to_type()})));
    };
    for (const auto &[name, f] : fields) {
      // Removing a required key would leave a value that no longer fits its type, and a read-only
      // key may not be changed, so neither gets a signature.
      if (!f.read_only_reason && !f.required) three(key_of(name), f.ty);
    }
    // A plain `str` key might name a declared field as well as an extra item, hence the combined
    // value type and not just the extra item's type.
    if (declared_extra && !declared_extra->read_only) three(str, value);
    // If every field is required or read-only and there are no writable extra items, the class
    // gets no `pop` at all.
    if (!sigs.empty()) add("pop", b.overload("pop", std::move(sigs)));
  }
  if (removable) {
    // Which item is removed is not known in advance, so the pair has a plain `str` key and the
    // combined value type.
    add("popitem",
        b.function("popitem", {self_param(self)}, Tuple::concrete({str, value}).to_type())
            .to_type());
  }
  // setdefault
  {
    std::vector<OverloadType> sigs;
    for (const auto &[name, f] : fields) {
      // Unlike `pop`, required fields are kept, since `setdefault` removes nothing. It may write
      // the default, which excludes read-only fields.
      if (f.read_only_reason) continue;
      sigs.push_back(b.function(
          "setdefault", {self_param(self), key_param(key_of(name)), default_param(f.ty)}, f.ty));
    }
    if (declared_extra && !declared_extra->read_only) {
      // The default has the combined value type too, as the `str` key does not tell which item it
      // is meant for.
      sigs.push_back(b.function("setdefault",
                                {self_param(self), key_param(str), default_param(value)}, value));
    }
    if (!sigs.empty()) add("setdefault", b.overload("setdefault", std::move(sigs)));
  }
  return ClassSynthesizedFields(std::move(out));
}

} // namespace torvane
