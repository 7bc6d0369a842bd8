// The shared protocol structures of basic.def: `Position`, `Range`, `Location`,
// `LocationLink`, `SelectionRange`, the document identifiers, `ProgressToken` and the
// parameter mixins, `TextDocumentContentChangeEvent`, `MarkupContent`, `Command`, the edits
// (`TextEdit` ... `WorkspaceEdit`) and `Diagnostic`. Read and write them with `read_json` and
// `to_json` (codec.h).

#pragma once

#include "lsp_messages/enums.h"

namespace torvane::lsp_types {

// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lsp_messages/basic.def"
#include "lsp_messages/undef.h"
// clang-format on

} // namespace torvane::lsp_types
