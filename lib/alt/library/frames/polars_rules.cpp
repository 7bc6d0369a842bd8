/*
 * Derives the dtype that a polars or narwhals column expression yields, from operand values and
 * dtypes alone, and applies the frame methods' column-list operations. Operands travel as
 * ExprValue: a literal stays a literal until an operator meets it, so that its value can still be
 * tested against the other side's range. Binary operators go through combine_binop, which leaves
 * most of them to arith and then adjusts the result. An empty optional means that no dtype can be
 * derived. The functions share no mutable state, so they can be called in whatever order suits the
 * caller.
 */
#include "lib/alt/library/frames/polars_rules.h"

#include "types/callee_kind.h"
#include "types/type.h"
#include "types/type_ops.h"
#include "util/check.h"

#include <unordered_set>

namespace torvane::alt {

namespace {
using S = PolarsScalarDType;

// The bounds are built in 128 bits, so shifts by 63 and 64 places are well defined; in a 64-bit
// type they would overflow.
constexpr PolarsInt kOne = 1;
constexpr PolarsInt kI32Min = -(kOne << 31);
constexpr PolarsInt kI32Max = (kOne << 31) - 1;
constexpr PolarsInt kI64Min = -(kOne << 63);
constexpr PolarsInt kI64Max = (kOne << 63) - 1;
constexpr PolarsInt kU64Max = (kOne << 64) - 1;
} // namespace

std::optional<PolarsInt> polars_int_from_lit(const LitInt &v) {
  if (std::optional<int64_t> small = v.as_i64()) return static_cast<PolarsInt>(*small);
  // Written in decimal and read back, within the signed 128-bit range.
  std::string text = v.to_string();
  // The sign must be known before the digits are read, because the negative range reaches one
  // further: a magnitude of 2^127 is accepted after a minus sign and refused without one.
  bool negative = !text.empty() && text[0] == '-';
  using U = unsigned __int128;
  const U limit = negative ? (U(1) << 127) : (U(1) << 127) - 1;
  U acc = 0;
  size_t i = negative ? 1 : 0;
  // Empty text and a lone minus sign both end here, so neither is read as zero.
  if (i == text.size()) return std::nullopt;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    U digit = static_cast<U>(c - '0');
    // Tests for overflow before multiplying. With a limit of 127 and acc at 12, digit 7 passes
    // since (127 - 7) / 10 is 12, while digit 8 fails since (127 - 8) / 10 is 11.
    if (acc > (limit - digit) / 10) return std::nullopt;
    acc = acc * 10 + digit;
  }
  if (negative) {
    // The magnitude 2^127 has no positive signed counterpart, so it is lowered by one, negated,
    // and then lowered by one again to land on the minimum.
    if (acc == (U(1) << 127)) return -static_cast<PolarsInt>(acc - 1) - 1;
    return -static_cast<PolarsInt>(acc);
  }
  return static_cast<PolarsInt>(acc);
}

// The choice never falls on an unsigned dtype: 2147483648 gives Int64, and 2^63 gives Int128
// rather than UInt64.
PolarsScalarDType default_int_dtype(PolarsInt v) {
  if (v >= kI32Min && v <= kI32Max) return S::Int32;
  if (v >= kI64Min && v <= kI64Max) return S::Int64;
  return S::Int128;
}

bool int_dtype_holds(PolarsScalarDType d, PolarsInt v) {
  switch (d) {
  case S::Int8:
    return v >= -128 && v <= 127;
  case S::Int16:
    return v >= -32768 && v <= 32767;
  case S::Int32:
    return v >= kI32Min && v <= kI32Max;
  case S::Int64:
    return v >= kI64Min && v <= kI64Max;
  // PolarsInt is itself a signed 128-bit integer, so no value can fall outside Int128, and UInt128
  // needs only the sign test.
  case S::Int128:
    return true;
  case S::UInt8:
    return v >= 0 && v <= 255;
  case S::UInt16:
    return v >= 0 && v <= 65535;
  case S::UInt32:
    return v >= 0 && v <= (kOne << 32) - 1;
  case S::UInt64:
    return v >= 0 && v <= kU64Max;
  case S::UInt128:
    return v >= 0;
  // Dtypes that are not integers hold no integer literal here, floats included; callers that
  // accept a float column test for it first.
  default:
    return false;
  }
}

