// The answers of `KeyYield` and `KeyYieldFrom`: what a `yield` expression yields and
// evaluates to, and what a `yield from` delegation yields, accepts and returns.

#pragma once

#include "types/all.h"
#include "types/identity.h"

#include <string>

namespace torvane {

struct YieldResult {
  Type yield_ty;
  // The value sent into the generator: what the expression evaluates to.
  Type send_ty;
  friend bool operator==(const YieldResult &, const YieldResult &) = default;
};

struct YieldFromResult {
  Type yield_ty;
  Type send_ty;
  // The delegate's return value: what the expression evaluates to.
  Type return_ty;
  friend bool operator==(const YieldFromResult &, const YieldFromResult &) = default;
};

bool type_eq(const YieldResult &l, const YieldResult &r, TypeEqCtx &ctx);
bool type_eq(const YieldFromResult &l, const YieldFromResult &r, TypeEqCtx &ctx);
// "yield: {}, send: {}".
std::string display_string(const YieldResult &y);
// "yield: {}, send: {}, return: {}".
std::string display_string(const YieldFromResult &y);
void debug_fmt(std::string &out, const YieldResult &y);
void debug_fmt(std::string &out, const YieldFromResult &y);

} // namespace torvane
