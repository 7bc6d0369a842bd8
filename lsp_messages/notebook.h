// The notebook document structures (see notebook.def).

#pragma once

#include "lsp_messages/basic.h"
#include "lsp_messages/codec.h"
#include "lsp_messages/enums.h"

namespace torvane::lsp_types {

// Unlike the open enumerations of enums.h, a cell is either markup or code: any other value is
// refused when read.
enum class NotebookCellKind : uint8_t { Markup = 1, Code = 2 };
extern const TypeInfo kNotebookCellKindType;
template <> inline constexpr const TypeInfo *kTypeOf<NotebookCellKind> = &kNotebookCellKindType;

#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "lsp_messages/notebook.def"
#include "lsp_messages/undef.h"

} // namespace torvane::lsp_types
