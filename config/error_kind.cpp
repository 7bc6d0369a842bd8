// The catalogue's tables, generated from error_kinds.def and checked at compile time: names are
// strictly sorted (so the number of a kind is its position in byte order of the names), each name
// is the kebab-case form of its display form, and the parent and alias relations are one level deep
// (so a kind has at most three suppression names and a severity lookup follows each relation at
// most one step).

#include "config/error_kind.h"

#include "config/internal/kebab_case.h"
#include "config/internal/text.h"
#include "util/check.h"

#include "util/suggest.h"

#include <fmt/format.h>

#include <array>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// Severity

namespace {

// Indexed by the numeric value of Severity, so the order must follow the enum: Warn is 3 and
// element 3 is "warn". The array below needs the same order, because severity_from_name uses one
// index for both.
constexpr std::array<std::string_view, kSeverityCount> kSeverityNames = {"ignore", "hint", "info",
                                                                         "warn", "error"};
constexpr std::array<Severity, kSeverityCount> kSeverities = {
    Severity::Ignore, Severity::Hint, Severity::Info, Severity::Warn, Severity::Error};

constexpr std::array<PossibleValue, kSeverityCount> kSeverityPossibleValues = {{
    {"ignore", ""},
    {"hint", "Shown in the IDE as a hint, the least prominent level, and not printed by `torvane "
             "check` unless `--min-severity hint` is passed"},
    {"info", ""},
    {"warn", ""},
    {"error", ""},
}};

} // namespace

std::string_view to_name(Severity severity) {
  // There is no default case, so a compiler that checks switches over enums can point here when an
  // enumerator is added.
  switch (severity) {
  case Severity::Ignore:
  case Severity::Hint:
  case Severity::Info:
  case Severity::Warn:
  case Severity::Error:
    return kSeverityNames[static_cast<std::size_t>(severity)];
  }
  // Reached only by a value outside the enum, such as a cast from 7, which would otherwise index
  // past the end of the name array.
  TORVANE_UNREACHABLE("invalid Severity {}", static_cast<int>(severity));
}

// The position of the matching name selects the severity. Empty text matches no name and takes the
// failure path.
Result<Severity> severity_from_name(std::string_view text) {
  for (std::size_t i = 0; i < kSeverityCount; ++i) {
    if (kSeverityNames[i] == text) return kSeverities[i];
  }
  return Error(unknown_variant_message(text, kSeverityNames));
}

std::span<const Severity> all_severities() { return kSeverities; }

std::span<const PossibleValue> severity_possible_values() { return kSeverityPossibleValues; }

std::string unknown_variant_message(std::string_view got, std::span<const std::string_view> names) {
  return fmt::format("unknown variant `{}`, expected {}", got,
                     config_internal::expected_one_of(names));
}

// ---------------------------------------------------------------------------------------------
// ErrorKind tables

