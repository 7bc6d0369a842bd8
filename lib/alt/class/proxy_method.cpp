// The `ProxyMethod` annotation form: the target it names, checked as a plain identifier.

#include "lib/alt/class/proxy_method.h"

#include "types/type_ops.h"

#include <span>

namespace torvane {

bool is_simple_identifier(std::string_view s) {
  if (s.empty()) return false;
  // Explicit ranges keep the test independent of the locale and turn down every byte of a
  // non-ASCII UTF-8 character.
  auto letter = [](char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(s.front())) return false;
  // `f_1` passes, `1f` fails on its first character and `a.b` fails at the dot.
  for (char c : s.substr(1)) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::optional<Name> parse_proxy_method_target(const Type &t, TextRange range,
                                              error::ErrorCollector &errors) {
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  // Another type is no mistake here, so nothing is reported and the caller can try other readings.
  if (ct == nullptr || !ct->has_known_class(KnownClass::Dimkits_ProxyMethod)) return std::nullopt;
  std::span<const Type> args = ct->targs().args();
  if (args.size() != 1) {
    errors.add(range, ErrorKind::InvalidAnnotation,
               "`ProxyMethod` requires exactly one string literal target");
    return std::nullopt;
  }
  const Type &arg = args.front();
  if (const Literal *lit = arg.get_if<TypeKind::Literal>(); lit != nullptr && lit->value.is_str()) {
    // The literal's text is checked before a `Name` is made from it, so a returned target is a
    // valid identifier.
    if (is_simple_identifier(lit->value.as_str())) return Name(lit->value.as_str());
    errors.add(range, ErrorKind::InvalidAnnotation,
               "`ProxyMethod` target must be a non-empty ASCII identifier");
    return std::nullopt;
  }
  // The error form of `Any` was reported earlier; an `Any` of another style falls through to the
  // report below.
  if (arg.is_any() && arg.any_style() == AnyStyle::Error) return std::nullopt;
  errors.add(range, ErrorKind::InvalidAnnotation, "`ProxyMethod` target must be a string literal");
  return std::nullopt;
}

} // namespace torvane
