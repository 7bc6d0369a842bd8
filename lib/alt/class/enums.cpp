/*
 * Turns enum classes into member literals and value types, and finds the member a raw value may
 * have stood for. Member queries go through `get_enum_member`, which decides per field name
 * whether the field is a member. Value queries start from the type stored in the literal, resolve
 * `auto()` in `enum_literal_to_value_type` and, for `_value_` lookups, weigh the result against
 * the mixed-in data type. The suggestion functions compare a raw value with those resolved types.
 */
#include "lib/alt/class/enums.h"

#include "lib/alt/class/mro.h"
#include "types/normalize.h"
#include "types/simplify.h"
#include "types/type_ops.h"
#include "types/visit.h"

namespace torvane {

namespace {

bool is_enum_class(const Class &cls, SolverQueries &ctx) {
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
  return md && md->is_enum();
}

bool has_ancestor(const Class &cls, const Class &target, SolverQueries &ctx) {
  if (cls == target) return true;
  std::shared_ptr<const ClassMro> mro = ctx.get_mro_for_class(cls);
  if (!mro) return false;
  for (const ClassType &a : mro->ancestors())
    if (a.cls() == target) return true;
  return false;
}

bool is_flag_enum(const Class &cls, SolverQueries &ctx) {
  return has_ancestor(cls, ctx.stdlib().enum_flag().cls(), ctx);
}

bool derives_from_enum(const Class &cls, SolverQueries &ctx) {
  return has_ancestor(cls, ctx.stdlib().enum_class().cls(), ctx);
}

// Replaces every instance of `enum.auto` inside `t` (the top included) by `replacement`.
void replace_auto(Type &t, const Type &replacement) {
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>();
      ct != nullptr && ct->has_known_class(KnownClass::Enum_auto)) {
    // Returning here keeps the walk out of the replacement itself.
    t = replacement;
    return;
  }
  recurse_mut(t, [&](Type &child) { replace_auto(child, replacement); });
}

bool contains_auto(const Type &t) {
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>();
      ct != nullptr && ct->has_known_class(KnownClass::Enum_auto))
    return true;
  bool found = false;
  recurse(t, [&](const Type &child) { found = found || contains_auto(child); });
  return found;
}

} // namespace

bool is_base_enum_class(const Class &cls) {
  return cls.has_known_class(KnownClass::Enum_Enum) ||
         cls.has_known_class(KnownClass::Enum_IntEnum) ||
         cls.has_known_class(KnownClass::Enum_StrEnum) ||
         cls.has_known_class(KnownClass::DjangoDbModelsEnums_Choices);
}

std::optional<LitEnum> as_enum_member(const ClassField &field, const Class &cls) {
  if (field.kind() != ClassFieldInner::Kind::ClassAttribute) return std::nullopt;
  const Literal *lit = field.ty().get_if<TypeKind::Literal>();
  if (lit == nullptr || lit->value.kind() != Lit::Kind::Enum) return std::nullopt;
  const LitEnum &e = lit->value.as_enum();
  // An attribute may hold a member of another enum; that does not make it a member of this class.
  if (!(e.cls.cls() == cls)) return std::nullopt;
  return e;
}

std::optional<LitEnum> get_enum_member(const Class &cls, const Name &name, SolverQueries &ctx) {
  std::shared_ptr<const ClassField> f =
      ctx.get_non_synthesized_field_from_current_class_only(cls, name);
  // Synthesized fields are a fallback, so a field written in the class wins over a synthesized one
  // of the same name.
  if (!f) {
    std::shared_ptr<const ClassSynthesizedFields> synth = ctx.get_synthesized_fields(cls);
    if (synth)
      if (const ClassSynthesizedField *s = synth->get(name)) f = s->inner();
  }
  if (!f) return std::nullopt;
  return as_enum_member(*f, cls);
}

