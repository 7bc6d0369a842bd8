/*
 * Builds, compares, hashes and prints literal values by switching on the kind tag, which decides
 * which one of the value's fields is meaningful. Unary operators produce a new integer value and
 * wrap it straight into an implicit literal type, whatever style the operand was written with,
 * because the style lives in Literal and not in Lit. Comparison, hashing and equality read the
 * same fields, so values that are equal also hash alike. Printing comes in two forms: a structural
 * debug form, and a display form in Python syntax that shares the escaping helpers at the end.
 */
#include "types/literal.h"

#include "types/internal/compare.h"
#include "types/internal/debug.h"
#include "types/stdlib.h"

namespace torvane {

namespace {
constexpr size_t kMaxLiteralBytes = 4096;

// Adds up the sizes before copying anything, so an oversized literal costs no allocation. Exactly
// 4096 bytes still passes; 4097 gives none. No parts at all give an empty string, not none.
std::optional<std::string> join_parts(const std::vector<std::string_view> &parts) {
  size_t total = 0;
  for (auto p : parts) total += p.size();
  if (total > kMaxLiteralBytes) return std::nullopt;
  std::string s;
  s.reserve(total);
  for (auto p : parts) s += p;
  return s;
}
} // namespace

std::optional<Lit> Lit::from_string_literal(const std::vector<std::string_view> &parts) {
  auto s = join_parts(parts);
  if (!s) return std::nullopt;
  return Lit::str(std::move(*s));
}

std::optional<Lit> Lit::from_bytes_literal(const std::vector<std::string_view> &parts) {
  auto s = join_parts(parts);
  if (!s) return std::nullopt;
  return Lit::bytes(std::move(*s));
}

Type Lit::to_explicit_type() && { return Literal(std::move(*this), LitStyle::Explicit).to_type(); }
Type Lit::to_implicit_type() && { return Literal(std::move(*this), LitStyle::Implicit).to_type(); }

std::optional<Type> Lit::negate() const {
  switch (kind_) {
  case Kind::Int:
    return Lit::int_(i_.negate()).to_implicit_type();
  case Kind::Bool:
    // Python treats True as 1 and False as 0 in arithmetic, so -True is the int -1 and -False is
    // the int 0.
    return Lit::int_(b_ ? -1 : 0).to_implicit_type();
  case Kind::Str:
  case Kind::Bytes:
  case Kind::Enum:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad literal kind");
}

std::optional<Type> Lit::positive() const {
  switch (kind_) {
  case Kind::Int:
    return Lit::int_(i_).to_implicit_type();
  case Kind::Bool:
    // The unary plus of a bool is an int, so this yields literal 1 or 0 and not the bool itself.
    return Lit::int_(b_ ? 1 : 0).to_implicit_type();
  case Kind::Str:
  case Kind::Bytes:
  case Kind::Enum:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad literal kind");
}

std::optional<Type> Lit::invert() const {
  switch (kind_) {
  case Kind::Int:
    return Lit::int_(i_.invert()).to_implicit_type();
  case Kind::Bool:
    // Follows -n - 1 with True as 1 and False as 0: ~True is -2 and ~False is -1.
    return Lit::int_(b_ ? -2 : -1).to_implicit_type();
  case Kind::Str:
  case Kind::Bytes:
  case Kind::Enum:
    return std::nullopt;
  }
  TORVANE_UNREACHABLE("bad literal kind");
}

ClassType Lit::general_class_type(const Stdlib &stdlib) const { return general_class(stdlib); }

// For an enum value the reference points into this Lit's own boxed LitEnum, so it must not outlive
// the Lit. Callers that need to keep the class use general_class_type, which returns a copy.
const ClassType &Lit::general_class(const Stdlib &stdlib) const {
  switch (kind_) {
  case Kind::Str:
    return stdlib.str();
  case Kind::Int:
    return stdlib.int_();
  case Kind::Bool:
    return stdlib.bool_();
  case Kind::Bytes:
    return stdlib.bytes();
  case Kind::Enum:
    return e_->cls;
  }
  TORVANE_UNREACHABLE("bad literal kind");
}

void Lit::recurse(FunctionRef<void(const Type &)> f) const {
  // Values of the other kinds hold no types, and e_ is filled only by enum_, so it must not be
  // read for them.
  if (kind_ != Kind::Enum) return;
  e_->cls.recurse(f);
  f(e_->ty);
}

void Lit::recurse_mut(FunctionRef<void(Type &)> f) {
  if (kind_ != Kind::Enum) return;
  e_->cls.recurse_mut(f);
}

bool operator==(const Lit &a, const Lit &b) {
  // Str and Bytes share text_, so without the kind test 'a' and b'a' would be equal.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
  case Lit::Kind::Str:
  case Lit::Kind::Bytes:
    return a.text_ == b.text_;
  case Lit::Kind::Int:
    return a.i_ == b.i_;
  case Lit::Kind::Bool:
    return a.b_ == b.b_;
  case Lit::Kind::Enum:
    return *a.e_ == *b.e_;
  }
  TORVANE_UNREACHABLE("bad literal kind");
}

int compare(const LitEnum &a, const LitEnum &b) {
  TORVANE_CMP(a.cls, b.cls);
  TORVANE_CMP(a.member, b.member);
  return cmp3(a.ty, b.ty);
}

void hash_into(Hasher &h, const LitEnum &e) {
  h.write(e.cls);
  h.write(e.member);
  h.write(e.ty);
}

void debug_fmt(std::string &out, const LitEnum &e) {
  DebugStruct(out, "LitEnum")
      .field("class", e.cls)
      .field("member", e.member)
      .field("ty", e.ty)
      .finish();
}

int compare(const Lit &a, const Lit &b) {
  // Past this line both kinds agree, so switching on a.kind_ is enough to choose the field to read
  // from both values.
  TORVANE_CMP(a.kind_, b.kind_);
  switch (a.kind_) {
  case Lit::Kind::Str:
  case Lit::Kind::Bytes:
    return cmp_text(a.text_, b.text_);
  case Lit::Kind::Int:
    return cmp3(a.i_, b.i_);
  case Lit::Kind::Bool:
    return cmp3(a.b_, b.b_);
  case Lit::Kind::Enum:
    return cmp3(*a.e_, *b.e_);
  }
  TORVANE_UNREACHABLE("bad literal kind");
}

void hash_into(Hasher &h, const Lit &l) {
  // The tag keeps values with the same payload apart: the str 'a' and the bytes b'a' differ in
  // this word alone.
  h.write_u64(static_cast<uint64_t>(l.kind_));
  switch (l.kind_) {
  case Lit::Kind::Str:
  case Lit::Kind::Bytes:
    h.write_str(l.text_);
    return;
  case Lit::Kind::Int:
    h.write(l.i_);
    return;
  case Lit::Kind::Bool:
    h.write_u64(l.b_);
    return;
  case Lit::Kind::Enum:
    h.write(*l.e_);
    return;
  }
}

void debug_fmt(std::string &out, const Lit &l) {
  switch (l.kind_) {
  case Lit::Kind::Str:
    DebugTuple(out, "Str").field(l.text_).finish();
    return;
  case Lit::Kind::Int:
    DebugTuple(out, "Int").field(l.i_).finish();
    return;
  case Lit::Kind::Bool:
    DebugTuple(out, "Bool").field(l.b_).finish();
    return;
  case Lit::Kind::Bytes: {
    std::vector<int> bytes;
    // Going through unsigned char keeps bytes from 0x80 up positive, so 0xFF is listed as 255 and
    // not -1.
    for (unsigned char c : l.text_) bytes.push_back(c);
    DebugTuple(out, "Bytes").field(bytes).finish();
    return;
  }
  case Lit::Kind::Enum:
    DebugTuple(out, "Enum").field(*l.e_).finish();
    return;
  }
}

// The rvalue form moves the value out and leaves this Literal moved-from; the const form below
// copies it and leaves it usable.
Type Literal::to_type() && { return Type::make<TypeKind::Literal>(std::move(*this)); }
Type Literal::to_type() const & { return Type::make<TypeKind::Literal>(*this); }

int compare(const Literal &a, const Literal &b) {
  // The style only breaks ties between equal values, so literals that differ in style alone sort
  // next to each other but still compare as different, in line with operator==.
  TORVANE_CMP(a.value, b.value);
  return cmp3(a.style, b.style);
}

void hash_into(Hasher &h, const Literal &l) {
  h.write(l.value);
  h.write_u64(static_cast<uint64_t>(l.style));
}

void debug_fmt(std::string &out, const Literal &l) {
  DebugStruct(out, "Literal").field("value", l.value).field("style", l.style).finish();
}

// Printing.

namespace {

const char kHex[] = "0123456789abcdef";

// Writes exactly two lowercase digits, high nibble first: 0x1B becomes \x1b. The masks drop
// anything above the low byte.
void hex_escape(std::string &out, unsigned c) {
  out += "\\x";
  out += kHex[(c >> 4) & 0xF];
  out += kHex[c & 0xF];
}

} // namespace

void write_escaped_string(std::string &out, std::string_view text) {
  out += '\'';
  // run marks the start of text not yet copied. flush(i) copies up to i and moves run past it, so
  // it must come before the escape is appended. For a'b, the quote at 1 flushes a, sets run to 2
  // and adds \', and the final append copies b.
  size_t run = 0;
  auto flush = [&](size_t i) {
    out.append(text.substr(run, i - run));
    run = i + 1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    const char *esc = nullptr;
    switch (c) {
    case 0x07:
      esc = "\\a";
      break;
    case 0x08:
      esc = "\\b";
      break;
    case 0x09:
      esc = "\\t";
      break;
    case 0x0A:
      esc = "\\n";
      break;
    case 0x0B:
      esc = "\\v";
      break;
    case 0x0C:
      esc = "\\f";
      break;
    case 0x0D:
      esc = "\\r";
      break;
    case '\'':
      esc = "\\'";
      break;
    case '\\':
      esc = "\\\\";
      break;
    default:
      break;
    }
    if (esc) {
      flush(i);
      // Bytes from 0x80 up match neither branch and are copied as they are, which keeps multi-byte
      // UTF-8 characters whole. The unsigned cast matters here: as negative chars they would test
      // below 0x20.
      out += esc;
    } else if (c < 0x20 || c == 0x7F) {
      flush(i);
      hex_escape(out, c);
    }
  }
  // run is at most text.size(), even after an escape in the last position, so substr stays in
  // range and yields an empty tail.
  out.append(text.substr(run));
  out += '\'';
}

void display_fmt(std::string &out, const Lit &l) {
  switch (l.kind()) {
  case Lit::Kind::Str:
    write_escaped_string(out, l.as_str());
    return;
  case Lit::Kind::Int:
    out += l.as_int().to_string();
    return;
  case Lit::Kind::Bool:
    out += l.as_bool() ? "True" : "False";
    return;
  case Lit::Kind::Bytes:
    out += "b'";
    // Bytes get fewer short escapes than text does: 0x07 prints as \x07 here but as \a in a str.
    // Everything outside 0x20 to 0x7E is written in hex, so the output is pure ASCII.
    for (unsigned char c : l.as_bytes()) {
      switch (c) {
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0D:
        out += "\\r";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          out += static_cast<char>(c);
        } else {
          hex_escape(out, c);
        }
      }
    }
    out += '\'';
    return;
  case Lit::Kind::Enum:
    out += fmt::format("{}.{}", l.as_enum().cls.cls().name().view(), l.as_enum().member.view());
    return;
  }
}

std::string display_string(const Lit &l) {
  std::string s;
  display_fmt(s, l);
  return s;
}

} // namespace torvane
