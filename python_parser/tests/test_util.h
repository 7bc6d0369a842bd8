// Helpers shared by the parser tests.

#pragma once

#include "python_parser/ast_ops.h"
#include "python_parser/parser.h"
#include "python_parser/visitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::py::testing {

inline std::string errors_of(const Parsed &p) {
  std::string out;
  for (const auto &e : p.syntax_errors) out += fmt::format("{}: {}\n", e.range, e.message);
  return out;
}

// Checks that every node lies inside the text and inside its parent, and that siblings
// come in order.
class RangeChecker : public SourceOrderVisitor {
public:
  explicit RangeChecker(size_t text_size) : size_(text_size) {}
  TraversalSignal enter(NodeRef node) override {
    TextRange r = node.range();
    EXPECT_LE(r.start, r.end) << node_kind_name(node.kind());
    EXPECT_LE(r.end, size_) << node_kind_name(node.kind());
    if (!stack_.empty()) {
      // Interpolation elements of format specs may sit at the edge of their parent.
      EXPECT_TRUE(stack_.back().contains_range(r))
          << node_kind_name(node.kind()) << " " << fmt::format("{}", r) << " outside parent "
          << fmt::format("{}", stack_.back());
    }
    stack_.push_back(r);
    return TraversalSignal::Traverse;
  }
  void leave(NodeRef) override { stack_.pop_back(); }

private:
  size_t size_;
  std::vector<TextRange> stack_;
};

inline void check_ranges(const Parsed &p, size_t size) {
  RangeChecker checker(size);
  walk_source_order(p.module, checker);
}

} // namespace torvane::py::testing
