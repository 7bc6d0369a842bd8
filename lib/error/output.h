// File: lib/error/output.h
//
// The nine output formats of diagnostics and the two entry points that write records in one
// of them to standard output or to a file. The writers choose no records of their own: they
// write what they are given, in order (the text formats, Code Climate and SARIF skip records
// of severity ignore; GitHub writes no line for hint and ignore).
//
// Also the `--output` value ("[FORMAT:]DESTINATION") as the check command parses it.

#pragma once

#include "config/output_settings.h"
#include "lib/error/collector.h"
#include "util/result.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::error {

// The formats and their names live with the configuration, which has an `output-format` key.
using ::torvane::all_output_formats;
using ::torvane::help_text;
using ::torvane::output_format_from_name;
using ::torvane::OutputFormat;
using ::torvane::to_name;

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
