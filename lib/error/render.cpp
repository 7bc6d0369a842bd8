#include "lib/error/render.h"

#include "lib/error/internal/ordered_output.h"
#include "lib/error/internal/text.h"

#include <fmt/format.h>

namespace torvane::error {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBlue = "\x1b[34m";
constexpr std::string_view kDim = "\x1b[2m";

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

std::string paint(bool color, std::string_view style, std::string_view text) {
  if (!color) return std::string(text);
  return fmt::format("{}{}{}", style, text, kReset);
}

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
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

uint32_t line_distance(LineNumber a, LineNumber b) {
  return a.get() > b.get() ? a.get() - b.get() : b.get() - a.get();
}

Snippet make_snippet(const Error &e, LineNumber first, LineNumber last,
                     const std::optional<py::TextRange> &primary, Severity severity,
                     std::span<const SecondaryAnnotation> annotations,
                     const std::string &path_text) {
  const Module &m = e.module();
  const LinedBuffer &buf = m.lined_buffer();
  std::string_view text = buf.content_in_line_range(first, last);
  TextSize base = buf.line_start(first);
  auto len = static_cast<uint32_t>(text.size());
  auto local = [&](TextSize off) { return std::min(off > base ? off - base : 0u, len); };
  Snippet s;
  s.source = text;
  s.line_start = buf.display_pos(base, m.notebook()).shown_line().get();
  s.origin = path_text;
  if (primary) {
    AnnotationKind kind = severity == Severity::Error || severity == Severity::Warn
                              ? AnnotationKind::Main
                              : AnnotationKind::Context;
    s.annotations.push_back(
        SnippetAnnotation{local(primary->start), local(primary->end), "", kind});
  }
  for (const SecondaryAnnotation &a : annotations) {
    if (a.range.start > base + len) continue;
    s.annotations.push_back(SnippetAnnotation{local(a.range.start), local(a.range.end), a.label,
                                              AnnotationKind::Context});
  }
  return s;
}

} // namespace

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
  if (e.msg_details()) TORVANE_RETURN_IF_ERROR(out_->write(*e.msg_details() + "\n"));
  return Ok{};
}

Status ErrorRenderer::write_all(std::span<const CollectedDiagnostic> records,
                                const std::filesystem::path &relative_to, bool verbose) {
  if (records.size() <= 256) {
    for (const CollectedDiagnostic &d : records)
      TORVANE_RETURN_IF_ERROR(write(d, relative_to, verbose));
    return Ok{};
  }
  // Pieces written as they are done: what waits at once is at most two pieces per output
  // thread (half a megabyte of concise lines on eight threads, a few of full text), where the
  // whole text of a long list would come on top of the run's peak. A piece is some 80 us of
  // concise lines: pieces of 32 records spent more on handing them over than on rendering
  // them, and eight threads wrote SymPy's 84,000 lines slower than one.
  constexpr size_t kPiece = 256;
  const size_t pieces = (records.size() + kPiece - 1) / kPiece;
  return error_internal::write_in_order(
      pieces, 2 * output_pool_threads(),
      [&](size_t p) {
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
  StreamLock lock(stdout);
  BufferedWriter out(stdout);
  ErrorRenderer r(out, color);
  TORVANE_RETURN_IF_ERROR(r.write_all(records, relative_to, verbose));
  return out.flush();
}

Status write_error_text_to_file(const std::filesystem::path &path,
                                const std::filesystem::path &relative_to,
                                std::span<const CollectedDiagnostic> records, bool verbose) {
  return write_output_file(path, [&](ReplacementWriter &file) -> Status {
    BufferedWriter out(file);
    ErrorRenderer r(out, false);
    TORVANE_RETURN_IF_ERROR(r.write_all(records, relative_to, verbose));
    return out.flush();
  });
}

Status write_errors_to_stderr(std::span<const Error> errors) {
  auto records = as_records(errors);
  bool color = should_colorize(stderr);
  StreamLock lock(stderr);
  BufferedWriter out(stderr);
  ErrorRenderer r(out, color);
  TORVANE_RETURN_IF_ERROR(r.write_all(records, "", true));
  return out.flush();
}

} // namespace torvane::error