std::optional<PolarsFunction> PolarsFunction::from_callee(const Type &callee) {
  using K = PolarsFunction::Kind;
  // The `col` object is an instance of a class and not a `def` function, so it has to be matched
  // before the callee-kind test below, which lets only functions through.
  if (const ClassType *ct = callee.get_if<TypeKind::ClassType>();
      ct != nullptr && ct->has_known_class(KnownClass::PolarsFunctionsCol_Col)) {
    return PolarsFunction{K::Col, false};
  }
  std::optional<CalleeKind> ck = callee_kind(callee);
  if (!ck || ck->kind() != CalleeKind::Kind::Function ||
      ck->function_kind().kind() != FunctionKind::Kind::Def) {
    return std::nullopt;
  }
  std::string_view module = ck->function_kind().module_name().as_str();
  Name name_holder = ck->function_kind().function_name();
  std::string_view name = name_holder.view();
  auto fn = [](K k, bool lazy = false) { return PolarsFunction{k, lazy}; };
  // A name counts only together with its defining module, and the spelling differs between
  // modules: `len_` here, `len` in the stable namespaces. A user's own function called `col`
  // therefore ends as OtherFunction.
  if (module == "narwhals.functions") {
    if (name == "col") return fn(K::Col);
    if (name == "lit") return fn(K::LitExpr);
    if (name == "len_") return fn(K::Len);
    if (name == "when") return fn(K::When);
    if (name == "concat") return fn(K::Concat);
  } else if (module == "narwhals.stable.v1" || module == "narwhals.stable.v2") {
    if (name == "col") return fn(K::Col);
    if (name == "len") return fn(K::Len);
    if (name == "lit") return fn(K::LitExpr);
    if (name == "when") return fn(K::When);
    if (name == "concat") return fn(K::Concat);
  } else if (module == "polars.functions.col" && name == "col") {
    return fn(K::Col);
  } else if (module == "polars.functions.len" && name == "len") {
    return fn(K::Len);
  } else if (module == "polars.functions.lit" && name == "lit") {
    return fn(K::LitExpr);
  } else if (module == "polars.functions.whenthen" && name == "when") {
    return fn(K::When);
  } else if (module == "polars.functions.eager" && name == "concat") {
    return fn(K::Concat);
  } else if (module == "polars.io.csv.functions") {
    if (name == "read_csv") return fn(K::ReadCsv, false);
    if (name == "scan_csv") return fn(K::ReadCsv, true);
  }
  // A `def` function without special treatment still gives a value, which lets callers tell it
  // from a callee that is no such function at all.
  return fn(K::OtherFunction);
}

bool ExprValue::is_integer() const {
  return kind_ == Kind::IntLiteral || (kind_ == Kind::Dtype && dtype_.is_integer());
}

PolarsDType ExprValue::column_dtype(DataFrameKind frame) const {
  // Narwhals leaves the width of a small integer literal column to its backend.
  if (kind_ == Kind::IntLiteral && frame == DataFrameKind::Narwhals && int_ >= kI32Min &&
      int_ <= kI32Max) {
    // The literal 5 becomes Unknown on a narwhals frame and Int32 on a polars one, while
    // 3000000000 lies outside 32 bits and becomes Int64 on both.
    return PolarsDType::unknown();
  }
  return operand_dtype();
}

PolarsDType ExprValue::operand_dtype() const {
  switch (kind_) {
  case Kind::Dtype:
    return dtype_;
  case Kind::FloatLiteral:
    return PolarsDType::scalar(S::Float64);
  case Kind::IntLiteral:
    return PolarsDType::scalar(default_int_dtype(int_));
  }
  TORVANE_UNREACHABLE("bad expression value");
}

bool is_narwhals_stable_dtype(const PolarsDType &d) {
  switch (d.kind()) {
  case PolarsDType::Kind::Scalar: {
    S s = d.scalar_kind();
    // Relies on the declaration order of PolarsScalarDType: String and each enumerator after it
    // count as stable. Adding or moving an enumerator changes this answer without any compile
    // error.
    return s == S::Int64 || s == S::Float64 || s == S::Boolean ||
           static_cast<unsigned>(s) >= static_cast<unsigned>(S::String);
  }
  case PolarsDType::Kind::List:
  case PolarsDType::Kind::Array:
  case PolarsDType::Kind::Struct:
    return true;
  case PolarsDType::Kind::Unknown:
    return false;
  }
  return false;
}

