// Column expressions of polars and narwhals frames: the recognisers of literals, dtypes,
// module functions and expression objects; the evaluation of an expression against a frame's
// schema; how many columns an expression produces and under which name; and the projection of
// `select`/`with_columns` arguments onto output columns.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/library/frames/frames.h"
#include "lib/alt/library/frames/polars_rules.h"
#include "lib/alt/solve/solve_helpers.h"
#include "python_parser/ast_ops.h"

#include <fmt/format.h>

#include <unordered_set>

namespace torvane::alt {

namespace {
using S = PolarsScalarDType;

// Accepts the root module itself or a submodule below it. With root "polars" (6 characters),
// "polars.datatypes" passes because index 6 holds a dot, while "polars_extra" fails there. The
// size test comes first so that the index is in range.
bool module_in(std::string_view module, std::string_view root) {
  return module == root ||
         (module.size() > root.size() && module.starts_with(root) && module[root.size()] == '.');
}

// The match is exact and case-sensitive. Container names such as List, Struct and Array are not in
// the table, so they give nullopt here and need polars_dtype_from_expr, which also reads their
// arguments.
std::optional<PolarsScalarDType> scalar_dtype_named(std::string_view name) {
  static constexpr std::pair<std::string_view, S> kNames[] = {
      {"Boolean", S::Boolean}, {"Int8", S::Int8},         {"Int16", S::Int16},
      {"Int32", S::Int32},     {"Int64", S::Int64},       {"Int128", S::Int128},
      {"UInt8", S::UInt8},     {"UInt16", S::UInt16},     {"UInt32", S::UInt32},
      {"UInt64", S::UInt64},   {"UInt128", S::UInt128},   {"Float32", S::Float32},
      {"Float64", S::Float64}, {"String", S::String},     {"Binary", S::Binary},
      {"Date", S::Date},       {"Datetime", S::Datetime}, {"Duration", S::Duration},
      {"Time", S::Time},       {"Object", S::Object},
  };
  for (const auto &[n, s] : kNames) {
    if (n == name) return s;
  }
  return std::nullopt;
}

// The result points into what the given type holds, so temporaries are refused at compile time.
// Callers keep the type in a local for as long as they use the pointer.
const Literal *literal_of(Type &&) = delete;
const Literal *literal_of(const Type &t) { return t.get_if<TypeKind::Literal>(); }

// The class a class object or an instance type is of.
const QName *class_qname(Type &&) = delete;
// A dtype may be written as a class (`pl.Int64`) or as an instance (`pl.Int64()`). Both forms lead
// to the same qualified name here; a type of another kind gives null.
const QName *class_qname(const Type &t) {
  if (const ClassDef *cd = t.get_if<TypeKind::ClassDef>()) return &cd->qname;
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) return &ct->cls().qname();
  return nullptr;
}

// `...` is no literal value of a data frame.
bool is_literal_value(const py::Expr &e) {
  return py::is_literal_expr(e) && !e.is<py::ExprEllipsisLiteral>();
}
} // namespace

// --- Recognisers ---------------------------------------------------------------------------

Type polars_quiet_type(AnswersSolver &s, const py::Expr &e) {
  // Errors are dropped because the recognisers infer the same expression again and again.
  // polars_projection infers its arguments once more at the end with the real collector, which is
  // where they are reported.
  error::ErrorCollector discard(s.module(), error::ErrorStyle::Never);
  return expr_infer(s, e, discard);
}

// Tests the inferred type, not the syntax, so a variable whose type is a string literal counts as
// well as a quoted string. A plain `str` gives nullopt because its value is not known.
std::optional<std::string> polars_string_literal(AnswersSolver &s, const py::Expr &e) {
  Type t = polars_quiet_type(s, e);
  if (const Literal *l = literal_of(t); l != nullptr && l->value.is_str()) {
    return std::string(l->value.as_str());
  }
  return std::nullopt;
}

// Nullopt means that the value is not known to be a boolean literal, which callers must keep apart
// from a known `False`.
std::optional<bool> polars_bool_literal(AnswersSolver &s, const py::Expr &e) {
  Type t = polars_quiet_type(s, e);
  if (const Literal *l = literal_of(t); l != nullptr && l->value.is_bool()) {
    return l->value.as_bool();
  }
  return std::nullopt;
}

std::optional<int64_t> polars_int_literal(AnswersSolver &s, const py::Expr &e) {
  Type t = polars_quiet_type(s, e);
  if (const Literal *l = literal_of(t); l != nullptr && l->value.is_int()) {
    return l->value.as_int().as_i64();
  }
  return std::nullopt;
}

// A literal decides at once by its value, so an integer literal returns false without reaching the
// class test. A union that contains `str` is none of the three accepted kinds and is no string
// here.
bool is_string_type(const Type &t) {
  if (t.is(TypeKind::LiteralString)) return true;
  if (const Literal *l = literal_of(t)) return l->value.is_str();
  if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
    return ct->has_known_class(KnownClass::Builtins_str);
  }
  return false;
}

