// String, bytes, f-string and t-string literals: implicit concatenation, escape processing
// and interpolations.

#include "python_parser/internal/parser.h"
#include "python_parser/internal/words.h"
#include "util/utf8.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <cstring>

namespace torvane::py::internal {

namespace {

// The result is 0 to 15, or -1 for a character that is no hex digit, so a caller must test the
// sign before using it. `'b'` gives 98 - 97 + 10 = 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Aliases are matched with `strcmp` against an upper-cased name, so an entry spelled with
// lower-case letters would not be found.
struct NameAlias {
  const char *name;
  int32_t code_point;
};

// Every formal alias (corrections, control names, alternates, figments, abbreviations).
constexpr NameAlias kNameAliases[] = {
#include "python_parser/name_aliases.inc"
};

// The code point named `name` (case-insensitive, aliases included), or -1.
int32_t lookup_unicode_name(std::string_view name) {
  // The limit of 120 keeps the upper-cased copy and its terminating NUL inside the 128-byte
  // buffer; a longer name counts as unknown.
  if (name.empty() || name.size() > 120) return -1;
  char buf[128];
  for (size_t i = 0; i < name.size(); ++i) {
    buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  buf[name.size()] = '\0';
  // ICU functions return at once when handed an error code that already holds a failure, so it has
  // to start as `U_ZERO_ERROR`.
  UErrorCode err = U_ZERO_ERROR;
  // `U_UNICODE_CHAR_NAME` matches a character's formal name and no alias, which is why a failure
  // here falls through to the alias table instead of returning -1.
  UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, buf, &err);
  if (U_SUCCESS(err)) return c;
  // Rare enough in source that a scan of the few hundred aliases costs nothing.
  for (const NameAlias &alias : kNameAliases) {
    if (std::strcmp(alias.name, buf) == 0) return alias.code_point;
  }
  return -1;
}

// One literal of an implicit concatenation. `type` tells which of the four pointers is set; the
// others stay null. `type` has no default, so whoever fills a part must assign it, and `range`
// too, before the part is stored.
struct PartInfo {
  enum Type : uint8_t { Str, Bytes, F, T } type;
  StringLiteral *str = nullptr;
  BytesLiteral *bytes = nullptr;
  FString *f = nullptr;
  TString *t = nullptr;
  TextRange range;
};

// Appends code point `v` of a string literal. A lone surrogate (`\ud800`), which no UTF-8
// text can hold, is kept as its three-byte generalised UTF-8 form, as CPython keeps the code
// point (see StringLiteral::value).
void append_code_point(std::string &out, uint32_t v) {
  // U+D800 becomes ED A0 80: 0xE0 | 0xD, then 0x80 | 0x20, then 0x80 | 0. The range test keeps
  // surrogates away from the ordinary encoder below.
  if (v >= 0xD800 && v <= 0xDFFF) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
    return;
  }
  append_utf8(out, v);
}

// The first byte from `i` on that needs more than a copy: a backslash (unless raw), a brace
// of an f-string literal (doubled ones read as one), or `\r` (CRLF and lone CR read as
// `\n`). `body.size()` when there is none.
size_t next_to_decode(std::string_view body, size_t i, bool raw, bool fstring_literal) {
  // All-ones or all-zero masks switch a whole comparison on or off, so the word loop needs no
  // branch on `raw` or `fstring_literal`.
  const uint64_t backslashes = raw ? 0 : ~uint64_t(0);
  const uint64_t braces = fstring_literal ? ~uint64_t(0) : 0;
  const char *d = body.data();
  // The subtraction is unsigned, so `i` must not exceed `body.size()`. Testing for eight remaining
  // bytes keeps the word load inside `body`.
  while (body.size() - i >= 8) {
    const uint64_t w = load_word(d + i);
    const uint64_t marks = bytes_equal(w, '\r') | (bytes_equal(w, '\\') & backslashes) |
                           ((bytes_equal(w, '{') | bytes_equal(w, '}')) & braces);
    if (marks != 0) return i + first_marked(marks);
    i += 8;
  }
  // The last bytes, fewer than eight, are tested one at a time. The condition must name the same
  // characters as the word loop, or a result would depend on how far a character lies from the
  // end.
  for (; i < body.size(); ++i) {
    const char c = d[i];
    if ((c == '\\' && !raw) || c == '\r' || (fstring_literal && (c == '{' || c == '}'))) break;
  }
  return i;
}

} // namespace

