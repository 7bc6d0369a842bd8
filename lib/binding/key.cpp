/*
 * Gives the keys of a module's facts their two printed forms and hashes those whose hash is not
 * inline. The display form uses the `KeyContext` to show line and column ranges and source text,
 * while the debug form shows raw offsets, quoted names and the wrapper type around each number.
 * Kinds of the main family are printed through a table that maps each to a payload shape, so kinds
 * of one shape share a case. The name tables and their enums expand the same lists in
 * key_kinds.def, which keeps each entry at its enumerator's position.
 */
#include "lib/binding/key.h"

#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

namespace {

constexpr std::string_view kFamilyNames[] = {
#define TORVANE_KEY_FAMILY(K, B, E) #K,
#include "lib/binding/key_kinds.def"
};
// `kFamilyCount` is written by hand in key.h, so a family added to the list fails to compile here
// until the count is raised too.
static_assert(std::size(kFamilyNames) == kFamilyCount);

// Says how a `Key`'s fields are to be read: `a_` is a name's number for the two name payloads and
// a record number for `Narrow`, while `Exhaustive` keeps its kind in `aux_`. Reading `a_` under
// the wrong payload would look up an unrelated entry.
enum class KeyPayload : uint8_t { NameRange, NameOnly, Ident, Range, Narrow, Exhaustive };

// `name` is the enumerator's spelling, used by the debug form; `display` is a separate label and
// may differ from it.
struct KeyKindInfo {
  std::string_view name;
  std::string_view display;
  KeyPayload payload;
};
constexpr KeyKindInfo kKeyKinds[] = {
#define TORVANE_KEY_KIND(N, P, D) {#N, D, KeyPayload::P},
#include "lib/binding/key_kinds.def"
};
static_assert(std::size(kKeyKinds) == kKeyKindCount);

constexpr std::string_view kKeyExpectNames[] = {
#define TORVANE_KEY_EXPECT_KIND(N) #N,
#include "lib/binding/key_kinds.def"
};

// Writes start, then end, the same sequence as `VantorHash<TextRange>` in key.h.
void hash_range(VantorHasher &h, TextRange r) {
  h.write_u32(r.start);
  h.write_u32(r.end);
}

// A name's debug form: the text in double quotes.
std::string quoted(std::string_view text) { return fmt::format("\"{}\"", text); }

// A span is printed as the bare range, `3:5-9`, and the other two are wrapped, as in
// `Start(3:5-9)`. The debug form names the kind in each case.
std::string use_location_display(const KeyContext &ctx, const NarrowUseLocation &use) {
  switch (use.kind) {
  case NarrowUseKind::Span:
    return ctx.range(use.range);
  case NarrowUseKind::Start:
    return fmt::format("Start({})", ctx.range(use.range));
  case NarrowUseKind::End:
    return fmt::format("End({})", ctx.range(use.range));
  }
  TORVANE_UNREACHABLE("bad use location");
}

std::string use_location_debug(const NarrowUseLocation &use) {
  std::string_view kind = use.kind == NarrowUseKind::Span    ? "Span"
                          : use.kind == NarrowUseKind::Start ? "Start"
                                                             : "End";
  return fmt::format("{}({})", kind, debug_range(use.range));
}

} // namespace

// The value indexes the table unchecked, so it must be a real enumerator.
std::string_view family_name(Family f) { return kFamilyNames[static_cast<size_t>(f)]; }

std::string_view exhaustiveness_kind_name(ExhaustivenessKind k) {
  switch (k) {
  case ExhaustivenessKind::Match:
    return "Match";
  case ExhaustivenessKind::IfElif:
    return "IfElif";
  case ExhaustivenessKind::ClassPatternCoverage:
    return "ClassPatternCoverage";
  }
  TORVANE_UNREACHABLE("bad exhaustiveness kind");
}

std::string debug_range(TextRange r) { return fmt::format("{}..{}", r.start, r.end); }

std::string KeyContext::range(TextRange r) const { return module.display_range(r).to_string(); }

// The identifier's text is read from the module's source rather than stored in the key, so the
// range must belong to the module in the context.
std::string KeyContext::ident(TextRange r) const {
  return fmt::format("{} {}", module.code_at(r), range(r));
}

std::string_view key_kind_name(KeyKind k) { return kKeyKinds[static_cast<size_t>(k)].name; }

// Tells whether `name()` may be called. It is false for `Narrow` keys although they concern a
// name, because there `a_` numbers a record and the name sits inside that record.
bool Key::has_name() const {
  KeyPayload p = kKeyKinds[static_cast<size_t>(kind_)].payload;
  return p == KeyPayload::NameRange || p == KeyPayload::NameOnly;
}

