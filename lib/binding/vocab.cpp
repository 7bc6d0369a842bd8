/*
 * Turns the binder's small enumerations into display text and maps method names to registration
 * kinds. The switches have no default branch, so a value outside the listed kinds falls through to
 * the unreachable check.
 */
#include "lib/binding/vocab.h"

#include "util/check.h"

#include <fmt/format.h>

namespace torvane::binding {

std::string_view symbol_kind_name(SymbolKind k) {
  switch (k) {
  case SymbolKind::Module:
    return "Module";
  case SymbolKind::Attribute:
    return "Attribute";
  case SymbolKind::Variable:
    return "Variable";
  case SymbolKind::Constant:
    return "Constant";
  case SymbolKind::Parameter:
    return "Parameter";
  case SymbolKind::TypeParameter:
    return "TypeParameter";
  case SymbolKind::TypeAlias:
    return "TypeAlias";
  case SymbolKind::Function:
    return "Function";
  case SymbolKind::Method:
    return "Method";
  case SymbolKind::Class:
    return "Class";
  }
  TORVANE_UNREACHABLE("bad symbol kind");
}

// The match is exact and case-sensitive.
std::optional<NNModuleRegistrationKind> nn_registration_kind_from_method_name(std::string_view m) {
  if (m == "register_buffer") return NNModuleRegistrationKind::Buffer;
  if (m == "register_parameter") return NNModuleRegistrationKind::Parameter;
  return std::nullopt;
}

// Both index kinds print alike, so the text cannot tell them apart. A reverse index with `first` 1
// gives "-1".
std::string UnpackedPosition::display() const {
  switch (kind) {
  case Kind::ExactIndex:
  case Kind::Index:
    return fmt::format("{}", first);
  case Kind::ReverseIndex:
    return fmt::format("-{}", first);
  case Kind::Slice:
    // Zero targets after the star means an open end: 2 and 0 give "2:", where "2:-0" would be an
    // empty slice in Python. With 1 and 1 the result is "1:-1".
    if (second == 0) return fmt::format("{}:", first);
    return fmt::format("{}:-{}", first, second);
  }
  TORVANE_UNREACHABLE("bad unpacked position");
}

// The text comes from the caller because the target itself holds just a name id.
std::string AnnotationTarget::display(std::string_view name_text) const {
  switch (kind) {
  case Kind::Param:
    return fmt::format("parameter `{}`", name_text);
  case Kind::ArgsParam:
    return fmt::format("args `{}`", name_text);
  case Kind::KwargsParam:
    return fmt::format("kwargs `{}`", name_text);
  case Kind::Return:
    return fmt::format("`{}` return", name_text);
  case Kind::Assign:
    return fmt::format("variable `{}`", name_text);
  case Kind::AttrAssign:
  case Kind::ClassMember:
    return fmt::format("attribute `{}`", name_text);
  }
  TORVANE_UNREACHABLE("bad annotation target");
}

// The name is copied, so the result does not depend on the lifetime of `name_text`;
// `without_value` is not carried over.
torvane::AnnotationTarget AnnotationTarget::to_error_target(std::string_view name_text) const {
  return torvane::AnnotationTarget{kind, std::string(name_text)};
}

} // namespace torvane::binding
