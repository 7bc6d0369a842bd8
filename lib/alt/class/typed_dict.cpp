/*
 * Works out which keys a TypedDict has, their types and qualifiers, which extra items it admits,
 * and what its values can be. For a class-based TypedDict the class metadata lists the keys with
 * their totality, and each key's type is then found by a member lookup; an anonymous one carries
 * its fields directly and skips both. Functions taking a `Class` leave types in terms of the
 * class's own parameters, while those taking a `TypedDict` apply its arguments. The extra-items
 * result also feeds the value type, the `dict` conversion and the removability check.
 */
#include "lib/alt/class/typed_dict.h"

#include "lib/alt/class/enums.h"
#include "lib/alt/class/lookup.h"
#include "lib/alt/class/mro.h"
#include "types/heap.h"
#include "types/simplify.h"

namespace torvane {

namespace {

// Null covers both absent metadata and a class that is not a TypedDict, so callers need a single
// check.
const TypedDictMetadata *typed_dict_metadata_of(const std::shared_ptr<const ClassMetadata> &md) {
  return md && md->typed_dict_metadata ? &*md->typed_dict_metadata : nullptr;
}

bool td_has_qualifier(const Annotation *a, Qualifier q) {
  if (a == nullptr) return false;
  for (Qualifier x : a->qualifiers)
    if (x == q) return true;
  return false;
}

// The member of the class (own declared, skipping an InitVar one, else through the ancestors),
// viewed with `cls`'s arguments when it has them.
std::optional<WithDefiningClass> typed_dict_member(const ClassType &cls, const Name &name,
                                                   SolverQueries &ctx) {
  std::optional<WithDefiningClass> found = get_class_member_with_defining_class(cls, name, ctx);
  // The second search runs only when the class itself declares the name as `InitVar`. It starts at
  // the ancestors, so that declaration cannot be found again; without an MRO the ancestor list
  // stays empty.
  if (found && found->defining_class.cls() == cls.cls() &&
      td_has_qualifier(found->field().annotation(), Qualifier::InitVar)) {
    std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls.cls());
    ClassMro::Ancestors ancestors;
    if (mro) ancestors = mro->ancestors();
    found = get_field_from_ancestors(
        cls.cls(), ancestors, name,
        [&](const ClassType &a, const Name &n) {
          return ctx.get_non_synthesized_field_from_current_class_only(a.cls(), n);
        },
        ctx);
  }
  return found;
}

Type substituted(const Type &t, const TArgs &args) {
  if (args.empty()) return t;
  return args.substitution().substitute_into(t);
}

// An extra item of type `Never` admits no value, so it means the same as closed. This has to be
// tested after substitution, since an extra item typed `T` only turns into `Never` once `T` is
// replaced.
ExtraItems never_is_closed(ExtraItems e) {
  if (e.kind() == ExtraItems::Kind::Extra && e.extra_item().ty.is_never())
    return ExtraItems::closed();
  return e;
}

} // namespace

// Only a declared entry is an item: the annotation gives its type and qualifiers, so a member
// the class merely assigns (which the class body reports) never becomes a key.
std::optional<TypedDictField> as_typed_dict_field_info(const ClassField &field, bool total) {
  if (field.kind() != ClassFieldInner::Kind::ClassAttribute &&
      field.kind() != ClassFieldInner::Kind::InstanceAttribute)
    return std::nullopt;
  const Annotation *a = field.annotation();
  // An annotation that carries qualifiers but no type cannot describe an item either.
  if (a == nullptr || !a->ty) return std::nullopt;
  // A qualifier on the item overrides the class totality: `NotRequired[int]` in a total class is
  // not required. `Required` is tested first, so it wins if both are present.
  bool required = td_has_qualifier(a, Qualifier::Required)      ? true
                  : td_has_qualifier(a, Qualifier::NotRequired) ? false
                                                                : total;
  std::optional<ReadOnlyReason> ro;
  if (td_has_qualifier(a, Qualifier::ReadOnly)) ro = ReadOnlyReason::Kind::ReadOnlyQualifier;
  return TypedDictField{*a->ty, required, ro};
}

std::optional<TypedDictField> instantiate_typed_dict_field(const ClassType &cls, const Name &name,
                                                           bool total, SolverQueries &ctx) {
  std::optional<WithDefiningClass> found = typed_dict_member(cls, name, ctx);
  // A listed key whose member cannot be found yields nothing, as does one without an annotated
  // type; the functions below that build field lists then leave the key out.
  if (!found) return std::nullopt;
  return as_typed_dict_field_info(found->field(), total);
}