bool ExprValue::is_narwhals_stable() const {
  return is_literal() || is_narwhals_stable_dtype(dtype_);
}

std::optional<PolarsDType> reducer_output_dtype(Reducer r, PolarsDType input) {
  auto scalar = [](S s) { return std::optional<PolarsDType>(PolarsDType::scalar(s)); };
  // Preserve and Count are settled before the scalar test because they work for inputs of every
  // kind: `first` on a list column keeps the list dtype, and `count` gives UInt32 even for
  // Unknown.
  if (r == Reducer::Preserve) return input;
  if (r == Reducer::Count) return scalar(S::UInt32);
  if (input.kind() != PolarsDType::Kind::Scalar) return std::nullopt;
  S s = input.scalar_kind();
  switch (r) {
  case Reducer::Statistic:
    if (s == S::Float32) return scalar(S::Float32);
    if (s == S::Boolean || is_integer_dtype(s) || s == S::Float64) return scalar(S::Float64);
    return std::nullopt;
  case Reducer::Sum:
    switch (s) {
    case S::Int32:
    case S::Int64:
    case S::UInt32:
    case S::UInt64:
    case S::Float32:
    case S::Float64:
      return input;
    case S::Int8:
    case S::Int16:
    case S::UInt8:
    case S::UInt16:
      // Narrow integers are widened, so the sum of an Int8 column is Int64, while Int32 and UInt32
      // keep their dtype. This differs from Product below, which also widens the 32-bit integers
      // to Int64.
      return scalar(S::Int64);
    case S::Boolean:
      return scalar(S::UInt32);
    // Int128 and UInt128 fall here along with non-numeric scalars, so their sum has no derived
    // dtype.
    default:
      return std::nullopt;
    }
  case Reducer::Product:
    switch (s) {
    case S::Boolean:
    case S::Int8:
    case S::Int16:
    case S::Int32:
    case S::Int64:
    case S::UInt8:
    case S::UInt16:
    case S::UInt32:
      return scalar(S::Int64);
    case S::UInt64:
    case S::Float32:
    case S::Float64:
      return input;
    default:
      return std::nullopt;
    }
  default:
    return std::nullopt;
  }
}

std::optional<PolarsExprMethod> PolarsExprMethod::parse(std::string_view name) {
  using K = PolarsExprMethod::Kind;
  auto reduction = [](Reducer r) { return PolarsExprMethod{K::Reduction, r}; };
  if (name == "min" || name == "max" || name == "first" || name == "last") {
    return reduction(Reducer::Preserve);
  }
  if (name == "mean" || name == "median" || name == "std" || name == "var") {
    return reduction(Reducer::Statistic);
  }
  if (name == "count" || name == "n_unique") return reduction(Reducer::Count);
  if (name == "sum") return reduction(Reducer::Sum);
  if (name == "product") return reduction(Reducer::Product);
  // Alias and Cast do not reduce; the reducer given with them merely fills the field with its
  // default.
  if (name == "alias") return PolarsExprMethod{K::Alias, Reducer::Preserve};
  if (name == "cast") return PolarsExprMethod{K::Cast, Reducer::Preserve};
  return std::nullopt;
}

ExprValue computed_value(DataFrameKind frame) {
  switch (frame) {
  case DataFrameKind::Polars:
    return ExprValue::dtype(PolarsDType::scalar(S::UInt32));
  case DataFrameKind::Narwhals:
    return ExprValue::dtype(PolarsDType::unknown());
  case DataFrameKind::Pandas:
    // Passing Pandas breaks the precondition and runs into the unreachable check; callers must
    // rule that kind out first.
    break;
  }
  TORVANE_UNREACHABLE("Polars expressions are only evaluated on Polars-API frames");
}

