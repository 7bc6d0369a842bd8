/*
 * Checks which parts of a parsed module the collector reports as foldable, and in what order. The
 * plain-source cases go through one helper that parses a string, feeds its top-level statements to
 * the collector and turns the resulting ranges back into source text, so an expectation reads as
 * the code it covers. The notebook case drives the collector by hand, because its module is built
 * from cells and not from a string.
 */
#include "python_model/ast.h"
#include "python_model/folding.h"

#include <gtest/gtest.h>

namespace torvane {
namespace {

struct Folded {
  std::vector<std::pair<std::string, FoldKind>> ranges;
  std::vector<std::string> strings;
};

Folded fold(const std::string &text) {
  Module module = Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/m.py"),
                               std::make_shared<const std::string>(text));
  py::Parsed parsed = Ast::parse(text, py::SourceType::Python);
  FoldingRangeCollector collector(module);
  for (const auto &s : parsed.module.body) collector.visit_stmt(s);
  Folded out;
  // Ranges are offsets into the text that was parsed, so cutting from start to end gives the exact
  // source. Collection order is kept, since the tests compare whole lists.
  for (const auto &[r, k] : collector.ranges)
    out.ranges.emplace_back(text.substr(r.start, r.end - r.start), k);
  for (const auto &r : collector.string_ranges)
    out.strings.push_back(text.substr(r.start, r.end - r.start));
  return out;
}

using Ranges = std::vector<std::pair<std::string, FoldKind>>;

TEST(Folding, CompoundStatements) {
  // A one-line compound statement still gives a block; the multi-line condition holds for brackets
  // only.
  EXPECT_EQ(fold("if x: pass\n").ranges, (Ranges{{"if x: pass", FoldKind::Block}}));
  EXPECT_EQ(fold("if a:\n    pass\nelif b:\n    pass\nelse:\n    pass\n").ranges,
            (Ranges{{"if a:\n    pass\nelif b:\n    pass\nelse:\n    pass", FoldKind::Block},
                    {"elif b:\n    pass", FoldKind::Block},
                    {"else:\n    pass", FoldKind::Block}}));
  // The fold starts at "def", not at the decorators, and the one-line call in "@other(1)" adds
  // none.
  EXPECT_EQ(fold("@dec\n@other(1)\ndef f():\n    return 1\n").ranges,
            (Ranges{{"def f():\n    return 1", FoldKind::Block}}));
  EXPECT_EQ(fold("x = 1\nimport os\n").ranges, Ranges{});
}

TEST(Folding, MultiLineBracketsOnly) {
  EXPECT_EQ(fold("f(1, 2)\n").ranges, Ranges{});
  EXPECT_EQ(fold("f(1,\n  2)\n").ranges, (Ranges{{"f(1,\n  2)", FoldKind::Block}}));
  EXPECT_EQ(fold("f(\n  {'a': 1,\n   'b': 2},\n)\n").ranges,
            (Ranges{{"f(\n  {'a': 1,\n   'b': 2},\n)", FoldKind::Block},
                    {"{'a': 1,\n   'b': 2}", FoldKind::Block}}));
  // A comprehension gives no fold even across two lines, unlike the calls and displays above.
  EXPECT_EQ(fold("x = [y for y in\n  z]\n").ranges, Ranges{});
}

TEST(Folding, DocstringsAndStrings) {
  auto f =
      fold("def f():\n    'doc'\n    return 1\n"
           "try:\n    pass\nexcept E:\n    pass\nelse:\n    'else doc'\nfinally:\n    f'x{y}'\n");
  // The f-string that heads the finally body is no docstring, so it appears among the strings
  // only.
  EXPECT_EQ(
      f.ranges,
      (Ranges{{"def f():\n    'doc'\n    return 1", FoldKind::Block},
              {"'doc'", FoldKind::Docstring},
              {"try:\n    pass\nexcept E:\n    pass\nelse:\n    'else doc'\nfinally:\n    f'x{y}'",
               FoldKind::Block},
              {"except E:\n    pass", FoldKind::Block},
              {"'else doc'", FoldKind::Docstring}}));
  EXPECT_EQ(f.strings, (std::vector<std::string>{"'doc'", "'else doc'", "f'x{y}'"}));
}

TEST(Folding, NotebookCellsCountAsLines) {
  auto nb = Notebook::from_json_text(R"json({"nbformat": 4, "nbformat_minor": 5, "metadata": {},
    "cells": [{"cell_type": "code", "source": "x = (1,"},
              {"cell_type": "code", "source": "2)"}]})json");
  ASSERT_TRUE(nb.ok());
  auto shared = std::make_shared<const Notebook>(std::move(nb).value());
  Module module =
      Module::new_notebook(ModuleName::from_str("nb"), ModulePath::filesystem("/nb.ipynb"), shared);
  // The tuple opens in the first cell and closes in the second, and neither cell holds a line
  // break, so the one fold expected below comes from the cell boundary alone.
  py::Parsed parsed = Ast::parse(module.contents(), py::SourceType::Ipynb);
  FoldingRangeCollector collector(module);
  for (const auto &s : parsed.module.body) collector.visit_stmt(s);
  ASSERT_EQ(collector.ranges.size(), 1u);
  EXPECT_EQ(collector.ranges[0].second, FoldKind::Block);
}

} // namespace
} // namespace torvane