bool is_string_typed(AnswersSolver &s, const py::Expr &e) {
  return is_string_type(polars_quiet_type(s, e));
}

// Both the module and the class name have to fit, so a user's own class called `Int64` is not
// taken for a dtype. A bare container class passes the module test but is missing from the name
// table and gives nullopt.
std::optional<PolarsDType> polars_dtype_from_type(const Type &t) {
  const QName *q = class_qname(t);
  if (q == nullptr) return std::nullopt;
  std::string_view module = q->module_name().as_str();
  if (!module_in(module, "polars") && !module_in(module, "narwhals")) return std::nullopt;
  if (std::optional<S> s = scalar_dtype_named(q->id().id.view())) return PolarsDType::scalar(*s);
  return std::nullopt;
}

namespace {
// The argument at `position` or keyword `keyword` (both: invalid); at most `max_positional`
// positional arguments and only the allowed keywords.
struct ExtractedArg {
  bool valid = true;
  // Null while `valid` is true means that the argument was not passed, so callers test both
  // fields. The pointer refers to a node of the syntax tree and owns nothing.
  const py::Expr *expr = nullptr;
};
bool arguments_are_valid(const py::Arguments &args, size_t max_positional,
                         std::initializer_list<std::string_view> allowed) {
  if (args.args.size() > max_positional) return false;
  for (const py::Keyword &k : args.keywords) {
    // An entry without a name is a `**mapping`. What it passes cannot be seen from the call, so
    // the whole call is refused.
    if (!k.arg) return false;
    bool ok = false;
    for (std::string_view a : allowed) ok = ok || k.arg->view() == a;
    if (!ok) return false;
  }
  return true;
}
ExtractedArg extract_argument(const py::Arguments &args, size_t position,
                              std::string_view keyword) {
  // The countdown compares before it decrements, so an empty keyword list ends the loop without
  // wrapping the unsigned index.
  for (size_t i = args.keywords.size(); i-- > 0;) {
    const py::Keyword &k = args.keywords[i];
    if (k.arg && k.arg->view() == keyword) {
      // The keyword is valid only if the positional arguments stop before its slot. In
      // `Array(Int64, shape=3)` there is one positional argument and `shape` has position 1, so 1
      // <= 1 holds; with `inner=` (position 0) 1 <= 0 fails and the slot is filled twice.
      return ExtractedArg{args.args.size() <= position, &k.value};
    }
  }
  if (position < args.args.size()) return ExtractedArg{true, &args.args[position]};
  return ExtractedArg{true, nullptr};
}
} // namespace

