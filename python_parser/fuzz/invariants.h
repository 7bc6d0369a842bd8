// The properties every parse must have, whatever the input: checked by the libFuzzer target
// (parser_fuzzer.cpp) and by the regression test over the inputs it once crashed on.

#pragma once

#include "python_parser/ast.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace torvane::py::fuzz {

// The height of the tree under `body` (see kMaxTreeDepth), computed with an explicit stack, so
// any tree can be measured. Sets `problem` when a handle's height recorded by the parser
// differs from the computed one.
uint32_t checked_tree_height(const NodeList<Stmt> &body, std::string &problem);
uint32_t checked_tree_height(const Expr &expr, std::string &problem);

// Parses `text` in module and in notebook mode and checks the results: every node range lies
// inside the text and inside its parent, siblings come in order, tokens are sorted and do not
// overlap, errors lie inside the text in order, the comment tokens of the parse equal those of
// the standalone tokenizer, the tree is no deeper than kMaxTreeDepth and every height the
// parser recorded is right, and clone, equality, hashing, printing, every walk and the
// semantic syntax checker run over the tree. Returns a description of the first broken
// property, or an empty string.
std::string check_parse_invariants(std::string_view text);

} // namespace torvane::py::fuzz
