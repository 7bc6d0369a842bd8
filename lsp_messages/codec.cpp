// The table-driven reader and writer of protocol values (see codec.h). Reading walks a JSON
// document value whose objects hold one entry per key in ascending byte order, so members are
// met in that order and the first failure met is the one reported. A structure with mixins
// (a "host") reads its own fields during that walk, sets every other member aside, settles its
// own required fields, and only then lets each mixin in declaration order claim its keys from
// the set-aside members; values read by a mixin, and every or-type alternative, count as read
// from a buffered copy, which changes one wording (too many array elements).

#include "lsp_messages/codec.h"

#include "util/check.h"
#include "util/value_description.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace torvane::lsp_types {

// Constant-initialized, so tables elsewhere that point at these find them filled in whatever the
// order of static initialization. Setting only the kind is enough: the readers and writers of
// these kinds look at no name, fields or ops.
constinit const TypeInfo kBoolType{TypeKind::Bool};
constinit const TypeInfo kI32Type{TypeKind::I32};
constinit const TypeInfo kU32Type{TypeKind::U32};
constinit const TypeInfo kUsizeType{TypeKind::Usize};
constinit const TypeInfo kStringType{TypeKind::String};
constinit const TypeInfo kUrlType{TypeKind::Url};
constinit const TypeInfo kAnyType{TypeKind::Any};
constinit const TypeInfo kObjectType{TypeKind::Object};
constinit const TypeInfo kNullType{TypeKind::Null};
constinit const TypeInfo kPairType{TypeKind::Pair};

std::string invalid_type_text(const Json &found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(found), expected);
}
std::string invalid_value_text(const Json &found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json(found), expected);
}
std::string invalid_length_text(size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}
std::string missing_field_text(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}
std::string duplicate_field_text(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}
std::string untagged_text(std::string_view or_type) {
  return fmt::format("data did not match any variant of untagged enum {}", or_type);
}
// Wording follows the number of choices. For a field `x`: none gives "unknown field `x`, there are
// no fields", two give "expected `a` or `b`", three give "expected one of `a`, `b`, `c`".
std::string unknown_text(std::string_view what, std::string_view found,
                         std::span<const std::string_view> expected) {
  std::string out = fmt::format("unknown {} `{}`, ", what, found);
  if (expected.empty()) return out + fmt::format("there are no {}s", what);
  if (expected.size() == 1) return out + fmt::format("expected `{}`", expected[0]);
  if (expected.size() == 2)
    return out + fmt::format("expected `{}` or `{}`", expected[0], expected[1]);
  out += "expected one of ";
  for (size_t i = 0; i < expected.size(); ++i)
    out += fmt::format("{}`{}`", i == 0 ? "" : ", ", expected[i]);
  return out;
}

namespace detail {

std::string_view map_key_text(const std::string &key) { return key; }
std::string_view map_key_text(const Url &key) { return key.as_str(); }
// A string key is taken as it stands, so the failure text is never written and the result is
// always true.
bool map_key_parse(std::string_view text, std::string *out, std::string *) {
  *out = std::string(text);
  return true;
}
// On failure `*out` keeps its value and the URL parser's own message becomes the failure text of
// the whole read.
bool map_key_parse(std::string_view text, Url *out, std::string *failure) {
  Result<Url> url = Url::parse(text);
  if (!url.ok()) {
    *failure = url.error().message();
    return false;
  }
  *out = std::move(url).value();
  return true;
}

} // namespace detail

namespace {

// One read in progress: the failure text, and whether values count as read from a buffered
// copy.
struct ReadCtx {
  // Borrowed from whoever started the read. Each failure overwrites the text, so callers must
  // return at once after a false result to keep the first one.
  std::string *failure;
  bool buffered;
  // The objects of the value read whose text repeats a key, with that key.
  std::span<const std::pair<const Json *, std::string_view>> repeated = {};

