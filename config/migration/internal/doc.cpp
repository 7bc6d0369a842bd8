/*
 * Builds `DocValue` trees from two inputs: JSON with comments, through a recursive descent parser,
 * and an already parsed TOML value, through a recursive copy. The parser keeps one cursor with its
 * line and column, and `advance` is the one place that moves it, so positions in values and errors
 * stay in step with the text. `parse_value` picks a branch from the next character and re-enters
 * itself through `parse_sequence` for arrays and objects. The first error ends the parse and no
 * partial tree is returned.
 */
#include "config/migration/internal/doc.h"

#include "util/utf8.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace torvane::migration {

DocValue::DocValue() = default;

namespace {

// Bounds the recursion so that deep nesting gives an error instead of exhausting the stack. The
// outermost value has depth 0 and depth 128 is still accepted, so 129 nested arrays parse and 130
// do not.
constexpr size_t kDepthLimit = 128;

class JsoncParser {
public:
  // Keeps a view, so the text must outlive the parser. The resulting tree owns its strings and
  // does not depend on the text.
  explicit JsoncParser(std::string_view text) : text_(text) {}

  // Exactly one value is allowed, with space or comments around it. Empty input fails in
  // `parse_value` with an EOF error.
  Result<DocValue> parse() {
    TORVANE_RETURN_IF_ERROR(skip_space());
    TORVANE_TRY(DocValue value, parse_value(0));
    TORVANE_RETURN_IF_ERROR(skip_space());
    if (pos_ < text_.size()) return fail("trailing characters");
    return value;
  }

private:
  // Reports where the cursor stands now, which may be just past the offending character when that
  // was already consumed, as with an invalid escape.
  Error fail(std::string_view what) const {
    return Error::format("{} at line {} column {}", what, line_, column_);
  }

  // Requires `pos_` to be inside the text; callers check that first.
  void advance() {
    if (text_[pos_] == '\n') {
      ++line_;
      // Columns count code points, not bytes. UTF-8 continuation bytes have the form 10xxxxxx and
      // are not counted, so a two-byte `é` moves the column by one.
      column_ = 1;
    } else if ((static_cast<unsigned char>(text_[pos_]) & 0xC0) != 0x80) {
      ++column_;
    }
    ++pos_;
  }