namespace {
// A column dtype with a literal on the other side: the column's dtype when the literal fits.
std::optional<ExprValue> column_with_literal(const PolarsDType &c, const ExprValue &lit) {
  if (c.kind() != PolarsDType::Kind::Scalar) return std::nullopt;
  S s = c.scalar_kind();
  // A float literal carries no value, so there is no range to test: a Float32 column stays
  // Float32, and an integer column becomes Float64.
  if (lit.kind() == ExprValue::Kind::FloatLiteral) {
    if (s == S::Float32) return ExprValue::dtype(c);
    if (s == S::Float64 || is_integer_dtype(s)) {
      return ExprValue::dtype(PolarsDType::scalar(S::Float64));
    }
    return std::nullopt;
  }
  if (s == S::Float32 || s == S::Float64) return ExprValue::dtype(c);
  // The literal adapts to the column and not the reverse: an Int8 column with 100 stays Int8, but
  // with 300 it gives no result instead of a wider dtype.
  if (is_integer_dtype(s) && int_dtype_holds(s, lit.int_value())) return ExprValue::dtype(c);
  return std::nullopt;
}
} // namespace

std::optional<ExprValue> arith(ExprValue l, ExprValue r) {
  using K = ExprValue::Kind;
  if (l.kind() == K::Dtype && r.kind() == K::Dtype) {
    if (!l.dtype_value().is_numeric() || !r.dtype_value().is_numeric()) return std::nullopt;
    if (auto s = PolarsDType::supertype(l.dtype_value(), r.dtype_value())) {
      return ExprValue::dtype(std::move(*s));
    }
    return std::nullopt;
  }
  if (l.kind() == K::Dtype) return column_with_literal(l.dtype_value(), r);
  // The operands are swapped because the result dtype does not depend on their order: `5 - column`
  // and `column - 5` get the same answer.
  if (r.kind() == K::Dtype) return column_with_literal(r.dtype_value(), l);
  if (l.kind() == K::IntLiteral && r.kind() == K::IntLiteral) {
    // Two integer literals are not folded into a new literal. `1 + 2` becomes an Int32 dtype, so
    // later operators treat it as a column and no longer test its value against a range.
    if (auto s =
            scalar_supertype(default_int_dtype(l.int_value()), default_int_dtype(r.int_value()))) {
      return ExprValue::dtype(PolarsDType::scalar(*s));
    }
    return std::nullopt;
  }
  // Only literals are left at this point and at least one is a float, since the pair of integers
  // has returned above.
  return ExprValue::dtype(PolarsDType::scalar(S::Float64));
}

std::optional<ExprValue> combine_binop(py::Operator op, ExprValue l, ExprValue r) {
  using O = py::Operator;
  switch (op) {
  case O::MatMult:
  case O::LShift:
  case O::RShift:
    return std::nullopt;
  case O::Add:
  case O::Sub:
  case O::Mult:
  case O::Mod:
  case O::FloorDiv:
    return arith(std::move(l), std::move(r));
  case O::Div: {
    std::optional<ExprValue> v = arith(std::move(l), std::move(r));
    // True division of integers gives Float64, so `1 / 2` turns from Int32 into Float64. Float32
    // is not an integer dtype and passes through unchanged.
    if (v && v->kind() == ExprValue::Kind::Dtype && v->dtype_value().is_integer()) {
      return ExprValue::dtype(PolarsDType::scalar(S::Float64));
    }
    return v;
  }
  case O::Pow: {
    auto numeric = [](const ExprValue &v) {
      return v.is_literal() || v.dtype_value().is_numeric();
    };
    if (!numeric(l) || !numeric(r)) return std::nullopt;
    PolarsDType ld = l.operand_dtype();
    PolarsDType rd = r.operand_dtype();
    // The result follows the base, except that an integer base takes the dtype of a float
    // exponent. Int32 to the power of a Float32 column gives Float32, whereas Float32 to the power
    // of Float64 stays Float32. Literals take part with their default dtypes.
    bool right_float = rd.is_scalar(S::Float32) || rd.is_scalar(S::Float64);
    if (ld.is_integer() && right_float) return ExprValue::dtype(std::move(rd));
    return ExprValue::dtype(std::move(ld));
  }
  case O::BitOr:
  case O::BitXor:
  case O::BitAnd: {
    auto is_bool = [](const ExprValue &v) {
      return v.kind() == ExprValue::Kind::Dtype && v.dtype_value().is_scalar(S::Boolean);
    };
    if (is_bool(l) && is_bool(r)) return ExprValue::dtype(PolarsDType::scalar(S::Boolean));
    // A Boolean paired with an integer matches neither test and gives nothing. Integer literals
    // are allowed, and arith then requires them to fit the column's dtype.
    if (l.is_integer() && r.is_integer()) return arith(std::move(l), std::move(r));
    return std::nullopt;
  }
  }
  return std::nullopt;
}

