// Tests of the open-document model: applying the editor's changes, URIs and virtual paths.

#include "lib/lsp/server/documents.h"

#include "lsp_messages/codec.h"

#include <gtest/gtest.h>

namespace torvane::lsp {
namespace {

lsp_types::TextDocumentContentChangeEvent ranged(uint32_t l1, uint32_t c1, uint32_t l2, uint32_t c2,
                                                 std::string text) {
  lsp_types::TextDocumentContentChangePartial change;
  change.range.start = {l1, c1};
  change.range.end = {l2, c2};
  change.text = std::move(text);
  return change;
}

TEST(ApplyChangeEvents, Cases) {
  struct Case {
    std::string text;
    std::vector<lsp_types::TextDocumentContentChangeEvent> changes;
    std::string expected;
    // How many ranges reached outside the text (or ran backwards).
    size_t outside = 0;
  };
  const Case cases[] = {
      {"abc\ndef\n", {ranged(1, 1, 1, 2, "X")}, "abc\ndXf\n"},
      // Each change applies to the result of the ones before.
      {"abc\n", {ranged(0, 0, 0, 1, "zz"), ranged(0, 0, 0, 2, "")}, "bc\n"},
      // A line past the end lands at the end; a column past a line lands after its break.
      {"a\n", {ranged(9, 3, 9, 4, "end\n")}, "a\nend\n", 1},
      {"ab\ncd", {ranged(0, 10, 0, 10, "|")}, "ab\n|cd"},
      // Past the end of the last line: clamped to the end of the text, and counted.
      {"ab", {ranged(0, 5, 0, 5, "|")}, "ab|", 1},
      // The start of the line after the last names the end of the text.
      {"ab", {ranged(1, 0, 1, 0, "\n")}, "ab\n"},
      // Columns count UTF-16 units: the emoji counts 2, é counts 1.
      {"é😀x\n", {ranged(0, 3, 0, 4, "y")}, "é😀y\n"},
      {"old", {lsp_types::TextDocumentContentChangeWholeDocument{"new"}}, "new"},
      // A backwards range inserts at its start instead of cutting.
      {"abcd", {ranged(0, 3, 0, 1, "Z")}, "abcZd", 1},
      // "\r\n" and a lone "\r" end lines too; a column past such a line lands after its break.
      {"a\r\nb\rc\n", {ranged(1, 0, 1, 1, "X"), ranged(2, 0, 2, 1, "Y")}, "a\r\nX\rY\n"},
      {"ab\r\ncd", {ranged(0, 10, 0, 10, "|")}, "ab\r\n|cd"},
      {"ab\rcd\r", {ranged(2, 0, 2, 0, "e")}, "ab\rcd\re"},
      {"ab\rcd", {ranged(3, 0, 3, 0, "e")}, "ab\rcde", 1},
      // Lines far down a text, and a range across several lines.
      {"l0\nl1\nl2\nl3\nl4\n", {ranged(3, 1, 3, 2, "Z"), ranged(1, 1, 4, 0, "")}, "l0\nll4\n"},
  };
  for (const Case &c : cases) {
    size_t outside = 0;
    EXPECT_EQ(apply_change_events(c.text, c.changes, &outside), c.expected) << c.text;
    EXPECT_EQ(outside, c.outside) << c.text;
  }
}

TEST(DocumentPaths, UrisAndVirtualPaths) {
  auto url = [](std::string_view text) { return lsp_types::Url::parse(text).value(); };
  EXPECT_EQ(uri_to_path(url("file:///w/m%C3%A9.py")), std::filesystem::path("/w/mé.py"));
  EXPECT_EQ(uri_to_path(url("file://localhost/w/a.py")), std::filesystem::path("/w/a.py"));
  EXPECT_FALSE(uri_to_path(url("file://server/w/a.py")));
  EXPECT_FALSE(uri_to_path(url("untitled:Untitled-1")));
  // One spelling per file: URIs that differ only in empty or "." components or a trailing
  // slash name one open document, as they name one module.
  for (const char *uri : {"file:///w/pkg/a.py/", "file:///w//pkg/a.py", "file:///w/pkg/%2E/a.py",
                          "file:///w/./pkg//./a.py//"})
    EXPECT_EQ(uri_to_path(url(uri)).value().native(), "/w/pkg/a.py") << uri;
  EXPECT_EQ(uri_to_path(url("file:///")).value().native(), "/");
  EXPECT_EQ(uri_to_path(url("file:///w/../a.py")).value().native(), "/a.py");
  EXPECT_EQ(path_to_uri("/w/m é.py")->as_str(), "file:///w/m%20%C3%A9.py");
  EXPECT_EQ(uri_path_text("file:///w/a%20b.py?x#y"), "/w/a%20b.py");

  UnsavedFileTracker tracker;
  const auto first = tracker.ensure_path_for_open(url("untitled:Untitled-1"), "python");
  EXPECT_EQ(first, std::filesystem::path("/__torvane_virtual__/untitled/Untitled-1-0.py"));
  EXPECT_EQ(tracker.ensure_path_for_open(url("untitled:Untitled-1"), "python"), first);
  EXPECT_EQ(tracker.uri_for_path(first), "untitled:Untitled-1");
  tracker.forget_uri("untitled:Untitled-1");
  EXPECT_FALSE(tracker.uri_for_path(first));
  EXPECT_EQ(UnsavedFileTracker::sanitize_virtual_component("a b/é"), "a_b__");
}

// Handlers' answers make every path a URI; the search-path listing and the type server drop
// a relative one instead of placing it under the current directory.
TEST(DocumentPaths, AbsolutizingAndStrictConversions) {
  const std::string cwd = path_to_uri(std::filesystem::current_path())->as_str();
  struct Case {
    const char *path;
    std::optional<std::string> absolutizing;
    std::optional<std::string> strict;
  };
  const Case cases[] = {
      {"pkg/../mod.py", cwd + "/mod.py", std::nullopt},
      {"./pkg/./a b.py", cwd + "/pkg/a%20b.py", std::nullopt},
      {"../up.py", path_to_uri(std::filesystem::current_path().parent_path() / "up.py")->as_str(),
       std::nullopt},
      {".", cwd, std::nullopt},
      {"/w/pkg/../mod.py", "file:///w/mod.py", "file:///w/mod.py"},
      {"/w/./mé.py", "file:///w/m%C3%A9.py", "file:///w/m%C3%A9.py"},
      {"/", "file:///", "file:///"},
      {"", std::nullopt, std::nullopt},
  };
  auto text = [](const std::optional<lsp_types::Url> &url) -> std::optional<std::string> {
    if (!url) return std::nullopt;
    return url->as_str();
  };
  for (const Case &c : cases) {
    EXPECT_EQ(text(module_helpers::path_to_uri(c.path)), c.absolutizing) << c.path;
    EXPECT_EQ(text(path_to_uri(c.path)), c.strict) << c.path;
  }
}

TEST(DocumentPaths, VirtualNamesComeFromTheLastComponent) {
  auto url = [](std::string_view text) { return lsp_types::Url::parse(text).value(); };
  struct Case {
    const char *uri;
    const char *language;
    const char *path;
  };
  UnsavedFileTracker tracker;
  // Each new URI takes the next number.
  const Case cases[] = {
      {"untitled:Untitled-1", "python", "/__torvane_virtual__/untitled/Untitled-1-0.py"},
      // No path: the host names the buffer.
      {"inmemory://model/", "python", "/__torvane_virtual__/inmemory/model-1.py"},
      // An extension of its own wins over the language.
      {"inmemory://model/dir/notes.txt", "python", "/__torvane_virtual__/inmemory/notes-2.txt"},
      {"untitled:trailing.", "python", "/__torvane_virtual__/untitled/trailing-3.untitled"},
      // A dot-file is all stem; the language gives the extension.
      {"untitled:.env", "jupyter", "/__torvane_virtual__/untitled/.env-4.ipynb"},
      {"untitled:caf%C3%A9", "other", "/__torvane_virtual__/untitled/caf_C3_A9-5"},
      {"untitled:n%C3%A9.py", "python", "/__torvane_virtual__/untitled/n_C3_A9-6.py"},
      // "." segments after the first are skipped: the name is that of the segment before.
      {"untitled:dir/nb.ipynb/.", "python", "/__torvane_virtual__/untitled/nb-7.ipynb"},
      {"untitled:dir/..", "python", "/__torvane_virtual__/untitled/dir_..-8.py"},
      {"web+x:a", "", "/__torvane_virtual__/web_x/a-9"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tracker.ensure_path_for_open(url(c.uri), c.language), std::filesystem::path(c.path))
        << c.uri;
  // A closed and reopened buffer is a new module with a new number.
  tracker.forget_uri("untitled:Untitled-1");
  EXPECT_EQ(tracker.ensure_path_for_open(url("untitled:Untitled-1"), "python"),
            std::filesystem::path("/__torvane_virtual__/untitled/Untitled-1-10.py"));
}

} // namespace
} // namespace torvane::lsp

namespace torvane::lsp {
namespace {

lsp_types::NotebookCell cell(lsp_types::NotebookCellKind kind, const std::string &uri) {
  lsp_types::NotebookCell c;
  c.kind = kind;
  c.document = lsp_types::Url::parse(uri).value();
  return c;
}

LspNotebook notebook_of(std::vector<lsp_types::NotebookCell> cells,
                        std::unordered_map<std::string, int32_t> versions) {
  lsp_types::NotebookDocument document;
  document.uri = lsp_types::Url::parse("file:///nb.ipynb").value();
  document.notebook_type = "jupyter-notebook";
  document.cells = std::move(cells);
  std::unordered_map<std::string, std::string> texts;
  for (const auto &c : document.cells) texts.emplace(c.document.as_str(), "x = 1");
  Result<Notebook> model = to_parser_notebook(document, texts);
  EXPECT_TRUE(model.ok());
  return LspNotebook::new_(std::make_shared<const Notebook>(std::move(model).value()),
                           std::move(document), std::move(versions));
}

TEST(LspNotebookModel, CellIndexesAndVersions) {
  using K = lsp_types::NotebookCellKind;
  const std::string a = "vscode-notebook-cell:/nb.ipynb#a", b = "vscode-notebook-cell:/nb.ipynb#b",
                    c = "vscode-notebook-cell:/nb.ipynb#c";
  // Markdown, code, code: the code cells count from 0, the markdown cell has no index.
  LspNotebook nb = notebook_of({cell(K::Markup, a), cell(K::Code, b), cell(K::Code, c)},
                               {{b, 3}, {"file:///other.py", 7}});
  EXPECT_EQ(nb.code_cell_index(a), std::nullopt);
  EXPECT_EQ(nb.code_cell_index(b), 0u);
  EXPECT_EQ(nb.code_cell_index(c), 1u);
  EXPECT_EQ(nb.code_cell_index("file:///other.py"), std::nullopt);
  EXPECT_EQ(nb.code_cell_positions, (std::vector<size_t>{1, 2}));
  // A version of another document is dropped.
  EXPECT_EQ(nb.cell_versions, (std::unordered_map<std::string, int32_t>{{b, 3}}));

  // The same URI listed twice: the later position counts.
  LspNotebook twice = notebook_of({cell(K::Code, a), cell(K::Markup, b), cell(K::Code, a)}, {});
  EXPECT_EQ(twice.cell_index.at(a), 2u);
  EXPECT_EQ(twice.code_cell_index(a), 1u);

  // A cell's id comes from a string "id" in its metadata.
  lsp_types::NotebookCell named = cell(K::Code, a), numbered = cell(K::Code, b);
  named.metadata = Json{{"id", "first"}};
  numbered.metadata = Json{{"id", 7}};
  LspNotebook ids = notebook_of({named, numbered, cell(K::Code, c)}, {});
  EXPECT_EQ(ids.notebook->cells()[0].id, std::optional<std::string>("first"));
  EXPECT_EQ(ids.notebook->cells()[1].id, std::nullopt);
  EXPECT_EQ(ids.notebook->cells()[2].id, std::nullopt);

  LspNotebook empty = notebook_of({}, {{a, 1}});
  EXPECT_TRUE(empty.cell_index.empty());
  EXPECT_TRUE(empty.code_cell_positions.empty());
  EXPECT_TRUE(empty.cell_versions.empty());
}

TEST(LspNotebookModel, ConvertedTextAndMetadata) {
  using K = lsp_types::NotebookCellKind;
  auto uri = [](char c) { return std::string("vscode-notebook-cell:/nb.ipynb#") + c; };
  lsp_types::NotebookCell other_language = cell(K::Code, uri('r')),
                          no_language = cell(K::Code, uri('n')), python = cell(K::Code, uri('p'));
  other_language.metadata = Json{{"vscode", {{"languageId", "r"}}}};
  no_language.metadata = Json{{"vscode", Json::object()}};
  python.metadata = Json{{"vscode", {{"languageId", "python"}}}};
  lsp_types::NotebookDocument document;
  document.uri = lsp_types::Url::parse("file:///nb.ipynb").value();
  // Metadata that is no object is read as none; the conversion still succeeds.
  document.metadata = Json("not an object");
  document.cells = {cell(K::Markup, uri('m')), other_language,         no_language, python,
                    cell(K::Code, uri('e')),   cell(K::Code, uri('s'))};
  // The markdown cell's text is not code; the cell without a text is an empty code cell.
  const std::unordered_map<std::string, std::string> texts = {{uri('m'), "# title"},
                                                              {uri('r'), "r <- 1"},
                                                              {uri('n'), "n = 1"},
                                                              {uri('p'), "p = 2"},
                                                              {uri('s'), "pip install x"}};
  Result<Notebook> converted = to_parser_notebook(document, texts);
  ASSERT_TRUE(converted.ok());
  const Notebook &nb = converted.value();
  EXPECT_EQ(nb.source_code(), "n = 1\np = 2\n\n");
  EXPECT_EQ((std::vector<uint32_t>(nb.python_cells().begin(), nb.python_cells().end())),
            (std::vector<uint32_t>{2, 3, 4}));
  EXPECT_EQ((std::vector<uint32_t>(nb.cell_offsets().begin(), nb.cell_offsets().end())),
            (std::vector<uint32_t>{0, 6, 12, 13}));

  // No Python cell at all: the text is one newline.
  document.cells = {cell(K::Markup, uri('m'))};
  Result<Notebook> bare = to_parser_notebook(document, texts);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(bare.value().source_code(), "\n");
  EXPECT_EQ(bare.value().cell_offsets().size(), 1u);
}

} // namespace
} // namespace torvane::lsp
