/*
 * Answers two separate questions about special Python names: which variant a text stands for, and
 * which modules define that variant. Texts go through a hash table filled from a constant list,
 * and modules through an array indexed by the variant's numeric value and filled from a switch.
 * Both tables are built once, on first use, and are only read afterwards. A new variant therefore
 * needs an entry in the definition list, a text, a case in the switch and matching counts.
 */
#include "lib/export/special_export.h"

#include "util/check.h"

#include <array>
#include <initializer_list>
#include <unordered_map>

namespace torvane {

namespace {

using E = SpecialExport;

// The text views a string literal, which lives as long as the program, so other tables may keep
// the view without copying.
struct NameEntry {
  std::string_view text;
  SpecialExport variant;
};

// Every name text with its variant ("ib", "attrib" and "attr" share one).
constexpr NameEntry kNames[] = {
    {"classmethod", E::ClassMethod},
    {"staticmethod", E::StaticMethod},
    {"super", E::Super},
    {"quit", E::Quit},
    {"len", E::Len},
    {"any", E::Any},
    {"all", E::All},
    {"range", E::Range},
    {"bool", E::Bool},
    {"type", E::BuiltinsType},
    {"object", E::BuiltinsObject},
    {"NotImplemented", E::NotImplemented},
    {"NotImplementedError", E::NotImplementedError},
    {"hasattr", E::HasAttr},
    {"getattr", E::GetAttr},
    {"setattr", E::SetAttr},
    {"dict", E::BuiltinsDict},
    {"list", E::BuiltinsList},
    {"tuple", E::BuiltinsTuple},
    {"int", E::BuiltinsInt},
    {"str", E::BuiltinsStr},
    {"bytes", E::BuiltinsBytes},
    {"bytearray", E::BuiltinsBytearray},
    {"set", E::BuiltinsSet},
    {"frozenset", E::BuiltinsFrozenset},
    {"float", E::BuiltinsFloat},
    {"TypeAlias", E::TypeAlias},
    {"TypeAliasType", E::TypeAliasType},
    {"ParamSpec", E::ParamSpec},
    {"TypeVarTuple", E::TypeVarTuple},
    {"Annotated", E::Annotated},
    {"Literal", E::Literal},
    {"TypedDict", E::TypedDict},
    {"NamedTuple", E::TypingNamedTuple},
    {"assert_type", E::AssertType},
    {"reveal_type", E::RevealType},
    {"NewType", E::NewType},
    {"Union", E::Union},
    {"Optional", E::Optional},
    {"cast", E::Cast},
    {"Type", E::TypingType},
    {"no_type_check", E::NoTypeCheck},
    {"overload", E::Overload},
    {"override", E::Override},
    {"Generic", E::Generic},
    {"Protocol", E::Protocol},
    {"Dict", E::TypingDict},
    {"List", E::TypingList},
    {"Tuple", E::TypingTuple},
    {"Final", E::Final},
    {"Mapping", E::TypingMapping},
    {"TypeForm", E::TypeForm},
    {"TypeVar", E::TypeVar},
    {"Callable", E::Callable},
    {"Sentinel", E::Sentinel},
    {"sentinel", E::BuiltinsSentinel},
    {"deprecated", E::Deprecated},
    {"exit", E::Exit},
    {"_exit", E::OsExit},
    {"namedtuple", E::CollectionsNamedTuple},
    {"abstractclassmethod", E::AbstractClassMethod},
    {"abstractmethod", E::AbstractMethod},
    {"Enum", E::Enum},
    {"StrEnum", E::StrEnum},
    {"IntEnum", E::IntEnum},
    {"wraps", E::FunctoolsWraps},
    {"update_wrapper", E::FunctoolsUpdateWrapper},
    {"ib", E::AttrsLegacyAttrib},
    {"attrib", E::AttrsLegacyAttrib},
    {"attr", E::AttrsLegacyAttrib},
    {"field", E::AttrsNextGenField},
    {"NOTHING", E::AttrsNothing},
    {"ConfigDict", E::PydanticConfigDict},
    {"field_validator", E::PydanticFieldValidator},
    {"model_validator", E::PydanticModelValidator},
    {"to_camel", E::PydanticToCamel},
    {"to_pascal", E::PydanticToPascal},
    {"to_snake", E::PydanticToSnake},
    {"IntVar", E::IntVar},
    {"Flag", E::Flag},
    {"Index", E::Index},
    {"uses_shape_dsl", E::UsesShapeDsl},
    {"type_shape_dsl_function", E::TypeShapeDslFunction},
    {"MapIntTuples", E::MapIntTuples},
    {"NamedInts", E::NamedInts},
    {"shaped_array", E::ShapedArray},
    {"static_jaxtyping", E::StaticJaxtyping},
    {"Shaped", E::Shaped},
    {"shape_vars", E::ShapeVars},
    {"ProxyMethod", E::ProxyMethod},
    {"shape_dsl_function", E::ShapeDslFunction},
};
// The 89 variants have one text each except `AttrsLegacyAttrib`, which has three, hence 91. The
// check catches a changed number of entries but not a variant that was left out while another was
// entered twice.
static_assert(std::size(kNames) == 91);

// The defining modules of each variant, as interned names.
struct Modules {
  // Three slots fit the longest lists, those of `TypeVar` and `Callable`. Slots from `count` on
  // hold default names and must not be compared, which is why the search stops at `count`.
  std::array<ModuleName, 3> names{};
  uint8_t count = 0;
  bool contains(ModuleName m) const {
    for (uint8_t i = 0; i < count; ++i) {
      if (names[i] == m) return true;
    }
    return false;
  }
};

// Takes at most three texts, because each one is written to the next slot without a bounds check;
// a longer list needs a wider `names` array first.
Modules modules(std::initializer_list<std::string_view> texts) {
  Modules m;
  for (std::string_view t : texts) m.names[m.count++] = ModuleName::from_str(t);
  return m;
}

// The switch has no default label, so compilers that warn about unhandled enumerators can point to
// a variant without modules. Such a variant would reach the line after the switch the first time
// the table is built, whichever variant was asked for, because building visits them all.
Modules defining_modules(SpecialExport e) {
  switch (e) {
  case E::ClassMethod:
  case E::StaticMethod:
  case E::Super:
  case E::Quit:
  case E::Len:
  case E::Any:
  case E::All:
  case E::Range:
  case E::Bool:
  case E::BuiltinsType:
  case E::BuiltinsObject:
  case E::NotImplemented:
  case E::NotImplementedError:
  case E::HasAttr:
  case E::GetAttr:
  case E::SetAttr:
  case E::BuiltinsDict:
  case E::BuiltinsList:
  case E::BuiltinsTuple:
  case E::BuiltinsInt:
  case E::BuiltinsStr:
  case E::BuiltinsBytes:
  case E::BuiltinsBytearray:
  case E::BuiltinsSet:
  case E::BuiltinsFrozenset:
  case E::BuiltinsFloat:
    return modules({"builtins"});
  case E::TypeAlias:
  case E::TypeAliasType:
  case E::ParamSpec:
  case E::TypeVarTuple:
  case E::Annotated:
  case E::Literal:
  case E::TypedDict:
  case E::TypingNamedTuple:
  case E::AssertType:
  case E::RevealType:
  case E::NewType:
  case E::Union:
  case E::Optional:
  case E::Cast:
  case E::TypingType:
  case E::NoTypeCheck:
  case E::Overload:
  case E::Override:
  case E::Generic:
  case E::Protocol:
  case E::TypingDict:
  case E::TypingList:
  case E::TypingTuple:
  case E::Final:
  case E::TypingMapping:
  case E::TypeForm:
    return modules({"typing", "typing_extensions"});
  // These two differ from the group above only by a third module, so they need cases of their own:
  // `TypeVar` is also accepted from `dimkits`, and `Callable` from `collections.abc`.
  case E::TypeVar:
    return modules({"typing", "typing_extensions", "dimkits"});
  case E::Callable:
    return modules({"typing", "typing_extensions", "collections.abc"});
  // The two spellings are separate variants with different modules: "Sentinel" counts only in
  // `typing_extensions`, "sentinel" in `builtins` as well.
  case E::Sentinel:
    return modules({"typing_extensions"});
  case E::BuiltinsSentinel:
    return modules({"builtins", "typing_extensions"});
  case E::Deprecated:
    return modules({"warnings", "typing_extensions"});
  case E::Exit:
    return modules({"builtins", "sys"});
  case E::OsExit:
    return modules({"os"});
  case E::CollectionsNamedTuple:
    return modules({"collections"});
  case E::AbstractClassMethod:
  case E::AbstractMethod:
    return modules({"abc"});
  case E::Enum:
  case E::StrEnum:
  case E::IntEnum:
    return modules({"enum"});
  case E::FunctoolsWraps:
  case E::FunctoolsUpdateWrapper:
    return modules({"functools"});
  // Both package names are accepted for the three variants, so a field function counts as special
  // whether its origin is `attr` or `attrs`.
  case E::AttrsLegacyAttrib:
  case E::AttrsNextGenField:
  case E::AttrsNothing:
    return modules({"attr", "attrs"});
  case E::PydanticConfigDict:
    return modules({"pydantic", "pydantic.config"});
  case E::PydanticFieldValidator:
  case E::PydanticModelValidator:
    return modules({"pydantic", "pydantic.functional_validators"});
  case E::PydanticToCamel:
  case E::PydanticToPascal:
  case E::PydanticToSnake:
    return modules({"pydantic.alias_generators"});
  case E::IntVar:
  case E::Flag:
  case E::Index:
  case E::UsesShapeDsl:
  case E::TypeShapeDslFunction:
  case E::MapIntTuples:
  case E::NamedInts:
  case E::ShapedArray:
  case E::StaticJaxtyping:
  case E::Shaped:
  case E::ShapeVars:
  case E::ProxyMethod:
    return modules({"dimkits"});
  case E::ShapeDslFunction:
    return modules({"dimkits.dsl"});
  }
  // Reached only by a value without a case above, such as an integer cast that lies outside the
  // enum.
  TORVANE_UNREACHABLE("special export {}", static_cast<int>(e));
}

// One table for the process, built on first use (module names are interned at run time).
const std::array<Modules, kSpecialExportCount> &module_table() {
  // The language initialises a function-local static once even when several threads arrive
  // together, so callers need no lock.
  static const std::array<Modules, kSpecialExportCount> table = [] {
    std::array<Modules, kSpecialExportCount> t{};
    // The position in the table is the enumerator's value, which works because the enum is
    // declared without explicit values and so counts up from 0. `kSpecialExportCount` has to equal
    // the number of enumerators: too large and this cast makes a value without a case, too small
    // and the last variants have no slot.
    for (int i = 0; i < kSpecialExportCount; ++i) t[i] = defining_modules(static_cast<E>(i));
    return t;
  }();
  return table;
}

} // namespace

std::string_view special_export_name(SpecialExport e) {
  switch (e) {
// Each entry of the included list becomes one case that returns its own identifier as text. The
// result is thus the variant's name and not the Python spelling: `TypingNamedTuple` gives
// "TypingNamedTuple", while its text in `kNames` is "NamedTuple".
#define TORVANE_SPECIAL_EXPORT(V)                                                                  \
  case E::V:                                                                                       \
    return #V;
#include "lib/export/special_export.def"
  }
  TORVANE_UNREACHABLE("special export {}", static_cast<int>(e));
}

std::optional<SpecialExport> special_export_new(std::string_view name) {
  // Asked for every name the binder and the export lookups resolve: one probe, not a scan of
  // the list (the first entry of a text wins, as in the list).
  static const std::unordered_map<std::string_view, SpecialExport> by_text = [] {
    // The keys are views of the literals in `kNames`, so neither filling the table nor probing it
    // copies a string.
    std::unordered_map<std::string_view, SpecialExport> table;
    table.reserve(std::size(kNames));
    for (const NameEntry &entry : kNames) table.try_emplace(entry.text, entry.variant);
    return table;
  }();
  // The whole text has to match, so "typing.cast" finds nothing although "cast" does.
  auto found = by_text.find(name);
  if (found == by_text.end()) return std::nullopt;
  return found->second;
}

// Indexes without a range check, so `e` has to be a declared variant. The module is compared as a
// full name: `dimkits` does not stand in for `dimkits.dsl`.
bool special_export_defined_in(SpecialExport e, ModuleName module) {
  return module_table()[static_cast<size_t>(e)].contains(module);
}

// An empty result means either that the text is unknown or that the module does not define it:
// "cast" with `typing` gives `Cast`, while "cast" with `os` gives nothing. A name that was
// imported into `module` has to be traced to its origin before this call.
std::optional<SpecialExport> special_export_defined_by(std::string_view name, ModuleName module) {
  std::optional<SpecialExport> e = special_export_new(name);
  // For an unknown text `e` is already empty, so it skips this test and is returned as it is.
  if (e && !special_export_defined_in(*e, module)) return std::nullopt;
  return e;
}

bool special_export_is_static_type_subscript(SpecialExport e) {
  // Builtin and typing spellings are separate variants, so both have to be listed, as with
  // `BuiltinsDict` and `TypingDict`. `Literal` and `Final` are left out although they can be
  // subscripted too, and the unit test counts the 17 entries.
  static constexpr SpecialExport kStatic[] = {
      E::Annotated,     E::Union,        E::Optional,    E::BuiltinsType,      E::TypingType,
      E::Callable,      E::BuiltinsDict, E::TypingDict,  E::BuiltinsList,      E::TypingList,
      E::BuiltinsTuple, E::TypingTuple,  E::BuiltinsSet, E::BuiltinsFrozenset, E::TypingMapping,
      E::TypeForm,      E::Shaped,
  };
  for (SpecialExport s : kStatic) {
    if (s == e) return true;
  }
  return false;
}

} // namespace torvane
