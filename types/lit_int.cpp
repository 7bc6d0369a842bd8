/*
 * Does its arithmetic by widening operands to cpp_int, computing there, and passing the result to
 * new_big, which picks between the inline 64-bit field and a heap value. Apart from copies and
 * moves, new_big is where big_ gets set, so the normal form rests on its range test. Equality and
 * hashing depend on that form: to them a set big_ means the number lies outside the int64_t range.
 */
#include "types/lit_int.h"

#include "types/lit_int_big.h"
#include "types/literal.h"
#include "util/check.h"

#include <limits>

namespace torvane {

using boost::multiprecision::cpp_int;

namespace {

const cpp_int &i64_min() {
  static const cpp_int v = cpp_int(std::numeric_limits<int64_t>::min());
  return v;
}
const cpp_int &i64_max() {
  static const cpp_int v = cpp_int(std::numeric_limits<int64_t>::max());
  return v;
}

} // namespace

// Each LitInt owns its BigInt alone, so a copy allocates a new one instead of sharing the pointer.
LitInt::LitInt(const LitInt &o)
    : small_(o.small_),
      big_(o.big_ ? std::unique_ptr<BigInt, BigDeleter>(new BigInt(*o.big_)) : nullptr) {}
LitInt::LitInt(LitInt &&) noexcept = default;
LitInt &LitInt::operator=(const LitInt &o) {
  if (this != &o) {
    small_ = o.small_;
    big_ = o.big_ ? std::unique_ptr<BigInt, BigDeleter>(new BigInt(*o.big_)) : nullptr;
  }
  return *this;
}
LitInt &LitInt::operator=(LitInt &&) noexcept = default;
LitInt::~LitInt() = default;
// Defined here because the header only forward-declares BigInt, and delete needs the complete type
// to run its destructor.
void LitInt::BigDeleter::operator()(BigInt *p) const { delete p; }

LitInt LitInt::new_big(BigInt v) {
  if (v.value >= i64_min() && v.value <= i64_max()) {
    return LitInt(v.value.convert_to<int64_t>());
  }
  // small_ keeps its default 0 in a Big value, which is why is_zero also tests big_.
  LitInt r;
  r.big_.reset(new BigInt(std::move(v)));
  return r;
}

LitInt LitInt::from_ast(uint64_t value) {
  if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    return LitInt(static_cast<int64_t>(value));
  }
  return from_ast(std::string_view(std::to_string(value)));
}

LitInt LitInt::from_ast(std::string_view text) {
  std::string digits;
  digits.reserve(text.size());
  for (char c : text) {
    if (c != '_') digits += c;
  }
  unsigned radix = 10;
  size_t start = 0;
  // A prefix needs at least one digit after it. A bare "0x" stays decimal, and its x then fails
  // the digit check.
  if (digits.size() >= 3 && digits[0] == '0') {
    switch (digits[1]) {
    case 'b':
    case 'B':
      radix = 2;
      start = 2;
      break;
    case 'o':
    case 'O':
      radix = 8;
      start = 2;
      break;
    case 'x':
    case 'X':
      radix = 16;
      start = 2;
      break;
    default:
      break;
    }
  }
  cpp_int v = 0;
  bool any = false;
  for (size_t i = start; i < digits.size(); ++i) {
    char c = digits[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      // 99 is above the largest radix, 16, so a character that is no digit fails the check below,
      // just as 2 does in a binary literal.
      d = 99;
    }
    TORVANE_CHECK(d < radix,
                  "an integer literal accepted by the parser must parse as an arbitrary-precision "
                  "integer: {}",
                  text);
    // For "0x1F", v goes from 0 to 1 to 1 * 16 + 15 = 31.
    v = v * radix + d;
    any = true;
  }
  // Without this check an empty text, or one of underscores alone, would come back as 0.
  TORVANE_CHECK(any,
                "an integer literal accepted by the parser must parse as an arbitrary-precision "
                "integer: {}",
                text);
  return new_big(BigInt{std::move(v)});
}

BigInt LitInt::to_big() const { return big_ ? *big_ : BigInt{cpp_int(small_)}; }

LitInt LitInt::negate() const {
  if (!big_) {
    // The minimum has no positive int64_t counterpart, so negating it in place would overflow; the
    // result 2^63 becomes Big.
    if (small_ == std::numeric_limits<int64_t>::min()) return new_big(BigInt{-i64_min()});
    return LitInt(-small_);
  }
  return new_big(BigInt{-big_->value});
}

LitInt LitInt::add(const LitInt &o) const {
  return new_big(BigInt{to_big().value + o.to_big().value});
}
LitInt LitInt::sub(const LitInt &o) const {
  return new_big(BigInt{to_big().value - o.to_big().value});
}
LitInt LitInt::mul(const LitInt &o) const {
  return new_big(BigInt{to_big().value * o.to_big().value});
}

std::optional<LitInt> LitInt::floor_div(const LitInt &o) const {
  if (o.is_zero()) return std::nullopt;
  cpp_int a = to_big().value;
  cpp_int b = o.to_big().value;
  cpp_int q = a / b; // truncates toward zero
  cpp_int r = a % b;
  // Division truncates and the remainder takes the dividend's sign, so an inexact quotient is one
  // too high when the signs of r and b differ. For -7 / 2, q = -3 and r = -1, giving -4; for -7 /
  // -2, q = 3 and r = -1 match in sign and 3 stays.
  if (r != 0 && ((r < 0) != (b < 0))) q -= 1;
  return new_big(BigInt{std::move(q)});
}

LitInt LitInt::invert() const {
  if (!big_) return LitInt(~small_);
  return new_big(BigInt{-big_->value - 1});
}

Type LitInt::to_explicit_type() && {
  return Literal(Lit::int_(std::move(*this)), LitStyle::Explicit).to_type();
}
Type LitInt::to_implicit_type() && {
  return Literal(Lit::int_(std::move(*this)), LitStyle::Implicit).to_type();
}

std::string LitInt::to_string() const { return big_ ? big_->value.str() : std::to_string(small_); }

bool operator==(const LitInt &a, const LitInt &b) {
  if (!a.big_ && !b.big_) return a.small_ == b.small_;
  // A Small and a Big are never equal, since new_big stores every number that fits as Small.
  if (!a.big_ || !b.big_) return false;
  return a.big_->value == b.big_->value;
}

int compare(const LitInt &a, const LitInt &b) {
  if (!a.big_ && !b.big_) return a.small_ < b.small_ ? -1 : a.small_ > b.small_ ? 1 : 0;
  cpp_int x = a.to_big().value;
  cpp_int y = b.to_big().value;
  return x < y ? -1 : x > y ? 1 : 0;
}

void hash_into(Hasher &h, const LitInt &v) {
  if (!v.big_) {
    h.write_u64(0);
    h.write_u64(static_cast<uint64_t>(v.small_));
    return;
  }
  h.write_u64(1);
  h.write_u64(v.big_->value.sign() < 0 ? 1 : 0);
  // The sign is already written, so the magnitude follows in 64-bit words, lowest first: 2^64
  // feeds 1, 0, 0, 1 and -2^64 feeds 1, 1, 0, 1.
  cpp_int mag = abs(v.big_->value);
  while (mag != 0) {
    h.write_u64(static_cast<uint64_t>(mag & cpp_int(0xFFFFFFFFFFFFFFFFULL)));
    mag >>= 64;
  }
}

void debug_fmt(std::string &out, const LitInt &v) {
  out += v.big_ ? "LitInt(Big(" : "LitInt(Small(";
  out += v.to_string();
  out += "))";
}

} // namespace torvane
