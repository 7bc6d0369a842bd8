// Frame methods whose result a frame's column schema gives (`select`, `with_columns`, `drop`,
// `rename`, `join`, `cast`, `group_by(...).agg`, ...), and the column subscripts of frames.
// Each rule either computes the call's type from the schema or declines, and the call is then
// typed the ordinary way.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/attr/attributes.h"
#include "lib/alt/call/call_run.h"
#include "lib/alt/expr/expr_infer.h"
#include "lib/alt/library/frames/frames.h"
#include "lib/alt/library/frames/polars_rules.h"
#include "lib/alt/solve/solve_helpers.h"

#include <fmt/format.h>

#include <map>
#include <unordered_set>

namespace torvane::alt {

namespace {
using S = PolarsScalarDType;
using Schema = DataFrameSchema;

// The result keeps the input's underlying class and frame kind, so this fits rules whose call
// returns the same sort of frame. A method that changes class, as `lazy` and `collect` do, has to
// build its DataFrameSchema itself.
Type with_columns_and_completeness(const Schema &schema, ColumnList columns,
                                   SchemaCompleteness completeness) {
  return DataFrameSchema(schema.underlying, std::move(columns), completeness, schema.kind,
                         SchemaRole::Inferred)
      .to_type();
}

// A list or tuple display's elements, or the expression itself.
void flatten_display(const py::Expr &e, std::vector<const py::Expr *> &out) {
  // Opens one level: `["a", ["b"]]` gives the string "a" and the inner list, and a starred element
  // is pushed with its star. An empty display adds nothing. Results are appended to `out`, so
  // several arguments can share one vector, and the pointers borrow from the syntax tree.
  const py::NodeList<py::Expr> *elts = nullptr;
  if (const auto *l = e.dyn<py::ExprList>()) elts = &l->elts;
  if (const auto *t = e.dyn<py::ExprTuple>()) elts = &t->elts;
  if (elts == nullptr) {
    out.push_back(&e);
    return;
  }
  for (const py::Expr &x : *elts) out.push_back(&x);
}

// Lets a starred argument `*xs` be inferred as `xs`; any other expression comes back as it is.
const py::Expr &unstarred(const py::Expr &e) {
  if (const auto *s = e.dyn<py::ExprStarred>()) return s->value;
  return e;
}

// Guards the SeriesSchema wrapping: a dtype is attached to a call or subscript result when its
// class is listed here, and any other result stays plain.
bool is_series_class(const ClassType &ct) {
  return ct.has_known_class(KnownClass::PolarsSeriesSeries_Series) ||
         ct.has_known_class(KnownClass::PolarsDataframeFrame_Series) ||
         ct.has_known_class(KnownClass::NarwhalsSeries_Series) ||
         ct.has_known_class(KnownClass::NarwhalsStableV1_Series) ||
         ct.has_known_class(KnownClass::NarwhalsStableV2_Series);
}

// `collect` must return one of these classes before the columns are carried over to its result.
bool is_eager_frame_class(const ClassType &ct) {
  return ct.has_known_class(KnownClass::PolarsDataframeFrame_DataFrame) ||
         ct.has_known_class(KnownClass::NarwhalsDataframe_DataFrame) ||
         ct.has_known_class(KnownClass::NarwhalsStableV1_DataFrame) ||
         ct.has_known_class(KnownClass::NarwhalsStableV2_DataFrame);
}

// The counterpart for `lazy`. Narwhals has separate eager and lazy classes under each of its
// namespaces, so all of them are listed.
bool is_lazy_frame_class(const ClassType &ct) {
  return ct.has_known_class(KnownClass::PolarsLazyframeFrame_LazyFrame) ||
         ct.has_known_class(KnownClass::NarwhalsDataframe_LazyFrame) ||
         ct.has_known_class(KnownClass::NarwhalsStableV1_LazyFrame) ||
         ct.has_known_class(KnownClass::NarwhalsStableV2_LazyFrame);
}

// A result built from two frames can be Complete only if both inputs are; one Partial side may
// hold unlisted columns that would also reach the result.
SchemaCompleteness either_partial(const Schema &a, const Schema &b) {
  return a.completeness == SchemaCompleteness::Partial ||
                 b.completeness == SchemaCompleteness::Partial
             ? SchemaCompleteness::Partial
             : SchemaCompleteness::Complete;
}
} // namespace

namespace {
// The method rules, over one frame call.
class FrameCall {
public:
  // Holds references to the call, the receiver and the collector, so the object must not outlive
  // them; it is built for one call and dropped. `schema_` is null when the receiver is not a frame
  // with a schema.
  FrameCall(AnswersSolver &s, const py::ExprCall &call, const py::ExprAttribute &attr,
            const Type &receiver, error::ErrorCollector &errors)
      : s_(s), call_(call), attr_(attr), receiver_(receiver),
        schema_(receiver.get_if<TypeKind::DataFrame>()), args_(call.arguments), errors_(errors) {}

