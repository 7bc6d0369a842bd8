#include "types/library/data_frame.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/literal.h"

#include <fmt/ranges.h>

namespace torvane {

bool operator==(const PolarsDType &a, const PolarsDType &b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case PolarsDType::Kind::Scalar:
    return a.scalar_ == b.scalar_;
  case PolarsDType::Kind::List:
    return *a.element_ == *b.element_;
  case PolarsDType::Kind::Array:
    return *a.element_ == *b.element_ && a.shape_ == b.shape_;
  case PolarsDType::Kind::Struct:
    return a.fields_ == b.fields_;
  case PolarsDType::Kind::Unknown:
    return true;
  }
  TORVANE_UNREACHABLE("bad dtype");
}

namespace {
int cmp_fields(const std::vector<std::pair<std::string, PolarsDType>> &a,
               const std::vector<std::pair<std::string, PolarsDType>> &b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    TORVANE_CMP(a[i].first, b[i].first);
    TORVANE_CMP(a[i].second, b[i].second);
  }
  return cmp3(a.size(), b.size());
}
void hash_fields(Hasher &h, const std::vector<std::pair<std::string, PolarsDType>> &fs) {
  h.write_u64(fs.size());
  for (const auto &[n, d] : fs) {
    h.write_str(n);
    h.write(d);
  }
}
} // namespace

int compare(const PolarsDType &a, const PolarsDType &b) {
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case PolarsDType::Kind::Scalar:
    return cmp3(a.scalar_, b.scalar_);
  case PolarsDType::Kind::List:
    return cmp3(*a.element_, *b.element_);
  case PolarsDType::Kind::Array: {
    TORVANE_CMP(*a.element_, *b.element_);
    // Known shapes before Unknown.
    if (!a.shape_ || !b.shape_) return a.shape_ ? -1 : (b.shape_ ? 1 : 0);
    return cmp3(*a.shape_, *b.shape_);
  }
  case PolarsDType::Kind::Struct:
    return cmp_fields(a.fields_, b.fields_);
  case PolarsDType::Kind::Unknown:
    return 0;
  }
  TORVANE_UNREACHABLE("bad dtype");
}

void hash_into(Hasher &h, const PolarsDType &d) {
  h.write_u64(static_cast<uint64_t>(d.kind_));
  switch (d.kind_) {
  case PolarsDType::Kind::Scalar:
    h.write_u64(static_cast<uint64_t>(d.scalar_));
    return;
  case PolarsDType::Kind::List:
    h.write(*d.element_);
    return;
  case PolarsDType::Kind::Array:
    h.write(*d.element_);
    h.write_u64(d.shape_ ? 0 : 1);
    if (d.shape_) h.write(*d.shape_);
    return;
  case PolarsDType::Kind::Struct:
    hash_fields(h, d.fields_);
    return;
  case PolarsDType::Kind::Unknown:
    return;
  }
}

void debug_fmt(std::string &out, const PolarsDType &d) {
  switch (d.kind_) {
  case PolarsDType::Kind::Scalar:
    DebugTuple(out, "Scalar").field(d.scalar_).finish();
    return;
  case PolarsDType::Kind::List:
    DebugTuple(out, "List").field(*d.element_).finish();
    return;
  case PolarsDType::Kind::Array:
    out += "Array { element: ";
    debug_fmt(out, *d.element_);
    out += ", shape: ";
    if (d.shape_) {
      DebugTuple(out, "Known").field(*d.shape_).finish();
    } else {
      out += "Unknown";
    }
    out += " }";
    return;
  case PolarsDType::Kind::Struct:
    DebugTuple(out, "Struct").field(d.fields_).finish();
    return;
  case PolarsDType::Kind::Unknown:
    out += "Unknown";
    return;
  }
}

const PolarsDType *DataFrameSchema::column(std::string_view name) const {
  for (const auto &[n, d] : columns) {
    if (n == name) return &d;
  }
  return nullptr;
}

Type DataFrameSchema::underlying_type() const { return underlying.to_type(); }
Type DataFrameSchema::to_type() && { return Type::make<TypeKind::DataFrame>(std::move(*this)); }

int compare(const DataFrameSchema &a, const DataFrameSchema &b) {
  TORVANE_CMP(a.underlying, b.underlying);
  if (int c = cmp_fields(a.columns, b.columns)) return c;
  TORVANE_CMP(a.completeness, b.completeness);
  TORVANE_CMP(a.kind, b.kind);
  return cmp3(a.role, b.role);
}

