#include "util/json_text.h"

#include "util/line_index.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>

namespace torvane {

namespace {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any byte of `word` is below 0x20, a quotation mark or a reverse solidus (and with
// `kDelete`, 0x7F). Each test may flag the wrong byte of a word, never a word without one.
template <bool kDelete> bool needs_escape(uint64_t word) {
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  const uint64_t quote = word ^ (kOnes * '"');
  const uint64_t backslash = word ^ (kOnes * '\\');
  uint64_t flagged = below_space | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
  if constexpr (kDelete) {
    const uint64_t del = word ^ (kOnes * 0x7F);
    flagged |= (del - kOnes) & ~del;
  }
  return (flagged & kHighs) != 0;
}

// JSON strings and TOML's basic strings share their escapes: quotation mark, reverse solidus
// and the short control escapes, other control characters as \u escapes. TOML also escapes
// DEL, and writes the \u escapes in upper case as its own printer does.
template <bool kToml> void append_escaped(std::string &out, std::string_view text) {
  static constexpr const char *kHex = kToml ? "0123456789ABCDEF" : "0123456789abcdef";
  out += '"';
  // Bytes printed as themselves are appended a run at a time.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none needs an escape: most text is plain.
    while (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (needs_escape<kToml>(word)) break;
      i += 8;
    }
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && (!kToml || c != 0x7F)) continue;
    out.append(text.data() + run, i - run);
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default: {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

} // namespace

void append_json_escaped(std::string &out, std::string_view text) {
  append_escaped<false>(out, text);
}

std::string toml_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_escaped<true>(out, text);
  return out;
}

bool is_plain_json_text(std::string_view text) {
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighs) != 0 || needs_escape<false>(word)) return false;
  }
  for (; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  }
  return true;
}

// Text that is not well-formed UTF-8 goes through the library, which replaces the bad bytes.
void append_json_string(std::string &out, std::string_view text) {
  // Most texts are plain ASCII: one pass finds that and they are copied as they are.
  if (is_plain_json_text(text)) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  if (is_valid_utf8(text)) {
    append_json_escaped(out, text);
    return;
  }
  out += nlohmann::ordered_json(std::string(text))
             .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace torvane
