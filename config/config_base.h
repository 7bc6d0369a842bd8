// `ConfigBase`: the block of type-checking settings that one scope of a configuration carries:
// the root of a configuration file, each of its sub-configurations, and the settings of a
// build-system target. Every setting is optional; a block that leaves one unset lets the next
// block in the lookup order decide, so a sub-configuration overrides the root field by field.
// Completing a configuration (config/config_file.h, `configure_at`) fills the root's unset
// settings from the preset and then from the built-in defaults, so every per-file lookup ends
// with a value.
//
// Also the enumerations the block holds (`UntypedDefBehavior`, `InferReturnTypes`,
// `RecursionOverflowHandler`), the preset names (`Preset`, held by the configuration next to its
// root block) with the preset blocks, and the completion rules that apply to any block.
//
// Reading the block from TOML and JSON and writing it back: config/config_base_io.h.
//
// Lifecycle: a block is made by a reader or `default_`, changed by command-line overrides and
// completion on the thread that loads the configuration, then shared read-only.

#pragma once

#include "config/error.h"
#include "config/error_kind.h"
#include "config/module_wildcard.h"
#include "config/toml_value.h"
#include "ordered_containers/small_set.h"
#include "python_model/suppression.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// Enumerations

enum class Preset : uint8_t { Off, Basic, Legacy, Default, Strict, All };
enum class UntypedDefBehavior : uint8_t {
  CheckAndInferReturnType,
  CheckAndInferReturnAny,
  SkipAndInferReturnAny,
};
enum class InferReturnTypes : uint8_t { Never, Annotated, Checked };
enum class RecursionOverflowHandler : uint8_t { BreakWithPlaceholder, PanicWithDebugInfo };

// Names as configuration files and the command line spell them ("strict", "skip-and-infer-
// return-any", "checked", "break-with-placeholder").
std::string_view to_name(Preset value);
std::string_view to_name(UntypedDefBehavior value);
std::string_view to_name(InferReturnTypes value);
std::string_view to_name(RecursionOverflowHandler value);

// Exact, case-sensitive names; anything else fails with "unknown variant `{}`, expected {}"
// (the names as "one of `a`, `b`, ..." or, for two, "`a` or `b`").
Result<Preset> preset_from_name(std::string_view text);
Result<UntypedDefBehavior> untyped_def_behavior_from_name(std::string_view text);
Result<InferReturnTypes> infer_return_types_from_name(std::string_view text);
Result<RecursionOverflowHandler> recursion_overflow_handler_from_name(std::string_view text);

// The command-line values of each enumeration in declaration order, with help texts
// (`UntypedDefBehavior` has none).
std::span<const PossibleValue> preset_possible_values();
std::span<const PossibleValue> untyped_def_behavior_possible_values();
std::span<const PossibleValue> infer_return_types_possible_values();
std::span<const PossibleValue> recursion_overflow_handler_possible_values();

// The values' names in declaration order.
std::span<const std::string_view> preset_names();
std::span<const std::string_view> untyped_def_behavior_names();
std::span<const std::string_view> infer_return_types_names();
std::span<const std::string_view> recursion_overflow_handler_names();

// "unknown variant `{got}`, expected {names}" with the two-name form "`a` or `b`".
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names);

// ---------------------------------------------------------------------------------------------
// The settings block

// Keys that a block reader did not recognise, with their values, in the order read.
using ExtraConfigs = TomlTable;

using ModuleWildcards = std::vector<ModuleWildcard>;

struct ConfigBase {
  // Fields in key order: the order readers match and writers emit.
  std::optional<ErrorDisplayConfig> errors;
  std::optional<bool> permissive_ignores;
  std::optional<SmallSet<Tool>> enabled_ignores;
  std::optional<TypeIgnoreUnknownTagBehavior> type_ignore_unknown_tag_behavior;
  // For the three lists a set but empty list differs from an unset one: a sub-configuration
  // clears the root's list for its files with an empty list.
  std::optional<ModuleWildcards> replace_imports_with_any;
  std::optional<ModuleWildcards> ignore_missing_imports;
  std::optional<ModuleWildcards> replace_untyped_imports_with_any;
  // Deprecated: only feeds `check_unannotated_defs` and `infer_return_types` at completion.
  std::optional<UntypedDefBehavior> untyped_def_behavior;
  std::optional<bool> check_unannotated_defs;
  std::optional<InferReturnTypes> infer_return_types;
  std::optional<bool> disable_type_errors_in_ide;
  std::optional<bool> ignore_errors_in_generated_code;
  std::optional<bool> infer_with_first_use;
  // Deprecated: only feeds the `pytorch-efficiency-lints` entry of `errors` at completion.
  std::optional<bool> pytorch_efficiency_lints;
  // 0 turns the overflow protection off.
  std::optional<uint32_t> recursion_depth_limit;
  std::optional<RecursionOverflowHandler> recursion_overflow_handler;
  std::optional<bool> strict_callable_subtyping;
  std::optional<bool> strict_partial_subtyping;
  std::optional<bool> spec_compliant_overloads;
  std::optional<bool> legacy_overload_expansion;
  std::optional<bool> treat_all_caps_as_final;
  std::optional<bool> infer_param_types_from_docstring;
  ExtraConfigs extras;

