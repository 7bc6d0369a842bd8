/*
 * Builds the decoder's failures and turns them into text. A factory stores the parts its kind
 * needs; message() and debug() later pick them out by kind, while to_error() joins the message
 * with the stored causes. The readers' refusals are worded first, from an Unexpected and an
 * expectation phrase, and then wrapped with Error::custom. Both float printers share one digit
 * extraction and differ in when they use an exponent.
 */
#include "watch_client/qbin/error.h"

#include "ordered_containers/debug.h"
#include "util/check.h"
#include "util/utf8.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace torvane::qbin {

namespace {

// Indexed directly by the tag byte, so the order must match enum Tag: 0x00 is the first entry and
// 0x0d the fourteenth.
constexpr const char *kTagNames[] = {
    "QBIN_ARRAY", "QBIN_OBJECT",   "QBIN_BYTESTRING", "QBIN_INT8",      "QBIN_INT16",
    "QBIN_INT32", "QBIN_INT64",    "QBIN_REAL",       "QBIN_TRUE",      "QBIN_FALSE",
    "QBIN_NULL",  "QBIN_TEMPLATE", "QBIN_SKIP",       "QBIN_UTF8STRING"};

std::string debug_chain(const torvane::Error &e) {
  std::string out = "Error { chain: [";
  bool first = true;
  for (const std::string &m : e.chain()) {
    if (!first) out += ", ";
    first = false;
    out += debug_quoted(m);
  }
  return out + "] }";
}

// The digits and the decimal exponent of the shortest representation: v = d.ddd * 10^exp.
struct Shortest {
  // -0.25 is held as negative, digits "25" and exp -1, since it equals -2.5 * 10^-1.
  bool negative = false;
  std::string digits;
  int exp = 0;
};

// Without a precision, to_chars writes the fewest digits that read back as the same double.
// Callers must sort out NaN and infinities first, because their text has no exponent and its
// letters would end up in digits.
Shortest shortest(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
  Shortest out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  if (e != std::string_view::npos) {
    std::string_view exp = text.substr(e + 1);
    // from_chars takes a minus but no plus. Left in, the plus of 1e+16 would make the parse fail
    // and exp stay 0, so the number would print as 1.0.
    if (!exp.empty() && exp.front() == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), out.exp);
  }
  while (out.digits.size() > 1 && out.digits.back() == '0') out.digits.pop_back();
  return out;
}

std::string non_finite(double v) {
  // NaN goes first: it compares false with 0 and would otherwise come out as inf.
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-inf" : "inf";
}

// Places the decimal point by exp alone and adds none to whole numbers; the callers append .0 when
// they find no point.
std::string fixed_form(const Shortest &s) {
  std::string out = s.negative ? "-" : "";
  if (s.exp >= 0) {
    // exp 0 means one digit before the point. For 1e16 int_len is 17, so the single digit is
    // followed by 16 zeros; for 1.5 it is 1, which splits the digits into 1 and 5.
    const size_t int_len = static_cast<size_t>(s.exp) + 1;
    if (s.digits.size() <= int_len) {
      out += s.digits;
      out.append(int_len - s.digits.size(), '0');
    } else {
      out += s.digits.substr(0, int_len);
      out += '.';
      out += s.digits.substr(int_len);
    }
  } else {
    out += "0.";
    // 0.25 has exp -1 and needs no zero after the point; 1.5e-5 has exp -5 and needs four, giving
    // 0.000015.
    out.append(static_cast<size_t>(-s.exp - 1), '0');
    out += s.digits;
  }
  return out;
}

} // namespace

std::string tag_name(uint8_t byte) {
  if (byte < std::size(kTagNames)) return kTagNames[byte];
  return fmt::format("unknown byte '{}'", byte);
}

Error Error::invalid_start_byte(std::string kind, uint8_t byte) {
  Error e(ErrorKind::DeInvalidStartByte);
  e.text_ = std::move(kind);
  e.byte_ = byte;
  return e;
}
Error Error::custom(std::string msg) {
  Error e(ErrorKind::DeCustom);
  e.text_ = std::move(msg);
  return e;
}
Error Error::recursion_limit_exceeded(std::string kind) {
  Error e(ErrorKind::DeRecursionLimitExceeded);
  e.text_ = std::move(kind);
  return e;
}
Error Error::eof(uint64_t expected, uint64_t read) {
  Error e(ErrorKind::DeEof);
  e.expected_ = expected;
  e.read_ = read;
  return e;
}
Error Error::invalid_magic(std::vector<uint8_t> magic) {
  Error e(ErrorKind::DeInvalidMagic);
  e.magic_ = std::move(magic);
  return e;
}
Error Error::reader(torvane::Error source) {
  Error e(ErrorKind::DeReaderError);
  e.source_ = std::move(source);
  return e;
}

