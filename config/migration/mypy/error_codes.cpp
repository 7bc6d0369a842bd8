/*
 * Turns mypy error codes and strictness switches into a severity per error kind, driven by one
 * constant table. A code is found by binary search, its kind names are resolved to ErrorKind
 * values, and those kinds are stored with a severity. make_error_config works in two passes whose
 * order matters: first the code lists, where the highest severity per kind wins, then the
 * switches, which overwrite what the lists left. A kind name that does not exist fails a check.
 */
#include "config/migration/mypy/error_codes.h"

#include "util/check.h"
#include "util/log.h"

#include <algorithm>
#include <array>
#include <utility>

namespace torvane::migration {

namespace {

// A mypy code with up to two kind names. Unused slots are empty views, which kinds_of skips, so an
// entry with both slots empty is recognised yet yields no kind.
struct CodeEntry {
  std::string_view code;
  std::string_view kinds[2];
};

// Sorted by code.
constexpr CodeEntry kCodes[] = {
    {"abstract", {"bad-instantiation", {}}},
    {"annotation-unchecked", {}},
    {"arg-type", {"bad-argument-type", {}}},
    {"assert-type", {"assert-type", {}}},
    {"assignment", {"bad-assignment", {}}},
    {"attr-defined", {"missing-attribute", {}}},
    {"await-not-async", {"not-async", {}}},
    {"call-arg", {"bad-argument-count", {}}},
    {"call-overload", {"no-matching-overload", {}}},
    {"deprecated", {"deprecated", {}}},
    {"dict-item", {"bad-typed-dict", {}}},
    {"explicit-any", {"explicit-any", {}}},
    {"import", {"missing-import", {}}},
    {"import-not-found", {"missing-import", {}}},
    {"import-untyped", {"untyped-import", {}}},
    {"index", {"bad-index", "unsupported-operation"}},
    {"metaclass", {"invalid-inheritance", {}}},
    {"method-assign", {"method-assign", {}}},
    {"mutable-override", {"bad-override-mutable-attribute", {}}},
    {"name-defined", {"unknown-name", {}}},
    {"name-match", {"name-mismatch", {}}},
    {"no-any-return", {"no-any-return", {}}},
    {"no-overload-impl", {"invalid-overload", {}}},
    {"no-untyped-def", {"implicit-any-parameter", "unannotated-return"}},
    {"operator", {"unsupported-operation", {}}},
    {"override", {"bad-override", {}}},
    {"possibly-undefined", {"unbound-name", {}}},
    {"redundant-cast", {"redundant-cast", {}}},
    {"redundant-expr", {"redundant-condition", {}}},
    {"return", {"bad-return", {}}},
    {"return-value", {"bad-return", {}}},
    {"syntax", {"parse-error", {}}},
    {"top-level-await", {"not-async", {}}},
    {"truthy-bool", {"redundant-condition", {}}},
    {"truthy-function", {"redundant-condition", {}}},
    {"truthy-iterable", {"redundant-condition", {}}},
    {"type-arg", {"implicit-any-type-argument", {}}},
    {"type-var", {"bad-specialization", {}}},
    {"typeddict-readonly-mutated", {"read-only", {}}},
    {"typeddict-unknown-key", {"bad-typed-dict-key", {}}},
    {"union-attr", {"missing-attribute", {}}},
    {"unused-awaitable", {"unused-coroutine", {}}},
    {"unused-coroutine", {"unused-coroutine", {}}},
    {"used-before-def", {"unbound-name", {}}},
    {"valid-type", {"invalid-annotation", {}}},
};

// Compares neighbours with a strict less-than, so a duplicate code stops the build just as a
// misplaced one does. The binary search in find_code depends on this order.
constexpr bool codes_sorted() {
  for (size_t i = 1; i < std::size(kCodes); ++i) {
    if (!(kCodes[i - 1].code < kCodes[i].code)) return false;
  }
  return true;
}
static_assert(codes_sorted(), "the mypy code table is sorted by code");
static_assert(std::size(kCodes) == 45, "45 recognised mypy codes");

// lower_bound gives the first entry not less than the code, which may be a different code or the
// end, hence the equality test. For "attr" it lands on "attr-defined" and the result is null.
const CodeEntry *find_code(std::string_view code) {
  const auto *it =
      std::lower_bound(std::begin(kCodes), std::end(kCodes), code,
                       [](const CodeEntry &e, std::string_view c) { return e.code < c; });
  return it != std::end(kCodes) && it->code == code ? it : nullptr;
}

ErrorKind kind_named(std::string_view name) {
  std::optional<ErrorKind> kind = find_error_kind(name);
  // The names passed in are constants of this code, not user input, so a miss is a programming
  // error and is checked instead of reported.
  TORVANE_CHECK(kind.has_value(), "migration tables name existing error kinds");
  return *kind;
}

void raise_to(ErrorDisplayConfig &table, ErrorKind kind, Severity severity) {
  std::optional<Severity> current = table.get(kind);
  // Keeps the higher severity, so Error replaces a stored Ignore but a later Ignore leaves Error
  // alone. The order in which codes sharing a kind arrive therefore does not matter.
  if (!current || *current < severity) table.insert(kind, severity);
}

std::vector<ErrorKind> kinds_of(std::string_view code, std::vector<std::string> &warned) {
  const CodeEntry *entry = find_code(code);
  if (!entry) {
    // The caller owns the list, so an unknown code is logged once per list, while the result stays
    // empty each time.
    if (std::find(warned.begin(), warned.end(), code) == warned.end()) {
      warned.emplace_back(code);
      TORVANE_LOG_WARN("Cannot migrate unsupported or unrecognized mypy error code `{}`; audit the "
                       "generated [errors] table",
                       code);
    }
    return {};
  }
  std::vector<ErrorKind> kinds;
  for (std::string_view name : entry->kinds) {
    if (!name.empty()) kinds.push_back(kind_named(name));
  }
  return kinds;
}

} // namespace

std::span<const std::string_view> known_mypy_codes() {
  // Built on first use and kept for the life of the program, so the returned span stays valid. The
  // views inside point at the literals of kCodes.
  static const std::vector<std::string_view> codes = [] {
    std::vector<std::string_view> out;
    for (const CodeEntry &e : kCodes) out.push_back(e.code);
    return out;
  }();
  return codes;
}

std::vector<ErrorKind> code_to_kind(std::string_view code) {
  std::vector<std::string> warned;
  return kinds_of(code, warned);
}

std::optional<ErrorDisplayConfig> make_error_config(const std::optional<MypyErrorFlags> &flags,
                                                    std::vector<std::string> disabled,
                                                    std::vector<std::string> enabled) {
  // Requested codes in first-mention order; a later mention replaces the severity.
  std::vector<std::pair<std::string, Severity>> requested;
  auto request = [&requested](std::string code, Severity severity) {
    for (auto &[c, s] : requested) {
      if (c == code) {
        s = severity;
        return;
      }
    }
    requested.emplace_back(std::move(code), severity);
  };
  // Feeding in the disabled list first is what lets the enabled list win for a code named in both.
  for (std::string &code : disabled) request(std::move(code), Severity::Ignore);
  for (std::string &code : enabled) request(std::move(code), Severity::Error);

  ErrorDisplayConfig table;
  std::vector<std::string> warned;
  for (const auto &[code, severity] : requested) {
    // Different codes can share a kind: with "attr-defined" disabled and "union-attr" enabled,
    // "missing-attribute" goes from Ignore to Error.
    for (ErrorKind kind : kinds_of(code, warned)) raise_to(table, kind, severity);
  }
  if (flags) {
    const MypyErrorFlags &f = *flags;
    // Overwrites without comparing, unlike raise_to, so a switch can also lower a severity: an
    // enabled "redundant-cast" is Error after the lists and Warn after warn_redundant_casts.
    auto set = [&table](std::string_view name, Severity severity) {
      table.insert(kind_named(name), severity);
    };
    if (f.warn_return_any || f.strict) set("no-any-return", Severity::Error);
    if (f.warn_redundant_casts || f.strict) set("redundant-cast", Severity::Warn);
    if (f.disallow_untyped_defs || f.disallow_incomplete_defs || f.strict) {
      set("implicit-any-parameter", Severity::Error);
      set("unannotated-return", Severity::Error);
    }
    if (f.disallow_any_generics || f.strict) set("implicit-any", Severity::Error);
    if (f.strict) set("method-assign", Severity::Error);
    if (f.disallow_any_explicit) set("explicit-any", Severity::Error);
    if (f.report_deprecated_as_note) {
      const ErrorKind deprecated = kind_named("deprecated");
      // Adjusts only an entry the code lists left: Error becomes Info, Ignore stays Ignore, and a
      // missing entry is not added.
      if (std::optional<Severity> s = table.get(deprecated); s && *s >= Severity::Warn) {
        table.insert(deprecated, Severity::Info);
      }
    }
    if (f.allow_redefinition) set("redefinition", Severity::Ignore);
    // mypy reports both as errors; here they are off by default.
    if (f.warn_unreachable) set("unreachable", Severity::Error);
    if (f.strict_equality) set("incompatible-comparison", Severity::Error);
  }
  if (table.empty()) return std::nullopt;
  return table;
}

} // namespace torvane::migration