  std::optional<Type> route() {
    std::string_view m = attr_.attr.view();
    // `agg` is tested before the null check because its receiver is the result of `group_by`, not
    // a frame; that rule finds its own schema. The rules below may dereference `schema_` freely
    // because the next line has ruled out null.
    if (m == "agg") return group_by_agg();
    if (schema_ == nullptr || schema_->kind == DataFrameKind::Pandas) return std::nullopt;
    if (m == "select") return select(true);
    if (m == "with_columns") return select(false);
    if (m == "drop") return drop();
    if (m == "rename") return rename();
    if (m == "fill_null") return fill_null();
    if (m == "filter") return filter();
    if (m == "sort") return keep_checking_keys("by", true);
    if (m == "unique") return keep_checking_keys("subset", true);
    if (m == "drop_nulls") return keep_checking_keys("subset", false);
    if (m == "get_column") return get_column();
    if (m == "to_series") return to_series();
    if (m == "insert_column" || m == "replace_column") return in_place_mutation();
    if (m == "hstack") {
      // The two rules split on keywords: hstack() takes a call without any, while
      // in_place_mutation() accepts `hstack` when `in_place` is written. A call that fits neither
      // gets nullopt from both.
      if (std::optional<Type> t = hstack()) return t;
      return in_place_mutation();
    }
    if (m == "head" || m == "slice") return row_transform();
    if (m == "vstack" || m == "extend") return row_append();
    if (m == "cast") return cast();
    if (m == "join") return join();
    if (m == "lazy") return lazy_collect(true);
    if (m == "collect") return lazy_collect(false);
    return std::nullopt;
  }

private:
  // Takes no error collector, so a rule can look at an argument's type while it may still decline.
  // Once the rule is sure to apply, it infers the argument again with `errors_`.
  Type quiet(const py::Expr &e) { return polars_quiet_type(s_, e); }
  // Visits each argument so that errors inside it are collected. A rule that can decline calls
  // this after its last such exit, since ordinary typing of the call would visit the arguments
  // again.
  void infer_all() {
    for (const py::Expr &a : args_.args) expr_infer(s_, unstarred(a), errors_);
    for (const py::Keyword &k : args_.keywords) expr_infer(s_, k.value, errors_);
  }
  Type same() const { return receiver_; }

  // Serves both `select`, where the projection is the whole result, and `with_columns`, where it
  // is merged into the existing columns.
  std::optional<Type> select(bool is_select) {
    if (is_select && args_.keywords.empty()) {
      std::vector<const py::Expr *> exprs;
      if (args_.args.size() == 1) flatten_display(args_.args[0], exprs);
      // `select("*")` and `select(["*"])` keep the frame as it is. The string is the name of no
      // column, so it must be caught before the projection looks names up.
      if (exprs.size() == 1 && polars_string_literal(s_, *exprs[0]) == "*") {
        expr_infer(s_, args_.args[0], errors_);
        return same();
      }
    }
    std::optional<PolarsProjection> p = polars_projection(s_, *schema_, args_, errors_);
    if (!p) return std::nullopt;
    // A projection carries either a ready-made result type or a column list. The replacement has
    // to be handled first, because the code below dereferences `columns` unchecked.
    if (p->replacement) return std::move(*p->replacement);
    if (is_select) {
      return with_columns_and_completeness(*schema_, std::move(*p->columns), schema_->completeness);
    }
    // A column that exists keeps its position and takes the new dtype; a new one goes to the end.
    // With a: Int64, b: String and a projection of b: Float64, c: Boolean, the result is a: Int64,
    // b: Float64, c: Boolean. The search runs over the growing list, so a name added here is
    // replaced, not added twice.
    ColumnList merged = schema_->columns;
    for (auto &c : *p->columns) {
      bool replaced = false;
      for (auto &m : merged) {
        if (m.first == c.first) {
          m.second = c.second;
          replaced = true;
          break;
        }
      }
      if (!replaced) merged.push_back(std::move(c));
    }
    return with_columns_and_completeness(*schema_, std::move(merged), schema_->completeness);
  }

  // Works in two passes: every name is read first, so that an argument that is not a plain column
  // name declines before anything is inferred or checked with the collector.
  std::optional<Type> drop() {
    if (!args_.keywords.empty()) return std::nullopt;
    std::vector<const py::Expr *> flat;
    for (const py::Expr &a : args_.args) flatten_display(a, flat);
    std::vector<std::pair<std::string, py::TextRange>> names;
    for (const py::Expr *e : flat) {
      PolarsColumnArg c = polars_column_arg(s_, *e);
      if (c.kind != PolarsColumnArg::Kind::Named) return std::nullopt;
      bool repeated = false;
      // A repeated name keeps its first range and is checked once: `drop(["a", "b"], "a")` gives a
      // and b, with a's range taken from inside the list.
      for (const auto &n : names) repeated = repeated || n.first == c.name;
      if (!repeated) names.emplace_back(std::move(c.name), e->range());
    }
    for (const py::Expr &a : args_.args) expr_infer(s_, a, errors_);
    std::set<std::string, std::less<>> set;
    for (const auto &[n, r] : names) {
      resolve_column(s_, *schema_, n, r, errors_);
      set.insert(n);
    }
    return with_columns_and_completeness(*schema_, drop_columns(schema_->columns, set),
                                         schema_->completeness);
  }

  // Needs a single dict display whose keys and values are string literals; a mapping in a variable
  // or a function argument is declined.
  std::optional<Type> rename() {
    if (!args_.keywords.empty() || args_.args.size() != 1) return std::nullopt;
    const auto *dict = args_.args[0].dyn<py::ExprDict>();
    if (dict == nullptr) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> renames;
    std::vector<py::TextRange> ranges;
    for (const py::DictItem &item : dict->items) {
      // An item without a key is a `**` unpacking, whose names cannot be read here.
      if (!item.key) return std::nullopt;
      std::optional<std::string> from = polars_string_literal(s_, item.key);
      std::optional<std::string> to = polars_string_literal(s_, item.value);
      if (!from || !to) return std::nullopt;
      bool found = false;
      for (size_t i = 0; i < renames.size(); ++i) {
        // A later duplicate key wins, as in a Python dict: `{"a": "x", "a": "y"}` renames a to y,
        // and the range moves to the second key. `renames` and `ranges` are parallel and must be
        // updated together.
        if (renames[i].first == *from) {
          renames[i].second = std::move(*to);
          ranges[i] = item.key.range();
          found = true;
          break;
        }
      }
      if (!found) {
        renames.emplace_back(std::move(*from), std::move(*to));
        ranges.push_back(item.key.range());
      }
    }
    ColumnList renamed = rename_columns(schema_->columns, renames);
    // Columns a, b with `{"a": "b"}` would give b twice, which a schema cannot describe. This exit
    // stands before the inference below, so nothing has been collected yet.
    if (first_duplicate_column(renamed) != nullptr) return std::nullopt;
    for (const py::DictItem &item : dict->items) {
      expr_infer(s_, item.key, errors_);
      expr_infer(s_, item.value, errors_);
    }
    for (size_t i = 0; i < renames.size(); ++i) {
      resolve_column(s_, *schema_, renames[i].first, ranges[i], errors_);
    }
    return with_columns_and_completeness(*schema_, std::move(renamed), schema_->completeness);
  }

