// The notebook model: the cells of an `.ipynb` file (nbformat 4) or of an editor's notebook
// document, and the text the checker analyses, the sources of its Python cells joined in
// order, each followed by "\n". A code cell counts as a Python cell unless its editor language
// is not Python or it is shell-like IPython input (a first line that starts with a line-magic
// name used as a command, or a cell magic other than the Python-running ones), which would
// only produce noise as Python.
//
// The cell index (start line of each Python cell in the joined text, and its number among all
// cells) is built on first use, once, by whichever thread asks first.

#pragma once

#include "util/line_index.h"
#include "util/result.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torvane {

enum class CellKind : uint8_t { Code, Markdown, Raw };

struct NotebookCell {
  CellKind kind = CellKind::Code;
  // The source, joined from its lines when the file stores a list.
  std::string source;
  std::optional<std::string> id;
  // The cell's metadata object (an empty object when absent).
  std::shared_ptr<const nlohmann::json> metadata;
};

// One Python cell in the joined text.
struct CellIndexEntry {
  uint32_t start_line; // 1-based line of the joined text where the cell starts
  uint32_t cell;       // 1-based number of the cell among all cells
};

class Notebook {
public:
  // Reads an .ipynb file. Errors name the file and say what is wrong with it.
  static Result<Notebook> from_path(const std::filesystem::path &path);
  // Parses .ipynb JSON text.
  static Result<Notebook> from_json_text(std::string_view text);
  // A notebook made in memory (an editor's notebook document).
  static Result<Notebook> from_cells(std::vector<NotebookCell> cells,
                                     std::shared_ptr<const nlohmann::json> metadata = nullptr);

  Notebook(const Notebook &other);
  Notebook &operator=(const Notebook &other);
  Notebook(Notebook &&) noexcept;
  Notebook &operator=(Notebook &&) noexcept;
  ~Notebook();

  const std::vector<NotebookCell> &cells() const { return cells_; }
  const nlohmann::json &metadata() const { return *metadata_; }
  // The sources of the Python cells, each followed by "\n"; "\n" when there is none.
  const std::string &source_code() const { return source_; }
  // 0, then the end offset of each Python cell in source_code().
  std::span<const TextSize> cell_offsets() const { return offsets_; }
  // The 0-based positions among all cells of the Python cells, in order.
  std::span<const uint32_t> python_cells() const { return python_cells_; }
  bool is_python_cell(size_t cell) const;

  // One entry per Python cell, sorted by start line. Built on first use.
  std::span<const CellIndexEntry> cell_index() const;

private:
  Notebook() = default;
  Status build();

  std::vector<NotebookCell> cells_;
  std::shared_ptr<const nlohmann::json> metadata_;
  std::string source_;
  std::vector<TextSize> offsets_;
  std::vector<uint32_t> python_cells_;

  struct Lazy {
    std::once_flag once;
    std::vector<CellIndexEntry> index;
  };
  std::unique_ptr<Lazy> lazy_ = std::make_unique<Lazy>();
};

// Whether a code cell's source is Python (not shell-like IPython input); the editor language
// is checked separately.
bool is_python_cell_source(std::string_view source);

} // namespace torvane