// Container dtypes are read from the call's syntax, since polars_dtype_from_type looks only at the
// class name and would lose the inner dtypes. Inner dtypes go through this same function, so
// containers can nest to any depth.
std::optional<PolarsDType> polars_dtype_from_expr(AnswersSolver &s, const py::Expr &e) {
  if (const auto *call = e.dyn<py::ExprCall>()) {
    Type callee = polars_quiet_type(s, call->func);
    const ClassDef *cd = callee.get_if<TypeKind::ClassDef>();
    std::string_view module = cd != nullptr ? cd->qname.module_name().as_str() : "";
    // Containers are read for polars classes only. A call of a narwhals class takes the type path
    // at the end, which yields scalar dtypes.
    if (cd != nullptr && module_in(module, "polars")) {
      std::string_view name = cd->qname.id().id.view();
      const py::Arguments &args = call->arguments;
      std::optional<PolarsDType> special = [&]() -> std::optional<PolarsDType> {
        if (name == "List") {
          if (!arguments_are_valid(args, 1, {"inner"})) return std::nullopt;
          ExtractedArg inner = extract_argument(args, 0, "inner");
          if (!inner.valid || inner.expr == nullptr) return std::nullopt;
          std::optional<PolarsDType> d = polars_dtype_from_expr(s, *inner.expr);
          if (!d) return std::nullopt;
          return PolarsDType::list(std::move(*d));
        }
        if (name == "Struct") {
          if (!arguments_are_valid(args, 1, {"fields"})) return std::nullopt;
          ExtractedArg fields = extract_argument(args, 0, "fields");
          if (!fields.valid || fields.expr == nullptr) return std::nullopt;
          // Only a dict display shows its field names and dtypes directly; fields passed as a list
          // or through a variable give nullopt.
          const auto *dict = fields.expr->dyn<py::ExprDict>();
          if (dict == nullptr) return std::nullopt;
          ColumnList out;
          for (const py::DictItem &item : dict->items) {
            // An item without a key is a `**other` spread, whose fields are not visible here.
            if (!item.key) return std::nullopt;
            std::optional<std::string> n = polars_string_literal(s, item.key);
            if (!n) return std::nullopt;
            // Field names must be unique within a struct. The fields stay in source order, because
            // the list is filled as the dict is read.
            for (const auto &f : out) {
              if (f.first == *n) return std::nullopt;
            }
            std::optional<PolarsDType> d = polars_dtype_from_expr(s, item.value);
            if (!d) return std::nullopt;
            out.emplace_back(std::move(*n), std::move(*d));
          }
          return PolarsDType::struct_(std::move(out));
        }
        if (name == "Array") {
          if (!arguments_are_valid(args, 2, {"inner", "shape"})) return std::nullopt;
          ExtractedArg inner = extract_argument(args, 0, "inner");
          ExtractedArg shape = extract_argument(args, 1, "shape");
          if (!inner.valid || !shape.valid || inner.expr == nullptr || shape.expr == nullptr) {
            return std::nullopt;
          }
          std::vector<size_t> dims;
          auto read_dim = [&](const py::Expr &d) {
            std::optional<int64_t> v = polars_int_literal(s, d);
            // A negative size is refused before the cast, which would otherwise turn it into a
            // huge unsigned number.
            if (!v || *v < 0) return false;
            dims.push_back(static_cast<size_t>(*v));
            return true;
          };
          // The shape is one integer or a tuple of them: `shape=4` gives {4} and `shape=(2, 3)`
          // gives {2, 3}. A single unreadable dimension makes the whole dtype unknown.
          if (const auto *tuple = shape.expr->dyn<py::ExprTuple>()) {
            for (const py::Expr &d : tuple->elts) {
              if (!read_dim(d)) return std::nullopt;
            }
          } else if (!read_dim(*shape.expr)) {
            return std::nullopt;
          }
          // Reached with no dimensions when the shape is an empty tuple.
          if (dims.empty()) return std::nullopt;
          std::optional<PolarsDType> elt = polars_dtype_from_expr(s, *inner.expr);
          if (!elt) return std::nullopt;
          // Nested arrays are flattened into one array with the outer dimensions first.
          // `Array(Array(Int64, 3), 2)` starts with {2}, appends the inner {3} and becomes an
          // Int64 array of shape {2, 3}. An inner array without a known shape cannot be joined
          // this way, so the result is nullopt.
          if (elt->kind() == PolarsDType::Kind::Array) {
            if (!elt->shape()) return std::nullopt;
            dims.insert(dims.end(), elt->shape()->begin(), elt->shape()->end());
            return PolarsDType::array(elt->element(), std::move(dims));
          }
          return PolarsDType::array(std::move(*elt), std::move(dims));
        }
        return std::nullopt;
      }();
      // Empty for a class that is no container, such as `pl.Datetime("us")`, whose scalar dtype is
      // then found from the type of the whole call. A container that could not be read falls
      // through as well and finds no entry in the name table.
      if (special) return special;
    }
  }
  return polars_dtype_from_type(polars_quiet_type(s, e));
}

// Recognition goes by the callee's inferred type and not by how the call is spelled.
std::optional<PolarsFunction> polars_function(AnswersSolver &s, const py::Expr &callee) {
  return PolarsFunction::from_callee(polars_quiet_type(s, callee));
}

// Only instances count, so the class `pl.Expr` itself gives false. The two stable narwhals
// interfaces have expression classes of their own and are tested separately.
bool is_polars_expr_value(AnswersSolver &s, const py::Expr &e) {
  Type t = polars_quiet_type(s, e);
  const ClassType *ct = t.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return false;
  return ct->has_known_class(KnownClass::PolarsExprExpr_Expr) ||
         ct->has_known_class(KnownClass::NarwhalsExpr_Expr) ||
         ct->has_known_class(KnownClass::NarwhalsStableV1_Expr) ||
         ct->has_known_class(KnownClass::NarwhalsStableV2_Expr);
}

// Reads the attribute form of a column reference: `pl.col.price` gives "price", the same name that
// `pl.col("price")` refers to.
std::optional<std::string> polars_col_attribute_name(AnswersSolver &s, const py::Expr &e) {
  const auto *attr = e.dyn<py::ExprAttribute>();
  if (attr == nullptr) return std::nullopt;
  Type base = polars_quiet_type(s, attr->value);
  const ClassType *ct = base.get_if<TypeKind::ClassType>();
  if (ct == nullptr || !ct->has_known_class(KnownClass::PolarsFunctionsCol_Col)) {
    return std::nullopt;
  }
  // The base object has ordinary attributes too. Requiring the result to be an expression keeps
  // those from being taken for column names.
  if (!is_polars_expr_value(s, e)) return std::nullopt;
  return std::string(attr->attr.view());
}

bool polars_series_constructor(AnswersSolver &s, const py::Expr &callee) {
  Type t = polars_quiet_type(s, callee);
  const ClassDef *cd = t.get_if<TypeKind::ClassDef>();
  // The optional is tested before the switch dereferences it. An instance of a series is not a
  // constructor and fails the test above it.
  if (cd == nullptr || !cd->known_class) return false;
  switch (*cd->known_class) {
  case KnownClass::PolarsSeriesSeries_Series:
  case KnownClass::PolarsDataframeFrame_Series:
  case KnownClass::NarwhalsSeries_Series:
  case KnownClass::NarwhalsStableV1_Series:
  case KnownClass::NarwhalsStableV2_Series:
    return true;
  default:
    return false;
  }
}