  // After the kind test this rule no longer declines, because it has inferred the arguments. Calls
  // it cannot follow get the underlying frame type instead, which drops the column information.
  std::optional<Type> fill_null() {
    if (schema_->kind != DataFrameKind::Polars) return std::nullopt;
    std::optional<Type> positional;
    for (const py::Expr &a : args_.args) {
      Type t = expr_infer(s_, unstarred(a), errors_);
      if (!positional) positional = std::move(t);
    }
    // `simple` means that the arguments can be matched to parameters with certainty. More than one
    // positional, a star, a `**`, an unknown keyword, or `value` given twice clears it.
    bool simple =
        args_.args.size() <= 1 && (args_.args.empty() || !args_.args[0].is<py::ExprStarred>());
    std::optional<Type> value = args_.args.empty() ? std::nullopt : positional;
    int matches_given = 0;
    // 1: true, 0: false, -1: not a literal.
    int matches_supertype = 1;
    for (const py::Keyword &k : args_.keywords) {
      Type t = expr_infer(s_, k.value, errors_);
      if (!k.arg) {
        simple = false;
        continue;
      }
      std::string_view n = k.arg->view();
      if (n == "value") {
        if (!args_.args.empty()) simple = false;
        value = std::move(t);
      } else if (n == "matches_supertype") {
        ++matches_given;
        const Literal *l = t.get_if<TypeKind::Literal>();
        // A bool whose value is not known statically yields -1, since the dtypes then depend on
        // the run-time value; the check after the loop falls back to the plain frame.
        matches_supertype = l != nullptr && l->value.is_bool() ? (l->value.as_bool() ? 1 : 0) : -1;
      } else if (n != "limit" && n != "strategy") {
        simple = false;
      }
    }
    if (matches_given > 1) simple = false;
    if (!simple || matches_supertype < 0) return schema_->underlying_type();
    // With `matches_supertype=False`, or with no value as in `fill_null(strategy="forward")`, the
    // dtypes stay as they are.
    if (matches_supertype == 0 || !value) return same();
    FillNullValue fv = classify_fill_value(*value);
    if (fv.carries_no_dtype()) return same();
    ColumnList out;
    // Each column is worked out separately, since the same fill value can affect one dtype and
    // leave another alone. Names and order do not change.
    for (const auto &c : schema_->columns) out.push_back(fill_null_column(fv, c));
    return with_columns_and_completeness(*schema_, std::move(out), schema_->completeness);
  }

  // Literals are tested first because their value matters: an int that fits PolarsInt keeps its
  // number, and a larger one gets a kind of its own. A plain `int` or `float` type gives its class
  // alone, and everything else is OtherType.
  FillNullValue classify_fill_value(const Type &t) {
    using K = FillNullValue::Kind;
    if (const Literal *l = t.get_if<TypeKind::Literal>(); l != nullptr && l->value.is_int()) {
      if (std::optional<PolarsInt> v = polars_int_from_lit(l->value.as_int())) {
        return FillNullValue::literal_int(*v);
      }
      return FillNullValue::of(K::OutOfRangeLiteralInt);
    }
    if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
      if (ct->has_known_class(KnownClass::Builtins_float)) return FillNullValue::of(K::FloatType);
      if (ct->has_known_class(KnownClass::Builtins_int)) return FillNullValue::of(K::IntType);
    }
    return FillNullValue::of(K::OtherType);
  }

  std::optional<Type> filter() {
    for (const py::Expr &a : args_.args) expr_infer(s_, unstarred(a), errors_);
    for (const py::Keyword &k : args_.keywords) {
      // A keyword in `filter(a=1)` names a column to compare, so the keyword itself is checked
      // against the schema. A `**` argument has no name to check, but its value is still inferred.
      if (k.arg) resolve_column(s_, *schema_, k.arg->view(), k.arg->range, errors_);
      expr_infer(s_, k.value, errors_);
    }
    return same();
  }

  // `sort`, `unique`, `drop_nulls`: the key columns are checked, the frame kept.
  std::optional<Type> keep_checking_keys(std::string_view keyword, bool infer_keywords) {
    bool is_sort = keyword == "by";
    const py::Expr *key = nullptr;
    const py::Keyword *kw = nullptr;
    for (const py::Keyword &k : args_.keywords) {
      if (k.arg && k.arg->view() == keyword) kw = &k;
    }
    if (!args_.args.empty()) {
      // When both a positional argument and the keyword are given, it is unclear which holds the
      // keys, so `key` stays null and no column is checked.
      if (kw == nullptr) key = &args_.args[0];
    } else if (kw != nullptr) {
      key = &kw->value;
    }
    std::vector<const py::Expr *> keys;
    if (key != nullptr) {
      flatten_display(*key, keys);
      // `sort` takes further keys as positional arguments: `sort("a", "b")` checks a and b. For
      // `unique` and `drop_nulls` the first positional is the whole key argument, and later ones
      // are not column names.
      if (is_sort && !args_.args.empty()) {
        for (size_t i = 1; i < args_.args.size(); ++i) keys.push_back(&args_.args[i]);
      }
    }
    for (const py::Expr *k : keys) {
      if (k->is<py::ExprStarred>()) continue;
      PolarsColumnArg c = polars_column_arg(s_, *k);
      // Keys that are expressions or otherwise not plain names are passed over without a check;
      // they do not make the rule decline, because the frame's columns stay the same whatever the
      // keys are.
      if (c.kind == PolarsColumnArg::Kind::Named) {
        resolve_column(s_, *schema_, c.name, k->range(), errors_);
      }
    }
    if (infer_keywords) {
      for (const py::Keyword &k : args_.keywords) expr_infer(s_, k.value, errors_);
    }
    return same();
  }

