// `TomlValue` and `TomlTable`: TOML values whose tables keep the order of their keys. The
// configuration readers, the merged tables of `extends` chains, the unrecognised keys kept by a
// settings block and the configuration writers all work on this one model.
//
// Why not the parser's own tree: its tables are sorted by key, while configuration keys must be
// walked, kept and written back in the order the user wrote them. A document parsed from text
// is converted once (`parse_toml_document`), its keys put in source order and every key and
// value keeping its line and column, so that readers can point at the offending spot; values
// built in memory (merged tables, values read from JSON) carry no position.
//
// Writing (`write_toml`) lays out a document the way configuration files are written: the plain
// keys of a table first, then its sub-tables and arrays of tables in the order they were
// reached, an empty line before every table after the first, and in the pretty layout an array
// of two or more items one item per line, indented by four spaces, each followed by a comma.

#pragma once

#include "util/json_text.h" // toml_quoted, the basic strings written here
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace torvane {

// A 1-based line and column (in characters) of a parsed document; 0 when unknown. The end is
// the position just past the last character of the value, when known.
struct TomlPosition {
  uint32_t line = 0;
  uint32_t column = 0;
  uint32_t end_line = 0;
  uint32_t end_column = 0;
  bool known() const { return line != 0; }
  friend bool operator==(const TomlPosition &, const TomlPosition &) = default;
};

class TomlValue;
struct TomlEntry;

// An insertion-ordered table. Lookups scan: configuration tables are small.
class TomlTable {
public:
  // Special members are defined below, once `TomlEntry` is complete.
  TomlTable();
  TomlTable(const TomlTable &);
  TomlTable(TomlTable &&) noexcept;
  TomlTable &operator=(const TomlTable &);
  TomlTable &operator=(TomlTable &&) noexcept;
  ~TomlTable();

  size_t size() const;
  bool empty() const;
  const std::vector<TomlEntry> &entries() const { return entries_; }
  std::vector<TomlEntry> &entries_mut() { return entries_; }
  std::vector<TomlEntry>::const_iterator begin() const;
  std::vector<TomlEntry>::const_iterator end() const;

  const TomlValue *get(std::string_view key) const;
  TomlValue *get_mut(std::string_view key);
  const TomlEntry *entry(std::string_view key) const;
  bool contains(std::string_view key) const { return get(key) != nullptr; }
  // Replaces the value of a present key in place, else appends the key.
  void insert(std::string key, TomlValue value);
  // Appends without looking for the key (the caller knows it is new).
  void push_back(std::string key, TomlValue value);
  // Removes the key, keeping the order of the others; returns its value.
  std::optional<TomlValue> remove(std::string_view key);

  // Where the table itself starts in the document (its header, or its first key).
  TomlPosition position;

  // Compares keys and values in order; positions are not compared.
  friend bool operator==(const TomlTable &a, const TomlTable &b);

private:
  std::vector<TomlEntry> entries_;
};

using TomlArray = std::vector<TomlValue>;

class TomlValue {
public:
  enum class Kind : uint8_t { Boolean, Integer, Float, String, Date, Time, DateTime, Array, Table };

  TomlValue() : kind_(Kind::Boolean), data_(false) {}
  // Only a real bool (not a pointer or number converted to one).
  template <std::same_as<bool> B> TomlValue(B value) : kind_(Kind::Boolean), data_(value) {}
  TomlValue(int64_t value) : kind_(Kind::Integer), data_(value) {}
  TomlValue(int value) : TomlValue(static_cast<int64_t>(value)) {}
  TomlValue(uint32_t value) : TomlValue(static_cast<int64_t>(value)) {}
  TomlValue(double value) : kind_(Kind::Float), data_(value) {}
  TomlValue(std::string value) : kind_(Kind::String), data_(std::move(value)) {}
  TomlValue(const char *value) : TomlValue(std::string(value)) {}
  TomlValue(std::string_view value) : TomlValue(std::string(value)) {}
  TomlValue(TomlArray value) : kind_(Kind::Array), data_(std::move(value)) {}
  TomlValue(TomlTable value) : kind_(Kind::Table), data_(std::move(value)) {}
  // A date, time or date-time held as its TOML text.
  static TomlValue date_time(Kind kind, std::string text);

  Kind kind() const { return kind_; }
  bool is_table() const { return kind_ == Kind::Table; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_string() const { return kind_ == Kind::String; }

  const bool *as_bool() const { return std::get_if<bool>(&data_); }
  const int64_t *as_integer() const { return std::get_if<int64_t>(&data_); }
  const double *as_float() const { return std::get_if<double>(&data_); }
  // Strings only (not the text of a date-time).
  const std::string *as_string() const {
    return kind_ == Kind::String ? std::get_if<std::string>(&data_) : nullptr;
  }
  // The text of a date, time or date-time.
  const std::string *as_date_time_text() const {
    return kind_ == Kind::String ? nullptr : std::get_if<std::string>(&data_);
  }
  const TomlArray *as_array() const { return std::get_if<TomlArray>(&data_); }
  TomlArray *as_array_mut() { return std::get_if<TomlArray>(&data_); }
  const TomlTable *as_table() const { return std::get_if<TomlTable>(&data_); }
  TomlTable *as_table_mut() { return std::get_if<TomlTable>(&data_); }

  TomlPosition position;

  friend bool operator==(const TomlValue &a, const TomlValue &b) {
    return a.kind_ == b.kind_ && a.data_ == b.data_;
  }

private:
  TomlValue(Kind kind, std::string text) : kind_(kind), data_(std::move(text)) {}
  Kind kind_;
  std::variant<bool, int64_t, double, std::string, TomlArray, TomlTable> data_;
};

struct TomlEntry {
  std::string key;
  TomlValue value;
  TomlPosition key_position;
  friend bool operator==(const TomlEntry &a, const TomlEntry &b) {
    return a.key == b.key && a.value == b.value;
  }
};

inline TomlTable::TomlTable() = default;
inline TomlTable::TomlTable(const TomlTable &) = default;
inline TomlTable::TomlTable(TomlTable &&) noexcept = default;
inline TomlTable &TomlTable::operator=(const TomlTable &) = default;
inline TomlTable &TomlTable::operator=(TomlTable &&) noexcept = default;
inline TomlTable::~TomlTable() = default;
inline size_t TomlTable::size() const { return entries_.size(); }
inline bool TomlTable::empty() const { return entries_.empty(); }

// ---------------------------------------------------------------------------------------------
// Parsing

// A TOML syntax error with where the parser stopped.
struct TomlSyntaxError {
  std::string message;
  TomlPosition position;
};

// Parses a whole document; keys come in source order and every key and value keeps its position.
// A document deeper than `kMaxTomlDepth` fails first (`toml_too_deep`).
std::variant<TomlTable, TomlSyntaxError> parse_toml_document(std::string_view text);

// The TOML library recurses once per dotted-key part and per nested array or inline table, so a
// hostile document (a key of 20,000 parts) would exhaust the stack; no configuration comes near
// this many.
inline constexpr uint32_t kMaxTomlDepth = 128;
// The first key with more than `kMaxTomlDepth` dotted parts, or value nested deeper, as a
// syntax error at its position; none for an acceptable document. Only counts: a document it
// passes may still be malformed.
std::optional<TomlSyntaxError> toml_too_deep(std::string_view text);

// "TOML parse error at line {}, column {}\n", an excerpt of the line with a caret under the
// spot, then the message. Without a known position the message alone.
std::string toml_error_text(std::string_view source, const TomlPosition &position,
                            std::string_view message);

// ---------------------------------------------------------------------------------------------
// Descriptions and conversions

// What a value is, as the reading refusals say it: "boolean `true`", "integer `3`", "floating
// point `1.5`", "string \"x\"", "sequence", "map" (tables and date-times).
std::string describe_toml_value(const TomlValue &value);
// "string", "integer", "float", "boolean", "datetime", "array", "table".
std::string_view toml_kind_name(const TomlValue &value);
// "invalid type: {description}, expected {expected}".
Error toml_invalid_type(const TomlValue &value, std::string_view expected);

// Tables become objects, arrays arrays, date-times their text.
nlohmann::json toml_to_json(const TomlValue &value);
// Objects become tables with their members in key order. Null cannot be a TOML value: "invalid
// type: null, expected any valid TOML value"; an integer above the signed 64-bit range gives
// "u64 value was too large".
Result<TomlValue> toml_from_json(const nlohmann::json &value);

// ---------------------------------------------------------------------------------------------
// Writing

enum class TomlLayout : uint8_t { Plain, Pretty };

// The table as a TOML document (see the file comment). Empty when nothing is written.
std::string write_toml(const TomlTable &table, TomlLayout layout);
// A key, bare when it can be, else a quoted string.
std::string toml_key_text(std::string_view key);
// One value in inline form (arrays on one line, tables as inline tables).
std::string toml_inline_value(const TomlValue &value);

// Every table's keys, at every depth, in ascending byte order; arrays keep their order.
TomlValue sort_toml_tables(TomlValue value);

} // namespace torvane
