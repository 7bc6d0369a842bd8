// `InitializeParams` and the tree of client capabilities (client_capabilities.def).

#pragma once

#include "lsp_messages/workspace.h"

namespace torvane::lsp_types {

// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lsp_messages/client_capabilities.def"
#include "lsp_messages/undef.h"
// clang-format on

} // namespace torvane::lsp_types
