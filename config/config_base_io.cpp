/*
 * Converts the settings block between `ConfigBase` and its TOML and JSON forms. Both readers turn
 * a key's text into a `Key` through one spelling table, refuse a setting given twice, and pass the
 * value to a switch that picks a typed value reader and fills the matching optional field. Pairs
 * with unknown keys are kept in `extras` and written out after the known settings. A `Key`'s
 * number is also its index into the spelling table and the `seen` arrays, so enum, table and count
 * have to change together. The TOML side moves a shared `TomlLocation` along before it reads a
 * value, while the JSON side reports through the error text alone.
 */
#include "config/config_base_io.h"

#include "config/error_io.h"
#include "util/check.h"
#include "util/value_description.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace torvane {

namespace {

// The block's keys in field order, with their alternative spellings.
enum class Key : uint8_t {
  Errors,
  PermissiveIgnores,
  EnabledIgnores,
  TypeIgnoreUnknownTagBehavior,
  ReplaceImportsWithAny,
  IgnoreMissingImports,
  ReplaceUntypedImportsWithAny,
  UntypedDefBehavior,
  CheckUnannotatedDefs,
  InferReturnTypes,
  DisableTypeErrorsInIde,
  IgnoreErrorsInGeneratedCode,
  InferWithFirstUse,
  PytorchEfficiencyLints,
  RecursionDepthLimit,
  RecursionOverflowHandler,
  StrictCallableSubtyping,
  StrictPartialSubtyping,
  SpecCompliantOverloads,
  LegacyOverloadExpansion,
  TreatAllCapsAsFinal,
  InferParamTypesFromDocstring,
};
// Must equal the number of `Key` enumerators. Extra rows in the table below would not compile, but
// missing rows would, leaving empty spellings at its end.
constexpr size_t kKeyCount = 22;

struct KeySpelling {
  std::string_view main;
  std::string_view alternative;
};
// Row i spells the `Key` whose value is i: `ReplaceImportsWithAny` is 4, so it takes the fifth
// row. Inserting an enumerator without a row at the same place shifts every later setting onto the
// wrong text.
constexpr std::array<KeySpelling, kKeyCount> kKeys = {{
    {"errors", ""},
    {"permissive-ignores", ""},
    {"enabled-ignores", ""},
    {"type-ignore-unknown-tag-behavior", ""},
    {"replace-imports-with-any", "replace_imports_with_any"},
    {"ignore-missing-imports", ""},
    {"replace-untyped-imports-with-any", ""},
    {"untyped-def-behavior", "untyped_def_behavior"},
    {"check-unannotated-defs", ""},
    {"infer-return-types", ""},
    {"disable-type-errors-in-ide", ""},
    {"ignore-errors-in-generated-code", "ignore_errors_in_generated_code"},
    {"infer-with-first-use", ""},
    {"pytorch-efficiency-lints", ""},
    {"recursion-depth-limit", ""},
    {"recursion-overflow-handler", ""},
    {"strict-callable-subtyping", ""},
    {"strict-partial-subtyping", ""},
    {"spec-compliant-overloads", ""},
    {"legacy-overload-expansion", ""},
    {"treat-all-caps-as-final", ""},
    {"infer-param-types-from-docstring", ""},
}};

// An unknown key is not an error at this point. The block readers treat the empty result as "keep
// this pair in `extras`".
std::optional<Key> find_key(std::string_view text) {
  for (size_t i = 0; i < kKeyCount; ++i) {
    // Without the empty check, a key written as an empty string would match the first row that has
    // no alternative.
    if (kKeys[i].main == text || (!kKeys[i].alternative.empty() && kKeys[i].alternative == text)) {
      return static_cast<Key>(i);
    }
  }
  return std::nullopt;
}

// Names the main spelling whichever one was written, so a repeated `untyped_def_behavior` is
// reported as `untyped-def-behavior`.
Error duplicate_field(Key key) {
  return Error::format("duplicate field `{}`", kKeys[static_cast<size_t>(key)].main);
}

// Filled once, on the first call, and kept for the rest of the program, so the returned span stays
// valid and `tool_spelling` must return text that lives as long. Names stand in `kAllTools` order,
// which lets callers turn a matched index back into a tool with `kAllTools[index]`. The fixed
// array size has to keep pace with `kAllTools`.
std::span<const std::string_view> tool_names() {
  static const std::array<std::string_view, 7> names = [] {
    std::array<std::string_view, 7> out{};
    for (size_t i = 0; i < kAllTools.size(); ++i) out[i] = tool_spelling(kAllTools[i]);
    return out;
  }();
  return names;
}

// Same scheme as `tool_names`: position i belongs to `kAllUnknownTagBehaviors[i]`, and the array
// size has to follow that list.
std::span<const std::string_view> unknown_tag_names() {
  static const std::array<std::string_view, 3> names = [] {
    std::array<std::string_view, 3> out{};
    for (size_t i = 0; i < kAllUnknownTagBehaviors.size(); ++i) {
      out[i] = unknown_tag_behavior_spelling(kAllUnknownTagBehaviors[i]);
    }
    return out;
  }();
  return names;
}

// Returns the position in `names`, not an enum value. Callers either look the position up in a
// parallel list or cast it, so the order of `names` carries meaning. The error receives the whole
// list so that it can show the accepted names.
Result<size_t> name_index(std::string_view text, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  return Error(unknown_variant(text, names));
}

// A name in the general enumeration form: a string, or a one-key table whose value would have
// to be the unit value (which TOML cannot write, so that form always fails).
Result<size_t> enum_from_toml(const TomlValue &value, std::span<const std::string_view> names) {
  if (const std::string *text = value.as_string()) return name_index(*text, names);
  if (const TomlTable *table = value.as_table()) {
    if (table->size() != 1) return Error("invalid value: map, expected map with a single key");
    const TomlEntry &only = table->entries().front();
    // The name is checked first, so a misspelled name is reported as an unknown variant rather
    // than as a wrong value type. The index is dropped because the next line fails in either case.
    TORVANE_RETURN_IF_ERROR(name_index(only.key, names));
    return toml_invalid_type(only.value, "unit");
  }
  return toml_invalid_type(value, "string or map");
}

// JSON can write the unit value as null, so unlike the TOML form an object such as {"name": null}
// is accepted here and gives the same index as the plain string "name".
Result<size_t> enum_from_json(const nlohmann::json &value,
                              std::span<const std::string_view> names) {
  if (value.is_string()) return name_index(value.get_ref<const std::string &>(), names);
  if (value.is_object()) {
    if (value.size() != 1) return Error("invalid value: map, expected map with a single key");
    auto only = value.begin();
    TORVANE_TRY(size_t index, name_index(only.key(), names));
    if (!only.value().is_null()) return invalid_type(only.value(), "unit");
    return index;
  }
  return invalid_type(value, "string or map");
}

} // namespace

