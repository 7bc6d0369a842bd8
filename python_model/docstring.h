// Docstrings as the editor shows them: `Docstring::clean` turns the source text of a string
// literal (quotes and prefix included) into Markdown. Doctest prompts and `::` literal
// blocks become fenced code, author fences pass through, leading spaces of text lines become
// non-breaking spaces and lines are joined with Markdown hard breaks. Also the smaller text
// services built on the same rules: delimiter stripping and layout-preserving dedent.

#pragma once

#include "python_model/module.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace torvane {

// The literal's content without its delimiters (only no prefix or a lower-case r is
// recognised), with carriage returns removed and tabs expanded to four spaces. Escapes are
// not interpreted.
std::string normalize_literal(std::string_view text);

// A code-block line with up to `indent` leading spaces removed; a blank line gives "".
std::string strip_code_indent(std::string_view line, size_t indent);

// The backtick count when the line opens a Markdown code fence (three or more, and no
// backtick in the info string), else nothing. Tildes never open a fence.
std::optional<size_t> code_fence_opening(std::string_view line);

// Removes the common indentation of the non-blank lines and keeps every line; the result
// ends with one extra line feed when the input had no final line feed. Nothing for blank
// text.
std::optional<std::string> dedent_block_preserving_layout(std::string_view text);

// One docstring: the module holding it and the range of its string literal there. Its text
// is read from the module on demand.
class Docstring {
public:
  Docstring(Module module, py::TextRange range) : module_(std::move(module)), range_(range) {}

  const Module &module() const { return module_; }
  py::TextRange range() const { return range_; }
  // The literal's source text, delimiters included.
  std::string_view literal_text() const { return module_.code_at(range_); }

  // Whether the literal, delimiters stripped, holds anything but white space.
  bool has_content() const { return has_content_text(literal_text()); }
  static bool has_content_text(std::string_view literal_text);
  // The Markdown form of a literal's source text.
  static std::string clean(std::string_view literal_text);

private:
  Module module_;
  py::TextRange range_;
};

} // namespace torvane
