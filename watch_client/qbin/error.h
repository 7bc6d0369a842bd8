// `qbin::Error`, the decoder's failure with its ten variants (four of them belong to the encoding
// direction and stream inputs, which this program never produces), and `Outcome<T>`, a value or
// such an error. Typed readers build their refusals with the helpers at the bottom
// (`invalid_type`, `missing_field`, ...), which all become `DeCustom`.

#pragma once

#include "util/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace torvane::qbin {

enum class ErrorKind : uint8_t {
  DeInvalidStartByte,
  DeCustom,
  DeRecursionLimitExceeded,
  DeEof,
  DeInvalidMagic,
  DeReaderError,
  SerCustom,
  SerNeedSize,
  SerU64TooBig,
  Io,
};

class Error {
public:
  static Error invalid_start_byte(std::string kind, uint8_t byte);
  static Error custom(std::string msg);
  static Error recursion_limit_exceeded(std::string kind);
  static Error eof(uint64_t expected, uint64_t read);
  static Error invalid_magic(std::vector<uint8_t> magic);
  // A low-level reader failure: the general error with its chain of causes.
  static Error reader(torvane::Error source);
  static Error reader(std::string message) { return reader(torvane::Error(std::move(message))); }

  ErrorKind kind() const { return kind_; }
  // "kind" of DeInvalidStartByte and DeRecursionLimitExceeded, "msg" of the custom kinds.
  const std::string &text() const { return text_; }
  uint8_t byte() const { return byte_; }
  uint64_t expected() const { return expected_; }
  uint64_t read() const { return read_; }
  const std::vector<uint8_t> &magic() const { return magic_; }
  // The cause of DeReaderError; nothing for the other variants.
  const std::optional<torvane::Error> &source() const { return source_; }

  // "while deserializing QBIN: invalid start byte for integer: QBIN_UTF8STRING", ...
  std::string message() const;
  // DeInvalidStartByte { kind: "integer", byte: 12 }, ...
  std::string debug() const;
  // The message followed by the causes of `source`, as one general error.
  torvane::Error to_error() const;

  friend bool operator==(const Error &, const Error &) = default;

private:
  explicit Error(ErrorKind kind) : kind_(kind) {}
  ErrorKind kind_;
  std::string text_;
  uint8_t byte_ = 0;
  uint64_t expected_ = 0;
  uint64_t read_ = 0;
  std::vector<uint8_t> magic_;
  std::optional<torvane::Error> source_;
};

// The name of a tag byte in messages: QBIN_ARRAY ... QBIN_UTF8STRING, or "unknown byte '14'".
std::string tag_name(uint8_t byte);

// A value or a failure (a decoding failure by default).
template <typename T, typename E = Error> class [[nodiscard]] Outcome {
public:
  Outcome(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
  Outcome(E error) : storage_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return storage_.index() == 0; }
  T &value() & { return std::get<0>(storage_); }
  T &&value() && { return std::get<0>(std::move(storage_)); }
  const T &value() const & { return std::get<0>(storage_); }
  const E &error() const & { return std::get<1>(storage_); }
  E &&error() && { return std::get<1>(std::move(storage_)); }

private:
  std::variant<T, E> storage_;
};

struct Unit {
  friend bool operator==(Unit, Unit) = default;
};
using Done = Outcome<Unit>;

// What a reader found, for "invalid type" and "invalid value" messages.
struct Unexpected {
  // "boolean `true`", "integer `1`", "floating point `1.5`", "string \"a\"", "byte array",
  // "unit value", "Option value", "sequence", "map".
  std::string text;
  static Unexpected boolean(bool v);
  static Unexpected integer(int64_t v);
  static Unexpected floating(double v);
  static Unexpected string(std::string_view v);
  static Unexpected bytes() { return {"byte array"}; }
  static Unexpected unit() { return {"unit value"}; }
  static Unexpected option() { return {"Option value"}; }
  static Unexpected seq() { return {"sequence"}; }
  static Unexpected map() { return {"map"}; }
};

Error invalid_type(const Unexpected &found, std::string_view expected);
Error invalid_value(const Unexpected &found, std::string_view expected);
Error invalid_length(uint64_t length, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);

// The text of a UTF-8 validation failure ("invalid utf-8 sequence of 1 bytes from index 1",
// "incomplete utf-8 byte sequence from index 1"), or nothing for valid text.
std::optional<std::string> utf8_error(std::string_view bytes);
// The length of the longest valid prefix and, when the rest is not only an incomplete character
// at the end, the length of the invalid sequence after it (1 to 3).
struct Utf8Split {
  size_t valid_up_to = 0;
  std::optional<size_t> error_len;
};
Utf8Split utf8_split(std::string_view bytes);

// Rust's shortest forms of a double: `display_float` never uses an exponent ("1e16" is
// "10000000000000000"); `debug_float` switches to one for very large and very small
// magnitudes and keeps ".0" on whole numbers.
std::string display_float(double v);
std::string debug_float(double v);

} // namespace torvane::qbin

#define QBIN_TRY(decl, expr)                                                                       \
  QBIN_TRY_IMPL(decl, expr, TORVANE_RESULT_CONCAT(qbin_try_result_, __LINE__))
#define QBIN_TRY_IMPL(decl, expr, tmp)                                                             \
  auto tmp = (expr);                                                                               \
  if (!tmp.ok()) return std::move(tmp).error();                                                    \
  decl = std::move(tmp).value()
#define QBIN_RETURN_IF_ERROR(expr)                                                                 \
  do {                                                                                             \
    auto qbin_status_ = (expr);                                                                    \
    if (!qbin_status_.ok()) return std::move(qbin_status_).error();                                \
  } while (false)
