// The one reader and the one writer of every protocol structure. A structure is described
// once, by a table of its fields (`FieldSpec`: JSON key, type, presence, where the field lives
// in the C++ struct); `read_json` and `to_json` walk that table. The tables are written with
// the macros of lsp_messages/define.h in the `.def` files of this folder, which expand both to
// the C++ structs (in headers) and to the tables (in one .cpp each), so a field cannot be
// declared in one and forgotten in the other. Per C++ type the only template code is a few
// one-line functions (append to a vector, emplace an optional, switch a variant); everything
// that touches JSON lives in codec.cpp.
//
// Reading follows the protocol's encoding rules: exact keys, unknown keys skipped, null read as
// absent for optional fields, the array form for structures without mixins, mixins read from
// the set-aside members after the host's own fields, or-types tried alternative by
// alternative, and one failure text, that of the first failure met. Writing produces objects
// only and leaves absent optional fields out.

#pragma once

#include "lsp_messages/url.h"
#include "util/result.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace torvane::lsp_types {

using Json = nlohmann::json;

// A free object: any JSON object, held with its entries (an or-type alternative standing for
// the protocol's `{}` literals).
struct LspObject {
  Json value = Json::object();
  friend bool operator==(const LspObject &, const LspObject &) = default;
};

// A heap-held optional value with value semantics, for fields whose type contains itself
// (`SelectionRange.parent`). Empty means absent.
template <typename T> class Box {
public:
  Box() = default;
  Box(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Box(const Box &other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Box(Box &&) noexcept = default;
  Box &operator=(const Box &other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Box &operator=(Box &&) noexcept = default;

  explicit operator bool() const { return ptr_ != nullptr; }
  bool has_value() const { return ptr_ != nullptr; }
  T &operator*() const { return *ptr_; }
  T *operator->() const { return ptr_.get(); }
  T &emplace() { return *(ptr_ = std::make_unique<T>()); }
  void reset() { ptr_.reset(); }

  friend bool operator==(const Box &a, const Box &b) {
    if (!a.ptr_ || !b.ptr_) return !a.ptr_ && !b.ptr_;
    return *a.ptr_ == *b.ptr_;
  }

private:
  std::unique_ptr<T> ptr_;
};

enum class TypeKind : uint8_t {
  Bool,
  I32,
  U32,
  // An unsigned 64-bit number whose failures name "usize".
  Usize,
  String,
  Url,
  // Any JSON value, held unchanged.
  Any,
  // Any JSON object (`LspObject`).
  Object,
  // JSON null only (`std::monostate`, the null alternative of an or-type).
  Null,
  // Two unsigned 32-bit numbers as a JSON array (`std::array<uint32_t, 2>`).
  Pair,
  // A closed enumeration stored in one byte: an unsigned 8-bit number that must be one of the
  // values listed in `ops` (`ClosedU8Ops`).
  ClosedU8,
  // An open string enumeration: a struct whose `value` is the string.
  StrEnum,
  Struct,
  List,
  // A map from a URI or a string to a value, written as an object.
  Map,
  // An or-type: a struct deriving from std::variant, alternatives tried in order.
  Union,
};

// How a field is read and written. The storage is `std::optional<T>` (or `Box<T>`) for
// Optional, NullAlt and Nullable, and T itself otherwise.
enum class Presence : uint8_t {
  // Must be given; null is read by the type (and fails unless the type takes null).
  Required,
  // Missing or null: absent. Written only when present.
  Optional,
  // An optional field whose or-type has a null alternative: null is read by the or-type, only a
  // missing key is absent; in the array form the element may be missing.
  NullAlt,
  // "T or null" that the protocol requires: missing or null hold nothing, no failure; always
  // written, as null when it holds nothing.
  Nullable,
  // Missing keeps the field's initial value; null is read by the type; in the array form the
  // element may be missing. Always written.
  Default,
  // A structure whose fields stand in the host's own object.
  Mixin,
  // A fixed string written under the key ("kind": "create"); nothing is stored or read.
  Literal,
};

struct TypeInfo;

struct OptionalOps {
  void *(*emplace)(void *storage);
  const void *(*get)(const void *storage);
  void (*reset)(void *storage);
};

struct ContainerOps {
  size_t (*size)(const void *container);
  const void *(*at)(const void *container, size_t index);
  void *(*append)(void *container);
  // Maps: entry `index` in key order, its key text and its value.
  std::string_view (*key_at)(const void *container, size_t index);
  void *(*insert)(void *container, std::string_view key, std::string *failure);
};

struct UnionOps {
  size_t (*index)(const void *value);
  const void *(*get)(const void *value);
  void *(*emplace)(void *value, size_t alternative);
};

struct ClosedU8Ops {
  std::span<const uint8_t> values;
};

struct StrEnumOps {
  std::string *(*text)(void *value);
  const std::string *(*ctext)(const void *value);
};

struct FieldSpec {
  // The JSON key; empty for a mixin.
  std::string_view key;
  const TypeInfo *type = nullptr;
  Presence presence = Presence::Required;
  void *(*member)(void *structure) = nullptr;
  const OptionalOps *optional = nullptr;
  // The fixed text of a Literal field.
  std::string_view literal;
};

struct TypeInfo {
  TypeKind kind;
  // The structure's or or-type's protocol name ("Position"); empty for the others.
  std::string_view name;
  // Element type of a List, value type of a Map.
  const TypeInfo *element = nullptr;
  std::span<const FieldSpec> fields;
  std::span<const TypeInfo *const> alternatives;
  const void *ops = nullptr;
  // A structure that has mixins: read from an object only.
  bool host = false;
  // A structure that refuses members it does not declare ("unknown field"), as the type
  // server's parameter records do; the protocol's own structures skip them.
  bool deny_unknown = false;
};

extern const TypeInfo kBoolType;
extern const TypeInfo kI32Type;
extern const TypeInfo kU32Type;
extern const TypeInfo kUsizeType;
extern const TypeInfo kStringType;
extern const TypeInfo kUrlType;
extern const TypeInfo kAnyType;
extern const TypeInfo kObjectType;
extern const TypeInfo kNullType;
extern const TypeInfo kPairType;

// The TypeInfo of a C++ type: structures, or-types and string enumerations carry theirs as
// `T::kLspType`; integer enumerations are declared with TORVANE_LSP_INT_ENUM.
template <typename T> inline constexpr const TypeInfo *kTypeOf = &T::kLspType;
template <> inline constexpr const TypeInfo *kTypeOf<bool> = &kBoolType;
template <> inline constexpr const TypeInfo *kTypeOf<int32_t> = &kI32Type;
template <> inline constexpr const TypeInfo *kTypeOf<uint32_t> = &kU32Type;
template <> inline constexpr const TypeInfo *kTypeOf<uint64_t> = &kUsizeType;
template <> inline constexpr const TypeInfo *kTypeOf<std::string> = &kStringType;
template <> inline constexpr const TypeInfo *kTypeOf<Url> = &kUrlType;
template <> inline constexpr const TypeInfo *kTypeOf<Json> = &kAnyType;
template <> inline constexpr const TypeInfo *kTypeOf<LspObject> = &kObjectType;
template <> inline constexpr const TypeInfo *kTypeOf<std::monostate> = &kNullType;
template <> inline constexpr const TypeInfo *kTypeOf<std::array<uint32_t, 2>> = &kPairType;

namespace detail {

template <typename T>
inline constexpr OptionalOps kOptionalOps{
    [](void *p) -> void * { return &static_cast<std::optional<T> *>(p)->emplace(); },
    [](const void *p) -> const void * {
      const auto &o = *static_cast<const std::optional<T> *>(p);
      return o ? &*o : nullptr;
    },
    [](void *p) { static_cast<std::optional<T> *>(p)->reset(); },
};

template <typename T>
inline constexpr OptionalOps kBoxOps{
    [](void *p) -> void * { return &static_cast<Box<T> *>(p)->emplace(); },
    [](const void *p) -> const void * {
      const auto &o = *static_cast<const Box<T> *>(p);
      return o ? &*o : nullptr;
    },
    [](void *p) { static_cast<Box<T> *>(p)->reset(); },
};

template <typename T>
inline constexpr ContainerOps kListOps{
    [](const void *p) { return static_cast<const std::vector<T> *>(p)->size(); },
    [](const void *p, size_t i) -> const void * {
      return &(*static_cast<const std::vector<T> *>(p))[i];
    },
    [](void *p) -> void * { return &static_cast<std::vector<T> *>(p)->emplace_back(); },
    nullptr,
    nullptr,
};

std::string_view map_key_text(const std::string &key);
std::string_view map_key_text(const Url &key);
bool map_key_parse(std::string_view text, std::string *out, std::string *failure);
bool map_key_parse(std::string_view text, Url *out, std::string *failure);

template <typename K, typename V>
inline constexpr ContainerOps kMapOps{
    [](const void *p) { return static_cast<const std::map<K, V> *>(p)->size(); },
    [](const void *p, size_t i) -> const void * {
      return &std::next(static_cast<const std::map<K, V> *>(p)->begin(), i)->second;
    },
    nullptr,
    [](const void *p, size_t i) -> std::string_view {
      return map_key_text(std::next(static_cast<const std::map<K, V> *>(p)->begin(), i)->first);
    },
    [](void *p, std::string_view text, std::string *failure) -> void * {
      K key;
      if (!map_key_parse(text, &key, failure)) return nullptr;
      return &(*static_cast<std::map<K, V> *>(p))[std::move(key)];
    },
};

template <typename T>
inline constexpr StrEnumOps kStrEnumOps{
    [](void *p) { return &static_cast<T *>(p)->value; },
    [](const void *p) { return &static_cast<const T *>(p)->value; },
};

template <typename U, typename V = typename U::Variant> struct UnionTraits;
template <typename U, typename... Alts> struct UnionTraits<U, std::variant<Alts...>> {
  static constexpr const TypeInfo *alternatives[] = {kTypeOf<Alts>...};

  template <size_t... Is> static void *emplace_at(U &u, size_t i, std::index_sequence<Is...>) {
    void *result = nullptr;
    ((i == Is ? (result = &u.template emplace<Is>(), 0) : 0), ...);
    return result;
  }

  static constexpr UnionOps ops{
      [](const void *p) { return static_cast<const U *>(p)->index(); },
      [](const void *p) -> const void * {
        return std::visit([](const auto &held) -> const void * { return &held; },
                          static_cast<const typename U::Variant &>(*static_cast<const U *>(p)));
      },
      [](void *p, size_t i) -> void * {
        return emplace_at(*static_cast<U *>(p), i, std::index_sequence_for<Alts...>());
      },
  };
};

} // namespace detail

template <typename T>
inline constexpr TypeInfo kListType{TypeKind::List,       {},   kTypeOf<T>, {}, {},
                                    &detail::kListOps<T>, false};
template <typename T> inline constexpr const TypeInfo *kTypeOf<std::vector<T>> = &kListType<T>;

template <typename K, typename V>
inline constexpr TypeInfo kMapType{TypeKind::Map,          {},   kTypeOf<V>, {}, {},
                                   &detail::kMapOps<K, V>, false};
template <typename K, typename V>
inline constexpr const TypeInfo *kTypeOf<std::map<K, V>> = &kMapType<K, V>;

namespace detail {

// `stored_optionally` is said outright: comparing `optional`'s address with null is no constant
// expression under g++'s null-pointer sanitizer.
template <typename T> struct FieldTraits {
  static constexpr const TypeInfo *type = kTypeOf<T>;
  static constexpr const OptionalOps *optional = nullptr;
  static constexpr bool stored_optionally = false;
};
template <typename T> struct FieldTraits<std::optional<T>> {
  static constexpr const TypeInfo *type = kTypeOf<T>;
  static constexpr const OptionalOps *optional = &kOptionalOps<T>;
  static constexpr bool stored_optionally = true;
};
template <typename T> struct FieldTraits<Box<T>> {
  static constexpr const TypeInfo *type = kTypeOf<T>;
  static constexpr const OptionalOps *optional = &kBoxOps<T>;
  static constexpr bool stored_optionally = true;
};

template <typename T, Presence P>
constexpr FieldSpec field_spec(std::string_view key, void *(*member)(void *)) {
  constexpr bool stored_optionally = FieldTraits<T>::stored_optionally;
  constexpr bool wants_optional =
      P == Presence::Optional || P == Presence::NullAlt || P == Presence::Nullable;
  // A presence that needs std::optional storage on a plain field (or the reverse) would read
  // through the wrong layout.
  static_assert(stored_optionally == wants_optional, "field storage does not match its presence");
  return FieldSpec{key, FieldTraits<T>::type, P, member, FieldTraits<T>::optional, {}};
}

constexpr bool has_mixin(std::span<const FieldSpec> fields) {
  for (const FieldSpec &field : fields)
    if (field.presence == Presence::Mixin) return true;
  return false;
}

} // namespace detail

// A key that one object of a JSON text names more than once. The document value parsed from
// the text holds each key of an object once (with its last value), so the repeat is only known
// from the text: `object` is the JSON pointer of that object ("" for the whole value).
struct RepeatedKey {
  std::string object;
  std::string key;
  friend bool operator==(const RepeatedKey &, const RepeatedKey &) = default;
};

// The keys repeated in the objects of `text`, in the order of their second occurrence; nothing
// when `text` is not JSON.
std::optional<std::vector<RepeatedKey>> repeated_keys_in(std::string_view text);

namespace detail {

// Reads `value` into `out` (a default-constructed object of `type`); on failure returns false
// with the failure text in `*failure`. `buffered` selects the wording of a buffered copy; a
// structure whose object is named by one of `repeated` and repeats one of its own keys there
// fails as a duplicate field.
bool read_root(const TypeInfo &type, const Json &value, void *out, bool buffered,
               std::string *failure, std::span<const RepeatedKey> repeated = {});
void write_root(const TypeInfo &type, const void *in, Json &out);

} // namespace detail

// Reads a protocol value from a JSON document value (or, with `buffered`, as from a buffered
// copy: too many array elements are then reported as "{} elements in sequence").
template <typename T> Result<T> read_json(const Json &value, bool buffered = false) {
  T out{};
  std::string failure;
  if (!detail::read_root(*kTypeOf<T>, value, &out, buffered, &failure))
    return Error(std::move(failure));
  return out;
}

// The same, for a value parsed from a text in which `repeated_keys_in` found `repeated`.
template <typename T>
Result<T> read_json(const Json &value, std::span<const RepeatedKey> repeated) {
  T out{};
  std::string failure;
  if (!detail::read_root(*kTypeOf<T>, value, &out, false, &failure, repeated))
    return Error(std::move(failure));
  return out;
}

// Writes a protocol value as a JSON document value; never fails.
template <typename T> Json to_json(const T &value) {
  Json out;
  detail::write_root(*kTypeOf<T>, &value, out);
  return out;
}

// Writes a structure's fields into an object under construction, as a mixin would be; a key
// written again replaces the earlier value.
template <typename T> void write_fields_into(const T &value, Json &object) {
  Json written = to_json(value);
  for (auto &[key, entry] : written.items()) object[key] = std::move(entry);
}

// The texts of reading failures, shared with the envelope reader of the transport.
std::string invalid_type_text(const Json &found, std::string_view expected);
std::string invalid_value_text(const Json &found, std::string_view expected);
std::string invalid_length_text(size_t length, std::string_view expected);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
std::string untagged_text(std::string_view or_type);
// "unknown field `x`, expected `a` or `b`"; the same template names variants of a tagged enum.
std::string unknown_text(std::string_view what, std::string_view found,
                         std::span<const std::string_view> expected);

} // namespace torvane::lsp_types