  // Series wrapping: the method called on the plain frame, its series result given the dtype.
  Type wrap_series_method(std::optional<PolarsDType> dtype) {
    std::vector<CallArg> args;
    std::vector<CallKeyword> keywords;
    for (const py::Expr &a : args_.args) args.push_back(CallArg::from_expr(a));
    for (const py::Keyword &k : args_.keywords) keywords.push_back(CallKeyword::from_keyword(k));
    Type method = type_of_attr_get(s_, schema_->underlying_type(), Name(attr_.attr.view()),
                                   attr_.range, errors_);
    Type r = freeform_call_infer(s_, method, attr_.range, call_.range, args, keywords, std::nullopt,
                                 errors_)
                 .second;
    if (!dtype) return r;
    if (const ClassType *ct = r.get_if<TypeKind::ClassType>();
        ct != nullptr && is_series_class(*ct)) {
      return SeriesSchema(*ct, std::move(*dtype)).to_type();
    }
    return r;
  }

  // At most one positional argument or the single allowed keyword; the argument given.
  std::optional<const py::Expr *> single_argument(std::string_view keyword, bool &both) {
    if (args_.args.size() > 1) return std::nullopt;
    const py::Expr *kw = nullptr;
    for (const py::Keyword &k : args_.keywords) {
      if (!k.arg || k.arg->view() != keyword) return std::nullopt;
      kw = &k.value;
    }
    both = kw != nullptr && !args_.args.empty();
    if (!args_.args.empty()) return &args_.args[0];
    return kw;
  }

  std::optional<Type> get_column() {
    // With a Partial schema the column may exist without being listed, so neither its dtype nor
    // its absence can be concluded.
    if (schema_->completeness != SchemaCompleteness::Complete) return std::nullopt;
    bool both = false;
    std::optional<const py::Expr *> e = single_argument("name", both);
    if (!e || both || *e == nullptr) return std::nullopt;
    std::optional<std::string> name = polars_string_literal(s_, **e);
    if (!name) return std::nullopt;
    // If the column does not resolve, the dtype is empty and the result is a plain series, so
    // later code still has a type to work with.
    return wrap_series_method(resolve_column(s_, *schema_, *name, (*e)->range(), errors_));
  }

  std::optional<Type> to_series() {
    // Positions mean something only when every column is known; an unlisted column could shift
    // them.
    if (schema_->completeness != SchemaCompleteness::Complete) return std::nullopt;
    bool both = false;
    std::optional<const py::Expr *> e = single_argument("index", both);
    if (!e || both) return std::nullopt;
    int64_t index = 0;
    if (*e != nullptr) {
      std::optional<int64_t> i = polars_int_literal(s_, **e);
      if (!i) return std::nullopt;
      index = *i;
    }
    int64_t n = static_cast<int64_t>(schema_->columns.size());
    // Negative indexes count from the end. With 3 columns, -1 becomes 2 and -4 becomes -1, which
    // the range test rejects. The message quotes the index as written, not the shifted one.
    int64_t at = index < 0 ? n + index : index;
    std::optional<PolarsDType> dtype;
    if (at < 0 || at >= n) {
      error(s_, errors_, args_.range, ErrorKind::UnknownColumn,
            fmt::format("Index {} is out of bounds for a DataFrame with {} columns", index, n));
    } else {
      dtype = schema_->columns[static_cast<size_t>(at)].second;
    }
    return wrap_series_method(std::move(dtype));
  }

