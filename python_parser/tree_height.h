// The subtree heights the parser records in the handles it builds, read back for a whole
// module: a caller can tell from it, without a walk, that no path of the tree is long enough
// to matter to a depth test.

#pragma once

#include "python_parser/ast.h"

#include <cstdint>

namespace torvane::py {

// The handles on the longest path down from a statement of `body`, the statement included, as
// the parser recorded them (see kMaxTreeDepth; 0 for an empty body). No chain of expressions
// nested in one another within `body` is longer than this less one. Only a tree the parser
// built holds the record: other builders leave it 0, and the answer then means nothing.
uint32_t recorded_tree_height(const NodeList<Stmt> &body);

} // namespace torvane::py
