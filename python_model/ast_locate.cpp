/*
 * Finds the nodes of a parsed Python module that cover a position, innermost first, and from that
 * list the closest enclosing node of a range.
 */
#include "python_model/ast.h"

#include <algorithm>

namespace torvane {

py::TraversalSignal CoveringNodeVisitor::enter(py::NodeRef node) {
  // Counted before either skip, so leave must run for skipped nodes too or depth drifts.
  ++depth;
  // An earlier sibling at this depth already covered the position.
  if (covering_nodes.size() >= depth) return py::TraversalSignal::Skip;
  if (!node.range().contains_inclusive(position)) return py::TraversalSignal::Skip;
  covering_nodes.push_back(node);
  return py::TraversalSignal::Traverse;
}

void CoveringNodeVisitor::leave(py::NodeRef) { --depth; }

std::vector<py::NodeRef> Ast::locate_node(const py::ModModule &module, uint32_t offset) {
  CoveringNodeVisitor visitor(offset);
  py::walk_source_order(module, visitor);
  std::reverse(visitor.covering_nodes.begin(), visitor.covering_nodes.end());
  return std::move(visitor.covering_nodes);
}

std::optional<py::NodeRef> Ast::parent_node(const py::ModModule &module, py::TextRange range) {
  for (py::NodeRef node : locate_node(module, range.start)) {
    // An enclosing node with the same extent does not count as a parent.
    if (node.range() == range) continue;
    if (node.range().contains_range(range)) return node;
  }
  return std::nullopt;
}

} // namespace torvane
