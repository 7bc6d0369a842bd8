// `Type`, the checker's immutable type value: one 64-bit word.
//
//   bits 0..6   the kind tag: the kind's declaration position plus one (0 = empty value)
//   bit  7      set when bits 8..63 hold a pointer to a reference-counted record
//   bits 8..63  that pointer, or the inline payload of a small kind
//
// The 57 kinds come from types/type_kinds.def. Payloads are stored three ways:
// - BOX: an immutable record behind a reference count (`detail::Payload<T>`). Copying a type
//   raises the count and never allocates; a rewrite goes through `get_mut`, which copies the
//   record first when another holder shares it (copy on write), so no holder on any thread
//   ever sees a shared payload change.
// - SHARED: the word points directly at an identity record that other handles share (a class
//   definition, a type-variable object); copying raises its count.
// - INLINE / EMPTY: styles, special forms and solver variables live in the word itself.
//
// Structural equality, ordering and hashing follow the declaration of every kind and record
// (types/type.cpp); each BOX payload caches its structural hash, so hashing a type a second
// time, and the hash test inside equality, cost one load. It also caches a summary of what it
// holds (types/summary.h).
//
// NOTE: a default-constructed or moved-from `Type` is empty: it may only be assigned to or
// destroyed. Every other operation expects a real type.

#pragma once

#include "types/arc.h"
#include "types/hash.h"
#include "util/check.h"
#include "util/unique.h"

#include <fmt/core.h>

#include <compare>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace torvane {

enum class TypeKind : uint8_t {
#define TORVANE_TYPE_KIND(kind, payload, storage) kind,
#include "types/type_kinds.def"
#undef TORVANE_TYPE_KIND
};

inline constexpr int kTypeKindCount = 0
#define TORVANE_TYPE_KIND(kind, payload, storage) +1
#include "types/type_kinds.def"
#undef TORVANE_TYPE_KIND
    ;
static_assert(kTypeKindCount == 57);

// The kind's name as declared ("Literal", "None", ...).
std::string_view type_kind_name(TypeKind k);

// How an `Any` arose.
enum class AnyStyle : uint8_t { Explicit, Implicit, Error };
// How the bottom type was written.
enum class NeverStyle : uint8_t { NoReturn, Never };
// Whether a literal was inferred (`Implicit`) or written in a type expression (`Explicit`).
enum class LitStyle : uint8_t { Implicit, Explicit };
enum class SpecialForm : uint8_t;

std::string_view debug_name(AnyStyle s);
std::string_view debug_name(NeverStyle s);
std::string_view debug_name(LitStyle s);

// A placeholder for a type not yet known, owned by the type-variable solver of one module.
struct Var {
  Unique id;
  friend bool operator==(Var, Var) = default;
};

// Payload records, defined in their own headers.
class Literal;
class Callable;
class TypeLevelDslCall;
class Function;
struct BoundMethod;
class Overload;
struct Union;
struct Intersect;
class ClassDef;
class ClassType;
class TypedDict;
class ShapedArrayType;
class IntTuple;
class NamedInts;
struct NNModuleType;
class DataFrameSchema;
class SeriesSchema;
class Int;
class Tuple;
class ModuleType;
template <class T> struct Forall;
class Forallable;
using ForallType = Forall<Forallable>;
class Quantified;
struct Annotated;
class TypeVarInner;
class ParamSpecInner;
class TypeVarTupleInner;
struct Concatenate;
class ParamList;
class TypeAliasData;
class SentinelInner;
struct SuperInstance;
class KwCall;
class Type;
using TypeList = std::vector<Type>;

