/*
 * Turns diagnostics into text: collected errors become records, each record goes through an
 * ErrorRenderer, and the result is written to a console stream or a file. The full form writes a
 * headline, then a drawn excerpt, then the details, while the concise form folds everything into
 * one line. An excerpt starts as a line window around the error, is widened by close annotations,
 * and borrows the module's text unless an overlong line forces a cut copy. Offsets into the module
 * must then be translated into that copy, so cutting, translating and handing over the text happen
 * in a fixed order. Long lists are split into pieces rendered separately and written in list
 * order.
 */
#include "lib/error/render.h"

#include "lib/error/internal/ordered_output.h"
#include "lib/error/internal/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torvane::error {

namespace {

// Terminal escape sequences; the reset ends every active style, not just the latest one, so
// painted pieces are placed side by side and not nested.
constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kDim = "\x1b[2m";

// The escape that opens the style of a severity label. Ignore gets the concealed style, though
// ErrorRenderer::write returns before such a record is painted.
std::string_view severity_style(Severity s) {
  switch (s) {
  case Severity::Error:
    return "\x1b[31m";
  case Severity::Warn:
    return "\x1b[33m";
  case Severity::Info:
    return "\x1b[32m";
  case Severity::Hint:
    return "\x1b[36m";
  case Severity::Ignore:
    return "\x1b[8m";
  }
  return "";
}

// Without color the text comes back unchanged; with color it is wrapped in the style and a reset,
// so the style can't run on into what follows.
std::string paint(bool color, std::string_view style, std::string_view text) {
  if (!color) return std::string(text);
  return fmt::format("{}{}{}", style, text, kReset);
}

// Hint and Ignore share the note level, since the drawing gets no weaker one here. The return
// after the switch covers a value outside the enumerators.
SnippetLevel level_of(Severity s) {
  switch (s) {
  case Severity::Error:
    return SnippetLevel::Error;
  case Severity::Warn:
    return SnippetLevel::Warning;
  case Severity::Info:
    return SnippetLevel::Info;
  case Severity::Hint:
  case Severity::Ignore:
    return SnippetLevel::Note;
  }
  return SnippetLevel::Note;
}

// Folds a headline of several lines into one, because the concise form promises one line per
// error. Each line is trimmed and each break becomes one space, so "a\n  b" gives "a b"; an empty
// line between two others still adds its own space, so "a\n\nb" gives "a  b" with two.
std::string concise_message(std::string_view header) {
  if (header.find('\n') == std::string_view::npos) return std::string(error_internal::trim(header));
  std::string out;
  size_t pos = 0;
  bool first = true;
  while (true) {
    size_t nl = header.find('\n', pos);
    std::string_view line = header.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) out += ' ';
    out += error_internal::trim(line);
    first = false;
    // The last line has no break after it, so the test comes after the line is appended; leaving
    // earlier would drop it.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

// Subtracts the smaller from the larger, as the unsigned difference would otherwise wrap round to
// a huge distance.
uint32_t line_distance(LineNumber a, LineNumber b) {
  return a.get() > b.get() ? a.get() - b.get() : b.get() - a.get();
}

// Lines longer than this many bytes are drawn around what is marked on them: generated or
// minified code can hold a megabyte on one line, and each error on it would draw it all.
constexpr TextSize kWholeLine = 4096;
// The bytes kept on each side of a position marked on a line that is cut.
constexpr TextSize kAround = 64;
// What stands for the bytes a cut line leaves out.
constexpr std::string_view kElided = "...";

// A line cut down to pieces of itself: each kept piece of the module's text, `[from, to)`,
// and where it starts in the cut text.
struct KeptPiece {
  TextSize from;
  TextSize to;
  uint32_t at;
};

// The excerpt of lines `first` to `last` with every line longer than `kWholeLine` cut down to
// the bytes around the positions (`marks`, offsets into the module) marked on it, and the
// pieces it kept. Only the lines' starts and the kept bytes are read, so an error on a
// megabyte line costs as one on a short line.
class CutExcerpt {
public:
  CutExcerpt(const LinedBuffer &buf, LineNumber first, LineNumber last,
             std::span<const std::pair<TextSize, TextSize>> marks);

  // Empties the text, and local() reads its size for an offset past the last piece, so every
  // offset must be translated before this is called.
  std::string take_text() { return std::move(text_); }
  // The offset into the cut text of a module offset: a left-out byte stands at the elision
  // that replaces it.
  uint32_t local(TextSize offset) const;

private:
  // The piece records the text's size before the append, which is where its first byte will land.
  // Pieces must be added in ascending module order, as local() searches them by binary search.
  void keep(TextSize from, TextSize to) {
    pieces_.push_back(KeptPiece{from, to, static_cast<uint32_t>(text_.size())});
    text_.append(buf_.contents(), from, to - from);
  }
  void cut_line(TextSize start, TextSize end, std::span<const std::pair<TextSize, TextSize>> marks);

  const LinedBuffer &buf_;
  std::string text_;
  std::vector<KeptPiece> pieces_;
};

CutExcerpt::CutExcerpt(const LinedBuffer &buf, LineNumber first, LineNumber last,
                       std::span<const std::pair<TextSize, TextSize>> marks)
    : buf_(buf) {
  const std::string &text = buf.contents();
  for (uint32_t line = first.get(); line <= last.get() && line <= buf.line_count(); ++line) {
    const TextSize start = buf.line_start(LineNumber(line));
    const TextSize end = buf.line_index().line_content_end(text, line);
    const TextSize next = buf.line_start(LineNumber(line + 1));
    if (end - start > kWholeLine) {
      // The cut covers the line's content only. Its break is then kept as a piece of its own, so
      // the next line still starts on a new line and the excerpt keeps its line count.
      cut_line(start, end, marks);
      keep(end, next);
    } else {
      keep(start, next);
    }
  }
}

void CutExcerpt::cut_line(TextSize start, TextSize end,
                          std::span<const std::pair<TextSize, TextSize>> marks) {
  const std::string &text = buf_.contents();
  // True for the second and later bytes of a UTF-8 character (binary 10xxxxxx). Both edges of a
  // kept span move off such bytes, so that no character is split.
  auto continuation = [&](TextSize at) {
    return at < end && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // The positions to show: the ends of the marks on the line, the line's start and end for a
  // mark that runs on past them; the start alone when nothing is marked.
  std::vector<TextSize> points;
  for (const auto &[from, to] : marks) {
    // Marks are given for the whole excerpt, so those that don't touch this line are skipped.
    if (to < start || from > end) continue;
    points.push_back(std::max(from, start));
    points.push_back(std::min(to, end));
  }
  if (points.empty()) points.push_back(start);
  // Marks come in no set order, yet the merging below compares a span with the previous one only,
  // and the pieces must ascend.
  std::sort(points.begin(), points.end());
  std::vector<std::pair<TextSize, TextSize>> spans;
  for (TextSize p : points) {
    // Taking the smaller of the two distances keeps the span inside the line without computing a
    // position before its start. With a line at 0 to 10000 and a mark 5000 to 5010, the spans 4936
    // to 5064 and 4946 to 5074 merge into 4936 to 5074.
    TextSize lo = p - std::min(p - start, kAround);
    TextSize hi = p + std::min(end - p, kAround);
    while (lo > start && continuation(lo)) --lo;
    while (continuation(hi)) ++hi;
    // Spans that overlap, or leave a gap of at most three bytes, are joined: an elision there
    // would be no shorter than the bytes it replaces.
    if (!spans.empty() && lo <= spans.back().second + kElided.size()) {
      spans.back().second = std::max(spans.back().second, hi);
    } else {
      spans.emplace_back(lo, hi);
    }
  }
  for (size_t i = 0; i < spans.size(); ++i) {
    // An elision comes before each span except one that starts the line. local() relies on this
    // when it steps back from a piece to the elision in front of it.
    if (i > 0 || spans[i].first > start) text_ += kElided;
    keep(spans[i].first, spans[i].second);
  }
  if (spans.back().second < end) text_ += kElided;
}

// Finds the last piece starting at or before the offset. If the line at 0 to 10000 keeps 4936 to
// 5074 behind a leading elision, that piece sits at 3 and offset 5000 gives 3 + 64 = 67.
uint32_t CutExcerpt::local(TextSize offset) const {
  auto after = std::upper_bound(pieces_.begin(), pieces_.end(), offset,
                                [](TextSize off, const KeptPiece &p) { return off < p.from; });
  if (after == pieces_.begin()) return 0;
  const KeptPiece &piece = *(after - 1);
  // The end is included because a mark's exclusive end may equal the piece's end. When the next
  // piece starts at that same offset, the search has already picked that one.
  if (offset <= piece.to) return piece.at + (offset - piece.from);
  if (after == pieces_.end()) return static_cast<uint32_t>(text_.size());
  return after->at - static_cast<uint32_t>(kElided.size());
}

// The 1-based character column of `offset` within its line of the excerpt `first` to `last`,
// as the drawing of the whole lines would count it.
uint32_t excerpt_column(const LinedBuffer &buf, LineNumber first, LineNumber last,
                        TextSize offset) {
  const std::string &text = buf.contents();
  // An offset at the very end of the excerpt may count as the start of the line after it. The
  // clamp brings it back to the last line, and the column then stands just past that line's
  // content.
  uint32_t line = std::clamp(buf.line_index().line_of(offset), first.get(), last.get());
  const TextSize start = buf.line_start(LineNumber(line));
  const TextSize stop =
      std::max(start, std::min(offset, buf.line_index().line_content_end(text, line)));
  // In ASCII text bytes and characters agree, so a subtraction avoids walking what may be a very
  // long line. Otherwise only bytes that begin a character count.
  if (buf.line_index().is_ascii()) return stop - start + 1;
  uint32_t column = 1;
  for (TextSize at = start; at < stop; ++at) {
    column += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
  }
  return column;
}

// Whether a line of the excerpt is longer than the drawing shows whole.
bool has_long_line(const LinedBuffer &buf, LineNumber first, LineNumber last) {
  for (uint32_t line = first.get(); line <= last.get() && line <= buf.line_count(); ++line) {
    const TextSize start = buf.line_start(LineNumber(line));
    // Uses the same strict comparison and line bounds as CutExcerpt, so a line of exactly 4096
    // bytes is drawn whole.
    if (buf.line_index().line_content_end(buf.contents(), line) - start > kWholeLine) return true;
  }
  return false;
}

// Builds one excerpt, from either the primary range, the annotations, or both. Marks and labels
// are parallel lists, so whatever adds to one must add to the other.
Snippet make_snippet(const Error &e, LineNumber first, LineNumber last,
                     const std::optional<py::TextRange> &primary, Severity severity,
                     std::span<const SecondaryAnnotation> annotations,
                     const std::string &path_text) {
  const Module &m = e.module();
  const LinedBuffer &buf = m.lined_buffer();
  std::string_view text = buf.content_in_line_range(first, last);
  TextSize base = buf.line_start(first);
  auto len = static_cast<uint32_t>(text.size());
  // The marked ranges in the module, each clamped to the excerpt.
  auto clamp = [&](TextSize off) { return std::clamp(off, base, base + len); };
  std::vector<std::pair<TextSize, TextSize>> marks;
  std::vector<std::pair<std::string, AnnotationKind>> labels;
  if (primary) {
    // Only errors and warnings get the main marking; milder severities are marked like context.
    AnnotationKind kind = severity == Severity::Error || severity == Severity::Warn
                              ? AnnotationKind::Main
                              : AnnotationKind::Context;
    marks.emplace_back(clamp(primary->start), clamp(primary->end));
    labels.emplace_back("", kind);
  }
  for (const SecondaryAnnotation &a : annotations) {
    // An annotation that starts past the excerpt is dropped, since clamping would leave an empty
    // mark at its end. One that starts earlier is clamped and keeps its visible part.
    if (a.range.start > base + len) continue;
    marks.emplace_back(clamp(a.range.start), clamp(a.range.end));
    labels.emplace_back(a.label, AnnotationKind::Context);
  }
  Snippet s;
  // Asks for the shown line because a notebook's numbering can differ from the buffer's.
  s.line_start = buf.display_pos(base, m.notebook()).shown_line().get();
  s.origin = path_text;
  // The usual path copies no source text: the excerpt views the module's buffer, and offsets
  // become relative to its first byte.
  if (!has_long_line(buf, first, last)) {
    s.source = text;
    for (size_t i = 0; i < marks.size(); ++i) {
      s.annotations.push_back(SnippetAnnotation{marks[i].first - base, marks[i].second - base,
                                                std::move(labels[i].first), labels[i].second});
    }
    return s;
  }
  CutExcerpt cut(buf, first, last, marks);
  for (size_t i = 0; i < marks.size(); ++i) {
    s.annotations.push_back(SnippetAnnotation{cut.local(marks[i].first), cut.local(marks[i].second),
                                              std::move(labels[i].first), labels[i].second});
  }
  // Columns counted in the cut text would be too small, so the real one is passed along. The first
  // mark is the primary range when there is one.
  if (!marks.empty()) s.origin_column = excerpt_column(buf, first, last, marks.front().first);
  // The text moves out only after all offsets are translated. Shared ownership gives it a fixed
  // address, so the view in source stays valid when the snippet is copied or moved.
  s.owned = std::make_shared<const std::string>(cut.take_text());
  s.source = *s.owned;
  return s;
}

} // namespace

// The four-letter names carry a leading space to match the width of "ERROR", which lines up what
// follows in a list.
std::string_view severity_label(Severity s) {
  switch (s) {
  case Severity::Error:
    return "ERROR";
  case Severity::Warn:
    return " WARN";
  case Severity::Info:
    return " INFO";
  case Severity::Hint:
    return " HINT";
  case Severity::Ignore:
    return "";
  }
  return "";
}

// The records point at the caller's errors, which must stay alive and in place for as long as the
// records are used.
std::vector<CollectedDiagnostic> as_records(std::span<const Error> errors) {
  std::vector<CollectedDiagnostic> out;
  out.reserve(errors.size());
  for (const Error &e : errors) out.push_back({&e, e.severity(), e.baseline_status()});
  return out;
}

SnippetGroup render_snippets(const Error &e, Severity severity, const std::string &path_text) {
  LineNumber s = e.start_line();
  LineNumber end = e.end_line();
  LineNumber first = s;
  LineNumber last = std::min(end, LineNumber(s.get() + 10));
  const Module &m = e.module();
  std::vector<SecondaryAnnotation> near;
  std::vector<std::pair<const SecondaryAnnotation *, std::pair<LineNumber, LineNumber>>> far;
  for (const SecondaryAnnotation &a : e.secondary_annotations()) {
    DisplayRange r = m.display_range(a.range);
    LineNumber as = r.start.line;
    LineNumber ae = r.end.line;
    if (line_distance(as, end) > 10 || line_distance(ae, s) > 10) {
      far.push_back({&a, {as, ae}});
    } else {
      near.push_back(a);
      first = std::min(first, as);
      last = std::max(last, ae);
    }
  }
  SnippetGroup g;
  g.level = level_of(severity);
  g.snippets.push_back(make_snippet(e, first, last, e.range(), severity, near, path_text));
  for (const auto &[a, lines] : far) {
    // A far annotation passes no primary range, so the error itself isn't marked again in this
    // excerpt.
    g.snippets.push_back(make_snippet(e, lines.first, lines.second, std::nullopt, severity,
                                      std::span<const SecondaryAnnotation>(a, 1), path_text));
  }
  return g;
}

ErrorRenderer::ErrorRenderer(Writer &out, bool color)
    : out_(&out), snippets_(color ? SnippetRenderer::styled() : SnippetRenderer::plain()),
      color_(color) {
  snippets_.term_width(140);
}

// Builds the whole line first and hands it over in one write. Both branches must keep the same
// wording and spacing, as color should add escapes only.
Status ErrorRenderer::write_concise(const ErrorHeader &h, std::string_view origin,
                                    const DisplayRange &range) {
  std::string message = concise_message(h.message);
  std::string kind = fmt::format("[{}]", to_name(h.kind));
  std::string line;
  if (!color_) {
    line = fmt::format("{} {}:{}: {} {}{}\n", severity_label(h.severity), origin, range.to_string(),
                       message, kind, h.baselined ? " [baselined]" : "");
  } else {
    line = fmt::format("{} {}:{}: {} {}",
                       paint(true, severity_style(h.severity), severity_label(h.severity)),
                       paint(true, kBlue, origin), paint(true, kDim, range.to_string()), message,
                       paint(true, kDim, kind));
    if (h.baselined) line += " " + paint(true, kDim, "[baselined]");
    line += "\n";
  }
  return out_->write(line);
}

// Unlike the concise form, the message keeps its line breaks here.
Status ErrorRenderer::write_header(const ErrorHeader &h) {
  std::string kind = fmt::format("[{}]", to_name(h.kind));
  std::string line;
  if (!color_) {
    line = fmt::format("{} {} {}{}\n", severity_label(h.severity), h.message, kind,
                       h.baselined ? " [baselined]" : "");
  } else {
    line =
        fmt::format("{} {} {}", paint(true, severity_style(h.severity), severity_label(h.severity)),
                    h.message, paint(true, kDim, kind));
    if (h.baselined) line += " " + paint(true, kDim, "[baselined]");
    line += "\n";
  }
  return out_->write(line);
}

Status ErrorRenderer::write_snippet(const SnippetGroup &group) {
  std::string drawing = snippets_.render(group);
  drawing += '\n';
  return out_->write(drawing);
}

Status ErrorRenderer::write(const CollectedDiagnostic &d, const std::filesystem::path &relative_to,
                            bool full) {
  // The record's severity decides, not the error's own, so an ignored record gives no output and
  // still succeeds.
  if (d.severity == Severity::Ignore) return Ok{};
  const Error &e = d.get();
  ErrorHeader header{e.msg_header(), e.error_kind(), d.severity,
                     d.baseline_status == BaselineStatus::Matched};
  if (!full) {
    return write_concise(header, e.path_string_with_fragment(relative_to), e.display_range());
  }
  std::string path_text = e.path_string_with_fragment(relative_to);
  TORVANE_RETURN_IF_ERROR(write_header(header));
  TORVANE_RETURN_IF_ERROR(write_snippet(render_snippets(e, d.severity, path_text)));
  // Details come last and only when present; a failed write before them returns at once.
  if (e.msg_details()) TORVANE_RETURN_IF_ERROR(out_->write(*e.msg_details() + "\n"));
  return Ok{};
}

Status ErrorRenderer::write_all(std::span<const CollectedDiagnostic> records,
                                const std::filesystem::path &relative_to, bool verbose) {
  // Short lists go straight to the writer and stop at the first failure.
  if (records.size() <= 256) {
    for (const CollectedDiagnostic &d : records)
      TORVANE_RETURN_IF_ERROR(write(d, relative_to, verbose));
    return Ok{};
  }
  // Small pieces, written as they are done: what waits at once is a few dozen kilobytes, where
  // the whole text of a long list would come on top of the run's peak.
  constexpr size_t kPiece = 32;
  // Rounds up so that a partial last piece is counted: 300 records give 10 pieces, the last
  // holding 12.
  const size_t pieces = (records.size() + kPiece - 1) / kPiece;
  return error_internal::write_in_order(
      pieces, 2 * output_pool_threads(),
      [&](size_t p) {
        // Each piece has its own writer and renderer, so pieces rendered at the same time share no
        // output buffer. Only the second callback touches the real writer.
        StringWriter sw;
        ErrorRenderer r(sw, color_);
        for (const CollectedDiagnostic &d :
             records.subspan(p * kPiece, std::min(kPiece, records.size() - p * kPiece)))
          (void)r.write(d, relative_to, verbose);
        return std::move(sw.text());
      },
      [&](std::string_view piece) { return out_->write(piece); });
}

Status write_error_text_to_console(const std::filesystem::path &relative_to,
                                   std::span<const CollectedDiagnostic> records, bool verbose) {
  bool color = should_colorize(stdout);
  // Declared before the buffered writer and so destroyed after it, which holds the stream for the
  // writer's whole life and keeps the list in one block.
  StreamLock lock(stdout);
  BufferedWriter out(stdout);
  ErrorRenderer r(out, color);
  TORVANE_RETURN_IF_ERROR(r.write_all(records, relative_to, verbose));
  // Flushing here, not leaving it to destruction, lets a failure of the final write reach the
  // caller.
  return out.flush();
}

Status write_error_text_to_file(const std::filesystem::path &path,
                                const std::filesystem::path &relative_to,
                                std::span<const CollectedDiagnostic> records, bool verbose) {
  return write_output_file(path, [&](ReplacementWriter &file) -> Status {
    BufferedWriter out(file);
    // Color is always off for a file, whatever the console supports.
    ErrorRenderer r(out, false);
    TORVANE_RETURN_IF_ERROR(r.write_all(records, relative_to, verbose));
    return out.flush();
  });
}

Status write_errors_to_stderr(std::span<const Error> errors) {
  // The records are a local that must outlive the write_all call, which takes only a span of them.
  auto records = as_records(errors);
  bool color = should_colorize(stderr);
  StreamLock lock(stderr);
  BufferedWriter out(stderr);
  ErrorRenderer r(out, color);
  TORVANE_RETURN_IF_ERROR(r.write_all(records, "", true));
  return out.flush();
}

} // namespace torvane::error
