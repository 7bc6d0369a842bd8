// The shared text helpers on their edge cases, and the fixes whose diagnostics no checker run
// produces in the corpus (the context-manager return rewrite is driven by its data here).

#include "lib/state/lsp/quick_fixes/extract_shared.h"
#include "lib/state/lsp/quick_fixes/internal/families.h"
#include "lib/state/testing/project.h"
#include "python_model/ast.h"

#include <gtest/gtest.h>

namespace torvane::quick_fixes {
namespace {

TEST(ExtractShared, LineIndentAndStart) {
  EXPECT_EQ(line_indent_and_start("x = 1", 0), std::pair(std::string(), 0u));
  EXPECT_EQ(line_indent_and_start("a\n    x = 1", 8), std::pair(std::string("    "), 2u));
  EXPECT_EQ(line_indent_and_start("  \t# c", 5), std::pair(std::string("  \t"), 0u));
  EXPECT_EQ(line_indent_and_start("a\n  b", 99), std::pair(std::string("  "), 2u));
  // A carriage return stays part of the previous line.
  EXPECT_EQ(line_indent_and_start("a\r\n\tb", 4), std::pair(std::string("\t"), 3u));
}

TEST(ExtractShared, SelectionAnchor) {
  std::string_view text = "x\n    foo()";
  EXPECT_EQ(selection_anchor(text, 1, 11), 6u);
  EXPECT_EQ(selection_anchor("    ", 0, 4), 0u);
  EXPECT_EQ(selection_anchor("\f  x", 0, 4), 0u);
  EXPECT_EQ(selection_anchor("abc", 2, 2), 2u);
}

TEST(ExtractShared, RemovalRangeAndReindent) {
  std::string_view text = "a = 1\nb = 2  # note\nc = 3";
  EXPECT_EQ(statement_removal_range_from_range(text, (TextRange{6, 11})), (TextRange{6, 20}));
  EXPECT_EQ(statement_removal_range_from_range(text, (TextRange{20, 25})), (TextRange{20, 25}));
  EXPECT_EQ(reindent_block("    a\n\n  \n  b\n\tc", "    ", "        "),
            "        a\n\n  \n        b\n        c");
  // Only White_Space counts as blank: a line holding an information separator is re-indented.
  EXPECT_EQ(reindent_block("\x1c\n\x0b\n", "", "  "), "  \x1c\n\x0b\n");
  EXPECT_EQ(reindent_statement("", (TextRange{0, 0}), "", ""), "\n");
  std::string_view def = "def f():\n        return 1";
  EXPECT_EQ(reindent_statement(def, (TextRange{0, static_cast<uint32_t>(def.size())}), "    ", ""),
            "def f():\n    return 1\n");
}

TEST(ExtractShared, SplitSelection) {
  auto parts = split_selection("  x + y \t", (TextRange{10, 19}));
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->text, "x + y");
  EXPECT_EQ(parts->range, (TextRange{12, 17}));
  EXPECT_EQ(parts->before, "  ");
  EXPECT_EQ(parts->after, " \t");
  EXPECT_FALSE(split_selection("a\nb", (TextRange{0, 3})));
  EXPECT_FALSE(split_selection("  \t", (TextRange{0, 3})));
  // Unicode white space (a no-break space) is trimmed too.
  auto nbsp = split_selection("\xc2\xa0x", (TextRange{0, 3}));
  ASSERT_TRUE(nbsp);
  EXPECT_EQ(nbsp->range, (TextRange{2, 3}));
  // Information separators are not white space: they stay in the selected text.
  auto sep = split_selection("\x1fx\x1c ", (TextRange{0, 4}));
  ASSERT_TRUE(sep);
  EXPECT_EQ(sep->text, "\x1fx\x1c");
  EXPECT_EQ(sep->range, (TextRange{0, 3}));
}

TEST(ExtractShared, NamesAndInsertion) {
  std::set<std::string, std::less<>> taken = {"value", "value_1", "x_"};
  EXPECT_EQ(unique_name("value", taken), "value_2");
  EXPECT_EQ(unique_name("other", taken), "other");
  EXPECT_EQ(unique_name("x_", taken), "x__1");
  EXPECT_EQ(prepare_insertion_text("a\n", 2, "b\n"), "b\n");
  EXPECT_EQ(prepare_insertion_text("a", 1, "b\n"), "\nb\n");
  EXPECT_EQ(prepare_insertion_text("a", 0, "b\n"), "b\n");
}

struct TreeCase {
  std::string text;
  py::Parsed parsed;
  explicit TreeCase(std::string t)
      : text(std::move(t)), parsed(Ast::parse(text, py::SourceType::Python)) {}
  TextRange find(std::string_view needle) const {
    uint32_t at = static_cast<uint32_t>(text.find(needle));
    return (TextRange{at, at + static_cast<uint32_t>(needle.size())});
  }
};

TEST(ExtractShared, SyntaxQueries) {
  TreeCase c("r = a + b + c\nx = 1\n");
  EXPECT_TRUE(is_exact_expression(c.parsed.module, c.find("a + b")));
  EXPECT_FALSE(is_exact_expression(c.parsed.module, c.find("b + c")));
  EXPECT_FALSE(is_exact_expression(c.parsed.module, c.find("x = 1")));
  EXPECT_TRUE(is_exact_expression(c.parsed.module, (TextRange{18, 19})));

  TreeCase m("a = b = 1\na, b = 1, 2\nx: int = 0\nasync def g(): pass\n");
  ASSERT_EQ(m.parsed.module.body.size(), 4u);
  EXPECT_FALSE(member_name_from_stmt(m.parsed.module.body[0]));
  EXPECT_FALSE(member_name_from_stmt(m.parsed.module.body[1]));
  EXPECT_EQ(member_name_from_stmt(m.parsed.module.body[2]), "x");
  EXPECT_EQ(member_name_from_stmt(m.parsed.module.body[3]), "g");

  TreeCase p("def f(a, /, b): pass\ndef g(*args): pass\n");
  EXPECT_EQ(first_parameter_name(*p.parsed.module.body[0].as<py::StmtFunctionDef>().parameters),
            "a");
  EXPECT_FALSE(first_parameter_name(*p.parsed.module.body[1].as<py::StmtFunctionDef>().parameters));
}

TEST(ExtractShared, WrapIfNeeded) {
  TreeCase c("x = (a + b).y\nz = f(1)\nw = 1 .real\nv = 1.5 .real\n");
  auto expr_at = [&](std::string_view needle,
                     size_t len = std::string_view::npos) -> const py::Expr * {
    TextRange r = c.find(needle);
    if (len != std::string_view::npos) r.end = r.start + static_cast<uint32_t>(len);
    for (const py::NodeRef &n : nodes_at(c.parsed.module, r.start)) {
      if (n.is_expr() && n.range() == r) {
        const py::Expr *found = nullptr;
        for_each_expr_deep(c.parsed.module.body, [&](const py::Expr &e) {
          if (e.range() == r && !found) found = &e;
        });
        return found;
      }
    }
    return nullptr;
  };
  const py::Expr *sum = expr_at("a + b");
  ASSERT_TRUE(sum);
  EXPECT_EQ(wrap_if_needed(std::nullopt, *sum, "a + b"), "(a + b)");
  const py::Expr *call = expr_at("f(1)");
  ASSERT_TRUE(call);
  EXPECT_EQ(wrap_if_needed(std::nullopt, *call, "f(1)"), "f(1)");
  const py::Expr *one = expr_at("1 .", 1);
  ASSERT_TRUE(one);
  EXPECT_EQ(wrap_if_needed(py::NodeKind::ExprAttribute, *one, "1"), "(1)");
  EXPECT_EQ(wrap_if_needed(std::nullopt, *one, "1"), "1");
  const py::Expr *real = expr_at("1.5");
  ASSERT_TRUE(real);
  EXPECT_EQ(wrap_if_needed(py::NodeKind::ExprAttribute, *real, "1.5"), "1.5");
}

TEST(ExtractShared, FromImportLines) {
  TreeCase c("from m import b\nfrom m import x as x\nfrom m import y as z\ndef f():\n    from m "
             "import q\n");
  const auto &body = c.parsed.module.body;
  EXPECT_TRUE(has_existing_from_import(body, "m", "x"));
  EXPECT_FALSE(has_existing_from_import(body, "m", "y"));
  EXPECT_FALSE(has_existing_from_import(body, "m", "q"));
  EXPECT_EQ(build_from_import_line(body, "m", {"a", "b", "a"}), "from m import a, a\n");
  EXPECT_FALSE(build_from_import_line(body, "m", {"b", "x"}));
}

TEST(ExtractShared, NameRefCollector) {
  auto collect = [](std::string src) {
    TreeCase c(std::move(src));
    NameRefCollector r("n");
    for (const py::Stmt &s : c.parsed.module.body[0].as<py::StmtFunctionDef>().body)
      r.visit_stmt(s);
    return std::pair(r.gave_up(), r.load_refs().size());
  };
  EXPECT_EQ(collect("def f(n):\n    return n + n\n"), std::pair(false, size_t{2}));
  EXPECT_EQ(collect("def f(n):\n    n += 1\n    return n\n"), std::pair(true, size_t{0}));
  EXPECT_EQ(collect("def f(n):\n    def g():\n        return n\n    return 1\n"),
            std::pair(false, size_t{0}));
  EXPECT_EQ(collect("def f(n):\n    return [x for x in ()]\n"), std::pair(true, size_t{0}));
}

TEST(ExtractShared, TargetInsertionPoint) {
  TreeCase a("class A:\n    \"\"\"Doc.\"\"\"\n    pass\n");
  auto p = target_insertion_point(a.parsed.module.body[0].as<py::StmtClassDef>(), a.text);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->replaces_pass);
  EXPECT_EQ(p->indent, "    ");
  EXPECT_EQ(p->range, a.find("    pass\n"));
  TreeCase b("class B:\n\tpass\n\tdef m(self): ...\n");
  auto q = target_insertion_point(b.parsed.module.body[0].as<py::StmtClassDef>(), b.text);
  ASSERT_TRUE(q);
  EXPECT_FALSE(q->replaces_pass);
  EXPECT_EQ(q->indent, "\t");
  EXPECT_EQ(q->range, (TextRange{static_cast<uint32_t>(b.text.size()),
                                 static_cast<uint32_t>(b.text.size())}));
  EXPECT_EQ(module_insertion_point(b.parsed.module, b.text), b.text.size());
  TreeCase e("");
  EXPECT_EQ(module_insertion_point(e.parsed.module, e.text), 0u);
}

