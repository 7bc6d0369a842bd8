// The language server's feature handlers: one row per LSP request that asks about code
// (navigation, references and rename, hover, completion, code actions, symbols, hierarchies,
// code lenses, ...). The launcher passes the table to the server as
// `ServerOptions::feature_handlers`; the server tries its own core rows first.

#pragma once

#include "lib/lsp/server/handler_context.h"

#include <span>

namespace torvane::lsp {

std::span<const RequestHandlerEntry> feature_request_handlers();

} // namespace torvane::lsp