std::vector<std::pair<Name, TypedDictField>> typed_dict_fields(const TypedDict &td,
                                                               SolverQueries &ctx) {
  if (td.is_anonymous()) return td.anonymous().fields;
  std::vector<std::pair<Name, TypedDictField>> out;
  const TypedDictMetadata *tdm = typed_dict_metadata_of(ctx.get_metadata_for_class(td.cls()));
  if (tdm == nullptr) return out;
  // The type arguments travel in this class type, so the member lookup returns field types with
  // them already applied.
  ClassType ct(td.cls(), td.args());
  for (size_t i = 0; i < tdm->fields.size(); ++i) {
    const Name &name = tdm->fields.key_at(i);
    if (auto f = instantiate_typed_dict_field(ct, name, tdm->fields.value_at_index(i), ctx))
      out.emplace_back(name, std::move(*f));
  }
  return out;
}

std::optional<TypedDictField> typed_dict_field(const TypedDict &td, const Name &name,
                                               SolverQueries &ctx) {
  if (td.is_anonymous()) {
    for (const auto &[n, f] : td.anonymous().fields)
      if (n == name) return f;
    return std::nullopt;
  }
  const TypedDictMetadata *tdm = typed_dict_metadata_of(ctx.get_metadata_for_class(td.cls()));
  if (tdm == nullptr) return std::nullopt;
  // The pointer tells a missing key from one whose totality is false. A class member that the
  // metadata does not list is rejected here, before any member lookup.
  const bool *total = tdm->fields.get(name);
  if (total == nullptr) return std::nullopt;
  return instantiate_typed_dict_field(ClassType(td.cls(), td.args()), name, *total, ctx);
}

std::vector<std::pair<Name, TypedDictField>> names_to_fields(const Class &cls, SolverQueries &ctx) {
  std::vector<std::pair<Name, TypedDictField>> out;
  const TypedDictMetadata *tdm = typed_dict_metadata_of(ctx.get_metadata_for_class(cls));
  if (tdm == nullptr) return out;
  for (size_t i = 0; i < tdm->fields.size(); ++i) {
    const Name &name = tdm->fields.key_at(i);
    // No type arguments are given here, so a field declared as `T` stays `T`; callers that need a
    // concrete type substitute afterwards.
    if (auto f =
            instantiate_typed_dict_field(ClassType(cls), name, tdm->fields.value_at_index(i), ctx))
      out.emplace_back(name, std::move(*f));
  }
  return out;
}

std::vector<TypedDictKwParam> typed_dict_kw_param_info(const TypedDict &td, SolverQueries &ctx) {
  std::vector<TypedDictKwParam> out;
  for (auto &[name, f] : typed_dict_fields(td, ctx))
    out.push_back({name, f.ty, f.required ? Required::required() : Required::optional()});
  return out;
}

ExtraItems typed_dict_extra_items_for_cls(const Class &cls, SolverQueries &ctx) {
  const TypedDictMetadata *tdm = typed_dict_metadata_of(ctx.get_metadata_for_class(cls));
  if (tdm == nullptr) return ExtraItems::default_();
  // Only a declared item carries a type to substitute; the default and closed forms are returned
  // as they are.
  if (tdm->extra_items.kind() != ExtraItems::Kind::Extra) return tdm->extra_items;
  Type ty = tdm->extra_items.extra_item().ty;
  // The item may be written in terms of an ancestor's parameter. If a generic base declares `T`
  // and the class derives from `Base[int]`, the ancestor `Base[int]` turns `T` into `int`.
  // Parameters of `cls` itself are left for the caller to replace.
  if (std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls))
    for (const ClassType &a : mro->ancestors()) ty = substituted(ty, a.targs());
  return never_is_closed(ExtraItems::extra(ExtraItem{ty, tdm->extra_items.extra_item().read_only}));
}

ExtraItems typed_dict_extra_items(const TypedDict &td, SolverQueries &ctx) {
  // An anonymous TypedDict has no declaration to consult, so its combined value type serves as a
  // writable extra item.
  if (td.is_anonymous())
    return ExtraItems::extra(ExtraItem{td.anonymous().compute_value_type(TypeHeap()), false});
  ExtraItems e = typed_dict_extra_items_for_cls(td.cls(), ctx);
  if (e.kind() != ExtraItems::Kind::Extra) return e;
  // Applying the type's own arguments can produce `Never` where the class-level result still had a
  // parameter, so the closed check is repeated.
  return never_is_closed(ExtraItems::extra(
      ExtraItem{substituted(e.extra_item().ty, td.args()), e.extra_item().read_only}));
}

