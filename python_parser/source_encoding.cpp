#include "python_parser/source_encoding.h"

#include "util/line_index.h"

#include <fmt/format.h>
#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace torvane::py {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool is_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
}

// The end of the line beginning at `start` (after its line break), and where its text ends.
std::pair<size_t, size_t> line_at(std::string_view text, size_t start) {
  size_t end = text.find_first_of("\r\n", start);
  if (end == std::string_view::npos) return {text.size(), text.size()};
  size_t next = end + 1;
  if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
  return {next, end};
}

// The declaration a line holds: the line is a comment (blanks before its `#`) in which
// `coding`, then `:` or `=`, then blanks, is followed by a name.
std::optional<CodingDeclaration> declaration_in(std::string_view text, size_t start, size_t end) {
  size_t at = start;
  while (at < end && is_blank(text[at])) ++at;
  if (at >= end || text[at] != '#') return std::nullopt;
  for (size_t found = text.find("coding", at); found != std::string_view::npos && found < end;
       found = text.find("coding", found + 1)) {
    size_t p = found + 6;
    if (p >= end || (text[p] != ':' && text[p] != '=')) continue;
    ++p;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    size_t name_end = p;
    while (name_end < end && is_name_char(text[name_end])) ++name_end;
    if (name_end == p) continue;
    return CodingDeclaration{text.substr(p, name_end - p),
                             TextRange{static_cast<TextSize>(p), static_cast<TextSize>(name_end)},
                             0};
  }
  return std::nullopt;
}

// A line that is only blanks, or a comment.
bool is_comment_or_blank(std::string_view text, size_t start, size_t end) {
  size_t at = start;
  while (at < end && is_blank(text[at])) ++at;
  return at >= end || text[at] == '#';
}

// The interpreter's own spelling of the two encodings it knows by heart: `utf-8` and
// `iso-8859-1` (each also with a suffix after a dash, as in `utf-8-sig`).
std::string normal_name(std::string_view name) {
  std::string lower;
  for (char c : name) lower.push_back(c == '_' ? '-' : static_cast<char>(std::tolower(c)));
  auto is_family = [&](std::string_view base) {
    return lower == base ||
           (lower.size() > base.size() && lower.starts_with(base) && lower[base.size()] == '-');
  };
  if (is_family("utf-8")) return "utf-8";
  if (is_family("latin-1") || is_family("iso-8859-1") || is_family("iso-latin-1")) {
    return "iso-8859-1";
  }
  return std::string(name);
}

struct ConverterClose {
  void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// A converter for an encoding whose text can hold Python source (every ASCII character is one
// byte); none for another encoding or a name no converter has.
Converter open_source_converter(std::string_view name) {
  std::string normal = normal_name(name);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(normal.c_str(), &status));
  if (U_FAILURE(status) || !converter) return nullptr;
  if (ucnv_getMinCharSize(converter.get()) != 1) return nullptr;
  return converter;
}

Result<std::string> convert_to_utf8(std::string_view bytes, std::string_view encoding) {
  Converter from = open_source_converter(encoding);
  if (!from) return Error(fmt::format("unknown encoding `{}`", encoding));
  UErrorCode status = U_ZERO_ERROR;
  // Python refuses bytes the codec cannot decode: no substitution.
  ucnv_setToUCallBack(from.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  Converter to(ucnv_open("UTF-8", &status));
  if (U_FAILURE(status) || !to) return Error("no UTF-8 converter");
  std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
  const char *source = bytes.data();
  char *target = out.data();
  std::array<UChar, 1024> pivot{};
  UChar *pivot_source = pivot.data();
  UChar *pivot_target = pivot.data();
  bool reset = true;
  for (;;) {
    status = U_ZERO_ERROR;
    ucnv_convertEx(to.get(), from.get(), &target, out.data() + out.size(), &source,
                   bytes.data() + bytes.size(), pivot.data(), &pivot_source, &pivot_target,
                   pivot.data() + pivot.size(), reset, /*flush=*/true, &status);
    reset = false;
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
    const size_t used = static_cast<size_t>(target - out.data());
    out.resize(out.size() * 2);
    target = out.data() + used;
  }
  if (U_FAILURE(status)) {
    return Error(fmt::format("stream did not contain valid `{}` text (the encoding the file "
                             "declares), near byte {}",
                             encoding, source - bytes.data()));
  }
  out.resize(static_cast<size_t>(target - out.data()));
  return out;
}

Result<std::string> checked_utf8(std::string bytes) {
  if (!is_valid_utf8(bytes)) return Error("stream did not contain valid UTF-8");
  return bytes;
}

} // namespace

std::optional<CodingDeclaration> find_coding_declaration(std::string_view text) {
  size_t start = text.starts_with(kBom) ? kBom.size() : 0;
  auto [next, end] = line_at(text, start);
  if (auto found = declaration_in(text, start, end)) {
    found->line_end = static_cast<TextSize>(next);
    return found;
  }
  if (next >= text.size() || !is_comment_or_blank(text, start, end)) return std::nullopt;
  auto [second_next, second_end] = line_at(text, next);
  if (auto found = declaration_in(text, next, second_end)) {
    found->line_end = static_cast<TextSize>(second_next);
    return found;
  }
  return std::nullopt;
}

bool is_utf8_encoding_name(std::string_view name) {
  if (normal_name(name) == "utf-8") return true;
  std::string letters;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
      letters.push_back(static_cast<char>(std::tolower(c)));
    }
  }
  // Python's other names of its UTF-8 codec.
  static constexpr std::array<std::string_view, 6> kAliases = {"utf8",     "u8",       "utf",
                                                               "utf8ucs2", "utf8ucs4", "cp65001"};
  return std::find(kAliases.begin(), kAliases.end(), letters) != kAliases.end();
}

bool is_bom_encoding_name(std::string_view name) { return normal_name(name) == "utf-8"; }

bool is_known_encoding_name(std::string_view name) {
  return is_utf8_encoding_name(name) || open_source_converter(name) != nullptr;
}

Result<std::string> decode_python_source(std::string bytes) {
  // A byte-order mark makes the file UTF-8 whatever it declares (the parser reports a
  // declaration of another encoding).
  if (std::string_view(bytes).starts_with(kBom)) return checked_utf8(std::move(bytes));
  std::optional<CodingDeclaration> declared = find_coding_declaration(bytes);
  if (!declared || is_utf8_encoding_name(declared->name)) return checked_utf8(std::move(bytes));
  if (is_known_encoding_name(declared->name)) return convert_to_utf8(bytes, declared->name);
  if (is_valid_utf8(bytes)) return bytes;
  bytes.resize(declared->line_end);
  return checked_utf8(std::move(bytes));
}

} // namespace torvane::py
