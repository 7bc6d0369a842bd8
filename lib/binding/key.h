// The keys of a module's facts. A fact is named by a key of one of 25 families (the list in
// key_kinds.def); within a module, each family's `Index` numbers its keys densely from 1
// (`Idx<K>`), and every later stage addresses a fact by family and Idx. This file holds the
// key types, their equality, hashing and source ranges, the family-tagged `AnyIdx`, and
// `AnyExportedKey`, the union of the keys other modules may depend on.
//
// Keys are small values. The main family's `Key` is 16 bytes: a tag, and either a range, an
// identifier's range, a name with a range, or the number of a narrowing record (name and use
// location, interned per module so that equal records share a number and keys compare as
// plain bytes). Names are `NameId`s of the module's `NameTable`; printing a key therefore
// needs its module's context (`KeyContext`), as does every printed form here.

#pragma once

#include "graph/index.h"
#include "lib/binding/names.h"
#include "ordered_containers/hash.h"
#include "python_model/module.h"
#include "python_model/qname.h"
#include "python_parser/text_size.h"
#include "types/class.h"
#include "types/func_def_id.h"
#include "types/type_alias.h"
#include "util/check.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {
// Source ranges as container keys: start, then end.
template <> struct VantorHash<py::TextRange> {
  static void hash_into(VantorHasher &h, const py::TextRange &r) {
    h.write_u32(r.start);
    h.write_u32(r.end);
  }
};
} // namespace torvane

namespace torvane::binding {

using py::TextRange;
using py::TextSize;

// ---------------------------------------------------------------------------------------------
// Families

enum class Family : uint8_t {
#define TORVANE_KEY_FAMILY(K, B, E) K,
#include "lib/binding/key_kinds.def"
};
inline constexpr size_t kFamilyCount = 25;
std::string_view family_name(Family f);

// Whether other modules may read the family's answers.
constexpr bool family_exported(Family f) {
  constexpr bool exported[] = {
#define TORVANE_KEY_FAMILY(K, B, E) E,
#include "lib/binding/key_kinds.def"
  };
  return exported[static_cast<size_t>(f)];
}

// ---------------------------------------------------------------------------------------------
// Small values that keys carry

enum class NarrowUseKind : uint8_t { Span, Start, End };

// Where a narrowed name is used relative to a range; part of the `Narrow` key.
struct NarrowUseLocation {
  NarrowUseKind kind = NarrowUseKind::Span;
  TextRange range;

  static NarrowUseLocation span(TextRange r) { return {NarrowUseKind::Span, r}; }
  static NarrowUseLocation start(TextRange r) { return {NarrowUseKind::Start, r}; }
  static NarrowUseLocation end(TextRange r) { return {NarrowUseKind::End, r}; }
  friend bool operator==(const NarrowUseLocation &, const NarrowUseLocation &) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u8(static_cast<uint8_t>(kind));
    h.write_u32(range.start);
    h.write_u32(range.end);
  }
};

enum class ExhaustivenessKind : uint8_t { Match, IfElif, ClassPatternCoverage };
std::string_view exhaustiveness_kind_name(ExhaustivenessKind k);

// The name and use location of a `Narrow` key, numbered per module.
struct NarrowKeyRecord {
  NameId name;
  NarrowUseLocation use;
  friend bool operator==(const NarrowKeyRecord &, const NarrowKeyRecord &) = default;
  void hash_into(VantorHasher &h) const {
    name.hash_into(h);
    use.hash_into(h);
  }
};

// What printing a key needs: the module (text and line index), its names and its narrowing
// records.
struct KeyContext {
  const Module &module;
  const NameTable &names;
  const SmallSet<NarrowKeyRecord> &narrows;

  std::string_view name(NameId id) const { return names.text(id); }
  // The line and column form of a range ("3:5-9").
  std::string range(TextRange r) const;
  // The identifier form: the source text of the identifier, a blank, its range form.
  std::string ident(TextRange r) const;
};

// "10..13"
std::string debug_range(TextRange r);

// ---------------------------------------------------------------------------------------------
// Key, the main family

enum class KeyKind : uint8_t {
#define TORVANE_KEY_KIND(N, P, D) N,
#include "lib/binding/key_kinds.def"
};
inline constexpr size_t kKeyKindCount = 34;
std::string_view key_kind_name(KeyKind k);

class Key {
public:
  static constexpr std::string_view kQualifiedName = "torvane::binding::binding::Key";

