// Frames and series built by calls (`DataFrame({...})`, records, TypedDict data, `concat`,
// `read_csv`/`scan_csv`, `Series(...)`) and frames declared by annotations with a schema class:
// the column schema is read from the arguments before the call and put on its result after it.

#include "lib/alt/answers/answers_solver.h"
#include "lib/alt/class/class_facts.h"
#include "lib/alt/library/frames/frames.h"
#include "lib/alt/library/frames/polars_rules.h"
#include "lib/alt/solve/solve_helpers.h"

#include <fmt/format.h>

#include <map>
#include <unordered_set>

namespace torvane::alt {

namespace {
using S = PolarsScalarDType;

// (name, value expressions) in first-seen order of names.
using DataMap = std::vector<std::pair<std::string, std::vector<const py::Expr *>>>;
// (name, dtype or none for a column declared `None`).
using SchemaEntries = std::vector<std::pair<std::string, std::optional<PolarsDType>>>;

std::vector<std::pair<std::string, std::vector<const py::Expr *>>>::iterator
find_entry(DataMap &m, std::string_view name) {
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (it->first == name) return it;
  }
  return m.end();
}

const PolarsDType *override_for(const ColumnList &overrides, std::string_view name) {
  for (const auto &o : overrides) {
    if (o.first == name) return &o.second;
  }
  return nullptr;
}

std::string join_names(const std::vector<std::string> &names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

bool is_none_literal(const py::Expr &e) { return e.is<py::ExprNoneLiteral>(); }
} // namespace

namespace {
class Construct {
public:
  Construct(AnswersSolver &s, error::ErrorCollector &errors) : s_(s), errors_(errors) {}

  std::optional<DataMap> dataframe_data_map(const py::ExprDict &dict) {
    DataMap out;
    for (const py::DictItem &item : dict.items) {
      if (!item.key) return std::nullopt;
      std::optional<std::string> n = polars_string_literal(s_, item.key);
      if (!n || find_entry(out, *n) != out.end()) return std::nullopt;
      out.emplace_back(std::move(*n), std::vector<const py::Expr *>{&item.value});
    }
    return out;
  }

  std::optional<DataMap> dataframe_records_map(const py::ExprList &list) {
    DataMap out;
    size_t n = 0;
    for (const py::Expr &rec : list.elts) {
      if (n++ == 100) break;
      const auto *dict = rec.dyn<py::ExprDict>();
      if (dict == nullptr) return std::nullopt;
      std::optional<DataMap> one = dataframe_data_map(*dict);
      if (!one) return std::nullopt;
      for (auto &[name, values] : *one) {
        auto it = find_entry(out, name);
        if (it == out.end()) {
          out.emplace_back(name, values);
        } else {
          it->second.push_back(values[0]);
        }
      }
    }
    if (out.empty()) return std::nullopt;
    return out;
  }

  // The dtype of a Python value type (a class instance or a literal).
  std::optional<PolarsDType> value_type_dtype(const Type &t, bool literal_only) {
    if (const Literal *l = t.get_if<TypeKind::Literal>()) {
      const Lit &v = l->value;
      if (v.is_str()) return PolarsDType::scalar(S::String);
      if (v.is_int()) {
        if (v.as_int().as_i64()) return PolarsDType::scalar(S::Int64);
        return std::nullopt;
      }
      if (v.is_bool()) return PolarsDType::scalar(S::Boolean);
      if (v.is_bytes()) return PolarsDType::scalar(S::Binary);
      return std::nullopt;
    }
    if (literal_only) return std::nullopt;
    if (t.is_none()) return PolarsDType::scalar(S::Null);
    if (const ClassType *ct = t.get_if<TypeKind::ClassType>()) {
      if (ct->has_known_class(KnownClass::Builtins_bool)) return PolarsDType::scalar(S::Boolean);
      if (ct->has_known_class(KnownClass::Builtins_bytes)) return PolarsDType::scalar(S::Binary);
      if (ct->has_known_class(KnownClass::Builtins_float)) return PolarsDType::scalar(S::Float64);
      if (ct->has_known_class(KnownClass::Builtins_int)) return PolarsDType::scalar(S::Int64);
      if (ct->has_known_class(KnownClass::Builtins_str)) return PolarsDType::scalar(S::String);
    }
    return std::nullopt;
  }

