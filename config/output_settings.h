// The enumerations of configuration keys that the check command's output reads:
// `output-format` (`OutputFormat`), `baseline-matching-mode` (`BaselineMatchingMode`) and
// `baseline-format` (`BaselineFormat`). Each value has one name, its spelling in configuration
// files and on the command line; names match exactly, anything else fails with "unknown variant
// `{}`, expected one of ...".

#pragma once

#include "config/error_kind.h"
#include "util/result.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace torvane {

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

// Every format in declaration order (the order `--output-format` lists them).
std::span<const OutputFormat> all_output_formats();
std::span<const std::string_view> output_format_names();
// "min-text", "full-text", ...
std::string_view to_name(OutputFormat format);
std::string_view help_text(OutputFormat format);
Result<OutputFormat> output_format_from_name(std::string_view text);
// The name and help text of one value, for the command line's list of values.
PossibleValue to_possible_value(OutputFormat format);

// What a baseline row shares with a diagnostic besides file and kind.
enum class BaselineMatchingMode : uint8_t { Column, ConciseDescription, ColumnOrdered };
std::span<const std::string_view> baseline_matching_mode_names();
// "column", "concise-description", "column-ordered".
std::string_view to_name(BaselineMatchingMode mode);
Result<BaselineMatchingMode> baseline_matching_mode_from_name(std::string_view text);

// How baseline rows are written.
enum class BaselineFormat : uint8_t { Full, Minimal };
std::span<const std::string_view> baseline_format_names();
// "full", "minimal".
std::string_view to_name(BaselineFormat format);
Result<BaselineFormat> baseline_format_from_name(std::string_view text);

} // namespace torvane