std::string Key::display(const KeyContext &ctx) const {
  const KeyKindInfo &info = kKeyKinds[static_cast<size_t>(kind_)];
  switch (info.payload) {
  case KeyPayload::NameRange:
    return fmt::format("Key::{}({} {})", info.display, ctx.name(name()), ctx.range(range_));
  case KeyPayload::NameOnly:
    return fmt::format("Key::{}({})", info.display, ctx.name(name()));
  case KeyPayload::Ident:
    return fmt::format("Key::{}({})", info.display, ctx.ident(range_));
  case KeyPayload::Range:
    return fmt::format("Key::{}({})", info.display, ctx.range(range_));
  case KeyPayload::Narrow: {
    // The key holds just the record's number, so the name and use location come from the context's
    // table and only the range from the key itself. A context from another module would print the
    // wrong record.
    const NarrowKeyRecord &rec = ctx.narrows[a_];
    return fmt::format("Key::Narrow({} {} {})", ctx.name(rec.name), ctx.range(range_),
                       use_location_display(ctx, rec.use));
  }
  case KeyPayload::Exhaustive:
    return fmt::format("Key::Exhaustive({}, {})", exhaustiveness_kind_name(exhaustive_kind()),
                       ctx.range(range_));
  }
  TORVANE_UNREACHABLE("bad key payload");
}

std::string Key::debug(const KeyContext &ctx) const {
  const KeyKindInfo &info = kKeyKinds[static_cast<size_t>(kind_)];
  switch (info.payload) {
  case KeyPayload::NameRange:
    // The doubled parentheses show a tuple as the kind's single payload: a `Phi` key for `x` at 10
    // to 13 prints as `Phi(("x", 10..13))`.
    return fmt::format("{}(({}, {}))", info.name, quoted(ctx.name(name())), debug_range(range_));
  case KeyPayload::NameOnly:
    return fmt::format("{}({})", info.name, quoted(ctx.name(name())));
  case KeyPayload::Ident:
    return fmt::format("{}(ShortIdentifier({}))", info.name, debug_range(range_));
  case KeyPayload::Range:
    return fmt::format("{}({})", info.name, debug_range(range_));
  case KeyPayload::Narrow: {
    const NarrowKeyRecord &rec = ctx.narrows[a_];
    return fmt::format("Narrow(({}, {}, {}))", quoted(ctx.name(rec.name)), debug_range(range_),
                       use_location_debug(rec.use));
  }
  case KeyPayload::Exhaustive:
    return fmt::format("Exhaustive({}, {})", exhaustiveness_kind_name(exhaustive_kind()),
                       debug_range(range_));
  }
  TORVANE_UNREACHABLE("bad key payload");
}

std::string_view key_expect_kind_name(KeyExpectKind k) {
  return kKeyExpectNames[static_cast<size_t>(k)];
}

// The kind goes in with the range because equality compares both: two expectations of different
// kinds may share one range and are distinct keys.
void KeyExpect::hash_into(VantorHasher &h) const {
  h.write_u8(static_cast<uint8_t>(kind));
  hash_range(h, range);
}
std::string KeyExpect::display(const KeyContext &ctx) const {
  return fmt::format("KeyExpect::{}({})", key_expect_kind_name(kind), ctx.range(range));
}
std::string KeyExpect::debug(const KeyContext &) const {
  return fmt::format("{}({})", key_expect_kind_name(kind), debug_range(range));
}

template <Family F> std::string IdentKey<F>::display(const KeyContext &ctx) const {
  return fmt::format("{}({})", family_name(F), ctx.ident(id.range));
}
template <Family F> std::string IdentKey<F>::debug(const KeyContext &) const {
  return fmt::format("{}(ShortIdentifier({}))", family_name(F), debug_range(id.range));
}
// The member templates are defined in this file, so other files can link only against the families
// instantiated here. A new `IdentKey` family needs its own line; the same holds for `RangeKey` and
// `ClassKey` below.
template struct IdentKey<Family::KeyClass>;
template struct IdentKey<Family::KeyDecoratedFunction>;
template struct IdentKey<Family::KeyUndecoratedFunction>;
template struct IdentKey<Family::KeyLegacyTypeParam>;

template <Family F> std::string RangeKey<F>::display(const KeyContext &ctx) const {
  return fmt::format("{}({})", family_name(F), ctx.range(range_));
}
template <Family F> std::string RangeKey<F>::debug(const KeyContext &) const {
  return fmt::format("{}({})", family_name(F), debug_range(range_));
}
template struct RangeKey<Family::KeyDecorator>;
template struct RangeKey<Family::KeyYield>;
template struct RangeKey<Family::KeyYieldFrom>;

