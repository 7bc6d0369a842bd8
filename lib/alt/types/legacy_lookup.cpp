/*
 * Compares and renders the two-way lookup answer by switching on its kind, so only the member
 * which that kind fills is read.
 */
#include "lib/alt/types/legacy_lookup.h"

#include "types/display.h"
#include "types/internal/debug.h"

namespace torvane {

bool type_eq(const LegacyTypeParameterLookup &l, const LegacyTypeParameterLookup &r,
             TypeEqCtx &ctx) {
  // Past this check both sides share one kind, so switching on the left one picks the right member
  // of each.
  if (l.kind() != r.kind()) return false;
  switch (l.kind()) {
  case LegacyTypeParameterLookup::Kind::Parameter:
    return type_eq(l.param(), r.param(), ctx);
  case LegacyTypeParameterLookup::Kind::NotParameter:
    return type_eq(l.ty(), r.ty(), ctx);
  }
  TORVANE_UNREACHABLE("bad kind");
}

std::string display_string(const LegacyTypeParameterLookup &l) {
  switch (l.kind()) {
  case LegacyTypeParameterLookup::Kind::Parameter:
    return l.param().name.str();
  case LegacyTypeParameterLookup::Kind::NotParameter:
    return display_string(l.ty());
  }
  TORVANE_UNREACHABLE("bad kind");
}

void debug_fmt(std::string &out, const LegacyTypeParameterLookup &l) {
  switch (l.kind()) {
  case LegacyTypeParameterLookup::Kind::Parameter:
    // Keeps the variant's name, which the display form drops: a parameter T displays as just "T".
    DebugTuple(out, "Parameter").field(l.param()).finish();
    return;
  case LegacyTypeParameterLookup::Kind::NotParameter:
    DebugTuple(out, "NotParameter").field(l.ty()).finish();
    return;
  }
}

} // namespace torvane
