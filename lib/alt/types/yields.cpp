#include "lib/alt/types/yields.h"

#include "types/display.h"
#include "types/internal/debug.h"

namespace torvane {

bool type_eq(const YieldResult &l, const YieldResult &r, TypeEqCtx &ctx) {
  return type_eq(l.yield_ty, r.yield_ty, ctx) && type_eq(l.send_ty, r.send_ty, ctx);
}

bool type_eq(const YieldFromResult &l, const YieldFromResult &r, TypeEqCtx &ctx) {
  return type_eq(l.yield_ty, r.yield_ty, ctx) && type_eq(l.send_ty, r.send_ty, ctx) &&
         type_eq(l.return_ty, r.return_ty, ctx);
}

std::string display_string(const YieldResult &y) {
  return fmt::format("yield: {}, send: {}", display_string(y.yield_ty), display_string(y.send_ty));
}

std::string display_string(const YieldFromResult &y) {
  return fmt::format("yield: {}, send: {}, return: {}", display_string(y.yield_ty),
                     display_string(y.send_ty), display_string(y.return_ty));
}

void debug_fmt(std::string &out, const YieldResult &y) {
  DebugStruct(out, "YieldResult")
      .field("yield_ty", y.yield_ty)
      .field("send_ty", y.send_ty)
      .finish();
}

void debug_fmt(std::string &out, const YieldFromResult &y) {
  DebugStruct(out, "YieldFromResult")
      .field("yield_ty", y.yield_ty)
      .field("send_ty", y.send_ty)
      .field("return_ty", y.return_ty)
      .finish();
}

} // namespace torvane