  // Returns false so that a reader can record the text and leave with `return ctx.fail(...)`.
  bool fail(std::string text) {
    *failure = std::move(text);
    return false;
  }
};

std::string struct_expecting(const TypeInfo &type) { return fmt::format("struct {}", type.name); }

// "struct Range with 2 elements"
std::string struct_length_expecting(const TypeInfo &type, size_t count) {
  return fmt::format("struct {} with {} element{}", type.name, count, count == 1 ? "" : "s");
}

bool read_value(const TypeInfo &type, const Json &value, void *out, ReadCtx &ctx);
void write_value(const TypeInfo &type, const void *in, Json &out);

// Reads an integer within [min, max] into `*out`; `expected` names the width ("u32").
// "1 or 2", "1, 2 or 3".
std::string choices_text(std::span<const uint8_t> values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " or " : ", ";
    // `std::to_string` takes the byte as an int, so 3 is printed as the digit "3" and not as a
    // control character.
    out += std::to_string(values[i]);
  }
  return out;
}

// The result travels as 64 raw bits and the caller narrows it: -1 arrives as all ones and the I32
// case casts it back to -1. A JSON number written with a fraction or exponent is held as a float,
// so 1.0 fails as an invalid type, not as an invalid value.
bool read_integer(const Json &value, int64_t min, uint64_t max, std::string_view expected,
                  ReadCtx &ctx, uint64_t *bits) {
  // Must come before the signed test: the library's `is_number_integer` is true for unsigned
  // numbers too, and values above the int64 maximum would wrap if fetched as int64.
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > max) return ctx.fail(invalid_value_text(value, expected));
    *bits = n;
    return true;
  }
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    // The sign is checked before the cast, since -5 turned into an unsigned number would exceed
    // any `max` used for a signed type.
    if (n < min || (n >= 0 && static_cast<uint64_t>(n) > max))
      return ctx.fail(invalid_value_text(value, expected));
    *bits = static_cast<uint64_t>(n);
    return true;
  }
  return ctx.fail(invalid_type_text(value, expected));
}

// Reads one value into the member that belongs to `field`. Used both for members found by key and
// for elements of the array form, so null handling is the same in both.
bool read_field(const FieldSpec &field, const Json &value, void *structure, ReadCtx &ctx) {
  void *storage = field.member(structure);
  switch (field.presence) {
  case Presence::Required:
  case Presence::Default:
    return read_value(*field.type, value, storage, ctx);
  case Presence::Optional:
  case Presence::Nullable:
    // Null never reaches the type here; it clears the storage. Optional and Nullable differ only
    // when written.
    if (value.is_null()) {
      field.optional->reset(storage);
      return true;
    }
    // The optional is filled before its value is read, so after a failure it may hold a half-read
    // object. Callers must discard the whole structure then, as `read_json` does.
    return read_value(*field.type, value, field.optional->emplace(storage), ctx);
  case Presence::NullAlt:
    // Null is passed on after the emplace, which lets the or-type choose its null alternative: the
    // optional is then present and holds null.
    return read_value(*field.type, value, field.optional->emplace(storage), ctx);
  case Presence::Mixin:
  case Presence::Literal:
    break;
  }
  // `find_field` never returns these two, and the array form skips literals and is refused for
  // structures with mixins.
  TORVANE_UNREACHABLE("field {} is not read by key", field.key);
}

// The index of the field named `key` among the fields read by key, or -1.
int find_field(const TypeInfo &type, std::string_view key) {
  // The index counts the whole table, mixins and literals included, because it doubles as the bit
  // position that `settle_fields` tests.
  for (size_t i = 0; i < type.fields.size(); ++i) {
    const FieldSpec &field = type.fields[i];
    if (field.presence != Presence::Mixin && field.presence != Presence::Literal &&
        field.key == key)
      return static_cast<int>(i);
  }
  return -1;
}

// Required fields not seen fail in declaration order.
bool settle_fields(const TypeInfo &type, uint64_t seen, ReadCtx &ctx) {
  // Bit i of `seen` stands for field i. With required fields a and b and `seen` = 0b01, the
  // failure names b. Other presences may be missing: their storage simply keeps its initial state.
  for (size_t i = 0; i < type.fields.size(); ++i) {
    const FieldSpec &field = type.fields[i];
    if (field.presence == Presence::Required && !(seen & (uint64_t(1) << i)))
      return ctx.fail(missing_field_text(field.key));
  }
  return true;
}

