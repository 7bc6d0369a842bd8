// Drawing of annotated source excerpts; the layout is described in snippet.h.

#include "lib/error/snippet.h"

#include <utf8proc.h>

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace torvane {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kGutterStyle = "\x1b[1m\x1b[34m";
constexpr std::string_view kContextStyle = "\x1b[1m\x1b[34m";

std::string_view level_style(SnippetLevel level) {
  switch (level) {
  case SnippetLevel::Error:
    return "\x1b[1m\x1b[31m";
  case SnippetLevel::Warning:
    return "\x1b[1m\x1b[33m";
  case SnippetLevel::Info:
    return "\x1b[1m\x1b[32m";
  case SnippetLevel::Note:
    return "\x1b[1m\x1b[36m";
  }
  return "";
}

// Decodes one UTF-8 character at `i`; invalid bytes come back one at a time as U+FFFD.
int32_t decode(std::string_view text, size_t &i) {
  utf8proc_int32_t cp = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t *>(text.data() + i),
                            static_cast<utf8proc_ssize_t>(text.size() - i), &cp);
  if (n <= 0) {
    i += 1;
    return 0xFFFD;
  }
  i += static_cast<size_t>(n);
  return cp;
}

uint32_t char_width(int32_t cp) {
  if (cp == '\t') return 4;
  if (cp < 0x20 || cp == 0x7F) return 0;
  int w = utf8proc_charwidth(cp);
  if (w < 0) return 0;
  return static_cast<uint32_t>(w);
}

struct Line {
  uint32_t start;   // byte offset of the line in the source
  uint32_t content; // byte offset of the end of its content (before the break)
};