// Stores a reader's result in an optional field, or passes its error on and leaves the field as it
// was. This keeps most cases of the two switches to one line.
template <typename T, typename U> Status assign(std::optional<T> &field, Result<U> read) {
  if (!read.ok()) return std::move(read).error();
  field = std::move(read).value();
  return Ok{};
}

// ---------------------------------------------------------------------------------------------
// Shared value readers

Result<bool> bool_from_toml(const TomlValue &value) {
  // The test is on the pointer, not on the boolean, so a written `false` is returned as a value
  // and only a value of another type fails.
  if (const bool *b = value.as_bool()) return *b;
  return toml_invalid_type(value, "a boolean");
}

// Accepts 0 to 4294967295. A value that is not an integer fails with a type message, an integer
// outside the range with a message that shows the number.
Result<uint32_t> u32_from_toml(const TomlValue &value) {
  const int64_t *n = value.as_integer();
  if (n == nullptr) return toml_invalid_type(value, "u32");
  // Compared as a 64-bit signed number before the cast. Casting first would wrap, turning
  // 4294967296 into 0 and -1 into 4294967295.
  if (*n < 0 || *n > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
    return Error::format("invalid value: integer `{}`, expected u32", *n);
  }
  return static_cast<uint32_t>(*n);
}

// `key` is the full path of the list, and each item moves `where` to that path plus its index
// before it is read: the third item of `ignore-missing-imports` is `ignore-missing-imports[2]`.
// The first bad item ends the read and the items gathered so far are dropped. If the value is no
// array, `where` stays where the caller put it.
Result<ModuleWildcards> module_wildcards_from_toml(const TomlValue &value, std::string_view key,
                                                   TomlLocation &where) {
  const TomlArray *items = value.as_array();
  if (items == nullptr) return toml_invalid_type(value, "a sequence");
  ModuleWildcards out;
  out.reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    const TomlValue &item = (*items)[i];
    where.at(item.position, fmt::format("{}[{}]", key, i));
    const std::string *text = item.as_string();
    if (text == nullptr) return toml_invalid_type(item, "A string regex pattern");
    auto wildcard = ModuleWildcard::new_(*text);
    if (!wildcard.ok()) {
      return Error::format("Parsed regex is not valid: {}", wildcard.error().alternate());
    }
    out.push_back(std::move(wildcard).value());
  }
  return out;
}

