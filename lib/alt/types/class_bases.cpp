/*
 * Comparison and printing for the base-class and disjoint-base answers, plus one shared empty
 * answer. Both comparisons pass the caller's `TypeEqCtx` down to the nested types, so one context
 * covers the whole walk.
 */
#include "lib/alt/types/class_bases.h"

#include "types/display.h"
#include "types/internal/debug.h"

namespace torvane {

const ClassBases &recursive_class_bases() {
  // Built on first use and not deleted, so the returned reference stays valid even while other
  // statics are being destroyed.
  static const ClassBases *const placeholder = new ClassBases();
  return *placeholder;
}

bool type_eq(const ClassBases &l, const ClassBases &r, TypeEqCtx &ctx) {
  // Equal sizes let the loop index both lists; bases are compared position by position, so
  // reordering them counts as a change.
  if (l.base_types.size() != r.base_types.size()) return false;
  for (size_t i = 0; i < l.base_types.size(); ++i)
    if (!type_eq(l.base_types[i], r.base_types[i], ctx)) return false;
  // The ranges are where the module wrote its bases, read only by its own checks: an edit above
  // the class moves them, and counting that as a change would recheck every dependent.
  if (l.tuple_ancestor.has_value() != r.tuple_ancestor.has_value()) return false;
  // Presence already agrees here, so testing the left side is enough before dereferencing both.
  if (l.tuple_ancestor && !type_eq(*l.tuple_ancestor, *r.tuple_ancestor, ctx)) return false;
  return l.has_pydantic_strict_metadata == r.has_pydantic_strict_metadata;
}

std::string display_string(const ClassBases &b) {
  std::string out = "ClassBases(";
  for (size_t i = 0; i < b.base_types.size(); ++i) {
    if (i > 0) out += ", ";
    out += display_string(b.base_types[i]);
  }
  out += ')';
  return out;
}

// Unlike the display form this one also shows the ranges, the tuple ancestor and the flag; the
// tuple is wrapped as a `Type` to be printed as one.
void debug_fmt(std::string &out, const ClassBases &b) {
  DebugStruct(out, "ClassBases")
      .field("base_types", b.base_types)
      .field("base_ranges", b.base_ranges)
      .field("tuple_ancestor", b.tuple_ancestor ? std::optional<Type>(b.tuple_ancestor->to_type())
                                                : std::optional<Type>())
      .field("has_pydantic_strict_metadata", b.has_pydantic_strict_metadata)
      .finish();
}

bool type_eq(const ClassDisjointBase &l, const ClassDisjointBase &r, TypeEqCtx &ctx) {
  if (l.representative.has_value() != r.representative.has_value()) return false;
  // Two absent representatives are equal.
  return !l.representative || type_eq(*l.representative, *r.representative, ctx);
}

std::string display_string(const ClassDisjointBase &d) {
  return fmt::format("ClassDisjointBase({})",
                     d.representative ? d.representative->name().view() : "None");
}

void debug_fmt(std::string &out, const ClassDisjointBase &d) {
  DebugStruct(out, "ClassDisjointBase").field("representative", d.representative).finish();
}

} // namespace torvane
