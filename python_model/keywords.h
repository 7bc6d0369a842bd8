// Fixed vocabularies of the language: reserved keywords, the keywords completion offers for
// a Python version, and the deprecated aliases of `typing`.

#pragma once

#include "python_model/python_version.h"

#include <string_view>
#include <vector>

namespace torvane {

// The 35 reserved words; soft keywords ("match", "case", "type") are not among them.
bool is_reserved_keyword(std::string_view name);
// A Python identifier that is not a reserved keyword.
bool is_valid_identifier(std::string_view name);
// Completion keywords: 33 words, then "async", "await" from 3.5 and "case", "match" from
// 3.10, deciding on `major` and `minor` separately.
std::vector<std::string_view> get_keywords(PythonVersion version);
// Whether `name` in `module` is a deprecated alias under `version` (only "typing" has any).
bool is_deprecated_stdlib_alias(PythonVersion version, std::string_view module,
                                std::string_view name);

} // namespace torvane