// Uses the same rules and messages as the TOML reader, but without a location, so the error does
// not say which item failed.
Result<ModuleWildcards> module_wildcards_from_json(const nlohmann::json &value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  ModuleWildcards out;
  out.reserve(value.size());
  for (const nlohmann::json &item : value) {
    if (!item.is_string()) return invalid_type(item, "A string regex pattern");
    auto wildcard = ModuleWildcard::new_(item.get_ref<const std::string &>());
    if (!wildcard.ok()) {
      return Error::format("Parsed regex is not valid: {}", wildcard.error().alternate());
    }
    out.push_back(std::move(wildcard).value());
  }
  return out;
}

// An empty list would give an empty array, but `config_base_to_toml` leaves such lists out before
// it gets here.
TomlValue module_wildcards_to_toml(const ModuleWildcards &list) {
  TomlArray items;
  items.reserve(list.size());
  for (const ModuleWildcard &wildcard : list) items.emplace_back(wildcard.pattern());
  return TomlValue(std::move(items));
}

// ---------------------------------------------------------------------------------------------
// TOML

namespace {

// Naming a tool twice is not refused, since the result is a set. As with wildcards, `where` points
// at the item being read when one fails.
Result<SmallSet<Tool>> tools_from_toml(const TomlValue &value, std::string_view key,
                                       TomlLocation &where) {
  const TomlArray *items = value.as_array();
  if (items == nullptr) return toml_invalid_type(value, "a sequence");
  SmallSet<Tool> tools;
  for (size_t i = 0; i < items->size(); ++i) {
    where.at((*items)[i].position, fmt::format("{}[{}]", key, i));
    TORVANE_TRY(size_t index, enum_from_toml((*items)[i], tool_names()));
    tools.insert(kAllTools[index]);
  }
  return tools;
}

// Expects the caller to have ruled out duplicates and to have set `where` to this value; the table
// and list readers only move it deeper. Each case returns and there is no default, so a compiler
// that checks enum switches can point out a new `Key` without a case.
Status read_toml_setting(ConfigBase &base, Key key, const TomlValue &value, const std::string &path,
                         TomlLocation &where) {
  switch (key) {
  case Key::Errors: {
    if (const TomlTable *table = value.as_table()) {
      // Point at the entry that fails: read one entry at a time.
      ErrorDisplayConfig errors;
      for (const TomlEntry &entry : *table) {
        where.at(entry.value.position, path + "." + entry.key);
        // Wrapping the entry in a table of its own lets the whole-table reader handle it, while
        // `where` already names the entry, for example `errors.bad-return`, should that reader
        // fail.
        TomlTable one;
        one.push_back(entry.key, entry.value);
        TORVANE_TRY(ErrorDisplayConfig single,
                    error_display_config_from_toml_value(TomlValue(one)));
        for (const auto &[kind, severity] : single) errors.insert(kind, severity);
      }
      // Reached only after every entry was read. An empty table also gets here, so it makes the
      // field set but empty, which differs from unset.
      base.errors = errors;
      return Ok{};
    }
    // Values that are not tables go to the same reader, which alone decides whether to accept or
    // refuse them.
    return assign(base.errors, error_display_config_from_toml_value(value));
  }
  case Key::PermissiveIgnores:
    return assign(base.permissive_ignores, bool_from_toml(value));
  case Key::EnabledIgnores:
    return assign(base.enabled_ignores, tools_from_toml(value, path, where));
  case Key::TypeIgnoreUnknownTagBehavior: {
    TORVANE_TRY(size_t index, enum_from_toml(value, unknown_tag_names()));
    // The index goes through `kAllUnknownTagBehaviors`, the list the names were built from, so
    // this does not depend on the enum's numeric values.
    base.type_ignore_unknown_tag_behavior = kAllUnknownTagBehaviors[index];
    return Ok{};
  }
  case Key::ReplaceImportsWithAny:
    return assign(base.replace_imports_with_any, module_wildcards_from_toml(value, path, where));
  case Key::IgnoreMissingImports:
    return assign(base.ignore_missing_imports, module_wildcards_from_toml(value, path, where));
  case Key::ReplaceUntypedImportsWithAny:
    return assign(base.replace_untyped_imports_with_any,
                  module_wildcards_from_toml(value, path, where));
  case Key::UntypedDefBehavior: {
    TORVANE_TRY(size_t index, enum_from_toml(value, untyped_def_behavior_names()));
    // Here the index itself becomes the enum value, so `untyped_def_behavior_names` must list the
    // names in enumerator order from 0. Reordering one of the two would silently change what a
    // setting means. The same holds for the other casts of an index in this switch and in the JSON
    // one.
    base.untyped_def_behavior = static_cast<UntypedDefBehavior>(index);
    return Ok{};
  }
  case Key::CheckUnannotatedDefs:
    return assign(base.check_unannotated_defs, bool_from_toml(value));
  case Key::InferReturnTypes: {
    TORVANE_TRY(size_t index, enum_from_toml(value, infer_return_types_names()));
    base.infer_return_types = static_cast<InferReturnTypes>(index);
    return Ok{};
  }
  case Key::DisableTypeErrorsInIde:
    return assign(base.disable_type_errors_in_ide, bool_from_toml(value));
  case Key::IgnoreErrorsInGeneratedCode:
    return assign(base.ignore_errors_in_generated_code, bool_from_toml(value));
  case Key::InferWithFirstUse:
    return assign(base.infer_with_first_use, bool_from_toml(value));
  case Key::PytorchEfficiencyLints:
    return assign(base.pytorch_efficiency_lints, bool_from_toml(value));
  case Key::RecursionDepthLimit:
    return assign(base.recursion_depth_limit, u32_from_toml(value));
  case Key::RecursionOverflowHandler: {
    TORVANE_TRY(size_t index, enum_from_toml(value, recursion_overflow_handler_names()));
    base.recursion_overflow_handler = static_cast<RecursionOverflowHandler>(index);
    return Ok{};
  }
  case Key::StrictCallableSubtyping:
    return assign(base.strict_callable_subtyping, bool_from_toml(value));
  case Key::StrictPartialSubtyping:
    return assign(base.strict_partial_subtyping, bool_from_toml(value));
  case Key::SpecCompliantOverloads:
    return assign(base.spec_compliant_overloads, bool_from_toml(value));
  case Key::LegacyOverloadExpansion:
    return assign(base.legacy_overload_expansion, bool_from_toml(value));
  case Key::TreatAllCapsAsFinal:
    return assign(base.treat_all_caps_as_final, bool_from_toml(value));
  case Key::InferParamTypesFromDocstring:
    return assign(base.infer_param_types_from_docstring, bool_from_toml(value));
  }
  // Can be reached only with a number that is no `Key` enumerator, such as one `find_key` would
  // cast from a table row beyond the enum.
  TORVANE_UNREACHABLE("unknown settings key");
}

} // namespace

