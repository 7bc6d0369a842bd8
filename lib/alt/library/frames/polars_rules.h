// The column arithmetic of polars and narwhals data frames that needs no solver: the values a
// column expression evaluates to and how operators, reductions and literals combine them, how
// many columns an expression produces, and the column-list operations of the frame methods
// (joins, drops, renames, fill_null). The solver-side rules (recognising functions, dtypes and
// frames in code, the frame methods and constructors) are in lib/alt/frame_*.cpp.

#pragma once

#include "python_parser/ast.h"
#include "types/library/data_frame.h"
#include "types/lit_int.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace torvane {
class Type;
}

namespace torvane::alt {

// Column values of literals go up to the signed 128-bit range.
using PolarsInt = __int128;

using ColumnList = std::vector<std::pair<std::string, PolarsDType>>;

// The value of an integer literal, when it lies in the signed 128-bit range.
std::optional<PolarsInt> polars_int_from_lit(const LitInt &v);
// Int32 within 32 bits, Int64 within 64, else Int128.
PolarsScalarDType default_int_dtype(PolarsInt v);
// Whether an integer dtype's range holds `v`.
bool int_dtype_holds(PolarsScalarDType d, PolarsInt v);

// A polars or narwhals module function that the frame rules treat specially.
struct PolarsFunction {
  enum class Kind : uint8_t { Col, Concat, ReadCsv, Len, LitExpr, When, OtherFunction };
  Kind kind = Kind::OtherFunction;
  // ReadCsv: `scan_csv` rather than `read_csv`.
  bool lazy = false;

  // Which function a callee of that type is; none for anything but a `def` function or the
  // `col` object.
  static std::optional<PolarsFunction> from_callee(const Type &callee);
  bool is(Kind k) const { return kind == k; }
};

// The value of an evaluated column expression.
class ExprValue {
public:
  enum class Kind : uint8_t { Dtype, IntLiteral, FloatLiteral };
  static ExprValue dtype(PolarsDType d) { return ExprValue(Kind::Dtype, std::move(d), 0); }
  static ExprValue int_literal(PolarsInt v) {
    return ExprValue(Kind::IntLiteral, PolarsDType::unknown(), v);
  }
  static ExprValue float_literal() {
    return ExprValue(Kind::FloatLiteral, PolarsDType::unknown(), 0);
  }

  Kind kind() const { return kind_; }
  const PolarsDType &dtype_value() const { return dtype_; }
  PolarsInt int_value() const { return int_; }
  // An integer: an integer scalar dtype or an integer literal.
  bool is_integer() const;
  bool is_literal() const { return kind_ != Kind::Dtype; }
  // The dtype as a column of a frame of that kind.
  PolarsDType column_dtype(DataFrameKind frame) const;
  // The dtype an operation reads it as: a literal's default dtype.
  PolarsDType operand_dtype() const;
  // Whether narwhals keeps the dtype exactly (its stable dtypes and every literal).
  bool is_narwhals_stable() const;

private:
  ExprValue(Kind k, PolarsDType d, PolarsInt v) : kind_(k), dtype_(std::move(d)), int_(v) {}
  Kind kind_;
  PolarsDType dtype_;
  PolarsInt int_;
};

bool is_narwhals_stable_dtype(const PolarsDType &d);

enum class Reducer : uint8_t { Preserve, Statistic, Count, Sum, Product };
std::optional<PolarsDType> reducer_output_dtype(Reducer r, PolarsDType input);

// The expression methods evaluation understands.
struct PolarsExprMethod {
  enum class Kind : uint8_t { Reduction, Alias, Cast };
  Kind kind = Kind::Alias;
  Reducer reducer = Reducer::Preserve;
  static std::optional<PolarsExprMethod> parse(std::string_view name);
};

// `len()`: UInt32 on polars, Unknown on narwhals.
ExprValue computed_value(DataFrameKind frame);
std::optional<ExprValue> combine_binop(py::Operator op, ExprValue l, ExprValue r);
std::optional<ExprValue> arith(ExprValue l, ExprValue r);
std::optional<ExprValue> unary_value(py::UnaryOp op, ExprValue v);
std::optional<ExprValue> comparison_value(ExprValue l, ExprValue r);

// How many columns an expression produces.
enum class OutputCount : uint8_t { Single, Multiple, Undetermined };
OutputCount combine(OutputCount a, OutputCount b);

// What a `fill_null` value is, read from its type.
class FillNullValue {
public:
  enum class Kind : uint8_t { LiteralInt, OutOfRangeLiteralInt, FloatType, IntType, OtherType };
  static FillNullValue literal_int(PolarsInt v) { return FillNullValue(Kind::LiteralInt, v); }
  static FillNullValue of(Kind k) { return FillNullValue(k, 0); }
  Kind kind() const { return kind_; }
  PolarsInt value() const { return value_; }
  // Whether the value tells nothing about dtypes (the frame keeps its type).
  bool carries_no_dtype() const { return kind_ == Kind::OtherType; }

private:
  FillNullValue(Kind k, PolarsInt v) : kind_(k), value_(v) {}
  Kind kind_;
  PolarsInt value_;
};
std::pair<std::string, PolarsDType> fill_null_column(const FillNullValue &value,
                                                     std::pair<std::string, PolarsDType> column);
std::optional<PolarsDType> integer_dtype_with_literal(PolarsInt v,
                                                      std::initializer_list<PolarsScalarDType> c);

// Column-list operations of the frame methods.
const std::pair<std::string, PolarsDType> *first_duplicate_column(const ColumnList &columns);
ColumnList drop_columns(const ColumnList &columns, const std::set<std::string, std::less<>> &names);
ColumnList rename_columns(const ColumnList &columns,
                          const std::vector<std::pair<std::string, std::string>> &renames);
ColumnList join_side_columns(bool drop_keys, const std::set<std::string, std::less<>> &keys,
                             const ColumnList &columns);
bool join_keys_differ(const std::set<std::string, std::less<>> &keys, const DataFrameSchema &left,
                      const DataFrameSchema &right);

// Where one output column of a grouped aggregation comes from.
enum class ColumnKind : uint8_t { GroupKey, Aggregation };

} // namespace torvane::alt
