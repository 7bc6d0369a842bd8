/*
 * Defines the descriptor of the closed cell kind and expands the notebook structures in their
 * defining mode.
 */
#include "lsp_messages/notebook.h"

namespace torvane::lsp_types {

namespace {
// The values a cell may hold; a new enumerator has to be listed here too.
constexpr uint8_t kCellKinds[] = {static_cast<uint8_t>(NotebookCellKind::Markup),
                                  static_cast<uint8_t>(NotebookCellKind::Code)};
constinit const ClosedU8Ops kCellKindOps{kCellKinds};
} // namespace

constinit const TypeInfo kNotebookCellKindType{TypeKind::ClosedU8, "", nullptr, {}, {},
                                               &kCellKindOps};

#define TORVANE_LSP_DEFINE
#include "lsp_messages/define.h"
#include "lsp_messages/notebook.def"
#include "lsp_messages/undef.h"

} // namespace torvane::lsp_types
