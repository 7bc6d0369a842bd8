/*
 * Maps the Python spelling of a known typing form or library hook to its `SpecialExport` variant,
 * and tells which modules define that variant. Recognition takes two steps: `special_export_new`
 * goes by the spelling alone, and `special_export_defined_in` then tells whether the module fits.
 * Neither is enough alone, since `field` gives the attrs variant even when it was imported from
 * `dataclasses`, and only the module test rules that out. The tables are constant, so the
 * functions share no mutable state and can be called in any order.
 */
#include "lib/binding/special_export.h"

#include "util/check.h"

#include <array>
#include <span>
#include <utility>

namespace torvane::binding {

namespace {

// Built from the same macro list that gives the count checked below, and indexed by the variant's
// numeric value, so its order must match that of the enum.
constexpr std::string_view kNames[] = {
#define TORVANE_X(N) #N,
    TORVANE_SPECIAL_EXPORTS(TORVANE_X)
#undef TORVANE_X
};
static_assert(std::size(kNames) == kSpecialExportCount);

using S = SpecialExport;

// One accepted spelling of a variant. Several rows may share a variant, as `ib`, `attrib` and
// `attr` do, so a variant cannot be turned back into a single spelling through this table.
struct Entry {
  std::string_view text;
  SpecialExport variant;
};

// The Python spelling of every variant.
constexpr Entry kTexts[] = {
    {"classmethod", S::ClassMethod},
    {"staticmethod", S::StaticMethod},
    {"super", S::Super},
    {"quit", S::Quit},
    {"len", S::Len},
    {"any", S::Any},
    {"all", S::All},
    {"range", S::Range},
    {"bool", S::Bool},
    {"type", S::BuiltinsType},
    {"object", S::BuiltinsObject},
    {"NotImplemented", S::NotImplemented},
    {"NotImplementedError", S::NotImplementedError},
    {"hasattr", S::HasAttr},
    {"getattr", S::GetAttr},
    {"setattr", S::SetAttr},
    {"dict", S::BuiltinsDict},
    {"list", S::BuiltinsList},
    {"tuple", S::BuiltinsTuple},
    {"int", S::BuiltinsInt},
    {"str", S::BuiltinsStr},
    {"bytes", S::BuiltinsBytes},
    {"bytearray", S::BuiltinsBytearray},
    {"set", S::BuiltinsSet},
    {"frozenset", S::BuiltinsFrozenset},
    {"float", S::BuiltinsFloat},
    {"TypeAlias", S::TypeAlias},
    {"TypeAliasType", S::TypeAliasType},
    {"ParamSpec", S::ParamSpec},
    {"TypeVarTuple", S::TypeVarTuple},
    {"Annotated", S::Annotated},
    {"Literal", S::Literal},
    {"TypedDict", S::TypedDict},
    {"NamedTuple", S::TypingNamedTuple},
    {"assert_type", S::AssertType},
    {"reveal_type", S::RevealType},
    {"NewType", S::NewType},
    {"Union", S::Union},
    {"Optional", S::Optional},
    {"cast", S::Cast},
    {"Type", S::TypingType},
    {"no_type_check", S::NoTypeCheck},
    {"overload", S::Overload},
    {"override", S::Override},
    {"Generic", S::Generic},
    {"Protocol", S::Protocol},
    {"Dict", S::TypingDict},
    {"List", S::TypingList},
    {"Tuple", S::TypingTuple},
    {"Final", S::Final},
    {"Mapping", S::TypingMapping},
    {"TypeForm", S::TypeForm},
    {"TypeVar", S::TypeVar},
    {"Callable", S::Callable},
    {"Sentinel", S::Sentinel},
    {"sentinel", S::BuiltinsSentinel},
    {"deprecated", S::Deprecated},
    {"exit", S::Exit},
    {"_exit", S::OsExit},
    {"namedtuple", S::CollectionsNamedTuple},
    {"abstractclassmethod", S::AbstractClassMethod},
    {"abstractmethod", S::AbstractMethod},
    {"Enum", S::Enum},
    {"StrEnum", S::StrEnum},
    {"IntEnum", S::IntEnum},
    {"wraps", S::FunctoolsWraps},
    {"update_wrapper", S::FunctoolsUpdateWrapper},
    {"ib", S::AttrsLegacyAttrib},
    {"attrib", S::AttrsLegacyAttrib},
    {"attr", S::AttrsLegacyAttrib},
    {"field", S::AttrsNextGenField},
    {"NOTHING", S::AttrsNothing},
    {"ConfigDict", S::PydanticConfigDict},
    {"field_validator", S::PydanticFieldValidator},
    {"model_validator", S::PydanticModelValidator},
    {"to_camel", S::PydanticToCamel},
    {"to_pascal", S::PydanticToPascal},
    {"to_snake", S::PydanticToSnake},
    {"IntVar", S::IntVar},
    {"Flag", S::Flag},
    {"Index", S::Index},
    {"uses_shape_dsl", S::UsesShapeDsl},
    {"type_shape_dsl_function", S::TypeShapeDslFunction},
    {"MapIntTuples", S::MapIntTuples},
    {"NamedInts", S::NamedInts},
    {"shaped_array", S::ShapedArray},
    {"static_jaxtyping", S::StaticJaxtyping},
    {"Shaped", S::Shaped},
    {"shape_vars", S::ShapeVars},
    {"ProxyMethod", S::ProxyMethod},
    {"shape_dsl_function", S::ShapeDslFunction},
};
// Counts spellings, not variants, so it differs in meaning from the check on `kNames`. It has to
// be changed along with the table whenever a row is added or removed.
static_assert(std::size(kTexts) == 91);

// The modules that define each variant.
std::span<const std::string_view> defining_modules(SpecialExport e) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // variant without modules. At run time such a variant would reach the unreachable check at the
  // end.
  switch (e) {
  case S::ClassMethod:
  case S::StaticMethod:
  case S::Super:
  case S::Quit:
  case S::Len:
  case S::Any:
  case S::All:
  case S::Range:
  case S::Bool:
  case S::BuiltinsType:
  case S::BuiltinsObject:
  case S::NotImplemented:
  case S::NotImplementedError:
  case S::HasAttr:
  case S::GetAttr:
  case S::SetAttr:
  case S::BuiltinsDict:
  case S::BuiltinsList:
  case S::BuiltinsTuple:
  case S::BuiltinsInt:
  case S::BuiltinsStr:
  case S::BuiltinsBytes:
  case S::BuiltinsBytearray:
  case S::BuiltinsSet:
  case S::BuiltinsFrozenset:
  case S::BuiltinsFloat: {
    // The array must be `static`, here and in the cases below: the returned span only points at
    // it, and a plain local array would be gone once the function returns.
    static constexpr std::string_view kModules[] = {"builtins"};
    return kModules;
  }
  case S::TypeAlias:
  case S::TypeAliasType:
  case S::ParamSpec:
  case S::TypeVarTuple:
  case S::Annotated:
  case S::Literal:
  case S::TypedDict:
  case S::TypingNamedTuple:
  case S::AssertType:
  case S::RevealType:
  case S::NewType:
  case S::Union:
  case S::Optional:
  case S::Cast:
  case S::TypingType:
  case S::NoTypeCheck:
  case S::Overload:
  case S::Override:
  case S::Generic:
  case S::Protocol:
  case S::TypingDict:
  case S::TypingList:
  case S::TypingTuple:
  case S::Final:
  case S::TypingMapping:
  case S::TypeForm: {
    static constexpr std::string_view kModules[] = {"typing", "typing_extensions"};
    return kModules;
  }
  // Kept apart from the other typing names because a third module defines it too.
  case S::TypeVar: {
    static constexpr std::string_view kModules[] = {"typing", "typing_extensions", "dimkits"};
    return kModules;
  }
  case S::Callable: {
    // `collections.abc.Callable` and `typing.Callable` are thus one and the same variant.
    static constexpr std::string_view kModules[] = {"typing", "typing_extensions",
                                                    "collections.abc"};
    return kModules;
  }
  // The two sentinel variants differ by the case of the first letter: `Sentinel` is accepted from
  // `typing_extensions` only, `sentinel` from `builtins` as well.
  case S::Sentinel: {
    static constexpr std::string_view kModules[] = {"typing_extensions"};
    return kModules;
  }
  case S::BuiltinsSentinel: {
    static constexpr std::string_view kModules[] = {"builtins", "typing_extensions"};
    return kModules;
  }
  case S::Deprecated: {
    static constexpr std::string_view kModules[] = {"warnings", "typing_extensions"};
    return kModules;
  }
  case S::Exit: {
    // `exit` from either module is this variant, whereas `quit` belongs to `builtins` alone and
    // `_exit` to `os`.
    static constexpr std::string_view kModules[] = {"builtins", "sys"};
    return kModules;
  }
  case S::OsExit: {
    static constexpr std::string_view kModules[] = {"os"};
    return kModules;
  }
  case S::CollectionsNamedTuple: {
    static constexpr std::string_view kModules[] = {"collections"};
    return kModules;
  }
  case S::AbstractClassMethod:
  case S::AbstractMethod: {
    static constexpr std::string_view kModules[] = {"abc"};
    return kModules;
  }
  case S::Enum:
  case S::StrEnum:
  case S::IntEnum: {
    static constexpr std::string_view kModules[] = {"enum"};
    return kModules;
  }
  case S::FunctoolsWraps:
  case S::FunctoolsUpdateWrapper: {
    static constexpr std::string_view kModules[] = {"functools"};
    return kModules;
  }
  case S::AttrsLegacyAttrib:
  case S::AttrsNextGenField:
  case S::AttrsNothing: {
    static constexpr std::string_view kModules[] = {"attr", "attrs"};
    return kModules;
  }
  case S::PydanticConfigDict: {
    // A submodule that also defines the name has to be listed itself, because modules are compared
    // by their full name.
    static constexpr std::string_view kModules[] = {"pydantic", "pydantic.config"};
    return kModules;
  }
  case S::PydanticFieldValidator:
  case S::PydanticModelValidator: {
    static constexpr std::string_view kModules[] = {"pydantic", "pydantic.functional_validators"};
    return kModules;
  }
  case S::PydanticToCamel:
  case S::PydanticToPascal:
  case S::PydanticToSnake: {
    static constexpr std::string_view kModules[] = {"pydantic.alias_generators"};
    return kModules;
  }
  case S::IntVar:
  case S::Flag:
  case S::Index:
  case S::UsesShapeDsl:
  case S::TypeShapeDslFunction:
  case S::MapIntTuples:
  case S::NamedInts:
  case S::ShapedArray:
  case S::StaticJaxtyping:
  case S::Shaped:
  case S::ShapeVars:
  case S::ProxyMethod: {
    static constexpr std::string_view kModules[] = {"dimkits"};
    return kModules;
  }
  case S::ShapeDslFunction: {
    static constexpr std::string_view kModules[] = {"dimkits.dsl"};
    return kModules;
  }
  }
  // Reached only with a value that matches no case above, such as a number cast to the enum.
  TORVANE_UNREACHABLE("bad special export");
}

} // namespace