  // Every setting unset, no extra keys.
  static ConfigBase default_() { return ConfigBase(); }
  // The root block of a configuration made for a directory without a configuration file: as
  // `default_` but `disable-type-errors-in-ide` is true.
  static ConfigBase default_for_ide_without_config();
  // A deep copy (the block is a plain value; wildcards share their compiled form).
  ConfigBase clone() const { return *this; }

  // The module-wildcard lists: null when unset, else the (possibly empty) list.
  const ModuleWildcards *get_replace_imports_with_any() const {
    return replace_imports_with_any ? &*replace_imports_with_any : nullptr;
  }
  const ModuleWildcards *get_ignore_missing_imports() const {
    return ignore_missing_imports ? &*ignore_missing_imports : nullptr;
  }
  const ModuleWildcards *get_replace_untyped_imports_with_any() const {
    return replace_untyped_imports_with_any ? &*replace_untyped_imports_with_any : nullptr;
  }

  std::optional<bool> get_check_unannotated_defs() const { return check_unannotated_defs; }
  std::optional<InferReturnTypes> get_infer_return_types() const { return infer_return_types; }
  std::optional<bool> get_infer_with_first_use() const { return infer_with_first_use; }
  std::optional<bool> get_disable_type_errors_in_ide() const { return disable_type_errors_in_ide; }
  std::optional<bool> get_ignore_errors_in_generated_code() const {
    return ignore_errors_in_generated_code;
  }
  std::optional<TypeIgnoreUnknownTagBehavior> get_type_ignore_unknown_tag_behavior() const {
    return type_ignore_unknown_tag_behavior;
  }
  std::optional<bool> get_strict_callable_subtyping() const { return strict_callable_subtyping; }
  std::optional<bool> get_strict_partial_subtyping() const { return strict_partial_subtyping; }
  std::optional<bool> get_spec_compliant_overloads() const { return spec_compliant_overloads; }
  std::optional<bool> get_legacy_overload_expansion() const { return legacy_overload_expansion; }
  std::optional<bool> get_treat_all_caps_as_final() const { return treat_all_caps_as_final; }
  std::optional<bool> get_infer_param_types_from_docstring() const {
    return infer_param_types_from_docstring;
  }

  // The completion rules every block gets (the root, each sub-configuration, each build-system
  // target block):
  // - a set `untyped-def-behavior` fills an unset `check-unannotated-defs` (true unless
  //   skip-and-infer-return-any) and an unset `infer-return-types` (checked for
  //   check-and-infer-return-type, never otherwise);
  // - `pytorch-efficiency-lints = true` gives the kind of that name severity warn unless
  //   `errors` already has an entry for it (creating `errors` when unset).
  void apply_deprecated_settings();

  friend bool operator==(const ConfigBase &, const ConfigBase &) = default;
};

// The list accessors that `ConfigFile::module_matches_config` takes.
using ModuleWildcardsGetter = const ModuleWildcards *(ConfigBase::*)() const;

// The suppression tools honoured by default: `type`, then `torvane`.
SmallSet<Tool> default_enabled_ignores();
// Every tool in declaration order.
SmallSet<Tool> all_enabled_ignores();

// ---------------------------------------------------------------------------------------------
// Presets

// The block a preset stands for: an optional severity table and the settings the preset
// changes; everything else unset. `default` is an empty block; `off` maps every kind to ignore.
ConfigBase preset_block(Preset preset);

// Lays the preset under `root`: the root's `errors` entries win over the preset's table (or the
// preset's table is taken when the root has none), and each of the settings a preset may give
// (check-unannotated-defs, infer-return-types, infer-with-first-use, strict-callable-subtyping,
// strict-partial-subtyping, spec-compliant-overloads, legacy-overload-expansion,
// ignore-errors-in-generated-code, permissive-ignores, type-ignore-unknown-tag-behavior,
// replace-untyped-imports-with-any, treat-all-caps-as-final, infer-param-types-from-docstring)
// fills the root's setting only when that is unset.
void apply_preset(ConfigBase &root, Preset preset);

// Fills every root setting still unset with its built-in default: empty `errors` and wildcard
// lists, check-unannotated-defs true, infer-return-types checked, infer-with-first-use true,
// type-ignore-unknown-tag-behavior suppress, and false for the other switches. Leaves
// permissive-ignores, disable-type-errors-in-ide, pytorch-efficiency-lints and the recursion
// settings as they are.
void apply_root_defaults(ConfigBase &root);

// Decides the root's `enabled-ignores` from `permissive-ignores` (true: every tool; false:
// type and torvane) and `enabled-ignores`. When both are set, `enabled-ignores` is kept and the
// returned message says so; `permissive-ignores` itself is left as it is.
std::optional<std::string> resolve_enabled_ignores(ConfigBase &root);

inline constexpr std::string_view kPermissiveAndEnabledIgnores =
    "Cannot use both `permissive-ignores` and `enabled-ignores`: `permissive-ignores` will be "
    "ignored.";

} // namespace torvane

template <> struct fmt::formatter<torvane::Preset> : fmt::formatter<std::string_view> {
  template <typename Ctx> auto format(torvane::Preset p, Ctx &ctx) const {
    return fmt::formatter<std::string_view>::format(torvane::to_name(p), ctx);
  }
};
