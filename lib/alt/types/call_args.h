// The arguments of one call as its caller holds them: `CallValue`, a known type or an
// expression still to infer (with the argument cache that replays it); `CallArg`, a positional
// argument or a `*` one; `CallKeyword`, a named argument or a `**` one; and `HintRef`, the
// contextual type of a call. Every capability that calls something builds them, so they sit
// below all of them; what matches them against parameters is lib/alt/call's `call_args.h`.

#pragma once

#include "lib/alt/types/type_or_expr.h"
#include "lib/error/collector.h"
#include "python_parser/ast.h"
#include "types/all.h"

#include <cstdint>
#include <optional>
#include <span>

namespace torvane {

class ArgumentCache;
class SolverQueries;

// The contextual type of a call: one or more alternatives (never empty).
using HintRef = std::span<const Type>;

class CallValue {
public:
  enum class Kind : uint8_t { Plain, CachedExpr };

  static CallValue plain(TypeOrExpr v) { return CallValue(Kind::Plain, v, nullptr); }
  static CallValue of_type(const Type &t, py::TextRange r) {
    return plain(TypeOrExpr::of_type(t, r));
  }
  static CallValue of_expr(const py::Expr &e) { return plain(TypeOrExpr::of_expr(e)); }
  static CallValue cached(const py::Expr &e, ArgumentCache &cache) {
    return CallValue(Kind::CachedExpr, TypeOrExpr::of_expr(e), &cache);
  }

  Kind kind() const { return kind_; }
  const TypeOrExpr &value() const { return value_; }
  // A known type, or null.
  const Type *known_type() const { return value_.ty; }
  // The expression (Plain with an expression, or CachedExpr), or null.
  const py::Expr *expr() const { return value_.expr; }
  ArgumentCache *cache() const { return cache_; }
  py::TextRange range() const { return value_.range(); }

  // The value's type: a known type as it is, an expression inferred without a hint (defined
  // with the argument matching of lib/alt/call, which owns inference through the queries).
  Type infer(SolverQueries &cx, error::ErrorCollector &arg_errors) const;

private:
  CallValue(Kind k, TypeOrExpr v, ArgumentCache *c) : kind_(k), value_(v), cache_(c) {}
  Kind kind_;
  TypeOrExpr value_;
  ArgumentCache *cache_;
};

class CallArg {
public:
  enum class Kind : uint8_t { Arg, Star };

  static CallArg arg(CallValue v) { return CallArg(Kind::Arg, v, {}); }
  static CallArg star(CallValue v, py::TextRange range) { return CallArg(Kind::Star, v, range); }
  // From a positional argument expression of a call (a `*x` becomes a Star).
  static CallArg from_expr(const py::Expr &e);

  Kind kind() const { return kind_; }
  bool is_star() const { return kind_ == Kind::Star; }
  const CallValue &value() const { return value_; }
  CallValue &value_mut() { return value_; }
  py::TextRange range() const { return kind_ == Kind::Star ? range_ : value_.range(); }

private:
  CallArg(Kind k, CallValue v, py::TextRange r) : kind_(k), value_(v), range_(r) {}
  Kind kind_;
  CallValue value_;
  py::TextRange range_;
};

struct CallKeyword {
  CallValue value;
  py::TextRange range;
  std::optional<Name> arg; // absent for `**value`
  // The keyword name's own range (the whole argument's when not known).
  std::optional<py::TextRange> name_range;

  static CallKeyword from_keyword(const py::Keyword &k);
  bool is_unpacked() const { return !arg.has_value(); }
  py::TextRange name_or_range() const { return name_range ? *name_range : range; }
};

} // namespace torvane
