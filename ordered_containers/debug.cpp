// The debug builders and the indenting writer behind the pretty form.

#include "ordered_containers/debug.h"

#include <cmath>

namespace torvane {

namespace {

// Puts four spaces at the start of every line written through it. Nested builders wrap the
// indenting writer of their parent, so each level adds four more.
class PadAdapter final : public DebugSink {
public:
  explicit PadAdapter(DebugSink &inner) : inner_(&inner) {}

  void write(std::string_view text) override {
    while (!text.empty()) {
      if (on_newline_) inner_->write("    ");
      size_t newline = text.find('\n');
      size_t end = newline == std::string_view::npos ? text.size() : newline + 1;
      on_newline_ = newline != std::string_view::npos;
      inner_->write(text.substr(0, end));
      text.remove_prefix(end);
    }
  }

private:
  DebugSink *inner_;
  bool on_newline_ = true;
};

void render(DebugArg arg, DebugFormatter &f) { arg.render(arg.value, f); }

// One pretty-form element: rendered through a fresh indenting writer, then ",\n".
void write_padded(DebugFormatter &f, std::string_view label, DebugArg first,
                  const DebugArg *second) {
  PadAdapter pad(f.sink());
  DebugFormatter inner(pad, true);
  if (!label.empty()) {
    inner.write_str(label);
    inner.write_str(": ");
  }
  render(first, inner);
  if (second != nullptr) {
    inner.write_str(": ");
    render(*second, inner);
  }
  inner.write_str(",\n");
}

} // namespace

DebugFormatter::Struct::Struct(DebugFormatter &f, std::string_view name) : f_(&f) {
  f.write_str(name);
}

void DebugFormatter::Struct::field_erased(std::string_view name, DebugArg value) {
  if (f_->alternate()) {
    if (!has_fields_) f_->write_str(" {\n");
    write_padded(*f_, name, value, nullptr);
  } else {
    f_->write_str(has_fields_ ? ", " : " { ");
    f_->write_str(name);
    f_->write_str(": ");
    render(value, *f_);
  }
  has_fields_ = true;
}

void DebugFormatter::Struct::finish() {
  if (!has_fields_) return;
  f_->write_str(f_->alternate() ? "}" : " }");
}

DebugFormatter::Tuple::Tuple(DebugFormatter &f, std::string_view name)
    : f_(&f), empty_name_(name.empty()) {
  f.write_str(name);
}

void DebugFormatter::Tuple::field_erased(DebugArg value) {
  if (f_->alternate()) {
    if (fields_ == 0) f_->write_str("(\n");
    write_padded(*f_, "", value, nullptr);
  } else {
    f_->write_str(fields_ == 0 ? "(" : ", ");
    render(value, *f_);
  }
  ++fields_;
}

void DebugFormatter::Tuple::finish() {
  if (fields_ == 0) {
    // An unnamed tuple without fields is the unit value.
    if (empty_name_) f_->write_str("()");
    return;
  }
  // A one-element unnamed tuple keeps its comma, as in (x,).
  if (fields_ == 1 && empty_name_ && !f_->alternate()) f_->write_str(",");
  f_->write_str(")");
}

void DebugFormatter::List::entry_erased(DebugArg value) {
  if (f_->alternate()) {
    if (!has_entries_) f_->write_str("\n");
    write_padded(*f_, "", value, nullptr);
  } else {
    if (has_entries_) f_->write_str(", ");
    render(value, *f_);
  }
  has_entries_ = true;
}

void DebugFormatter::List::finish() { f_->write_str(close_); }

void DebugFormatter::Map::entry_erased(DebugArg key, DebugArg value) {
  if (f_->alternate()) {
    if (!has_entries_) f_->write_str("\n");
    write_padded(*f_, "", key, &value);
  } else {
    if (has_entries_) f_->write_str(", ");
    render(key, *f_);
    f_->write_str(": ");
    render(value, *f_);
  }
  has_entries_ = true;
}

void DebugFormatter::Map::finish() { f_->write_str("}"); }

namespace {

// Decodes one UTF-8 sequence at the front of `text`; returns its length, or 0 when the bytes
// are not valid UTF-8 (the caller then consumes one byte).
size_t decode_utf8(std::string_view text, uint32_t &cp) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || text.size() < len) return 0;
  cp = b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Characters escaped as \u{..}: control characters and the invisible separators that would
// make a rendering ambiguous.
bool is_unprintable(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || cp == 0x2028 || cp == 0x2029 ||
         (cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF;
}

} // namespace

std::string debug_quoted(std::string_view text, InvalidUtf8 invalid) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    uint32_t cp = 0;
    size_t len = decode_utf8(text, cp);
    if (len == 0) {
      if (invalid == InvalidUtf8::Replace) {
        out += "\xEF\xBF\xBD";
      } else {
        out += fmt::format("\\x{:02X}", static_cast<unsigned char>(text[0]));
      }
      text.remove_prefix(1);
      continue;
    }
    switch (cp) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\0':
      out += "\\0";
      break;
    default:
      if (is_unprintable(cp)) {
        out += fmt::format("\\u{{{:x}}}", cp);
      } else {
        out.append(text.substr(0, len));
      }
    }
    text.remove_prefix(len);
  }
  out.push_back('"');
  return out;
}

void write_debug_str(DebugFormatter &f, std::string_view text) { f.write_str(debug_quoted(text)); }

void write_debug_float(DebugFormatter &f, double value) {
  std::string text = fmt::format("{}", value);
  // Whole numbers keep a fractional part, so 1.0 does not read as an integer.
  if (std::isfinite(value) && text.find_first_of(".eE") == std::string::npos) text += ".0";
  f.write_str(text);
}

} // namespace torvane