std::string_view Parser::decode_string(std::string_view body, StringFlags flags, TextSize offset,
                                       bool fstring_literal) {
  // `offset` is the source position of `body[0]`. It serves to place errors and has no effect on
  // the value.
  return decode_escapes(body, flags.is_raw(), offset,
                        fstring_literal ? LiteralText::FStringPart : LiteralText::String);
}

std::string_view Parser::decode_bytes(std::string_view body, StringFlags flags, TextSize offset) {
  // One error is reported, at the first non-ASCII byte, and decoding then goes on, so the literal
  // still gets a value and the tree stays complete.
  for (size_t i = 0; i < body.size(); ++i) {
    if (static_cast<unsigned char>(body[i]) >= 0x80) {
      error("Bytes can only contain ASCII literal characters",
            TextRange{offset + static_cast<TextSize>(i), offset + static_cast<TextSize>(i + 1)});
      break;
    }
  }
  return decode_escapes(body, flags.is_raw(), offset, LiteralText::Bytes);
}

// Strings and bytes share every escape but these: in bytes, `\x` and octal escapes are bytes
// and `\u`, `\U` and `\N` are no escapes; in strings all of them are code points.
std::string_view Parser::decode_escapes(std::string_view body, bool raw, TextSize offset,
                                        LiteralText kind) {
  const bool bytes = kind == LiteralText::Bytes;
  const bool fstring_literal = kind == LiteralText::FStringPart;
  size_t i = next_to_decode(body, 0, raw, fstring_literal);
  // Nothing to decode is the common case: the body is copied straight to the arena and the shared
  // buffer is left alone.
  if (i == body.size()) return arena_.copy_string(body);
  // The buffer is a member reused from one literal to the next to save allocations. Its contents
  // last until the next call, so the result has to be copied to the arena before returning.
  std::string &out = decode_buffer_;
  out.assign(body.data(), i);
  // Each round copies a plain run and decodes one item. The `++i` of the loop steps past the
  // item's last byte, so every branch must leave `i` on the last byte it consumed, not after it.
  for (; i < body.size(); ++i) {
    // The bytes up to the next one to decode are copied as they are.
    const size_t next = next_to_decode(body, i, raw, fstring_literal);
    if (next != i) {
      out.append(body.data() + i, next - i);
      i = next;
      if (i == body.size()) break;
    }
    char c = body[i];
    // This comes before the raw test because doubled braces also fold in raw f-strings: `{{` gives
    // one `{`. A brace without its twin falls through and is copied as it is.
    if (fstring_literal && (c == '{' || c == '}') && i + 1 < body.size() && body[i + 1] == c) {
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '\r') {
      // Line breaks inside the literal read as `\n`, whatever the file uses.
      out.push_back('\n');
      // CRLF counts as one line break: the `\n` is skipped here, since the next round would
      // otherwise copy it as a second one.
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
      continue;
    }
    // A backslash that ends the body has nothing to escape and is kept, which also makes the read
    // of the next byte below valid.
    if (c != '\\' || raw || i + 1 >= body.size()) {
      out.push_back(c);
      continue;
    }
    char e = body[++i];
    switch (e) {
    // A backslash before a line break joins the two lines, so neither character reaches the value.
    case '\n':
      break;
    // The same joining for files with CR or CRLF line ends; the `\n` of a CRLF must go too, or it
    // would appear in the value.
    case '\r':
      if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
      break;
    case '\\':
    case '\'':
    case '"':
      out.push_back(e);
      break;
    case 'a':
      out.push_back('\a');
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
    case 'v':
      out.push_back('\v');
      break;
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7': {
      // The digit already read plus at most two more make up the escape. `\101` runs 1, 8, 65 and
      // gives `A`; in `\1234` the `4` is left as ordinary text.
      uint32_t v = static_cast<uint32_t>(e - '0');
      for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7';
           ++k) {
        v = v * 8 + static_cast<uint32_t>(body[++i] - '0');
      }
      // Three octal digits reach 511, more than a byte holds, so bytes keep the low eight bits:
      // `\777` gives 0xFF. A string takes the same escape as U+01FF.
      if (bytes) {
        out.push_back(static_cast<char>(v & 0xFF));
      } else {
        append_utf8(out, v);
      }
      break;
    }
    case 'u':
    case 'U':
      // Backslash and letter are both kept, and the digits after them are then copied as ordinary
      // bytes.
      if (bytes) {
        out.push_back('\\');
        out.push_back(e);
        break;
      }
      [[fallthrough]];
    case 'x': {
      const size_t len = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      uint32_t v = 0;
      // `i` stands on the letter and the digits fill `i + 1` to `i + len`, so the last index must
      // be below the size. For `\x41` at the start of a four-byte body, 1 + 2 < 4 holds.
      bool ok = i + len < body.size();
      for (size_t k = 0; ok && k < len; ++k) {
        const int h = hex_value(body[i + 1 + k]);
        ok = h >= 0;
        // After a bad digit `h` is -1 and `v` is meaningless, but `ok` is then false and `v` is
        // not read again. Eight good digits fill the 32 bits exactly, without overflow.
        v = v * 16 + static_cast<uint32_t>(h);
      }
      // `i` stays on the letter, so whatever digits follow are copied as plain text: `\x4g` yields
      // those four characters besides the error. The error covers the backslash and the letter.
      if (!ok) {
        TextSize at = offset + static_cast<TextSize>(i - 1);
        error(fmt::format("Invalid escape sequence: truncated \\{} escape", e),
              TextRange{at, at + 2});
        out.push_back('\\');
        out.push_back(e);
        break;
      }
      // Of the three forms `\U` alone can get here, as four hex digits end at 0xFFFF. U+FFFD
      // stands in for the value so that the text stays encodable.
      if (v > 0x10FFFF) {
        TextSize at = offset + static_cast<TextSize>(i - 1);
        error("Invalid escape sequence: illegal Unicode character",
              TextRange{at, at + 2 + static_cast<TextSize>(len)});
        v = 0xFFFD;
      }
      i += len;
      // Bytes arrive here through `\x` alone, whose two digits give at most 0xFF, so the cast
      // loses nothing.
      if (bytes) {
        out.push_back(static_cast<char>(v));
      } else {
        append_code_point(out, v);
      }
      break;
    }
    case 'N': {
      if (bytes) {
        out.push_back('\\');
        out.push_back(e);
        break;
      }
      // The search starts at the `N`, so a `}` earlier in the literal is not mistaken for the end
      // of the name.
      size_t close = body.find('}', i);
      if (i + 1 < body.size() && body[i + 1] == '{' && close != std::string_view::npos) {
        std::string_view name = body.substr(i + 2, close - (i + 2));
        int32_t cp = lookup_unicode_name(name);
        if (cp < 0) {
          TextSize at = offset + static_cast<TextSize>(i - 1);
          error("Invalid escape sequence: unknown Unicode character name",
                TextRange{at, offset + static_cast<TextSize>(close + 1)});
          cp = 0xFFFD;
        }
        append_utf8(out, static_cast<uint32_t>(cp));
        // Jumping to the closing brace keeps the braces of `\N{...}` from being examined as
        // f-string braces in the next round.
        i = close;
      } else {
        TextSize at = offset + static_cast<TextSize>(i - 1);
        error("Invalid escape sequence: malformed \\N character escape", TextRange{at, at + 2});
        out.push_back('\\');
        out.push_back('N');
      }
      break;
    }
    default:
      // Unknown escapes keep their backslash.
      out.push_back('\\');
      out.push_back(e);
      break;
    }
  }
  return arena_.copy_string(out);
}

