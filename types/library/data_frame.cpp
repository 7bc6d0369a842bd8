/*
 * Implements the column dtypes and schemas of data frames and series: structural comparison,
 * hashing, two text forms, the common supertype of two dtypes, and the test whether one schema
 * meets another. `PolarsDType` is a recursive value, so nearly every operation switches on its
 * kind and calls itself for list elements, array elements and struct fields. Supertypes of nested
 * dtypes are worked out from the leaves, where `scalar_supertype` decides, and one failing leaf
 * makes the whole result none. Schema matching does not use supertypes; it asks for equal dtypes.
 */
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
    // Dereferenced so that nested dtypes are compared by value, level by level.
    return *a.element_ == *b.element_;
  case PolarsDType::Kind::Array:
    // A known shape never equals an unknown one, while two unknown shapes are equal.
    return *a.element_ == *b.element_ && a.shape_ == b.shape_;
  case PolarsDType::Kind::Struct:
    return a.fields_ == b.fields_;
  case PolarsDType::Kind::Unknown:
    return true;
  }
  TORVANE_UNREACHABLE("bad dtype");
}

namespace {
// Lexicographic in field order, name before dtype, with the shorter list first on a tie. So [x:
// Int8] sorts before [x: Int8, y: Int8], and reordered fields compare as different.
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
    // The element dtype decides first; shapes only break a tie.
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
    // Records whether a shape is present, so an unknown shape hashes differently from an empty
    // known one, in line with equality.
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

// Linear scan in column order; the first match wins if a name occurs twice. The pointer refers
// into `columns`, so it must not be kept across a change to that vector. Null means that no column
// has this name.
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
  // `cmp_fields` already returns a three-way result, so it is passed on directly when nonzero.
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
  TORVANE_CMP(a.dtype, b.dtype);
  return cmp3(a.underlying, b.underlying);
}
void hash_into(Hasher &h, const SeriesSchema &s) {
  h.write(s.dtype);
  h.write(s.underlying);
}
void debug_fmt(std::string &out, const SeriesSchema &s) {
  DebugStruct(out, "SeriesSchema")
      .field("dtype", s.dtype)
      .field("underlying", s.underlying)
      .finish();
}

// `display_string` prints these names too, so a change here also alters the displayed form of
// dtypes.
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

// Everything other than `Complete` prints as `Partial`, so a further enumerator needs its own
// branch here.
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

// The display form, as opposed to `debug_fmt`: scalars appear bare and containers nest, for
// example `List(Int64)` or `Array(Int8, shape=(2, 3))`.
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
      // One dimension takes a trailing comma, as in a Python one-element tuple: {3} gives `(3,)`
      // and {2, 3} gives `(2, 3)`. An unknown shape stays `?`.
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