PolarsColumnArg polars_column_arg(AnswersSolver &s, const py::Expr &e) {
  using K = PolarsColumnArg::Kind;
  // Classifies an argument in a position where a string means a column name. In operands a bare
  // string is a value instead, which is why eval_polars_expr does not call this for them.
  Type t = polars_quiet_type(s, e);
  if (const Literal *l = literal_of(t); l != nullptr && l->value.is_str()) {
    std::string_view s = l->value.as_str();
    // Polars reads a string framed by `^` and `$` as a regular expression over column names, so
    // "^a.*$" may select any number of columns while "^a" is an ordinary name. The size test goes
    // first because front() and back() need a non-empty view.
    bool pattern = s.size() >= 2 && s.front() == '^' && s.back() == '$';
    if (s == "*" || pattern) return PolarsColumnArg{K::DynamicString, std::string(s)};
    return PolarsColumnArg{K::Named, std::string(s)};
  }
  // A string whose value is not known. The name stays empty, so callers check the kind before they
  // read it.
  if (is_string_type(t)) return PolarsColumnArg{K::DynamicString, {}};
  return PolarsColumnArg{K::Expression, {}};
}

std::optional<PolarsDType> resolve_column(AnswersSolver &s, const DataFrameSchema &schema,
                                          std::string_view name, py::TextRange range,
                                          error::ErrorCollector &errors) {
  if (const PolarsDType *d = schema.column(name)) return *d;
  // A missing column is an error only when the schema is complete. With a partial schema the
  // column may well exist, so the lookup gives nullopt and reports nothing.
  if (schema.completeness == SchemaCompleteness::Complete) {
    error(s, errors, range, ErrorKind::UnknownColumn,
          fmt::format("Column `{}` is not in the DataFrame schema", name));
  }
  return std::nullopt;
}

// --- Evaluation ----------------------------------------------------------------------------