void hash_into(Hasher &h, const DataFrameSchema &s) {
  h.write(s.underlying);
  hash_fields(h, s.columns);
  h.write_u64(static_cast<uint64_t>(s.completeness));
  h.write_u64(static_cast<uint64_t>(s.kind));
  h.write_u64(static_cast<uint64_t>(s.role));
}

void debug_fmt(std::string &out, const DataFrameSchema &s) {
  DebugStruct(out, "DataFrameSchema")
      .field("underlying", s.underlying)
      .field("columns", s.columns)
      .field("completeness", s.completeness)
      .field("kind", s.kind)
      .field("role", s.role)
      .finish();
}

Type SeriesSchema::underlying_type() const { return underlying.to_type(); }
Type SeriesSchema::to_type() && { return Type::make<TypeKind::Series>(std::move(*this)); }

int compare(const SeriesSchema &a, const SeriesSchema &b) {
  TORVANE_CMP(a.underlying, b.underlying);
  return cmp3(a.dtype, b.dtype);
}
void hash_into(Hasher &h, const SeriesSchema &s) {
  h.write(s.underlying);
  h.write(s.dtype);
}
void debug_fmt(std::string &out, const SeriesSchema &s) {
  DebugStruct(out, "SeriesSchema")
      .field("underlying", s.underlying)
      .field("dtype", s.dtype)
      .finish();
}

std::string_view debug_name(PolarsScalarDType s) {
  using S = PolarsScalarDType;
  switch (s) {
  case S::Boolean:
    return "Boolean";
  case S::Int8:
    return "Int8";
  case S::Int16:
    return "Int16";
  case S::Int32:
    return "Int32";
  case S::Int64:
    return "Int64";
  case S::Int128:
    return "Int128";
  case S::UInt8:
    return "UInt8";
  case S::UInt16:
    return "UInt16";
  case S::UInt32:
    return "UInt32";
  case S::UInt64:
    return "UInt64";
  case S::UInt128:
    return "UInt128";
  case S::Float32:
    return "Float32";
  case S::Float64:
    return "Float64";
  case S::String:
    return "String";
  case S::Binary:
    return "Binary";
  case S::Date:
    return "Date";
  case S::Datetime:
    return "Datetime";
  case S::Duration:
    return "Duration";
  case S::Time:
    return "Time";
  case S::Null:
    return "Null";
  case S::Object:
    return "Object";
  }
  TORVANE_UNREACHABLE("bad scalar dtype");
}

std::string_view debug_name(SchemaCompleteness c) {
  return c == SchemaCompleteness::Complete ? "Complete" : "Partial";
}
std::string_view debug_name(DataFrameKind k) {
  switch (k) {
  case DataFrameKind::Polars:
    return "Polars";
  case DataFrameKind::Narwhals:
    return "Narwhals";
  case DataFrameKind::Pandas:
    return "Pandas";
  }
  TORVANE_UNREACHABLE("bad frame kind");
}
std::string_view debug_name(SchemaRole r) {
  return r == SchemaRole::Inferred ? "Inferred" : "Contract";
}

} // namespace torvane

namespace torvane {

std::string display_string(const PolarsDType &d) {
  switch (d.kind()) {
  case PolarsDType::Kind::Scalar:
    return std::string(debug_name(d.scalar_kind()));
  case PolarsDType::Kind::List:
    return fmt::format("List({})", display_string(d.element()));
  case PolarsDType::Kind::Array: {
    std::string shape = "?";
    if (d.shape()) {
      const auto &dims = *d.shape();
      shape = dims.size() == 1 ? fmt::format("({},)", dims[0])
                               : fmt::format("({})", fmt::join(dims, ", "));
    }
    return fmt::format("Array({}, shape={})", display_string(d.element()), shape);
  }
  case PolarsDType::Kind::Struct: {
    std::string out = "Struct({";
    for (size_t i = 0; i < d.fields().size(); ++i) {
      if (i) out += ", ";
      write_escaped_string(out, d.fields()[i].first);
      out += ": ";
      out += display_string(d.fields()[i].second);
    }
    out += "})";
    return out;
  }
  case PolarsDType::Kind::Unknown:
    return "Unknown";
  }
  TORVANE_UNREACHABLE("bad dtype");
}

} // namespace torvane
