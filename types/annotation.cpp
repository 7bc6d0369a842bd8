/*
 * Turns annotations into text and applies type-parameter substitution to the type they hold. One
 * switch supplies the qualifier names for both the debug form and the nested bracket form.
 */
#include "types/annotation.h"

#include "types/internal/debug.h"
#include "types/tparams.h"

namespace torvane {

std::string_view qualifier_name(Qualifier q) {
  switch (q) {
  case Qualifier::Required:
    return "Required";
  case Qualifier::NotRequired:
    return "NotRequired";
  case Qualifier::ReadOnly:
    return "ReadOnly";
  case Qualifier::ClassVar:
    return "ClassVar";
  case Qualifier::Final:
    return "Final";
  case Qualifier::InitVar:
    return "InitVar";
  case Qualifier::Annotated:
    return "Annotated";
  case Qualifier::TypeAlias:
    return "TypeAlias";
  }
  TORVANE_UNREACHABLE("bad qualifier");
}

std::string_view debug_name(Qualifier q) { return qualifier_name(q); }

Annotation Annotation::substitute_with(const Substitution &s) && {
  if (ty && !s.empty()) s.substitute_into_mut(*ty);
  return std::move(*this);
}

std::string Annotation::display() const {
  if (qualifiers.empty()) return ty ? fmt::format("{}", *ty) : std::string("_");
  std::string out;
  for (size_t i = 0; i < qualifiers.size(); ++i) {
    if (i) out += '[';
    out += qualifier_name(qualifiers[i]);
  }
  if (ty) out += fmt::format("[{}]", *ty);
  // Each qualifier after the first opened a bracket in the loop, while the type closed its own, so
  // n qualifiers need n - 1 closers: "ClassVar[Final" plus "[int]" plus one gives
  // ClassVar[Final[int]]. The early return keeps the size above zero here.
  out.append(qualifiers.size() - 1, ']');
  return out;
}

void debug_fmt(std::string &out, const Annotation &a) {
  DebugStruct(out, "Annotation").field("qualifiers", a.qualifiers).field("ty", a.ty).finish();
}

} // namespace torvane
