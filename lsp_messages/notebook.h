// The notebook document structures (see notebook.def).

#pragma once

#include "lsp_messages/basic.h"
#include "lsp_messages/codec.h"
#include "lsp_messages/enums.h"

namespace torvane::lsp_types {

enum class NotebookCellKind : uint32_t { Markup = 1, Code = 2 };
static_assert(sizeof(NotebookCellKind) == sizeof(uint32_t));
template <> inline constexpr const TypeInfo *kTypeOf<NotebookCellKind> = &kU32Type;

#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lsp_messages/notebook.def"
#include "lsp_messages/undef.h"

} // namespace torvane::lsp_types
