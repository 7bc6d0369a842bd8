/*
 * Checks how notebook JSON turns into one joined Python text, together with the offsets and the
 * cell index that lead from that text back to the cells. The cases parse JSON literals, except one
 * that calls the cell classifier directly and one that goes through from_path for the errors that
 * name a file. Where a notebook is expected, ok() is asserted before the result is dereferenced,
 * so a failed parse ends that test instead of reading a value that is not there.
 */
#include "util/notebook.h"
#include "util/testing/temp_tree.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace torvane {
namespace {

// Five cells of which two are Python: the markdown and raw cells drop out by kind, the SQL cell by
// its editor language. Sources come both as a list of lines and as a plain string, since the
// format allows either.
TEST(Notebook, ReadsCellsAndJoinsPythonSources) {
  const char *text = R"({
    "nbformat": 4, "nbformat_minor": 5,
    "metadata": {"kernelspec": {"name": "python3"}},
    "cells": [
      {"cell_type": "markdown", "id": "m1", "metadata": {}, "source": ["# Title\n", "text"]},
      {"cell_type": "code", "id": "c1", "metadata": {}, "source": ["import os\n", "x = 1"],
       "outputs": [], "execution_count": null},
      {"cell_type": "code", "metadata": {"vscode": {"languageId": "sql"}}, "source": "SELECT 1"},
      {"cell_type": "raw", "source": "raw text"},
      {"cell_type": "code", "source": "y = x"}
    ]})";
  auto nb = Notebook::from_json_text(text);
  ASSERT_TRUE(nb.ok()) << nb.error().report();
  ASSERT_EQ(nb->cells().size(), 5u);
  EXPECT_EQ(nb->cells()[0].kind, CellKind::Markdown);
  EXPECT_EQ(nb->cells()[0].source, "# Title\ntext");
  EXPECT_EQ(nb->cells()[1].id, "c1");
  EXPECT_EQ(nb->cells()[3].kind, CellKind::Raw);
  EXPECT_EQ(nb->metadata()["kernelspec"]["name"], "python3");
  // The "\n" added after each cell ends the line `x = 1`, which its cell leaves open; without it
  // the next cell would run on as `x = 1y = x`.
  EXPECT_EQ(nb->source_code(), "import os\nx = 1\ny = x\n");
  // The first cell has 15 bytes and its added "\n" makes 16; `y = x` plus "\n" adds 6, giving 22.
  // The leading 0 makes three offsets for two cells, so neighbouring offsets bound one cell.
  EXPECT_EQ(std::vector<TextSize>(nb->cell_offsets().begin(), nb->cell_offsets().end()),
            (std::vector<TextSize>{0, 16, 22}));
  // These positions count from 0 among all five cells, while the index below counts the same cells
  // from 1, as 2 and 5.
  EXPECT_EQ(std::vector<uint32_t>(nb->python_cells().begin(), nb->python_cells().end()),
            (std::vector<uint32_t>{1, 4}));
  auto index = nb->cell_index();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].start_line, 1u);
  EXPECT_EQ(index[0].cell, 2u);
  EXPECT_EQ(index[1].start_line, 3u);
  EXPECT_EQ(index[1].cell, 5u);
}

TEST(Notebook, WithoutPythonCellsTheSourceIsOneLineBreak) {
  auto nb = Notebook::from_json_text(
      R"({"nbformat": 4, "nbformat_minor": 0, "cells": [{"cell_type": "markdown", "source": ""}]})");
  ASSERT_TRUE(nb.ok());
  EXPECT_EQ(nb->source_code(), "\n");
  // Only the leading 0 remains: the single "\n" belongs to no cell, so no end offset covers it.
  EXPECT_EQ(nb->cell_offsets().size(), 1u);
  EXPECT_TRUE(nb->cell_index().empty());
}

