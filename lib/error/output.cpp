/*
 * Routes a list of diagnostics to the renderer of one output format and wraps that choice for two
 * destinations, standard output and a file. Both wrappers put a BufferedWriter before the
 * destination, call write_errors on it and then flush it themselves, because the writer's
 * destructor drops what is still buffered. The first failing step ends the call and is its result.
 * The console path asks should_colorize once per call; files are written without colour.
 */
#include "lib/error/output.h"

#include "lib/error/ci_formats.h"
#include "lib/error/legacy.h"
#include "lib/error/render.h"
#include "util/path.h"

#include <array>
#include <fmt/format.h>

namespace torvane::error {

Status write_errors(OutputFormat format, Writer &out, bool color, std::string_view version,
                    const std::filesystem::path &relative_to,
                    std::span<const CollectedDiagnostic> records) {
  switch (format) {
  case OutputFormat::OmitErrors:
    return Ok{};
  case OutputFormat::MinText:
  case OutputFormat::FullText: {
    ErrorRenderer r(out, color);
    return r.write_all(records, relative_to, format == OutputFormat::FullText);
  }
  case OutputFormat::FullTextWithGithub: {
    ErrorRenderer r(out, color);
    TORVANE_RETURN_IF_ERROR(r.write_all(records, relative_to, true));
    // The text is out in full before the first command line, for a reader of the stream.
    TORVANE_RETURN_IF_ERROR(out.flush());
    return write_error_github(out, records);
  }
  case OutputFormat::Json:
    return LegacyErrors::write_json(out, relative_to, records);
  case OutputFormat::Github:
    return write_error_github(out, records);
  case OutputFormat::JunitXml:
    return write_junit_xml(out, relative_to, records);
  case OutputFormat::CodeClimate:
    return write_code_climate(out, records, relative_to);
  case OutputFormat::Sarif:
    return write_sarif(out, records, version, relative_to);
  }
  TORVANE_UNREACHABLE("bad output format");
}

Status write_errors_to_console(OutputFormat format, std::string_view version,
                               const std::filesystem::path &relative_to,
                               std::span<const CollectedDiagnostic> records) {
  if (format == OutputFormat::OmitErrors) return Ok{};
  const bool color = should_colorize(stdout);
  // BufferedWriter uses the unlocked stdio calls, which need the caller to hold the stream's lock.
  // Declared first, the lock is released last, after the flush.
  StreamLock lock(stdout);
  BufferedWriter out(stdout);
  TORVANE_RETURN_IF_ERROR(write_errors(format, out, color, version, relative_to, records));
  return out.flush();
}

Status write_errors_to_file(OutputFormat format, const std::filesystem::path &path,
                            std::string_view version, const std::filesystem::path &relative_to,
                            std::span<const CollectedDiagnostic> records) {
  // Returning before the path is used leaves an existing file untouched and creates none.
  if (format == OutputFormat::OmitErrors) return Ok{};
  // Written aside and renamed into place: a full disk or a kill part-way leaves the old file.
  auto what = [format]() -> std::optional<std::string_view> {
    // A name returned here becomes the context of a failure, as in "while writing JSON errors to
    // `x.json`"; nullopt hands the failure back unchanged.
    switch (format) {
    case OutputFormat::Json:
      return "JSON errors";
    case OutputFormat::CodeClimate:
      return "CodeClimate issues";
    case OutputFormat::Sarif:
      return "SARIF errors";
    case OutputFormat::OmitErrors:
    case OutputFormat::MinText:
    case OutputFormat::FullText:
    case OutputFormat::FullTextWithGithub:
    case OutputFormat::Github:
    case OutputFormat::JunitXml:
      return std::nullopt;
    }
    TORVANE_UNREACHABLE("bad output format");
  }();
  // SARIF names only a failure of its body; a file that cannot be made is said as it is.
  bool started = false;
  Status written = write_output_file(path, [&](ReplacementWriter &file) -> Status {
    // Still false after a failure, this tells that write_output_file never called the body, so
    // nothing was rendered.
    started = true;
    BufferedWriter out(file);
    TORVANE_RETURN_IF_ERROR(write_errors(format, out, false, version, relative_to, records));
    return out.flush();
  });
  if (written.ok() || !what || (format == OutputFormat::Sarif && !started)) return written;
  return std::move(written).error().context(
      fmt::format("while writing {} to `{}`", *what, path_display(path)));
}

} // namespace torvane::error