  std::optional<PolarsDType> element_dtype(const py::Expr &e, bool quiet) {
    if (const auto *n = e.dyn<py::ExprNumberLiteral>();
        n != nullptr && n->value.kind == py::NumberKind::Float) {
      return PolarsDType::scalar(S::Float64);
    }
    Type t = polars_quiet_type(s_, e);
    if (std::optional<PolarsDType> d = value_type_dtype(t, true)) return d;
    if (quiet) return std::nullopt;
    if (const auto *call = e.dyn<py::ExprCall>()) {
      Type callee = polars_quiet_type(s_, call->func);
      if (const ClassDef *cd = callee.get_if<TypeKind::ClassDef>();
          cd != nullptr && cd->qname.module_name().as_str() == "datetime") {
        std::string_view n = cd->qname.id().id.view();
        if (n == "date") return PolarsDType::scalar(S::Date);
        if (n == "datetime") return PolarsDType::scalar(S::Datetime);
        if (n == "time") return PolarsDType::scalar(S::Time);
        if (n == "timedelta") return PolarsDType::scalar(S::Duration);
      }
    }
    return value_type_dtype(t, false);
  }

  std::optional<PolarsDType> list_element_type(std::string_view column,
                                               std::span<const py::Expr *const> elts, bool quiet,
                                               bool strict) {
    if (elts.empty()) return PolarsDType::unknown();
    if (strict) {
      PolarsDType running = PolarsDType::scalar(S::Null);
      for (const py::Expr *e : elts) {
        std::optional<PolarsDType> d = element_dtype(*e, quiet);
        if (!d) return std::nullopt;
        if (running.is_scalar(S::Null)) {
          running = std::move(*d);
          continue;
        }
        std::optional<PolarsDType> sup = PolarsDType::supertype(*d, running);
        if (!sup || !(*sup == running)) {
          if (!quiet) {
            error(s_, errors_, e->range(), ErrorKind::ColumnTypeMismatch,
                  fmt::format("Polars builds column `{}` with type `{}` from its first "
                              "non-null element, so a `{}` element does not fit. Use one "
                              "dtype for the column or pass an explicit `schema`.",
                              column, display_string(running), display_string(*d)));
          }
          return std::nullopt;
        }
      }
      return running;
    }
    std::optional<PolarsDType> running;
    for (const py::Expr *e : elts) {
      std::optional<PolarsDType> d = element_dtype(*e, quiet);
      if (!d) return std::nullopt;
      if (!running) {
        running = std::move(d);
        continue;
      }
      running = PolarsDType::supertype(std::move(*running), std::move(*d));
      if (!running) return std::nullopt;
    }
    if (elts.size() >= 2 && running && running->is_scalar(S::Datetime)) return std::nullopt;
    return running;
  }

  std::optional<PolarsDType> list_value_dtype(std::string_view column, const py::Expr &value,
                                              bool quiet, bool strict) {
    const auto *list = value.dyn<py::ExprList>();
    if (list == nullptr) return std::nullopt;
    std::vector<const py::Expr *> elts;
    for (const py::Expr &e : list->elts) elts.push_back(&e);
    return list_element_type(column, elts, quiet, strict);
  }

  // A schema dict display, plain or inside `polars.schema.Schema(...)`.
  std::optional<std::pair<bool, const py::ExprDict *>> schema_literal_dict(const py::Expr &e) {
    if (const auto *d = e.dyn<py::ExprDict>()) return std::make_pair(false, d);
    const auto *call = e.dyn<py::ExprCall>();
    if (call == nullptr || call->arguments.args.size() != 1 || !call->arguments.keywords.empty()) {
      return std::nullopt;
    }
    const auto *d = call->arguments.args[0].dyn<py::ExprDict>();
    if (d == nullptr) return std::nullopt;
    Type callee = polars_quiet_type(s_, call->func);
    const ClassDef *cd = callee.get_if<TypeKind::ClassDef>();
    if (cd == nullptr || cd->known_class != KnownClass::PolarsSchema_Schema) return std::nullopt;
    return std::make_pair(true, d);
  }

  std::optional<SchemaEntries> schema_dict_entries(bool from_call, const py::ExprDict &dict) {
    if (dict.items.empty()) return std::nullopt;
    SchemaEntries out;
    for (const py::DictItem &item : dict.items) {
      if (!item.key) return std::nullopt;
      std::optional<std::string> n = polars_string_literal(s_, item.key);
      if (!n) return std::nullopt;
      for (const auto &o : out) {
        if (o.first == *n) return std::nullopt;
      }
      if (is_none_literal(item.value)) {
        if (from_call) return std::nullopt;
        out.emplace_back(std::move(*n), std::nullopt);
        continue;
      }
      std::optional<PolarsDType> d = polars_dtype_from_expr(s_, item.value);
      if (!d) return std::nullopt;
      out.emplace_back(std::move(*n), std::move(d));
    }
    return out;
  }