// "unknown field `x`, expected one of ..." naming the fields read by key, in declaration order.
std::string unknown_field_text(const TypeInfo &type, std::string_view key) {
  std::vector<std::string_view> keys;
  for (const FieldSpec &field : type.fields)
    if (field.presence != Presence::Mixin && field.presence != Presence::Literal)
      keys.push_back(field.key);
  return unknown_text("field", key, keys);
}

// An unknown key is a success that reads nothing, unless the type denies unknown members. `seen`
// must start at 0 for each structure or mixin, as its bits are indexes into that type's own table.
bool read_member(const TypeInfo &type, std::string_view key, const Json &value, void *out,
                 uint64_t *seen, ReadCtx &ctx) {
  const int index = find_field(type, key);
  if (index < 0) return type.deny_unknown ? ctx.fail(unknown_field_text(type, key)) : true;
  const uint64_t bit = uint64_t(1) << index;
  if (*seen & bit) return ctx.fail(duplicate_field_text(key));
  *seen |= bit;
  return read_field(type.fields[static_cast<size_t>(index)], value, out, ctx);
}

using SetAside = std::vector<std::pair<std::string_view, const Json *>>;

// A mixin claims its keys from the set-aside members, in their order.
bool read_mixin(const TypeInfo &type, SetAside &aside, void *out, ReadCtx &ctx) {
  const bool was_buffered = ctx.buffered;
  // Restored only on success: a failure either ends the read or lands in a union, whose inner
  // context is buffered already.
  ctx.buffered = true;
  uint64_t seen = 0;
  for (auto &[key, value] : aside) {
    // A null pointer marks a member that an earlier mixin took. When two mixins declare the same
    // key, the first in declaration order gets it and the second sees it as missing.
    if (value == nullptr || find_field(type, key) < 0) continue;
    const Json &claimed = *value;
    value = nullptr;
    if (!read_member(type, key, claimed, out, &seen, ctx)) return false;
  }
  ctx.buffered = was_buffered;
  return settle_fields(type, seen, ctx);
}

// Whether `key` is read by the structure, by its own fields or by one of its mixins.
bool reads_key(const TypeInfo &type, std::string_view key) {
  // Wider than `find_field`: it also follows mixins, so that a repeated key is refused even when
  // the host itself would only set it aside.
  if (find_field(type, key) >= 0) return true;
  for (const FieldSpec &field : type.fields)
    if (field.presence == Presence::Mixin && reads_key(*field.type, key)) return true;
  return false;
}

