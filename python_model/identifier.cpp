#include "python_model/identifier.h"

#include "python_model/internal/unicode.h"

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

} // namespace torvane