// The views point into the constant table, so they stay valid for the whole run. Alternative
// spellings are left out.
std::vector<std::string_view> config_base_key_names() {
  std::vector<std::string_view> out;
  for (const KeySpelling &k : kKeys) out.push_back(k.main);
  return out;
}

// Takes the pairs by value so that unknown ones can be moved into `extras`. Pairs are handled in
// the given order, and the first failure discards the partly filled block.
Result<ConfigBase> config_base_from_toml(std::vector<TomlEntry> pairs, std::string_view key_prefix,
                                         TomlLocation &where) {
  ConfigBase base;
  std::array<bool, kKeyCount> seen{};
  for (TomlEntry &pair : pairs) {
    const std::optional<Key> key = find_key(pair.key);
    if (!key) {
      // Repeated unknown keys are not detected here, and `where` is not moved for them.
      base.extras.entries_mut().push_back(std::move(pair));
      continue;
    }
    // Built from the spelling the user wrote, so the location matches the document even where the
    // duplicate message shows the main spelling.
    const std::string path = std::string(key_prefix) + pair.key;
    // A duplicate is noticed only at its second occurrence, after the first value was read. A bad
    // first value is therefore reported instead of the duplicate. The location is the repeated
    // key, not its value.
    if (seen[static_cast<size_t>(*key)]) {
      where.at(pair.key_position, path);
      return duplicate_field(*key);
    }
    seen[static_cast<size_t>(*key)] = true;
    where.at(pair.value.position, path);
    TORVANE_RETURN_IF_ERROR(read_toml_setting(base, *key, pair.value, path, where));
  }
  return base;
}