  Status skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        advance();
      } else if (c == '/') {
        if (pos_ + 1 >= text_.size()) return fail("expected `/` or `*` after `/`");
        const char next = text_[pos_ + 1];
        if (next == '/') {
          while (pos_ < text_.size() && text_[pos_] != '\n') advance();
        } else if (next == '*') {
          advance();
          advance();
          while (true) {
            if (pos_ + 1 >= text_.size()) return fail("EOF while parsing a block comment");
            if (text_[pos_] == '*' && text_[pos_ + 1] == '/') {
              advance();
              advance();
              break;
            }
            advance();
          }
        } else {
          return fail("expected `/` or `*` after `/`");
        }
      } else {
        break;
      }
    }
    return Ok{};
  }

  // Call this before consuming the value's first character, since it records the current position
  // as the value's own.
  DocValue start(DocValue::Kind kind) const {
    DocValue v;
    v.kind = kind;
    v.line = line_;
    v.column = column_;
    return v;
  }

  Result<DocValue> parse_value(size_t depth) {
    if (depth > kDepthLimit) return fail("recursion limit exceeded");
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    const char c = text_[pos_];
    if (c == '{') return parse_object(depth);
    if (c == '[') return parse_array(depth);
    if (c == '"') {
      DocValue v = start(DocValue::Kind::String);
      TORVANE_TRY(v.string, parse_string());
      return v;
    }
    // Only the prefix is compared. In `nullx` the word is accepted and the `x` is then rejected by
    // the caller, as a trailing character or a missing comma.
    if (text_.substr(pos_, 4) == "null") return word(DocValue::Kind::Null, 4, false);
    if (text_.substr(pos_, 4) == "true") return word(DocValue::Kind::Bool, 4, true);
    if (text_.substr(pos_, 5) == "false") return word(DocValue::Kind::Bool, 5, false);
    if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
    return fail("expected value");
  }

  Result<DocValue> word(DocValue::Kind kind, size_t len, bool value) {
    DocValue v = start(kind);
    v.boolean = value;
    for (size_t i = 0; i < len; ++i) advance();
    return v;
  }

  // Collects a run of number-like characters and lets the C conversion functions judge it. A sign
  // inside the number is taken only after a `.` or an exponent letter, so `1-2` stops at 1 and the
  // caller rejects the rest.
  Result<DocValue> parse_number() {
    DocValue v = start(DocValue::Kind::Integer);
    const size_t begin = pos_;
    bool is_float = false;
    if (text_[pos_] == '-') advance();
    if (pos_ >= text_.size() || !std::isdigit(static_cast<unsigned char>(text_[pos_])))
      return fail("invalid number");
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // Digits need no action of their own; the empty branch leads to the `advance` below.
      if (std::isdigit(static_cast<unsigned char>(c))) {
      } else if (c == '.' || c == 'e' || c == 'E' || ((c == '+' || c == '-') && is_float)) {
        is_float = true;
      } else {
        break;
      }
      advance();
    }
    // The copy supplies the terminating null that `strtoll` and `strtod` need and a view lacks.
    const std::string digits(text_.substr(begin, pos_ - begin));
    char *end = nullptr;
    if (!is_float) {
      // `strtoll` reports overflow through `errno`, which it never clears, so an old value must be
      // reset. An integer out of range, such as 9223372036854775808, is then read again as a
      // float.
      errno = 0;
      v.integer = std::strtoll(digits.c_str(), &end, 10);
      if (errno == 0 && end == digits.c_str() + digits.size()) return v;
    }
    v.kind = DocValue::Kind::Float;
    v.number = std::strtod(digits.c_str(), &end);
    // The end check rejects leftovers such as the second dot in `1.2.3`; the finite check rejects
    // overflow such as `1e999`.
    if (end != digits.c_str() + digits.size() || !std::isfinite(v.number))
      return fail("invalid number");
    return v;
  }

  // Expects the cursor on the opening quote and leaves it after the closing one. Bytes of 0x80 and
  // above are copied as they are, without a UTF-8 check.
  Result<std::string> parse_string() {
    advance(); // '"'
    std::string out;
    while (true) {
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const char c = text_[pos_];
      if (c == '"') {
        advance();
        return out;
      }
      // Raw newlines and tabs are refused as well; they must be written as escapes.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
      if (c != '\\') {
        out.push_back(c);
        advance();
        continue;
      }
      advance();
      if (pos_ >= text_.size()) return fail("EOF while parsing a string");
      const char e = text_[pos_];
      advance();
      switch (e) {
      case '"':
      case '\\':
      case '/':
        out.push_back(e);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        TORVANE_TRY(uint32_t cp, hex4());
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate");
          advance();
          advance();
          TORVANE_TRY(uint32_t low, hex4());
          if (low < 0xDC00 || low > 0xDFFF) return fail("invalid surrogate pair");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return fail("lone trailing surrogate");
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail("invalid escape");
      }
    }
  }

  // Reads exactly four digits of either case, the first one at the cursor. `00E9` gives 14 * 16 +
  // 9 = 233.
  Result<uint32_t> hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[pos_])))
        return fail("invalid unicode escape");
      const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
      v = v * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : h - 'a' + 10);
      advance();
    }
    return v;
  }

  // Elements separated by commas; one trailing comma before the closer is accepted.
  template <typename F> Status parse_sequence(char closer, F &&element) {
    advance(); // opener
    TORVANE_RETURN_IF_ERROR(skip_space());
    if (pos_ < text_.size() && text_[pos_] == closer) {
      advance();
      return Ok{};
    }
    while (true) {
      TORVANE_RETURN_IF_ERROR(skip_space());
      if (pos_ >= text_.size()) return fail("EOF while parsing");
      // Catches a comma where an element belongs, as in `[,]` or `[1,,2]`. From here `element` can
      // rely on the cursor being inside the text and not on white space.
      if (text_[pos_] == ',') return fail("expected value");
      TORVANE_RETURN_IF_ERROR(element());
      TORVANE_RETURN_IF_ERROR(skip_space());
      if (pos_ >= text_.size()) return fail("EOF while parsing");
      if (text_[pos_] == closer) {
        advance();
        return Ok{};
      }
      if (text_[pos_] != ',')
        return fail(closer == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
      advance();
      TORVANE_RETURN_IF_ERROR(skip_space());
      // Accepts the closer straight after a comma. A second comma instead would loop back and fail
      // the check above.
      if (pos_ < text_.size() && text_[pos_] == closer) {
        advance();
        return Ok{};
      }
    }
  }

  // Each item is parsed one level deeper, which is how `parse_value` sees the nesting grow.
  Result<DocValue> parse_array(size_t depth) {
    DocValue v = start(DocValue::Kind::Array);
    TORVANE_RETURN_IF_ERROR(parse_sequence(']', [&]() -> Status {
      TORVANE_TRY(DocValue item, parse_value(depth + 1));
      v.items.push_back(std::move(item));
      return Ok{};
    }));
    return v;
  }

  Result<DocValue> parse_object(size_t depth) {
    DocValue v = start(DocValue::Kind::Object);
    TORVANE_RETURN_IF_ERROR(parse_sequence('}', [&]() -> Status {
      // Safe to index without a bounds check, since `parse_sequence` has tested for the end of the
      // text.
      if (text_[pos_] != '"') return fail("key must be a string");
      TORVANE_TRY(std::string key, parse_string());
      TORVANE_RETURN_IF_ERROR(skip_space());
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("expected `:`");
      advance();
      TORVANE_RETURN_IF_ERROR(skip_space());
      TORVANE_TRY(DocValue value, parse_value(depth + 1));
      // Appends without looking for an equal key, so repeated keys all stay, in document order.
      v.entries.emplace_back(std::move(key), std::move(value));
      return Ok{};
    }));
    return v;
  }

  std::string_view text_;
  size_t pos_ = 0;
  // Both start at 1, leaving 0 free to mean an unknown position.
  uint32_t line_ = 1;
  uint32_t column_ = 1;
};

} // namespace