namespace {

// Marks both an absent relation and an empty hash slot. Kind numbers end at 165, so 0xFF cannot be
// mistaken for one; the catalogue must stay below 256 kinds for that to hold.
inline constexpr uint8_t kNoKind = 0xFF;

// One constant per kind so that the relation columns of the list can name kinds (or None).
namespace kind_ref {
// The relation columns hold bare display forms, which the table below looks up in this namespace.
// A misspelt parent or alias therefore fails to compile.
#define TORVANE_ERROR_KIND(DisplayForm, name, severity, parent, alias, weight, tag, help)          \
  constexpr uint8_t DisplayForm = static_cast<uint8_t>(ErrorKind::DisplayForm);
#include "config/error_kinds.def"
// Lets a row write None for a missing relation. A kind with the display form None would clash with
// it.
constexpr uint8_t None = kNoKind;
} // namespace kind_ref

// One row of the catalogue. The parent and alias are raw numbers rather than ErrorKind so that
// they can also hold kNoKind.
struct KindInfo {
  std::string_view name;
  std::string_view display;
  Severity severity;
  uint8_t parent;
  uint8_t alias;
  ErrorWeight weight;
  ErrorEditorTag tag;
  std::string_view help;
};

// Row i describes kind number i because the enum and this table expand the same list in the same
// order. Every lookup by index_of depends on that.
constexpr std::array<KindInfo, kErrorKindCount> kKinds = {{
#define TORVANE_ERROR_KIND(DisplayForm, name, severity, parent, alias, weight, tag, help)          \
  {name,                                                                                           \
   #DisplayForm,                                                                                   \
   Severity::severity,                                                                             \
   kind_ref::parent,                                                                               \
   kind_ref::alias,                                                                                \
   ErrorWeight::weight,                                                                            \
   ErrorEditorTag::tag,                                                                            \
   help},
#include "config/error_kinds.def"
}};

// The name column on its own, since the message helper takes a contiguous run of names and not
// whole rows.
constexpr std::array<std::string_view, kErrorKindCount> kNames = [] {
  std::array<std::string_view, kErrorKindCount> out{};
  for (std::size_t i = 0; i < kErrorKindCount; ++i) out[i] = kKinds[i].name;
  return out;
}();

// Name lookup: an open-addressing table built at compile time, indexed by a hash of the name, so
// reading a configuration key or a suppression code costs one hash and usually one comparison.
constexpr uint32_t name_hash(std::string_view text) {
  uint32_t hash = 2166136261u; // FNV-1a
  for (char c : text) {
    // Where char is signed, a byte such as 0xC3 would widen to 0xFFFFFFC3 and change the upper
    // bits. The cast keeps the hash the same on every platform.
    hash ^= static_cast<uint8_t>(c);
    // Unsigned multiplication wraps modulo 2^32, which the hash relies on.
    hash *= 16777619u;
  }
  return hash;
}

// With 166 kinds the table is about a third full. It must stay larger than the number of kinds,
// because both filling and searching stop at an empty slot.
constexpr std::size_t kNameSlots = 512;

constexpr std::array<uint8_t, kNameSlots> kNameSlotKinds = [] {
  std::array<uint8_t, kNameSlots> slots{};
  for (uint8_t &slot : slots) slot = kNoKind;
  for (std::size_t i = 0; i < kErrorKindCount; ++i) {
    // Collisions move to the next slot and wrap at the end: a name that hashes to an occupied slot
    // 511 tries slot 0 next. find_error_kind must step in exactly the same way to meet the name
    // again.
    std::size_t at = name_hash(kKinds[i].name) % kNameSlots;
    while (slots[at] != kNoKind) at = (at + 1) % kNameSlots;
    slots[at] = static_cast<uint8_t>(i);
  }
  return slots;
}();

// The longest run of occupied slots bounds every probe, found or not.
constexpr std::size_t longest_occupied_run() {
  std::size_t longest = 0;
  for (std::size_t start = 0; start < kNameSlots; ++start) {
    // Measures from every start and across the end of the array, so occupied slots 510, 511 and 0
    // count as a run of three. The limit on run ends the loop even if no slot were empty.
    std::size_t run = 0;
    while (run < kNameSlots && kNameSlotKinds[(start + run) % kNameSlots] != kNoKind) ++run;
    longest = run > longest ? run : longest;
  }
  return longest;
}
// Holds a failed lookup to at most 16 name comparisons before it meets an empty slot. Adding or
// renaming a kind can trip this.
static_assert(longest_occupied_run() <= 16, "name hash clusters; change kNameSlots or the hash");

constexpr std::array<ErrorKind, kErrorKindCount> kAllKinds = [] {
  std::array<ErrorKind, kErrorKindCount> out{};
  for (std::size_t i = 0; i < kErrorKindCount; ++i) out[i] = static_cast<ErrorKind>(i);
  return out;
}();

// Only the first count names are meaningful; the rest stay empty views.
struct SuppressionEntry {
  std::array<std::string_view, 3> names;
  uint8_t count;
};

constexpr std::array<SuppressionEntry, kErrorKindCount> kSuppression = [] {
  std::array<SuppressionEntry, kErrorKindCount> out{};
  for (std::size_t i = 0; i < kErrorKindCount; ++i) {
    SuppressionEntry &entry = out[i];
    // The count starts at zero and advances with each name, so the names are packed without gaps:
    // a kind with an alias but no parent has the alias at position 1 and a count of 2.
    entry.names[entry.count++] = kKinds[i].name;
    if (kKinds[i].parent != kNoKind) entry.names[entry.count++] = kKinds[kKinds[i].parent].name;
    if (kKinds[i].alias != kNoKind) entry.names[entry.count++] = kKinds[kKinds[i].alias].name;
  }
  return out;
}();

constexpr std::array<PossibleValue, kErrorKindCount> kKindPossibleValues = [] {
  std::array<PossibleValue, kErrorKindCount> out{};
  for (std::size_t i = 0; i < kErrorKindCount; ++i) out[i] = {kKinds[i].name, kKinds[i].help};
  return out;
}();

// Comparing neighbours with a strict less-than also rules out duplicates, in the names and in the
// display forms.
constexpr bool names_strictly_sorted() {
  for (std::size_t i = 1; i < kErrorKindCount; ++i) {
    if (!(kKinds[i - 1].name < kKinds[i].name)) return false;
    if (!(kKinds[i - 1].display < kKinds[i].display)) return false;
  }
  return true;
}

constexpr bool names_are_kebab_forms_of_display_forms() {
  for (const KindInfo &info : kKinds) {
    if (!config_internal::kebab_case_equals(info.display, info.name)) return false;
  }
  return true;
}

// Follows every relation once and requires the kind it reaches to have none. If A had parent B and
// B had parent C, a severity lookup for A would stop at B and miss an entry for C.
constexpr bool relations_one_level_deep() {
  for (const KindInfo &info : kKinds) {
    for (uint8_t related : {info.parent, info.alias}) {
      if (related == kNoKind) continue;
      if (kKinds[related].parent != kNoKind || kKinds[related].alias != kNoKind) return false;
    }
  }
  return true;
}

static_assert(names_strictly_sorted(),
              "error kinds must be listed in byte order of their names and display forms");
static_assert(names_are_kebab_forms_of_display_forms(),
              "each error kind name must be the kebab-case form of its display form");
static_assert(relations_one_level_deep(),
              "parent kinds and deprecated aliases must not have relations of their own");

// The accessors for a kind's properties go through here. The argument must be a real catalogue
// kind, because the index is checked only by the debug check.
const KindInfo &info(ErrorKind kind) {
  const std::size_t index = index_of(kind);
  TORVANE_DCHECK(index < kErrorKindCount, "invalid ErrorKind {}", index);
  return kKinds[index];
}

std::optional<ErrorKind> kind_or_none(uint8_t raw) {
  if (raw == kNoKind) return std::nullopt;
  return static_cast<ErrorKind>(raw);
}

// "one of `abstract-method-call`, ..." is long; build the refusal's list once.
const std::string &kind_names_expectation() {
  // Initialising a function-local static is thread-safe, so concurrent first failures share one
  // string, and the returned reference stays valid after the call.
  static const std::string text = config_internal::expected_one_of(kNames);
  return text;
}

// The kind whose name is near, when one is: a did-you-mean says more than the list of every
// kind, which stays for a name near none.
Error unknown_kind(std::string_view shown) {
  Search search(shown);
  for (std::string_view name : kNames) search.offer(name, 0);
  // The full list is needed only when nothing is near, so a close misspelling never builds it.
  if (std::optional<std::string> near = search.best())
    return Error(fmt::format("unknown variant `{}`, did you mean `{}`?", shown, *near));
  return Error(fmt::format("unknown variant `{}`, expected {}", shown, kind_names_expectation()));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ErrorKind operations

std::string_view to_name(ErrorKind kind) { return info(kind).name; }

std::string_view display_form(ErrorKind kind) { return info(kind).display; }

Severity default_severity(ErrorKind kind) { return info(kind).severity; }

ErrorWeight weight(ErrorKind kind) { return info(kind).weight; }

ErrorEditorTag editor_tag(ErrorKind kind) { return info(kind).tag; }

std::optional<ErrorKind> parent_kind(ErrorKind kind) { return kind_or_none(info(kind).parent); }

std::optional<ErrorKind> deprecated_alias(ErrorKind kind) { return kind_or_none(info(kind).alias); }

std::span<const std::string_view> suppression_names(ErrorKind kind) {
  const SuppressionEntry &entry = kSuppression[index_of(kind)];
  // The length is the count and not the array size, so callers never see the unused empty names.
  return std::span<const std::string_view>(entry.names.data(), entry.count);
}

std::optional<ErrorKind> next(ErrorKind kind) {
  // The sum is computed as size_t, so it cannot wrap in the enum's single byte. Kind 165 gives
  // 166, which ends the walk.
  const std::size_t following = index_of(kind) + 1;
  if (following >= kErrorKindCount) return std::nullopt;
  return static_cast<ErrorKind>(following);
}

std::span<const ErrorKind> all_error_kinds() { return kAllKinds; }

std::string_view help_text(ErrorKind kind) { return info(kind).help; }

std::optional<ErrorKind> find_error_kind(std::string_view name) {
  std::size_t at = name_hash(name) % kNameSlots;
  // Slots are never emptied after the table is built, so the first empty one proves that the name
  // is absent.
  while (kNameSlotKinds[at] != kNoKind) {
    const uint8_t kind = kNameSlotKinds[at];
    // Different names can share a slot or sit along the same run, so the full text decides and not
    // the hash.
    if (kKinds[kind].name == name) return static_cast<ErrorKind>(kind);
    at = (at + 1) % kNameSlots;
  }
  return std::nullopt;
}

Result<ErrorKind> error_kind_from_name(std::string_view text) {
  if (auto kind = find_error_kind(text)) return *kind;
  return unknown_kind(text);
}

Result<ErrorKind> error_kind_from_bytes(std::string_view bytes) {
  // The lookup uses the raw bytes; the replacement of invalid sequences is done only for the
  // failure message and cannot turn a miss into a match.
  if (auto kind = find_error_kind(bytes)) return *kind;
  return unknown_kind(config_internal::utf8_lossy(bytes));
}

Result<ErrorKind> error_kind_from_index(uint64_t index) {
  // The range is tested on the full 64-bit value before narrowing. Cast first, 256 would become 0
  // and pass as the first kind.
  if (index < kErrorKindCount) return static_cast<ErrorKind>(index);
  return Error::format("invalid value: integer `{}`, expected variant index 0 <= i < {}", index,
                       kErrorKindCount);
}

std::span<const PossibleValue> error_kind_possible_values() { return kKindPossibleValues; }

std::string to_kebab_case(std::string_view text) {
  std::string out;
  // Leaves room for four added hyphens, so `NotAType` with its two fits. A longer result just
  // makes the string grow.
  out.reserve(text.size() + 4);
  config_internal::kebab_case(text, [&](char c) { out.push_back(c); });
  return out;
}

} // namespace torvane