// The order of the calls below is the output order. Nothing enforces that it follows `Key`, so a
// new setting has to be put in its place by hand.
void config_base_to_toml(const ConfigBase &base, TomlTable &out) {
  auto put = [&](Key key, TomlValue value) {
    // Writes the main spelling, so a block read with an underscore key comes out with the
    // hyphenated one.
    out.push_back(std::string(kKeys[static_cast<size_t>(key)].main), std::move(value));
  };
  auto put_bool = [&](Key key, const std::optional<bool> &value) {
    // Tests whether the setting is present, so an explicit `false` is written too.
    if (value) put(key, TomlValue(*value));
  };
  auto put_list = [&](Key key, const std::optional<ModuleWildcards> &list) {
    // A list that is set but empty is dropped, so after writing and reading back it is unset.
    if (list && !list->empty()) put(key, module_wildcards_to_toml(*list));
  };
  if (base.errors) put(Key::Errors, TomlValue(to_toml_value_table(*base.errors)));
  put_bool(Key::PermissiveIgnores, base.permissive_ignores);
  // Unlike the wildcard lists, an empty set is written as an empty array, which keeps "no tools"
  // apart from "not set".
  if (base.enabled_ignores) {
    TomlArray tools;
    for (const Tool tool : *base.enabled_ignores) tools.emplace_back(tool_spelling(tool));
    put(Key::EnabledIgnores, TomlValue(std::move(tools)));
  }
  if (base.type_ignore_unknown_tag_behavior) {
    put(Key::TypeIgnoreUnknownTagBehavior,
        TomlValue(unknown_tag_behavior_spelling(*base.type_ignore_unknown_tag_behavior)));
  }
  put_list(Key::ReplaceImportsWithAny, base.replace_imports_with_any);
  put_list(Key::IgnoreMissingImports, base.ignore_missing_imports);
  put_list(Key::ReplaceUntypedImportsWithAny, base.replace_untyped_imports_with_any);
  if (base.untyped_def_behavior) {
    put(Key::UntypedDefBehavior, TomlValue(to_name(*base.untyped_def_behavior)));
  }
  put_bool(Key::CheckUnannotatedDefs, base.check_unannotated_defs);
  if (base.infer_return_types) {
    put(Key::InferReturnTypes, TomlValue(to_name(*base.infer_return_types)));
  }
  put_bool(Key::DisableTypeErrorsInIde, base.disable_type_errors_in_ide);
  put_bool(Key::IgnoreErrorsInGeneratedCode, base.ignore_errors_in_generated_code);
  put_bool(Key::InferWithFirstUse, base.infer_with_first_use);
  put_bool(Key::PytorchEfficiencyLints, base.pytorch_efficiency_lints);
  if (base.recursion_depth_limit) {
    // TOML integers are signed 64-bit, so every `uint32_t` value fits.
    put(Key::RecursionDepthLimit, TomlValue(static_cast<int64_t>(*base.recursion_depth_limit)));
  }
  if (base.recursion_overflow_handler) {
    put(Key::RecursionOverflowHandler, TomlValue(to_name(*base.recursion_overflow_handler)));
  }
  put_bool(Key::StrictCallableSubtyping, base.strict_callable_subtyping);
  put_bool(Key::StrictPartialSubtyping, base.strict_partial_subtyping);
  put_bool(Key::SpecCompliantOverloads, base.spec_compliant_overloads);
  put_bool(Key::LegacyOverloadExpansion, base.legacy_overload_expansion);
  put_bool(Key::TreatAllCapsAsFinal, base.treat_all_caps_as_final);
  put_bool(Key::InferParamTypesFromDocstring, base.infer_param_types_from_docstring);
  // Extras collected by the readers here cannot repeat a setting written above, because only keys
  // that `find_key` does not know end up there.
  for (const TomlEntry &extra : base.extras) out.push_back(extra.key, extra.value);
}

// ---------------------------------------------------------------------------------------------
// JSON

