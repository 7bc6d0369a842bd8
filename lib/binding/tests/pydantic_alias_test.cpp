// The aliases pydantic's alias generators give a field name: word boundaries, the
// underscores each conversion keeps or drops, and letters outside ASCII, whose case changes
// may give several characters and whose combining vowel signs belong to the word.

#include "lib/binding/pydantic.h"

#include <gtest/gtest.h>

#include <string>

namespace torvane::binding {
namespace {

using G = PydanticAliasGenerator;

TEST(PydanticAliasGenerator, ConvertsFieldNames) {
  struct Case {
    G generator;
    const char *name;
    const char *alias;
  } cases[] = {
      {G::ToCamel, "", ""},
      {G::ToPascal, "", ""},
      {G::ToSnake, "", ""},
      {G::ToCamel, "user_id", "userId"},
      {G::ToCamel, "my_field", "myField"},
      {G::ToCamel, "_private_name", "_privateName"},
      {G::ToPascal, "user_id", "UserId"},
      {G::ToPascal, "my_field2name", "MyField2Name"},
      {G::ToPascal, "XMLParser", "Xmlparser"},
      {G::ToPascal, "ABC_def", "AbcDef"},
      {G::ToPascal, "x_1", "X1"},
      {G::ToPascal, "a_-b", "A_-B"},
      {G::ToPascal, "a__b", "A__B"},
      {G::ToPascal, "_lead_", "_Lead_"},
      {G::ToSnake, "userId", "user_id"},
      {G::ToSnake, "XMLParser", "xml_parser"},
      {G::ToSnake, "XMLReader2Go", "xml_reader_2_go"},
      {G::ToSnake, "my__field", "my__field"},
      {G::ToSnake, "kebab-case", "kebab_case"},
      {G::ToSnake, "field1A", "field_1_a"},
      {G::ToSnake, "\u00c9tatCivil", "\u00e9tat_civil"},
      // Upper-casing a word's first letter may give several characters.
      {G::ToPascal, "\u00dfa", "SSa"},
      {G::ToPascal, "\u0390_x", "\u0399\u0308\u0301_X"},
      {G::ToPascal, "\u1f80_x", "\u1f08\u0399_X"},
      {G::ToCamel, "x_\u0390", "x_\u0399\u0308\u0301"},
      // A vowel sign and a circled letter are alphabetic: the word goes on past them.
      {G::ToPascal, "\u0915\u093eb", "\u0915\u093eb"},
      {G::ToPascal, "\u24d0b", "\u24b6b"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(generate(c.generator, c.name), c.alias)
        << "generator " << static_cast<int>(c.generator) << " on " << c.name;
  }
}

} // namespace
} // namespace torvane::binding