  // Alternatives carrying a range or an identifier's range.
  static Key range_key(KeyKind kind, TextRange range) { return Key(kind, 0, 0, range); }
  // Alternatives carrying a name and a range (Import, ModuleAlias, Phi, Anywhere).
  static Key name_key(KeyKind kind, NameId name, TextRange range) {
    return Key(kind, 0, name.value, range);
  }
  static Key implicit_global(NameId name) {
    return Key(KeyKind::ImplicitGlobal, 0, name.value, {});
  }
  // `record` is the number of the (name, use location) record in the module's table.
  static Key narrow(uint32_t record, TextRange range) {
    return Key(KeyKind::Narrow, 0, record, range);
  }
  static Key exhaustive(ExhaustivenessKind k, TextRange range) {
    return Key(KeyKind::Exhaustive, static_cast<uint8_t>(k), 0, range);
  }

  static Key import(NameId n, TextRange r) { return name_key(KeyKind::Import, n, r); }
  static Key module_alias(NameId n, TextRange r) { return name_key(KeyKind::ModuleAlias, n, r); }
  static Key phi(NameId n, TextRange r) { return name_key(KeyKind::Phi, n, r); }
  static Key anywhere(NameId n, TextRange r) { return name_key(KeyKind::Anywhere, n, r); }
  static Key definition(TextRange r) { return range_key(KeyKind::Definition, r); }
  static Key mutable_capture(TextRange r) { return range_key(KeyKind::MutableCapture, r); }
  static Key bound_name(TextRange r) { return range_key(KeyKind::BoundName, r); }

  KeyKind kind() const { return kind_; }
  // The key's source range; the empty range at 0 for `ImplicitGlobal`.
  TextRange range() const { return range_; }
  bool has_name() const;
  // The name of Import, ModuleAlias, ImplicitGlobal, Phi and Anywhere keys.
  NameId name() const { return NameId{a_}; }
  uint32_t narrow_record() const { return a_; }
  ExhaustivenessKind exhaustive_kind() const { return static_cast<ExhaustivenessKind>(aux_); }

  friend bool operator==(const Key &a, const Key &b) {
    return a.kind_ == b.kind_ && a.aux_ == b.aux_ && a.a_ == b.a_ && a.range_ == b.range_;
  }
  // Every field in three steps, with no branch on the kind: the tag with the number beside it
  // (a name's, a narrowing record's or an exhaustiveness kind's; at most one is set), then the
  // range's start and end. Keys are hashed on every insert and lookup of the main family, so
  // the hash is inline. Each field sits in the low half of its word (a number past 2^24 only
  // partly), which the hasher's multiply spreads over the whole 32-bit hash.
  void hash_into(VantorHasher &h) const {
    h.write_u64(static_cast<uint64_t>(kind_) | (uint64_t{a_ | aux_} << 8));
    h.write_u32(range_.start);
    h.write_u32(range_.end);
  }

  // "Key::Definition(x 3:1-2)"
  std::string display(const KeyContext &ctx) const;
  // "Definition(ShortIdentifier(20..21))"
  std::string debug(const KeyContext &ctx) const;

private:
  Key(KeyKind kind, uint8_t aux, uint32_t a, TextRange range)
      : kind_(kind), aux_(aux), a_(a), range_(range) {}

  KeyKind kind_;
  uint8_t aux_;
  uint16_t unused_ = 0;
  uint32_t a_;
  TextRange range_;
};
static_assert(sizeof(Key) == 16);
static_assert(std::is_trivially_copyable_v<Key>);

// ---------------------------------------------------------------------------------------------
// The other families' keys

enum class KeyExpectKind : uint8_t {
#define TORVANE_KEY_EXPECT_KIND(N) N,
#include "lib/binding/key_kinds.def"
};
std::string_view key_expect_kind_name(KeyExpectKind k);

struct KeyExpect {
  static constexpr std::string_view kQualifiedName = "torvane::binding::binding::KeyExpect";
  KeyExpectKind kind;
  TextRange range;
  friend bool operator==(const KeyExpect &, const KeyExpect &) = default;
  void hash_into(VantorHasher &h) const;
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};

// Keys holding one identifier's range.
// "torvane::binding::binding::KeyClass": how an Idx of the family debug-prints its key type.
constexpr std::string_view qualified_family_name(Family f) {
  constexpr std::string_view names[] = {
#define TORVANE_KEY_FAMILY(K, B, E) "torvane::binding::binding::" #K,
#include "lib/binding/key_kinds.def"
  };
  return names[static_cast<size_t>(f)];
}

