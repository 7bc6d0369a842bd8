// Tests of the settings block: its completion rules and presets, its TOML and JSON readers and
// its writer.

#include "config/config_base.h"
#include "config/config_base_io.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace torvane {
namespace {

// Kept in step with all_error_kinds(), so a new kind changes the expected text of the `not-a-kind`
// refusal without an edit here. The lambda runs once, during static initialisation, so the
// functions it calls must not need a dynamically initialised global of another translation unit.
const std::string kKindNames = [] {
  std::string out = "one of ";
  bool first = true;
  for (const ErrorKind kind : all_error_kinds()) {
    if (!first) out += ", ";
    first = false;
    out += "`" + std::string(to_name(kind)) + "`";
  }
  return out;
}();

// Dereferences the result unchecked, so the text must be a pattern that compiles.
ModuleWildcard wildcard_for_test(std::string_view text) { return *ModuleWildcard::new_(text); }

// EXPECT_TRUE records the bad text but does not stop the test; std::get then throws
// std::bad_variant_access, so a document that does not parse ends the test there.
std::vector<TomlEntry> pairs_of(std::string_view text) {
  auto parsed = parse_toml_document(text);
  EXPECT_TRUE(std::holds_alternative<TomlTable>(parsed)) << text;
  return std::get<TomlTable>(std::move(parsed)).entries();
}

// Reads with an empty key prefix and drops the location. LocationNamesTheOffendingKey calls the
// reader directly to check both.
Result<ConfigBase> read(std::string_view text) {
  TomlLocation where;
  return config_base_from_toml(pairs_of(text), "", where);
}

// Gives the message with its causes on one line. When the text is accepted by mistake it returns
// an empty string instead of touching a missing error, so the caller's comparison fails as well
// and the test goes on to the next case.
std::string read_error(std::string_view text) {
  auto r = read(text);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? std::string() : r.error().alternate();
}

// Malformed JSON makes nlohmann::json::parse throw, so the cases must be well-formed and wrong
// only in content. The parsed object keeps its keys sorted, not in document order, which decides
// the order of the extras below.
Result<ConfigBase> read_json(std::string_view text) {
  return config_base_from_json(nlohmann::json::parse(text));
}

// The JSON twin of read_error: an accepted text fails the expectation and yields an empty string.
std::string json_error(std::string_view text) {
  auto r = read_json(text);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? std::string() : r.error().alternate();
}

// Uses the pretty layout, so expected texts must show lists of two or more elements with one
// element per line.
std::string written(const ConfigBase &base) {
  TomlTable table;
  config_base_to_toml(base, table);
  return write_toml(table, TomlLayout::Pretty);
}

// ---------------------------------------------------------------------------------------------
// The block and its completion

TEST(ConfigBase, DefaultsAndGetters) {
  const ConfigBase base = ConfigBase::default_();
  // EXPECT_FALSE on an optional setting passes only while it is unset. A setting that holds false
  // needs EXPECT_EQ with false, as RootDefaults does; the two must not be swapped.
  EXPECT_FALSE(base.get_check_unannotated_defs());
  EXPECT_FALSE(base.get_type_ignore_unknown_tag_behavior());
  // Wildcard lists are read through a pointer, where null means the list is unset.
  EXPECT_EQ(base.get_replace_imports_with_any(), nullptr);
  EXPECT_TRUE(base.extras.empty());
  ConfigBase ide = ConfigBase::default_for_ide_without_config();
  EXPECT_EQ(ide.get_disable_type_errors_in_ide(), true);
  // With this one setting taken back the block equals the plain default, which proves that the
  // editor variant differs in nothing else.
  ide.disable_type_errors_in_ide.reset();
  EXPECT_EQ(ide, base);

  // A list that was set and then emptied is not the same as an unset one: the getter still returns
  // a pointer. Lookup relies on this, since a block that has a list decides even when the list is
  // empty.
  ConfigBase cleared = ConfigBase::default_();
  cleared.replace_imports_with_any = ModuleWildcards{wildcard_for_test("x")};
  cleared.replace_imports_with_any->clear();
  ASSERT_NE(cleared.get_replace_imports_with_any(), nullptr);
  EXPECT_TRUE(cleared.get_replace_imports_with_any()->empty());
}

TEST(ConfigBase, DeprecatedSettingsFeedTheirSuccessors) {
  struct Case {
    UntypedDefBehavior behavior;
    // The value before completion; nullopt stands for a setting the user left out.
    std::optional<bool> check_set;
    bool check;
    InferReturnTypes infer;
  };
  // The first two rows differ only in check_set. Skipping fills an unset check_unannotated_defs
  // with false, but an explicit true survives, so the deprecated setting only fills a gap there.
  // Both checking behaviours fill it with true and differ in the inference they ask for: Never for
  // an Any return, Checked for an inferred one.
  const Case cases[] = {
      {UntypedDefBehavior::SkipAndInferReturnAny, std::nullopt, false, InferReturnTypes::Never},
      {UntypedDefBehavior::SkipAndInferReturnAny, true, true, InferReturnTypes::Never},
      {UntypedDefBehavior::CheckAndInferReturnAny, std::nullopt, true, InferReturnTypes::Never},
      {UntypedDefBehavior::CheckAndInferReturnType, std::nullopt, true, InferReturnTypes::Checked},
  };
  for (const Case &c : cases) {
    ConfigBase base;
    base.untyped_def_behavior = c.behavior;
    base.check_unannotated_defs = c.check_set;
    base.apply_deprecated_settings();
    EXPECT_EQ(base.check_unannotated_defs, c.check);
    EXPECT_EQ(base.infer_return_types, c.infer);
  }

  // With no error table present, the flag creates one that holds just this kind at Warn.
  ConfigBase lints;
  lints.pytorch_efficiency_lints = true;
  lints.apply_deprecated_settings();
  ASSERT_TRUE(lints.errors);
  EXPECT_EQ(lints.errors->get(ErrorKind::PytorchEfficiencyLints), Severity::Warn);
  EXPECT_EQ(lints.errors->size(), 1u);

  // An entry the user wrote for the kind wins: Error stays and is not lowered to the Warn that the
  // flag would add.
  ConfigBase kept;
  kept.pytorch_efficiency_lints = true;
  kept.errors = ErrorDisplayConfig{{ErrorKind::PytorchEfficiencyLints, Severity::Error}};
  kept.apply_deprecated_settings();
  EXPECT_EQ(kept.errors->get(ErrorKind::PytorchEfficiencyLints), Severity::Error);

  // A flag set to false adds nothing. It neither creates a table nor records the kind as Ignore.
  ConfigBase off;
  off.pytorch_efficiency_lints = false;
  off.apply_deprecated_settings();
  EXPECT_FALSE(off.errors);
}

TEST(ConfigBase, RootDefaults) {
  ConfigBase root;
  apply_root_defaults(root);
  // Compares an optional with a value, so it passes only if the table is set and empty; an unset
  // table would be unequal.
  EXPECT_EQ(root.errors, ErrorDisplayConfig());
  EXPECT_EQ(root.check_unannotated_defs, true);
  EXPECT_EQ(root.infer_return_types, InferReturnTypes::Checked);
  EXPECT_EQ(root.infer_with_first_use, true);
  EXPECT_EQ(root.type_ignore_unknown_tag_behavior, TypeIgnoreUnknownTagBehavior::Suppress);
  EXPECT_EQ(root.strict_callable_subtyping, false);
  EXPECT_EQ(root.infer_param_types_from_docstring, false);
  ASSERT_TRUE(root.ignore_missing_imports);
  EXPECT_TRUE(root.ignore_missing_imports->empty());
  // These three remain unset even after the root defaults, so code that reads them from a
  // completed root must still handle a missing value.
  EXPECT_FALSE(root.disable_type_errors_in_ide);
  EXPECT_FALSE(root.permissive_ignores);
  EXPECT_FALSE(root.recursion_depth_limit);
}

// resolve_enabled_ignores fills enabled_ignores in place and returns a message only when the two
// settings conflict.
TEST(ConfigBase, EnabledIgnores) {
  // Setting permissive_ignores at all counts as a conflict, even to false. The explicit list is
  // kept, so the block stays usable after the message.
  ConfigBase both;
  both.permissive_ignores = false;
  both.enabled_ignores = SmallSet<Tool>{Tool::Pyright};
  EXPECT_EQ(resolve_enabled_ignores(both), std::string(kPermissiveAndEnabledIgnores));
  EXPECT_EQ(*both.enabled_ignores, SmallSet<Tool>{Tool::Pyright});

  ConfigBase permissive;
  permissive.permissive_ignores = true;
  EXPECT_FALSE(resolve_enabled_ignores(permissive));
  // Copied into a vector so that the comparison covers the order of the tools as well as their
  // presence.
  std::vector<Tool> order(permissive.enabled_ignores->begin(), permissive.enabled_ignores->end());
  EXPECT_EQ(order, std::vector<Tool>(kAllTools.begin(), kAllTools.end()));

  // With neither setting given, only the `type` and `torvane` comments are honoured, in that
  // order.
  ConfigBase neither;
  EXPECT_FALSE(resolve_enabled_ignores(neither));
  std::vector<Tool> defaults(neither.enabled_ignores->begin(), neither.enabled_ignores->end());
  EXPECT_EQ(defaults, (std::vector<Tool>{Tool::Type, Tool::Torvane}));
}

TEST(ConfigBase, Presets) {
  // off: every kind ignored, nothing else.
  const ConfigBase off = preset_block(Preset::Off);
  // One entry for each kind: the preset writes Ignore down explicitly and does not rely on a kind
  // being absent.
  EXPECT_EQ(off.errors->size(), kErrorKindCount);
  EXPECT_EQ(off.errors->get(ErrorKind::BadReturn), Severity::Ignore);
  EXPECT_FALSE(off.check_unannotated_defs);

  const ConfigBase basic = preset_block(Preset::Basic);
  EXPECT_EQ(basic.errors->get(ErrorKind::MissingImport), Severity::Error);
  EXPECT_EQ(basic.errors->get(ErrorKind::UnusedImport), Severity::Hint);
  // An explicit Ignore entry, not a missing one. PresetUnderRoot shows that the root's own entry
  // for this same kind overrides it.
  EXPECT_EQ(basic.errors->get(ErrorKind::BadOverride), Severity::Ignore);
  EXPECT_EQ(basic.permissive_ignores, true);
  EXPECT_EQ(basic.infer_return_types, InferReturnTypes::Never);
  EXPECT_EQ(basic.infer_with_first_use, false);

  const ConfigBase legacy = preset_block(Preset::Legacy);
  // The exact size guards against extra entries; a kind the preset does not list has no value in
  // the table.
  EXPECT_EQ(legacy.errors->size(), 3u);
  ASSERT_TRUE(legacy.replace_untyped_imports_with_any);
  EXPECT_EQ(legacy.replace_untyped_imports_with_any->front().pattern(), "*");
  EXPECT_EQ(legacy.legacy_overload_expansion, true);

  // This preset sets nothing, so it leaves the settings to whatever is applied after it.
  EXPECT_EQ(preset_block(Preset::Default), ConfigBase());

  const ConfigBase strict = preset_block(Preset::Strict);
  EXPECT_EQ(strict.errors->size(), 9u);
  EXPECT_EQ(strict.errors->get(ErrorKind::ImplicitAny), Severity::Error);
  EXPECT_EQ(strict.strict_callable_subtyping, true);

  const ConfigBase all = preset_block(Preset::All);
  // Two kinds get no entry at all, so get() returns an empty optional for them; whatever the table
  // does list must be at Error.
  EXPECT_FALSE(all.errors->get(ErrorKind::RevealType));
  EXPECT_FALSE(all.errors->get(ErrorKind::UnusedVariable));
  for (const auto &[kind, severity] : *all.errors) EXPECT_EQ(severity, Severity::Error);
  // The entry is demanded only while the kind's own default is something other than Error. If that
  // default becomes Error, the preset may leave the kind out and this test still holds.
  if (default_severity(ErrorKind::UnusedTypeIgnore) != Severity::Error) {
    EXPECT_EQ(all.errors->get(ErrorKind::UnusedTypeIgnore), Severity::Error);
  }
}

TEST(ConfigBase, PresetUnderRoot) {
  ConfigBase root;
  // The tables are merged kind by kind. BadOverride is Ignore in `basic` but stays at the root's
  // Error, while MissingImport and BadReturn, which the root does not mention, come from the
  // preset.
  root.errors = ErrorDisplayConfig{{ErrorKind::BadOverride, Severity::Error}};
  root.check_unannotated_defs = true;
  apply_preset(root, Preset::Basic);
  EXPECT_EQ(root.errors->get(ErrorKind::BadOverride), Severity::Error);
  EXPECT_EQ(root.errors->get(ErrorKind::MissingImport), Severity::Error);
  EXPECT_EQ(root.errors->get(ErrorKind::BadReturn), Severity::Ignore);
  // The root's own value is still there, while infer_return_types and permissive_ignores, unset in
  // the root, take the preset's values.
  EXPECT_EQ(root.check_unannotated_defs, true);
  EXPECT_EQ(root.infer_return_types, InferReturnTypes::Never);
  EXPECT_EQ(root.permissive_ignores, true);

  ConfigBase plain;
  apply_preset(plain, Preset::Default);
  EXPECT_EQ(plain, ConfigBase());

  // The root's table over a preset without one stays as it is.
  ConfigBase own;
  own.errors = ErrorDisplayConfig{{ErrorKind::BadReturn, Severity::Warn}};
  apply_preset(own, Preset::Default);
  EXPECT_EQ(own.errors->size(), 1u);
}

TEST(ConfigBase, EnumerationNames) {
  EXPECT_EQ(fmt::format("{}", Preset::Default), "default");
  EXPECT_EQ(*preset_from_name("strict"), Preset::Strict);
  // Names are matched with their case, so `Strict` is refused.
  EXPECT_EQ(preset_from_name("Strict").error().message(),
            "unknown variant `Strict`, expected one of `off`, `basic`, `legacy`, `default`, "
            "`strict`, `all`");
  // A set of two names reads "expected `a` or `b`", while a longer one reads "expected one of" and
  // a list.
  EXPECT_EQ(recursion_overflow_handler_from_name("x").error().message(),
            "unknown variant `x`, expected `break-with-placeholder` or `panic-with-debug-info`");
  EXPECT_EQ(preset_possible_values().size(), 6u);
  EXPECT_EQ(infer_return_types_possible_values()[2].name, "checked");
  // A value may come without a help text; it is then empty.
  EXPECT_TRUE(untyped_def_behavior_possible_values()[0].help.empty());
}

// ---------------------------------------------------------------------------------------------
// TOML

TEST(ConfigBaseToml, ReadsEverySetting) {
  // The input mixes spellings on purpose. untyped_def_behavior and ignore_errors_in_generated_code
  // are accepted with underscores, but check_unannotated_defs is not a second spelling of the
  // dashed key: it is kept as an unknown key and raises no duplicate error. The repeated "type"
  // checks that a tool is listed once.
  auto base = read(R"(
permissive-ignores = false
enabled-ignores = ["type", "torvane", "type"]
type-ignore-unknown-tag-behavior = "downgrade-to-warning"
replace-imports-with-any = ["a.*"]
ignore-missing-imports = []
replace-untyped-imports-with-any = ["!b", "*"]
untyped_def_behavior = "check-and-infer-return-any"
check-unannotated-defs = false
infer-return-types = "annotated"
disable-type-errors-in-ide = true
ignore_errors_in_generated_code = true
infer-with-first-use = false
pytorch-efficiency-lints = true
recursion-depth-limit = 4294967295
recursion-overflow-handler = "panic-with-debug-info"
strict-callable-subtyping = true
strict-partial-subtyping = true
spec-compliant-overloads = true
legacy-overload-expansion = true
treat-all-caps-as-final = true
infer-param-types-from-docstring = true
check_unannotated_defs = true
unknown = { nested = [1, 2] }
[errors]
bad-return = false
bad-override = "warn"
)");
  ASSERT_TRUE(base.ok()) << base.error().alternate();
  EXPECT_EQ(base->permissive_ignores, false);
  std::vector<Tool> tools(base->enabled_ignores->begin(), base->enabled_ignores->end());
  // The second "type" is dropped and the first keeps its place.
  EXPECT_EQ(tools, (std::vector<Tool>{Tool::Type, Tool::Torvane}));
  EXPECT_EQ(base->type_ignore_unknown_tag_behavior,
            TypeIgnoreUnknownTagBehavior::DowngradeToWarning);
  EXPECT_EQ(base->replace_imports_with_any->size(), 1u);
  EXPECT_TRUE(base->ignore_missing_imports->empty());
  // The leading `!` stays in the pattern text, and the list keeps its order, with "!b" ahead of
  // "*".
  EXPECT_EQ(base->replace_untyped_imports_with_any->front().pattern(), "!b");
  EXPECT_EQ(base->untyped_def_behavior, UntypedDefBehavior::CheckAndInferReturnAny);
  // Still the dashed key's false; the underscored key's true did not overwrite it.
  EXPECT_EQ(base->check_unannotated_defs, false);
  EXPECT_EQ(base->infer_return_types, InferReturnTypes::Annotated);
  EXPECT_EQ(base->ignore_errors_in_generated_code, true);
  // The largest value that fits; one more is refused in the next test.
  EXPECT_EQ(base->recursion_depth_limit, 4294967295u);
  EXPECT_EQ(base->recursion_overflow_handler, RecursionOverflowHandler::PanicWithDebugInfo);
  EXPECT_EQ(base->errors->get(ErrorKind::BadReturn), Severity::Ignore);
  EXPECT_EQ(base->errors->get(ErrorKind::BadOverride), Severity::Warn);
  std::vector<std::string> extras;
  for (const TomlEntry &e : base->extras) extras.push_back(e.key);
  // Unknown keys keep their spelling and their order in the document. [errors] is not among them,
  // since it is a setting.
  EXPECT_EQ(extras, (std::vector<std::string>{"check_unannotated_defs", "unknown"}));
  EXPECT_EQ(base->extras.get("unknown")->as_table()->get("nested")->as_array()->size(), 2u);
}

TEST(ConfigBaseToml, Refusals) {
  struct Case {
    std::string_view text;
    // Compared in full. It is an owning string because one expected text is joined with kKindNames
    // at run time; a view of that temporary would dangle.
    std::string error;
  };
  // The two spellings of one setting count as a duplicate, reported under the dashed name. Depth
  // limits must lie in 0 to 4294967295: -1 and 4294967296 are integers out of range and give
  // "invalid value", while "1" is a string and gives "invalid type". An enumeration may be written
  // as a map, but only with exactly one key, and the count is checked before the name. The value
  // under a valid name must then be a unit, which an empty table is not.
  const Case cases[] = {
      {"replace_imports_with_any = []\nreplace-imports-with-any = []",
       "duplicate field `replace-imports-with-any`"},
      {"permissive-ignores = \"true\"", "invalid type: string \"true\", expected a boolean"},
      {"recursion-depth-limit = -1", "invalid value: integer `-1`, expected u32"},
      {"recursion-depth-limit = 4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"recursion-depth-limit = \"1\"", "invalid type: string \"1\", expected u32"},
      {"infer-return-types = \"sometimes\"",
       "unknown variant `sometimes`, expected one of `never`, `annotated`, `checked`"},
      {"recursion-overflow-handler = \"x\"",
       "unknown variant `x`, expected `break-with-placeholder` or `panic-with-debug-info`"},
      {"untyped-def-behavior = { skip-and-infer-return-any = {} }",
       "invalid type: map, expected unit"},
      {"untyped-def-behavior = {}", "invalid value: map, expected map with a single key"},
      {"untyped-def-behavior = { a = 1, b = 2 }",
       "invalid value: map, expected map with a single key"},
      {"untyped-def-behavior = { nope = 1 }",
       "unknown variant `nope`, expected one of `check-and-infer-return-type`, "
       "`check-and-infer-return-any`, `skip-and-infer-return-any`"},
      {"untyped-def-behavior = 3", "invalid type: integer `3`, expected string or map"},
      {"enabled-ignores = \"type\"", "invalid type: string \"type\", expected a sequence"},
      {"enabled-ignores = [\"nope\"]",
       "unknown variant `nope`, expected one of `type`, `torvane`, `pyright`, `mypy`, `ty`, "
       "`vask`, `zuban`"},
      {"ignore-missing-imports = [1]",
       "invalid type: integer `1`, expected A string regex pattern"},
      {"ignore-missing-imports = \"a\"", "invalid type: string \"a\", expected a sequence"},
      {"errors = 1", "invalid type: integer `1`, expected a map of error kinds to severity level"},
      {"[errors]\nbad-return = \"warning\"",
       "unknown variant `warning`, expected one of `ignore`, `hint`, `info`, `warn`, `error` at "
       "line 1 column 9"},
      {"[errors]\nbad-return = 1", "expected string or boolean, found 1"},
      {"[errors]\nbad-return = [1, \"a\"]", "expected string or boolean, found [1,\"a\"]"},
      {"[errors]\nnot-a-kind = true", "unknown variant `not-a-kind`, expected " + kKindNames},
  };
  for (const Case &c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
}

TEST(ConfigBaseToml, ErrorsTableForms) {
  auto base = read("[errors]\nbad-return = true\nreveal-type = true\n");
  ASSERT_TRUE(base.ok());
  EXPECT_EQ(base->errors->get(ErrorKind::BadReturn), default_severity(ErrorKind::BadReturn));
  // The expected severity is computed from the kind's default, so the test holds whether or not
  // that default is Ignore: true must never leave a kind switched off.
  const Severity reveal = default_severity(ErrorKind::RevealType);
  EXPECT_EQ(base->errors->get(ErrorKind::RevealType),
            reveal == Severity::Ignore ? Severity::Error : reveal);
  // A bare header gives a table that is set but empty, and no header gives an unset one. The round
  // trip in the Writer test depends on this difference.
  auto empty = read("[errors]\n");
  ASSERT_TRUE(empty.ok());
  ASSERT_TRUE(empty->errors);
  EXPECT_TRUE(empty->errors->empty());
  EXPECT_FALSE(read("")->errors);
}

TEST(ConfigBaseToml, LocationNamesTheOffendingKey) {
  TomlLocation where;
  auto r =
      config_base_from_toml(pairs_of("a = 1\n[errors]\nbad-return = 1\n"), "sub-config[0].", where);
  ASSERT_FALSE(r.ok());
  // The caller's prefix is put before the path as it stands, so it must bring its own trailing
  // dot.
  EXPECT_EQ(where.key, "sub-config[0].errors.bad-return");
  EXPECT_EQ(where.position.line, 3u);
  // The position is that of the value, not the key: in `bad-return = 1` the key takes columns 1 to
  // 10 and the value sits in column 14.
  EXPECT_EQ(where.position.column, 14u);

  // A duplicate is located at the second key. Its value, 2, would be refused too, but that error
  // would point to column 24, so column 1 shows that the duplicate is found before the value is
  // read.
  TomlLocation dup;
  auto d = config_base_from_toml(
      pairs_of("untyped_def_behavior = \"skip-and-infer-return-any\"\nuntyped-def-behavior = 2"),
      "", dup);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(dup.key, "untyped-def-behavior");
  EXPECT_EQ(dup.position.line, 2u);
  EXPECT_EQ(dup.position.column, 1u);
}

TEST(ConfigBaseToml, Presets) {
  // The text must hold a `preset` key, because the looked-up pointer is dereferenced unchecked.
  // The result carries a plain enumeration value, so it outlives the local table.
  auto preset = [](std::string_view text) -> Result<Preset> {
    auto table = std::get<TomlTable>(parse_toml_document(text));
    return preset_from_toml(*table.get("preset"));
  };
  EXPECT_EQ(*preset("preset = \"strict\""), Preset::Strict);
  // The map form takes an empty table or an empty array under the name; anything with content is
  // refused below.
  EXPECT_EQ(*preset("preset = { strict = {} }"), Preset::Strict);
  EXPECT_EQ(*preset("preset = { all = [] }"), Preset::All);
  EXPECT_EQ(preset("preset = \"Strict\"").error().message(),
            "unknown variant `Strict`, expected one of `off`, `basic`, `legacy`, `default`, "
            "`strict`, `all`");
  EXPECT_EQ(preset("preset = {}").error().message(), "wanted exactly 1 element, found 0 elements");
  // Neither `a` nor `b` is a preset, yet the message is about the count, so the number of keys is
  // checked before their names.
  EXPECT_EQ(preset("preset = { a = {}, b = {} }").error().message(),
            "wanted exactly 1 element, more than 1 element");
  EXPECT_EQ(preset("preset = { strict = { a = 1 } }").error().message(), "expected empty table");
  EXPECT_EQ(preset("preset = { strict = [1] }").error().message(), "expected empty array");
  EXPECT_EQ(preset("preset = { strict = 1 }").error().message(), "expected table, found integer");
  EXPECT_EQ(preset("preset = 1").error().message(), "wanted string or table");
}

TEST(ConfigBaseToml, Writer) {
  EXPECT_EQ(written(ConfigBase()), "");

  ConfigBase base;
  // Three settings that are set but empty are written in different ways: the tool list as `[]`,
  // the error table as a bare `[errors]` header, and the wildcard list not at all.
  base.errors = ErrorDisplayConfig();
  base.enabled_ignores = SmallSet<Tool>{};
  base.ignore_missing_imports.emplace();
  base.replace_imports_with_any =
      ModuleWildcards{*ModuleWildcard::new_("a.*"), *ModuleWildcard::new_("!b")};
  base.replace_untyped_imports_with_any = ModuleWildcards{*ModuleWildcard::new_("c")};
  base.untyped_def_behavior = UntypedDefBehavior::SkipAndInferReturnAny;
  base.recursion_depth_limit = 4294967295u;
  // Unknown keys follow the settings but must come before `[errors]`: in TOML a key after a table
  // header belongs to that table, so `zz` would be read back as an error kind.
  base.extras.push_back("zz", TomlValue(int64_t{1}));
  EXPECT_EQ(written(base), R"(enabled-ignores = []
replace-imports-with-any = [
    "a.*",
    "!b",
]
replace-untyped-imports-with-any = ["c"]
untyped-def-behavior = "skip-and-infer-return-any"
recursion-depth-limit = 4294967295
zz = 1

[errors]
)");

  ConfigBase tools;
  // The tools are written in the order they were inserted, not sorted.
  tools.enabled_ignores = SmallSet<Tool>{Tool::Torvane, Tool::Type};
  EXPECT_EQ(written(tools), "enabled-ignores = [\n    \"torvane\",\n    \"type\",\n]\n");

  // Reading the output back gives the block again (an empty wildcard list reads as unset).
  auto back = read(written(base));
  ASSERT_TRUE(back.ok()) << back.error().alternate();
  // The writer left this empty list out, so it comes back unset and must be cleared before
  // comparing. The empty tool list and error table were written, and come back set.
  base.ignore_missing_imports.reset();
  EXPECT_EQ(*back, base);
}

// ---------------------------------------------------------------------------------------------
// JSON

TEST(ConfigBaseJson, Reads) {
  EXPECT_EQ(*read_json("{}"), ConfigBase());
  // For a known setting, null means the same as leaving the key out.
  auto nulls = read_json(R"({"errors": null, "check-unannotated-defs": null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_EQ(*nulls, ConfigBase());

  auto full = read_json(R"({
    "untyped-def-behavior": {"skip-and-infer-return-any": null},
    "enabled-ignores": ["mypy", "type", "mypy"],
    "errors": {"bad-return": false, "bad-override": true},
    "recursion-depth-limit": 0,
    "zzz": {"b": 1, "a": [true]},
    "preset": "strict",
    "ignore-missing-imports": ["x.*"]
  })");
  ASSERT_TRUE(full.ok()) << full.error().alternate();
  // In the map form the value under the name must be null; the refusals below show that 1 is not
  // accepted.
  EXPECT_EQ(full->untyped_def_behavior, UntypedDefBehavior::SkipAndInferReturnAny);
  std::vector<Tool> tools(full->enabled_ignores->begin(), full->enabled_ignores->end());
  // The second "mypy" is dropped, and the order is that of first appearance.
  EXPECT_EQ(tools, (std::vector<Tool>{Tool::Mypy, Tool::Type}));
  EXPECT_EQ(full->errors->get(ErrorKind::BadReturn), Severity::Ignore);
  // Zero is a valid limit and differs from an unset one.
  EXPECT_EQ(full->recursion_depth_limit, 0u);
  std::vector<std::string> extras;
  for (const TomlEntry &e : full->extras) extras.push_back(e.key);
  // `zzz` comes first in the text, but the parsed object iterates in key order, so `preset` leads.
  // `preset` is an extra because it is no setting of this block.
  EXPECT_EQ(extras, (std::vector<std::string>{"preset", "zzz"}));
  EXPECT_EQ(read_json(R"({"recursion-depth-limit": 4294967295})")->recursion_depth_limit,
            4294967295u);

  // `true` turns a kind on at its own severity, or at `error` for a kind that is off by default.
  auto flags = read_json(R"({"errors": {"invalid-cast": true, "bad-return": true}})");
  ASSERT_TRUE(flags.ok()) << flags.error().alternate();
  EXPECT_EQ(flags->errors->get(ErrorKind::InvalidCast), Severity::Error);
  EXPECT_EQ(flags->errors->get(ErrorKind::BadReturn), default_severity(ErrorKind::BadReturn));
  // Null also unsets lists and enumerations, not only the table and the flag tried above.
  auto nulls_everywhere = read_json(
      R"({"ignore-missing-imports": null, "enabled-ignores": null, "infer-return-types": null})");
  ASSERT_TRUE(nulls_everywhere.ok());
  EXPECT_EQ(*nulls_everywhere, ConfigBase());
}

TEST(ConfigBaseJson, Refusals) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  // Null is fine for a known setting but refused for an unknown key, because extras are stored as
  // TOML values and TOML has no null. For the same reason 18446744073709551615 fails: it exceeds
  // the signed 64-bit range of the stored integers. The duplicate case has two values of a wrong
  // type, yet the duplicate is what gets reported. The column in a severity error counts within
  // the quoted value, not the document: "Warn" with its quotes is 6 characters, and "warning" in
  // the TOML cases is 9.
  const Case cases[] = {
      {"[]", "invalid type: sequence, expected struct ConfigBase"},
      {R"({"untyped-def-behavior": 1, "untyped_def_behavior": 2})",
       "duplicate field `untyped-def-behavior`"},
      {R"({"untyped-def-behavior": {"skip-and-infer-return-any": 1}})",
       "invalid type: integer `1`, expected unit"},
      {R"({"untyped-def-behavior": {}})", "invalid value: map, expected map with a single key"},
      {R"({"errors": {"bad-return": "Warn"}})",
       "unknown variant `Warn`, expected one of `ignore`, `hint`, `info`, `warn`, `error` at line "
       "1 column 6"},
      {R"({"errors": {"bad-return": 2}})", "expected string or boolean, found 2"},
      {R"({"errors": 2})", "invalid type: integer `2`, expected a map of error kinds to severity "
                           "level"},
      {R"({"recursion-depth-limit": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"recursion-depth-limit": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"recursion-depth-limit": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"zzz": 1, "check-unannotated-defs": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"a": 1, "b": null})", "invalid type: null, expected any valid TOML value"},
      {R"({"ignore-missing-imports": [1]})",
       "invalid type: integer `1`, expected A string regex pattern"},
      {R"({"enabled-ignores": "type"})", "invalid type: string \"type\", expected a sequence"},
      {R"({"infer-return-types": "always"})",
       "unknown variant `always`, expected one of `never`, `annotated`, `checked`"},
      {R"({"recursion-overflow-handler": "stop"})",
       "unknown variant `stop`, expected `break-with-placeholder` or `panic-with-debug-info`"},
      {R"({"enabled-ignores": ["Mypy"]})",
       "unknown variant `Mypy`, expected one of `type`, `torvane`, `pyright`, `mypy`, `ty`, "
       "`vask`, `zuban`"},
      {R"({"permissive-ignores": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"zzz": 18446744073709551615})", "u64 value was too large"},
  };
  // The text is attached to each expectation, so a failure names its case and the remaining cases
  // still run.
  for (const Case &c : cases) EXPECT_EQ(json_error(c.text), c.error) << c.text;
}

} // namespace
} // namespace torvane
