/*
 * Maps three enumerations to their configuration names and back through constant arrays. An
 * enumerator's numeric value is its index in the arrays: `to_name` and `help_text` index with it,
 * and `find_name` casts a found index back. Array order and enumeration order must therefore stay
 * the same. The spans handed out refer to these arrays, which live as long as the program.
 */
#include "config/output_settings.h"

#include <array>

namespace torvane {

namespace {

// A new format needs an entry at the same position here, in `kFormatNames` and in `kFormatHelp`,
// and a larger size in all three.
constexpr std::array<OutputFormat, 9> kFormats = {
    OutputFormat::MinText,     OutputFormat::FullText, OutputFormat::FullTextWithGithub,
    OutputFormat::Json,        OutputFormat::Github,   OutputFormat::JunitXml,
    OutputFormat::CodeClimate, OutputFormat::Sarif,    OutputFormat::OmitErrors};

constexpr std::array<std::string_view, 9> kFormatNames = {
    "min-text",     "full-text", "full-text-with-github",
    "json",         "github",    "junit-xml",
    "code-climate", "sarif",     "omit-errors"};

constexpr std::array<std::string_view, 9> kFormatHelp = {
    "Minimal text output, one line per error",
    "Full, verbose text output",
    "Full, verbose text output followed by GitHub Actions workflow commands",
    "JSON output",
    "Emit GitHub Actions workflow commands",
    "Emit JUnit XML",
    "Emit CodeClimate issues in a JSON array (e.g. for GitLab Code Quality reports)",
    "Emit SARIF",
    "Only show error count, omitting individual errors",
};

constexpr std::array<std::string_view, 3> kModeNames = {"column", "concise-description",
                                                        "column-ordered"};
constexpr std::array<std::string_view, 2> kBaselineFormatNames = {"full", "minimal"};

// Linear search by exact spelling. `json` is found at index 3 and becomes `OutputFormat::Json`;
// `JSON` or an empty text matches no entry and ends in the error, which is built from the text and
// the full list of names. `E` must number its values from 0 without gaps.
template <typename E, size_t N>
Result<E> find_name(std::string_view text, const std::array<std::string_view, N> &names) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<E>(i);
  }
  return Error(unknown_variant_message(text, names));
}

} // namespace

std::span<const OutputFormat> all_output_formats() { return kFormats; }
std::span<const std::string_view> output_format_names() { return kFormatNames; }
std::string_view to_name(OutputFormat format) { return kFormatNames[static_cast<size_t>(format)]; }
std::string_view help_text(OutputFormat format) { return kFormatHelp[static_cast<size_t>(format)]; }
Result<OutputFormat> output_format_from_name(std::string_view text) {
  return find_name<OutputFormat>(text, kFormatNames);
}
PossibleValue to_possible_value(OutputFormat format) {
  return PossibleValue{to_name(format), help_text(format)};
}

std::span<const std::string_view> baseline_matching_mode_names() { return kModeNames; }
std::string_view to_name(BaselineMatchingMode mode) {
  return kModeNames[static_cast<size_t>(mode)];
}
Result<BaselineMatchingMode> baseline_matching_mode_from_name(std::string_view text) {
  return find_name<BaselineMatchingMode>(text, kModeNames);
}

std::span<const std::string_view> baseline_format_names() { return kBaselineFormatNames; }
std::string_view to_name(BaselineFormat format) {
  return kBaselineFormatNames[static_cast<size_t>(format)];
}
Result<BaselineFormat> baseline_format_from_name(std::string_view text) {
  return find_name<BaselineFormat>(text, kBaselineFormatNames);
}

} // namespace torvane