  // Decides how much of the new column can be read. Named means its name and position are
  // literals, Unnamed means a column is added that cannot be identified, and Unreadable means the
  // column list can no longer be relied on. The syntax is read first and the kind test comes after
  // it, so declining leaves the collector untouched.
  std::optional<Type> in_place_mutation() {
    std::string_view m = attr_.attr.view();
    enum class Mutation : uint8_t { Unreadable, Unnamed, Named };
    Mutation kind = Mutation::Unnamed;
    std::string name;
    uint64_t index = 0;
    const py::Expr *series_callee = nullptr;
    if (m == "hstack") {
      if (args_.find_keyword("in_place") == nullptr) return std::nullopt;
    } else if (m == "replace_column") {
      kind = Mutation::Unreadable;
    } else if (args_.args.size() == 2 && args_.keywords.empty()) {
      const auto *num = args_.args[0].dyn<py::ExprNumberLiteral>();
      const auto *series = args_.args[1].dyn<py::ExprCall>();
      // A non-empty `big_int` means that the literal does not fit `int_value`. A negative index is
      // a unary expression in Python's syntax, not a number literal, so `insert_column(-1, s)`
      // stays Unnamed.
      if (num != nullptr && num->value.kind == py::NumberKind::Int && num->value.big_int.empty() &&
          series != nullptr) {
        const py::Expr *name_expr = nullptr;
        // Looks for the series name in the constructor call, as the `name` keyword or else the
        // first positional argument. Whether the callee really is the series constructor is tested
        // later, before the name is used.
        if (const py::Keyword *k = series->arguments.find_keyword("name")) {
          name_expr = &k->value;
        } else if (!series->arguments.args.empty()) {
          name_expr = &series->arguments.args[0];
        }
        if (name_expr != nullptr) {
          if (const auto *str = name_expr->dyn<py::ExprStringLiteral>()) {
            kind = Mutation::Named;
            name = std::string(str->to_str());
            index = num->value.int_value;
            series_callee = &series->func;
          }
        }
      }
    }
    if (schema_->kind != DataFrameKind::Polars) return std::nullopt;
    infer_all();
    if (kind == Mutation::Unreadable) return schema_->underlying_type();
    // A Partial schema already allows for columns it does not list, so one more changes nothing in
    // the type.
    if (schema_->completeness == SchemaCompleteness::Partial) return same();
    if (kind == Mutation::Named && polars_series_constructor(s_, *series_callee)) {
      ColumnList cols = schema_->columns;
      // Clamped so that the insert stays within the list: with 2 columns, index 5 gives position
      // 2, the end. The new column's dtype is unknown because the constructor's values are not
      // examined.
      size_t at = std::min<uint64_t>(index, cols.size());
      cols.insert(cols.begin() + static_cast<ptrdiff_t>(at),
                  std::make_pair(std::move(name), PolarsDType::unknown()));
      return with_columns_and_completeness(*schema_, std::move(cols), schema_->completeness);
    }
    // The known columns are kept, but Partial stops later lookups from treating an unlisted name
    // as missing, since it may be the column just added.
    return with_columns_and_completeness(*schema_, schema_->columns, SchemaCompleteness::Partial);
  }

  std::optional<Type> hstack() {
    if (schema_->kind != DataFrameKind::Polars || !args_.keywords.empty() ||
        args_.args.size() != 1) {
      return std::nullopt;
    }
    Type other = quiet(args_.args[0]);
    const Schema *o = other.get_if<TypeKind::DataFrame>();
    if (o == nullptr || o->kind != DataFrameKind::Polars) return std::nullopt;
    ColumnList cols = schema_->columns;
    // The other frame's columns follow this one's in order: a, b with c gives a, b, c. A shared
    // name makes the rule decline instead of building a schema with two equal names.
    cols.insert(cols.end(), o->columns.begin(), o->columns.end());
    if (first_duplicate_column(cols) != nullptr) return std::nullopt;
    expr_infer(s_, args_.args[0], errors_);
    return with_columns_and_completeness(*schema_, std::move(cols), either_partial(*schema_, *o));
  }

  // These methods pick rows, so the receiver's columns and dtypes hold for the result.
  std::optional<Type> row_transform() {
    infer_all();
    return same();
  }

  std::optional<Type> row_append() {
    if (schema_->kind != DataFrameKind::Polars || !args_.keywords.empty() ||
        args_.args.size() != 1) {
      return std::nullopt;
    }
    Type other = quiet(args_.args[0]);
    // Accepts a plain Polars DataFrame as well as one with a schema. The two column lists are not
    // compared; the result takes the receiver's type.
    bool ok = false;
    if (const ClassType *ct = other.get_if<TypeKind::ClassType>()) {
      ok = ct->has_known_class(KnownClass::PolarsDataframeFrame_DataFrame);
    } else if (const Schema *o = other.get_if<TypeKind::DataFrame>()) {
      ok = o->kind == DataFrameKind::Polars;
    }
    if (!ok) return std::nullopt;
    expr_infer(s_, args_.args[0], errors_);
    return same();
  }

  // Takes one positional argument: a dict display changes the named columns, and a single dtype
  // changes every column. Position and completeness are untouched.
  std::optional<Type> cast() {
    if (!args_.keywords.empty() || args_.args.size() != 1) return std::nullopt;
    const py::Expr &arg = args_.args[0];
    ColumnList cols = schema_->columns;
    if (const auto *dict = arg.dyn<py::ExprDict>()) {
      std::vector<std::tuple<std::string, PolarsDType, py::TextRange>> mapped;
      for (const py::DictItem &item : dict->items) {
        if (!item.key) return std::nullopt;
        std::optional<std::string> n = polars_string_literal(s_, item.key);
        std::optional<PolarsDType> d = polars_dtype_from_expr(s_, item.value);
        if (!n || !d) return std::nullopt;
        bool found = false;
        for (auto &m : mapped) {
          // The last entry for a name wins, for the dtype and for the range used when the name is
          // checked. All items are read before any check, so one unreadable item declines the
          // whole call cleanly.
          if (std::get<0>(m) == *n) {
            std::get<1>(m) = *d;
            std::get<2>(m) = item.key.range();
            found = true;
          }
        }
        if (!found) mapped.emplace_back(std::move(*n), std::move(*d), item.key.range());
      }
      for (const auto &[n, d, r] : mapped) {
        resolve_column(s_, *schema_, n, r, errors_);
        // A name that matches no column changes nothing here; a cast never adds a column.
        for (auto &c : cols) {
          if (c.first == n) c.second = d;
        }
      }
    } else {
      std::optional<PolarsDType> d = polars_dtype_from_expr(s_, arg);
      if (!d) return std::nullopt;
      for (auto &c : cols) c.second = *d;
    }
    return with_columns_and_completeness(*schema_, std::move(cols), schema_->completeness);
  }

