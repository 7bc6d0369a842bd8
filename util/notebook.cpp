/*
 * Turns a Jupyter notebook into one Python source text with a map back to its cells. A file is
 * read, parsed as JSON and checked cell by cell, and from_cells then has build() join the Python
 * code cells, recording where each one starts. Other cells stay in the list but add nothing to the
 * source. The cell index is derived from those offsets on first request, so it needs a finished
 * build. Error messages count cells from 1, while the stored indexes count from 0.
 */
#include "util/notebook.h"

#include "util/fs.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace torvane {

namespace {

using nlohmann::json;

// IPython's line magics that a kernel runs as commands when written without "%" (automagic).
// A first line starting with one of them, not used as a variable, is shell-like input. The
// shell aliases (ls, cat, rm ...) are not among them: a line such as `ls -a` is also an
// expression, and only the magics are settled as commands.
constexpr std::array<std::string_view, 77> kLineMagics = {
    "alias",
    "alias_magic",
    "autoawait",
    "autocall",
    "automagic",
    "bookmark",
    "cd",
    "code_wrap",
    "colors",
    "conda",
    "config",
    "debug",
    "dhist",
    "dirs",
    "doctest_mode",
    "edit",
    "env",
    "gui",
    "history",
    "killbgscripts",
    "load",
    "load_ext",
    "loadpy",
    "logoff",
    "logon",
    "logstart",
    "logstate",
    "logstop",
    "lsmagic",
    "macro",
    "magic",
    "mamba",
    "matplotlib",
    "micromamba",
    "notebook",
    "page",
    "pastebin",
    "pdb",
    "pdef",
    "pdoc",
    "pfile",
    "pinfo",
    "pinfo2",
    "pip",
    "popd",
    "pprint",
    "precision",
    "prun",
    "psearch",
    "psource",
    "pushd",
    "pwd",
    "pycat",
    "pylab",
    "quickref",
    "recall",
    "rehashx",
    "reload_ext",
    "rerun",
    "reset",
    "reset_selective",
    "run",
    "save",
    "sc",
    "set_env",
    "sx",
    "system",
    "tb",
    "time",
    "timeit",
    "unalias",
    "unload_ext",
    "who",
    "who_ls",
    "whos",
    "xdel",
    "xmode",
};

// Cell magics whose body is still Python.
constexpr std::array<std::string_view, 9> kPythonCellMagics = {
    "%%time",   "%%timeit",  "%%prun",    "%%pypy",    "%%debug",
    "%%python", "%%python3", "%%capture", "%%ipytest",
};

// Tells a variable from a magic of the same name: `time = 3` is an assignment, `time f()` a
// command. These are compared with a line's whole second word.
constexpr std::array<std::string_view, 11> kAssignmentOperators = {
    "=", "+=", "-=", "*=", "/=", "//=", "%=", "&=", "|=", "^=", "**=",
};

// A newline is not in the set because callers cut lines at it first; the carriage return is, so
// words on CRLF lines come out without it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r'; }

// The first two whitespace-separated words of a line.
std::pair<std::string_view, std::string_view> first_words(std::string_view line) {
  // Takes one word off the front of `rest`; when only blanks are left the word is empty, which
  // matches none of the sets.
  auto next = [&](std::string_view &rest) {
    size_t start = 0;
    while (start < rest.size() && is_space(rest[start])) ++start;
    size_t end = start;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
  };
  std::string_view rest = line;
  std::string_view first = next(rest);
  std::string_view second = next(rest);
  return {first, second};
}

template <size_t N> bool contains(const std::array<std::string_view, N> &set, std::string_view w) {
  return std::find(set.begin(), set.end(), w) != set.end();
}

// `cell` is the 0-based index, used only for messages. A null source counts as empty text, just as
// read_cell treats an absent one.
Result<std::string> cell_source(const json &value, size_t cell) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string joined;
    for (const json &line : value) {
      if (!line.is_string()) {
        return Error::format("cell {}: `source` must be a string or a list of strings", cell + 1);
      }
      // Joined without a separator, since in the notebook format each list entry carries its own
      // newline.
      joined += line.get_ref<const std::string &>();
    }
    return joined;
  }
  if (value.is_null()) return std::string();
  return Error::format("cell {}: `source` must be a string or a list of strings", cell + 1);
}

