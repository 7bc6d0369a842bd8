/*
 * Turns Python source into syntax trees, either whole modules or single expressions. Module
 * parsing fills one result with tree, tokens and errors, and the plain entry point drops the
 * tokens from it. String annotations are parsed in place when the source text equals the value,
 * and otherwise go through the padded expression parser, so node offsets are counted from the
 * literal's place in the module.
 */
#include "python_model/ast.h"

#include "python_parser/ast_ops.h"
#include "util/check.h"

#include <algorithm>

namespace torvane {

// Versions beyond one byte saturate rather than wrap to an old target.
static py::PyVersion target_of(PythonVersion version) {
  return py::PyVersion::v(static_cast<uint8_t>(std::min<uint32_t>(version.major, 255)),
                          static_cast<uint8_t>(std::min<uint32_t>(version.minor, 255)));
}

Ast::ModuleParse Ast::parse_with_version(std::string_view contents, PythonVersion version,
                                         py::SourceType source) {
  py::ParseOptions options;
  options.mode = source == py::SourceType::Ipynb ? py::Mode::Ipython : py::Mode::Module;
  options.source = source;
  options.target = target_of(version);
  ModuleParse out{py::parse_module(contents, options), {}, {}};
  out.syntax_errors = out.parsed.syntax_errors;
  out.unsupported = out.parsed.unsupported;
  return out;
}

py::Parsed Ast::parse(std::string_view contents, py::SourceType source) {
  ModuleParse full = parse_with_version(contents, PythonVersion(3, 13, 0), source);
  // clear() keeps the capacity, so shrink_to_fit() asks for the memory back as well.
  full.parsed.tokens.clear();
  full.parsed.tokens.shrink_to_fit();
  return std::move(full.parsed);
}

py::ExpressionParseResult Ast::parse_expr(std::string_view contents, uint32_t start) {
  // Summed in 64 bits, because a 32-bit sum could wrap and pass the check.
  const uint64_t end = uint64_t{start} + contents.size();
  TORVANE_CHECK(end <= UINT32_MAX, "expression text beyond 4 GiB");
  // Leading spaces shift the text to its offset: "x" with start 5 gets the range 5 to 6.
  std::string padded(start, ' ');
  padded += contents;
  return py::parse_expression_range(padded, py::TextRange{start, static_cast<uint32_t>(end)},
                                    py::ExprMode::Expression);
}

// Offset of a part's content: past its prefix letter and opening quote(s).
static uint32_t content_start(const py::StringLiteral &part) {
  return part.range.start + (part.flags.has_prefix() ? 1 : 0) +
         (part.flags.is_triple_quoted() ? 3 : 1);
}

py::ExpressionParseResult Ast::parse_type_literal(const py::ExprStringLiteral &literal,
                                                  std::string_view module_text) {
  TORVANE_CHECK(!literal.value.empty(), "a string literal without parts");
  const py::StringLiteral &first = literal.value[0];
  if (literal.value.size() == 1) {
    const uint32_t start = content_start(first);
    const uint32_t closer =
        first.flags.is_unclosed() ? 0 : (first.flags.is_triple_quoted() ? 3 : 1);
    // A range end smaller than the quotes becomes 0 instead of wrapping, and start <= end then
    // fails.
    const uint32_t end = first.range.end >= closer ? first.range.end - closer : 0;
    // Only a literal whose raw content is its value can be parsed in place.
    if (start <= end && end <= module_text.size() &&
        module_text.substr(start, end - start) == first.value) {
      // The text is cut only at the end, so offsets stay those of the module. Triple-quoted
      // content may span lines, which the parenthesized mode allows.
      return py::parse_expression_range(module_text.substr(0, end), py::TextRange{start, end},
                                        first.flags.is_triple_quoted() ? py::ExprMode::Parenthesized
                                                                       : py::ExprMode::Expression);
    }
  }
  auto checked = py::parse_string_annotation_value(literal.to_str());
  if (!checked.ok()) return checked;
  // For 'List' '[int]' with its first quote at 3, the opening takes 1, so List[int] is parsed at 4
  // to 13.
  return parse_expr(literal.to_str(),
                    content_start(first) - first.range.start + literal.range.start);
}

py::Expr Ast::str_expr(py::Arena &arena, std::string_view text, py::TextRange range) {
  return py::make_string_literal(arena, text, range);
}

} // namespace torvane
