// The field tables of requests.def.

#include "lsp_messages/requests.h"

namespace torvane::lsp_types {

// clang-format off
#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "lsp_messages/requests.def"
#include "lsp_messages/undef.h"
// clang-format on

} // namespace torvane::lsp_types