Result<NotebookCell> read_cell(const json &value, size_t index) {
  if (!value.is_object()) return Error::format("cell {}: expected an object", index + 1);
  NotebookCell cell;
  auto type = value.find("cell_type");
  if (type == value.end() || !type->is_string()) {
    return Error::format("cell {}: missing `cell_type`", index + 1);
  }
  const std::string &kind = type->get_ref<const std::string &>();
  if (kind == "code") {
    cell.kind = CellKind::Code;
  } else if (kind == "markdown") {
    cell.kind = CellKind::Markdown;
  } else if (kind == "raw") {
    cell.kind = CellKind::Raw;
  } else {
    return Error::format("cell {}: unknown cell type `{}`", index + 1, kind);
  }
  auto source = value.find("source");
  if (source != value.end()) {
    TORVANE_TRY(cell.source, cell_source(*source, index));
  }
  // An id that is missing or not a string is no error; the cell simply keeps its default id.
  if (auto id = value.find("id"); id != value.end() && id->is_string()) {
    cell.id = id->get<std::string>();
  }
  auto metadata = value.find("metadata");
  if (metadata != value.end() && !metadata->is_object() && !metadata->is_null()) {
    return Error::format("cell {}: `metadata` must be an object", index + 1);
  }
  // An absent or null value becomes an empty object, so the pointer of a cell read here is never
  // null. Copies of the cell share this constant object.
  cell.metadata = std::make_shared<const json>(
      metadata != value.end() && metadata->is_object() ? *metadata : json::object());
  return cell;
}

// Only an explicit `languageId` string other than `python` excludes a cell. Anything absent or of
// an unexpected type along the way counts as Python.
bool language_is_python(const NotebookCell &cell) {
  if (!cell.metadata) return true;
  auto vscode = cell.metadata->find("vscode");
  if (vscode == cell.metadata->end() || !vscode->is_object()) return true;
  auto language = vscode->find("languageId");
  if (language == vscode->end() || !language->is_string()) return true;
  return language->get_ref<const std::string &>() == "python";
}

} // namespace

bool is_python_cell_source(std::string_view source) {
  size_t first_end = source.find('\n');
  std::string_view first_line = source.substr(0, first_end);
  auto [word, next] = first_words(first_line);
  // Line magics are looked for on the first line only. `run = 1` passes because of its operator,
  // and `run=1` passes because that whole word is not a magic.
  if (contains(kLineMagics, word) && !contains(kAssignmentOperators, next)) return false;
  size_t start = 0;
  // With `<=` an empty source, or the empty rest after a final newline, is still handled as one
  // blank line; `start` then moves past the size and ends the loop.
  while (start <= source.size()) {
    size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view w = first_words(source.substr(start, end - start)).first;
    // Cell magics are checked on every line, by whole word: `%%bash` rejects the cell wherever it
    // stands, while `%%time` does not.
    if (w.substr(0, 2) == "%%" && !contains(kPythonCellMagics, w)) return false;
    start = end + 1;
  }
  return true;
}

Result<Notebook> Notebook::from_path(const std::filesystem::path &path) {
  TORVANE_TRY(std::string text, read_to_string(path, ReadLimit::Notebook));
  return from_json_text(text).context(fmt::format("Failed to read notebook `{}`", path.string()));
}

Result<Notebook> Notebook::from_json_text(std::string_view text) {
  json doc;
  // The parser reports bad input by throwing; it is turned into an Error here so that callers deal
  // with one kind of failure.
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception &e) {
    return Error::format("The notebook is not valid JSON: {}", e.what());
  }
  if (!doc.is_object()) return Error("The notebook must be a JSON object");
  auto format = doc.find("nbformat");
  // The type is tested before the value is read, because asking the JSON library for a number from
  // another type would throw.
  if (format == doc.end() || !format->is_number_integer()) {
    return Error("The notebook has no `nbformat` version");
  }
  if (format->get<int64_t>() != 4) {
    return Error::format("Unsupported notebook format {}: only nbformat 4 is supported",
                         format->dump());
  }
  auto cells_value = doc.find("cells");
  if (cells_value == doc.end() || !cells_value->is_array()) {
    return Error("The notebook has no list of `cells`");
  }
  std::vector<NotebookCell> cells;
  cells.reserve(cells_value->size());
  for (size_t i = 0; i < cells_value->size(); ++i) {
    // The first bad cell ends the whole read; no partial notebook is returned.
    TORVANE_TRY(NotebookCell cell, read_cell((*cells_value)[i], i));
    cells.push_back(std::move(cell));
  }
  auto metadata = doc.find("metadata");
  // Metadata of the wrong type is replaced by an empty object here, whereas in a cell it is an
  // error.
  auto meta = std::make_shared<const json>(
      metadata != doc.end() && metadata->is_object() ? *metadata : json::object());
  return from_cells(std::move(cells), std::move(meta));
}

