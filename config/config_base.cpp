/*
 * Maps the configuration enumerations to and from their names, builds the block each preset stands
 * for, and completes the unset settings of a block. The layers work through `std::optional`: a
 * setting that already has a value is left alone, so whichever step runs first wins.
 * `apply_preset` and `apply_deprecated_settings` therefore have to run before
 * `apply_root_defaults`, which would otherwise occupy the fields they fill.
 * `resolve_enabled_ignores` reads `permissive_ignores`, which a preset may supply, so it needs the
 * preset applied first.
 */
#include "config/config_base.h"

#include "util/check.h"

#include <fmt/format.h>

namespace torvane {

// ---------------------------------------------------------------------------------------------
// Enumerations

namespace {

// Indexed by the enumerator's numeric value, so the order must match the declaration of `Preset`.
// The same holds for the other name arrays below; a new enumerator needs its name at the same
// position.
constexpr std::array<std::string_view, 6> kPresetNames = {"off",     "basic",  "legacy",
                                                          "default", "strict", "all"};
// Spells the names a second time beside their help texts, so a renamed or added preset has to be
// changed in both arrays.
constexpr std::array<PossibleValue, 6> kPresetValues = {{
    {"off", "Silences every error kind. Other settings (scalars, behavior flags) are left at their "
            "defaults. Useful when Torvane is running only for IDE features like hover and "
            "go-to-definition, without diagnostics"},
    {"basic",
     "Minimal checking preset for unconfigured projects and LSP users. Enables diagnostics "
     "covering parse errors and a small set of high-confidence, locally-fixable checks. Stricter "
     "checks like override validation, annotation completeness, and broader call-shape or "
     "assignment validation are disabled"},
    {"legacy", "A looser, less-strict preset useful for codebases migrating from mypy. Torvane "
               "does not aim to mimic mypy's behavior precisely, but this preset preserves "
               "selected defaults that otherwise produce new migration errors"},
    {"default", "The default Torvane configuration. Equivalent to having no preset at all"},
    {"strict", "Enables additional error codes on top of the default for stricter checking"},
    {"all", "Enables every error kind at `Error` severity. Directives like `reveal-type`, "
            "`inactive-code`, and the unused-code kinds keep their default severity"},
}};

constexpr std::array<std::string_view, 3> kUntypedDefNames = {
    "check-and-infer-return-type", "check-and-infer-return-any", "skip-and-infer-return-any"};
// Empty help texts make `possible_values_help` print the bare name without a colon.
constexpr std::array<PossibleValue, 3> kUntypedDefValues = {{
    {"check-and-infer-return-type", ""},
    {"check-and-infer-return-any", ""},
    {"skip-and-infer-return-any", ""},
}};

constexpr std::array<std::string_view, 3> kInferReturnNames = {"never", "annotated", "checked"};
constexpr std::array<PossibleValue, 3> kInferReturnValues = {{
    {"never", "Never infer return types; unannotated returns are treated as `Any`"},
    {"annotated",
     "Infer return types only for functions with at least one parameter or return annotation"},
    {"checked", "Infer return types for all checked functions, including completely unannotated "
                "ones"},
}};

constexpr std::array<std::string_view, 2> kOverflowNames = {"break-with-placeholder",
                                                            "panic-with-debug-info"};
constexpr std::array<PossibleValue, 2> kOverflowValues = {{
    {"break-with-placeholder",
     "Return a placeholder type and emit an internal error. Safe for IDE use"},
    {"panic-with-debug-info",
     "Dump debug info to stderr and panic. For debugging stack overflow issues"},
}};

// The inverse of `to_name`: the index of the matching name is cast to the enumerator. `legacy` is
// found at index 2 and becomes `Preset::Legacy`. This holds only while array and enumeration share
// one order.
template <typename E, size_t N>
Result<E> from_names(std::string_view text, const std::array<std::string_view, N> &names) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return Error(unknown_variant(text, names));
}

} // namespace

