// Data-frame schemas carried by the `DataFrame` and `Series` kinds: the columns of a polars,
// narwhals or pandas frame with a polars data type for each, and the element type of a
// series. These are the records the type model holds, compares, hashes and visits; computing
// schemas belongs to the library special cases, which build on them.

#pragma once

#include "types/box.h"
#include "types/class.h"
#include "types/function_ref.h"
#include "types/type.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane {

enum class PolarsScalarDType : uint8_t {
  Boolean,
  Int8,
  Int16,
  Int32,
  Int64,
  Int128,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  UInt128,
  Float32,
  Float64,
  String,
  Binary,
  Date,
  Datetime,
  Duration,
  Time,
  Null,
  Object,
};

// The common dtype of two scalar dtypes; none when they have none.
std::optional<PolarsScalarDType> scalar_supertype(PolarsScalarDType a, PolarsScalarDType b);
// The signed integer dtype of a width of 8, 16, 32, 64 or 128 bits.
PolarsScalarDType signed_of_width(uint16_t width);
// Integer dtypes (signed and unsigned); numeric adds the two floats (not Boolean).
bool is_integer_dtype(PolarsScalarDType s);
bool is_signed_integer_dtype(PolarsScalarDType s);
bool is_unsigned_integer_dtype(PolarsScalarDType s);
bool is_numeric_dtype(PolarsScalarDType s);

class PolarsDType {
public:
  enum class Kind : uint8_t { Scalar, List, Array, Struct, Unknown };

  static PolarsDType scalar(PolarsScalarDType s) {
    PolarsDType d(Kind::Scalar);
    d.scalar_ = s;
    return d;
  }
  static PolarsDType list(PolarsDType elt) {
    PolarsDType d(Kind::List);
    d.element_ = Box<PolarsDType>(std::move(elt));
    return d;
  }
  // An empty `shape` stands for the Unknown array shape.
  static PolarsDType array(PolarsDType elt, std::optional<std::vector<size_t>> shape) {
    PolarsDType d(Kind::Array);
    d.element_ = Box<PolarsDType>(std::move(elt));
    d.shape_ = std::move(shape);
    return d;
  }
  static PolarsDType struct_(std::vector<std::pair<std::string, PolarsDType>> fields) {
    PolarsDType d(Kind::Struct);
    d.fields_ = std::move(fields);
    return d;
  }
  static PolarsDType unknown() { return PolarsDType(Kind::Unknown); }

  Kind kind() const { return kind_; }
  PolarsScalarDType scalar_kind() const { return scalar_; }
  const PolarsDType &element() const { return *element_; }
  // Array: the Known dimensions, or none for Unknown.
  const std::optional<std::vector<size_t>> &shape() const { return shape_; }
  const std::vector<std::pair<std::string, PolarsDType>> &fields() const { return fields_; }
  bool is_scalar(PolarsScalarDType s) const { return kind_ == Kind::Scalar && scalar_ == s; }
  // A scalar dtype of the given group.
  bool is_integer() const { return kind_ == Kind::Scalar && is_integer_dtype(scalar_); }
  bool is_numeric() const { return kind_ == Kind::Scalar && is_numeric_dtype(scalar_); }

  // The common dtype of two dtypes; none when they have none.
  static std::optional<PolarsDType> supertype(PolarsDType a, PolarsDType b);

  friend bool operator==(const PolarsDType &a, const PolarsDType &b);
  friend int compare(const PolarsDType &a, const PolarsDType &b);
  friend void hash_into(Hasher &h, const PolarsDType &d);
  friend void debug_fmt(std::string &out, const PolarsDType &d);

private:
  explicit PolarsDType(Kind k) : kind_(k) {}
  Kind kind_;
  PolarsScalarDType scalar_ = PolarsScalarDType::Boolean;
  Box<PolarsDType> element_;
  std::optional<std::vector<size_t>> shape_;
  std::vector<std::pair<std::string, PolarsDType>> fields_;
};

enum class SchemaCompleteness : uint8_t { Complete, Partial };
enum class DataFrameKind : uint8_t { Polars, Narwhals, Pandas };
enum class SchemaRole : uint8_t { Inferred, Contract };

// The column check of `DataFrameSchema::satisfies`, over the parts it reads.
bool satisfies_columns(const std::vector<std::pair<std::string, PolarsDType>> &got,
                       SchemaCompleteness got_completeness, DataFrameKind got_kind,
                       const std::vector<std::pair<std::string, PolarsDType>> &want,
                       SchemaCompleteness want_completeness, DataFrameKind want_kind);

class DataFrameSchema {
public:
  DataFrameSchema(ClassType underlying, std::vector<std::pair<std::string, PolarsDType>> columns,
                  SchemaCompleteness completeness, DataFrameKind kind, SchemaRole role)
      : underlying(std::move(underlying)), columns(std::move(columns)), completeness(completeness),
        kind(kind), role(role) {}

  ClassType underlying;
  std::vector<std::pair<std::string, PolarsDType>> columns;
  SchemaCompleteness completeness;
  DataFrameKind kind;
  SchemaRole role;

  // The first column with that name.
  const PolarsDType *column(std::string_view name) const;
  // Whether this (actual) schema meets an expected one: the same library; for a partial
  // expectation every expected column present with an equal dtype; for a complete one the
  // same columns in the same order, and this schema complete too.
  bool satisfies(const DataFrameSchema &expected) const;
  Type underlying_type() const;
  Type to_type() &&;

  void recurse(FunctionRef<void(const Type &)> f) const { underlying.recurse(f); }
  void recurse_mut(FunctionRef<void(Type &)> f) { underlying.recurse_mut(f); }

  friend bool operator==(const DataFrameSchema &, const DataFrameSchema &) = default;
  friend int compare(const DataFrameSchema &a, const DataFrameSchema &b);
  friend void hash_into(Hasher &h, const DataFrameSchema &s);
  friend void debug_fmt(std::string &out, const DataFrameSchema &s);
};

// Equality, ordering and hashing go over the fields in declaration order: the dtype first.
class SeriesSchema {
public:
  SeriesSchema(ClassType underlying, PolarsDType dtype)
      : dtype(std::move(dtype)), underlying(std::move(underlying)) {}

  PolarsDType dtype;
  ClassType underlying;

  Type underlying_type() const;
  Type to_type() &&;

  void recurse(FunctionRef<void(const Type &)> f) const { underlying.recurse(f); }
  void recurse_mut(FunctionRef<void(Type &)> f) { underlying.recurse_mut(f); }

  friend bool operator==(const SeriesSchema &, const SeriesSchema &) = default;
  friend int compare(const SeriesSchema &a, const SeriesSchema &b);
  friend void hash_into(Hasher &h, const SeriesSchema &s);
  friend void debug_fmt(std::string &out, const SeriesSchema &s);
};

// The dtype as messages and types print it: Int64, List(Int64), Array(Int64, shape=(3,)),
// Struct({'a': Int64}), Unknown.
std::string display_string(const PolarsDType &d);
std::string_view debug_name(PolarsScalarDType s);
std::string_view debug_name(SchemaCompleteness c);
std::string_view debug_name(DataFrameKind k);
std::string_view debug_name(SchemaRole r);

} // namespace torvane