  std::optional<SchemaEntries> schema_entries(const py::Expr &e) {
    Type t = polars_quiet_type(s_, e);
    if (t.is(TypeKind::ClassDef)) {
      Class cls(t.shared_record<TypeKind::ClassDef>());
      if (std::optional<ColumnList> cols = schema_class_columns(s_, cls)) {
        SchemaEntries out;
        for (auto &c : *cols) out.emplace_back(std::move(c.first), std::move(c.second));
        return out;
      }
    }
    if (auto lit = schema_literal_dict(e)) return schema_dict_entries(lit->first, *lit->second);
    return std::nullopt;
  }

  // TypedDict data: its required keys as columns, and whether some key is not required.
  std::optional<std::pair<ColumnList, bool>> typed_dict_data_columns(const py::Expr &e) {
    Type t = polars_quiet_type(s_, e);
    const TypedDict *td = t.get_if<TypeKind::TypedDict>();
    if (td == nullptr) return std::nullopt;
    std::vector<TypedDictKwParam> fields = s_.queries().typed_dict_kw_param_info(*td);
    if (fields.empty()) return std::nullopt;
    ColumnList out;
    bool some_optional = false;
    for (const TypedDictKwParam &f : fields) {
      if (!f.required.is_required()) {
        some_optional = true;
        continue;
      }
      const ClassType *ct = f.ty.get_if<TypeKind::ClassType>();
      if (ct == nullptr) return std::nullopt;
      std::optional<ClassType> seq =
          s_.queries().as_superclass(*ct, s_.stdlib().sequence(Type::any_implicit()).cls());
      if (!seq || seq->targs().size() != 1) return std::nullopt;
      std::optional<PolarsDType> d = value_type_dtype(seq->targs().args()[0], false);
      if (!d || d->is_scalar(S::Null)) return std::nullopt;
      out.emplace_back(std::string(f.name.view()), std::move(*d));
    }
    return std::make_pair(std::move(out), some_optional);
  }

  std::optional<PolarsConstruct> frame_constructor(const py::Arguments &args, DataFrameKind kind) {
    const py::Expr *data = nullptr;
    const py::Expr *schema = nullptr;
    bool data_kw = false;
    bool schema_kw = false;
    bool strict = true;
    std::optional<std::vector<std::string>> columns;
    ColumnList overrides;
    for (const py::Keyword &k : args.keywords) {
      if (!k.arg) return std::nullopt;
      std::string_view n = k.arg->view();
      if (n == "data") {
        data = &k.value;
        data_kw = true;
      } else if (n == "schema") {
        schema = &k.value;
        schema_kw = true;
      } else if (n == "strict") {
        std::optional<bool> b = polars_bool_literal(s_, k.value);
        if (!b) return std::nullopt;
        strict = *b;
      } else if (n == "columns") {
        const auto *list = k.value.dyn<py::ExprList>();
        if (list == nullptr) return std::nullopt;
        std::vector<std::string> names;
        for (const py::Expr &e : list->elts) {
          std::optional<std::string> s = polars_string_literal(s_, e);
          if (!s) return std::nullopt;
          for (const auto &prev : names) {
            if (prev == *s) return std::nullopt;
          }
          names.push_back(std::move(*s));
        }
        columns = std::move(names);
      } else if (n == "schema_overrides") {
        const auto *dict = k.value.dyn<py::ExprDict>();
        if (dict == nullptr) return std::nullopt;
        for (const py::DictItem &item : dict->items) {
          if (!item.key) return std::nullopt;
          std::optional<std::string> name = polars_string_literal(s_, item.key);
          std::optional<PolarsDType> d = polars_dtype_from_expr(s_, item.value);
          if (!name || !d) return std::nullopt;
          bool replaced = false;
          for (auto &o : overrides) {
            if (o.first == *name) {
              o.second = *d;
              replaced = true;
            }
          }
          if (!replaced) overrides.emplace_back(std::move(*name), std::move(*d));
        }
      } else {
        return std::nullopt;
      }
    }
    if (args.args.size() > 2) return std::nullopt;
    if (!args.args.empty()) {
      if (data_kw) return std::nullopt;
      data = &args.args[0];
    }
    if (args.args.size() == 2) {
      if (schema_kw) return std::nullopt;
      schema = &args.args[1];
    }
    std::optional<DataMap> map;
    std::optional<DataMap> records;
    std::optional<std::pair<ColumnList, bool>> typed;
    if (data != nullptr && !is_none_literal(*data)) {
      if (const auto *dict = data->dyn<py::ExprDict>()) {
        if (!dict->items.empty()) {
          map = dataframe_data_map(*dict);
          if (!map) return std::nullopt;
        }
      } else if (const auto *list = data->dyn<py::ExprList>()) {
        records = dataframe_records_map(*list);
        if (!records) return std::nullopt;
      } else {
        typed = typed_dict_data_columns(*data);
        if (!typed) return std::nullopt;
      }
    }
    std::optional<SchemaEntries> entries;
    if (schema != nullptr && !is_none_literal(*schema)) {
      entries = schema_entries(*schema);
      if (!entries) return std::nullopt;
    }
    bool polars = kind == DataFrameKind::Polars;
    if (polars && columns) return std::nullopt;
    PolarsConstruct out;
    out.kind = kind;
    if (records || typed) {
      if (entries || !polars) return std::nullopt;
      ColumnList cols;
      if (records) {
        for (const auto &[name, values] : *records) {
          if (const PolarsDType *o = override_for(overrides, name)) {
            cols.emplace_back(name, *o);
          } else {
            cols.emplace_back(name, records_column(values));
          }
        }
        out.completeness = SchemaCompleteness::Complete;
      } else {
        for (auto &[name, d] : typed->first) {
          const PolarsDType *o = override_for(overrides, name);
          cols.emplace_back(name, o != nullptr ? *o : d);
        }
        out.completeness =
            typed->second ? SchemaCompleteness::Partial : SchemaCompleteness::Complete;
      }
      out.columns = std::move(cols);
      return out;
    }
    std::optional<std::pair<ColumnList, SchemaCompleteness>> dict_schema =
        infer_dataframe_dict_schema(map, entries, columns, overrides, strict, kind, data);
    if (!dict_schema) return std::nullopt;
    out.columns = std::move(dict_schema->first);
    out.completeness = dict_schema->second;
    return out;
  }