// Repeats are matched by the address of the object, which works because values are passed down by
// reference and not copied. They are checked before any member is read, so a duplicate is reported
// ahead of a bad value in the same object.
bool read_struct(const TypeInfo &type, const Json &value, void *out, ReadCtx &ctx) {
  // `seen` keeps one bit per field in a 64-bit number, and a shift by 64 or more would be
  // undefined.
  TORVANE_CHECK(type.fields.size() <= 64, "structure {} has more than 64 fields", type.name);
  if (value.is_object()) {
    // A field given twice: the value holds only its last occurrence. A repeated key the
    // structure does not read is skipped as any unknown key is.
    for (const auto &[object, key] : ctx.repeated)
      if (object == &value && reads_key(type, key)) return ctx.fail(duplicate_field_text(key));
    uint64_t seen = 0;
    SetAside aside;
    for (const auto &[key, member] : value.items()) {
      if (type.host && find_field(type, key) < 0) {
        // Key and pointer refer into `value`, so it must stay alive and unchanged until the mixins
        // have been read.
        aside.emplace_back(key, &member);
        continue;
      }
      if (!read_member(type, key, member, out, &seen, ctx)) return false;
    }
    // Comes before the mixins, so a missing field of the host is reported ahead of any failure
    // inside a mixin.
    if (!settle_fields(type, seen, ctx)) return false;
    if (!type.host) return true;
    for (const FieldSpec &field : type.fields) {
      if (field.presence != Presence::Mixin) continue;
      if (!read_mixin(*field.type, aside, field.member(out), ctx)) return false;
    }
    return true;
  }
  if (!value.is_array() || type.host)
    return ctx.fail(invalid_type_text(value, struct_expecting(type)));
  // The array form: one element per field, in declaration order.
  size_t count = 0;
  for (const FieldSpec &field : type.fields)
    if (field.presence != Presence::Literal) ++count;
  const size_t length = value.size();
  size_t position = 0;
  // Only Default and NullAlt elements may be left off; an Optional or Nullable one must be given,
  // if only as null. For a Required, b Optional, c Default, the array [1] fails at b with "invalid
  // length 1, expected struct S with 3 elements", while [1, null] is accepted and c keeps its
  // initial value.
  for (const FieldSpec &field : type.fields) {
    if (field.presence == Presence::Literal) continue;
    if (position >= length) {
      // Fields with a default may be left off the end.
      if (field.presence == Presence::Default || field.presence == Presence::NullAlt) {
        ++position;
        continue;
      }
      // The number reported is the position of the missing field, which can exceed the array's
      // size: with a Required, b Default, c Required, the array [1] reports length 2.
      return ctx.fail(invalid_length_text(position, struct_length_expecting(type, count)));
    }
    if (!read_field(field, value[position], out, ctx)) return false;
    ++position;
  }
  // Extra elements are looked at last, so a bad element wins over a too long array. Three elements
  // for two fields give "invalid length 3, expected 2 elements in sequence" when buffered,
  // otherwise "expected fewer elements in array".
  if (length > count) {
    if (ctx.buffered)
      return ctx.fail(invalid_length_text(
          length, fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s")));
    return ctx.fail(invalid_length_text(length, "fewer elements in array"));
  }
  return true;
}

// The first alternative that reads wins, so their order matters: one that accepts more must stand
// after the narrower ones it covers. Each `emplace` replaces what the previous attempt left
// behind. If all fail, the last attempt stays in the variant and the caller must discard it.
bool read_union(const TypeInfo &type, const Json &value, void *out, ReadCtx &ctx) {
  const auto &ops = *static_cast<const UnionOps *>(type.ops);
  const bool was_buffered = ctx.buffered;
  ctx.buffered = true;
  // Failures of single alternatives end here, so the caller's text is untouched until the one
  // untagged message replaces them all. The repeated keys are passed along, so an alternative that
  // reads a repeated key fails too.
  std::string discarded;
  ReadCtx inner{&discarded, true, ctx.repeated};
  for (size_t i = 0; i < type.alternatives.size(); ++i) {
    if (read_value(*type.alternatives[i], value, ops.emplace(out, i), inner)) {
      ctx.buffered = was_buffered;
      return true;
    }
  }
  ctx.buffered = was_buffered;
  return ctx.fail(untagged_text(type.name));
}

// `out` must point to an object of exactly the C++ type that `type` describes, since the casts
// below check nothing. It should be freshly constructed, because lists are appended to and not
// cleared.
bool read_value(const TypeInfo &type, const Json &value, void *out, ReadCtx &ctx) {
  switch (type.kind) {
  case TypeKind::Bool:
    if (!value.is_boolean()) return ctx.fail(invalid_type_text(value, "a boolean"));
    *static_cast<bool *>(out) = value.get<bool>();
    return true;
  case TypeKind::I32: {
    uint64_t bits = 0;
    if (!read_integer(value, std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), "i32", ctx, &bits))
      return false;
    const auto n = static_cast<int32_t>(static_cast<int64_t>(bits));
    // Copied as bytes, so the storage need not be declared as int32_t itself, only have its size.
    std::memcpy(out, &n, sizeof n);
    return true;
  }
  case TypeKind::U32: {
    uint64_t bits = 0;
    if (!read_integer(value, 0, std::numeric_limits<uint32_t>::max(), "u32", ctx, &bits))
      return false;
    const auto n = static_cast<uint32_t>(bits);
    std::memcpy(out, &n, sizeof n);
    return true;
  }
  // Two checks with different texts: 300 fails the u8 range, while 4 with the values 1, 2 and 3
  // passes it and fails with "invalid value: 4, expected 1, 2 or 3".
  case TypeKind::ClosedU8: {
    uint64_t bits = 0;
    if (!read_integer(value, 0, std::numeric_limits<uint8_t>::max(), "u8", ctx, &bits))
      return false;
    const auto n = static_cast<uint8_t>(bits);
    const auto &allowed = static_cast<const ClosedU8Ops *>(type.ops)->values;
    if (std::find(allowed.begin(), allowed.end(), n) == allowed.end())
      return ctx.fail(fmt::format("invalid value: {}, expected {}", n, choices_text(allowed)));
    std::memcpy(out, &n, sizeof n);
    return true;
  }
  case TypeKind::Usize: {
    uint64_t bits = 0;
    // The upper bound is the full 64-bit range, so among integers only negative ones are refused.
    if (!read_integer(value, 0, std::numeric_limits<uint64_t>::max(), "usize", ctx, &bits))
      return false;
    std::memcpy(out, &bits, sizeof bits);
    return true;
  }
  case TypeKind::String:
    if (!value.is_string()) return ctx.fail(invalid_type_text(value, "a string"));
    *static_cast<std::string *>(out) = value.get_ref<const std::string &>();
    return true;
  case TypeKind::Url: {
    if (!value.is_string())
      return ctx.fail(invalid_type_text(value, "a string representing an URL"));
    Result<Url> url = Url::parse(value.get_ref<const std::string &>());
    if (!url.ok()) return ctx.fail(url.error().message());
    *static_cast<Url *>(out) = std::move(url).value();
    return true;
  }
  case TypeKind::Any:
    *static_cast<Json *>(out) = value;
    return true;
  case TypeKind::Object:
    if (!value.is_object()) return ctx.fail(invalid_type_text(value, "a map"));
    static_cast<LspObject *>(out)->value = value;
    return true;
  case TypeKind::Null:
    if (!value.is_null()) return ctx.fail(invalid_type_text(value, "unit"));
    return true;
  case TypeKind::Pair: {
    if (!value.is_array()) return ctx.fail(invalid_type_text(value, "a tuple of size 2"));
    if (value.size() != 2) return ctx.fail(invalid_length_text(value.size(), "a tuple of size 2"));
    auto &pair = *static_cast<std::array<uint32_t, 2> *>(out);
    for (size_t i = 0; i < 2; ++i)
      if (!read_value(kU32Type, value[i], &pair[i], ctx)) return false;
    return true;
  }
  case TypeKind::StrEnum:
    // Any string is accepted, including ones without a named constant, because the enumeration is
    // open.
    if (!value.is_string()) return ctx.fail(invalid_type_text(value, "a string"));
    *static_cast<const StrEnumOps *>(type.ops)->text(out) = value.get_ref<const std::string &>();
    return true;
  case TypeKind::Struct:
    return read_struct(type, value, out, ctx);
  case TypeKind::List: {
    if (!value.is_array()) return ctx.fail(invalid_type_text(value, "a sequence"));
    const auto &ops = *static_cast<const ContainerOps *>(type.ops);
    // Each element is built in place and then read into. The pointer from `append` is good only
    // until the next append, which may move the vector's storage.
    for (const Json &element : value)
      if (!read_value(*type.element, element, ops.append(out), ctx)) return false;
    return true;
  }
  case TypeKind::Map: {
    if (!value.is_object()) return ctx.fail(invalid_type_text(value, "a map"));
    const auto &ops = *static_cast<const ContainerOps *>(type.ops);
    for (const auto &[key, entry] : value.items()) {
      // A null slot means the key did not parse; `insert` has then already written the failure
      // text, so `ctx.fail` is not called.
      void *slot = ops.insert(out, key, ctx.failure);
      if (slot == nullptr || !read_value(*type.element, entry, slot, ctx)) return false;
    }
    return true;
  }
  case TypeKind::Union:
    return read_union(type, value, out, ctx);
  }
  TORVANE_UNREACHABLE("type kind {}", static_cast<int>(type.kind));
}

// `out` must already be an object. Mixins rely on this, as they write into the host's object and
// not one of their own.
void write_fields(const TypeInfo &type, const void *in, Json &out) {
  // The member accessors take a mutable pointer for the reader's sake; nothing is modified through
  // it here.
  void *structure = const_cast<void *>(in);
  for (const FieldSpec &field : type.fields) {
    switch (field.presence) {
    case Presence::Required:
    case Presence::Default:
      write_value(*field.type, field.member(structure), out[std::string(field.key)]);
      break;
    case Presence::Optional:
    // An absent value creates no key at all. A NullAlt field that holds the null alternative is
    // present, so it is written as null.
    case Presence::NullAlt:
      if (const void *held = field.optional->get(field.member(structure)))
        write_value(*field.type, held, out[std::string(field.key)]);
      break;
    case Presence::Nullable:
      if (const void *held = field.optional->get(field.member(structure))) {
        write_value(*field.type, held, out[std::string(field.key)]);
      } else {
        out[std::string(field.key)] = nullptr;
      }
      break;
    case Presence::Mixin:
      write_fields(*field.type, field.member(structure), out);
      break;
    case Presence::Literal:
      out[std::string(field.key)] = field.literal;
      break;
    }
  }
}

// Takes the same kinds as `read_value`, and `in` must likewise match `type` exactly. There is no
// failure result, so the value must be valid beforehand.
void write_value(const TypeInfo &type, const void *in, Json &out) {
  switch (type.kind) {
  case TypeKind::Bool:
    out = *static_cast<const bool *>(in);
    return;
  case TypeKind::I32: {
    int32_t n;
    std::memcpy(&n, in, sizeof n);
    out = n;
    return;
  }
  case TypeKind::U32: {
    uint32_t n;
    std::memcpy(&n, in, sizeof n);
    out = n;
    return;
  }
  case TypeKind::ClosedU8:
    out = *static_cast<const uint8_t *>(in);
    return;
  case TypeKind::Usize:
    out = *static_cast<const uint64_t *>(in);
    return;
  case TypeKind::String:
    out = *static_cast<const std::string *>(in);
    return;
  case TypeKind::Url:
    out = static_cast<const Url *>(in)->as_str();
    return;
  case TypeKind::Any:
    out = *static_cast<const Json *>(in);
    return;
  case TypeKind::Object:
    out = static_cast<const LspObject *>(in)->value;
    // `LspObject::value` is public and may have been given another JSON value; the output is an
    // object in any case.
    if (!out.is_object()) out = Json::object();
    return;
  case TypeKind::Null:
    out = nullptr;
    return;
  case TypeKind::Pair: {
    const auto &pair = *static_cast<const std::array<uint32_t, 2> *>(in);
    out = Json::array({pair[0], pair[1]});
    return;
  }
  case TypeKind::StrEnum:
    out = *static_cast<const StrEnumOps *>(type.ops)->ctext(in);
    return;
  case TypeKind::Struct:
    // Set before the fields, so a structure with nothing to write becomes {} and not null.
    out = Json::object();
    write_fields(type, in, out);
    return;
  case TypeKind::List: {
    const auto &ops = *static_cast<const ContainerOps *>(type.ops);
    out = Json::array();
    const size_t size = ops.size(in);
    out.get_ref<Json::array_t &>().reserve(size);
    // `emplace_back` adds a null element and returns a reference to it, which the nested call
    // fills at once. An empty list is written as [].
    for (size_t i = 0; i < size; ++i) write_value(*type.element, ops.at(in, i), out.emplace_back());
    return;
  }
  case TypeKind::Map: {
    const auto &ops = *static_cast<const ContainerOps *>(type.ops);
    out = Json::object();
    const size_t size = ops.size(in);
    for (size_t i = 0; i < size; ++i)
      write_value(*type.element, ops.at(in, i), out[std::string(ops.key_at(in, i))]);
    return;
  }
  case TypeKind::Union: {
    const auto &ops = *static_cast<const UnionOps *>(type.ops);
    // No tag tells which alternative was written, so a reader finds it again only by trying them
    // in order. The index is used unchecked: the variant must hold a value.
    write_value(*type.alternatives[ops.index(in)], ops.get(in), out);
    return;
  }
  }
  TORVANE_UNREACHABLE("type kind {}", static_cast<int>(type.kind));
}

} // namespace