namespace torvane {

namespace {
using S = PolarsScalarDType;

unsigned code(S s) { return static_cast<unsigned>(s); }

// Accepts integer dtypes only; floats, booleans and the rest end in the unreachable branch, so
// callers must rule them out first.
uint16_t int_width(S s) {
  switch (s) {
  case S::Int8:
  case S::UInt8:
    return 8;
  case S::Int16:
  case S::UInt16:
    return 16;
  case S::Int32:
  case S::UInt32:
    return 32;
  case S::Int64:
  case S::UInt64:
    return 64;
  case S::Int128:
  case S::UInt128:
    return 128;
  default:
    TORVANE_UNREACHABLE("not an integer dtype");
  }
}

// `width` has to be one that `int_width` can return. The caller passes the larger of two such
// widths, which meets this.
S unsigned_of_width(uint16_t width) {
  switch (width) {
  case 8:
    return S::UInt8;
  case 16:
    return S::UInt16;
  case 32:
    return S::UInt32;
  case 64:
    return S::UInt64;
  case 128:
    return S::UInt128;
  default:
    TORVANE_UNREACHABLE("unexpected unsigned int width {}", width);
  }
}
} // namespace

// This and the next three predicates are range checks on enumerator numbers. They need the signed
// integers, the unsigned integers and then the floats to stay contiguous and in that order; an
// enumerator inserted among them changes the answers.
bool is_integer_dtype(S s) { return code(s) >= code(S::Int8) && code(s) <= code(S::UInt128); }
bool is_signed_integer_dtype(S s) { return code(s) >= code(S::Int8) && code(s) <= code(S::Int128); }
bool is_unsigned_integer_dtype(S s) {
  return code(s) >= code(S::UInt8) && code(s) <= code(S::UInt128);
}
bool is_numeric_dtype(S s) { return code(s) >= code(S::Int8) && code(s) <= code(S::Float64); }

PolarsScalarDType signed_of_width(uint16_t width) {
  switch (width) {
  case 8:
    return S::Int8;
  case 16:
    return S::Int16;
  case 32:
    return S::Int32;
  case 64:
    return S::Int64;
  case 128:
    return S::Int128;
  default:
    TORVANE_UNREACHABLE("unexpected signed int width {}", width);
  }
}

// Gives the same result with the arguments swapped. The order of the tests matters, as each one
// narrows what the later lines have to handle.
std::optional<PolarsScalarDType> scalar_supertype(S a, S b) {
  if (a == b) return a;
  // `Null` yields to any partner, including non-numeric ones: `Null` with `String` gives `String`.
  if (a == S::Null) return b;
  if (b == S::Null) return a;
  // A boolean takes on the numeric partner's dtype, so `Boolean` with `Int8` gives `Int8`, but
  // with `String` there is no supertype.
  if (a == S::Boolean) return is_numeric_dtype(b) ? std::optional<S>(b) : std::nullopt;
  if (b == S::Boolean) return is_numeric_dtype(a) ? std::optional<S>(a) : std::nullopt;
  // Past this line both sides are numeric and different. Dtypes such as `String` or `Date`
  // therefore combine only with themselves or `Null`.
  if (!is_numeric_dtype(a) || !is_numeric_dtype(b)) return std::nullopt;
  // Tested before `Float32`, so that the other side below can only be an integer, as `int_width`
  // requires.
  if (a == S::Float64 || b == S::Float64) return S::Float64;
  if (a == S::Float32 || b == S::Float32) {
    S other = a == S::Float32 ? b : a;
    // `Float32` holds integers of up to 24 bits exactly, so 8 and 16 bits fit and wider ones move
    // up: `Int16` gives `Float32`, `Int32` gives `Float64`.
    return int_width(other) <= 16 ? S::Float32 : S::Float64;
  }
  bool sa = is_signed_integer_dtype(a);
  bool sb = is_signed_integer_dtype(b);
  uint16_t wa = int_width(a);
  uint16_t wb = int_width(b);
  if (sa == sb) {
    // With equal signedness the wider one covers both: `UInt8` and `UInt32` give `UInt32`.
    uint16_t w = std::max(wa, wb);
    return sa ? signed_of_width(w) : unsigned_of_width(w);
  }
  uint16_t s = sa ? wa : wb;
  uint16_t u = sa ? wb : wa;
  // With mixed signs the result must be signed and wider than the unsigned side to hold its upper
  // half. Hence the minimum of twice `u`: `UInt8` with `Int8` gives `Int16`, `UInt8` with `Int64`
  // stays `Int64`, and `UInt32` with `Int8` gives `Int64`.
  switch (u) {
  case 8:
    return signed_of_width(std::max<uint16_t>(s, 16));
  case 16:
    return signed_of_width(std::max<uint16_t>(s, 32));
  case 32:
    return signed_of_width(std::max<uint16_t>(s, 64));
  case 64:
    // `Int128` results only if the signed side already has that width; `UInt64` with any narrower
    // signed integer goes to `Float64`, which cannot represent every 64-bit value exactly.
    return s == 128 ? S::Int128 : S::Float64;
  default:
    return S::Int128;
  }
}

std::optional<PolarsDType> PolarsDType::supertype(PolarsDType a, PolarsDType b) {
  if (a == b) return a;
  // Comes before the `Null` and kind tests, so `Unknown` absorbs everything: with `Null` or with a
  // struct the result is `Unknown`, not the other side and not none.
  if (a.kind_ == Kind::Unknown || b.kind_ == Kind::Unknown) return unknown();
  if (a.is_scalar(S::Null)) return b;
  if (b.is_scalar(S::Null)) return a;
  // Only `Null` and `Unknown` combine across kinds; a list and a scalar, for instance, have no
  // supertype.
  if (a.kind_ != b.kind_) return std::nullopt;
  switch (a.kind_) {
  case Kind::Scalar:
    if (auto s = scalar_supertype(a.scalar_, b.scalar_)) return scalar(*s);
    return std::nullopt;
  case Kind::List:
    // Recursion applies the full rules to the elements: `List(Int8)` with `List(Null)` gives
    // `List(Int8)`, while `List(Int8)` with `List(String)` gives none.
    if (auto e = supertype(*a.element_, *b.element_)) return list(std::move(*e));
    return std::nullopt;
  case Kind::Array: {
    auto e = supertype(*a.element_, *b.element_);
    if (!e) return std::nullopt;
    if (a.shape_ && b.shape_ && *a.shape_ != *b.shape_) return std::nullopt;
    std::optional<std::vector<size_t>> shape;
    // The shape survives only when both sides know it, and the check above has made them equal by
    // then. A known (3,) with an unknown shape gives an unknown shape.
    if (a.shape_ && b.shape_) shape = a.shape_;
    return array(std::move(*e), std::move(shape));
  }
  case Kind::Struct: {
    if (a.fields_.size() != b.fields_.size()) return std::nullopt;
    std::vector<std::pair<std::string, PolarsDType>> fields;
    fields.reserve(a.fields_.size());
    for (size_t i = 0; i < a.fields_.size(); ++i) {
      // Fields pair up by position and must carry the same name there, so reordered structs have
      // no supertype. {x: Int8, y: Null} with {x: Int32, y: String} gives {x: Int32, y: String}.
      if (a.fields_[i].first != b.fields_[i].first) return std::nullopt;
      auto d = supertype(a.fields_[i].second, b.fields_[i].second);
      if (!d) return std::nullopt;
      fields.emplace_back(a.fields_[i].first, std::move(*d));
    }
    return struct_(std::move(fields));
  }
  case Kind::Unknown:
    return unknown();
  }
  TORVANE_UNREACHABLE("bad dtype");
}

// What is wanted decides how strict the test is: a partial schema asks for some columns, a
// complete one for the exact list. Frames of different kinds fail even with identical columns.
bool satisfies_columns(const std::vector<std::pair<std::string, PolarsDType>> &got,
                       SchemaCompleteness got_completeness, DataFrameKind got_kind,
                       const std::vector<std::pair<std::string, PolarsDType>> &want,
                       SchemaCompleteness want_completeness, DataFrameKind want_kind) {
  if (got_kind != want_kind) return false;
  if (want_completeness == SchemaCompleteness::Partial) {
    // Order and extra columns in `got` do not matter, but name and dtype must both be equal:
    // wanting [b: Int64] is met by [a: String, b: Int64] and not by [b: Int32]. An empty wanted
    // list is met at once.
    for (const auto &w : want) {
      bool found = false;
      for (const auto &c : got) {
        if (c.first == w.first && c.second == w.second) {
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }
  // A partial `got` may have columns it does not list, so it cannot prove an exact match. The
  // vectors are compared in order, so the same columns in another sequence fail.
  return got_completeness == SchemaCompleteness::Complete && got == want;
}

// Neither `underlying` nor `role` takes part; a caller that cares about them has to compare them
// itself.
bool DataFrameSchema::satisfies(const DataFrameSchema &expected) const {
  return satisfies_columns(columns, completeness, kind, expected.columns, expected.completeness,
                           expected.kind);
}

} // namespace torvane
