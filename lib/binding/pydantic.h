// The field-name conversions of pydantic's three alias generators (`to_camel`, `to_pascal`,
// `to_snake`). A model whose configuration names one of them gets each field's alias from
// the field name through `generate`; the conversions are pure text functions and must give
// exactly what the library gives, character for character.

#pragma once

#include "lib/binding/class_vocab.h"

#include <string>
#include <string_view>

namespace torvane::binding {

// The alias `g` derives from a field name (UTF-8 in and out).
std::string generate(PydanticAliasGenerator g, std::string_view name);
// The PascalCase form of a field name: each word capitalised (digits, underscores and other
// non-letters start a new word), then the underscores between a letter or digit and an upper
// letter or digit removed.
std::string to_pascal(std::string_view name);
// The snake_case form of a field name: underscores inserted at ASCII case and digit
// boundaries, hyphens turned into underscores, everything lower-cased.
std::string to_snake(std::string_view name);
// `to_pascal`, then the first character that is not an underscore lower-cased.
std::string to_camel(std::string_view name);

} // namespace torvane::binding