  PolarsDType records_column(const std::vector<const py::Expr *> &values) {
    std::optional<PolarsDType> running = element_dtype(*values[0], false);
    if (!running) return PolarsDType::unknown();
    for (size_t i = 1; i < values.size(); ++i) {
      std::optional<PolarsDType> d = element_dtype(*values[i], false);
      if (!d) return PolarsDType::unknown();
      running = PolarsDType::supertype(std::move(*running), std::move(*d));
      if (!running) return PolarsDType::unknown();
    }
    if (values.size() > 1 && running->is_scalar(S::Datetime)) return PolarsDType::unknown();
    return std::move(*running);
  }

  std::optional<std::pair<ColumnList, SchemaCompleteness>> infer_dataframe_dict_schema(
      const std::optional<DataMap> &map, const std::optional<SchemaEntries> &entries,
      const std::optional<std::vector<std::string>> &columns, const ColumnList &overrides,
      bool strict, DataFrameKind kind, const py::Expr *data) {
    bool polars = kind == DataFrameKind::Polars;
    if (!entries) {
      if (!map) return std::nullopt;
      ColumnList cols;
      std::vector<std::string> names;
      if (columns) {
        names = *columns;
      } else {
        for (const auto &e : *map) names.push_back(e.first);
      }
      DataMap &m = const_cast<DataMap &>(*map);
      for (const std::string &n : names) {
        auto it = find_entry(m, n);
        if (it == m.end()) return std::nullopt;
        if (const PolarsDType *o = override_for(overrides, n)) {
          cols.emplace_back(n, *o);
          continue;
        }
        std::optional<PolarsDType> d = list_value_dtype(n, *it->second[0], !polars, strict);
        if (!d) {
          if (!polars) return std::nullopt;
          d = PolarsDType::unknown();
        }
        cols.emplace_back(n, std::move(*d));
      }
      return std::make_pair(std::move(cols),
                            polars ? SchemaCompleteness::Complete : SchemaCompleteness::Partial);
    }
    if (!polars) return std::nullopt;
    if (map) {
      std::vector<std::string> missing;
      std::vector<std::string> unexpected;
      DataMap &m = const_cast<DataMap &>(*map);
      for (const auto &e : *entries) {
        if (find_entry(m, e.first) == m.end()) missing.push_back(e.first);
      }
      for (const auto &k : *map) {
        bool declared = false;
        for (const auto &e : *entries) declared = declared || e.first == k.first;
        if (!declared) unexpected.push_back(k.first);
      }
      if (!missing.empty() || !unexpected.empty()) {
        std::vector<std::string> parts;
        if (!missing.empty()) parts.push_back("missing " + join_names(missing));
        if (!unexpected.empty()) parts.push_back("unexpected " + join_names(unexpected));
        std::string detail = parts[0];
        if (parts.size() == 2) detail += ", " + parts[1];
        error(s_, errors_, data->range(), ErrorKind::ColumnSchemaMismatch,
              fmt::format("DataFrame data columns do not match the declared schema ({})", detail));
        return std::nullopt;
      }
    }
    ColumnList cols;
    for (const auto &[name, declared] : *entries) {
      if (const PolarsDType *o = override_for(overrides, name)) {
        cols.emplace_back(name, *o);
      } else if (declared) {
        cols.emplace_back(name, *declared);
      } else if (map) {
        DataMap &m = const_cast<DataMap &>(*map);
        std::optional<PolarsDType> d =
            list_value_dtype(name, *find_entry(m, name)->second[0], false, strict);
        cols.emplace_back(name, d ? std::move(*d) : PolarsDType::unknown());
      } else {
        cols.emplace_back(name, PolarsDType::scalar(S::Null));
      }
    }
    return std::make_pair(std::move(cols), SchemaCompleteness::Complete);
  }

