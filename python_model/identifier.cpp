#include "python_model/identifier.h"

#include "python_model/internal/unicode.h"

#include <utf8proc.h>

namespace torvane {

bool is_python_identifier(std::string_view text) {
  if (text.empty()) return false;
  bool first = true;
  while (!text.empty()) {
    size_t n = 0;
    char32_t c = unicode::decode_front(text, n);
    text.remove_prefix(n);
    bool ok = c == '_' || (first ? unicode::is_xid_start(c) : unicode::is_xid_continue(c));
    if (!ok) return false;
    first = false;
  }
  return true;
}

bool is_constant_name(std::string_view name) {
  bool has_letter = false;
  while (!name.empty()) {
    // Asked of most names bound or read: ASCII, the common case, is told without decoding.
    if (const auto b = static_cast<unsigned char>(name.front()); b < 0x80) {
      name.remove_prefix(1);
      if (b == '_' || (b >= '0' && b <= '9')) continue;
      if (b < 'A' || b > 'Z') return false;
      has_letter = true;
      continue;
    }
    size_t n = 0;
    char32_t c = unicode::decode_front(name, n);
    name.remove_prefix(n);
    if (c == '_' || (c >= '0' && c <= '9')) continue;
    // utf8proc_isupper is false for title-case letters, which the rule excludes.
    if (!unicode::is_alphabetic(c) || !utf8proc_isupper(static_cast<utf8proc_int32_t>(c))) {
      return false;
    }
    has_letter = true;
  }
  return has_letter;
}

} // namespace torvane