  // Reads a narrow form: the other frame as the one positional argument, and no keywords besides
  // `on`, `how` and `coalesce`. Any other option could change the result's columns, so it
  // declines.
  std::optional<Type> join() {
    if (args_.args.size() != 1 || args_.keywords.empty()) return std::nullopt;
    const py::Expr *on = nullptr;
    std::string how = "inner";
    // -1: not given; 0 or 1: the literal.
    int coalesce = -1;
    for (const py::Keyword &k : args_.keywords) {
      if (!k.arg) return std::nullopt;
      std::string_view n = k.arg->view();
      if (n == "on") {
        on = &k.value;
      } else if (n == "how") {
        std::optional<std::string> h = polars_string_literal(s_, k.value);
        if (!h || (*h != "inner" && *h != "left" && *h != "right" && *h != "full" && *h != "semi" &&
                   *h != "anti" && *h != "cross")) {
          return std::nullopt;
        }
        how = std::move(*h);
      } else if (n == "coalesce") {
        if (k.value.is<py::ExprNoneLiteral>()) {
          // An explicit None means the same as leaving `coalesce` out, so the default for the join
          // kind applies below.
          coalesce = -1;
          continue;
        }
        std::optional<bool> b = polars_bool_literal(s_, k.value);
        if (!b) return std::nullopt;
        coalesce = *b ? 1 : 0;
      } else {
        return std::nullopt;
      }
    }
    std::vector<std::pair<std::string, py::TextRange>> keys;
    if (how == "cross") {
      // A cross join pairs all rows and has no keys, so `on` is refused; every other kind needs
      // it.
      if (on != nullptr) return std::nullopt;
    } else {
      if (on == nullptr) return std::nullopt;
      std::vector<const py::Expr *> flat;
      flatten_display(*on, flat);
      for (const py::Expr *e : flat) {
        std::optional<std::string> n = polars_string_literal(s_, *e);
        if (!n) return std::nullopt;
        keys.emplace_back(std::move(*n), e->range());
      }
    }
    Type other_ty = quiet(args_.args[0]);
    const Schema *right = other_ty.get_if<TypeKind::DataFrame>();
    if (right == nullptr) return std::nullopt;
    const Schema &left = *schema_;
    for (const auto &[k, r] : keys) {
      bool in_left = left.column(k) != nullptr;
      bool in_right = right->column(k) != nullptr;
      if (in_left && in_right) continue;
      // An absent key can be held only against a side whose schema is Complete, since a Partial
      // side may have it unlisted. The left side is looked at first. Whether or not something is
      // reported, the first such key ends the rule.
      const Schema *complete = nullptr;
      if (!in_left && left.completeness == SchemaCompleteness::Complete) {
        complete = &left;
      } else if (!in_right && right->completeness == SchemaCompleteness::Complete) {
        complete = right;
      }
      if (complete != nullptr) resolve_column(s_, *complete, k, r, errors_);
      return std::nullopt;
    }
    std::set<std::string, std::less<>> key_set;
    for (const auto &kr : keys) key_set.insert(kr.first);
    if (join_keys_differ(key_set, left, *right)) return std::nullopt;
    // Without an explicit `coalesce`, inner, left and right joins merge the key columns, while a
    // full join keeps both sides' keys.
    bool coalescing =
        coalesce >= 0 ? coalesce == 1 : (how == "inner" || how == "left" || how == "right");
    ColumnList first;
    ColumnList second;
    // `semi` and `anti` only filter the left rows, so nothing comes from the right. Otherwise one
    // side stays whole and the other passes through join_side_columns with the keys: the left side
    // for a right join, the right side for the rest.
    if (how == "semi" || how == "anti") {
      first = left.columns;
    } else if (how == "right") {
      first = join_side_columns(coalescing, key_set, left.columns);
      second = right->columns;
    } else {
      first = left.columns;
      second = join_side_columns(coalescing, key_set, right->columns);
    }
    // The views point into the strings of `first`, which is why `cols` is a copy. Moving `first`
    // away or appending to it would leave them dangling.
    std::unordered_set<std::string_view> first_names;
    for (const auto &c : first) first_names.insert(c.first);
    ColumnList cols = first;
    for (auto &c : second) {
      // An inner join on k of (k, a) with (k, a) gives k, a, a_right. A full join that does not
      // coalesce gives k, a, k_right, a_right.
      if (first_names.contains(c.first)) c.first = fmt::format("{}{}", c.first, "_right");
      cols.push_back(std::move(c));
    }
    // The suffix can itself collide: if the left side already has both a and a_right, the right
    // side's a becomes a second a_right.
    if (const auto *dup = first_duplicate_column(cols)) {
      error(s_, errors_, args_.args[0].range(), ErrorKind::DuplicateColumn,
            fmt::format("Operation produces duplicate column `{}`", dup->first));
      return std::nullopt;
    }
    infer_all();
    // The right side adds no columns to a semi or anti join, so its completeness does not matter
    // there.
    SchemaCompleteness completeness =
        how == "semi" || how == "anti" ? left.completeness : either_partial(left, *right);
    return with_columns_and_completeness(left, std::move(cols), completeness);
  }

  // Runs the method on the underlying class by the ordinary call path, then puts the columns back
  // on the result.
  std::optional<Type> lazy_collect(bool to_lazy) {
    if (!args_.args.empty()) return std::nullopt;
    std::vector<CallKeyword> keywords;
    for (const py::Keyword &k : args_.keywords) keywords.push_back(CallKeyword::from_keyword(k));
    Type method = type_of_attr_get(s_, schema_->underlying_type(), Name(attr_.attr.view()),
                                   attr_.range, errors_);
    Type r = freeform_call_infer(s_, method, attr_.range, call_.range, {}, keywords, std::nullopt,
                                 errors_)
                 .second;
    const ClassType *ct = r.get_if<TypeKind::ClassType>();
    if (ct != nullptr && (to_lazy ? is_lazy_frame_class(*ct) : is_eager_frame_class(*ct))) {
      // Built from the class that the call returned, not from the receiver's: `lazy` on a
      // DataFrame gives a LazyFrame with the same columns. If the call returns something other
      // than the expected frame class, that type is passed on without a schema.
      return DataFrameSchema(*ct, schema_->columns, schema_->completeness, schema_->kind,
                             SchemaRole::Inferred)
          .to_type();
    }
    return r;
  }