std::vector<LitEnum> get_enum_members(const Class &cls, SolverQueries &ctx) {
  std::vector<LitEnum> out;
  for (const Name &n : ctx.get_class_field_names(cls))
    if (auto m = get_enum_member(cls, n, ctx)) out.push_back(std::move(*m));
  return out;
}

// An enum without members gives 0 rather than none; none means the class is no enum or is a flag.
std::optional<size_t> get_expandable_enum_member_count(const Class &cls, SolverQueries &ctx) {
  if (!is_enum_class(cls, ctx) || is_flag_enum(cls, ctx)) return std::nullopt;
  return get_enum_members(cls, ctx).size();
}

// Stops at the first member with another name. With members `A` and `B`, asking for `A` fails at
// `B`; an enum without members is covered by nothing, as `seen` stays false.
bool enum_literal_covers_class(const Class &cls, const Name &member, SolverQueries &ctx) {
  if (!is_enum_class(cls, ctx) || is_flag_enum(cls, ctx)) return false;
  bool seen = false;
  for (const Name &n : ctx.get_class_field_names(cls)) {
    if (!get_enum_member(cls, n, ctx)) continue;
    if (n != member) return false;
    seen = true;
  }
  return seen;
}

// Takes the first base, in order, that supplies a data type. A base that is itself an enum is
// searched recursively, so a subclass of an enum over `int` also gives `int`.
std::optional<Type> mixed_in_enum_data_type(const Class &cls, SolverQueries &ctx) {
  std::shared_ptr<const ClassBases> bases = ctx.get_base_types_for_class(cls);
  if (!bases) return std::nullopt;
  const Class &enum_cls = ctx.stdlib().enum_class().cls();
  for (const ClassType &base : bases->base_types) {
    if (base.cls() == enum_cls) continue;
    if (derives_from_enum(base.cls(), ctx)) {
      if (auto inner = mixed_in_enum_data_type(base.cls(), ctx)) return inner;
      continue;
    }
    // A base outside the enum hierarchy counts as a data type when its `__new__` comes from
    // somewhere other than `object`; a plain mixin class that just inherits `object.__new__` is
    // passed over.
    std::optional<WithDefiningClass> found =
        get_field_from_mro(base.cls(), Name("__new__"), nullptr, ctx);
    if (!found) continue;
    const Annotation *a = found->field().annotation();
    bool init_var = false;
    if (a != nullptr)
      for (Qualifier q : a->qualifiers) init_var = init_var || q == Qualifier::InitVar;
    if (init_var) continue;
    if (found->defining_class.cls() == ctx.stdlib().object().cls()) continue;
    return base.to_type();
  }
  return std::nullopt;
}

std::optional<Type> type_of_enum_value(const Class &cls, SolverQueries &ctx) {
  std::optional<WithDefiningClass> found = get_field_from_mro(cls, Name("_value_"), nullptr, ctx);
  if (!found || found->field().kind() != ClassFieldInner::Kind::InstanceAttribute)
    return std::nullopt;
  return found->field().ty();
}

Type enum_literal_to_value_type(const LitEnum &member, bool is_django, SolverQueries &ctx) {
  Type v = member.ty;
  if (is_django) {
    // The last element is the label: `(1, "x")` becomes a one-element tuple holding 1. A
    // one-element tuple has no label to drop and stays as it is.
    if (const Tuple *tu = v.get_if<TypeKind::Tuple>();
        tu != nullptr && tu->is_concrete() && tu->elements().size() >= 2) {
      std::vector<Type> kept(tu->elements().begin(), tu->elements().end() - 1);
      v = Tuple::concrete(std::move(kept)).to_type();
    }
  }
  if (!contains_auto(v)) return v;
  const Class &cls = member.cls.cls();
  Type auto_ty = Type::any_implicit();
  // The mixed-in type takes precedence over `_generate_next_value_`. If neither is found, `auto()`
  // becomes an implicit `Any`.
  if (auto mixed = mixed_in_enum_data_type(cls, ctx)) {
    auto_ty = *mixed;
  } else if (auto gen = get_field_from_mro(cls, Name("_generate_next_value_"), nullptr, ctx)) {
    // The generator defined on `Enum` itself stands for `int`, whatever its declared return type;
    // an overriding one gives the return type of its first signature.
    if (gen->defining_class.has_known_class(KnownClass::Enum_Enum)) {
      auto_ty = ctx.stdlib().plain_type(Stdlib::Row::int_);
    } else {
      std::optional<Type> ret;
      toplevel_callable_signatures(gen->field().ty(), [&](const Callable &c, const Arc<TParams> *) {
        if (!ret) ret = c.ret;
      });
      if (ret) auto_ty = *ret;
    }
  }
  replace_auto(v, auto_ty);
  return v;
}

