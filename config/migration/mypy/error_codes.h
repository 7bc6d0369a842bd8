// mypy's error codes and strictness switches as error-kind severities: `code_to_kind` (the fixed
// table from a mypy code to 0, 1 or 2 kinds) and `make_error_config`, which builds the `errors`
// table from the disabled and enabled code lists and, optionally, the switches.

#pragma once

#include "config/error.h"
#include "config/error_kind.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::migration {

struct MypyErrorFlags {
  bool warn_return_any = false;
  bool warn_redundant_casts = false;
  bool disallow_untyped_defs = false;
  bool disallow_incomplete_defs = false;
  bool disallow_any_generics = false;
  bool disallow_any_explicit = false;
  bool strict = false;
  bool report_deprecated_as_note = false;
  bool allow_redefinition = false;
  bool warn_unreachable = false;
  bool strict_equality = false;
};

// The kinds a mypy code stands for; empty (with a warning logged) for an unrecognised code, and
// empty without a warning for "annotation-unchecked". Codes match exactly.
std::vector<ErrorKind> code_to_kind(std::string_view code);

// Every code of the table, for tests.
std::span<const std::string_view> known_mypy_codes();

// Disabled codes give `ignore`, enabled ones `error` (a code in both lists ends enabled); a kind
// reached by several codes keeps the highest severity; the switches then set their kinds
// outright. Nothing when the table would be empty.
std::optional<ErrorDisplayConfig> make_error_config(const std::optional<MypyErrorFlags> &flags,
                                                    std::vector<std::string> disabled,
                                                    std::vector<std::string> enabled);

} // namespace torvane::migration
