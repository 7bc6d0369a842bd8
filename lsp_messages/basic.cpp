// The field tables of basic.def.

#include "lsp_messages/basic.h"

namespace torvane::lsp_types {

// clang-format off
#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "lsp_messages/basic.def"
#include "lsp_messages/undef.h"
// clang-format on

} // namespace torvane::lsp_types