std::string Error::message() const {
  switch (kind_) {
  case ErrorKind::DeInvalidStartByte:
    return fmt::format("while deserializing QBIN: invalid start byte for {}: {}", text_,
                       tag_name(byte_));
  case ErrorKind::DeCustom:
    return fmt::format("error while deserializing QBIN: {}", text_);
  case ErrorKind::DeRecursionLimitExceeded:
    return fmt::format("while deserializing QBIN: recursion limit exceeded with {}", text_);
  case ErrorKind::DeEof:
    return fmt::format("Expected {} bytes read, but only read {} bytes", expected_, read_);
  case ErrorKind::DeInvalidMagic:
    return fmt::format("Invalid magic header: [{}]", fmt::join(magic_, ", "));
  case ErrorKind::DeReaderError:
    return "reader error while deserializing";
  case ErrorKind::SerCustom:
    return fmt::format("error while serializing QBIN: {}", text_);
  case ErrorKind::SerNeedSize:
    return fmt::format("while serializing QBIN: need size of {}", text_);
  case ErrorKind::SerU64TooBig:
    return fmt::format("while serializing QBIN: integer too big: {}", expected_);
  case ErrorKind::Io:
    return "IO Error";
  }
  TORVANE_UNREACHABLE("every kind is handled above");
}

std::string Error::debug() const {
  switch (kind_) {
  case ErrorKind::DeInvalidStartByte:
    return fmt::format("DeInvalidStartByte {{ kind: {}, byte: {} }}", debug_quoted(text_), byte_);
  case ErrorKind::DeCustom:
    return fmt::format("DeCustom {{ msg: {} }}", debug_quoted(text_));
  case ErrorKind::DeRecursionLimitExceeded:
    return fmt::format("DeRecursionLimitExceeded {{ kind: {} }}", debug_quoted(text_));
  case ErrorKind::DeEof:
    return fmt::format("DeEof {{ expected: {}, read: {} }}", expected_, read_);
  case ErrorKind::DeInvalidMagic:
    return fmt::format("DeInvalidMagic {{ magic: [{}] }}", fmt::join(magic_, ", "));
  case ErrorKind::DeReaderError:
    // source_ can be read unchecked because Error::reader, the one factory of this kind, sets it;
    // Io below allows for none.
    return fmt::format("DeReaderError {{ source: {} }}", debug_chain(*source_));
  case ErrorKind::SerCustom:
    return fmt::format("SerCustom {{ msg: {} }}", debug_quoted(text_));
  case ErrorKind::SerNeedSize:
    return fmt::format("SerNeedSize {{ kind: {} }}", debug_quoted(text_));
  case ErrorKind::SerU64TooBig:
    return fmt::format("SerU64TooBig {{ v: {} }}", expected_);
  case ErrorKind::Io:
    return fmt::format("Io({})", source_ ? debug_chain(*source_) : std::string("None"));
  }
  TORVANE_UNREACHABLE("every kind is handled above");
}

// The message becomes the outermost link and the stored causes follow it. The causes are copied
// first because this method is const and must leave source_ as it is.
torvane::Error Error::to_error() const {
  if (!source_) return torvane::Error(message());
  torvane::Error out = *source_;
  return std::move(out).context(message());
}

Unexpected Unexpected::boolean(bool v) { return {fmt::format("boolean `{}`", v)}; }
Unexpected Unexpected::integer(int64_t v) { return {fmt::format("integer `{}`", v)}; }
Unexpected Unexpected::floating(double v) {
  return {fmt::format("floating point `{}`", display_float(v))};
}
Unexpected Unexpected::string(std::string_view v) {
  return {fmt::format("string {}", debug_quoted(v))};
}

Error invalid_type(const Unexpected &found, std::string_view expected) {
  return Error::custom(fmt::format("invalid type: {}, expected {}", found.text, expected));
}
Error invalid_value(const Unexpected &found, std::string_view expected) {
  return Error::custom(fmt::format("invalid value: {}, expected {}", found.text, expected));
}
Error invalid_length(uint64_t length, std::string_view expected) {
  return Error::custom(fmt::format("invalid length {}, expected {}", length, expected));
}
Error missing_field(std::string_view field) {
  return Error::custom(fmt::format("missing field `{}`", field));
}
Error duplicate_field(std::string_view field) {
  return Error::custom(fmt::format("duplicate field `{}`", field));
}

// Valid text and text cut off in its last character both leave error_len empty, so callers must
// compare valid_up_to with the size to tell them apart. The bytes 61 e2 82 give 1 and no length;
// 61 e2 28 a1 give 1 and length 1.
Utf8Split utf8_split(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
    if (!sequence.well_formed) {
      if (sequence.cut_off) return {i, std::nullopt};
      return {i, sequence.length};
    }
    i += sequence.length;
  }
  return {bytes.size(), std::nullopt};
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  const Utf8Split split = utf8_split(bytes);
  if (split.valid_up_to == bytes.size()) return std::nullopt;
  if (split.error_len) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *split.error_len,
                       split.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", split.valid_up_to);
}

std::string display_float(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  std::string out = fixed_form(shortest(v));
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string debug_float(double v) {
  if (!std::isfinite(v)) return non_finite(v);
  const Shortest s = shortest(v);
  // The fixed form covers exp -4 to 15: 0.0001 is spelled out, while 1.5e-5 and 1e16 get an
  // exponent.
  if (v != 0 && (s.exp < -4 || s.exp >= 16)) {
    std::string out = s.negative ? "-" : "";
    out += s.digits.substr(0, 1);
    // A single digit gets no point, so the result is 1e16 and not 1.0e16.
    if (s.digits.size() > 1) out += "." + s.digits.substr(1);
    return out + fmt::format("e{}", s.exp);
  }
  std::string out = fixed_form(s);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

} // namespace torvane::qbin