namespace detail {

enum class Storage : uint8_t { BOX, SHARED, INLINE, EMPTY };

template <class T> struct Payload final : RefCounted {
  T value;
  template <class... A>
  explicit Payload(std::in_place_t, A &&...args) : value(std::forward<A>(args)...) {}
  Payload(const Payload &o) : RefCounted(o), value(o.value) {}
};

template <TypeKind K> struct KindTraits;
#define TORVANE_TYPE_KIND(kind, payload_type, storage_kind)                                        \
  template <> struct KindTraits<TypeKind::kind> {                                                  \
    using Payload = payload_type;                                                                  \
    static constexpr Storage storage = Storage::storage_kind;                                      \
  };
#include "types/type_kinds.def"
#undef TORVANE_TYPE_KIND

constexpr Storage kind_storage(TypeKind k) {
  switch (k) {
#define TORVANE_TYPE_KIND(kind, payload, storage)                                                  \
  case TypeKind::kind:                                                                             \
    return Storage::storage;
#include "types/type_kinds.def"
#undef TORVANE_TYPE_KIND
  }
  return Storage::EMPTY;
}

// Calls `f` with std::integral_constant<TypeKind, K> for the kind `k`: one switch generated
// from the kind list, with each kind's code chosen by `if constexpr`.
template <class F> decltype(auto) dispatch_kind(TypeKind k, F &&f) {
  switch (k) {
#define TORVANE_TYPE_KIND(kind, payload, storage)                                                  \
  case TypeKind::kind:                                                                             \
    return std::forward<F>(f)(std::integral_constant<TypeKind, TypeKind::kind>{});
#include "types/type_kinds.def"
#undef TORVANE_TYPE_KIND
  }
  TORVANE_UNREACHABLE("bad type kind {}", static_cast<int>(k));
}

// Whether the kind's payload is one `Type` (its payload column says `Type`): TypeGuard, TypeIs,
// Unpack, Type, TypeForm.
constexpr bool is_type_wrapper(TypeKind k) {
  switch (k) {
#define TORVANE_TYPE_KIND(kind, payload, storage)                                                  \
  case TypeKind::kind:                                                                             \
    return std::is_same_v<payload, Type>;
#include "types/type_kinds.def"
#undef TORVANE_TYPE_KIND
  }
  return false;
}

void destroy_payload(TypeKind k, const RefCounted *p);
bool heap_equal(TypeKind k, const RefCounted *a, const RefCounted *b);
int heap_compare(TypeKind k, const RefCounted *a, const RefCounted *b);
uint32_t heap_hash(TypeKind k, const RefCounted *p);

} // namespace detail

class Type {
  static constexpr uint64_t kTagMask = 0x7F;
  static constexpr uint64_t kHeapBit = 0x80;
  static constexpr int kPayloadShift = 8;

public:
  template <TypeKind K> using PayloadOf = typename detail::KindTraits<K>::Payload;

  Type() noexcept = default;
  // Copying and dropping are forced inline: they are a test and an atomic step, and a call
  // to a shared out-of-line copy cost about as much again at the sites the inliner gave up on.
  [[gnu::always_inline]] Type(const Type &o) noexcept : word_(o.word_) {
    if (word_ & kHeapBit) heap()->add_ref();
  }
  Type(Type &&o) noexcept : word_(std::exchange(o.word_, 0)) {}
  [[gnu::always_inline]] Type &operator=(const Type &o) noexcept {
    Type(o).swap(*this);
    return *this;
  }
  [[gnu::always_inline]] Type &operator=(Type &&o) noexcept {
    Type(std::move(o)).swap(*this);
    return *this;
  }
  [[gnu::always_inline]] ~Type() { release(); }
  void swap(Type &o) noexcept { std::swap(word_, o.word_); }

  // Payload-free and inline kinds.
  static Type any(AnyStyle s) { return inline_kind(TypeKind::Any, static_cast<uint64_t>(s)); }
  static Type any_explicit() { return any(AnyStyle::Explicit); }
  static Type any_implicit() { return any(AnyStyle::Implicit); }
  static Type any_error() { return any(AnyStyle::Error); }
  static Type never(NeverStyle s = NeverStyle::Never) {
    return inline_kind(TypeKind::Never, static_cast<uint64_t>(s));
  }
  static Type none() { return inline_kind(TypeKind::None, 0); }
  static Type ellipsis() { return inline_kind(TypeKind::Ellipsis, 0); }
  static Type materialization() { return inline_kind(TypeKind::Materialization, 0); }
  static Type falsy() { return inline_kind(TypeKind::Falsy, 0); }
  static Type truthy() { return inline_kind(TypeKind::Truthy, 0); }
  static Type literal_string(LitStyle s) {
    return inline_kind(TypeKind::LiteralString, static_cast<uint64_t>(s));
  }
  static Type special_form(SpecialForm f) {
    return inline_kind(TypeKind::SpecialForm, static_cast<uint64_t>(f));
  }
  static Type var(Var v) {
    TORVANE_CHECK(v.id.get() < (uint64_t{1} << 56), "solver variable number {} too large",
                  v.id.get());
    return inline_kind(TypeKind::Var, v.id.get());
  }

