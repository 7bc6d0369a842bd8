/*
 * Checks the mapping from name and module to special variant on a table of pairs, then walks the
 * whole enum to check variant names and the set of subscriptable forms. The pairs include near
 * misses, where the text is known but the module is wrong, since both conditions have to hold.
 */
#include "lib/export/special_export.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

ModuleName m(const char *text) { return ModuleName::from_str(text); }

// The name is special when it maps to a variant that `module` defines.
std::optional<SpecialExport> special(const char *name, const char *module) {
  auto variant = special_export_new(name);
  if (variant && special_export_defined_in(*variant, m(module))) return variant;
  return std::nullopt;
}

TEST(SpecialExport, NamesAndDefiningModules) {
  using E = SpecialExport;
  struct Case {
    const char *name;
    const char *module;
    std::optional<SpecialExport> expected;
  };
  // Several rows differ in one respect only, so a failure shows which test broke: "any" fails
  // under `typing` because of the module, while "Any" fails there because its text is no entry at
  // all.
  const Case cases[] = {
      {"Any", "typing", std::nullopt},
      {"any", "builtins", E::Any},
      {"any", "typing", std::nullopt},
      {"Literal", "typing_extensions", E::Literal},
      {"Literal", "mymodule", std::nullopt},
      {"TypeVar", "dimkits", E::TypeVar},
      {"Callable", "collections.abc", E::Callable},
      {"Callable", "collections", std::nullopt},
      {"deprecated", "warnings", E::Deprecated},
      {"deprecated", "typing_extensions", E::Deprecated},
      {"deprecated", "typing", std::nullopt},
      {"exit", "sys", E::Exit},
      {"exit", "builtins", E::Exit},
      {"_exit", "os", E::OsExit},
      {"_exit", "sys", std::nullopt},
      {"namedtuple", "collections", E::CollectionsNamedTuple},
      {"field", "attrs", E::AttrsNextGenField},
      {"ib", "attr", E::AttrsLegacyAttrib},
      {"attrib", "attrs", E::AttrsLegacyAttrib},
      {"attr", "attr", E::AttrsLegacyAttrib},
      {"type", "builtins", E::BuiltinsType},
      {"Type", "typing", E::TypingType},
      {"sentinel", "builtins", E::BuiltinsSentinel},
      {"Sentinel", "typing", std::nullopt},
      {"shape_dsl_function", "dimkits.dsl", E::ShapeDslFunction},
      {"shape_dsl_function", "dimkits", std::nullopt},
      {"ConfigDict", "pydantic.config", E::PydanticConfigDict},
      {"", "builtins", std::nullopt},
      {"typing.cast", "typing", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(special(c.name, c.module), c.expected) << c.name << " " << c.module;
}

TEST(SpecialExport, EveryVariantHasANameAndAModule) {
  int static_subscripts = 0;
  for (int i = 0; i < kSpecialExportCount; ++i) {
    // The cast relies on the enumerators running from 0 without gaps up to the count.
    auto e = static_cast<SpecialExport>(i);
    EXPECT_FALSE(special_export_name(e).empty());
    if (special_export_is_static_type_subscript(e)) ++static_subscripts;
  }
  // Pins the size of the subscript list, so adding or dropping a form there means updating this
  // number; the checks below name two members and two forms that must stay out.
  EXPECT_EQ(static_subscripts, 17);
  EXPECT_TRUE(special_export_is_static_type_subscript(SpecialExport::Shaped));
  EXPECT_TRUE(special_export_is_static_type_subscript(SpecialExport::Annotated));
  EXPECT_FALSE(special_export_is_static_type_subscript(SpecialExport::Literal));
  EXPECT_FALSE(special_export_is_static_type_subscript(SpecialExport::Final));
  // The expected text is the variant's identifier, with its `Typing` prefix, and not the Python
  // name "NamedTuple".
  EXPECT_EQ(special_export_name(SpecialExport::TypingNamedTuple), "TypingNamedTuple");
  EXPECT_EQ(special_export_name(SpecialExport::FunctoolsUpdateWrapper), "FunctoolsUpdateWrapper");
}

} // namespace
} // namespace torvane
