// `Identifier`: a name as written at a place in the source (names of definitions, attributes,
// keywords, imports, parameters, captures), the syntax-tree node that records of other layers
// hold without needing the rest of the tree.

#pragma once

#include "python_parser/name.h"
#include "python_parser/node.h"
#include "python_parser/text_size.h"

#include <string_view>
#include <utility>

namespace torvane::py {

struct Identifier : Node {
  static constexpr NodeKind kNodeKind = NodeKind::Identifier;
  Name id;

  Identifier() = default;
  Identifier(Name name, TextRange r) : id(std::move(name)) { range = r; }
  bool empty() const { return id.empty(); }
  std::string_view view() const { return id.view(); }
  TORVANE_PY_FIELDS(Identifier, id)
};

} // namespace torvane::py
