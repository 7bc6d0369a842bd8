// The hook for an outside index that knows references and symbols beyond the analysed
// project. Reference searches ask it on a thread of their own while the project search runs
// and merge what it returns. The server uses `NoExternalProvider`, which knows nothing.
// Implementations are shared by reference count and called from several threads at once.

#pragma once

#include "lsp_messages/requests.h"
#include "python_model/module_name.h"
#include "util/result.h"
#include "util/telemetry.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvane::lsp {

using ExternalReferences = std::vector<std::pair<lsp_types::Url, std::vector<lsp_types::Range>>>;

class ExternalProvider {
public:
  virtual ~ExternalProvider() = default;
  // The references to the definition known by `qualified_name` (see
  // `compute_qualified_name`), asked from the document and position where the search started;
  // the provider must answer within `limit` and owns `telemetry`.
  virtual Result<ExternalReferences>
  find_references(const std::string &qualified_name,
                  const lsp_types::TextDocumentPositionParams &asked_at,
                  std::chrono::milliseconds limit, SubTaskTelemetry telemetry) const = 0;
  // The workspace symbols matching `query`; `workspace_root` is the first workspace folder.
  virtual Result<std::vector<lsp_types::SymbolInformation>>
  find_workspace_symbols(const std::string &query, const std::optional<lsp_types::Url> &root,
                         std::chrono::milliseconds limit, SubTaskTelemetry telemetry) const = 0;
};

// Knows nothing: both operations answer an empty list at once.
class NoExternalProvider final : public ExternalProvider {
public:
  Result<ExternalReferences> find_references(const std::string &,
                                             const lsp_types::TextDocumentPositionParams &,
                                             std::chrono::milliseconds,
                                             SubTaskTelemetry) const override {
    return ExternalReferences{};
  }
  Result<std::vector<lsp_types::SymbolInformation>>
  find_workspace_symbols(const std::string &, const std::optional<lsp_types::Url> &,
                         std::chrono::milliseconds, SubTaskTelemetry) const override {
    return std::vector<lsp_types::SymbolInformation>{};
  }
};

// The provider the server's searches ask (a `NoExternalProvider` for the whole process).
std::shared_ptr<const ExternalProvider> server_external_provider();

// The dotted module name of a file from its path alone: its stem (none for `__init__`) after
// the names of the enclosing directories that hold an `__init__.py`, outermost first; the
// stem itself when nothing is left ("__unknown__" for a path without a usable file name).
ModuleName module_name_from_file_path(const std::filesystem::path &path);

// The incoming calls of outside references: per file, in order, each range that starts on
// the callee of a call, named by the function, method or module that holds the call. Files
// that are not `file:` URLs or cannot be read are skipped (logged at debug level).
std::vector<lsp_types::CallHierarchyIncomingCall>
incoming_calls_from_external(const ExternalReferences &references);

// The answer to "workspace/symbol": `local` (the analysis's own symbols, best first, cut to
// `limit`), then what `provider` knows for the workspace root, except in files `local`
// answered for, up to `limit` in all. Without a root the provider is not asked; while
// `local` runs it is asked on a thread of its own, and its failure fails the answer.
Result<std::vector<lsp_types::SymbolInformation>> workspace_symbols_with_provider(
    const ExternalProvider &provider, const std::string &query,
    const std::optional<lsp_types::Url> &root, const SubTaskTelemetry &telemetry, size_t limit,
    const std::function<std::vector<lsp_types::SymbolInformation>()> &local);

} // namespace torvane::lsp
