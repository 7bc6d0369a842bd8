// File: lib/binding/special_export.h
//
// `SpecialExport`: the names that mean something special to the checker (typing forms, some
// builtins, library decorators and field functions, the tensor-shape companion package). A
// name counts as one only when its text maps to a variant (`special_export_new`) and the
// module it really comes from defines that variant (`special_export_defined_in`).
//
// NOTE: the export service below this library owns this table; the binder keeps its own copy
// of the enumeration until that service lands, with the same variants in the same order.

#pragma once

#include "python_model/module_name.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace torvane::binding {

// X(Variant, "name text") in declaration order; AttrsLegacyAttrib has three texts.
#define TORVANE_SPECIAL_EXPORTS(X)                                                                 \
  X(ClassMethod)                                                                                   \
  X(StaticMethod)                                                                                  \
  X(AbstractClassMethod)                                                                           \
  X(TypeAlias)                                                                                     \
  X(TypeAliasType)                                                                                 \
  X(TypeVar)                                                                                       \
  X(IntVar)                                                                                        \
  X(Flag)                                                                                          \
  X(Index)                                                                                         \
  X(ParamSpec)                                                                                     \
  X(TypeVarTuple)                                                                                  \
  X(Annotated)                                                                                     \
  X(Literal)                                                                                       \
  X(Enum)                                                                                          \
  X(StrEnum)                                                                                       \
  X(IntEnum)                                                                                       \
  X(TypedDict)                                                                                     \
  X(CollectionsNamedTuple)                                                                         \
  X(TypingNamedTuple)                                                                              \
  X(AssertType)                                                                                    \
  X(RevealType)                                                                                    \
  X(NewType)                                                                                       \
  X(Union)                                                                                         \
  X(Optional)                                                                                      \
  X(Cast)                                                                                          \
  X(Super)                                                                                         \
  X(Exit)                                                                                          \
  X(Quit)                                                                                          \
  X(OsExit)                                                                                        \
  X(Len)                                                                                           \
  X(Any)                                                                                           \
  X(All)                                                                                           \
  X(Range)                                                                                         \
  X(Bool)                                                                                          \
  X(BuiltinsType)                                                                                  \
  X(BuiltinsObject)                                                                                \
  X(TypingType)                                                                                    \
  X(NoTypeCheck)                                                                                   \
  X(NotImplemented)                                                                                \
  X(NotImplementedError)                                                                           \
  X(Overload)                                                                                      \
  X(Override)                                                                                      \
  X(AbstractMethod)                                                                                \
  X(Generic)                                                                                       \
  X(Protocol)                                                                                      \
  X(PydanticConfigDict)                                                                            \
  X(PydanticFieldValidator)                                                                        \
  X(PydanticModelValidator)                                                                        \
  X(PydanticToCamel)                                                                               \
  X(PydanticToPascal)                                                                              \
  X(PydanticToSnake)                                                                               \
  X(HasAttr)                                                                                       \
  X(GetAttr)                                                                                       \
  X(SetAttr)                                                                                       \
  X(Callable)                                                                                      \
  X(BuiltinsDict)                                                                                  \
  X(TypingDict)                                                                                    \
  X(BuiltinsList)                                                                                  \
  X(TypingList)                                                                                    \
  X(BuiltinsTuple)                                                                                 \
  X(TypingTuple)                                                                                   \
  X(BuiltinsInt)                                                                                   \
  X(BuiltinsStr)                                                                                   \
  X(BuiltinsBytes)                                                                                 \
  X(BuiltinsBytearray)                                                                             \
  X(BuiltinsSet)                                                                                   \
  X(BuiltinsFrozenset)                                                                             \
  X(BuiltinsFloat)                                                                                 \
  X(Deprecated)                                                                                    \
  X(Final)                                                                                         \
  X(TypingMapping)                                                                                 \
  X(TypeForm)                                                                                      \
  X(UsesShapeDsl)                                                                                  \
  X(ShapeDslFunction)                                                                              \
  X(TypeShapeDslFunction)                                                                          \
  X(MapIntTuples)                                                                                  \
  X(NamedInts)                                                                                     \
  X(ShapedArray)                                                                                   \
  X(StaticJaxtyping)                                                                               \
  X(Shaped)                                                                                        \
  X(ShapeVars)                                                                                     \
  X(ProxyMethod)                                                                                   \
  X(Sentinel)                                                                                      \
  X(BuiltinsSentinel)                                                                              \
  X(AttrsLegacyAttrib)                                                                             \
  X(AttrsNextGenField)                                                                             \
  X(AttrsNothing)                                                                                  \
  X(FunctoolsWraps)                                                                                \
  X(FunctoolsUpdateWrapper)

enum class SpecialExport : uint8_t {
#define TORVANE_X(N) N,
  TORVANE_SPECIAL_EXPORTS(TORVANE_X)
#undef TORVANE_X
};
inline constexpr size_t kSpecialExportCount = 89;

std::string_view special_export_name(SpecialExport e);
// The variant spelled exactly `name` (case-sensitive), or nothing.
std::optional<SpecialExport> special_export_new(std::string_view name);
// Whether `module` (by its full dotted name) defines the variant.
bool special_export_defined_in(SpecialExport e, ModuleName module);
// Whether subscribing the variant makes a type expression.
bool special_export_is_static_type_subscript(SpecialExport e);

} // namespace torvane::binding
