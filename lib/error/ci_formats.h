// The machine-read output formats: JUnit XML (one failed test case per diagnostic), GitHub
// Actions workflow commands (one annotation line per diagnostic), Code Climate issues (with
// fingerprints) and the SARIF 2.1.0 report.

#pragma once

#include "lib/error/collector.h"
#include "lib/error/internal/json.h"
#include "lib/error/output_support.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace torvane::error {

// Long lists are rendered on the output pool (output_support.h) in pieces written in order as
// they are done; the bytes do not depend on the pool.

// ---- JUnit XML

// Escaped for an attribute value between double quotes: & ' < > " as entities, tab, line
// feed and carriage return as character references, characters XML 1.0 forbids dropped.
std::string xml_escape_attr(std::string_view text);
// Safe inside a CDATA section: forbidden characters dropped, "]]>" split across two sections.
std::string xml_escape_cdata(std::string_view text);
// The whole document, one suite, one test case with one failure per record.
Status write_junit_xml(Writer &out, const std::filesystem::path &relative_to,
                       std::span<const CollectedDiagnostic> records);

// ---- GitHub Actions workflow commands

// "error", "warning", "notice"; none for hint and ignore.
std::optional<std::string_view> severity_to_github_command(Severity severity);
// "::{command} file=..,line=..,col=..,endLine=..,endColumn=..,title=..::{message}" without a
// line break; none when the severity has no command. Only what the runner decodes is
// percent-encoded: "%", CR and LF in the message, and also "," and ":" in the properties.
std::optional<std::string> github_actions_command(const CollectedDiagnostic &d);
// One command line per record, each followed by "\n".
Status write_error_github(Writer &out, std::span<const CollectedDiagnostic> records);

// ---- Code Climate

struct CodeClimateIssuePosition {
  uint32_t line;
  uint32_t column;
};

struct CodeClimateIssue {
  std::string check_name;
  std::string description;
  std::optional<std::string> content_body;
  std::string category;
  std::string path;
  CodeClimateIssuePosition begin;
  CodeClimateIssuePosition end;
  std::string severity;
  std::string fingerprint;
  error_internal::OrderedJson to_json() const;
};

struct CodeClimateIssues {
  std::vector<CodeClimateIssue> issues;
  // One issue per record whose severity is not ignore, in order. `root` is used unchanged.
  static CodeClimateIssues from_errors(std::span<const CollectedDiagnostic> records,
                                       const std::filesystem::path &root);
  // Pretty JSON array, no final line break.
  std::string to_json_text() const;
};

// The text of `CodeClimateIssues::from_errors(records, root).to_json_text()`, its issues
// rendered in pieces on the output pool and written as they are done.
Status write_code_climate(Writer &out, std::span<const CollectedDiagnostic> records,
                          const std::filesystem::path &root);

// ---- SARIF

// The report, or the first failure to make a file URI. An empty root gives absolute URIs.
Result<error_internal::OrderedJson> errors_to_sarif(std::span<const CollectedDiagnostic> records,
                                                    std::string_view version,
                                                    const std::filesystem::path &root);
// The report's pretty JSON and a line break, its results rendered in pieces on the output pool
// and written as they are done; a failure to make a file URI writes nothing.
Status write_sarif(Writer &out, std::span<const CollectedDiagnostic> records,
                   std::string_view version, const std::filesystem::path &root);
// The URI of a file: relative to `root` (absolute) when beneath it, else its file URL. A
// relative reference never reads as a scheme: a ":" in its first segment is encoded.
Result<std::string> artifact_uri(const std::filesystem::path &path,
                                 const std::optional<std::filesystem::path> &root);
// The header, and the details with one leading two-space indentation removed per line.
std::string message_text(const Error &e);

} // namespace torvane::error