Type enum_value_lookup_on_member(const Class &cls, const LitEnum &member,
                                 const EnumMetadata &metadata, SolverQueries &ctx) {
  std::optional<Type> mixed = mixed_in_enum_data_type(cls, ctx);
  // A `__new__` in the class body may set a value other than the written one, so the written type
  // is not used: the mixed-in type comes first, then the declared `_value_`, then `Any`.
  if (ctx.get_non_synthesized_field_from_current_class_only(cls, Name("__new__"))) {
    if (mixed) return *mixed;
    if (auto declared = type_of_enum_value(cls, ctx)) return *declared;
    return Type::any_implicit();
  }
  Type v = enum_literal_to_value_type(member, metadata.is_django, ctx);
  if (!mixed) return v;
  // With `int` mixed in, an implicit literal 1 promotes to `int` and keeps its precise type, while
  // a string value does not match and gives `int`.
  Type promoted = promote_implicit_literals(v, ctx.stdlib());
  return promoted == *mixed ? v : *mixed;
}

std::optional<std::string> suggest_enum_member_for_class_value(const Class &cls, const Type &value,
                                                               SolverQueries &ctx) {
  std::shared_ptr<const ClassMetadata> md = ctx.get_metadata_for_class(cls);
  // The `is_enum` check has to come first, because the loop dereferences `enum_metadata`.
  if (!md || !md->is_enum()) return std::nullopt;
  std::optional<std::string> found;
  for (const LitEnum &m : get_enum_members(cls, ctx)) {
    Type v = enum_literal_to_value_type(m, md->enum_metadata->is_django, ctx);
    // Subset in both directions means equivalence, so a value type that is merely wider or
    // narrower is no match.
    if (!(ctx.is_subset_eq(value, v) && ctx.is_subset_eq(v, value))) continue;
    std::string text = fmt::format("{}.{}", cls.name().view(), m.member.view());
    // A second matching member makes the suggestion ambiguous, so none is given.
    if (found && *found != text) return std::nullopt;
    found = std::move(text);
  }
  return found;
}

std::optional<std::string> suggest_enum_member_for_value(const Type &value, const Type &expected,
                                                         SolverQueries &ctx) {
  if (const Literal *lit = expected.get_if<TypeKind::Literal>();
      lit != nullptr && lit->value.kind() == Lit::Kind::Enum)
    return suggest_enum_member_for_class_value(lit->value.as_enum().cls.cls(), value, ctx);
  if (const ClassType *ct = expected.get_if<TypeKind::ClassType>())
    return suggest_enum_member_for_class_value(ct->cls(), value, ctx);
  if (const ClassType *st = expected.get_if<TypeKind::SelfType>())
    return suggest_enum_member_for_class_value(st->cls(), value, ctx);
  // Union members without a suggestion are skipped; two different suggestions cancel each other.
  if (const Union *u = expected.get_if<TypeKind::Union>()) {
    std::optional<std::string> found;
    for (const Type &m : u->members) {
      std::optional<std::string> s = suggest_enum_member_for_value(value, m, ctx);
      if (!s) continue;
      if (found && *found != *s) return std::nullopt;
      found = std::move(s);
    }
    return found;
  }
  return std::nullopt;
}

} // namespace torvane