template <Family F> struct IdentKey {
  static constexpr std::string_view kQualifiedName = qualified_family_name(F);
  ShortIdentifier id;
  TextRange range() const { return id.range; }
  friend bool operator==(const IdentKey &a, const IdentKey &b) { return a.id == b.id; }
  void hash_into(VantorHasher &h) const {
    h.write_u32(id.range.start);
    h.write_u32(id.range.end);
  }
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};
using KeyClass = IdentKey<Family::KeyClass>;
using KeyDecoratedFunction = IdentKey<Family::KeyDecoratedFunction>;
using KeyUndecoratedFunction = IdentKey<Family::KeyUndecoratedFunction>;
using KeyLegacyTypeParam = IdentKey<Family::KeyLegacyTypeParam>;

// Keys holding one range.
template <Family F> struct RangeKey {
  static constexpr std::string_view kQualifiedName = qualified_family_name(F);
  TextRange range_;
  TextRange range() const { return range_; }
  friend bool operator==(const RangeKey &a, const RangeKey &b) { return a.range_ == b.range_; }
  void hash_into(VantorHasher &h) const {
    h.write_u32(range_.start);
    h.write_u32(range_.end);
  }
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};
using KeyDecorator = RangeKey<Family::KeyDecorator>;
using KeyYield = RangeKey<Family::KeyYield>;
using KeyYieldFrom = RangeKey<Family::KeyYieldFrom>;

// Keys holding a class's number.
template <Family F> struct ClassKey {
  static constexpr std::string_view kQualifiedName = qualified_family_name(F);
  ClassDefIndex index;
  friend bool operator==(const ClassKey &a, const ClassKey &b) { return a.index == b.index; }
  void hash_into(VantorHasher &h) const { h.write_u32(index.value); }
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};
using KeyTParams = ClassKey<Family::KeyTParams>;
using KeyClassBaseType = ClassKey<Family::KeyClassBaseType>;
using KeyVariance = ClassKey<Family::KeyVariance>;
using KeyClassChecks = ClassKey<Family::KeyClassChecks>;
using KeyClassSynthesizedFields = ClassKey<Family::KeyClassSynthesizedFields>;
using KeyClassMetadata = ClassKey<Family::KeyClassMetadata>;
using KeyClassMro = ClassKey<Family::KeyClassMro>;
using KeyClassDisjointBase = ClassKey<Family::KeyClassDisjointBase>;
using KeyAbstractClassCheck = ClassKey<Family::KeyAbstractClassCheck>;
using KeyClassSubscriptSymmetry = ClassKey<Family::KeyClassSubscriptSymmetry>;

struct KeyTypeAlias {
  static constexpr std::string_view kQualifiedName = qualified_family_name(Family::KeyTypeAlias);
  TypeAliasIndex index;
  friend bool operator==(const KeyTypeAlias &a, const KeyTypeAlias &b) {
    return a.index == b.index;
  }
  void hash_into(VantorHasher &h) const { h.write_u32(index.value); }
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};

struct KeyClassField {
  static constexpr std::string_view kQualifiedName = qualified_family_name(Family::KeyClassField);
  ClassDefIndex class_index;
  NameId name;
  friend bool operator==(const KeyClassField &a, const KeyClassField &b) {
    return a.class_index == b.class_index && a.name == b.name;
  }
  void hash_into(VantorHasher &h) const {
    h.write_u32(class_index.value);
    name.hash_into(h);
  }
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};

struct KeyExport {
  static constexpr std::string_view kQualifiedName = qualified_family_name(Family::KeyExport);
  NameId name;
  friend bool operator==(const KeyExport &, const KeyExport &) = default;
  void hash_into(VantorHasher &h) const { name.hash_into(h); }
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};

struct KeyUndecoratedFunctionRange {
  static constexpr std::string_view kQualifiedName =
      qualified_family_name(Family::KeyUndecoratedFunctionRange);
  FuncDefIndex index;
  friend bool operator==(const KeyUndecoratedFunctionRange &a,
                         const KeyUndecoratedFunctionRange &b) {
    return a.index == b.index;
  }
  void hash_into(VantorHasher &h) const { h.write_u32(index.value); }
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};

enum class KeyAnnotationKind : uint8_t { Annotation, ReturnAnnotation, AttrAnnotation };

struct KeyAnnotation {
  static constexpr std::string_view kQualifiedName = qualified_family_name(Family::KeyAnnotation);
  KeyAnnotationKind kind;
  // The identifier's range for Annotation and ReturnAnnotation, the target range for
  // AttrAnnotation.
  TextRange range;

