// The five severities and the catalogue of error kinds.
//
// `Severity` orders how prominently a diagnostic is reported: ignore < hint < info < warn <
// error. `ErrorKind` is one of the 166 kinds of diagnostic, generated from error_kinds.def. A
// kind's kebab-case name is the only form users meet (configuration keys, command-line values,
// suppression comments, every output); its CamelCase display form is printed only into messages
// that list kinds (`fmt::format("{}", kind)` writes it).
//
// All tables are compile-time constants: names are looked up by position (`to_name`) or by
// a compile-time hash table (`find_error_kind`), with no allocation and no lazy
// initialisation, so any thread may ask at any time.
//
// Reading severities and kinds from JSON and TOML lives in config/error_kind_io.h; the per-scope
// map from kind to severity in config/error.h.

#pragma once

#include "util/result.h"

#include <fmt/core.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// Severity

// Stored in one byte; the built-in comparisons follow the declaration order, so
// `std::max` of severities is the most severe one.
enum class Severity : uint8_t { Ignore, Hint, Info, Warn, Error };

inline constexpr std::size_t kSeverityCount = 5;

// The one text name of a severity: "ignore", "hint", "info", "warn" or "error".
std::string_view to_name(Severity severity);

// Exact, case-sensitive match of the whole text with the five names. Anything else fails with
// "unknown variant `{text}`, expected one of `ignore`, `hint`, `info`, `warn`, `error`".
Result<Severity> severity_from_name(std::string_view text);

// The five severities in order.
std::span<const Severity> all_severities();

// A value that the command-line parser offers for an option, with its help text (empty when the
// value has none).
struct PossibleValue {
  std::string_view name;
  std::string_view help;
};

// The command-line values of an option that takes a severity, in order; only `hint` has help.
std::span<const PossibleValue> severity_possible_values();

// "unknown variant `{got}`, expected one of `a`, `b`, ..." with `names` in the given order: the
// refusal of every enumeration read by name from configuration, JSON and the command line.
std::string unknown_variant_message(std::string_view got, std::span<const std::string_view> names);

// ---------------------------------------------------------------------------------------------
// ErrorKind

// Whether a kind counts as a hard error: advisory kinds (unused names, deprecations, redundant
// casts) never do, whatever severity configuration gives them.
enum class ErrorWeight : uint8_t { Hard, Advisory };

// How an editor marks a diagnostic's range: faded as unnecessary code, struck through as
// deprecated, or not at all.
enum class ErrorEditorTag : uint8_t { None, Unnecessary, Deprecated };

enum class ErrorKind : uint8_t {
#define TORVANE_ERROR_KIND(DisplayForm, name, severity, parent, alias, weight, tag, help)          \
  DisplayForm,
#include "config/error_kinds.def"
};

inline constexpr std::size_t kErrorKindCount = 0
#define TORVANE_ERROR_KIND(DisplayForm, name, severity, parent, alias, weight, tag, help) +1
#include "config/error_kinds.def"
    ;
static_assert(kErrorKindCount == 166, "the catalogue has 166 kinds");
static_assert(sizeof(ErrorKind) == 1);

// The kind's number, 0 to 165, which is also its position in byte order of the names.
constexpr std::size_t index_of(ErrorKind kind) { return static_cast<std::size_t>(kind); }

// The kebab-case name, for example "bad-return". The text is static and never dangles.
std::string_view to_name(ErrorKind kind);

// The CamelCase display form, for example "BadReturn".
std::string_view display_form(ErrorKind kind);

// The severity a kind has when no configuration sets it.
Severity default_severity(ErrorKind kind);

// Whether the kind is advisory: it never counts as a hard error.
ErrorWeight weight(ErrorKind kind);
inline bool is_advisory(ErrorKind kind) { return weight(kind) == ErrorWeight::Advisory; }

// The mark an editor puts on the kind's diagnostics.
ErrorEditorTag editor_tag(ErrorKind kind);

// The umbrella kind of a sub-kind (`implicit-any` for `implicit-any-lambda`), or none.
std::optional<ErrorKind> parent_kind(ErrorKind kind);

// The deprecated kind this kind replaced, whose suppressions and configuration entries still
// count for it (`unannotated-attribute` for `implicit-any-attribute`), or none.
std::optional<ErrorKind> deprecated_alias(ErrorKind kind);

// The names that suppress a diagnostic of this kind: its own, then its parent's, then its
// deprecated alias's, as far as it has them (one to three names). Static storage.
std::span<const std::string_view> suppression_names(ErrorKind kind);

// The kind numbered one higher, or none after the last kind (`variance-mismatch`).
std::optional<ErrorKind> next(ErrorKind kind);

// All kinds in declaration order (the same walk as following `next` from the first kind).
std::span<const ErrorKind> all_error_kinds();

// The paragraph the command line shows for the kind.
std::string_view help_text(ErrorKind kind);

// The kind with exactly this name, or none. Case-sensitive; no other spelling. For hot callers
// (suppression comments) that want no error text built.
std::optional<ErrorKind> find_error_kind(std::string_view name);

// The kind with exactly this name. Failure: "unknown variant `{text}`, expected one of " and all
// 166 names in backticks, in order, separated by ", ".
Result<ErrorKind> error_kind_from_name(std::string_view text);

// As `error_kind_from_name`, for raw bytes: invalid UTF-8 in the message is shown with each
// invalid sequence replaced by U+FFFD.
Result<ErrorKind> error_kind_from_bytes(std::string_view bytes);

// The kind numbered `index`. Failure above 165: "invalid value: integer `{}`, expected variant
// index 0 <= i < 166".
Result<ErrorKind> error_kind_from_index(uint64_t index);

// Every kind as a command-line value, in declaration order, with its help text.
std::span<const PossibleValue> error_kind_possible_values();

// The kebab-case form of a CamelCase identifier (`NotAType` gives "not-a-type").
std::string to_kebab_case(std::string_view text);

} // namespace torvane

// Both print plainly ("{}" only): a severity as its name, a kind as its display form (messages
// that quote a kind for users use `to_name`).
template <> struct fmt::formatter<torvane::Severity> {
  constexpr auto parse(fmt::format_parse_context &ctx) { return ctx.begin(); }
  template <typename FormatContext> auto format(torvane::Severity value, FormatContext &ctx) const {
    return fmt::format_to(ctx.out(), "{}", torvane::to_name(value));
  }
};

template <> struct fmt::formatter<torvane::ErrorKind> {
  constexpr auto parse(fmt::format_parse_context &ctx) { return ctx.begin(); }
  template <typename FormatContext>
  auto format(torvane::ErrorKind value, FormatContext &ctx) const {
    return fmt::format_to(ctx.out(), "{}", torvane::display_form(value));
  }
};
