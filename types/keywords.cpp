/*
 * Reads the keyword arguments of dataclass-like decorator calls into plain option structs, and
 * gives these types, with `CalleeKind`, their ordering, hashing and debug text. Reading takes two
 * steps: a transform's own keywords become `DataclassTransformMetadata`, and its `*_default` flags
 * then fill the gaps when a `DataclassKeywords` is built from another map. An argument whose truth
 * value cannot be decided statically falls back exactly as a missing one does. Comparison and
 * hashing walk the same members, so a change to one of them has to be carried over to the other.
 */
#include "types/keywords.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/literal.h"
#include "types/tuple.h"
#include "types/type_ops.h"

namespace torvane {

// A missing key, a type that is no literal and a literal of another sort, such as an integer, all
// give the same empty result. An empty string literal is still a present value. The text is copied
// out, so the result does not depend on the map's lifetime.
std::optional<std::string> TypeMap::get_string(std::string_view key) const {
  const Type *t = get(key);
  if (!t || !t->is(TypeKind::Literal)) return std::nullopt;
  const Lit &l = t->get<TypeKind::Literal>().value;
  if (!l.is_str()) return std::nullopt;
  return std::string(l.as_str());
}

bool operator==(const TypeMap &a, const TypeMap &b) {
  // Must come before the loop, which indexes `b` with positions that are only checked against `a`.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a.map_.key_at(i) == b.map_.key_at(i)) ||
        !(a.map_.value_at_index(i) == b.map_.value_at_index(i))) {
      return false;
    }
  }
  return true;
}

// Lexicographic by position, key before value, so a map that is a prefix of another sorts first:
// {a: X} comes before {a: X, b: Y} because the shared entry ties and the sizes 1 and 2 decide.
int compare(const TypeMap &a, const TypeMap &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    TORVANE_CMP(a.map_.key_at(i), b.map_.key_at(i));
    TORVANE_CMP(a.map_.value_at_index(i), b.map_.value_at_index(i));
  }
  return cmp3(a.size(), b.size());
}

void hash_into(Hasher &h, const TypeMap &m) {
  // The count marks where the entries end when more is hashed after the map, as `KwCall` does with
  // its return type.
  h.write_u64(m.size());
  for (const auto &e : m.map_) {
    h.write(e.key);
    h.write(e.value);
  }
}

void debug_fmt(std::string &out, const TypeMap &m) {
  out += "TypeMap({";
  bool first = true;
  for (const auto &e : m.map_) {
    if (!first) out += ", ";
    first = false;
    debug_value(out, e.key);
    out += ": ";
    debug_value(out, e.value);
  }
  out += "})";
}

namespace {

// A keyword's static truth value; none when missing or undecidable.
std::optional<bool> keyword_bool(const TypeMap &map, std::string_view key) {
  const Type *t = map.get(key);
  if (!t) return std::nullopt;
  return as_bool(*t);
}

} // namespace

// The fallbacks repeat the member initialisers in the header, so an empty map gives the same value
// as default construction. Change both places together.
DataclassTransformMetadata DataclassTransformMetadata::from_type_map(const TypeMap &map) {
  DataclassTransformMetadata m;
  m.eq_default = keyword_bool(map, "eq_default").value_or(true);
  m.order_default = keyword_bool(map, "order_default").value_or(false);
  m.kw_only_default = keyword_bool(map, "kw_only_default").value_or(false);
  m.frozen_default = keyword_bool(map, "frozen_default").value_or(false);
  // Stubs written for the first drafts of the transform (older attrs) name the list
  // `field_descriptors`.
  const Type *specs = map.get("field_specifiers");
  // The old name is read only when the new one is absent. A `field_specifiers` of an unusable type
  // still wins and leaves the list empty.
  if (specs == nullptr) specs = map.get("field_descriptors");
  if (specs != nullptr) {
    if (specs->is(TypeKind::Tuple) && specs->get<TypeKind::Tuple>().is_concrete()) {
      for (const auto &e : specs->get<TypeKind::Tuple>().elements()) {
        // Elements without a callee kind are dropped, so the list can be shorter than the tuple:
        // three elements, one of them unrecognised, give two specifiers.
        if (auto k = callee_kind(e)) m.field_specifiers.push_back(std::move(*k));
      }
    }
  }
  return m;
}

// Precedence for `order` and `eq` is `cmp`, then the keyword itself, then the transform's default.
// For example `cmp=True, order=False` gives `order` true and `eq` true.
DataclassKeywords DataclassKeywords::from_type_map(const TypeMap &map,
                                                   const DataclassTransformMetadata &defaults,
                                                   bool strict_default) {
  std::optional<bool> cmp;
  // `cmp=None` counts as not given, and so does a `cmp` that cannot be decided; `eq` and `order`
  // are then read separately.
  if (const Type *c = map.get("cmp"); c && !c->is_none()) cmp = as_bool(*c);
  DataclassKeywords k;
  k.init = keyword_bool(map, "init").value_or(true);
  if (cmp) {
    k.order = *cmp;
  } else {
    k.order = keyword_bool(map, "order").value_or(defaults.order_default);
  }
  k.frozen = keyword_bool(map, "frozen").value_or(defaults.frozen_default);
  k.match_args = keyword_bool(map, "match_args").value_or(true);
  k.kw_only = keyword_bool(map, "kw_only").value_or(defaults.kw_only_default);
  if (cmp) {
    k.eq = *cmp;
  } else {
    k.eq = keyword_bool(map, "eq").value_or(defaults.eq_default);
  }
  k.unsafe_hash = keyword_bool(map, "unsafe_hash").value_or(false);
  k.slots = keyword_bool(map, "slots").value_or(false);
  // No keyword is read for this option or for `attrs_setattr_frozen`; both are false whatever the
  // map holds.
  k.extra = false;
  // The transform metadata has no default for `strict`, so the caller passes one.
  k.strict = keyword_bool(map, "strict").value_or(strict_default);
  // Stays optional, so that an explicit false can be told from an argument that was not given.
  k.auto_attribs = keyword_bool(map, "auto_attribs");
  k.attrs_setattr_frozen = false;
  return k;
}

