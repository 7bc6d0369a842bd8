#include "lib/binding/pydantic.h"

#include <utf8proc.h>

#include <vector>

namespace torvane::binding {

namespace {

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  const auto *p = reinterpret_cast<const utf8proc_uint8_t *>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) {
      // Not UTF-8: keep the byte as a replacement character rather than lose it.
      c = 0xFFFD;
      n = 1;
    }
    out.push_back(static_cast<char32_t>(c));
    p += n;
    left -= n;
  }
  return out;
}

void encode(char32_t c, std::string &out) {
  utf8proc_uint8_t buf[4];
  utf8proc_ssize_t w = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  out.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(w));
}

bool ascii_upper(char32_t c) { return c >= 'A' && c <= 'Z'; }
bool ascii_lower(char32_t c) { return c >= 'a' && c <= 'z'; }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char32_t c) { return ascii_upper(c) || ascii_lower(c); }

bool is_letter(char32_t c) {
  if (c < 0x80) return ascii_letter(c);
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
  case UTF8PROC_CATEGORY_LU:
  case UTF8PROC_CATEGORY_LL:
  case UTF8PROC_CATEGORY_LT:
  case UTF8PROC_CATEGORY_LM:
  case UTF8PROC_CATEGORY_LO:
  case UTF8PROC_CATEGORY_NL:
    return true;
  default:
    return false;
  }
}

// Full case mappings: the characters whose mapping is more than one character, then the
// one-to-one mapping.
void push_upper(char32_t c, std::vector<char32_t> &out) {
  switch (c) {
  case 0x00DF: // sharp s
    out.insert(out.end(), {U'S', U'S'});
    return;
  case 0x0149:
    out.insert(out.end(), {0x02BC, U'N'});
    return;
  case 0x01F0:
    out.insert(out.end(), {U'J', 0x030C});
    return;
  case 0x0587:
    out.insert(out.end(), {0x0535, 0x0552});
    return;
  case 0xFB00:
    out.insert(out.end(), {U'F', U'F'});
    return;
  case 0xFB01:
    out.insert(out.end(), {U'F', U'I'});
    return;
  case 0xFB02:
    out.insert(out.end(), {U'F', U'L'});
    return;
  case 0xFB03:
    out.insert(out.end(), {U'F', U'F', U'I'});
    return;
  case 0xFB04:
    out.insert(out.end(), {U'F', U'F', U'L'});
    return;
  case 0xFB05:
  case 0xFB06:
    out.insert(out.end(), {U'S', U'T'});
    return;
  default:
    break;
  }
  if (c < 0x80) {
    out.push_back(ascii_lower(c) ? c - 32 : c);
    return;
  }
  out.push_back(static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))));
}

void push_lower(char32_t c, std::vector<char32_t> &out) {
  if (c == 0x0130) { // capital I with dot above
    out.insert(out.end(), {U'i', 0x0307});
    return;
  }
  if (c < 0x80) {
    out.push_back(ascii_upper(c) ? c + 32 : c);
    return;
  }
  out.push_back(static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
}

std::vector<char32_t> pascal_chars(std::string_view name) {
  std::vector<char32_t> in = decode(name);
  std::vector<char32_t> words;
  words.reserve(in.size());
  bool after_letter = false;
  for (char32_t c : in) {
    if (is_letter(c)) {
      if (after_letter) {
        push_lower(c, words);
      } else {
        push_upper(c, words);
      }
      after_letter = true;
    } else {
      words.push_back(c);
      after_letter = false;
    }
  }
  std::vector<char32_t> out;
  out.reserve(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    char32_t c = words[i];
    if (i > 0 && c == U'_' && i + 1 < words.size()) {
      char32_t before = words[i - 1];
      char32_t after = words[i + 1];
      if ((ascii_letter(before) || ascii_digit(before)) &&
          (ascii_upper(after) || ascii_digit(after))) {
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::string encode_all(const std::vector<char32_t> &chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) encode(c, out);
  return out;
}

} // namespace

std::string to_pascal(std::string_view name) { return encode_all(pascal_chars(name)); }

std::string to_camel(std::string_view name) {
  std::vector<char32_t> chars = pascal_chars(name);
  std::vector<char32_t> out;
  out.reserve(chars.size());
  bool lowered = false;
  for (char32_t c : chars) {
    if (!lowered && c != U'_') {
      push_lower(c, out);
      lowered = true;
    } else {
      out.push_back(c);
    }
  }
  return encode_all(out);
}

std::string to_snake(std::string_view name) {
  std::vector<char32_t> in = decode(name);
  std::vector<char32_t> out;
  out.reserve(in.size() + in.size() / 2);
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (i > 0) {
      char32_t p = in[i - 1];
      bool has_next = i + 1 < in.size();
      char32_t q = has_next ? in[i + 1] : 0;
      bool underscore = (ascii_upper(p) && ascii_upper(c) && has_next && ascii_lower(q)) ||
                        (ascii_upper(c) && ascii_lower(p)) || (ascii_upper(c) && ascii_digit(p)) ||
                        (ascii_digit(c) && ascii_letter(p));
      if (underscore && c != U'-') out.push_back(U'_');
    }
    if (c == U'-') {
      out.push_back(U'_');
    } else {
      push_lower(c, out);
    }
  }
  return encode_all(out);
}

std::string generate(PydanticAliasGenerator g, std::string_view name) {
  switch (g) {
  case PydanticAliasGenerator::ToCamel:
    return to_camel(name);
  case PydanticAliasGenerator::ToPascal:
    return to_pascal(name);
  case PydanticAliasGenerator::ToSnake:
    return to_snake(name);
  }
  return std::string(name);
}

} // namespace torvane::binding