  static KeyAnnotation annotation(TextRange r) { return {KeyAnnotationKind::Annotation, r}; }
  static KeyAnnotation return_annotation(TextRange r) {
    return {KeyAnnotationKind::ReturnAnnotation, r};
  }
  static KeyAnnotation attr_annotation(TextRange r) {
    return {KeyAnnotationKind::AttrAnnotation, r};
  }
  friend bool operator==(const KeyAnnotation &, const KeyAnnotation &) = default;
  void hash_into(VantorHasher &h) const;
  std::string display(const KeyContext &ctx) const;
  std::string debug(const KeyContext &ctx) const;
};

struct KeyDjangoRelations {
  static constexpr std::string_view kQualifiedName =
      qualified_family_name(Family::KeyDjangoRelations);
  friend bool operator==(const KeyDjangoRelations &, const KeyDjangoRelations &) = default;
  void hash_into(VantorHasher &) const {}
  std::string display(const KeyContext &) const { return "KeyDjangoRelations"; }
  std::string debug(const KeyContext &) const { return "KeyDjangoRelations"; }
};

// ---------------------------------------------------------------------------------------------
// Optional indices

// An optional Idx in one word: 0 means absent (an Idx is never 0).
template <typename K> class OptIdx {
public:
  constexpr OptIdx() = default;
  constexpr OptIdx(Idx<K> idx) : value_(idx.idx()) {}
  constexpr OptIdx(std::nullopt_t) {}
  constexpr OptIdx(std::optional<Idx<K>> idx) : value_(idx ? idx->idx() : 0) {}
  static constexpr OptIdx from_raw(uint32_t v) {
    OptIdx o;
    o.value_ = v;
    return o;
  }

  constexpr bool has_value() const { return value_ != 0; }
  constexpr explicit operator bool() const { return value_ != 0; }
  constexpr Idx<K> operator*() const { return Idx<K>::new_(value_); }
  constexpr Idx<K> value() const { return Idx<K>::new_(value_); }
  constexpr std::optional<Idx<K>> get() const {
    if (value_ == 0) return std::nullopt;
    return Idx<K>::new_(value_);
  }
  constexpr uint32_t raw() const { return value_; }
  friend constexpr bool operator==(OptIdx, OptIdx) = default;

private:
  uint32_t value_ = 0;
};

// ---------------------------------------------------------------------------------------------
// AnyIdx and AnyExportedKey

// One fact of a module, whatever its family.
struct AnyIdx {
  Family family;
  uint32_t idx;

  template <typename K> static AnyIdx of(Family f, Idx<K> i) { return AnyIdx{f, i.idx()}; }
  friend bool operator==(AnyIdx, AnyIdx) = default;
  void hash_into(VantorHasher &h) const {
    h.write_u8(static_cast<uint8_t>(family));
    h.write_u32(idx);
  }
  // "KeyClass(Idx { idx: 3, phantom: PhantomData<...> })"
  std::string debug() const;
};
static_assert(sizeof(AnyIdx) == 8);

// A key other modules may depend on; its kind is its family, in the order of the exported
// families (key_kinds.def).
struct AnyExportedKey {
  enum class Kind : uint8_t {
#define TORVANE_EXPORTED_FAMILY(K) K,
#include "lib/binding/key_kinds.def"
  };
  Kind kind;
  // The class number of the class-keyed families, the alias number of KeyTypeAlias.
  uint32_t index = 0;
  // The field name of KeyClassField, the exported name of KeyExport; as text, since the
  // dependent module has its own name table.
  py::Name name;

  friend bool operator==(const AnyExportedKey &, const AnyExportedKey &) = default;
  void hash_into(VantorHasher &h) const;
};

#define TORVANE_EXPORTED_FAMILY(K)                                                                 \
  static_assert(family_exported(Family::K), #K " is listed as exported but not marked so");
#include "lib/binding/key_kinds.def"
static_assert(
    [] {
      size_t marked = 0;
      for (size_t f = 0; f < kFamilyCount; ++f) marked += family_exported(static_cast<Family>(f));
      size_t listed = 0;
#define TORVANE_EXPORTED_FAMILY(K) ++listed;
#include "lib/binding/key_kinds.def"
      return marked == listed;
    }(),
    "every family marked exported is in the exported list");

// The exported key kind of an exported family.
constexpr AnyExportedKey::Kind exported_kind(Family f) {
#define TORVANE_EXPORTED_FAMILY(K)                                                                 \
  if (f == Family::K) return AnyExportedKey::Kind::K;
#include "lib/binding/key_kinds.def"
  TORVANE_UNREACHABLE("not an exported family");
}
// "KeyExport", "KeyClassField", ...
std::string_view exported_kind_name(AnyExportedKey::Kind kind);

} // namespace torvane::binding