void Parser::parse_interpolated(Scratch<InterpolatedStringElement> &out, bool tstring,
                                StringFlags flags, int depth) {
  // depth 0: the literal part of the string (ends at ...End); > 0: a format specification
  // (ends at `}`).
  TokenKind middle = tstring ? TokenKind::TStringMiddle : TokenKind::FStringMiddle;
  TokenKind end = tstring ? TokenKind::TStringEnd : TokenKind::FStringEnd;
  // Each round consumes at least one token, a literal piece or an opening brace, so the loop ends
  // on malformed input as well.
  while (true) {
    if (at(middle)) {
      auto *lit = make<InterpolatedStringLiteralElement>(tok().range);
      // The token's text and start must be read before `bump()` moves on to the next token.
      lit->value = decode_string(tok_text(), flags, cur_start(), true);
      out.items.push_back(node(lit));
      bump();
      continue;
    }
    if (at(TokenKind::Lbrace)) {
      TextSize start = cur_start();
      TextSize inner = tok().range.end;
      bump();
      auto *el = make<InterpolatedElement>(TextRange{});
      // These tokens mean the expression is missing, as in `{}`, `{!r}` or `{:x}`. With a
      // placeholder in its place the rest of the field still parses.
      if (at(TokenKind::Rbrace) || at(TokenKind::Exclamation) || at(TokenKind::Colon) ||
          at(TokenKind::Equal)) {
        error(fmt::format("{}: valid expression required before `{}`",
                          tstring ? "t-string" : "f-string", tok_text()),
              tok().range);
        el->expression = placeholder_expr();
      } else {
        el->expression = parse_yield_or_star_expressions();
        if (el->expression.is<ExprStarred>()) {
          error("Starred expression cannot be used here", el->expression.range());
        }
      }
      if (at(TokenKind::Equal)) {
        TextSize expr_end = prev_end_;
        bump();
        DebugText dt;
        dt.leading = arena_.copy_string(src_.substr(inner, el->expression.range().start - inner));
        // The current token is now the one after `=`, so the trailing text takes in the `=` and
        // the spaces around it. `{x = }` gives an empty leading text and ` = ` as trailing.
        TextSize trailing_end = cur_start();
        dt.trailing = arena_.copy_string(src_.substr(expr_end, trailing_end - expr_end));
        (void)expr_end;
        TextSize expr_start = el->expression.range().start;
        TextSize real_end = el->expression.range().end;
        // The text between the expression and `=` (closing parentheses, spaces) belongs to
        // the trailing part.
        dt.trailing = arena_.copy_string(src_.substr(real_end, trailing_end - real_end));
        dt.leading = arena_.copy_string(src_.substr(inner, expr_start - inner));
        el->debug_text = dt;
        fact(UnsupportedSyntaxKind::SelfDocumentingFString, range_from(start));
      }
      if (at(TokenKind::Exclamation)) {
        TextSize bang_end = tok().range.end;
        bump();
        // The conversion must touch the `!`, so `{x! r}` is an error. In that case the name is not
        // consumed but left to the recovery at the end of the field.
        if (at_name() && cur_start() == bang_end) {
          std::string_view c = tok_text();
          if (c == "s")
            el->conversion = ConversionFlag::Str;
          else if (c == "r")
            el->conversion = ConversionFlag::Repr;
          else if (c == "a")
            el->conversion = ConversionFlag::Ascii;
          else
            error(fmt::format("f-string: invalid conversion character `{}`", c), tok().range);
          TextRange conversion{bang_end - 1, tok().range.end};
          bump();
          // Before 3.12 the field had to close right after the conversion.
          if (!tstring && cur_start() != conversion.end) {
            fact(UnsupportedSyntaxKind::FStringConversionWhitespace, conversion);
          }
        } else {
          error("f-string: missing conversion character", TextRange::empty_at(bang_end));
        }
      }
      if (at(TokenKind::Colon)) {
        TextSize spec_start = tok().range.end;
        bump();
        auto *spec = make<InterpolatedStringFormatSpec>(TextRange{});
        // The elements of the specification go on the same stack as those of the enclosing string.
        // The mark separates them, and `finish` must gather them before this field itself is
        // pushed below.
        size_t mark = out.mark();
        parse_interpolated(out, tstring, flags, depth + 1);
        spec->elements = finish(out, mark);
        // The range leaves out the colon: in `{x:>10}` it covers `>10`, and in `{x:}` it is empty.
        spec->range = TextRange{spec_start, std::max(spec_start, cur_start())};
        if (at(TokenKind::Rbrace)) spec->range.end = cur_start();
        el->format_spec = Box<InterpolatedStringFormatSpec>(spec);
      }
      if (!eat(TokenKind::Rbrace)) {
        // At a layout token the error goes to the end of the previous token, so that it points at
        // the unfinished field and not at the line break.
        error(fmt::format("{}: expecting `}}`", tstring ? "t-string" : "f-string"),
              is_layout(kind()) ? TextRange::empty_at(prev_end_) : tok().range);
        // Skip what cannot belong to the field.
        while (!at(TokenKind::Rbrace) && !at(end) && !at(middle) && !is_layout(kind()) &&
               !at(TokenKind::Lbrace)) {
          bump();
        }
        // A `}` closes the field here. The other tokens that stop the skipping are left in place:
        // the main loop can resume at a literal piece or `{`, and the caller handles the end of
        // the string.
        eat(TokenKind::Rbrace);
      }
      el->range = range_from(start);
      // Before 3.12 a field in a format specification could hold no further field with a
      // format specification: `{x:{y:{z}}}`.
      if (!tstring && depth == 2) fact(UnsupportedSyntaxKind::FStringDeepFormatSpec, el->range);
      out.items.push_back(node(el));
      continue;
    }
    // Any other token ends this level without being consumed. The caller checks whether it is the
    // end token or the `}` it expects.
    return;
  }
}

