/*
 * Converts special forms to and from text and into types, with the parser and both name functions
 * expanded from the one TORVANE_SPECIAL_FORMS list, so that an entry added there reaches all
 * three.
 */
#include "types/special_form.h"

#include "types/type_ops.h"

namespace torvane {

// The match is exact, including case; text that equals no listed name gives an Error.
Result<SpecialForm> special_form_from_str(std::string_view text) {
#define TORVANE_SF_PARSE(v, name)                                                                  \
  if (text == name) return SpecialForm::v;
  TORVANE_SPECIAL_FORMS(TORVANE_SF_PARSE)
#undef TORVANE_SF_PARSE
  return Error("parse failed.");
}

std::string_view special_form_name(SpecialForm f) {
  switch (f) {
#define TORVANE_SF_NAME(v, name)                                                                   \
  case SpecialForm::v:                                                                             \
    return name;
    TORVANE_SPECIAL_FORMS(TORVANE_SF_NAME)
#undef TORVANE_SF_NAME
  }
  TORVANE_UNREACHABLE("bad special form");
}

// `#v` turns the enumerator itself into text, so this can differ from the name that is parsed.
std::string_view debug_name(SpecialForm f) {
  switch (f) {
#define TORVANE_SF_DEBUG(v, name)                                                                  \
  case SpecialForm::v:                                                                             \
    return #v;
    TORVANE_SPECIAL_FORMS(TORVANE_SF_DEBUG)
#undef TORVANE_SF_DEBUG
  }
  TORVANE_UNREACHABLE("bad special form");
}

// Three forms denote types of their own, so type_of wraps those; the rest wrap the form itself.
Type special_form_to_type(SpecialForm f) {
  switch (f) {
  case SpecialForm::LiteralString:
    return type_of(Type::literal_string(LitStyle::Explicit));
  case SpecialForm::Never:
    return type_of(Type::never(NeverStyle::Never));
  case SpecialForm::NoReturn:
    return type_of(Type::never(NeverStyle::NoReturn));
  default:
    return type_of(Type::special_form(f));
  }
}

} // namespace torvane