namespace {

Result<bool> bool_from_json(const nlohmann::json &value) {
  if (value.is_boolean()) return value.get<bool>();
  return invalid_type(value, "a boolean");
}

// The library's parser stores non-negative integers as unsigned and negative ones as signed, so
// both forms are handled. A number such as 1.0 is a float and fails with the type message.
Result<uint32_t> u32_from_json(const nlohmann::json &value) {
  // Has to come before the signed test, because `is_number_integer` is also true for unsigned
  // numbers. Reading one above the `int64_t` maximum as signed would give a negative number and a
  // misleading message.
  if (value.is_number_unsigned()) {
    const uint64_t n = value.get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) {
      return Error::format("invalid value: integer `{}`, expected u32", n);
    }
    return static_cast<uint32_t>(n);
  }
  // Covers negative numbers, and non-negative ones that code stored as signed.
  if (value.is_number_integer()) {
    const int64_t n = value.get<int64_t>();
    if (n < 0 || n > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
      return Error::format("invalid value: integer `{}`, expected u32", n);
    }
    return static_cast<uint32_t>(n);
  }
  return invalid_type(value, "u32");
}

Result<SmallSet<Tool>> tools_from_json(const nlohmann::json &value) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  SmallSet<Tool> tools;
  for (const nlohmann::json &item : value) {
    TORVANE_TRY(size_t index, enum_from_json(item, tool_names()));
    tools.insert(kAllTools[index]);
  }
  return tools;
}

// The JSON twin of `read_toml_setting`: both must map a `Key` to the same field. Null does not
// arrive here, because `config_base_from_json` skips it first.
Status read_json_setting(ConfigBase &base, Key key, const nlohmann::json &value) {
  switch (key) {
  case Key::Errors:
    // Read in one go, since there is no location to keep up to date for each entry.
    return assign(base.errors, error_display_config_from_json(value));
  case Key::PermissiveIgnores:
    return assign(base.permissive_ignores, bool_from_json(value));
  case Key::EnabledIgnores:
    return assign(base.enabled_ignores, tools_from_json(value));
  case Key::TypeIgnoreUnknownTagBehavior: {
    TORVANE_TRY(size_t index, enum_from_json(value, unknown_tag_names()));
    base.type_ignore_unknown_tag_behavior = kAllUnknownTagBehaviors[index];
    return Ok{};
  }
  case Key::ReplaceImportsWithAny:
    return assign(base.replace_imports_with_any, module_wildcards_from_json(value));
  case Key::IgnoreMissingImports:
    return assign(base.ignore_missing_imports, module_wildcards_from_json(value));
  case Key::ReplaceUntypedImportsWithAny:
    return assign(base.replace_untyped_imports_with_any, module_wildcards_from_json(value));
  case Key::UntypedDefBehavior: {
    TORVANE_TRY(size_t index, enum_from_json(value, untyped_def_behavior_names()));
    base.untyped_def_behavior = static_cast<UntypedDefBehavior>(index);
    return Ok{};
  }
  case Key::CheckUnannotatedDefs:
    return assign(base.check_unannotated_defs, bool_from_json(value));
  case Key::InferReturnTypes: {
    TORVANE_TRY(size_t index, enum_from_json(value, infer_return_types_names()));
    base.infer_return_types = static_cast<InferReturnTypes>(index);
    return Ok{};
  }
  case Key::DisableTypeErrorsInIde:
    return assign(base.disable_type_errors_in_ide, bool_from_json(value));
  case Key::IgnoreErrorsInGeneratedCode:
    return assign(base.ignore_errors_in_generated_code, bool_from_json(value));
  case Key::InferWithFirstUse:
    return assign(base.infer_with_first_use, bool_from_json(value));
  case Key::PytorchEfficiencyLints:
    return assign(base.pytorch_efficiency_lints, bool_from_json(value));
  case Key::RecursionDepthLimit:
    return assign(base.recursion_depth_limit, u32_from_json(value));
  case Key::RecursionOverflowHandler: {
    TORVANE_TRY(size_t index, enum_from_json(value, recursion_overflow_handler_names()));
    base.recursion_overflow_handler = static_cast<RecursionOverflowHandler>(index);
    return Ok{};
  }
  case Key::StrictCallableSubtyping:
    return assign(base.strict_callable_subtyping, bool_from_json(value));
  case Key::StrictPartialSubtyping:
    return assign(base.strict_partial_subtyping, bool_from_json(value));
  case Key::SpecCompliantOverloads:
    return assign(base.spec_compliant_overloads, bool_from_json(value));
  case Key::LegacyOverloadExpansion:
    return assign(base.legacy_overload_expansion, bool_from_json(value));
  case Key::TreatAllCapsAsFinal:
    return assign(base.treat_all_caps_as_final, bool_from_json(value));
  case Key::InferParamTypesFromDocstring:
    return assign(base.infer_param_types_from_docstring, bool_from_json(value));
  }
  TORVANE_UNREACHABLE("unknown settings key");
}

} // namespace

