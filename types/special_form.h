// `SpecialForm`: the constructs of `typing` that mean something only inside a type expression
// (Optional, Callable, Final, ...), with the names that parse and print them.

#pragma once

#include "types/type.h"
#include "util/result.h"

#include <cstdint>
#include <string_view>

namespace torvane {

// One list feeds the enum below: each entry pairs a C++ enumerator with its Python spelling, and X
// decides what is made of the pair. The two columns differ for SelfType, spelled "Self", so code
// that needs the Python name must take the second column rather than the enumerator's text. A new
// construct is added here, and the count stated for `special_form_from_str` changes with it.
#define TORVANE_SPECIAL_FORMS(X)                                                                   \
  X(Annotated, "Annotated")                                                                        \
  X(Callable, "Callable")                                                                          \
  X(ClassVar, "ClassVar")                                                                          \
  X(Concatenate, "Concatenate")                                                                    \
  X(Final, "Final")                                                                                \
  X(Generic, "Generic")                                                                            \
  X(Literal, "Literal")                                                                            \
  X(LiteralString, "LiteralString")                                                                \
  X(Never, "Never")                                                                                \
  X(NoReturn, "NoReturn")                                                                          \
  X(NotRequired, "NotRequired")                                                                    \
  X(Optional, "Optional")                                                                          \
  X(Protocol, "Protocol")                                                                          \
  X(ReadOnly, "ReadOnly")                                                                          \
  X(Required, "Required")                                                                          \
  X(SelfType, "Self")                                                                              \
  X(Tuple, "Tuple")                                                                                \
  X(Type, "Type")                                                                                  \
  X(TypeAlias, "TypeAlias")                                                                        \
  X(TypeForm, "TypeForm")                                                                          \
  X(TypeGuard, "TypeGuard")                                                                        \
  X(TypeIs, "TypeIs")                                                                              \
  X(TypedDict, "TypedDict")                                                                        \
  X(Union, "Union")                                                                                \
  X(Unpack, "Unpack")

// Values follow the order of the list from zero: Annotated is 0, SelfType 15, Unpack 24. Inserting
// an entry in the middle renumbers those after it. The enum is scoped, so its enumerator `Type`
// does not clash with the class `Type` used further down.
enum class SpecialForm : uint8_t {
// Keeps the first column and drops the spelling: X(SelfType, "Self") becomes `SelfType,`. The
// comma left after the last entry is legal in an enum.
#define TORVANE_SF_ENUM(v, name) v,
  TORVANE_SPECIAL_FORMS(TORVANE_SF_ENUM)
#undef TORVANE_SF_ENUM
};

// Exactly one of the 25 names (case-sensitive, no module prefix); "parse failed." otherwise.
Result<SpecialForm> special_form_from_str(std::string_view text);
// The result is a view, so the text behind it has to outlive the call, as string literals like
// those in the list do.
std::string_view special_form_name(SpecialForm f);
// The type of the special form used as a value: always type[...] of a type.
Type special_form_to_type(SpecialForm f);
std::string_view debug_name(SpecialForm f);

} // namespace torvane