// The rewrite of a context manager's `Iterator` return annotation, given the decorator's range
// as its diagnostic would.
std::optional<std::string> rewrite_return(const std::string &source, const std::string &version) {
  testing::TestProject project(testing::per_test_name("contextmanager"));
  project.adjust_config([version](ConfigFile &c) {
    c.python_environment.python_version = PythonVersion::from_str(version).value();
  });
  auto path = project.file("main.py", source);
  auto state = project.state(1);
  auto t = state->new_committable_transaction(Require::OnDemand, nullptr);
  Handle h = project.handle(path);
  Handle hs[] = {h};
  EXPECT_TRUE(t->run_internal(hs, Require::Everything).finished());
  std::optional<LoadedModule> m = load_module(*t, h);
  if (!m) return std::nullopt;
  size_t at = source.find("@contextmanager");
  TextRange decorator{static_cast<uint32_t>(at + 1), static_cast<uint32_t>(at + 15)};
  bool is_async = source.find("async def") != std::string::npos;
  std::optional<QuickFix> fix = replace_return_code_action(*t, h, *m, decorator, is_async);
  if (!fix) return std::nullopt;
  std::string out = source;
  std::vector<TextEdit> edits = fix->edits;
  std::sort(edits.begin(), edits.end(),
            [](const TextEdit &a, const TextEdit &b) { return a.range.start > b.range.start; });
  for (const TextEdit &e : edits) out.replace(e.range.start, e.range.end - e.range.start, e.text);
  return out;
}