  // `frame.group_by(...).agg(...)`.
  std::optional<Type> group_by_agg() {
    const auto *group_call = attr_.value.dyn<py::ExprCall>();
    if (group_call == nullptr) return std::nullopt;
    const auto *group_attr = group_call->func.dyn<py::ExprAttribute>();
    if (group_attr == nullptr || group_attr->attr.view() != "group_by") return std::nullopt;
    // `schema` points into this type, so `frame` has to stay in scope to the end of the method.
    Type frame = quiet(group_attr->value);
    const Schema *schema = frame.get_if<TypeKind::DataFrame>();
    if (schema == nullptr || schema->kind == DataFrameKind::Pandas) return std::nullopt;
    struct Entry {
      std::string name;
      const py::Expr *expr;
      ColumnKind kind;
    };
    std::vector<Entry> entries;
    // Collects names without evaluating dtypes; false means that some argument's output name
    // cannot be determined. For `pl.col("b").sum()` the entry is named by the expression's output
    // name, for `"b"` by the string.
    auto positional = [&](const py::Arguments &a, ColumnKind kind) {
      for (const py::Expr &arg : a.args) {
        std::vector<const py::Expr *> flat;
        flatten_display(arg, flat);
        for (const py::Expr *e : flat) {
          PolarsColumnArg c = polars_column_arg(s_, *e);
          if (c.kind == PolarsColumnArg::Kind::Named) {
            entries.push_back(Entry{std::move(c.name), e, kind});
          } else if (c.kind == PolarsColumnArg::Kind::Expression) {
            std::optional<std::string> n = polars_expr_output_name(s_, *e);
            if (!n) return false;
            entries.push_back(Entry{std::move(*n), e, kind});
          } else {
            return false;
          }
        }
      }
      return true;
    };
    if (!positional(group_call->arguments, ColumnKind::GroupKey)) return std::nullopt;
    for (const py::Keyword &k : group_call->arguments.keywords) {
      if (!k.arg) return std::nullopt;
      // This keyword is an option of `group_by`, not a key. Any other keyword defines a key column
      // under the keyword's name.
      if (k.arg->view() == "maintain_order") continue;
      entries.push_back(Entry{std::string(k.arg->view()), &k.value, ColumnKind::GroupKey});
    }
    if (!positional(args_, ColumnKind::Aggregation)) return std::nullopt;
    for (const py::Keyword &k : args_.keywords) {
      if (!k.arg) return std::nullopt;
      PolarsColumnArg c = polars_column_arg(s_, k.value);
      // The value must have a name of its own that can be worked out, or the rule declines, but
      // the column is called by the keyword: `agg(total=pl.col("b").sum())` yields total.
      std::optional<std::string> out;
      if (c.kind == PolarsColumnArg::Kind::Named) {
        out = c.name;
      } else if (c.kind == PolarsColumnArg::Kind::Expression) {
        out = polars_expr_output_name(s_, k.value);
      }
      if (!out) return std::nullopt;
      entries.push_back(Entry{std::string(k.arg->view()), &k.value, ColumnKind::Aggregation});
    }
    std::unordered_set<std::string_view> names;
    for (const Entry &e : entries) {
      // Keys and aggregations share one namespace, so `group_by("a")` with an aggregation named a
      // is declined. This runs before any column is evaluated. The views stay valid because
      // `entries` no longer grows.
      if (!names.insert(e.name).second) return std::nullopt;
    }
    ColumnList cols;
    // Entries were added keys first, then aggregations, with positionals before keywords in each
    // group, and the result's columns keep that order.
    for (const Entry &e : entries) {
      std::optional<PolarsDType> d = group_by_agg_column(*schema, e.expr, e.kind);
      if (!d) return std::nullopt;
      cols.emplace_back(e.name, std::move(*d));
    }
    return with_columns_and_completeness(*schema, std::move(cols), schema->completeness);
  }

  // Gives the dtype of one output column; nullopt makes the whole `agg` rule decline.
  std::optional<PolarsDType> group_by_agg_column(const Schema &schema, const py::Expr *e,
                                                 ColumnKind kind) {
    PolarsColumnArg c = polars_column_arg(s_, *e);
    using K = PolarsColumnArg::Kind;
    // Positional arguments of this kind were refused earlier, but the `group_by` keywords are
    // taken without a look at their values, so the case can still arrive here.
    if (c.kind == K::DynamicString) return std::nullopt;
    auto evaluated = [&] {
      std::optional<ExprValue> v = eval_polars_expr(s_, *e, schema, errors_);
      // An expression that cannot be evaluated gives an unknown dtype rather than declining, so
      // the other columns keep theirs.
      return v ? v->column_dtype(schema.kind) : PolarsDType::unknown();
    };
    if (kind == ColumnKind::GroupKey) {
      if (c.kind == K::Expression) return evaluated();
      return resolve_column(s_, schema, c.name, e->range(), errors_);
    }
    expr_infer(s_, *e, errors_);
    if (c.kind == K::Named) {
      resolve_column(s_, schema, c.name, e->range(), errors_);
      // A bare name in `agg` is not reduced to one value per group, so the column's own dtype
      // would be wrong for the result.
      return PolarsDType::unknown();
    }
    // The outermost step, looking through `alias` and `cast`, decides whether the value is an
    // aggregate.
    bool evaluate = false;
    const py::Expr *walk = e;
    // For `pl.col("b").sum().alias("t")` the walk steps over `alias`, reaches the reduction `sum`
    // and sets `evaluate`. For `pl.col("b").alias("t")` it steps over `alias`, meets the function
    // `col`, which is not Len, and leaves it false. `pl.len()` sets it at once. An unknown method
    // ends the walk with false.
    while (const auto *call = walk->dyn<py::ExprCall>()) {
      if (std::optional<PolarsFunction> fn = polars_function(s_, call->func);
          fn && !fn->is(PolarsFunction::Kind::OtherFunction)) {
        evaluate = fn->is(PolarsFunction::Kind::Len);
        break;
      }
      const auto *attr = call->func.dyn<py::ExprAttribute>();
      if (attr == nullptr) break;
      std::optional<PolarsExprMethod> m = PolarsExprMethod::parse(attr->attr.view());
      if (m && m->kind != PolarsExprMethod::Kind::Reduction) {
        walk = &attr->value;
        continue;
      }
      evaluate = m.has_value();
      break;
    }
    // Evaluated even when the dtype is then discarded, because evaluation also passes errors in
    // the expression to the collector.
    PolarsDType d = evaluated();
    return evaluate ? d : PolarsDType::unknown();
  }

