// The values that static evaluation of `sys.version_info`, `sys.platform`, `os.name` and
// `TYPE_CHECKING` tests computes with, and Python's comparison operators over them. Every
// comparison answers true, false or undecided (`std::nullopt`): undecided means the answer
// depends on the run, and the caller treats the test as an ordinary condition.

#pragma once

#include "python_model/python_platform.h"
#include "python_model/python_version.h"

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvane {

// Python's comparison operators, in the parser's order.
enum class CompareOp : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

// true, false, or undecided (nullopt).
using Answer = std::optional<bool>;

// The possible values of a string: absent means it may be anything.
class StringValue {
public:
  StringValue() = default;
  explicit StringValue(std::optional<std::vector<std::string>> values)
      : values_(std::move(values)) {}
  StringValue(std::initializer_list<std::string> values)
      : values_(std::vector<std::string>(values)) {}
  static StringValue any() { return StringValue(); }
  static StringValue exactly(std::string value) {
    return StringValue(std::vector<std::string>{std::move(value)});
  }

  const std::optional<std::vector<std::string>> &values() const { return values_; }
  bool is_any() const { return !values_.has_value(); }

  // One of ==, !=, <, <=, >, >= on two single strings; any other operator is a broken
  // invariant.
  static bool compare(std::string_view a, CompareOp op, std::string_view b);
  static Answer starts_with(const StringValue &s, const StringValue &prefix);
  // `os.name` for a platform: "nt" for win32, "java" for java, "posix" otherwise; sorted,
  // without duplicates; absent for `All`.
  static StringValue from_os_names(const PythonPlatform &platform);

  friend bool operator==(const StringValue &, const StringValue &) = default;
  friend std::strong_ordering operator<=>(const StringValue &a, const StringValue &b);

private:
  std::optional<std::vector<std::string>> values_;
};

class Value {
public:
  // Declaration order is also the ordering between kinds.
  enum class Kind : uint8_t { Tuple, String, Int, Bool, Truthiness, Version };

  static Value tuple(std::vector<Value> elements);
  static Value string(StringValue value);
  static Value int_(int64_t value);
  static Value bool_(bool value);
  static Value truthiness(bool value);
  static Value version(PythonVersion value);

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }
  // Accessors; each requires the matching kind.
  const std::vector<Value> &as_tuple() const;
  const StringValue &as_string() const;
  int64_t as_int() const;
  bool as_flag() const; // Bool or Truthiness
  const PythonVersion &as_version() const;

  // Python's truth value of the value.
  bool truth() const;

  static Answer compare(const Value &left, CompareOp op, const Value &right);

  // Equality of the same kind only; never undecided.
  friend bool operator==(const Value &a, const Value &b);
  // Total: kinds first, then within the kind.
  friend std::strong_ordering operator<=>(const Value &a, const Value &b);

  std::string debug() const;

private:
  Value() = default;
  Kind kind_ = Kind::Bool;
  int64_t int_value_ = 0; // Int; Bool and Truthiness as 0/1
  PythonVersion version_;
  StringValue string_;
  std::vector<Value> tuple_;
};

Answer compare_versions(const PythonVersion &a, const PythonVersion &b, CompareOp op);
// Compares the version, seen as (major, minor, micro, "final", 0), with a tuple display.
Answer compare_version_tuple(const PythonVersion &version, std::span<const Value> elements,
                             CompareOp op, bool version_on_left);
// The same for a tuple display of one to three integers, read without building its values.
Answer compare_version_ints(const PythonVersion &version, std::span<const int64_t> ints,
                            CompareOp op, bool version_on_left);

} // namespace torvane
