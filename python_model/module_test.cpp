#include "python_model/module.h"

#include "python_model/ast.h"

#include <gtest/gtest.h>

#include <thread>

namespace torvane {
namespace {

Module plain(std::string text) {
  return Module::new_(ModuleName::from_str("m"), ModulePath::filesystem("/src/m.py"),
                      std::make_shared<const std::string>(std::move(text)));
}

std::shared_ptr<const Notebook> two_cells() {
  auto nb = Notebook::from_json_text(R"({"nbformat": 4, "nbformat_minor": 5, "metadata": {},
    "cells": [{"cell_type": "code", "source": "abc = 1\nx"},
              {"cell_type": "code", "source": "def f():\n    pass"}]})");
  EXPECT_TRUE(nb.ok());
  return std::make_shared<const Notebook>(std::move(nb).value());
}

TEST(Module, GeneratedMarkAndIdentity) {
  EXPECT_TRUE(plain("x = 1\ns = 'made by @generated tool'").is_generated());
  EXPECT_FALSE(plain("# @Generated\n").is_generated());
  Module a = plain("x = 1\n");
  Module b = plain("x = 1\n");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, a);
  EXPECT_EQ(a.debug(),
            "Module { name: ModuleName(\"m\"), path: ModulePath(FileSystem(/src/m.py)), .. }");
}

TEST(Module, TopLevelAwait) {
  EXPECT_TRUE(plain("#!/usr/bin/env python3 --kernel --x\nawait f()\n").allows_top_level_await());
  EXPECT_TRUE(plain("#!python --kernel \r\n").allows_top_level_await());
  EXPECT_FALSE(plain("#!/usr/bin/env python3\nawait f()\n").allows_top_level_await());
  EXPECT_FALSE(plain("x = 1\n#! --kernel \n").allows_top_level_await());
  EXPECT_FALSE(plain("").allows_top_level_await());
  Module nb = Module::new_notebook(ModuleName::from_str("nb"), ModulePath::filesystem("/nb.ipynb"),
                                   two_cells());
  EXPECT_TRUE(nb.allows_top_level_await());
  EXPECT_EQ(nb.contents(), "abc = 1\nx\ndef f():\n    pass\n");
}

TEST(Module, NotebookRangeAcrossCells) {
  Module nb = Module::new_notebook(ModuleName::from_str("nb"), ModulePath::filesystem("/nb.ipynb"),
                                   two_cells());
  // From the middle of cell 1 (line 0, "= 1") to the middle of cell 2 (line 1, "pass").
  LspRange r = nb.to_lsp_range(py::TextRange{4, 27});
  EXPECT_EQ(r.start, (LspPosition{0, 4}));
  EXPECT_EQ(r.end, (LspPosition{1, 8}));
  LspRange same = nb.to_lsp_range(py::TextRange{10, 27});
  EXPECT_EQ(same.start, (LspPosition{0, 0}));
  EXPECT_EQ(same.end, (LspPosition{1, 8}));
}

TEST(Module, SuppressionTableOnceFromManyThreads) {
  Module m = plain("x = 1  # type: ignore\n");
  std::vector<const Ignore *> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = &m.ignore(); });
  }
  for (auto &t : threads) t.join();
  for (const Ignore *p : seen) EXPECT_EQ(p, seen[0]);
  // A later install hands the table back for comparison.
  auto back = m.install_ignore(Ignore::new_(m.contents()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, m.ignore());
  Module fresh = plain("y = 2\n");
  EXPECT_FALSE(fresh.install_ignore(Ignore::new_("y = 2  # type: ignore\n")).has_value());
  EXPECT_NE(fresh.ignore().ignores().get(LineNumber(1)), nullptr);
}

TEST(Module, NotebookSuppressionTableAgreesWithItsParse) {
  // The `#` inside the escape command is not a comment; a table read in module mode would see
  // one there and disagree with the table from the notebook's own parse.
  auto nb = Notebook::from_json_text(R"({"nbformat": 4, "nbformat_minor": 5, "metadata": {},
    "cells": [{"cell_type": "code", "source": "%magic a#b\nx = 1  # type: ignore"}]})");
  ASSERT_TRUE(nb.ok());
  Module m = Module::new_notebook(ModuleName::from_str("nb"), ModulePath::filesystem("/nb.ipynb"),
                                  std::make_shared<const Notebook>(std::move(nb).value()));
  const Ignore &table = m.ignore();
  auto parsed = Ast::parse_with_version(m.contents(), PythonVersion(), py::SourceType::Ipynb);
  auto back = m.install_ignore(Ignore::from_tokens(m.contents(), parsed.parsed.tokens));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, table);
  EXPECT_EQ(table.ignores().get(LineNumber(1)), nullptr);
  EXPECT_NE(table.ignores().get(LineNumber(2)), nullptr);
}

} // namespace
} // namespace torvane