  // A BOX kind built from its payload (constructed in place from the arguments).
  template <TypeKind K, class... A> static Type make(A &&...args) {
    static_assert(detail::KindTraits<K>::storage == detail::Storage::BOX);
    using P = PayloadOf<K>;
    auto *p = new detail::Payload<P>(std::in_place, std::forward<A>(args)...);
    return from_heap(K, p);
  }
  // A SHARED kind pointing at an identity record.
  template <TypeKind K> static Type shared(Arc<PayloadOf<K>> rec) {
    static_assert(detail::KindTraits<K>::storage == detail::Storage::SHARED);
    TORVANE_CHECK(rec, "null shared record");
    return from_heap(K, rec.leak());
  }

  bool is_empty() const { return word_ == 0; }
  TypeKind kind() const {
    TORVANE_DCHECK(word_ != 0, "kind() of an empty Type");
    return static_cast<TypeKind>((word_ & kTagMask) - 1);
  }
  bool is(TypeKind k) const { return (word_ & kTagMask) == static_cast<uint64_t>(k) + 1; }
  // Declaration position of the kind, from 0.
  int position() const { return static_cast<int>(kind()); }

  // Views into the payload live as long as this value: on a temporary they are refused at
  // compile time (the temporary, perhaps the payload's last holder, dies with the statement).
  template <TypeKind K> const PayloadOf<K> &get() const & {
    TORVANE_DCHECK(is(K), "Type::get<{}> on a {}", type_kind_name(K), type_kind_name(kind()));
    if constexpr (detail::KindTraits<K>::storage == detail::Storage::BOX) {
      return static_cast<const detail::Payload<PayloadOf<K>> *>(heap())->value;
    } else {
      static_assert(detail::KindTraits<K>::storage == detail::Storage::SHARED);
      return *static_cast<const PayloadOf<K> *>(heap());
    }
  }
  template <TypeKind K> const PayloadOf<K> &get() const && = delete;
  template <TypeKind K> const PayloadOf<K> *get_if() const & { return is(K) ? &get<K>() : nullptr; }
  template <TypeKind K> const PayloadOf<K> *get_if() const && = delete;

  // Copy on write: mutable access to this type's own payload.
  template <TypeKind K> PayloadOf<K> &get_mut() & {
    static_assert(detail::KindTraits<K>::storage == detail::Storage::BOX);
    TORVANE_DCHECK(is(K), "Type::get_mut<{}> on a {}", type_kind_name(K), type_kind_name(kind()));
    using P = detail::Payload<PayloadOf<K>>;
    auto *p = static_cast<P *>(const_cast<RefCounted *>(heap()));
    if (p->ref_count() != 1) {
      auto *q = new P(*p);
      release();
      word_ = encode_heap(K, q);
      p = q;
    }
    p->clear_cached_hash();
    return p->value;
  }
  template <TypeKind K> PayloadOf<K> &get_mut() && = delete;
  // Moves the payload out (copying it when shared); the type becomes empty.
  template <TypeKind K> PayloadOf<K> take() && {
    static_assert(detail::KindTraits<K>::storage == detail::Storage::BOX);
    TORVANE_DCHECK(is(K), "Type::take<{}> on a {}", type_kind_name(K), type_kind_name(kind()));
    using P = detail::Payload<PayloadOf<K>>;
    auto *p = static_cast<P *>(const_cast<RefCounted *>(heap()));
    if (p->ref_count() == 1) {
      PayloadOf<K> out(std::move(p->value));
      release();
      return out;
    }
    PayloadOf<K> out(p->value);
    release();
    return out;
  }
  // The shared identity record of a SHARED kind, as a new handle.
  template <TypeKind K> Arc<PayloadOf<K>> shared_record() const {
    static_assert(detail::KindTraits<K>::storage == detail::Storage::SHARED);
    return Arc<PayloadOf<K>>::share(&get<K>());
  }

  AnyStyle any_style() const {
    TORVANE_DCHECK(is(TypeKind::Any), "any_style of a {}", type_kind_name(kind()));
    return static_cast<AnyStyle>(inline_payload());
  }
  NeverStyle never_style() const {
    TORVANE_DCHECK(is(TypeKind::Never), "never_style of a {}", type_kind_name(kind()));
    return static_cast<NeverStyle>(inline_payload());
  }
  LitStyle literal_string_style() const {
    TORVANE_DCHECK(is(TypeKind::LiteralString), "literal_string_style of a {}",
                   type_kind_name(kind()));
    return static_cast<LitStyle>(inline_payload());
  }
  SpecialForm special_form_value() const {
    TORVANE_DCHECK(is(TypeKind::SpecialForm), "special_form_value of a {}", type_kind_name(kind()));
    return static_cast<SpecialForm>(inline_payload());
  }
  Var var_value() const {
    TORVANE_DCHECK(is(TypeKind::Var), "var_value of a {}", type_kind_name(kind()));
    return Var{Unique(inline_payload())};
  }