Expr Parser::parse_strings() {
  TextSize start = cur_start();
  // Fast path: one plain string literal.
  if (at(TokenKind::String)) {
    TokenKind next = peek_kind();
    if (next != TokenKind::String && next != TokenKind::FStringStart &&
        next != TokenKind::TStringStart) {
      TextRange r = tok().range;
      StringFlags flags = tok().flags;
      // `std::max` keeps the range from running backwards when the token is shorter than its
      // opener and closer together.
      std::string_view body =
          text(TextRange{r.start + flags.opener_len(),
                         std::max(r.start + flags.opener_len(), r.end - flags.closer_len())});
      TextSize body_offset = r.start + flags.opener_len();
      bump();
      if (flags.is_bytes()) {
        auto *part = make<BytesLiteral>(r);
        part->flags = flags;
        part->value = decode_bytes(body, flags, body_offset);
        auto *n = make<ExprBytesLiteral>(r);
        n->value = NodeList<BytesLiteral>(part, 1);
        n->joined = part->value;
        return node(n);
      }
      auto *part = make<StringLiteral>(r);
      part->flags = flags;
      part->value = decode_string(body, flags, body_offset, false);
      auto *n = make<ExprStringLiteral>(r);
      // With a single part the list points at that part directly, and `joined` shares its value,
      // so no array and no joined copy are made.
      n->value = NodeList<StringLiteral>(part, 1);
      n->joined = part->value;
      return node(n);
    }
  }

  std::vector<PartInfo> parts;
  while (at(TokenKind::String) || at(TokenKind::FStringStart) || at(TokenKind::TStringStart)) {
    PartInfo info;
    if (at(TokenKind::String)) {
      TextRange r = tok().range;
      StringFlags flags = tok().flags;
      TextSize body_offset = r.start + flags.opener_len();
      std::string_view body =
          text(TextRange{body_offset, std::max(body_offset, r.end - flags.closer_len())});
      bump();
      info.range = r;
      if (flags.is_bytes()) {
        info.type = PartInfo::Bytes;
        info.bytes = make<BytesLiteral>(r);
        info.bytes->flags = flags;
        info.bytes->value = decode_bytes(body, flags, body_offset);
      } else {
        info.type = PartInfo::Str;
        info.str = make<StringLiteral>(r);
        info.str->flags = flags;
        info.str->value = decode_string(body, flags, body_offset, false);
      }
    } else {
      bool tstring = at(TokenKind::TStringStart);
      TextSize pstart = cur_start();
      StringFlags flags = tok().flags;
      bump();
      // Literals nest, as in `f"{f'{x}'}"`, and the inner one is parsed while the outer one's
      // elements are still on `elements_`. The mark tells the two apart.
      size_t mark = elements_.mark();
      parse_interpolated(elements_, tstring, flags, 0);
      TokenKind end = tstring ? TokenKind::TStringEnd : TokenKind::FStringEnd;
      if (at(end)) {
        // The flags come from the start token, but whether the literal was closed is known at its
        // end token, so that bit is carried over.
        if (tok().flags.is_unclosed()) flags.set(StringFlags::Unclosed);
        bump();
      } else {
        error(fmt::format("{}: expecting `}}`", tstring ? "t-string" : "f-string"),
              TextRange::empty_at(prev_end_));
        flags.set(StringFlags::Unclosed);
        // Skip to the end of this string.
        while (!at(end) && !at(TokenKind::EndOfFile) && !at(TokenKind::Newline)) bump();
        eat(end);
      }
      // The range runs to the last consumed token, so it must be taken after the end token or the
      // skipped text.
      info.range = range_from(pstart);
      if (tstring) {
        info.type = PartInfo::T;
        info.t = make<TString>(info.range);
        info.t->flags = flags;
        info.t->elements = finish(elements_, mark);
      } else {
        info.type = PartInfo::F;
        info.f = make<FString>(info.range);
        info.f->flags = flags;
        info.f->elements = finish(elements_, mark);
      }
    }
    parts.push_back(info);
  }
  TextRange range = range_from(start);

  bool has_t = false, has_bytes = false, has_f = false, has_str = false;
  for (const auto &p : parts) {
    has_t |= p.type == PartInfo::T;
    has_bytes |= p.type == PartInfo::Bytes;
    has_f |= p.type == PartInfo::F;
    has_str |= p.type == PartInfo::Str;
  }
  // Gives a part a place in a string node. Callers pass plain strings or, after a mixing error,
  // bytes, whose flags and value are carried over into a new string literal.
  auto to_str_part = [&](const PartInfo &p) -> StringLiteral * {
    if (p.type == PartInfo::Str) return p.str;
    auto *s = make<StringLiteral>(p.range);
    if (p.type == PartInfo::Bytes) {
      s->flags = p.bytes->flags;
      s->value = p.bytes->value;
    }
    return s;
  };

  // The kinds are tested in the order t, f, bytes, str. A mixture is reported and a node is still
  // built, so the parser can go on.
  if (has_t) {
    if (has_str || has_bytes || has_f) {
      error("Cannot mix t-string literals with string or bytes literals", range);
    }
    auto *n = make<ExprTString>(range);
    TString *data =
        static_cast<TString *>(arena_.allocate(sizeof(TString) * parts.size(), alignof(TString)));
    for (size_t i = 0; i < parts.size(); ++i) {
      // The arena hands out raw memory, so each `TString` must be constructed before its fields
      // are assigned.
      new (data + i) TString();
      if (parts[i].type == PartInfo::T) {
        data[i].range = parts[i].t->range;
        data[i].flags = parts[i].t->flags;
        data[i].elements = std::move(parts[i].t->elements);
      } else {
        // A part of another kind keeps its range alone, so the node still has one entry for each
        // literal in the source.
        data[i].range = parts[i].range;
      }
    }
    n->value = NodeList<TString>(data, static_cast<uint32_t>(parts.size()));
    return node(n);
  }
  if (has_bytes && (has_str || has_f)) {
    error("Bytes literal cannot be mixed with non-bytes literals", range);
  }
  if (has_f) {
    auto *n = make<ExprFString>(range);
    size_t mark = fstring_parts_.mark();
    for (const auto &p : parts) {
      if (p.type == PartInfo::F)
        fstring_parts_.items.push_back(node(p.f));
      else
        fstring_parts_.items.push_back(node(to_str_part(p)));
    }
    n->value = finish(fstring_parts_, mark);
    return node(n);
  }
  // No t- or f-string can be left at this point, so without plain strings all the parts are bytes
  // and `parts[i].bytes` is set for each.
  if (has_bytes && !has_str) {
    auto *n = make<ExprBytesLiteral>(range);
    BytesLiteral *data = arena_.make_array<BytesLiteral>(parts.size());
    size_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      data[i] = *parts[i].bytes;
      total += data[i].value.size();
    }
    n->value = NodeList<BytesLiteral>(data, static_cast<uint32_t>(parts.size()));
    std::string joined;
    joined.reserve(total);
    for (size_t i = 0; i < parts.size(); ++i) joined.append(data[i].value);
    n->joined = arena_.copy_string(joined);
    return node(n);
  }
  // What remains is all strings, or strings mixed with bytes after the error above. `"a" "b"`
  // keeps two parts and gets `ab` as its joined value.
  auto *n = make<ExprStringLiteral>(range);
  StringLiteral *data = arena_.make_array<StringLiteral>(parts.size());
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    data[i] = *to_str_part(parts[i]);
    joined.append(data[i].value);
  }
  n->value = NodeList<StringLiteral>(data, static_cast<uint32_t>(parts.size()));
  n->joined = arena_.copy_string(joined);
  return node(n);
}

} // namespace torvane::py::internal