namespace detail {

bool read_root(const TypeInfo &type, const Json &value, void *out, bool buffered,
               std::string *failure, std::span<const RepeatedKey> repeated) {
  // Each repeat found in the text, at the object of the value it names.
  std::vector<std::pair<const Json *, std::string_view>> at;
  // Turns textual pointers into addresses within `value`, the form in which `read_struct` compares
  // them.
  for (const RepeatedKey &r : repeated) {
    const Json::json_pointer pointer(r.object);
    // A repeat may lie in a part that a later duplicate replaced. In
    // {"a":{"b":{"x":1,"x":2}},"a":5} the repeat is at /a/b, but the value holds only 5 under a,
    // so it is passed over. The object test below does the same for a repeat found directly in a.
    if (!value.contains(pointer)) continue;
    const Json &object = value.at(pointer);
    if (object.is_object()) at.emplace_back(&object, r.key);
  }
  ReadCtx ctx{failure, buffered, at};
  return read_value(type, value, out, ctx);
}

void write_root(const TypeInfo &type, const void *in, Json &out) { write_value(type, in, out); }

} // namespace detail

namespace {

// Appends one reference token of a JSON pointer.
void append_token(std::string &pointer, std::string_view token) {
  // The key a/b~c becomes /a~1b~0c. Without the escapes, a key a/b would be looked up as b inside
  // a.
  pointer += '/';
  for (char c : token) {
    if (c == '~')
      pointer += "~0";
    else if (c == '/')
      pointer += "~1";
    else
      pointer += c;
  }
}

// Walks a JSON text and notes every key that an object names a second time, with the pointer
// of that object; no value is built.
class RepeatFinder final : public nlohmann::json_sax<Json> {
public:
  std::vector<RepeatedKey> found;