  std::optional<PolarsConstruct> concat(const py::Arguments &args) {
    if (args.args.size() != 1) return std::nullopt;
    const py::NodeList<py::Expr> *frames = nullptr;
    if (const auto *l = args.args[0].dyn<py::ExprList>()) frames = &l->elts;
    if (const auto *t = args.args[0].dyn<py::ExprTuple>()) frames = &t->elts;
    if (frames == nullptr || frames->empty()) return std::nullopt;
    bool relaxed = false;
    for (const py::Keyword &k : args.keywords) {
      if (!k.arg) return std::nullopt;
      if (k.arg->view() != "how") continue;
      std::optional<std::string> how = polars_string_literal(s_, k.value);
      if (how == "vertical") {
        relaxed = false;
      } else if (how == "vertical_relaxed") {
        relaxed = true;
      } else {
        return std::nullopt;
      }
    }
    std::vector<Type> types;
    for (const py::Expr &f : *frames) {
      types.push_back(polars_quiet_type(s_, f));
      const DataFrameSchema *sch = types.back().get_if<TypeKind::DataFrame>();
      if (sch == nullptr || sch->kind == DataFrameKind::Pandas) return std::nullopt;
    }
    const DataFrameSchema &first = types[0].get<TypeKind::DataFrame>();
    PolarsConstruct out;
    out.kind = first.kind;
    out.completeness = SchemaCompleteness::Complete;
    ColumnList cols = first.columns;
    for (const Type &t : types) {
      const DataFrameSchema &sch = t.get<TypeKind::DataFrame>();
      if (sch.kind != first.kind) return std::nullopt;
      if (sch.completeness == SchemaCompleteness::Partial) {
        out.completeness = SchemaCompleteness::Partial;
      }
      if (!relaxed) {
        if (sch.columns != first.columns) return std::nullopt;
        continue;
      }
      if (sch.columns.size() != cols.size()) return std::nullopt;
      for (size_t i = 0; i < cols.size(); ++i) {
        if (sch.columns[i].first != cols[i].first) return std::nullopt;
        std::optional<PolarsDType> sup =
            PolarsDType::supertype(cols[i].second, sch.columns[i].second);
        if (!sup) return std::nullopt;
        cols[i].second = std::move(*sup);
      }
    }
    out.columns = std::move(cols);
    return out;
  }

