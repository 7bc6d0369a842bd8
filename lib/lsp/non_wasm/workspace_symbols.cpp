// "workspace/symbol": the definitions of every module the analysis knows whose names
// fuzzy-match the query, best first, as `SymbolInformation`. Queries shorter than three
// bytes search nothing. The outside provider is asked for the first workspace folder on a
// thread of its own meanwhile; its symbols follow, except in files the analysis answered for.

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/non_wasm/external_provider.h"
#include "lib/lsp/responses.h"
#include "lsp_messages/requests.h"

#include <set>
#include <thread>

namespace torvane::lsp {

namespace {

constexpr size_t kMaxWorkspaceSymbols = 1000;

lsp_types::SymbolKind workspace_symbol_kind(std::optional<SymbolKind> kind) {
  using K = lsp_types::SymbolKind;
  if (!kind) return K::Variable;
  switch (*kind) {
  case SymbolKind::Module:
    return K::Module;
  case SymbolKind::Attribute:
    return K::Field;
  case SymbolKind::Variable:
  case SymbolKind::Parameter:
    return K::Variable;
  case SymbolKind::Constant:
    return K::Constant;
  case SymbolKind::TypeParameter:
    return K::TypeParameter;
  case SymbolKind::TypeAlias:
    return K::Interface;
  case SymbolKind::Function:
    return K::Function;
  case SymbolKind::Method:
    return K::Method;
  case SymbolKind::Class:
    return K::Class;
  }
  return K::Variable;
}

// The `uri` of the first folder the editor named at initialization.
std::optional<lsp_types::Url> first_workspace_folder(const lsp_types::InitializeParams &params) {
  const auto &folders = params.workspace_folders_initialize_params.workspace_folders;
  if (!folders) return std::nullopt;
  const auto *list = std::get_if<std::vector<lsp_types::WorkspaceFolder>>(&*folders);
  if (!list || list->empty()) return std::nullopt;
  return list->front().uri;
}

// The analysis's own symbols, best first.
std::vector<lsp_types::SymbolInformation>
own_symbols(const HandlerServices &services, ide::EditorQuery t, const std::string &query) {
  std::vector<lsp_types::SymbolInformation> out;
  if (query.size() < 3) return out;
  std::optional<std::vector<ide::SymbolMatch>> matches =
      t.search_workspace_symbols_fuzzy(query, services.state.threads());
  // A cancelled search finds nothing.
  if (!matches) return out;
  for (ide::SymbolMatch &match : *matches) {
    if (out.size() >= kMaxWorkspaceSymbols) break;
    std::optional<Module> module = t.loaded_module(match.handle);
    if (!module) continue;
    std::optional<lsp_types::Location> location = to_lsp_location(services, *module, match.range);
    if (!location) continue;
    lsp_types::SymbolInformation info;
    info.name = std::move(match.name);
    info.kind = workspace_symbol_kind(match.kind);
    if (match.container) info.container_name = std::move(match.container->first);
    info.location = std::move(*location);
    out.push_back(std::move(info));
  }
  return out;
}

} // namespace

Result<std::vector<lsp_types::SymbolInformation>> workspace_symbols_with_provider(
    const ExternalProvider &provider, const std::string &query,
    const std::optional<lsp_types::Url> &root, const SubTaskTelemetry &telemetry, size_t limit,
    const std::function<std::vector<lsp_types::SymbolInformation>()> &local) {
  std::optional<Result<std::vector<lsp_types::SymbolInformation>>> external;
  std::thread provider_thread;
  if (root) {
    provider_thread = std::thread([&] {
      external.emplace(
          provider.find_workspace_symbols(query, root, std::chrono::seconds(5), telemetry));
    });
  }
  std::vector<lsp_types::SymbolInformation> out = local();
  if (provider_thread.joinable()) provider_thread.join();
  if (external && !external->ok()) return std::move(external->error());
  if (out.size() > limit) out.resize(limit);
  if (!external) return out;
  std::set<std::string> local_uris;
  for (const lsp_types::SymbolInformation &info : out)
    local_uris.insert(info.location.uri.as_str());
  for (lsp_types::SymbolInformation &info : external->value()) {
    if (out.size() >= limit) break;
    if (!local_uris.contains(info.location.uri.as_str())) out.push_back(std::move(info));
  }
  return out;
}

Result<HandlerOutcome> workspace_symbols(RequestContext &context) {
  auto params = read_request_params<lsp_types::WorkspaceSymbolParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  // A search of every module, so on the search queue: it waits there for the project's
  // indexing, instead of answering from the part indexed so far.
  SearchRun run = [query = std::get<0>(params).query](
                      const HandlerServices &services, ide::EditorQuery t,
                      const SubTaskTelemetry &telemetry) -> SearchOutcome<Json> {
    std::shared_ptr<const ExternalProvider> provider = server_external_provider();
    Result<std::vector<lsp_types::SymbolInformation>> out = workspace_symbols_with_provider(
        *provider, query, first_workspace_folder(services.initialize_params), telemetry,
        kMaxWorkspaceSymbols, [&] { return own_symbols(services, t, query); });
    if (t.cancellation_handle().is_cancelled()) return SearchCancelled{};
    if (!out.ok()) return SearchFailed{out.error().alternate()};
    return lsp_types::to_json(out.value());
  };
  return queue_background_search(
      context, BackgroundSearch{"workspace_symbols", std::nullopt, std::move(run), std::nullopt});
}

} // namespace torvane::lsp
