// `LitInt`, the exact integer inside an integer literal type. Values that fit a signed 64-bit
// integer are held as `Small` (no allocation); others as `Big`, an arbitrary-precision integer
// behind a pointer (types/lit_int_big.h exposes it). Every operation keeps the normal form:
// a number has exactly one representation, so equality and hashing are by number.
// Arithmetic always takes the exact route and normalises its result.

#pragma once

#include "types/hash.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

struct BigInt;
class Type;

class LitInt {
public:
  enum class Kind : uint8_t { Small, Big };

  LitInt() = default;
  explicit LitInt(int64_t v) : small_(v) {}
  LitInt(const LitInt &o);
  LitInt(LitInt &&) noexcept;
  LitInt &operator=(const LitInt &o);
  LitInt &operator=(LitInt &&) noexcept;
  ~LitInt();

  // Normalises an arbitrary-precision value (Small when it fits 64 bits).
  static LitInt new_big(BigInt v);
  // The integer literal of the syntax tree: its unsigned value when the parser fits it in 64
  // bits, or its source text (digits, optional radix prefix, underscores). A text that does
  // not parse is a broken invariant (the parser accepted it) and is fatal.
  static LitInt from_ast(uint64_t value);
  static LitInt from_ast(std::string_view text);

  Kind kind() const { return big_ ? Kind::Big : Kind::Small; }
  bool is_small() const { return !big_; }
  // The 64-bit value of a Small integer.
  int64_t small() const { return small_; }
  // The value as an arbitrary-precision integer (widened when Small).
  BigInt to_big() const;
  // The value when it fits 64 bits: always for Small, never for Big.
  std::optional<int64_t> as_i64() const {
    return big_ ? std::nullopt : std::optional<int64_t>(small_);
  }
  bool is_zero() const { return !big_ && small_ == 0; }

  LitInt negate() const;
  LitInt add(const LitInt &o) const;
  LitInt sub(const LitInt &o) const;
  LitInt mul(const LitInt &o) const;
  // Floor division (rounding toward minus infinity); none for a zero divisor.
  std::optional<LitInt> floor_div(const LitInt &o) const;
  // Bitwise complement, -n - 1.
  LitInt invert() const;

  Type to_explicit_type() &&;
  Type to_implicit_type() &&;

  // Decimal with a leading minus sign when negative.
  std::string to_string() const;

  friend bool operator==(const LitInt &a, const LitInt &b);
  // Numeric order.
  friend int compare(const LitInt &a, const LitInt &b);
  friend void hash_into(Hasher &h, const LitInt &v);
  friend void debug_fmt(std::string &out, const LitInt &v);

private:
  struct BigDeleter {
    void operator()(BigInt *p) const;
  };
  int64_t small_ = 0;
  std::unique_ptr<BigInt, BigDeleter> big_;
};

} // namespace torvane