std::vector<Line> split_lines(std::string_view source) {
  std::vector<Line> lines;
  uint32_t start = 0;
  uint32_t i = 0;
  auto n = static_cast<uint32_t>(source.size());
  while (i < n) {
    char c = source[i];
    if (c == '\n' || c == '\r') {
      lines.push_back(Line{start, i});
      if (c == '\r' && i + 1 < n && source[i + 1] == '\n') ++i;
      ++i;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < n || lines.empty()) lines.push_back(Line{start, n});
  return lines;
}

// The line holding `offset`: the last line starting at or before it. An offset in a line
// break belongs to the line the break ends.
size_t line_of(const std::vector<Line> &lines, uint32_t offset) {
  auto it = std::upper_bound(lines.begin(), lines.end(), offset,
                             [](uint32_t off, const Line &l) { return off < l.start; });
  if (it == lines.begin()) return 0;
  return static_cast<size_t>(it - lines.begin()) - 1;
}

uint32_t digits(uint32_t n) {
  uint32_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// 1-based character column of `offset` within its line.
uint32_t char_column(std::string_view source, const Line &line, uint32_t offset) {
  uint32_t col = 1;
  size_t i = line.start;
  size_t stop = std::min<size_t>(offset, line.content);
  while (i < stop) {
    decode(source, i);
    ++col;
  }
  return col;
}

struct Marker {
  uint32_t from;  // display column, 0-based
  uint32_t len;   // number of marker characters, at least 1
  size_t ann;     // annotation index
  bool last_line; // the label goes after this marker
};

class Drawer {
public:
  Drawer(bool styled, SnippetLevel level) : styled_(styled), level_(level) {}

  void styled(std::string &out, std::string_view style, std::string_view text) const {
    if (styled_ && !text.empty()) {
      out += style;
      out += text;
      out += kReset;
    } else {
      out += text;
    }
  }

  // The number (digits, or nothing) right-aligned in `width` columns, then " |". Written for
  // every line drawn: no text is formatted for it.
  void gutter(std::string &out, std::string_view number, uint32_t width) const {
    if (styled_) out += kGutterStyle;
    out.append(width > number.size() ? width - number.size() : 0, ' ');
    out += number;
    out += " |";
    if (styled_) out += kReset;
  }

  void snippet(std::string &out, const Snippet &snippet, bool first) const;

private:
  bool styled_;
  SnippetLevel level_;
};

void Drawer::snippet(std::string &out, const Snippet &snip, bool first) const {
  std::string_view src = snip.source;
  auto lines = split_lines(src);
  uint32_t last_number = snip.line_start + static_cast<uint32_t>(lines.size()) - 1;
  uint32_t width = digits(last_number);

  // Clamp annotations to the source.
  auto n = static_cast<uint32_t>(src.size());
  std::vector<SnippetAnnotation> anns = snip.annotations;
  for (auto &a : anns) {
    a.start = std::min(a.start, n);
    a.end = std::min(std::max(a.end, a.start), n);
  }

  if (!snip.origin.empty()) {
    const SnippetAnnotation *anchor = nullptr;
    for (const auto &a : anns) {
      if (a.kind == AnnotationKind::Main) {
        anchor = &a;
        break;
      }
    }
    if (!anchor && !anns.empty()) anchor = &anns.front();
    uint32_t line_no = snip.line_start;
    uint32_t col = 1;
    if (anchor) {
      size_t li = line_of(lines, anchor->start);
      line_no = snip.line_start + static_cast<uint32_t>(li);
      col =
          snip.origin_column != 0 ? snip.origin_column : char_column(src, lines[li], anchor->start);
    }
    if (!out.empty()) out += '\n';
    out += std::string(width, ' ');
    styled(out, kGutterStyle, first ? "-->" : ":::");
    out += fmt::format(" {}:{}:{}", snip.origin, line_no, col);
  }
  if (!out.empty()) out += '\n';
  gutter(out, "", width);

  // Per line, the markers drawn under it.
  for (size_t li = 0; li < lines.size(); ++li) {
    const Line &line = lines[li];
    std::string_view content = src.substr(line.start, line.content - line.start);
    out += '\n';
    char number[24];
    const auto written = std::to_chars(number, number + sizeof(number), snip.line_start + li);
    gutter(out, std::string_view(number, static_cast<size_t>(written.ptr - number)), width);
    if (!content.empty()) {
      out += ' ';
      // Tabs are drawn as four spaces; the runs between them go over whole.
      for (size_t at = 0;;) {
        const size_t tab = content.find('\t', at);
        out.append(content.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) break;
        out += "    ";
        at = tab + 1;
      }
    }

    std::vector<Marker> markers;
    for (size_t ai = 0; ai < anns.size(); ++ai) {
      const auto &a = anns[ai];
      size_t sl = line_of(lines, a.start);
      size_t el = line_of(lines, a.end);
      // A range ending at the very start of a later line ends with the line before.
      if (el > sl && a.end == lines[el].start) --el;
      if (li < sl || li > el) continue;
      uint32_t from_off = li == sl ? a.start : line.start;
      if (li != sl) {
        // Continuation lines are marked from their first non-blank character.
        while (from_off < line.content && (src[from_off] == ' ' || src[from_off] == '\t'))
          ++from_off;
      }
      uint32_t to_off = li == el ? std::min(a.end, line.content) : line.content;
      from_off = std::min(from_off, line.content);
      uint32_t from = display_width(src.substr(line.start, from_off - line.start));
      uint32_t to =
          to_off > from_off ? display_width(src.substr(line.start, to_off - line.start)) : from;
      if (to <= from) {
        // Middle lines with nothing to mark are left alone.
        if (li != sl && li != el) continue;
        to = from + 1;
      }
      markers.push_back(Marker{from, to - from, ai, li == el});
    }
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker &a, const Marker &b) { return a.from < b.from; });
    for (const Marker &m : markers) {
      const auto &a = anns[m.ann];
      bool main = a.kind == AnnotationKind::Main;
      std::string_view style = main ? level_style(level_) : kContextStyle;
      out += '\n';
      gutter(out, "", width);
      out += ' ';
      out += std::string(m.from, ' ');
      std::string marks(m.len, main ? '^' : '-');
      if (m.last_line && !a.label.empty()) {
        // A label of several lines continues under its first line.
        size_t pos = 0;
        bool first_label_line = true;
        while (pos <= a.label.size()) {
          size_t nl = a.label.find('\n', pos);
          std::string_view part = std::string_view(a.label).substr(
              pos, nl == std::string::npos ? std::string::npos : nl - pos);
          if (first_label_line) {
            styled(out, style, marks + " " + std::string(part));
            first_label_line = false;
          } else {
            out += '\n';
            gutter(out, "", width);
            out += ' ';
            out += std::string(m.from + m.len + 1, ' ');
            styled(out, style, part);
          }
          if (nl == std::string::npos) break;
          pos = nl + 1;
        }
      } else {
        styled(out, style, marks);
      }
    }
  }
}

} // namespace

uint32_t display_width(std::string_view text) {
  uint32_t w = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // Printable ASCII, nearly every character of a source line, is one column wide.
    if (c >= 0x20 && c < 0x7F) {
      ++w;
      ++i;
      continue;
    }
    if (c < 0x80) {
      w += char_width(c);
      ++i;
      continue;
    }
    w += char_width(decode(text, i));
  }
  return w;
}

std::string SnippetRenderer::render(const SnippetGroup &group) const {
  std::string out;
  Drawer drawer(styled_, group.level);
  bool first = true;
  for (const Snippet &s : group.snippets) {
    drawer.snippet(out, s, first);
    first = false;
  }
  return out;
}

} // namespace torvane