std::optional<ExprValue> unary_value(py::UnaryOp op, ExprValue v) {
  using U = py::UnaryOp;
  using K = ExprValue::Kind;
  switch (op) {
  case U::Not:
    return std::nullopt;
  case U::Invert:
    if (v.kind() == K::Dtype &&
        (v.dtype_value().is_scalar(S::Boolean) || v.dtype_value().is_integer())) {
      return v;
    }
    if (v.kind() == K::IntLiteral) {
      // The inverted value is not computed, so the result is a plain dtype: `~5` is Int32 and no
      // longer a literal.
      return ExprValue::dtype(PolarsDType::scalar(default_int_dtype(v.int_value())));
    }
    return std::nullopt;
  case U::UAdd:
  case U::USub: {
    if (v.kind() == K::IntLiteral) {
      if (op == U::UAdd) return v;
      // This is -2^127, put together in steps that each stay within the signed range. Negating
      // that value would overflow, so it is refused before the negation.
      constexpr PolarsInt kMin = -(((kOne << 126) - 1) * 2) - 2;
      if (v.int_value() == kMin) return std::nullopt;
      // Stays a literal so that the sign counts in a later range test: -5 fits an Int8 column but
      // not a UInt8 one.
      return ExprValue::int_literal(-v.int_value());
    }
    if (v.kind() == K::FloatLiteral) return v;
    const PolarsDType &d = v.dtype_value();
    // Both signs share this test, so an unsigned integer column gives no result for either.
    if (d.kind() == PolarsDType::Kind::Scalar &&
        (is_signed_integer_dtype(d.scalar_kind()) || d.is_scalar(S::Float32) ||
         d.is_scalar(S::Float64))) {
      return v;
    }
    return std::nullopt;
  }
  }
  return std::nullopt;
}

std::optional<ExprValue> comparison_value(ExprValue l, ExprValue r) {
  auto numeric = [](const ExprValue &v) { return v.is_literal() || v.dtype_value().is_numeric(); };
  // Numeric operands need neither a common supertype nor a fitting literal: comparing a UInt8
  // column with 300 is still Boolean. Other dtypes must be equal, so String against String passes
  // and String against Int32 does not.
  if (numeric(l) && numeric(r)) return ExprValue::dtype(PolarsDType::scalar(S::Boolean));
  if (l.kind() == ExprValue::Kind::Dtype && r.kind() == ExprValue::Kind::Dtype &&
      l.dtype_value() == r.dtype_value()) {
    return ExprValue::dtype(PolarsDType::scalar(S::Boolean));
  }
  return std::nullopt;
}

OutputCount combine(OutputCount a, OutputCount b) {
  // Multiple wins even over Undetermined, since one operand with several columns settles the
  // answer. Single needs both sides to be certain.
  if (a == OutputCount::Multiple || b == OutputCount::Multiple) return OutputCount::Multiple;
  if (a == OutputCount::Single && b == OutputCount::Single) return OutputCount::Single;
  return OutputCount::Undetermined;
}

std::optional<PolarsDType> integer_dtype_with_literal(PolarsInt v,
                                                      std::initializer_list<PolarsScalarDType> c) {
  // The first match wins, so the candidates must be listed from narrowest to widest. With Int8,
  // Int16, Int32 the value 200 gives Int16.
  for (S s : c) {
    if (int_dtype_holds(s, v)) return PolarsDType::scalar(s);
  }
  return std::nullopt;
}

