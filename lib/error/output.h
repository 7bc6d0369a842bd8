// The nine output formats of diagnostics and the two entry points that write records in one
// of them to standard output or to a file. The writers choose no records of their own: they
// write what they are given, in order (the text formats, Code Climate and SARIF skip records
// of severity ignore; GitHub writes no line for hint and ignore).
//
// Which formats and destinations a run asks for is the check command's (lib/commands).

#pragma once

#include "config/output_settings.h"
#include "lib/error/collector.h"
#include "lib/error/output_support.h"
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

// The records in `format` to `out` (coloured, for the text formats, when `color` is set);
// nothing for omit-errors. Long lists are rendered on the output pool in pieces written in order
// as they are done; the bytes do not depend on the pool.
Status write_errors(OutputFormat format, Writer &out, bool color, std::string_view version,
                    const std::filesystem::path &relative_to,
                    std::span<const CollectedDiagnostic> records);
// Standard output, coloured as `should_colorize` decides for it.
Status write_errors_to_console(OutputFormat format, std::string_view version,
                               const std::filesystem::path &relative_to,
                               std::span<const CollectedDiagnostic> records);
// The file is written aside and renamed into place (a device or FIFO is written in place): a
// failure or a kill part-way leaves the old file as it was.
Status write_errors_to_file(OutputFormat format, const std::filesystem::path &path,
                            std::string_view version, const std::filesystem::path &relative_to,
                            std::span<const CollectedDiagnostic> records);

} // namespace torvane::error