namespace {
// Looks at the syntax node, unlike polars_string_literal: a variable that holds a literal gives
// nullopt. Numbers stay literal values instead of getting a fixed dtype, and integers keep their
// value as well.
std::optional<ExprValue> literal_value_of(AnswersSolver &s, const py::Expr &e) {
  if (e.is<py::ExprStringLiteral>()) return ExprValue::dtype(PolarsDType::scalar(S::String));
  if (e.is<py::ExprBytesLiteral>()) return ExprValue::dtype(PolarsDType::scalar(S::Binary));
  if (e.is<py::ExprBooleanLiteral>()) return ExprValue::dtype(PolarsDType::scalar(S::Boolean));
  if (e.is<py::ExprNoneLiteral>()) return ExprValue::dtype(PolarsDType::scalar(S::Null));
  if (const auto *n = e.dyn<py::ExprNumberLiteral>()) {
    switch (n->value.kind) {
    case py::NumberKind::Float:
      return ExprValue::float_literal();
    case py::NumberKind::Complex:
      return std::nullopt;
    case py::NumberKind::Int:
      // An empty `big_int` means that the value is held in `int_value`.
      if (n->value.big_int.empty()) {
        return ExprValue::int_literal(static_cast<PolarsInt>(n->value.int_value));
      }
      // A literal beyond 64 bits: its value as the type model reads it.
      const Type big = polars_quiet_type(s, e);
      if (const Literal *l = big.get_if<TypeKind::Literal>(); l != nullptr && l->value.is_int()) {
        if (std::optional<PolarsInt> v = polars_int_from_lit(l->value.as_int())) {
          return ExprValue::int_literal(*v);
        }
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}
} // namespace

std::optional<ExprValue> eval_polars_expr(AnswersSolver &s, const py::Expr &e,
                                          const DataFrameSchema &schema,
                                          error::ErrorCollector &errors) {
  const DataFrameKind frame = schema.kind;
  const bool narwhals = frame == DataFrameKind::Narwhals;
  // A computed value whose dtype cannot be named, which is not the same as nullopt. Nullopt stops
  // the evaluation of the enclosing expression, whereas this value takes part in further steps and
  // in the duplicate check of polars_projection.
  auto unknown = [] { return ExprValue::dtype(PolarsDType::unknown()); };
  if (const auto *call = e.dyn<py::ExprCall>()) {
    const auto *attr = call->func.dyn<py::ExprAttribute>();
    std::optional<PolarsExprMethod> method =
        attr != nullptr ? PolarsExprMethod::parse(attr->attr.view()) : std::nullopt;
    if (method) {
      switch (method->kind) {
      case PolarsExprMethod::Kind::Alias:
        // An alias changes only the name, which polars_expr_output_name handles, so the dtype is
        // that of the receiver.
        return eval_polars_expr(s, attr->value, schema, errors);
      case PolarsExprMethod::Kind::Cast: {
        // The receiver's dtype does not affect the result, yet it is evaluated so that an unknown
        // column inside it is reported. If it cannot be evaluated, neither can the cast.
        if (!eval_polars_expr(s, attr->value, schema, errors)) return std::nullopt;
        if (call->arguments.args.size() != 1) return std::nullopt;
        std::optional<PolarsDType> d = polars_dtype_from_expr(s, call->arguments.args[0]);
        if (!d) return std::nullopt;
        return ExprValue::dtype(std::move(*d));
      }
      case PolarsExprMethod::Kind::Reduction: {
        std::optional<ExprValue> x = eval_polars_expr(s, attr->value, schema, errors);
        if (!x) return std::nullopt;
        if (method->reducer == Reducer::Preserve) return ExprValue::dtype(x->column_dtype(frame));
        PolarsDType input = x->operand_dtype();
        if (!narwhals) {
          if (auto out = reducer_output_dtype(method->reducer, std::move(input))) {
            return ExprValue::dtype(std::move(*out));
          }
          return std::nullopt;
        }
        // This test precedes the stability test, so an integer sum under narwhals has an unknown
        // dtype even where its input dtype is stable.
        if (method->reducer == Reducer::Sum && x->is_integer()) return unknown();
        if (!x->is_narwhals_stable()) return unknown();
        std::optional<PolarsDType> out = reducer_output_dtype(method->reducer, std::move(input));
        if (!out) return std::nullopt;
        // A stable input can still reduce to a dtype that is not stable, so the output is checked
        // as well.
        if (!is_narwhals_stable_dtype(*out)) return unknown();
        return ExprValue::dtype(std::move(*out));
      }
      }
    }
    // Reached on the usual path for `pl.col(...)` too: it is an attribute call, but `col` is no
    // expression method.
    std::optional<PolarsFunction> fn = polars_function(s, call->func);
    if (!fn) return std::nullopt;
    const py::Arguments &args = call->arguments;
    switch (fn->kind) {
    case PolarsFunction::Kind::Len:
      return computed_value(frame);
    case PolarsFunction::Kind::LitExpr: {
      // An explicit dtype decides alone and the value is not looked at: `pl.lit(1, dtype=pl.Int8)`
      // is Int8.
      if (const py::Keyword *dtype = args.find_keyword("dtype")) {
        std::optional<PolarsDType> d = polars_dtype_from_expr(s, dtype->value);
        if (!d) return std::nullopt;
        return ExprValue::dtype(std::move(*d));
      }
      if (args.args.size() != 1) return std::nullopt;
      return literal_value_of(s, args.args[0]);
    }
    case PolarsFunction::Kind::Col: {
      // With several names the call stands for several columns, which have no single dtype.
      if (args.args.size() != 1) return std::nullopt;
      PolarsColumnArg c = polars_column_arg(s, args.args[0]);
      if (c.kind != PolarsColumnArg::Kind::Named) return std::nullopt;
      std::optional<PolarsDType> d =
          resolve_column(s, schema, c.name, args.args[0].range(), errors);
      if (!d) return std::nullopt;
      return ExprValue::dtype(std::move(*d));
    }
    default:
      return std::nullopt;
    }
  }
  if (e.is<py::ExprAttribute>()) {
    std::optional<std::string> name = polars_col_attribute_name(s, e);
    if (!name) return std::nullopt;
    std::optional<PolarsDType> d = resolve_column(s, schema, *name, e.range(), errors);
    if (!d) return std::nullopt;
    return ExprValue::dtype(std::move(*d));
  }
  if (const auto *cmp = e.dyn<py::ExprCompare>()) {
    // A chained comparison such as `a < b < c` has two operators and is not evaluated.
    if (cmp->ops.size() != 1 || cmp->comparators.size() != 1) return std::nullopt;
    py::CmpOp op = cmp->ops[0];
    // Python turns the result of `in` into a plain bool and does not let classes overload `is`, so
    // none of these builds a column expression.
    if (op == py::CmpOp::Is || op == py::CmpOp::IsNot || op == py::CmpOp::In ||
        op == py::CmpOp::NotIn) {
      return std::nullopt;
    }
    std::optional<ExprValue> l = eval_polars_expr(s, cmp->left, schema, errors);
    // Operands are evaluated from left to right. When the left one fails, the right one is not
    // visited and its unknown columns are not reported from here. Binary operators below work the
    // same way.
    if (!l) return std::nullopt;
    std::optional<ExprValue> r = eval_polars_expr(s, cmp->comparators[0], schema, errors);
    if (!r) return std::nullopt;
    return comparison_value(std::move(*l), std::move(*r));
  }
  if (const auto *bin = e.dyn<py::ExprBinOp>()) {
    std::optional<ExprValue> l = eval_polars_expr(s, bin->left, schema, errors);
    if (!l) return std::nullopt;
    std::optional<ExprValue> r = eval_polars_expr(s, bin->right, schema, errors);
    if (!r) return std::nullopt;
    if (!narwhals) return combine_binop(bin->op, std::move(*l), std::move(*r));
    // Power is grouped with the bitwise operators. Under narwhals each of these on two integers
    // gives an unknown dtype, before stability is considered.
    bool bitwise = bin->op == py::Operator::Pow || bin->op == py::Operator::BitOr ||
                   bin->op == py::Operator::BitXor || bin->op == py::Operator::BitAnd;
    if (bitwise && l->is_integer() && r->is_integer()) return unknown();
    if (l->is_narwhals_stable() && r->is_narwhals_stable()) {
      std::optional<ExprValue> v = combine_binop(bin->op, std::move(*l), std::move(*r));
      if (!v) return std::nullopt;
      // Two stable operands do not guarantee a stable result, so the combined value is tested
      // again.
      return v->is_narwhals_stable() ? std::move(v) : unknown();
    }
    return unknown();
  }
  if (const auto *un = e.dyn<py::ExprUnaryOp>()) {
    std::optional<ExprValue> v = eval_polars_expr(s, un->operand, schema, errors);
    if (!v) return std::nullopt;
    if (!narwhals) return unary_value(un->op, std::move(*v));
    // Literals pass without being stable, so the minus in `-1` is still applied; other unstable
    // operands become unknown.
    if (!v->is_literal() && !v->is_narwhals_stable()) return unknown();
    std::optional<ExprValue> out = unary_value(un->op, std::move(*v));
    if (!out) return std::nullopt;
    return out->is_narwhals_stable() ? std::move(out) : unknown();
  }
  // A bare string gets here as a String value, not as a column name: in `pl.col("a") + "b"` the
  // right operand is text.
  return literal_value_of(s, e);
}

// --- Output counts and names ---------------------------------------------------------------

OutputCount polars_output_count(AnswersSolver &s, const py::Expr &e) {
  using C = OutputCount;
  if (const auto *un = e.dyn<py::ExprUnaryOp>()) return polars_output_count(s, un->operand);
  if (const auto *bin = e.dyn<py::ExprBinOp>()) {
    return combine(polars_output_count(s, bin->left), polars_output_count(s, bin->right));
  }
  if (const auto *cmp = e.dyn<py::ExprCompare>()) {
    if (cmp->ops.size() != 1 || cmp->comparators.size() != 1) return C::Undetermined;
    return combine(polars_output_count(s, cmp->left), polars_output_count(s, cmp->comparators[0]));
  }
  if (const auto *call = e.dyn<py::ExprCall>()) {
    if (const auto *attr = call->func.dyn<py::ExprAttribute>()) {
      std::string_view m = attr->attr.view();
      // Tested before the general methods because the count of a `when` chain depends on its
      // conditions and values, not only on its receiver.
      if (m == "then" || m == "otherwise") return polars_when_chain_output_count(s, e);
      // Alias, cast and reductions give one output for each column of the receiver, so its count
      // carries over.
      if (PolarsExprMethod::parse(m)) return polars_output_count(s, attr->value);
    }
    std::optional<PolarsFunction> fn = polars_function(s, call->func);
    if (!fn) return C::Undetermined;
    const py::Arguments &args = call->arguments;
    switch (fn->kind) {
    case PolarsFunction::Kind::LitExpr:
      return args.args.size() == 1 ? C::Single : C::Undetermined;
    case PolarsFunction::Kind::Len:
      return C::Single;
    case PolarsFunction::Kind::Col: {
      if (args.args.empty()) return C::Undetermined;
      for (const py::Expr &a : args.args) {
        // A pattern, a `*` or a string of unknown value may match any number of columns, so one
        // such argument leaves the total open.
        if (polars_column_arg(s, a).kind != PolarsColumnArg::Kind::Named) return C::Undetermined;
      }
      return args.args.size() == 1 ? C::Single : C::Multiple;
    }
    default:
      return C::Undetermined;
    }
  }
  if (is_literal_value(e)) return C::Single;
  if (e.is<py::ExprAttribute>() && polars_col_attribute_name(s, e)) return C::Single;
  // An expression object of a form not handled above could produce any number of columns; a plain
  // Python value counts as one.
  return is_polars_expr_value(s, e) ? C::Undetermined : C::Single;
}

OutputCount polars_when_chain_output_count(AnswersSolver &s, const py::Expr &e) {
  using C = OutputCount;
  const auto *call = e.dyn<py::ExprCall>();
  if (call == nullptr) return C::Undetermined;
  auto arguments_count = [&] {
    // Starts from Single and folds in each argument. A `**mapping` makes the count undetermined,
    // since its contents are not visible.
    C c = C::Single;
    for (const py::Expr &a : call->arguments.args) c = combine(c, polars_output_count(s, a));
    for (const py::Keyword &k : call->arguments.keywords) {
      c = combine(c, k.arg ? polars_output_count(s, k.value) : C::Undetermined);
    }
    return c;
  };
  auto is_when = [&] {
    std::optional<PolarsFunction> fn = polars_function(s, call->func);
    return fn && fn->is(PolarsFunction::Kind::When);
  };
  // The syntax tree holds the last call of the chain outermost, so the chain is walked backwards.
  // `pl.when(c).then(a).otherwise(b)` counts b, then a, then c, and ends at the `when` function.
  const auto *attr = call->func.dyn<py::ExprAttribute>();
  // `when` imported by its bare name is called without an attribute, and this is the end of the
  // chain as well.
  if (attr == nullptr) return is_when() ? arguments_count() : C::Undetermined;
  std::string_view m = attr->attr.view();
  if (m == "when") {
    // `pl.when(...)` starts a chain, while `.then(a).when(d)` continues one. Only in the second
    // case is there an earlier part to combine with.
    if (is_when()) return arguments_count();
    return combine(arguments_count(), polars_when_chain_output_count(s, attr->value));
  }
  if (m == "then" || m == "otherwise") {
    if (call->arguments.args.size() != 1 || !call->arguments.keywords.empty()) {
      return C::Undetermined;
    }
    return combine(polars_output_count(s, call->arguments.args[0]),
                   polars_when_chain_output_count(s, attr->value));
  }
  return C::Undetermined;
}

std::optional<std::string> polars_expr_output_name(AnswersSolver &s, const py::Expr &e) {
  if (const auto *call = e.dyn<py::ExprCall>()) {
    if (const auto *attr = call->func.dyn<py::ExprAttribute>()) {
      if (std::optional<PolarsExprMethod> m = PolarsExprMethod::parse(attr->attr.view())) {
        if (m->kind == PolarsExprMethod::Kind::Alias) {
          // One alias cannot name several columns, so the receiver must be known to give exactly
          // one.
          if (polars_output_count(s, attr->value) != OutputCount::Single) return std::nullopt;
          if (call->arguments.args.size() != 1) return std::nullopt;
          return polars_string_literal(s, call->arguments.args[0]);
        }
        // A cast or a reduction keeps the name of its receiver: `pl.col("a").sum()` is still "a".
        return polars_expr_output_name(s, attr->value);
      }
    }
    std::optional<PolarsFunction> fn = polars_function(s, call->func);
    if (!fn) return std::nullopt;
    const py::Arguments &args = call->arguments;
    switch (fn->kind) {
    case PolarsFunction::Kind::Col: {
      if (args.args.size() != 1) return std::nullopt;
      PolarsColumnArg c = polars_column_arg(s, args.args[0]);
      if (c.kind != PolarsColumnArg::Kind::Named) return std::nullopt;
      return c.name;
    }
    case PolarsFunction::Kind::Len:
      return std::string("len");
    case PolarsFunction::Kind::LitExpr:
      // The name is given only for a value whose literal form is recognised, although the output
      // count is already Single for one positional argument.
      if (args.args.size() == 1 && literal_value_of(s, args.args[0])) {
        return std::string("literal");
      }
      return std::nullopt;
    default:
      return std::nullopt;
    }
  }
  if (const auto *bin = e.dyn<py::ExprBinOp>()) {
    if (polars_output_count(s, e) != OutputCount::Single) return std::nullopt;
    // The left operand names the result: `pl.col("a") + pl.col("b")` is "a", and `1 + pl.col("a")`
    // is "literal".
    return polars_expr_output_name(s, bin->left);
  }
  if (const auto *un = e.dyn<py::ExprUnaryOp>()) return polars_expr_output_name(s, un->operand);
  if (const auto *cmp = e.dyn<py::ExprCompare>()) {
    if (cmp->ops.size() != 1 || cmp->comparators.size() != 1) return std::nullopt;
    if (polars_output_count(s, e) != OutputCount::Single) return std::nullopt;
    // Python answers `1 < pl.col("a")` by calling the reflected `>` of the expression, so the
    // result is named after the right operand, "a". This differs from the rule for binary
    // operators above.
    if (is_polars_expr_value(s, cmp->left)) return polars_expr_output_name(s, cmp->left);
    return polars_expr_output_name(s, cmp->comparators[0]);
  }
  if (is_literal_value(e)) {
    if (literal_value_of(s, e)) return std::string("literal");
    return std::nullopt;
  }
  if (e.is<py::ExprList>() || e.is<py::ExprTuple>()) return std::string("literal");
  if (e.is<py::ExprAttribute>()) return polars_col_attribute_name(s, e);
  return std::nullopt;
}

// --- Projection ----------------------------------------------------------------------------

namespace {
// A list or tuple is unpacked only if it is the sole positional argument: `select(["a", "b"])`
// gives two expressions, whereas in `select(["a"], "b")` the list stays one expression. The
// pointers refer to nodes of `args`, which must outlive the result.
std::vector<const py::Expr *> positional_expressions(const py::Arguments &args) {
  std::vector<const py::Expr *> out;
  if (args.args.size() == 1) {
    const py::Expr &only = args.args[0];
    const py::NodeList<py::Expr> *elts = nullptr;
    if (const auto *l = only.dyn<py::ExprList>()) elts = &l->elts;
    if (const auto *t = only.dyn<py::ExprTuple>()) elts = &t->elts;
    if (elts != nullptr) {
      for (const py::Expr &x : *elts) out.push_back(&x);
      return out;
    }
  }
  for (const py::Expr &x : args.args) out.push_back(&x);
  return out;
}
} // namespace

std::optional<PolarsProjection> polars_projection(AnswersSolver &s, const DataFrameSchema &schema,
                                                  const py::Arguments &args,
                                                  error::ErrorCollector &errors) {
  enum class Source : uint8_t { NamedColumn, AliasedColumn, ExprOutput, DynamicString };
  struct PolarsOutput {
    Source source;
    std::string name;
    std::string column; // NamedColumn / AliasedColumn: the source column
    const py::Expr *expr;
  };
  std::vector<PolarsOutput> outputs;
  // Set when the full list of output columns cannot be known. It does not end the loops, so that
  // the outputs which are known still have their columns checked before the function gives up.
  bool uncertain = false;
  for (const py::Expr *e : positional_expressions(args)) {
    PolarsColumnArg c = polars_column_arg(s, *e);
    switch (c.kind) {
    case PolarsColumnArg::Kind::Named:
      outputs.push_back(PolarsOutput{Source::NamedColumn, c.name, c.name, e});
      break;
    case PolarsColumnArg::Kind::DynamicString:
      uncertain = true;
      break;
    case PolarsColumnArg::Kind::Expression:
      if (std::optional<std::string> n = polars_expr_output_name(s, *e)) {
        outputs.push_back(PolarsOutput{Source::ExprOutput, std::move(*n), {}, e});
      } else {
        uncertain = true;
      }
      break;
    }
  }
  for (const py::Keyword &k : args.keywords) {
    // A `**mapping` could add any column names. This return comes before the resolving loop, so no
    // column error is reported for such a call.
    if (!k.arg) return std::nullopt;
    // A keyword names one output, so an expression that gives several leaves the result open.
    if (polars_output_count(s, k.value) == OutputCount::Multiple) {
      uncertain = true;
      continue;
    }
    std::string name(k.arg->view());
    PolarsColumnArg c = polars_column_arg(s, k.value);
    switch (c.kind) {
    case PolarsColumnArg::Kind::Named:
      // In `select(b="a")` the string is the column that is read and the keyword is the name of
      // the output.
      outputs.push_back(PolarsOutput{Source::AliasedColumn, std::move(name), c.name, &k.value});
      break;
    case PolarsColumnArg::Kind::DynamicString:
      // The keyword fixes the output name even though the source column is unknown, so the column
      // stays in the schema with an unknown dtype.
      outputs.push_back(PolarsOutput{Source::DynamicString, std::move(name), {}, &k.value});
      break;
    case PolarsColumnArg::Kind::Expression:
      outputs.push_back(PolarsOutput{Source::ExprOutput, std::move(name), {}, &k.value});
      break;
    }
  }
  ColumnList columns;
  std::unordered_set<std::string> seen;
  for (const PolarsOutput &o : outputs) {
    std::optional<PolarsDType> d;
    switch (o.source) {
    case Source::NamedColumn:
    case Source::AliasedColumn:
      d = resolve_column(s, schema, o.column, o.expr->range(), errors);
      // A positional name that was not resolved adds no column. A keyword output keeps its place,
      // since its own name is known, and gets an unknown dtype below.
      if (!d && o.source == Source::NamedColumn) continue;
      break;
    case Source::ExprOutput:
      if (std::optional<ExprValue> v = eval_polars_expr(s, *o.expr, schema, errors)) {
        d = v->column_dtype(schema.kind);
      }
      break;
    case Source::DynamicString:
      break;
    }
    // Only outputs with a result take part, so one that failed above does not cause a second error
    // here. For `select("a", "a")` the first insert succeeds and the error is placed on the second
    // argument.
    if (d) {
      if (!seen.insert(o.name).second) {
        error(s, errors, o.expr->range(), ErrorKind::DuplicateColumn,
              fmt::format("Operation produces duplicate column `{}`", o.name));
      }
    }
    columns.emplace_back(o.name, d ? std::move(*d) : PolarsDType::unknown());
  }
  // Comes after the loop above so that its errors are still reported, and before the inference
  // below, which is skipped for an uncertain result.
  if (uncertain) return std::nullopt;
  // The inferred types are not used; the calls are made for the errors they put into the real
  // collector.
  for (const py::Expr &a : args.args) expr_infer(s, a, errors);
  for (const py::Keyword &k : args.keywords) expr_infer(s, k.value, errors);
  // The views point into the strings of `outputs`. That is why the names are copied into `columns`
  // above and not moved.
  std::unordered_set<std::string_view> names;
  for (const PolarsOutput &o : outputs) {
    // Unlike `seen`, this covers outputs without a result too. If a name repeats, no schema is
    // built and the projection carries the underlying type of the frame instead.
    if (!names.insert(o.name).second) {
      return PolarsProjection{std::nullopt, schema.underlying_type()};
    }
  }
  return PolarsProjection{std::move(columns), std::nullopt};
}

} // namespace torvane::alt
