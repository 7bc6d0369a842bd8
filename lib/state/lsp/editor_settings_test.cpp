// Decoding the editor settings from the JSON an editor sends.

#include "lib/state/lsp/editor_settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace torvane::ide {
namespace {

using nlohmann::json;

TEST(EditorSettings, Enumerations) {
  // A name as a string and as the single key of an object with a null value.
  for (const char *text : {R"("strict")", R"({"strict": null})"}) {
    Result<std::optional<TypeCheckingMode>> r = decode_type_checking_mode(json::parse(text));
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, TypeCheckingMode::Strict) << text;
  }
  EXPECT_EQ(*decode_display_type_errors(json::parse(R"("error-missing-imports")")),
            DisplayTypeErrors::ErrorMissingImports);
  EXPECT_EQ(*decode_import_format(json::parse(R"("relative")")), ImportFormat::Relative);
  EXPECT_EQ(setting_name(DisplayTypeErrors::ForceOff), "force-off");
  // Null is an absent setting, except where the value is required.
  EXPECT_EQ(*decode_display_type_errors(json(nullptr)), std::nullopt);
  EXPECT_FALSE(decode_all_off_partial(json(nullptr)));
  // Names are exact; other shapes are refused.
  struct Bad {
    const char *json;
    const char *message_part;
  };
  for (const Bad &b : {Bad{R"("Strict")", "`Strict`"}, Bad{R"({"strict": 1})", "unit"},
                       Bad{R"({"strict": null, "off": null})", "single key"},
                       Bad{R"({})", "single key"}, Bad{"3", "string or map"}}) {
    Result<std::optional<TypeCheckingMode>> r = decode_type_checking_mode(json::parse(b.json));
    ASSERT_FALSE(r) << b.json;
    EXPECT_NE(r.error().alternate().find(b.message_part), std::string::npos)
        << b.json << ": " << r.error().alternate();
  }
  EXPECT_FALSE(decode_import_format(json(1)));
}

TEST(EditorSettings, InlayHints) {
  const InlayHintConfig defaults;
  EXPECT_EQ(**decode_inlay_hint_config(json::object()), defaults);
  EXPECT_EQ(defaults.call_argument_names, AllOffPartial::Off);
  EXPECT_TRUE(defaults.function_return_types && defaults.variable_types);
  EXPECT_FALSE(defaults.pytest_parameters);
  EXPECT_EQ(*decode_inlay_hint_config(json(nullptr)), std::nullopt);

  InlayHintConfig want;
  want.call_argument_names = AllOffPartial::Partial;
  want.variable_types = false;
  EXPECT_EQ(**decode_inlay_hint_config(json::parse(
                R"({"callArgumentNames": "partial", "variableTypes": false, "unknown": 3})")),
            want);
  // An array holds the fields in order; missing trailing ones take their defaults.
  InlayHintConfig prefix;
  prefix.call_argument_names = AllOffPartial::All;
  prefix.function_return_types = false;
  EXPECT_EQ(**decode_inlay_hint_config(json::parse(R"(["all", false])")), prefix);

  for (const char *bad : {R"({"variableTypes": "yes"})", R"({"callArgumentNames": null})",
                          R"(["off", true, false, true, 1])", R"("on")", "true"}) {
    EXPECT_FALSE(decode_inlay_hint_config(json::parse(bad))) << bad;
  }
}

} // namespace
} // namespace torvane::ide