// With the three names of `InferReturnTypes` and the input `x`, the result is "unknown variant
// `x`, expected one of `never`, `annotated`, `checked`". An empty span also takes the last branch
// and lists nothing after "one of".
std::string unknown_variant(std::string_view got, std::span<const std::string_view> names) {
  std::string expected;
  if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else if (names.size() == 1) {
    expected = fmt::format("`{}`", names[0]);
  } else {
    expected = "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i != 0) expected += ", ";
      expected += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", got, expected);
}

// The value is used directly as an index, so it must be a declared enumerator, not an arbitrary
// cast integer.
std::string_view to_name(Preset value) { return kPresetNames[static_cast<size_t>(value)]; }
std::string_view to_name(UntypedDefBehavior value) {
  return kUntypedDefNames[static_cast<size_t>(value)];
}
std::string_view to_name(InferReturnTypes value) {
  return kInferReturnNames[static_cast<size_t>(value)];
}
std::string_view to_name(RecursionOverflowHandler value) {
  return kOverflowNames[static_cast<size_t>(value)];
}

Result<Preset> preset_from_name(std::string_view text) {
  return from_names<Preset>(text, kPresetNames);
}
Result<UntypedDefBehavior> untyped_def_behavior_from_name(std::string_view text) {
  return from_names<UntypedDefBehavior>(text, kUntypedDefNames);
}
Result<InferReturnTypes> infer_return_types_from_name(std::string_view text) {
  return from_names<InferReturnTypes>(text, kInferReturnNames);
}
Result<RecursionOverflowHandler> recursion_overflow_handler_from_name(std::string_view text) {
  return from_names<RecursionOverflowHandler>(text, kOverflowNames);
}

// The spans point into constant arrays with static storage, so callers may keep them for the life
// of the program.
std::span<const PossibleValue> preset_possible_values() { return kPresetValues; }
std::span<const PossibleValue> untyped_def_behavior_possible_values() { return kUntypedDefValues; }
std::span<const PossibleValue> infer_return_types_possible_values() { return kInferReturnValues; }
std::span<const PossibleValue> recursion_overflow_handler_possible_values() {
  return kOverflowValues;
}

std::span<const std::string_view> preset_names() { return kPresetNames; }
std::span<const std::string_view> untyped_def_behavior_names() { return kUntypedDefNames; }
std::span<const std::string_view> infer_return_types_names() { return kInferReturnNames; }
std::span<const std::string_view> recursion_overflow_handler_names() { return kOverflowNames; }

// ---------------------------------------------------------------------------------------------
// The block

ConfigBase ConfigBase::default_for_ide_without_config() {
  ConfigBase base;
  base.disable_type_errors_in_ide = true;
  return base;
}

void ConfigBase::apply_deprecated_settings() {
  if (untyped_def_behavior) {
    // The two derived settings are tested separately, so an explicit value for one does not stop
    // the other from being filled. With both unset, `CheckAndInferReturnAny` gives true and
    // `Never`, while `SkipAndInferReturnAny` gives false and `Never`.
    const UntypedDefBehavior behavior = *untyped_def_behavior;
    if (!check_unannotated_defs) {
      check_unannotated_defs = behavior != UntypedDefBehavior::SkipAndInferReturnAny;
    }
    if (!infer_return_types) {
      infer_return_types = behavior == UntypedDefBehavior::CheckAndInferReturnType
                               ? InferReturnTypes::Checked
                               : InferReturnTypes::Never;
    }
  }
  // Comparing the optional with `true` is false both for an unset value and for an explicit false,
  // so neither creates an `errors` table.
  if (pytorch_efficiency_lints == true) {
    if (!errors) errors.emplace();
    errors->set_default_severity(ErrorKind::PytorchEfficiencyLints, Severity::Warn);
  }
}

SmallSet<Tool> default_enabled_ignores() { return SmallSet<Tool>{Tool::Type, Tool::Torvane}; }

SmallSet<Tool> all_enabled_ignores() {
  SmallSet<Tool> tools;
  for (const Tool tool : kAllTools) tools.insert(tool);
  return tools;
}

// ---------------------------------------------------------------------------------------------
// Presets

namespace {

// Starts from `Ignore` for every kind and then raises the chosen ones. The blanket pass has to
// stay first, because a later insert for the same kind is meant to replace it. A newly added error
// kind is thus silent under this preset until it is listed here.
ErrorDisplayConfig basic_errors() {
  ErrorDisplayConfig errors;
  for (const ErrorKind kind : all_error_kinds()) errors.insert(kind, Severity::Ignore);
  for (const ErrorKind kind : {
           ErrorKind::BadClassDefinition,
           ErrorKind::BadInstantiation,
           ErrorKind::BadKeywordArgument,
           ErrorKind::BadRaise,
           ErrorKind::BadUnpacking,
           ErrorKind::DivisionByZero,
           ErrorKind::InvalidAnnotation,
           ErrorKind::InvalidLiteral,
           ErrorKind::InvalidSuperCall,
           ErrorKind::InvalidSyntax,
           ErrorKind::MissingImport,
           ErrorKind::NotAsync,
           ErrorKind::ParseError,
           ErrorKind::UnexpectedKeyword,
           ErrorKind::UnexpectedPositionalArgument,
           ErrorKind::UnknownName,
           ErrorKind::UnusedCoroutine,
       }) {
    errors.insert(kind, Severity::Error);
  }
  for (const ErrorKind kind : {ErrorKind::InactiveCode, ErrorKind::UnusedImport,
                               ErrorKind::UnusedParameter, ErrorKind::UnusedVariable}) {
    errors.insert(kind, Severity::Hint);
  }
  return errors;
}

// Names the kinds that the `all` preset does not raise to `Error`. A new kind falls into the
// default branch and is raised, so a directive-like kind must be added here by hand.
bool keeps_default_under_all(ErrorKind kind) {
  switch (kind) {
  case ErrorKind::RevealType:
  case ErrorKind::InactiveCode:
  case ErrorKind::UnusedImport:
  case ErrorKind::UnusedParameter:
  case ErrorKind::UnusedVariable:
    return true;
  default:
    return false;
  }
}

} // namespace

// Settings that a case does not assign stay unset, which means the preset has no opinion on them.
// A setting newly assigned here also needs a `fill` line in `apply_preset`, or it never reaches
// the root.
ConfigBase preset_block(Preset preset) {
  ConfigBase block;
  switch (preset) {
  case Preset::Off: {
    ErrorDisplayConfig errors;
    // Every kind gets an explicit entry because a kind missing from the table keeps its default
    // severity; an empty table would silence nothing.
    for (const ErrorKind kind : all_error_kinds()) errors.insert(kind, Severity::Ignore);
    block.errors = errors;
    break;
  }
  case Preset::Basic:
    block.errors = basic_errors();
    block.permissive_ignores = true;
    block.check_unannotated_defs = false;
    block.infer_return_types = InferReturnTypes::Never;
    block.infer_with_first_use = false;
    break;
  case Preset::Legacy: {
    block.errors = ErrorDisplayConfig{{ErrorKind::BadOverrideMutableAttribute, Severity::Ignore},
                                      {ErrorKind::BadOverrideParamName, Severity::Ignore},
                                      {ErrorKind::UnboundName, Severity::Ignore}};
    auto all = ModuleWildcard::new_("*");
    // The pattern is a literal, so a failure here would be a programming mistake and not bad user
    // input; `value()` below relies on the check.
    TORVANE_CHECK(all.ok(), "the wildcard `*` compiles");
    block.replace_untyped_imports_with_any = ModuleWildcards{std::move(all).value()};
    block.type_ignore_unknown_tag_behavior = TypeIgnoreUnknownTagBehavior::Suppress;
    block.check_unannotated_defs = false;
    block.infer_return_types = InferReturnTypes::Never;
    block.legacy_overload_expansion = true;
    break;
  }
  // With no table and no settings in the block, `apply_preset` leaves the root unchanged.
  case Preset::Default:
    break;
  case Preset::Strict: {
    ErrorDisplayConfig errors;
    for (const ErrorKind kind : {
             ErrorKind::DirectAbstractBaseInstantiation,
             ErrorKind::ImplicitAny,
             ErrorKind::InstanceVarAssign,
             ErrorKind::MethodAssign,
             ErrorKind::MissingOverrideDecorator,
             ErrorKind::OpenUnpacking,
             ErrorKind::PossiblyUninitializedAttribute,
             ErrorKind::PotentialBadKeywordArgument,
             ErrorKind::UnusedIgnore,
         }) {
      errors.insert(kind, Severity::Error);
    }
    block.errors = errors;
    block.strict_callable_subtyping = true;
    block.strict_partial_subtyping = true;
    break;
  }
  case Preset::All: {
    ErrorDisplayConfig errors;
    for (const ErrorKind kind : all_error_kinds()) {
      // Kinds already at `Error` need no entry, and the exempt kinds must not get one, so that
      // they fall back to their defaults. A kind whose default is `Warn` gets an `Error` entry
      // unless it is exempt.
      if (default_severity(kind) == Severity::Error || keeps_default_under_all(kind)) continue;
      errors.insert(kind, Severity::Error);
    }
    block.errors = errors;
    block.strict_callable_subtyping = true;
    block.strict_partial_subtyping = true;
    break;
  }
  }
  return block;
}

namespace {
// An explicit false counts as set: a root with `strict_callable_subtyping` false keeps it under
// the `strict` preset, which would otherwise supply true.
template <typename T> void fill(std::optional<T> &target, const std::optional<T> &source) {
  if (!target && source) target = source;
}
} // namespace

void apply_preset(ConfigBase &root, Preset preset) {
  ConfigBase block = preset_block(preset);
  if (root.errors) {
    if (block.errors) {
      // The merge starts from the preset's table and lays the user's entries on top. If the user
      // ignores `UnusedIgnore` under `strict`, that entry stays ignored while `ImplicitAny` still
      // becomes an error.
      ErrorDisplayConfig merged = *block.errors;
      merged.merge_user_overrides(*root.errors);
      root.errors = merged;
    }
  } else {
    // This can copy an unset table, as with `default`; `apply_root_defaults` later turns that into
    // an empty one.
    root.errors = block.errors;
  }
  fill(root.check_unannotated_defs, block.check_unannotated_defs);
  fill(root.infer_return_types, block.infer_return_types);
  fill(root.infer_with_first_use, block.infer_with_first_use);
  fill(root.strict_callable_subtyping, block.strict_callable_subtyping);
  fill(root.strict_partial_subtyping, block.strict_partial_subtyping);
  fill(root.spec_compliant_overloads, block.spec_compliant_overloads);
  fill(root.legacy_overload_expansion, block.legacy_overload_expansion);
  fill(root.ignore_errors_in_generated_code, block.ignore_errors_in_generated_code);
  // Supplies the input of `resolve_enabled_ignores`: under `basic` an unset value becomes true
  // here, which then enables every tool if `enabled_ignores` is unset.
  fill(root.permissive_ignores, block.permissive_ignores);
  fill(root.type_ignore_unknown_tag_behavior, block.type_ignore_unknown_tag_behavior);
  fill(root.replace_untyped_imports_with_any, block.replace_untyped_imports_with_any);
  fill(root.treat_all_caps_as_final, block.treat_all_caps_as_final);
  fill(root.infer_param_types_from_docstring, block.infer_param_types_from_docstring);
}

// Run before `apply_preset`, this would set `check_unannotated_defs` to true, and the false from
// `basic` or `legacy` could no longer take effect.
void apply_root_defaults(ConfigBase &root) {
  if (!root.errors) root.errors.emplace();
  // `emplace()` makes a list that is set but empty, so the root's list accessors return a pointer
  // to an empty list instead of null.
  if (!root.replace_imports_with_any) root.replace_imports_with_any.emplace();
  if (!root.ignore_missing_imports) root.ignore_missing_imports.emplace();
  if (!root.replace_untyped_imports_with_any) root.replace_untyped_imports_with_any.emplace();
  if (!root.check_unannotated_defs) root.check_unannotated_defs = true;
  if (!root.infer_return_types) root.infer_return_types = InferReturnTypes::Checked;
  if (!root.ignore_errors_in_generated_code) root.ignore_errors_in_generated_code = false;
  if (!root.infer_with_first_use) root.infer_with_first_use = true;
  if (!root.strict_callable_subtyping) root.strict_callable_subtyping = false;
  if (!root.strict_partial_subtyping) root.strict_partial_subtyping = false;
  if (!root.spec_compliant_overloads) root.spec_compliant_overloads = false;
  if (!root.legacy_overload_expansion) root.legacy_overload_expansion = false;
  if (!root.treat_all_caps_as_final) root.treat_all_caps_as_final = false;
  if (!root.infer_param_types_from_docstring) root.infer_param_types_from_docstring = false;
  if (!root.type_ignore_unknown_tag_behavior) {
    root.type_ignore_unknown_tag_behavior = TypeIgnoreUnknownTagBehavior::Suppress;
  }
}

std::optional<std::string> resolve_enabled_ignores(ConfigBase &root) {
  std::optional<SmallSet<Tool>> candidate;
  // Tests whether the setting is present, not whether it is true: an explicit false also yields a
  // candidate, and so also conflicts with a set `enabled_ignores`.
  if (root.permissive_ignores) {
    candidate = *root.permissive_ignores ? all_enabled_ignores() : default_enabled_ignores();
  }
  // Has to precede the next test, which would otherwise return without the message. On each path
  // out of this function `enabled_ignores` holds a value.
  if (candidate && root.enabled_ignores) return std::string(kPermissiveAndEnabledIgnores);
  if (root.enabled_ignores) return std::nullopt;
  root.enabled_ignores = candidate ? std::move(*candidate) : default_enabled_ignores();
  return std::nullopt;
}

} // namespace torvane
