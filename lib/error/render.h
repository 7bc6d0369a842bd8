// Text rendering of diagnostics: one concise line per error (min-text) or a full block with
// the headline, an annotated excerpt of the source and the detail lines (full-text). An
// `ErrorRenderer` writes to one writer; the text writers make one per stream, and one per
// chunk when long lists are rendered in parallel (the bytes do not depend on the thread
// count).
//
//   min-text:   " WARN src/a.py:3:5-9: Bad thing [bad-return]"
//   full-text:  "ERROR Bad thing [bad-return]", the excerpt, then the details.

#pragma once

#include "lib/error/collector.h"
#include "lib/error/output_support.h"
#include "lib/error/snippet.h"

#include <filesystem>
#include <span>

namespace torvane::error {

// The headline of one error as the renderer takes it.
struct ErrorHeader {
  std::string_view message;
  ErrorKind kind;
  Severity severity;
  bool baselined;
};

// "ERROR", " WARN", " INFO", " HINT"; empty for ignore.
std::string_view severity_label(Severity severity);

class ErrorRenderer {
public:
  ErrorRenderer(Writer &out, bool color);

  Writer &writer() { return *out_; }
  bool color() const { return color_; }

  // Nothing for severity ignore; otherwise the concise line or the full block.
  Status write(const CollectedDiagnostic &d, const std::filesystem::path &relative_to, bool full);
  Status write(const Error &e, const std::filesystem::path &relative_to, bool full) {
    return write(CollectedDiagnostic{&e, e.severity(), e.baseline_status()}, relative_to, full);
  }
  // `origin` is the origin's text (`Origin::to_string`).
  Status write_concise(const ErrorHeader &header, std::string_view origin,
                       const DisplayRange &range);
  Status write_header(const ErrorHeader &header);
  Status write_snippet(const SnippetGroup &group);

  // Every record in order; more than 256 are rendered in chunks on the work pool.
  Status write_all(std::span<const CollectedDiagnostic> records,
                   const std::filesystem::path &relative_to, bool verbose);

private:
  Writer *out_;
  SnippetRenderer snippets_;
  bool color_;
};

// The excerpts of an error: the primary one (its window of at most eleven lines, widened by
// near annotations), then one per far annotation. Their texts borrow the module's text, except
// where a line is longer than 4,096 bytes: such a line is drawn as the bytes around what is
// marked on it, "..." standing for the rest, in a text of the excerpt's own.
SnippetGroup render_snippets(const Error &e, Severity severity, const std::string &path_text);

// Records of either kind as the writers take them.
std::vector<CollectedDiagnostic> as_records(std::span<const Error> errors);

Status write_error_text_to_console(const std::filesystem::path &relative_to,
                                   std::span<const CollectedDiagnostic> records, bool verbose);
Status write_error_text_to_file(const std::filesystem::path &path,
                                const std::filesystem::path &relative_to,
                                std::span<const CollectedDiagnostic> records, bool verbose);
// Full text on standard error, paths as the records hold them.
Status write_errors_to_stderr(std::span<const Error> errors);

} // namespace torvane::error