int compare(const DataclassTransformMetadata &a, const DataclassTransformMetadata &b) {
  TORVANE_CMP(a.eq_default, b.eq_default);
  TORVANE_CMP(a.order_default, b.order_default);
  TORVANE_CMP(a.kw_only_default, b.kw_only_default);
  TORVANE_CMP(a.frozen_default, b.frozen_default);
  return cmp3(a.field_specifiers, b.field_specifiers);
}

// Equality is defaulted and picks up a new member by itself; this function, `compare` and
// `debug_fmt` list the members by hand and must be extended with it.
void hash_into(Hasher &h, const DataclassTransformMetadata &m) {
  h.write_u64(m.eq_default);
  h.write_u64(m.order_default);
  h.write_u64(m.kw_only_default);
  h.write_u64(m.frozen_default);
  h.write(m.field_specifiers);
}

void debug_fmt(std::string &out, const DataclassTransformMetadata &m) {
  DebugStruct(out, "DataclassTransformMetadata")
      .field("eq_default", m.eq_default)
      .field("order_default", m.order_default)
      .field("kw_only_default", m.kw_only_default)
      .field("frozen_default", m.frozen_default)
      .field("field_specifiers", m.field_specifiers)
      .finish();
}

void debug_fmt(std::string &out, const DataclassKeywords &k) {
  DebugStruct(out, "DataclassKeywords")
      .field("init", k.init)
      .field("order", k.order)
      .field("frozen", k.frozen)
      .field("match_args", k.match_args)
      .field("kw_only", k.kw_only)
      .field("eq", k.eq)
      .field("unsafe_hash", k.unsafe_hash)
      .field("slots", k.slots)
      .field("extra", k.extra)
      .field("strict", k.strict)
      .field("auto_attribs", k.auto_attribs)
      .field("attrs_setattr_frozen", k.attrs_setattr_frozen)
      .finish();
}

// The labels are written out by hand and need not match the member: `default_ty` prints as
// `default`.
void debug_fmt(std::string &out, const DataclassFieldKeywords &k) {
  DebugStruct(out, "DataclassFieldKeywords")
      .field("init", k.init)
      .field("default", k.default_ty)
      .field("kw_only", k.kw_only)
      .field("init_by_name", k.init_by_name)
      .field("init_by_alias", k.init_by_alias)
      .field("pydantic_unknown_validation_alias", k.pydantic_unknown_validation_alias)
      .field("pydantic_unchecked_metadata", k.pydantic_unchecked_metadata)
      .field("lt", k.lt)
      .field("gt", k.gt)
      .field("ge", k.ge)
      .field("le", k.le)
      .field("strict", k.strict)
      .field("frozen", k.frozen)
      .field("converter_param", k.converter_param)
      .field("attrs_setattr_frozen", k.attrs_setattr_frozen)
      .field("pydantic_has_custom_schema", k.pydantic_has_custom_schema)
      .finish();
}

// CalleeKind.

bool operator==(const CalleeKind &a, const CalleeKind &b) {
  // Kinds must agree before a payload is read, because the switch looks at `a.kind_` alone and
  // then dereferences `function_` on both sides.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case CalleeKind::Kind::Callable:
    return true;
  case CalleeKind::Kind::Function:
    return *a.function_ == *b.function_;
  case CalleeKind::Kind::Class:
    return a.class_kind_ == b.class_kind_;
  }
  TORVANE_UNREACHABLE("bad callee kind");
}

int compare(const CalleeKind &a, const CalleeKind &b) {
  // Values of different kinds are ordered by the kind's number; past this line both sides hold the
  // same sort of payload.
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case CalleeKind::Kind::Callable:
    return 0;
  case CalleeKind::Kind::Function:
    return cmp3(*a.function_, *b.function_);
  case CalleeKind::Kind::Class:
    return cmp3(a.class_kind_, b.class_kind_);
  }
  TORVANE_UNREACHABLE("bad callee kind");
}

void hash_into(Hasher &h, const CalleeKind &c) {
  // The kind goes in first, as it is all that `Callable` has to hash and it separates a function
  // from a class payload.
  h.write_u64(static_cast<uint64_t>(c.kind_));
  switch (c.kind_) {
  case CalleeKind::Kind::Callable:
    return;
  case CalleeKind::Kind::Function:
    h.write(*c.function_);
    return;
  case CalleeKind::Kind::Class:
    h.write(c.class_kind_);
    return;
  }
}

void debug_fmt(std::string &out, const CalleeKind &c) {
  switch (c.kind_) {
  case CalleeKind::Kind::Callable:
    out += "Callable";
    return;
  case CalleeKind::Kind::Function:
    DebugTuple(out, "Function").field(*c.function_).finish();
    return;
  case CalleeKind::Kind::Class:
    DebugTuple(out, "Class").field(c.class_kind_).finish();
    return;
  }
}

} // namespace torvane
