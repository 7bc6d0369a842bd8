#include "lib/error/internal/text.h"

#include "util/line_index.h"
#include "util/path.h"

#include <fmt/format.h>

namespace torvane::error_internal {

namespace {

uint32_t decode_at(std::string_view text, size_t i, size_t &len) {
  auto b = static_cast<unsigned char>(text[i]);
  len = 1;
  if (b < 0x80) return b;
  size_t n = utf8_char_len(b);
  if (i + n > text.size()) return 0xFFFD;
  uint32_t cp = b & (0xFF >> (n + 1));
  for (size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  len = n;
  return cp;
}

bool is_space_cp(uint32_t cp) {
  switch (cp) {
  case 0x09:
  case 0x0A:
  case 0x0B:
  case 0x0C:
  case 0x0D:
  case 0x20:
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return cp >= 0x2000 && cp <= 0x200A;
  }
}

} // namespace

bool is_unicode_space_at(std::string_view text, size_t i, size_t &len) {
  return is_space_cp(decode_at(text, i, len));
}

namespace {
// The ASCII white space of `is_space_cp`, tested without decoding.
bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }
} // namespace

std::string_view trim_start(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (!is_ascii_space(b)) break;
      ++i;
      continue;
    }
    size_t len = 1;
    if (!is_unicode_space_at(text, i, len)) break;
    i += len;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    auto last = static_cast<unsigned char>(text[end - 1]);
    if (last < 0x80) {
      if (!is_ascii_space(last)) break;
      --end;
      continue;
    }
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    size_t len = 1;
    if (!is_unicode_space_at(text, start, len) || start + len != end) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    size_t ok = utf8_valid_prefix(bytes);
    out.append(bytes.substr(0, ok));
    bytes.remove_prefix(ok);
    if (bytes.empty()) break;
    out.append("\xEF\xBF\xBD");
    // Skip the maximal invalid subsequence: a lead byte and the continuation bytes that fit it.
    size_t skip = 1;
    auto lead = static_cast<unsigned char>(bytes[0]);
    size_t want = lead >= 0xC2 && lead <= 0xF4 ? utf8_char_len(lead) : 1;
    while (skip < want && skip < bytes.size() &&
           (static_cast<unsigned char>(bytes[skip]) & 0xC0) == 0x80)
      ++skip;
    bytes.remove_prefix(skip);
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

size_t char_count(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

namespace {

// Whether a rest of a path is its components joined by single separators already: no "."
// component, no repeated or trailing separator.
bool is_joined_components(std::string_view rest) {
  if (rest == "." || rest.starts_with("./") || rest.ends_with('/') || rest.ends_with("/.")) {
    return false;
  }
  return rest.find("//") == std::string_view::npos && rest.find("/./") == std::string_view::npos;
}

// The rest of `path` after `dir` by plain text, when that is surely the rest after `dir`'s
// components: `dir` spelt with single separators and no "." (a trailing separator aside),
// and `path` going on with a separator or ending there. Nothing means "ask the components".
std::optional<std::string_view> rest_after_plain_dir(std::string_view path, std::string_view dir) {
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  // The root alone and dirs with "." or repeated separators are left to the component walk.
  if (dir.empty() || !is_joined_components(dir)) return std::nullopt;
  if (!path.starts_with(dir)) return std::nullopt;
  std::string_view rest = path.substr(dir.size());
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return rest;
}

} // namespace

std::string_view dir_relative_text(std::string_view path, std::string_view dir,
                                   std::string &scratch) {
  if (dir.empty()) return path;
  // The text after the prefix is the answer unless it must be joined anew.
  std::optional<std::string_view> rest = rest_after_plain_dir(path, dir);
  if (!rest) rest = path_rest_after(path, dir);
  if (!rest) return path;
  if (is_joined_components(*rest)) return *rest;
  scratch = *path_strip_prefix(path, dir);
  return scratch;
}

std::string origin_text(std::string_view path, std::optional<uint32_t> cell) {
  // The same display as path_display, from the text alone.
  std::string out = path_text_display(path);
  if (cell) out += fmt::format("#{}", *cell);
  return out;
}

} // namespace torvane::error_internal