TEST(Notebook, ShellLikeCellsAreNotPython) {
  struct Case {
    const char *source;
    bool python;
  };
  // A magic name makes a cell shell-like only when used as a command: `time = 5` and
  // `time.sleep(1)` stay Python. Leading blanks do not hide the name, as `  matplotlib inline`
  // shows. A cell magic counts even below the first line, as with `%%writefile`, while `%%time`
  // still runs its body as Python. Empty source is Python.
  for (const Case &c : {Case{"x = 1", true},
                        Case{"pwd", false},
                        Case{"ls", true},
                        Case{"cat notes.txt", true},
                        Case{"rm -rf build", true},
                        Case{"pip install numpy", false},
                        Case{"cd ..", false},
                        Case{"time = 5", true},
                        Case{"ls += [1]", true},
                        Case{"time.sleep(1)", true},
                        Case{"%%time\nx = 1", true},
                        Case{"%%bash\necho hi", false},
                        Case{"x = 1\n%%writefile f.py", false},
                        Case{"", true},
                        Case{"  matplotlib inline", false},
                        Case{"mamba install numpy", false},
                        Case{"micromamba list", false},
                        Case{"code_wrap", false},
                        Case{"mamba = 1", true},
                        Case{"time **= 2", true},
                        Case{"time=3", true},
                        Case{"time <<= 2", false},
                        Case{"cd := x", false}}) {
    // The source is printed on failure, and EXPECT lets the remaining rows run.
    EXPECT_EQ(is_python_cell_source(c.source), c.python) << c.source;
  }
}

TEST(Notebook, MalformedInputGivesClearErrors) {
  struct Case {
    const char *text;
    const char *message;
  };
  // Cells are numbered from 1 in the messages, so the only cell is `cell 1`. The last row holds
  // the byte 0xFF, which is never valid UTF-8 and is reported as bad JSON; it needs an ordinary
  // literal because a raw string has no escapes.
  for (const Case &c :
       {Case{"{not json", "The notebook is not valid JSON"},
        Case{"[]", "The notebook must be a JSON object"},
        Case{R"({"cells": []})", "The notebook has no `nbformat` version"},
        Case{R"({"nbformat": 3, "cells": []})", "Unsupported notebook format 3"},
        Case{R"({"nbformat": 4})", "The notebook has no list of `cells`"},
        Case{R"({"nbformat": 4, "cells": [{"cell_type": "code", "source": 5}]})",
             "cell 1: `source` must be a string or a list of strings"},
        Case{R"({"nbformat": 4, "cells": [1]})", "cell 1: expected an object"},
        Case{R"({"nbformat": 4, "cells": [{"cell_type": "video"}]})",
             "cell 1: unknown cell type `video`"},
        Case{"{\"nbformat\": 4, \"cells\": [{\"cell_type\": \"code\", \"source\": \"\xFF\"}]}",
             "The notebook is not valid JSON"}}) {
    auto nb = Notebook::from_json_text(c.text);
    ASSERT_FALSE(nb.ok()) << c.text;
    // The expected text only has to occur somewhere in the message, so added detail such as a
    // parser position does not break the row.
    EXPECT_NE(nb.error().message().find(c.message), std::string::npos)
        << nb.error().message() << " / " << c.text;
  }
}

TEST(Notebook, FromPathNamesTheFile) {
  auto missing = Notebook::from_path("/nonexistent/dir/a.ipynb");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "When reading file `/nonexistent/dir/a.ipynb`");
  std::filesystem::path dir = torvane::testing::process_temp_path("notebook");
  std::filesystem::create_directories(dir);
  std::string path = (dir / "bad.ipynb").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before from_path reads it.
  std::ofstream(path) << "{\"nbformat\": 4}";
  auto bad = Notebook::from_path(path);
  ASSERT_FALSE(bad.ok());
  // The outer message names the file, and the parser's own complaint stays reachable as the root
  // cause.
  EXPECT_EQ(bad.error().message(), "Failed to read notebook `" + path + "`");
  EXPECT_EQ(bad.error().root_cause(), "The notebook has no list of `cells`");
}

TEST(Notebook, CopiesKeepTheirOwnIndex) {
  auto nb = Notebook::from_json_text(
      R"({"nbformat": 4, "cells": [{"cell_type": "code", "source": "a\nb"}]})");
  ASSERT_TRUE(nb.ok());
  // The copy is made before either index is built. A std::once_flag cannot be copied, so each
  // notebook needs its own lazy state, and both must then be able to build their index.
  Notebook copy = *nb;
  EXPECT_EQ(copy.cell_index().size(), 1u);
  EXPECT_EQ(nb->cell_index().size(), 1u);
}

} // namespace
} // namespace torvane