std::pair<std::string, PolarsDType> fill_null_column(const FillNullValue &value,
                                                     std::pair<std::string, PolarsDType> column) {
  using K = FillNullValue::Kind;
  // This reference looks into `column` itself, so it changes as soon as column.second is assigned;
  // read whatever is needed from it before that.
  const PolarsDType &d = column.second;
  if (!d.is_integer()) return column;
  switch (value.kind()) {
  case K::FloatType:
    column.second = PolarsDType::scalar(S::Float64);
    return column;
  case K::IntType:
    // The value behind a plain integer type is not known, so whether it fits the column cannot be
    // decided and the dtype becomes Unknown.
    column.second = PolarsDType::unknown();
    return column;
  case K::OutOfRangeLiteralInt:
  case K::OtherType:
    return column;
  case K::LiteralInt:
    break;
  }
  PolarsInt v = value.value();
  S ds = d.scalar_kind();
  // Besides literals that fit, this keeps the 128-bit columns and literals outside the
  // Int64-to-UInt64 span as they are. The checks further down depend on that span being enforced
  // here.
  if (int_dtype_holds(ds, v) || ds == S::Int128 || ds == S::UInt128 || v < kI64Min || v > kU64Max) {
    return column;
  }
  if (v < 0 && ds == S::UInt64) {
    column.second = PolarsDType::scalar(S::Int64);
    return column;
  }
  std::optional<PolarsDType> lit;
  if (v < 0) {
    lit = integer_dtype_with_literal(v, {S::Int8, S::Int16, S::Int32, S::Int64});
    TORVANE_CHECK(lit.has_value(), "negative literal within i64 bounds must fit Int64");
  } else if (is_unsigned_integer_dtype(ds)) {
    lit = integer_dtype_with_literal(v, {S::UInt8, S::UInt16, S::UInt32, S::UInt64});
    TORVANE_CHECK(lit.has_value(), "nonnegative literal within u64 bounds must fit UInt64");
  } else {
    // A nonnegative literal on a signed column prefers signed dtypes: 200 on an Int8 column reads
    // as Int16. UInt64 comes last and is reached only from 2^63 upwards.
    lit = integer_dtype_with_literal(v, {S::Int8, S::Int16, S::Int32, S::Int64, S::UInt64});
  }
  std::optional<PolarsDType> sup =
      lit ? PolarsDType::supertype(d, std::move(*lit)) : std::optional<PolarsDType>();
  column.second = sup ? std::move(*sup) : PolarsDType::unknown();
  return column;
}

const std::pair<std::string, PolarsDType> *first_duplicate_column(const ColumnList &columns) {
  std::unordered_set<std::string_view> seen;
  for (const auto &c : columns) {
    // Returns the repeat and not the first occurrence: for a, b, a it is the third entry. The
    // pointer refers into `columns` and is valid only while that list lives unmodified.
    if (!seen.insert(c.first).second) return &c;
  }
  return nullptr;
}

ColumnList drop_columns(const ColumnList &columns,
                        const std::set<std::string, std::less<>> &names) {
  ColumnList out;
  for (const auto &c : columns) {
    // The remaining columns keep their order, a repeated name loses all its entries, and names
    // that match no column are ignored.
    if (!names.contains(c.first)) out.push_back(c);
  }
  return out;
}

ColumnList rename_columns(const ColumnList &columns,
                          const std::vector<std::pair<std::string, std::string>> &renames) {
  ColumnList out = columns;
  for (auto &c : out) {
    for (const auto &[from, to] : renames) {
      if (c.first == from) {
        c.first = to;
        // Stopping at the first match applies at most one rename to a column. With a to b and b to
        // a the two names swap; without the break, a would become b and then a again. Clashing
        // results are not detected here.
        break;
      }
    }
  }
  return out;
}

ColumnList join_side_columns(bool drop_keys, const std::set<std::string, std::less<>> &keys,
                             const ColumnList &columns) {
  if (!drop_keys) return columns;
  return drop_columns(columns, keys);
}

bool join_keys_differ(const std::set<std::string, std::less<>> &keys, const DataFrameSchema &left,
                      const DataFrameSchema &right) {
  for (const std::string &k : keys) {
    const PolarsDType *l = left.column(k);
    const PolarsDType *r = right.column(k);
    // A key missing on both sides is no difference and is skipped. Missing on one side, or present
    // with unequal dtypes such as Int32 and Int64, counts as one.
    if (l == nullptr && r == nullptr) continue;
    if (l == nullptr || r == nullptr || !(*l == *r)) return true;
  }
  return false;
}

} // namespace torvane::alt
