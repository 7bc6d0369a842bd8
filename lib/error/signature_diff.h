// The detail lines of an incompatible override: the expected and the found signature one
// above the other, with markers under the differing parts of their parameter lists and of
// their return types. Works on printed signature texts alone.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane {

// A byte range [start, end) of a text.
struct ByteRange {
  size_t start = 0;
  size_t end = 0;
  friend bool operator==(const ByteRange &, const ByteRange &) = default;
};

struct SignatureParts {
  // Between the parentheses of the parameter list, without them.
  ByteRange params;
  // After " -> ", up to a trailing ": ..." or ":" when there is one.
  ByteRange return_type;
  friend bool operator==(const SignatureParts &, const SignatureParts &) = default;
};

// Nothing when the text has no balanced parameter list or no " -> " after it.
std::optional<SignatureParts> signature_parts(std::string_view signature);

// The differing parts of two texts (common prefix and suffix removed, counted in characters),
// as byte ranges of each; an empty range is widened to the one character at its position when
// there is one. Nothing when the texts are equal.
std::optional<std::pair<ByteRange, ByteRange>> diff_ranges(std::string_view left,
                                                           std::string_view right);

// "Signature mismatch:", then the drawing of the two signatures with their markers, gutter
// removed. Nothing when either signature cannot be split or nothing differs.
std::optional<std::vector<std::string>> render_signature_diff(std::string_view expected,
                                                              std::string_view found);

} // namespace torvane
