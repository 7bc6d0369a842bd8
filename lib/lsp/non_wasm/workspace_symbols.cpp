// "workspace/symbol": the definitions of every module the analysis knows whose names
// fuzzy-match the query, best first, as `SymbolInformation`. Queries shorter than three
// bytes search nothing. No outside symbol index is consulted (none is configured).

#include "lib/lsp/non_wasm/internal.h"

#include "lib/lsp/responses.h"
#include "lib/state/lsp/ide.h"
#include "lsp_messages/requests.h"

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

} // namespace

Result<HandlerOutcome> workspace_symbols(RequestContext &context) {
  auto params = read_request_params<lsp_types::WorkspaceSymbolParams>(context.request);
  if (auto *refusal = std::get_if<Response>(&params)) return HandlerOutcome{std::move(*refusal)};
  const std::string &query = std::get<0>(params).query;
  std::vector<lsp_types::SymbolInformation> out;
  if (query.size() >= 3) {
    Transaction &t = context.transaction;
    std::optional<std::vector<ide::SymbolMatch>> matches =
        ide::search_workspace_symbols_fuzzy(t, query, context.services.state.threads());
    // A cancelled search finds nothing.
    if (matches) {
      for (ide::SymbolMatch &match : *matches) {
        if (out.size() >= kMaxWorkspaceSymbols) break;
        std::optional<Module> module = ide::loaded_module(t, match.handle);
        if (!module) continue;
        std::optional<lsp_types::Location> location =
            to_lsp_location(context.services, *module, match.range);
        if (!location) continue;
        lsp_types::SymbolInformation info;
        info.name = std::move(match.name);
        info.kind = workspace_symbol_kind(match.kind);
        if (match.container) info.container_name = std::move(match.container->first);
        info.location = std::move(*location);
        out.push_back(std::move(info));
      }
    }
  }
  return HandlerOutcome{lsp_types::to_json(out)};
}

} // namespace torvane::lsp