  // Returning true from a handler tells the parser to go on; values matter here only for counting
  // array positions.
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t &) override { return scalar(); }
  bool string(string_t &) override { return scalar(); }
  bool binary(binary_t &) override { return scalar(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // Runs only inside an object, so a frame exists. A third occurrence is noted again. The key is
  // remembered for the value that follows, whose pointer `open` builds from it.
  bool key(string_t &key) override {
    Frame &frame = frames_.back();
    if (!frame.keys.insert(key).second) found.push_back(RepeatedKey{frame.pointer, key});
    frame.key = key;
    return true;
  }
  // Stops the parse and makes `sax_parse` return false.
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }

private:
  // One open object or array. Objects use `keys` and `key`, arrays use `index`; `pointer` is empty
  // for the outermost one.
  struct Frame {
    std::string pointer;
    bool object = false;
    std::unordered_set<std::string> keys;
    std::string key;
    size_t index = 0;
  };
  std::vector<Frame> frames_;

  // A value ended: the next element of an enclosing array has the next index.
  bool scalar() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().index;
    return true;
  }
  // In {"a":[1,{"x":1,"x":2}]} the array opens at /a, the 1 moves its index to 1, the inner object
  // opens at /a/1, and the second x is noted there.
  bool open(bool object) {
    Frame frame;
    frame.object = object;
    if (!frames_.empty()) {
      const Frame &parent = frames_.back();
      frame.pointer = parent.pointer;
      append_token(frame.pointer, parent.object ? parent.key : std::to_string(parent.index));
    }
    // Must come after the last use of `parent`, since growing the vector may move the frame it
    // refers to.
    frames_.push_back(std::move(frame));
    return true;
  }
  bool close() {
    frames_.pop_back();
    // A closed object or array is itself a finished value of its parent, so the parent's index
    // moves on only after the pop.
    return scalar();
  }
};

} // namespace

std::optional<std::vector<RepeatedKey>> repeated_keys_in(std::string_view text) {
  RepeatFinder finder;
  // Repeats found before a syntax error are dropped. Text left over after the value counts as an
  // error too.
  if (!Json::sax_parse(text.begin(), text.end(), &finder)) return std::nullopt;
  // The explicit move is needed to avoid a copy, as a member of a local object is not moved on
  // return by itself.
  return std::move(finder.found);
}

} // namespace torvane::lsp_types