// Gives the wording for error messages. Scalars include their value, while arrays and objects are
// named by kind alone; `Other` shares the word used for objects.
std::string describe(const DocValue &value) {
  switch (value.kind) {
  case DocValue::Kind::Null:
    return "null";
  case DocValue::Kind::Bool:
    return fmt::format("boolean `{}`", value.boolean ? "true" : "false");
  case DocValue::Kind::Integer:
    return fmt::format("integer `{}`", value.integer);
  case DocValue::Kind::Float:
    return fmt::format("floating point `{}`", value.number);
  case DocValue::Kind::String:
    return fmt::format("string \"{}\"", value.string);
  case DocValue::Kind::Array:
    return "sequence";
  case DocValue::Kind::Object:
  case DocValue::Kind::Other:
    return "map";
  }
  return "value";
}

Result<DocValue> parse_jsonc(std::string_view text) { return JsoncParser(text).parse(); }

// Copies the value and everything below it, so the result does not refer to the TOML tree. Each
// accessor yields null when the type differs, so the chain stops at the one that fits.
DocValue doc_from_toml(const TomlValue &value) {
  DocValue out;
  out.line = value.position.line;
  out.column = value.position.column;
  if (const bool *b = value.as_bool()) {
    out.kind = DocValue::Kind::Bool;
    out.boolean = *b;
  } else if (const int64_t *i = value.as_integer()) {
    out.kind = DocValue::Kind::Integer;
    out.integer = *i;
  } else if (const double *d = value.as_float()) {
    out.kind = DocValue::Kind::Float;
    out.number = *d;
  } else if (const std::string *s = value.as_string()) {
    out.kind = DocValue::Kind::String;
    out.string = *s;
  } else if (const TomlArray *a = value.as_array()) {
    out.kind = DocValue::Kind::Array;
    for (const TomlValue &item : *a) out.items.push_back(doc_from_toml(item));
  } else if (const TomlTable *t = value.as_table()) {
    out.kind = DocValue::Kind::Object;
    for (const TomlEntry &e : *t) out.entries.emplace_back(e.key, doc_from_toml(e.value));
  } else {
    // A value that no accessor above recognises keeps its position but carries no content.
    out.kind = DocValue::Kind::Other;
  }
  return out;
}

} // namespace torvane::migration
