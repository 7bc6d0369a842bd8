// `GetTypeParams`, `GetTypeArg` and `GetTypeArgNode` (common.def): what the get-type requests
// name, decoded when the request is handled (not when it is classified).

#pragma once

#include "tsp_messages/protocol.h"

namespace torvane::tsp::common {

// clang-format off
#define TORVANE_LSP_DECLARE
#include "lsp_messages/define.h"
#include "tsp_messages/common.def"
#include "lsp_messages/undef.h"
// clang-format on

// The node of either form.
inline const GetTypeArgNode &node_of(const GetTypeArg &arg) {
  if (const auto *declaration = std::get_if<GetTypeArgDeclaration>(&arg)) return declaration->node;
  return std::get<GetTypeArgNode>(arg);
}

} // namespace torvane::tsp::common