// Works in two passes: known settings first, then the unknown members. A bad known setting is
// therefore reported before an unknown value that cannot be converted, whatever the key order.
Result<ConfigBase> config_base_from_json(const nlohmann::json &value) {
  if (!value.is_object()) return invalid_type(value, "struct ConfigBase");
  ConfigBase base;
  std::array<bool, kKeyCount> seen{};
  // Holds pointers into `value`, which stays unchanged for the whole call, so nothing is copied
  // until the second pass.
  std::vector<const nlohmann::json::object_t::value_type *> unknown;
  for (const auto &member : value.get_ref<const nlohmann::json::object_t &>()) {
    const std::optional<Key> key = find_key(member.first);
    if (!key) {
      unknown.push_back(&member);
      continue;
    }
    // Both spellings present fail whatever the values: decide before reading the first one.
    const KeySpelling &spelling = kKeys[static_cast<size_t>(*key)];
    // `seen` alone would notice the second spelling only after the first value had been read.
    // Looking up the other spelling fails at the first one met: `untyped-def-behavior` sorts
    // before `untyped_def_behavior`, so the clash is reported there even if its value is invalid.
    if (seen[static_cast<size_t>(*key)] ||
        (!spelling.alternative.empty() &&
         value.contains(member.first == spelling.main ? spelling.alternative : spelling.main))) {
      return duplicate_field(*key);
    }
    seen[static_cast<size_t>(*key)] = true;
    // Null leaves the setting unset, as if the key were absent.
    if (member.second.is_null()) continue;
    TORVANE_RETURN_IF_ERROR(read_json_setting(base, *key, member.second));
  }
  // Null is not skipped for unknown keys; it goes to `toml_from_json` like other values. Extras
  // are added in ascending key order.
  for (const auto *member : unknown) {
    TORVANE_TRY(TomlValue converted, toml_from_json(member->second));
    base.extras.push_back(member->first, std::move(converted));
  }
  return base;
}

// ---------------------------------------------------------------------------------------------
// Presets and the owner's enumerations

Result<size_t> owner_enum_from_toml(const TomlValue &value,
                                    std::span<const std::string_view> names) {
  // Differs from `enum_from_toml` in the table form, which can succeed here: a single entry named
  // by the value and holding an empty table or empty array gives the same index as the plain
  // string.
  if (const std::string *text = value.as_string()) return name_index(*text, names);
  const TomlTable *table = value.as_table();
  if (table == nullptr) return Error("wanted string or table");
  if (table->empty()) return Error("wanted exactly 1 element, found 0 elements");
  if (table->size() > 1) return Error("wanted exactly 1 element, more than 1 element");
  const TomlEntry &only = table->entries().front();
  // The name is checked before the inner value, so an unknown name is reported even when the inner
  // value is wrong as well.
  TORVANE_TRY(size_t index, name_index(only.key, names));
  if (const TomlTable *inner = only.value.as_table()) {
    if (!inner->empty()) return Error("expected empty table");
    return index;
  }
  if (const TomlArray *inner = only.value.as_array()) {
    if (!inner->empty()) return Error("expected empty array");
    return index;
  }
  return Error::format("expected table, found {}", toml_kind_name(only.value));
}

Result<Preset> preset_from_toml(const TomlValue &value) {
  TORVANE_TRY(size_t index, owner_enum_from_toml(value, preset_names()));
  // Relies on `preset_names` listing the names in the order of the `Preset` values, starting from
  // 0.
  return static_cast<Preset>(index);
}

// `preset` is not in the block's key table, so an owner has to take it out before handing over its
// pairs; otherwise `config_base_from_toml` would keep it as an extra.
void preset_to_toml(const std::optional<Preset> &preset, TomlTable &out) {
  if (preset) out.push_back("preset", TomlValue(to_name(*preset)));
}

} // namespace torvane
