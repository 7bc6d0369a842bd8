// Document-synchronisation, workspace and cancellation notifications, configuration, file
// renames, registrations and progress reports (workspace.def).

#pragma once

#include "lsp_messages/basic.h"

namespace torvane::lsp_types {

// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lsp_messages/workspace.def"
#include "lsp_messages/undef.h"
// clang-format on

} // namespace torvane::lsp_types