  std::optional<PolarsConstruct> read_csv(const py::Arguments &args, bool lazy) {
    std::map<std::string, const py::Expr *, std::less<>> opts;
    static constexpr std::string_view kOptions[] = {
        "source",  "schema",         "schema_overrides",  "new_columns",
        "columns", "row_index_name", "with_column_names", "include_file_paths"};
    for (const py::Keyword &k : args.keywords) {
      if (!k.arg) return std::nullopt;
      std::string_view n = k.arg->view();
      bool known = false;
      for (std::string_view o : kOptions) known = known || o == n;
      if (!known) continue;
      if (!opts.emplace(std::string(n), &k.value).second) return std::nullopt;
    }
    auto opt = [&](std::string_view n) -> const py::Expr * {
      auto it = opts.find(n);
      if (it == opts.end() || is_none_literal(*it->second)) return nullptr;
      return it->second;
    };
    bool has_source = opts.contains("source");
    if (args.args.size() > 1 || (args.args.size() == 1) == has_source) return std::nullopt;
    auto schema_it = opts.find("schema");
    if (schema_it == opts.end()) return std::nullopt;
    auto lit = schema_literal_dict(*schema_it->second);
    if (!lit) return std::nullopt;
    ColumnList cols;
    if (!lit->second->items.empty()) {
      std::optional<SchemaEntries> entries = schema_dict_entries(lit->first, *lit->second);
      if (!entries) return std::nullopt;
      for (auto &[n, d] : *entries) {
        if (!d) return std::nullopt;
        cols.emplace_back(n, std::move(*d));
      }
    }
    // Dtype overrides by position; a dict of overrides changes nothing here.
    std::optional<std::vector<PolarsDType>> seq;
    if (const py::Expr *o = opt("schema_overrides")) {
      const py::NodeList<py::Expr> *elts = nullptr;
      if (const auto *l = o->dyn<py::ExprList>()) elts = &l->elts;
      if (const auto *t = o->dyn<py::ExprTuple>()) elts = &t->elts;
      if (elts != nullptr) {
        seq.emplace();
        for (const py::Expr &e : *elts) {
          std::optional<PolarsDType> d = polars_dtype_from_expr(s_, e);
          if (!d) return std::nullopt;
          seq->push_back(std::move(*d));
        }
      } else if (!o->is<py::ExprDict>()) {
        return std::nullopt;
      }
    }
    std::optional<std::vector<std::string>> new_columns;
    if (const py::Expr *n = opt("new_columns")) {
      new_columns = string_list(*n);
      if (!new_columns) return std::nullopt;
    }
    std::optional<std::string> row_index;
    if (const py::Expr *r = opt("row_index_name")) {
      row_index = polars_string_literal(s_, *r);
      if (!row_index) return std::nullopt;
    }
    auto apply_sequence = [&] {
      if (!seq) return true;
      if (seq->size() > cols.size()) return false;
      for (size_t i = 0; i < seq->size(); ++i) cols[i].second = (*seq)[i];
      return true;
    };
    auto apply_row_index = [&] {
      if (!row_index) return true;
      for (const auto &c : cols) {
        if (c.first == *row_index) return false;
      }
      cols.insert(cols.begin(), std::make_pair(*row_index, PolarsDType::scalar(S::UInt32)));
      return true;
    };
    auto apply_new_columns = [&] {
      if (!new_columns) return true;
      if (new_columns->size() > cols.size()) return false;
      for (size_t i = 0; i < new_columns->size(); ++i) cols[i].first = (*new_columns)[i];
      return first_duplicate_column(cols) == nullptr;
    };
    if (lazy) {
      if (opt("with_column_names") != nullptr) return std::nullopt;
      std::optional<std::string> file_paths;
      if (const py::Expr *f = opt("include_file_paths")) {
        file_paths = polars_string_literal(s_, *f);
        if (!file_paths) return std::nullopt;
      }
      if (!apply_sequence() || !apply_row_index() || !apply_new_columns()) return std::nullopt;
      if (file_paths) {
        for (const auto &c : cols) {
          if (c.first == *file_paths) return std::nullopt;
        }
        cols.emplace_back(*file_paths, PolarsDType::scalar(S::String));
      }
    } else {
      if (const py::Expr *sel = opt("columns")) {
        const py::NodeList<py::Expr> *elts = nullptr;
        if (const auto *l = sel->dyn<py::ExprList>()) elts = &l->elts;
        if (const auto *t = sel->dyn<py::ExprTuple>()) elts = &t->elts;
        if (elts == nullptr) return std::nullopt;
        if (!elts->empty()) {
          if (seq) return std::nullopt;
          std::vector<bool> keep(cols.size(), false);
          std::optional<std::vector<std::string>> names = string_list(*sel);
          if (names) {
            std::unordered_set<std::string_view> seen;
            for (const std::string &n : *names) {
              if (!seen.insert(n).second) return std::nullopt;
              bool found = false;
              for (size_t i = 0; i < cols.size(); ++i) {
                if (cols[i].first == n) {
                  keep[i] = true;
                  found = true;
                }
              }
              if (!found) return std::nullopt;
            }
          } else {
            std::unordered_set<int64_t> seen;
            for (const py::Expr &e : *elts) {
              std::optional<int64_t> i = polars_int_literal(s_, e);
              if (!i || *i < 0 || static_cast<size_t>(*i) >= cols.size() ||
                  !seen.insert(*i).second) {
                return std::nullopt;
              }
              keep[static_cast<size_t>(*i)] = true;
            }
          }
          ColumnList kept;
          for (size_t i = 0; i < cols.size(); ++i) {
            if (keep[i]) kept.push_back(cols[i]);
          }
          cols = std::move(kept);
        }
      }
      if (!apply_sequence() || !apply_row_index() || !apply_new_columns()) return std::nullopt;
    }
    PolarsConstruct out;
    out.columns = std::move(cols);
    return out;
  }