TEST(DeprecatedContextManager, RewritesIterator) {
  const std::string plain = "from contextlib import contextmanager\nfrom typing import Iterator\n"
                            "@contextmanager\ndef f() -> Iterator[int]:\n    yield 1\n";
  EXPECT_EQ(rewrite_return(plain, "3.12"),
            "from typing import Generator\n"
            "from contextlib import contextmanager\nfrom typing import Iterator\n"
            "@contextmanager\ndef f() -> Generator[int, None, None]:\n    yield 1\n");
  EXPECT_EQ(rewrite_return(plain, "3.13"),
            "from typing import Generator\n"
            "from contextlib import contextmanager\nfrom typing import Iterator\n"
            "@contextmanager\ndef f() -> Generator[int]:\n    yield 1\n");
  EXPECT_EQ(rewrite_return("import typing\nfrom contextlib import contextmanager\n"
                           "@contextmanager\ndef f() -> typing.Iterator[int]:\n    yield 1\n",
                           "3.12"),
            "import typing\nfrom contextlib import contextmanager\n"
            "@contextmanager\ndef f() -> typing.Generator[int, None, None]:\n    yield 1\n");
  EXPECT_EQ(rewrite_return("from contextlib import asynccontextmanager as contextmanager\n"
                           "from typing import AsyncIterator\n"
                           "@contextmanager\nasync def f() -> AsyncIterator[str]:\n    yield ''\n",
                           "3.12"),
            "from typing import AsyncGenerator\n"
            "from contextlib import asynccontextmanager as contextmanager\n"
            "from typing import AsyncIterator\n"
            "@contextmanager\nasync def f() -> AsyncGenerator[str, None]:\n    yield ''\n");
  // A name taken by something else gets a suffixed import.
  EXPECT_EQ(
      rewrite_return("from contextlib import contextmanager\nfrom typing import Iterator\n"
                     "Generator = 1\n@contextmanager\ndef f() -> Iterator[int]:\n    yield 1\n",
                     "3.13"),
      "from typing import Generator as Generator_1\n"
      "from contextlib import contextmanager\nfrom typing import Iterator\n"
      "Generator = 1\n@contextmanager\ndef f() -> Generator_1[int]:\n    yield 1\n");
  // No `yield`, another annotation, or a star import: nothing.
  EXPECT_FALSE(rewrite_return("from contextlib import contextmanager\nfrom typing import Iterator\n"
                              "@contextmanager\ndef f() -> Iterator[int]:\n    return iter([])\n",
                              "3.12"));
  EXPECT_FALSE(rewrite_return("from contextlib import contextmanager\nfrom typing import Iterable\n"
                              "@contextmanager\ndef f() -> Iterable[int]:\n    yield 1\n",
                              "3.12"));
  EXPECT_FALSE(rewrite_return("from contextlib import contextmanager\nfrom typing import *\n"
                              "@contextmanager\ndef f() -> Iterator[int]:\n    yield 1\n",
                              "3.12"));
}

} // namespace
} // namespace torvane::quick_fixes