// Gives the enumerator's name and not the Python spelling: `BuiltinsDict`, where the source code
// says `dict`. The view points into static storage and stays valid. The index is not checked, so
// `e` must be a real enumerator.
std::string_view special_export_name(SpecialExport e) { return kNames[static_cast<size_t>(e)]; }

// The bounds are the lengths of the shortest and longest spellings in the table, `ib` with 2
// characters and `type_shape_dsl_function` with 23. A row outside this range would never be found
// unless the bounds are widened with it.
std::optional<SpecialExport> special_export_new(std::string_view name) {
  // Names are short and few; a length check first keeps most misses to one comparison.
  if (name.size() < 2 || name.size() > 23) return std::nullopt;
  // The spellings are all different, so the order of the rows does not affect the result. Case
  // counts: `type` and `Type` are two variants.
  for (const Entry &e : kTexts) {
    if (e.text.size() == name.size() && e.text == name) return e.variant;
  }
  return std::nullopt;
}

// The comparison is exact, with no prefix match: `pydantic.config` fits `PydanticConfigDict`,
// while another submodule of `pydantic` does not, although `pydantic` itself is listed.
bool special_export_defined_in(SpecialExport e, ModuleName module) {
  std::string_view m = module.as_str();
  for (std::string_view d : defining_modules(e)) {
    if (d == m) return true;
  }
  return false;
}

// Picks out the forms whose subscript counts as a static type, such as `list[int]` or
// `Optional[str]`. `Literal` is not among them, as its arguments are values, and neither are
// `Generic` and `Protocol`.
bool special_export_is_static_type_subscript(SpecialExport e) {
  switch (e) {
  case S::Annotated:
  case S::Union:
  case S::Optional:
  case S::BuiltinsType:
  case S::TypingType:
  case S::Callable:
  case S::BuiltinsDict:
  case S::TypingDict:
  case S::BuiltinsList:
  case S::TypingList:
  case S::BuiltinsTuple:
  case S::TypingTuple:
  case S::BuiltinsSet:
  case S::BuiltinsFrozenset:
  case S::TypingMapping:
  case S::TypeForm:
  case S::Shaped:
    return true;
  // A new variant lands here and counts as false until it is added above; unlike in
  // `defining_modules`, nothing draws attention to the omission.
  default:
    return false;
  }
}

} // namespace torvane::binding
