// The standalone tokenizer: the same tokens a module parse produces, except that soft
// keywords stay `Name` (only the parser knows where they act as keywords) and no recovery
// re-reads unclosed brackets. Comment tokens are always identical to the parse's.

#pragma once

#include "python_parser/parse_error.h"
#include "python_parser/token.h"

#include <string_view>
#include <vector>

namespace torvane::py {

std::vector<Token> tokenize(std::string_view text, Mode mode);

} // namespace torvane::py
