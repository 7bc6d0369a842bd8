/*
 * Splits two printed signatures into parameters and return type, finds where each pair differs,
 * and draws both signatures with markers under the differences. Offsets pass through three frames:
 * within a part, within its signature, and within the two-line excerpt given to the snippet
 * renderer. The renderer's output is then cut into lines again and its gutter removed.
 */
#include "lib/error/signature_diff.h"

#include "lib/error/snippet.h"

#include <algorithm>

namespace torvane {

namespace {

// Byte offsets at which the characters of `text` start, plus the text's end.
std::vector<size_t> char_starts(std::string_view text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. For "é" followed by "a" the
    // result is {0, 2, 3}; the final entry lets callers read starts[i + 1] for the last character
    // too.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

std::string_view trim(std::string_view s) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Also true for an empty text.
bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// For "def f(x) -> int: ..." the parameters are [6, 7) and the return type is [12, 15).
std::optional<SignatureParts> signature_parts(std::string_view sig) {
  size_t open = sig.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  // Counting nesting keeps a parenthesis inside a parameter's type from ending the list early.
  int depth = 0;
  size_t close = std::string_view::npos;
  for (size_t i = open; i < sig.size(); ++i) {
    if (sig[i] == '(') {
      ++depth;
    } else if (sig[i] == ')') {
      --depth;
      if (depth == 0) {
        close = i;
        break;
      }
    }
  }
  if (close == std::string_view::npos) return std::nullopt;
  // Searching from the closing parenthesis skips arrows that belong to callable types among the
  // parameters.
  size_t arrow = sig.find(" -> ", close);
  if (arrow == std::string_view::npos) return std::nullopt;
  size_t ret_start = arrow + 4;
  std::string_view rest = sig.substr(ret_start);
  size_t ret_end = sig.size();
  // With no colon after the arrow, the return type runs to the end of the text.
  size_t ellipsis = rest.rfind(": ...");
  if (ellipsis != std::string_view::npos) {
    ret_end = ret_start + ellipsis;
  } else if (size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    ret_end = ret_start + colon;
  }
  return SignatureParts{ByteRange{open + 1, close}, ByteRange{ret_start, ret_end}};
}

std::optional<std::pair<ByteRange, ByteRange>> diff_ranges(std::string_view left,
                                                           std::string_view right) {
  if (left == right) return std::nullopt;
  auto ls = char_starts(left);
  auto rs = char_starts(right);
  size_t lchars = ls.size() - 1;
  size_t rchars = rs.size() - 1;
  // Comparing whole characters keeps a range from starting or ending inside a multi-byte sequence.
  auto lchar = [&](size_t i) { return left.substr(ls[i], ls[i + 1] - ls[i]); };
  auto rchar = [&](size_t i) { return right.substr(rs[i], rs[i + 1] - rs[i]); };
  size_t shorter = std::min(lchars, rchars);
  size_t p = 0;
  while (p < shorter && lchar(p) == rchar(p)) ++p;
  // The bound on p + s stops the suffix from reusing characters the prefix has taken. For "aa" and
  // "aaa" the prefix takes two, so the suffix stays 0 and the right range is [2, 3).
  size_t s = 0;
  while (p + s < shorter && lchar(lchars - 1 - s) == rchar(rchars - 1 - s)) ++s;
  auto make = [&](const std::vector<size_t> &starts, size_t chars) {
    size_t from = p;
    size_t to = chars - s;
    // For "ac" and "abc" the left range is empty at 1 and becomes [1, 2), so the marker lands on
    // "c". At the end of the text there is nothing to widen to and it stays empty.
    if (from == to && from < chars) to = from + 1;
    return ByteRange{starts[from], starts[to]};
  };
  return std::make_pair(make(ls, lchars), make(rs, rchars));
}

std::optional<std::vector<std::string>> render_signature_diff(std::string_view expected,
                                                              std::string_view found) {
  auto ep = signature_parts(expected);
  auto fp = signature_parts(found);
  if (!ep || !fp) return std::nullopt;
  // Both labels are ten bytes long, so the signatures start in the same column and can be compared
  // by eye.
  constexpr std::string_view kExpected = "expected: ";
  constexpr std::string_view kFound = "found:    ";
  std::string line1 = std::string(kExpected) + std::string(expected);
  std::string line2 = std::string(kFound) + std::string(found);
  std::string excerpt = line1 + "\n" + line2;
  // Where the found signature begins in the excerpt, the 1 being the line break. With an expected
  // signature of 20 bytes this is 30 + 1 + 10 = 41.
  size_t second = line1.size() + 1 + kFound.size();

  std::vector<SnippetAnnotation> anns;
  auto add = [&](ByteRange e, ByteRange f, std::string_view label) {
    auto sub = [](std::string_view text, ByteRange r) {
      return text.substr(r.start, r.end - r.start);
    };
    auto d = diff_ranges(sub(expected, e), sub(found, f));
    if (!d) return;
    auto [l, r] = *d;
    anns.push_back(SnippetAnnotation{static_cast<uint32_t>(kExpected.size() + e.start + l.start),
                                     static_cast<uint32_t>(kExpected.size() + e.start + l.end),
                                     std::string(label), AnnotationKind::Main});
    anns.push_back(SnippetAnnotation{static_cast<uint32_t>(second + f.start + r.start),
                                     static_cast<uint32_t>(second + f.start + r.end),
                                     std::string(label), AnnotationKind::Main});
  };
  add(ep->params, fp->params, "parameters");
  add(ep->return_type, fp->return_type, "return type");
  // Reached also when the signatures differ only outside the two parts, for instance in the
  // function name.
  if (anns.empty()) return std::nullopt;

  SnippetGroup group;
  group.level = SnippetLevel::Error;
  // The empty origin keeps the renderer from drawing a location line.
  group.snippets.push_back(Snippet{excerpt, 1, "", std::move(anns)});
  std::string drawing = SnippetRenderer::plain().render(group);

  std::vector<std::string> lines{"Signature mismatch:"};
  size_t pos = 0;
  while (pos <= drawing.size()) {
    size_t nl = drawing.find('\n', pos);
    std::string_view line = std::string_view(drawing).substr(
        pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first bar is the gutter's, as the gutter is drawn ahead of the text; a bar in a type
    // such as "int | None" comes later. The test on what precedes it, blank or a line number,
    // tells a gutter from a bar in other text.
    size_t bar = line.find('|');
    if (bar != std::string_view::npos &&
        (trim(line.substr(0, bar)).empty() || all_digits(trim(line.substr(0, bar))))) {
      std::string_view rest = line.substr(bar);
      while (!rest.empty() && rest.front() == '|') rest.remove_prefix(1);
      // Only one space goes. The remaining indentation holds the markers under the characters they
      // belong to.
      if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      // Drops rows that held nothing but the gutter, such as the one drawn above the excerpt.
      if (!rest.empty()) lines.emplace_back(rest);
    } else if (!trim(line).empty()) {
      lines.emplace_back(line);
    }
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return lines;
}

} // namespace torvane
