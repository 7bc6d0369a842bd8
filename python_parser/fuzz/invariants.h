// File: python_parser/fuzz/invariants.h
//
// The properties every parse must have, whatever the input: checked by the libFuzzer target
// (parser_fuzzer.cpp) and by the regression test over the inputs it once crashed on.

#pragma once

#include <string>
#include <string_view>

namespace torvane::py::fuzz {

// Parses `text` in module and in notebook mode and checks the results: every node range lies
// inside the text and inside its parent, siblings come in order, tokens are sorted and do not
// overlap, errors lie inside the text in order, the comment tokens of the parse equal those of
// the standalone tokenizer, and clone, equality, hashing, printing, every walk and the
// semantic syntax checker run over the tree. Returns a description of the first broken
// property, or an empty string.
std::string check_parse_invariants(std::string_view text);

} // namespace torvane::py::fuzz
