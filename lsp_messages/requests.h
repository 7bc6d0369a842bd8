// Completion, signature help, hierarchy items and symbols, request parameters and contexts,
// the results the server writes, pull-diagnostic reports and the server's own requests and
// results (requests.def).

#pragma once

#include "lsp_messages/workspace.h"

namespace torvane::lsp_types {

// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lsp_messages/requests.def"
#include "lsp_messages/undef.h"
// clang-format on

} // namespace torvane::lsp_types
