// Test support for the assignability rules: a table of (got, want, expected verdict, expected
// error kind, expected message) cases run each on a fresh check, and short constructors of
// parameters and callables.

#pragma once

#include "lib/solver/testing/fake_answers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace torvane::testing {

// Runs rows of assignability questions against one SubsetFixture and compares each answer with
// what the row expects. Rows run in table order through the same fixture, so anything one row
// leaves in its solver is there for the next. The kind and message are optional: a row that leaves
// them empty pins the verdict alone. The helpers further down build the parameters and callables
// that rows put into their types.
struct SubsetCase {
  std::string name;
  Type got;
  Type want;
  bool ok;
  std::optional<SubsetError::Kind> kind = std::nullopt;
  std::optional<std::string> message = std::nullopt;
};

inline void expect_cases(SubsetFixture &f, const std::vector<SubsetCase> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SubsetResult r = f.check(c.got, c.want);
    EXPECT_EQ(r.is_ok(), c.ok) << fmt::format("{} <: {}", c.got, c.want);
    // Error details are read only on a failure, so a row that succeeds against expectation is
    // reported by the verdict check alone.
    if (r.is_err() && c.kind) {
      EXPECT_EQ(debug_name(r.error().kind()), debug_name(*c.kind));
    }
    if (r.is_err() && c.message) {
      EXPECT_EQ(r.error().to_error_msg(), c.message);
    }
  }
}

inline Param pos_opt(std::string_view name, Type t) {
  return Param::pos(Name(name), std::move(t), Required::optional());
}
inline Param pos_only(Type t) {
  return Param::pos_only(std::nullopt, std::move(t), Required::required());
}
inline Param pos_only_opt(Type t) {
  return Param::pos_only(std::nullopt, std::move(t), Required::optional());
}
// The name stays on the parameter although it cannot be passed by keyword; pos_only gives none.
inline Param named_pos_only(std::string_view name, Type t) {
  return Param::pos_only(Name(name), std::move(t), Required::required());
}
inline Param kw(std::string_view name, Type t) {
  return Param::kw_only(Name(name), std::move(t), Required::required());
}
inline Param kw_opt(std::string_view name, Type t) {
  return Param::kw_only(Name(name), std::move(t), Required::optional());
}
inline Param varargs(Type t) { return Param::varargs(Name("args"), std::move(t)); }
inline Param kwargs(Type t) { return Param::kwargs(Name("kwargs"), std::move(t)); }
inline Type callable(std::vector<Param> params, Type ret) {
  return Callable::list(std::move(params), std::move(ret)).to_type();
}
inline Type unpack(Type t) { return Type::make<TypeKind::Unpack>(std::move(t)); }

} // namespace torvane::testing
