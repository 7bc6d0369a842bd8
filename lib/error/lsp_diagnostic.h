// The editor's diagnostic record as the error record fills it (LSP 3.18 `Diagnostic`, the
// fields this library sets). Declared here until the LSP message structures land; they take
// over this type and its JSON form.

#pragma once

#include "python_model/module.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvane {

enum class LspDiagnosticSeverity : uint8_t { Error = 1, Warning = 2, Information = 3, Hint = 4 };
enum class LspDiagnosticTag : uint8_t { Unnecessary = 1, Deprecated = 2 };

struct LspDiagnostic {
  LspRange range;
  std::optional<LspDiagnosticSeverity> severity;
  // The string form of the code.
  std::optional<std::string> code;
  // `codeDescription.href`.
  std::optional<std::string> code_description;
  std::optional<std::string> source;
  std::string message;
  std::optional<std::vector<LspDiagnosticTag>> tags;

  friend bool operator==(const LspDiagnostic &, const LspDiagnostic &) = default;
  // The protocol's JSON object; absent fields are left out.
  nlohmann::json to_json() const;
};

} // namespace torvane