Result<Notebook> Notebook::from_cells(std::vector<NotebookCell> cells,
                                      std::shared_ptr<const nlohmann::json> metadata) {
  Notebook nb;
  nb.cells_ = std::move(cells);
  for (NotebookCell &cell : nb.cells_) {
    // Cells assembled by a caller may come without metadata. Filling it in here means that cells
    // and notebook alike have a non-null object from now on.
    if (!cell.metadata) cell.metadata = std::make_shared<const json>(json::object());
  }
  nb.metadata_ = metadata ? std::move(metadata) : std::make_shared<const json>(json::object());
  TORVANE_RETURN_IF_ERROR(nb.build());
  return nb;
}

// Keeps offsets_ one entry longer than python_cells_, so Python cell p covers the source from
// offsets_[p] up to offsets_[p + 1]. With `x = 1`, a markdown cell and `y`, the source is `x = 1`,
// newline, `y`, newline; offsets_ is 0, 6, 8 and python_cells_ is 0, 2.
Status Notebook::build() {
  source_.clear();
  offsets_.assign(1, 0);
  python_cells_.clear();
  for (size_t i = 0; i < cells_.size(); ++i) {
    const NotebookCell &cell = cells_[i];
    if (cell.kind != CellKind::Code || !language_is_python(cell) ||
        !is_python_cell_source(cell.source)) {
      continue;
    }
    size_t valid = utf8_valid_prefix(cell.source);
    // A valid prefix shorter than the source means a bad byte at that position, counted from the
    // start of this cell.
    if (valid != cell.source.size()) {
      return Error::format("cell {}: the source is not valid UTF-8 (byte {})", i + 1, valid);
    }
    source_ += cell.source;
    // Added even if the cell already ends in a newline, so the last line of one cell can never run
    // into the first of the next.
    source_ += '\n';
    // Tested before the cast below, so each stored offset stays under UINT32_MAX.
    if (source_.size() >= UINT32_MAX) return Error("The notebook is too large (4 GiB or more)");
    offsets_.push_back(static_cast<TextSize>(source_.size()));
    python_cells_.push_back(static_cast<uint32_t>(i));
  }
  // Without Python cells the source is a single newline rather than empty, and offsets_ remains
  // just 0.
  if (python_cells_.empty()) source_.assign(1, '\n');
  return Ok{};
}

bool Notebook::is_python_cell(size_t cell) const {
  // The search needs ascending order, which build() provides by visiting the cells from first to
  // last.
  return std::binary_search(python_cells_.begin(), python_cells_.end(), cell);
}

std::span<const CellIndexEntry> Notebook::cell_index() const {
  // The once flag lets several threads ask at the same time: one fills the index and the others
  // wait for it. Each entry pairs the line where a Python cell starts with its 1-based number
  // among all cells.
  std::call_once(lazy_->once, [this] {
    LineIndex lines(source_);
    for (size_t p = 0; p < python_cells_.size(); ++p) {
      lazy_->index.push_back(CellIndexEntry{lines.line_of(offsets_[p]), python_cells_[p] + 1});
    }
  });
  return lazy_->index;
}

// lazy_ is left out of the list, so the copy does not take over the other notebook's once flag or
// its index.
Notebook::Notebook(const Notebook &other)
    : cells_(other.cells_), metadata_(other.metadata_), source_(other.source_),
      offsets_(other.offsets_), python_cells_(other.python_cells_) {}

Notebook &Notebook::operator=(const Notebook &other) {
  // Builds a full copy first and then moves it in, so an exception while copying leaves this
  // notebook unchanged.
  if (this != &other) *this = Notebook(other);
  return *this;
}

// Unlike a copy, a move carries lazy_ along, together with an index already built.
Notebook::Notebook(Notebook &&) noexcept = default;
Notebook &Notebook::operator=(Notebook &&) noexcept = default;
Notebook::~Notebook() = default;

} // namespace torvane