Type get_typed_dict_value_type(const TypedDict &td, SolverQueries &ctx) {
  if (td.is_anonymous()) return td.anonymous().compute_value_type(TypeHeap());
  const TypedDictMetadata *tdm = typed_dict_metadata_of(ctx.get_metadata_for_class(td.cls()));
  ExtraItems extra = typed_dict_extra_items_for_cls(td.cls(), ctx);
  // Without an extra-items declaration, unlisted keys may hold anything, so no type narrower than
  // `object` would be sound.
  if (tdm == nullptr || extra.kind() == ExtraItems::Kind::Default)
    return ctx.stdlib().plain_type(Stdlib::Row::object);
  // A closed TypedDict with `a: int` and `b: str` gives `int | str`; a declared extra item of
  // `bytes` adds that as a third member.
  std::vector<Type> members;
  for (const auto &[name, f] : names_to_fields(td.cls(), ctx))
    members.push_back(substituted(f.ty, td.args()));
  if (extra.kind() == ExtraItems::Kind::Extra)
    members.push_back(substituted(extra.extra_item().ty, td.args()));
  // Literal members are folded as a declared union would be: the members of a whole enum read
  // as the enum class.
  auto enum_members = [&ctx](const Class &c) { return get_expandable_enum_member_count(c, ctx); };
  return unions_with_literals(std::move(members), ctx.stdlib(), enum_members, TypeHeap());
}

std::optional<Type> get_typed_dict_value_type_as_builtins_dict(const TypedDict &td,
                                                               SolverQueries &ctx) {
  ExtraItems extra = typed_dict_extra_items(td, ctx);
  // A `dict[str, V]` accepts new keys of type `V`, so the extra items must be declared and
  // writable. A default or closed TypedDict has no such view.
  if (extra.kind() != ExtraItems::Kind::Extra || extra.extra_item().read_only) return std::nullopt;
  const Type &v = extra.extra_item().ty;
  for (const auto &[name, f] : typed_dict_fields(td, ctx)) {
    // A plain `dict` lets its holder delete or overwrite an entry, which a required or read-only
    // field forbids.
    if (f.required || f.read_only_reason) return std::nullopt;
    // Both directions are needed because the value type of `dict` is invariant. With extra items
    // of `object`, an `int` field passes the first test and fails the second, since `object` does
    // not fit `int`.
    if (!(ctx.is_subset_eq(f.ty, v) && ctx.is_subset_eq(v, f.ty))) return std::nullopt;
  }
  return v;
}

bool all_items_are_removable(const Class &cls, SolverQueries &ctx) {
  ExtraItems extra = typed_dict_extra_items_for_cls(cls, ctx);
  // Unlisted keys may exist here and nothing is known about them, so removal of all items cannot
  // be promised.
  if (extra.kind() == ExtraItems::Kind::Default) return false;
  if (extra.kind() == ExtraItems::Kind::Extra && extra.extra_item().read_only) return false;
  for (const auto &[name, f] : names_to_fields(cls, ctx))
    if (f.required || f.read_only_reason) return false;
  // A closed TypedDict with no fields gets here as well and counts as removable.
  return true;
}

Type name_to_literal_type(const Name &name) { return Lit::str(name.str()).to_explicit_type(); }

std::optional<Name> literal_typed_dict_key_name(const Type &t, SolverQueries &ctx) {
  const Literal *lit = t.get_if<TypeKind::Literal>();
  if (lit == nullptr) return std::nullopt;
  if (lit->value.kind() == Lit::Kind::Str) return Name(lit->value.as_str());
  if (lit->value.kind() != Lit::Kind::Enum) return std::nullopt;
  const LitEnum &e = lit->value.as_enum();
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(e.cls.cls());
  if (!md || !md->enum_metadata) return std::nullopt;
  // An enum member stands for its value: one with the value "red" names the key `red`, while one
  // with the value 1 names no key.
  Type v = enum_value_lookup_on_member(e.cls.cls(), e, *md->enum_metadata, ctx);
  const Literal *vl = v.get_if<TypeKind::Literal>();
  if (vl == nullptr || vl->value.kind() != Lit::Kind::Str) return std::nullopt;
  return Name(vl->value.as_str());
}

} // namespace torvane
