// The editor settings the queries and services follow, with their JSON forms: the type
// checking mode and the display of type errors (read by the language server), the import
// format of inserted imports and the inlay-hint configuration. The settings code decodes the
// editor's configuration with these; a value that does not decode is an error value whose
// text the settings code logs.

#pragma once

#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvane::ide {

// "auto" or the name of a configuration preset.
enum class TypeCheckingMode : uint8_t { Auto, Off, Basic, Legacy, Default, Strict, All };
enum class DisplayTypeErrors : uint8_t { Default, ForceOff, ForceOn, ErrorMissingImports };
// Absolute or relative module names in inserted imports.
enum class ImportFormat : uint8_t { Absolute, Relative };
enum class AllOffPartial : uint8_t { All, Off, Partial };

struct InlayHintConfig {
  AllOffPartial call_argument_names = AllOffPartial::Off;
  bool function_return_types = true;
  bool pytest_parameters = false;
  bool variable_types = true;
  friend bool operator==(const InlayHintConfig &, const InlayHintConfig &) = default;
};

// The settings' names ("strict", "force-off", ...).
std::string_view setting_name(TypeCheckingMode v);
std::string_view setting_name(DisplayTypeErrors v);
std::string_view setting_name(ImportFormat v);
std::string_view setting_name(AllOffPartial v);

// JSON null is an absent setting; a value is its name as a string or as the single key of an
// object whose value is null.
Result<std::optional<TypeCheckingMode>> decode_type_checking_mode(const nlohmann::json &j);
Result<std::optional<DisplayTypeErrors>> decode_display_type_errors(const nlohmann::json &j);
Result<std::optional<ImportFormat>> decode_import_format(const nlohmann::json &j);
// Never absent: null is an error.
Result<AllOffPartial> decode_all_off_partial(const nlohmann::json &j);
// Null is absent; an object of known keys (unknown ones ignored, absent ones defaulted) or an
// array of the fields in order (callArgumentNames, functionReturnTypes, pytestParameters,
// variableTypes).
Result<std::optional<InlayHintConfig>> decode_inlay_hint_config(const nlohmann::json &j);

} // namespace torvane::ide