  AnswersSolver &s_;
  const py::ExprCall &call_;
  const py::ExprAttribute &attr_;
  const Type &receiver_;
  // Null unless the receiver is a frame with a schema. route() checks this for the other rules;
  // group_by_agg() must use the schema it finds itself.
  const Schema *schema_;
  const py::Arguments &args_;
  error::ErrorCollector &errors_;
};
} // namespace

std::optional<Type> polars_frame_method_call(AnswersSolver &s, const py::ExprCall &call,
                                             const py::ExprAttribute &attr, const Type &receiver,
                                             error::ErrorCollector &errors) {
  // Pandas frames are turned away here because route() looks at `agg` before it looks at the frame
  // kind.
  if (const auto *df = receiver.get_if<TypeKind::DataFrame>();
      df != nullptr && df->kind == DataFrameKind::Pandas) {
    return std::nullopt;
  }
  return FrameCall(s, call, attr, receiver, errors).route();
}

// --- Column subscripts -----------------------------------------------------------------------

std::optional<Type> polars_select_columns(AnswersSolver &s, const DataFrameSchema &schema,
                                          const py::NodeList<py::Expr> &elts,
                                          error::ErrorCollector &errors) {
  // All elements must be string literals; one that is not declines before anything is inferred,
  // and the subscript is then typed without a column list.
  std::vector<std::string> names;
  bool repeated = false;
  for (const py::Expr &e : elts) {
    std::optional<std::string> n = polars_string_literal(s, e);
    if (!n) return std::nullopt;
    for (const auto &prev : names) repeated = repeated || prev == *n;
    names.push_back(std::move(*n));
  }
  for (const py::Expr &e : elts) expr_infer(s, e, errors);
  ColumnList cols;
  std::unordered_set<std::string_view> produced;
  for (size_t i = 0; i < names.size(); ++i) {
    std::optional<PolarsDType> d = resolve_column(s, schema, names[i], elts[i].range(), errors);
    // A column that does not resolve is left out, and the remaining ones still form the result, in
    // the order of the list: `["b", "a"]` gives b, a.
    if (!d) continue;
    // The error goes to the second and later uses of a name. The views refer to `names`, which is
    // complete by now and must not grow in this loop.
    if (!produced.insert(names[i]).second) {
      error(s, errors, elts[i].range(), ErrorKind::DuplicateColumn,
            fmt::format("Operation produces duplicate column `{}`", names[i]));
    }
    cols.emplace_back(names[i], std::move(*d));
  }
  // A schema cannot hold the same name twice, so a repeated name gives the plain frame type.
  if (repeated) return schema.underlying_type();
  return with_columns_and_completeness(schema, std::move(cols), schema.completeness);
}

// `on_underlying` types the subscript on the frame without its schema; this function adds the
// column check before it and the dtype after it.
Type data_frame_subscript(AnswersSolver &s, const Type &member, const py::Expr &index,
                          FunctionRef<Type(const Type &)> on_underlying,
                          error::ErrorCollector &errors) {
  const DataFrameSchema &frame = member.get<TypeKind::DataFrame>();
  if (frame.kind != DataFrameKind::Pandas) {
    if (const auto *list = index.dyn<py::ExprList>()) {
      if (list->elts.empty()) return member;
      if (std::optional<Type> t = polars_select_columns(s, frame, list->elts, errors)) return *t;
    }
  }
  std::optional<PolarsDType> dtype;
  // Only a Complete schema can show that a column is missing. The name is checked for pandas too,
  // but a dtype is taken from Polars and Narwhals frames alone.
  if (frame.completeness == SchemaCompleteness::Complete) {
    if (std::optional<std::string> name = polars_string_literal(s, index)) {
      const PolarsDType *d = frame.column(*name);
      if (d == nullptr) {
        error(s, errors, index.range(), ErrorKind::UnknownColumn,
              fmt::format("Column `{}` is not in the DataFrame schema", *name));
      } else if (frame.kind != DataFrameKind::Pandas) {
        dtype = *d;
      }
    }
  }
  // Runs even after a missing column was reported, so the subscript still has a type. The dtype is
  // attached only if that type is a series class.
  Type inner = on_underlying(frame.underlying_type());
  if (dtype) {
    if (const ClassType *ct = inner.get_if<TypeKind::ClassType>();
        ct != nullptr && is_series_class(*ct)) {
      return SeriesSchema(*ct, std::move(*dtype)).to_type();
    }
  }
  return inner;
}

} // namespace torvane::alt