  // The type a wrapping kind holds (`is_type_wrapper`).
  const Type &wrapped() const & {
    TORVANE_DCHECK(detail::is_type_wrapper(kind()), "wrapped() of a {}", type_kind_name(kind()));
    return static_cast<const detail::Payload<Type> *>(heap())->value;
  }
  const Type &wrapped() const && = delete;

  bool is_any() const { return is(TypeKind::Any); }
  bool is_never() const { return is(TypeKind::Never); }
  bool is_none() const { return is(TypeKind::None); }
  bool is_union() const { return is(TypeKind::Union); }

  // Keeps the record this type points to until the process ends; copies then no longer touch
  // its reference count (types/arc.h). Every record it holds, down to the last one, is kept
  // the same way: the holder never lets them go anyway, copying the record copies their
  // handles, and a leak checker, which cannot read the pointer inside a type word, finds them
  // all on the list of kept records. Meant for the types every module reads (the standard
  // classes); nothing else about the type changes.
  void make_immortal() const;

  // Structural hash (32 significant bits; 22 for a heap payload, which caches it).
  uint64_t hash() const;
  // True when both values are the same word: the same inline payload or the same record.
  bool same_word(const Type &o) const { return word_ == o.word_; }
  const void *payload_address() const {
    return (word_ & kHeapBit) ? static_cast<const void *>(heap()) : nullptr;
  }

  friend bool operator==(const Type &a, const Type &b) {
    if (a.word_ == b.word_) return true;
    if ((a.word_ & kTagMask) != (b.word_ & kTagMask) || !(a.word_ & kHeapBit)) return false;
    return detail::heap_equal(a.kind(), a.heap(), b.heap());
  }
  friend int compare(const Type &a, const Type &b);
  friend std::strong_ordering operator<=>(const Type &a, const Type &b) {
    int c = compare(a, b);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
  }
  friend void hash_into(Hasher &h, const Type &t) { h.write_u64(t.hash()); }

private:
  static uint64_t encode_heap(TypeKind k, const RefCounted *p) {
    auto addr = reinterpret_cast<uintptr_t>(p);
    TORVANE_DCHECK((addr >> 56) == 0, "pointer does not fit the type word");
    return (uint64_t{addr} << kPayloadShift) | kHeapBit | (static_cast<uint64_t>(k) + 1);
  }
  static Type from_heap(TypeKind k, const RefCounted *p) {
    Type t;
    t.word_ = encode_heap(k, p);
    return t;
  }
  static Type inline_kind(TypeKind k, uint64_t payload) {
    Type t;
    t.word_ = (payload << kPayloadShift) | (static_cast<uint64_t>(k) + 1);
    return t;
  }
  const RefCounted *heap() const {
    return reinterpret_cast<const RefCounted *>(static_cast<uintptr_t>(word_ >> kPayloadShift));
  }
  uint64_t inline_payload() const { return word_ >> kPayloadShift; }
  [[gnu::always_inline]] void release() {
    if (word_ & kHeapBit) {
      const RefCounted *p = heap();
      if (p->release_ref()) detail::destroy_payload(kind(), p);
    }
    word_ = 0;
  }

  uint64_t word_ = 0;
};

static_assert(sizeof(Type) == 8, "Type is one word");

// Debug form of a type (developer output and internal errors).
void debug_fmt(std::string &out, const Type &t);
std::string debug_string(const Type &t);
// The standard Python-like text of a type: the type printer (types/display.h) with a fresh
// context holding only this type, default settings, at top level.
void display_fmt(std::string &out, const Type &t);

} // namespace torvane

template <> struct std::hash<torvane::Type> {
  size_t operator()(const torvane::Type &t) const { return t.hash(); }
};

// The standard text form. Defined in type.cpp, where the base's definition is visible, so this
// header needs only fmt/core.h.
template <> struct fmt::formatter<torvane::Type> : fmt::formatter<std::string_view> {
  format_context::iterator format(const torvane::Type &t, format_context &ctx) const;
};
