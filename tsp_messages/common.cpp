// The field tables of common.def.

#include "tsp_messages/common.h"

namespace torvane::tsp::common {

// clang-format off
#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "tsp_messages/common.def"
#include "lsp_messages/undef.h"
// clang-format on

} // namespace torvane::tsp::common
