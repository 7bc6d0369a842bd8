#include "lsp_messages/notebook.h"

namespace torvane::lsp_types {

#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "lsp_messages/notebook.def"
#include "lsp_messages/undef.h"

} // namespace torvane::lsp_types