template <Family F> std::string ClassKey<F>::display(const KeyContext &) const {
  // Two families print the bare class number and the rest prefix it: class 3 gives `KeyTParams(3)`
  // but `KeyClassMro(class3)`. The debug form makes no such difference and prints
  // `ClassDefIndex(3)` for both.
  if constexpr (F == Family::KeyTParams || F == Family::KeyClassBaseType) {
    return fmt::format("{}({})", family_name(F), index.value);
  } else {
    return fmt::format("{}(class{})", family_name(F), index.value);
  }
}
template <Family F> std::string ClassKey<F>::debug(const KeyContext &) const {
  return fmt::format("{}(ClassDefIndex({}))", family_name(F), index.value);
}
template struct ClassKey<Family::KeyTParams>;
template struct ClassKey<Family::KeyClassBaseType>;
template struct ClassKey<Family::KeyVariance>;
template struct ClassKey<Family::KeyClassChecks>;
template struct ClassKey<Family::KeyClassSynthesizedFields>;
template struct ClassKey<Family::KeyClassMetadata>;
template struct ClassKey<Family::KeyClassMro>;
template struct ClassKey<Family::KeyClassDisjointBase>;
template struct ClassKey<Family::KeyAbstractClassCheck>;
template struct ClassKey<Family::KeyClassSubscriptSymmetry>;

std::string KeyTypeAlias::display(const KeyContext &) const {
  return fmt::format("KeyTypeAlias({})", index.value);
}
std::string KeyTypeAlias::debug(const KeyContext &) const {
  return fmt::format("KeyTypeAlias(TypeAliasIndex({}))", index.value);
}

// Class 3 with field `x` prints as `KeyClassField(class3, x)`; the debug form is
// `KeyClassField(ClassDefIndex(3), "x")`.
std::string KeyClassField::display(const KeyContext &ctx) const {
  return fmt::format("KeyClassField(class{}, {})", class_index.value, ctx.name(name));
}
std::string KeyClassField::debug(const KeyContext &ctx) const {
  return fmt::format("KeyClassField(ClassDefIndex({}), {})", class_index.value,
                     quoted(ctx.name(name)));
}

std::string KeyExport::display(const KeyContext &ctx) const {
  return fmt::format("KeyExport({})", ctx.name(name));
}
std::string KeyExport::debug(const KeyContext &ctx) const {
  return fmt::format("KeyExport({})", quoted(ctx.name(name)));
}

std::string KeyUndecoratedFunctionRange::display(const KeyContext &) const {
  return fmt::format("KeyUndecoratedFunctionRange({})", index.value);
}
std::string KeyUndecoratedFunctionRange::debug(const KeyContext &) const {
  return fmt::format("KeyUndecoratedFunctionRange(FuncDefIndex({}))", index.value);
}

// Parameter and return annotations are both keyed by an identifier's range, so the kind is hashed
// to keep the alternatives apart.
void KeyAnnotation::hash_into(VantorHasher &h) const {
  h.write_u8(static_cast<uint8_t>(kind));
  hash_range(h, range);
}
// The first two kinds hold an identifier's range and print its text as well; an attribute
// annotation holds its target's range and prints the position alone.
std::string KeyAnnotation::display(const KeyContext &ctx) const {
  switch (kind) {
  case KeyAnnotationKind::Annotation:
    return fmt::format("KeyAnnotation::Annotation({})", ctx.ident(range));
  case KeyAnnotationKind::ReturnAnnotation:
    return fmt::format("KeyAnnotation::ReturnAnnotation({})", ctx.ident(range));
  case KeyAnnotationKind::AttrAnnotation:
    return fmt::format("KeyAnnotation::AttAnnotation({})", ctx.range(range));
  }
  TORVANE_UNREACHABLE("bad annotation key");
}
std::string KeyAnnotation::debug(const KeyContext &) const {
  switch (kind) {
  case KeyAnnotationKind::Annotation:
    return fmt::format("Annotation(ShortIdentifier({}))", debug_range(range));
  case KeyAnnotationKind::ReturnAnnotation:
    return fmt::format("ReturnAnnotation(ShortIdentifier({}))", debug_range(range));
  case KeyAnnotationKind::AttrAnnotation:
    return fmt::format("AttrAnnotation({})", debug_range(range));
  }
  TORVANE_UNREACHABLE("bad annotation key");
}

// Doubled braces are fmt's escape for literal ones. Index 3 of `KeyClass` prints as `KeyClass(Idx
// { idx: 3, phantom: PhantomData<torvane::binding::binding::KeyClass> })`.
std::string AnyIdx::debug() const {
  return fmt::format("{}(Idx {{ idx: {}, phantom: PhantomData<{}> }})", family_name(family), idx,
                     qualified_family_name(family));
}

// `Kind` numbers the exported families in their own list, so its values differ from `Family`
// values and must not be used in place of them; `exported_kind` converts.
std::string_view exported_kind_name(AnyExportedKey::Kind kind) {
  static constexpr std::string_view kNames[] = {
#define TORVANE_EXPORTED_FAMILY(K) #K,
#include "lib/binding/key_kinds.def"
  };
  return kNames[static_cast<size_t>(kind)];
}

// Hashes the same three fields that equality compares, whatever the kind, so a field the kind does
// not use should keep its default. The name is hashed as text because name numbers differ between
// modules.
void AnyExportedKey::hash_into(VantorHasher &h) const {
  h.write_u8(static_cast<uint8_t>(kind));
  h.write_u32(index);
  h.write_str(name.view());
}

} // namespace torvane::binding
