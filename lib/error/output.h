// File: lib/error/output.h
//
// The nine output formats of diagnostics and the two entry points that write records in one
// of them to standard output or to a file. The writers choose no records of their own: they
// write what they are given, in order (the text formats, Code Climate and SARIF skip records
// of severity ignore; GitHub writes no line for hint and ignore).
//
// Also the `--output` value ("[FORMAT:]DESTINATION") as the check command parses it.

#pragma once

#include "lib/error/collector.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::error {

enum class OutputFormat : uint8_t {
  MinText,
  FullText,
  FullTextWithGithub,
  Json,
  Github,
  JunitXml,
  CodeClimate,
  Sarif,
  OmitErrors,
};

std::span<const OutputFormat> all_output_formats();
std::string_view to_name(OutputFormat format);
std::string_view help_text(OutputFormat format);
// Exact names only; otherwise "unknown variant `{}`, expected one of ...".
Result<OutputFormat> output_format_from_name(std::string_view text);

// One `--output` destination: a format (or the default) and standard output or a path.
struct ErrorOutput {
  std::optional<OutputFormat> format;
  // Empty for standard output ("-").
  std::optional<std::filesystem::path> path;
  std::string destination;

  static Result<ErrorOutput> from_str(std::string_view text);
};

// The default format: the command line's `--output-format`, else the configuration's, else
// `full-text`.
OutputFormat resolve_output_format(std::optional<OutputFormat> command_line,
                                   std::optional<OutputFormat> configured);

// Rejects a second standard output and a path (compared absolute) given twice.
Status validate_outputs(std::span<const ErrorOutput> outputs);

Status write_errors_to_console(OutputFormat format, std::string_view version,
                               const std::filesystem::path &relative_to,
                               std::span<const CollectedDiagnostic> records);
Status write_errors_to_file(OutputFormat format, const std::filesystem::path &path,
                            std::string_view version, const std::filesystem::path &relative_to,
                            std::span<const CollectedDiagnostic> records);

} // namespace torvane::error