  std::optional<std::vector<std::string>> string_list(const py::Expr &e) {
    const py::NodeList<py::Expr> *elts = nullptr;
    if (const auto *l = e.dyn<py::ExprList>()) elts = &l->elts;
    if (const auto *t = e.dyn<py::ExprTuple>()) elts = &t->elts;
    if (elts == nullptr) return std::nullopt;
    std::vector<std::string> out;
    for (const py::Expr &x : *elts) {
      std::optional<std::string> s = polars_string_literal(s_, x);
      if (!s) return std::nullopt;
      out.push_back(std::move(*s));
    }
    return out;
  }

  std::optional<PolarsConstruct> series(const py::Arguments &args) {
    const py::Expr *values = nullptr;
    const py::Expr *dtype = nullptr;
    bool strict = true;
    bool values_kw = false;
    bool dtype_kw = false;
    for (const py::Keyword &k : args.keywords) {
      if (!k.arg) return std::nullopt;
      std::string_view n = k.arg->view();
      if (n == "values") {
        values = &k.value;
        values_kw = true;
      } else if (n == "dtype") {
        dtype = &k.value;
        dtype_kw = true;
      } else if (n == "strict") {
        std::optional<bool> b = polars_bool_literal(s_, k.value);
        if (!b) return std::nullopt;
        strict = *b;
      } else if (n != "name" && n != "nan_to_null") {
        return std::nullopt;
      }
    }
    const auto &pos = args.args;
    if (pos.size() > 3) return std::nullopt;
    if (pos.size() == 1) {
      if (!is_string_typed(s_, pos[0])) {
        if (values_kw) return std::nullopt;
        values = &pos[0];
      }
    } else if (pos.size() >= 2) {
      if (!is_string_typed(s_, pos[0]) || values_kw) return std::nullopt;
      values = &pos[1];
      if (pos.size() == 3) {
        if (dtype_kw) return std::nullopt;
        dtype = &pos[2];
      }
    }
    PolarsConstruct out;
    if (dtype != nullptr) {
      out.series = polars_dtype_from_expr(s_, *dtype);
      if (!out.series) return std::nullopt;
      return out;
    }
    if (values == nullptr) {
      out.series = PolarsDType::scalar(S::Null);
      return out;
    }
    const py::NodeList<py::Expr> *elts = nullptr;
    if (const auto *l = values->dyn<py::ExprList>()) elts = &l->elts;
    if (const auto *t = values->dyn<py::ExprTuple>()) elts = &t->elts;
    if (elts == nullptr) return std::nullopt;
    std::vector<const py::Expr *> ptrs;
    for (const py::Expr &e : *elts) ptrs.push_back(&e);
    error::ErrorCollector discard(s_.module(), error::ErrorStyle::Never);
    Construct quiet(s_, discard);
    out.series = quiet.list_element_type("", ptrs, false, strict);
    if (!out.series) return std::nullopt;
    return out;
  }

private:
  AnswersSolver &s_;
  error::ErrorCollector &errors_;
};
} // namespace

std::optional<ColumnList> schema_class_columns(AnswersSolver &s, const Class &cls) {
  std::vector<Name> names = get_declared_class_field_names(s, cls);
  if (names.empty()) return std::nullopt;
  ColumnList out;
  for (const Name &n : names) {
    std::shared_ptr<const ClassField> f = get_declared_class_field(s, cls, n);
    if (!f) return std::nullopt;
    std::optional<PolarsDType> d = polars_dtype_from_type(f->ty());
    if (!d) return std::nullopt;
    out.emplace_back(std::string(n.view()), std::move(*d));
  }
  return out;
}

std::optional<PolarsDType> dataframe_list_element_type(AnswersSolver &s, std::string_view column,
                                                       const py::NodeList<py::Expr> &elts,
                                                       bool quiet, bool strict,
                                                       error::ErrorCollector &errors) {
  std::vector<const py::Expr *> ptrs;
  for (const py::Expr &e : elts) ptrs.push_back(&e);
  return Construct(s, errors).list_element_type(column, ptrs, quiet, strict);
}

std::optional<PolarsConstruct> polars_construct_capture(AnswersSolver &s, const Type &callee,
                                                        const py::Arguments &args,
                                                        error::ErrorCollector &errors) {
  Construct c(s, errors);
  if (const ClassDef *cd = callee.get_if<TypeKind::ClassDef>(); cd != nullptr && cd->known_class) {
    switch (*cd->known_class) {
    case KnownClass::PandasCoreFrame_DataFrame:
      return c.frame_constructor(args, DataFrameKind::Pandas);
    case KnownClass::PolarsDataframeFrame_DataFrame:
      return c.frame_constructor(args, DataFrameKind::Polars);
    case KnownClass::PolarsSeriesSeries_Series:
      return c.series(args);
    default:
      return std::nullopt;
    }
  }
  std::optional<PolarsFunction> fn = PolarsFunction::from_callee(callee);
  if (!fn) return std::nullopt;
  if (fn->is(PolarsFunction::Kind::Concat)) return c.concat(args);
  if (fn->is(PolarsFunction::Kind::ReadCsv)) return c.read_csv(args, fn->lazy);
  return std::nullopt;
}

Type apply_polars_construct(const PolarsConstruct &capture, Type result) {
  const ClassType *ct = result.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return result;
  if (capture.columns) {
    return DataFrameSchema(*ct, *capture.columns, capture.completeness, capture.kind,
                           SchemaRole::Inferred)
        .to_type();
  }
  if (capture.series) return SeriesSchema(*ct, *capture.series).to_type();
  return result;
}

std::optional<Type> polars_frame_annotated_type(AnswersSolver &s, const Type &base,
                                                std::span<const Type> args) {
  const ClassType *ct = base.get_if<TypeKind::ClassType>();
  if (ct == nullptr) return std::nullopt;
  DataFrameKind kind;
  if (ct->has_known_class(KnownClass::PolarsDataframeFrame_DataFrame) ||
      ct->has_known_class(KnownClass::PolarsLazyframeFrame_LazyFrame)) {
    kind = DataFrameKind::Polars;
  } else if (ct->has_known_class(KnownClass::NarwhalsDataframe_DataFrame) ||
             ct->has_known_class(KnownClass::NarwhalsDataframe_LazyFrame) ||
             ct->has_known_class(KnownClass::NarwhalsStableV1_DataFrame) ||
             ct->has_known_class(KnownClass::NarwhalsStableV1_LazyFrame) ||
             ct->has_known_class(KnownClass::NarwhalsStableV2_DataFrame) ||
             ct->has_known_class(KnownClass::NarwhalsStableV2_LazyFrame)) {
    kind = DataFrameKind::Narwhals;
  } else {
    return std::nullopt;
  }
  SchemaCompleteness completeness;
  if (args.size() == 1 && args[0].is(TypeKind::ClassDef)) {
    completeness = SchemaCompleteness::Complete;
  } else if (args.size() == 2 && args[0].is(TypeKind::ClassDef) &&
             (args[1].is(TypeKind::Ellipsis) || (args[1].is(TypeKind::ClassType) &&
                                                 args[1].get<TypeKind::ClassType>().has_known_class(
                                                     KnownClass::Types_EllipsisType)))) {
    completeness = SchemaCompleteness::Partial;
  } else {
    return std::nullopt;
  }
  std::optional<ColumnList> cols =
      schema_class_columns(s, Class(args[0].shared_record<TypeKind::ClassDef>()));
  if (!cols) return std::nullopt;
  return DataFrameSchema(*ct, std::move(*cols), completeness, kind, SchemaRole::Contract).to_type();
}

std::optional<Type> polars_frame_class_subscript(AnswersSolver &s, const Class &cls,
                                                 std::span<const py::Expr> args) {
  std::optional<KnownClass> known = cls.known_class();
  if (!known) return std::nullopt;
  switch (*known) {
  case KnownClass::PolarsDataframeFrame_DataFrame:
  case KnownClass::PolarsLazyframeFrame_LazyFrame:
  case KnownClass::NarwhalsDataframe_DataFrame:
  case KnownClass::NarwhalsDataframe_LazyFrame:
  case KnownClass::NarwhalsStableV1_DataFrame:
  case KnownClass::NarwhalsStableV1_LazyFrame:
  case KnownClass::NarwhalsStableV2_DataFrame:
  case KnownClass::NarwhalsStableV2_LazyFrame:
    break;
  default:
    return std::nullopt;
  }
  std::vector<Type> arg_types;
  for (const py::Expr &a : args) arg_types.push_back(polars_quiet_type(s, a));
  return polars_frame_annotated_type(s, ClassType(cls, TArgs()).to_type(), arg_types);
}

} // namespace torvane::alt
